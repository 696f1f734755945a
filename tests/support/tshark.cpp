#include "support/tshark.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}
void put16(std::string& out, uint16_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    out.push_back(cur);
    return out;
}

// The fields the problem check needs, ahead of the caller's.
const std::vector<std::string> kCheckFields = {
    "frame.number",         "_ws.malformed",       "_ws.expert.severity", "_ws.expert.message",
    "ip.checksum.status",   "udp.checksum.status", "tcp.checksum.status", "icmp.checksum.status",
    "igmp.checksum.status",
};
constexpr char kAggregator = '\x1e';
constexpr long kExpertWarning = 0x00600000;
constexpr long kExpertError = 0x00800000;

struct TempFile {
    std::string path;
    explicit TempFile(const char* suffix)
    {
        std::string tmpl = "/tmp/zorta-tshark-XXXXXX";
        tmpl += suffix;
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        const int fd = mkstemps(buf.data(), int(std::strlen(suffix)));
        if (fd >= 0) {
            close(fd);
            path = buf.data();
        }
    }
    ~TempFile()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
};

}  // namespace

std::string pcapBytes(uint32_t linkType, const std::vector<std::pair<double, Frame>>& frames)
{
    std::string out;
    put32(out, 0xa1b2c3d4);
    put16(out, 2);
    put16(out, 4);
    put32(out, 0);
    put32(out, 0);
    put32(out, 65535);
    put32(out, linkType);
    for (const auto& [time, f] : frames) {
        const auto micros = static_cast<uint64_t>(time * 1e6 + 0.5);
        put32(out, uint32_t(micros / 1000000));
        put32(out, uint32_t(micros % 1000000));
        put32(out, uint32_t(f.size()));
        put32(out, uint32_t(f.size()));
        out.append(reinterpret_cast<const char*>(f.data()), f.size());
    }
    return out;
}

bool writePcap(const std::string& path, const std::vector<Frame>& frames, std::string* error)
{
    std::vector<std::pair<double, Frame>> timed;
    double sec = 1700000000;
    for (const Frame& f : frames)
        timed.emplace_back(sec++, f);
    const std::string out = pcapBytes(1, timed);  // Ethernet
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file || !file.write(out.data(), std::streamsize(out.size())) || !file.flush()) {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    return true;
}

std::string TsharkFrame::value(const std::string& field, size_t i) const
{
    auto it = fields.find(field);
    if (it == fields.end() || i >= it->second.size())
        return std::string();
    return it->second[i];
}

bool TsharkFrame::has(const std::string& field) const
{
    auto it = fields.find(field);
    return it != fields.end() && !it->second.empty();
}

bool tsharkAvailable()
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    for (const std::string& dir : split(path, ':'))
        if (!dir.empty() && access((dir + "/tshark").c_str(), X_OK) == 0)
            return true;
    return false;
}

TsharkResult tsharkDecode(const std::vector<Frame>& frames, const std::vector<std::string>& fields,
                          const std::vector<std::string>& extraArgs)
{
    TsharkResult result;
    TempFile pcap(".pcap");
    if (pcap.path.empty()) {
        result.error = "cannot make temporary files";
        return result;
    }
    if (!writePcap(pcap.path, frames, &result.error))
        return result;
    result = tsharkDecodeFile(pcap.path, fields, extraArgs, false);
    if (result.ran && result.frames.size() != frames.size()) {
        result.ran = false;
        result.error = "tshark gave " + std::to_string(result.frames.size()) + " frames for " +
                       std::to_string(frames.size());
    }
    return result;
}

TsharkResult tsharkDecodeFile(const std::string& file, const std::vector<std::string>& fields,
                              const std::vector<std::string>& extraArgs, bool strict)
{
    TsharkResult result;
    TempFile out(".txt");
    if (out.path.empty()) {
        result.error = "cannot make temporary files";
        return result;
    }
    std::vector<std::string> args = {"tshark", "-r", file, "-n",
                                     "-o", "ip.check_checksum:TRUE",
                                     "-o", "udp.check_checksum:TRUE",
                                     "-o", "tcp.check_checksum:TRUE",
                                     "-T", "fields",
                                     "-E", "separator=/t",
                                     "-E", "occurrence=a",
                                     "-E", std::string("aggregator=") + kAggregator};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<std::string> all = kCheckFields;
    all.insert(all.end(), fields.begin(), fields.end());
    for (const std::string& f : all) {
        args.push_back("-e");
        args.push_back(f);
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.path.c_str(), O_WRONLY | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "tshark", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.error = std::string("cannot start tshark: ") + std::strerror(rc);
        return result;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        const pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid)
            break;
        if (w < 0) {
            result.error = "waitpid failed";
            return result;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.error = "tshark did not finish within 120 s";
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.error = "tshark failed (a field name it does not know?)";
        return result;
    }

    // The strict check also fails a frame on a Warning.
    const long worst = strict ? kExpertWarning : kExpertError;
    std::ifstream in(out.path);
    std::string line;
    while (std::getline(in, line)) {
        const auto cols = split(line, '\t');
        if (cols.size() != all.size())
            continue;
        TsharkFrame frame;
        for (size_t i = 0; i < all.size(); ++i)
            frame.fields[all[i]] = cols[i].empty() ? std::vector<std::string>{} : split(cols[i], kAggregator);
        if (frame.has("_ws.malformed"))
            frame.problems.push_back("malformed packet");
        const auto& sev = frame.fields["_ws.expert.severity"];
        const auto& msg = frame.fields["_ws.expert.message"];
        for (size_t i = 0; i < sev.size(); ++i) {
            const std::string text = i < msg.size() ? msg[i] : std::string();
            const bool bad = std::strtol(sev[i].c_str(), nullptr, 10) >= worst;
            if (bad || text.find("hecksum") != std::string::npos)
                frame.problems.push_back("expert: " + text);
        }
        for (const char* f : {"ip.checksum.status", "udp.checksum.status", "tcp.checksum.status",
                              "icmp.checksum.status", "igmp.checksum.status"})
            for (const auto& v : frame.fields[f])
                if (v == "0")
                    frame.problems.push_back(std::string(f) + " bad");
        result.frames.push_back(std::move(frame));
    }
    result.ran = true;
    return result;
}

std::string tsharkProblems(const TsharkResult& result)
{
    std::ostringstream os;
    for (size_t i = 0; i < result.frames.size(); ++i) {
        // Frame numbers of the file when a display filter left some out.
        const std::string number = result.frames[i].value("frame.number");
        for (const auto& p : result.frames[i].problems)
            os << "frame " << (number.empty() ? std::to_string(i + 1) : number) << ": " << p << "\n";
    }
    return os.str();
}

}  // namespace testsupport

namespace testsupport {

bool runProgram(const std::vector<std::string>& args, std::string* output, std::string* error, int seconds)
{
    char tmpl[] = "/tmp/zorta-run-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) {
        if (error)
            *error = "cannot make a temporary file";
        return false;
    }
    close(fd);
    const std::string outPath = tmpl;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        unlink(outPath.c_str());
        if (error)
            *error = "cannot start " + args[0] + ": " + std::strerror(rc);
        return false;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool timedOut = false;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(outPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    unlink(outPath.c_str());
    if (output)
        *output = ss.str();
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (error)
            *error = args[0] + (timedOut ? " timed out" : " failed");
        return false;
    }
    return true;
}

std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    int hi = -1;
    for (char c : hex) {
        if (c == ' ' || c == '\n' || c == '\t')
            continue;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return {};
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(uint8_t(hi * 16 + v));
            hi = -1;
        }
    }
    if (hi >= 0)
        return {};
    return out;
}

std::string toHex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

}  // namespace testsupport
