// Hostile project files of MB megabytes, and the largest valid one. Each is read
// as an import reads it, once through the INI reader alone (with the limits the
// import gives it) and once through a project import, each in a child process,
// and the child's peak resident memory and time are printed. Not a test: it
// asserts nothing and prints what it saw.
//
//   hostile_ini [MB]        (default 50)
//
// Files: distinct keys in [USER], distinct sections, one key repeated in [DEV],
// keys with long values in [USER] (as much as the reader may hold), a valid
// DHCP project of 1,000,000 users (a small file whose import makes the largest
// packer a file may ask for), and that project with 1,000,000 [USER] values of 40
// characters (the reader holds the most it may while that packer is made) or
// with 50 MB of [USER] values of 1,000 characters.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "engine/ini.h"
#include "engine/projectset.h"
#include "protocols/packerregistry.h"
#include "protocols/protonumbers.h"
#include "protocols/recordregistry.h"
#include "records/devset.h"
#include "records/protoset.h"
#include "utils/errcode.h"
// The same program measures the reader before its limits existed.
#if __has_include("engine/projectfile.h")
#include "engine/projectfile.h"
#define HOSTILE_HAS_LIMITS 1
#endif

namespace {

// A valid DHCP project's BASE, DATA and DEV sections for that many users.
std::string projectHead(int users)
{
    protocols::registerRecords();
    ProjectSet project(tPortSet(tHostSet(), 0, "bench0", "bench0"));
    project.setProto(tProtoSet(PROTO_DHCPV4));
    tDevSet dev = project.getDev();
    dev.user_count = users;
    dev.couser_count = users < 30 ? users : 30;
    project.setDev(dev);
    ini::IniFileBase file;
    project.toIni(file);
    std::ostringstream text;
    file.encode(text);
    return text.str();
}

// head, then lines made by line(i) until the file has `bytes` bytes or `lines` lines.
bool writeFile(const std::string& path, const std::string& head, size_t bytes, size_t lines,
               const std::function<std::string(size_t)>& line)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    size_t written = std::fwrite(head.data(), 1, head.size(), f);
    std::string block;
    for (size_t i = 0; i < lines; ++i) {
        const std::string l = line(i);
        if (written + block.size() + l.size() > bytes) break;
        block += l;
        if (block.size() >= (1u << 20)) {
            written += std::fwrite(block.data(), 1, block.size(), f);
            block.clear();
        }
    }
    written += std::fwrite(block.data(), 1, block.size(), f);
    return std::fclose(f) == 0;
}

// Runs fn in a child; prints its peak resident memory, time and what it said.
template <class Fn>
void measure(const char* file, const char* mode, size_t bytes, Fn fn)
{
    using clock = std::chrono::steady_clock;
    std::fflush(stdout);
    const auto start = clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string said = fn();
        std::printf("    %s/%s: %s\n", file, mode, said.c_str());
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    rusage r{};
    if (pid < 0 || wait4(pid, &status, 0, &r) != pid) {
        std::printf("hostile_ini file=%s mode=%s failed to run\n", file, mode);
        return;
    }
    const double wall = std::chrono::duration<double>(clock::now() - start).count();
    std::printf("hostile_ini file=%s mode=%s file_mb=%.1f peak_rss_mb=%.1f wall_s=%.2f exit=%d\n", file, mode,
                double(bytes) / (1 << 20), double(r.ru_maxrss) / 1024.0, wall,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

std::string readOnly(const std::string& path)
{
    ini::IniFileBase file;
#ifdef HOSTILE_HAS_LIMITS
    file.setLimits(projectfile::limits());
#endif
    std::string error;
    const bool ok = file.load(path, error);
    std::string said = ok ? "read" : "refused: " + error;
    size_t held = 0;
    for (const auto& section : file) held += 1 + section.second.size();
#ifdef HOSTILE_HAS_LIMITS
    held = file.entriesHeld();
#endif
    if (said.size() > 160) said = said.substr(0, 160) + "...";
    return said + "; entries held " + std::to_string(held) + ", repeated keys " +
           std::to_string(file.repeatedKeys());
}

std::string import(const std::string& path)
{
    protocols::registerRecords();
    protocols::registerPackers();
    ProjectSet project(tPortSet(tHostSet(), 0, "bench0", "bench0"));
    project.setProto(tProtoSet(PROTO_DHCPV4));
    const bool ok = project.importDataSet(path);
    std::string said = ok ? "imported, " + std::to_string(project.getDev().user_count) + " users"
                          : "refused: " + ErrCode::getErrString();
    if (said.size() > 160) said = said.substr(0, 160) + "...";
    return said;
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t mb = argc > 1 ? size_t(std::atoi(argv[1])) : 50;
    const size_t bytes = mb << 20;
    char dirTemplate[] = "/tmp/zorta-hostile-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) return 1;
    const std::string head = projectHead(1);

    struct File {
        const char* name;
        std::string head;
        size_t bytes;
        size_t lines;
        std::function<std::string(size_t)> line;
    } files[] = {
        {"distinct_keys", head + "[USER]\n", bytes, SIZE_MAX, [](size_t i) { return std::to_string(i) + "=\n"; }},
        {"distinct_sections", head, bytes, SIZE_MAX, [](size_t i) { return "[" + std::to_string(i) + "]\n"; }},
        {"repeated_key", "[DEV]\n", bytes, SIZE_MAX, [](size_t) { return std::string("user_count=1\n"); }},
        // The most a file may make the reader hold: keys up to the users' cap,
        // each with a value too long to be stored inside its string.
        {"long_values", head + "[USER]\n", bytes, SIZE_MAX,
         [](size_t i) { return std::to_string(i) + "=" + std::string(48, 'A') + "\n"; }},
        {"valid_1000000_users", projectHead(1000000), 0, 0, [](size_t) { return std::string(); }},
        // That project with a [USER] line for every user (47.9 million bytes): the import
        // reads them all, then makes the 1,000,000-user packer to load them into.
        {"users_1000000", projectHead(1000000) + "[USER]\n", SIZE_MAX, 1000000,
         [](size_t i) { return std::to_string(i) + "=" + std::string(40, 'A') + "\n"; }},
        // The most images a file can give that packer: 50 MB of long values.
        {"users_1000000_long_values", projectHead(1000000) + "[USER]\n", bytes, SIZE_MAX,
         [](size_t i) { return std::to_string(i) + "=" + std::string(1000, 'A') + "\n"; }},
    };
    // The child processes log into this folder.
    if (chdir(dir) != 0) return 1;
    for (const File& f : files) {
        const std::string path = std::string(dir) + "/" + f.name + ".ini";
        if (!writeFile(path, f.head, f.bytes, f.lines, f.line)) return 1;
        FILE* in = std::fopen(path.c_str(), "r");
        std::fseek(in, 0, SEEK_END);
        const size_t size = size_t(std::ftell(in));
        std::fclose(in);
        measure(f.name, "ini_load", size, [&] { return readOnly(path); });
        measure(f.name, "project_import", size, [&] { return import(path); });
        unlink(path.c_str());
    }
    unlink((std::string(dir) + "/log.txt").c_str());
    if (chdir("/") == 0) rmdir(dir);
    return 0;
}
