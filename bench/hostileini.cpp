// A hostile project file: MB megabytes of one key repeated in one section. Reads
// it as an import does, once through the INI reader alone and once through a
// project import, each in a child process, and prints the child's peak resident
// memory and time. Not a test: it asserts nothing and prints what it saw.
//
//   hostile_ini [MB]        (default 50)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/ini.h"
#include "utils/errcode.h"
#include "engine/projectset.h"
#include "protocols/packerregistry.h"
#include "protocols/protonumbers.h"
#include "protocols/recordregistry.h"
#include "records/protoset.h"

namespace {

bool writeFile(const std::string& path, size_t bytes)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const std::string head = "[DevSet]\n";
    std::fwrite(head.data(), 1, head.size(), f);
    std::string block;
    const std::string line = "user_count=1\n";
    while (block.size() < (1u << 20)) block += line;
    size_t written = head.size();
    while (written + block.size() <= bytes) written += std::fwrite(block.data(), 1, block.size(), f);
    while (written + line.size() <= bytes) written += std::fwrite(line.data(), 1, line.size(), f);
    return std::fclose(f) == 0;
}

// Runs fn in a child; prints its peak resident memory, time and what it said.
template <class Fn>
void measure(const char* mode, size_t mb, Fn fn)
{
    using clock = std::chrono::steady_clock;
    std::fflush(stdout);
    const auto start = clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string said = fn();
        std::printf("    %s: %s\n", mode, said.c_str());
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    rusage r{};
    if (pid < 0 || wait4(pid, &status, 0, &r) != pid) {
        std::printf("hostile_ini mode=%s failed to run\n", mode);
        return;
    }
    const double wall = std::chrono::duration<double>(clock::now() - start).count();
    std::printf("hostile_ini mode=%s file_mb=%zu peak_rss_mb=%.1f wall_s=%.2f exit=%d\n", mode, mb,
                double(r.ru_maxrss) / 1024.0, wall, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t mb = argc > 1 ? size_t(std::atoi(argv[1])) : 50;
    char dirTemplate[] = "/tmp/zorta-hostile-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) return 1;
    const std::string path = std::string(dir) + "/0_DHCPv4.ini";
    if (!writeFile(path, mb << 20)) return 1;
    // The child processes log into this folder.
    if (chdir(dir) != 0) return 1;

    measure("ini_load", mb, [&] {
        ini::IniFileBase file;
        std::string error;
        const bool ok = file.load(path, error);
        return std::string(ok ? "read" : "refused: " + error) + ", repeated keys " +
               std::to_string(file.repeatedKeys()) + ", notes kept " + std::to_string(file.warnings().size());
    });
    measure("project_import", mb, [&] {
        protocols::registerRecords();
        protocols::registerPackers();
        ProjectSet project(tPortSet(tHostSet(), 0, "bench0", "bench0"));
        project.setProto(tProtoSet(PROTO_DHCPV4));
        const bool ok = project.importDataSet(path);
        return ok ? std::string("imported") : "refused: " + ErrCode::getErrString();
    });

    unlink(path.c_str());
    unlink((std::string(dir) + "/log.txt").c_str());
    if (chdir("/") == 0) rmdir(dir);
    return 0;
}
