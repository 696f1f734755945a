#include "support/lab.h"

#include "support/tshark.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace lab {

namespace {

std::string selfExe()
{
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    buf[n] = 0;
    return buf;
}

}  // namespace

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool ciMode() { return env("CI") == "true"; }

bool isInnerRun() { return env("ZORTA_LAB_INNER") == "1"; }

bool available(std::string* why)
{
    auto fail = [&](const std::string& text) {
        if (why)
            *why = text;
        return false;
    };
    if (::geteuid() != 0)
        return fail("needs root (network namespaces and raw sockets)");
    RunResult r = run({"ip", "-V"}, 10s);
    if (!r.ok())
        return fail("the ip tool (iproute2) is not usable: " + r.describe());
    NetNs probe("probe");
    if (!probe.ok())
        return fail("cannot create a network namespace: " + probe.error());
    return true;
}

std::vector<std::string> LabInfo::environment() const
{
    return {"ZORTA_LAB_INNER=1",
            "ZORTA_LAB_EMU_NS=" + emuNs,
            "ZORTA_LAB_PEER_NS=" + peerNs,
            "ZORTA_LAB_EMU_IF=" + emuIf,
            "ZORTA_LAB_PEER_IF=" + peerIf,
            "ZORTA_LAB_EMU_MAC=" + emuMac,
            "ZORTA_LAB_PEER_MAC=" + peerMac,
            "ZORTA_LAB_EMU_IP=" + emuIp,
            "ZORTA_LAB_PEER_IP=" + peerIp,
            "ZORTA_LAB_PREFIX=" + std::to_string(prefix)};
}

bool LabInfo::fromEnvironment(LabInfo& info)
{
    if (!isInnerRun())
        return false;
    info.emuNs = env("ZORTA_LAB_EMU_NS");
    info.peerNs = env("ZORTA_LAB_PEER_NS");
    info.emuIf = env("ZORTA_LAB_EMU_IF");
    info.peerIf = env("ZORTA_LAB_PEER_IF");
    info.emuMac = env("ZORTA_LAB_EMU_MAC");
    info.peerMac = env("ZORTA_LAB_PEER_MAC");
    info.emuIp = env("ZORTA_LAB_EMU_IP");
    info.peerIp = env("ZORTA_LAB_PEER_IP");
    info.prefix = std::atoi(env("ZORTA_LAB_PREFIX").c_str());
    return !info.emuNs.empty() && !info.peerNs.empty() && !info.emuIf.empty();
}

std::vector<std::string> LabInfo::peerArgs(const std::vector<std::string>& argv) const
{
    std::vector<std::string> out{"ip", "netns", "exec", peerNs};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

RunResult LabInfo::inPeer(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) const
{
    return run(peerArgs(argv), timeout);
}

LabPair::LabPair(const std::string& tag, LabInfo settings) : info_(std::move(settings))
{
    emu_ = std::make_unique<NetNs>(tag + "-emu");
    peer_ = std::make_unique<NetNs>(tag + "-peer");
    info_.emuNs = emu_->name();
    info_.peerNs = peer_->name();
    if (!emu_->ok() || !peer_->ok()) {
        error_ = emu_->ok() ? peer_->error() : emu_->error();
        return;
    }
    auto step = [&](const NetNs& ns, const std::vector<std::string>& argv) {
        RunResult r = ns.exec(argv, kEventLimit);
        if (!r.ok() && error_.empty())
            error_ = "lab set-up step failed in " + ns.name() + ": " + r.describe();
        return r.ok();
    };
    // The veth is made inside the emulator namespace with its peer end placed
    // straight into the peer namespace: the host never sees either end.
    if (!step(*emu_, {"ip", "link", "add", info_.emuIf, "address", info_.emuMac, "type", "veth", "peer",
                      "name", info_.peerIf, "address", info_.peerMac, "netns", info_.peerNs}))
        return;
    if (info_.assignAddresses) {
        std::string p = "/" + std::to_string(info_.prefix);
        if (!step(*emu_, {"ip", "-4", "addr", "add", info_.emuIp + p, "dev", info_.emuIf}) ||
            !step(*peer_, {"ip", "-4", "addr", "add", info_.peerIp + p, "dev", info_.peerIf}))
            return;
    }
    if (!step(*emu_, {"ip", "link", "set", info_.emuIf, "up"}) ||
        !step(*peer_, {"ip", "link", "set", info_.peerIf, "up"}))
        return;
    // Until the kernel's link watch has run, a new link drops what is sent on it
    // (its queue is not active yet): wait for both ends to report UP.
    for (const auto& end : {std::make_pair(emu_.get(), info_.emuIf), std::make_pair(peer_.get(), info_.peerIf)}) {
        const bool up = testsupport::waitFor([&] {
            RunResult r = end.first->exec({"ip", "-o", "link", "show", "dev", end.second}, kEventLimit);
            return r.ok() && r.output.find(" state UP ") != std::string::npos;
        }, kEventLimit, 50ms);
        if (!up) {
            error_ = end.second + " did not come up in " + end.first->name();
            return;
        }
    }
    ok_ = true;
}

LabPair::~LabPair()
{
    // The peer end goes with its namespace; deleting both namespaces removes the pair.
    peer_.reset();
    emu_.reset();
}

RunResult LabPair::runInnerTest(const std::vector<std::string>& extraEnv,
                                std::chrono::milliseconds timeout) const
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    RunResult none;
    if (!test) {
        none.error = "no running test to re-execute";
        return none;
    }
    std::string self = selfExe();
    if (self.empty()) {
        none.error = "cannot find the test program (/proc/self/exe)";
        return none;
    }
    std::vector<std::string> envs = info_.environment();
    envs.insert(envs.end(), extraEnv.begin(), extraEnv.end());
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    return emu_->exec({self, filter, "--gtest_color=no"}, timeout, envs);
}

std::vector<std::string> udpSendCommand(const std::string& dstIp, int port, const std::string& text)
{
    return {"/usr/bin/python3", "-c",
            "import socket, sys\n"
            "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
            "s.sendto(sys.argv[3].encode(), (sys.argv[1], int(sys.argv[2])))\n",
            dstIp, std::to_string(port), text};
}

std::vector<std::string> udpReceiveCommand(const std::string& bindIp, int port)
{
    return {"/usr/bin/python3", "-c",
            "import socket, sys\n"
            "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
            "s.bind((sys.argv[1], int(sys.argv[2])))\n"
            "s.settimeout(900)\n"
            "print('ready', flush=True)\n"
            "print(s.recv(2048).decode(), flush=True)\n",
            bindIp, std::to_string(port)};
}

uint64_t linkCounter(const std::string& iface, const std::string& name)
{
    std::ifstream in("/sys/class/net/" + iface + "/statistics/" + name);
    uint64_t value = 0;
    in >> value;
    return value;
}

bool innerPassed(const RunResult& r)
{
    return r.ok() && r.output.find("[  PASSED  ] 1 test.") != std::string::npos &&
           r.output.find("[  SKIPPED ]") == std::string::npos;
}

TsharkCapture::~TsharkCapture() { stop(); }

bool TsharkCapture::start(const NetNs& ns, const std::string& iface, const std::string& file,
                          const std::string& captureFilter)
{
    file_ = file;
    std::vector<std::string> argv{"tshark", "-n", "-q", "-i", iface, "-w", file};
    if (!captureFilter.empty()) {
        argv.push_back("-f");
        argv.push_back(captureFilter);
    }
    process_ = ns.spawn(argv, {}, &error_);
    if (!process_)
        return false;
    // The file header is written once the interface is open: only then is it capturing.
    if (process_->waitForOutput("Capturing on", kPeerStartLimit) && testsupport::waitFor([&] {
            std::error_code ec;
            return std::filesystem::file_size(file, ec) > 0 && !ec;
        }, kEventLimit, 25ms))
        return true;
    error_ = "tshark did not start capturing: " + process_->output();
    process_->stop(SIGKILL, 1s);
    process_.reset();
    return false;
}

bool TsharkCapture::holds(const std::string& displayFilter, size_t frames, std::chrono::milliseconds limit) const
{
    // A read of the live file may meet a block half written: not an error of the capture.
    const std::string error = error_;
    const bool held = testsupport::waitFor([&] { return fields({"frame.number"}, displayFilter).size() >= frames; },
                                           limit, std::chrono::milliseconds(200));
    error_ = error;
    return held;
}

void TsharkCapture::stop()
{
    if (process_) {
        int code = process_->stop(SIGINT, 20s);
        if (code != 0 && error_.empty())
            error_ = "tshark ended with " + std::to_string(code) + ": " + process_->output();
        process_.reset();
    }
}

std::vector<std::vector<std::string>> TsharkCapture::fields(const std::vector<std::string>& names,
                                                            const std::string& displayFilter) const
{
    std::vector<std::string> argv{"tshark", "-n", "-r", file_, "-T", "fields", "-E", "separator=/t"};
    for (const auto& n : names) {
        argv.push_back("-e");
        argv.push_back(n);
    }
    if (!displayFilter.empty()) {
        argv.push_back("-Y");
        argv.push_back(displayFilter);
    }
    std::vector<std::vector<std::string>> rows;
    RunResult r = run(argv, 60s, {}, true);
    if (!r.ok()) {
        error_ = "tshark could not read " + file_ + ": " + r.describe();
        return rows;
    }
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> row;
        size_t start = 0;
        for (;;) {
            size_t tab = line.find('\t', start);
            row.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string TsharkCapture::strictProblems(const std::string& displayFilter,
                                          const std::vector<std::string>& decodeAs) const
{
    std::vector<std::string> args = decodeAs;
    if (!displayFilter.empty()) {
        args.push_back("-Y");
        args.push_back(displayFilter);
    }
    testsupport::TsharkResult r = testsupport::tsharkDecodeFile(file_, {"_ws.col.Info"}, args, true);
    if (!r.ran) return "tshark could not check " + file_ + ": " + r.error + "\n";
    std::string out;
    for (const auto& f : r.frames)
        for (const auto& p : f.problems)
            out += "frame " + f.value("frame.number") + " (" + f.value("_ws.col.Info") + "): " + p + "\n";
    return out;
}

}  // namespace lab
