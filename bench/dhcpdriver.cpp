// The emulator's side of the lab benchmark (bench/run.sh): one DHCP packer with
// N users on a real port, run to the end, then one line of figures. Not a test:
// it asserts nothing and prints what it saw.
//
//   dhcp_driver --iface IF --users N --online K --interval MS [--timeout MS]
//               [--max-time N] [--loop MODE] [--idle-seconds S]
//
// --loop 2 with --max-time N makes every user lease N times (a new DISCOVER
// after each ACK): N x users exchanges in one run.
//
// With --idle-seconds the users get no server: they all wait, and the line gives
// the CPU the process used over that many seconds of waiting.
//
// The run is set up as a project file sets it: the template and the strategy
// (past the strategy page's limits when asked) are exported to an INI file and
// the packer is made by importing that file.

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "dhcpchain.h"
#include "engine/packetlayer.h"
#include "engine/projectset.h"
#include "engine/protocolhandler.h"
#include "protocols/dhcppktlayer.h"
#include "protocols/dhcpset.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "protocols/udpset.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "records/protoset.h"

namespace {

struct Options {
    std::string iface;
    int users = 250;
    int online = 30;
    int interval = 0;
    int timeout = 3000;
    int maxTime = 3;
    int loop = LOOP_FIRST_SUCCESS;
    int idleSeconds = 0;
};

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--iface") o.iface = v;
        else if (k == "--users") o.users = std::atoi(v);
        else if (k == "--online") o.online = std::atoi(v);
        else if (k == "--interval") o.interval = std::atoi(v);
        else if (k == "--timeout") o.timeout = std::atoi(v);
        else if (k == "--max-time") o.maxTime = std::atoi(v);
        else if (k == "--loop") o.loop = std::atoi(v);
        else if (k == "--idle-seconds") o.idleSeconds = std::atoi(v);
        else return false;
    }
    return !o.iface.empty() && o.users > 0 && o.online > 0 && o.loop >= LOOP_FIRST_SUCCESS && o.loop <= LOOP_ENDLESS;
}

double cpuSeconds()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The lab test's template: broadcast Ethernet, IPv4, UDP and DHCP with stepped
// client hardware addresses (02:5a:00:01:00:01 upwards).
std::shared_ptr<DataSetLayer> dhcpTemplate(const Options& o, tDevSet& dev)
{
    std::shared_ptr<DataSetLayer> chain = dhcpChain(o.iface, "02:5a:00:01:00:01", o.users);
    dev.user_count = o.users;
    dev.couser_count = o.online;
    dev.max_time = o.maxTime;
    dev.timeout = o.timeout;
    dev.send_inval = o.interval;
    dev.usloop = o.loop;
    chain->computeCalculateFields(dev);
    return chain;
}

// Exports the run as a project file and imports it again into `project`; the
// packer is the one the import made.
std::shared_ptr<PacketLayer> packerFromProjectFile(const Options& o, const tDevSet& dev,
                                                   const std::shared_ptr<DataSetLayer>& chain,
                                                   std::unique_ptr<ProjectSet>& project)
{
    char dirTemplate[] = "/tmp/zorta-driver-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) return nullptr;
    const std::string base = std::string(dir) + "/0_DHCPv4";
    const tPortSet port(tHostSet(), 0, o.iface.c_str(), o.iface.c_str());
    bool exported = false;
    {
        ProjectSet out(port);
        out.setProto(tProtoSet(PROTO_DHCPV4));
        for (tDataSet* p = chain->getFirstLayer(); p; p = p->next) out.setLayer(p);
        out.setDev(dev);
        exported = out.exportDataSet(base);
    }
    project = std::make_unique<ProjectSet>(port);
    const bool imported = exported && project->importDataSet(base + ".ini");
    unlink((base + ".ini").c_str());
    rmdir(dir);
    if (!imported) return nullptr;
    return std::dynamic_pointer_cast<PacketLayer>(project->getPacker());
}

// CPU time of each thread of this process so far (scheduler statistics, in ns).
std::string threadCpu()
{
    std::string out;
    DIR* d = opendir("/proc/self/task");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::string name;
        unsigned long long ns = 0;
        if (FILE* f = std::fopen((base + "/comm").c_str(), "r")) {
            char buf[64] = {0};
            if (std::fgets(buf, sizeof buf, f)) name = buf;
            std::fclose(f);
        }
        if (FILE* f = std::fopen((base + "/schedstat").c_str(), "r")) {
            if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
            std::fclose(f);
        }
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
        char item[128];
        std::snprintf(item, sizeof item, "%s%s/%s=%.1fms", out.empty() ? "" : " ", name.c_str(), e->d_name,
                      double(ns) / 1e6);
        out += item;
    }
    closedir(d);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: %s --iface IF --users N --online K --interval MS [--timeout MS] [--max-time N] "
                     "[--loop 0-3] [--idle-seconds S]\n",
                     argv[0]);
        return 2;
    }
    protocols::registerRecords();
    protocols::registerPackers();
    ProtocolHandler* reg = ProtocolHandler::instance();
    reg->UpdatePorts();
    if (!reg->GetDev(o.iface)) {
        std::fprintf(stderr, "port %s not found\n", o.iface.c_str());
        return 1;
    }
    tDevSet dev;
    std::shared_ptr<DataSetLayer> chain = dhcpTemplate(o, dev);
    std::unique_ptr<ProjectSet> project;
    std::shared_ptr<PacketLayer> layer = packerFromProjectFile(o, dev, chain, project);
    if (!layer || layer->getUserCount() != o.users) {
        std::fprintf(stderr, "the project file did not give a DHCP packer with %d users\n", o.users);
        return 1;
    }

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const double cpuStart = cpuSeconds();  // the start-up and project import before it are left out
    layer->Start();
    if (o.idleSeconds > 0) {
        // Let every user of the first round send, then measure the waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double cpu0 = cpuSeconds();
        const auto t0 = clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(o.idleSeconds));
        const double cpu = cpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(clock::now() - t0).count();
        std::printf("idle users=%d online=%d interval_ms=%d wall_s=%.3f cpu_s=%.4f cpu_share=%.5f\n", o.users,
                    o.online, o.interval, wall, cpu, cpu / wall);
        layer->Stop();
        return 0;
    }
    // The packer stops its own timer once every user is done.
    const auto limit = start + std::chrono::seconds(300);
    while (layer->IsStart() && clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double wall = std::chrono::duration<double>(clock::now() - start).count();
    const double runCpu = cpuSeconds() - cpuStart;
    const std::string threads = threadCpu();
    layer->Stop();
    // exchanges: ACKs taken, over every attempt of every user.
    int ok = 0, failed = 0, attempts = 0, exchanges = 0;
    for (int i = 0; i < o.users; ++i) {
        PktUser* u = layer->idat(i);
        if (!u) continue;
        if (u->state == PS_SUCCESS) ++ok;
        else ++failed;
        attempts += int(u->succ_count + u->fail_count);
        exchanges += int(u->succ_count);
    }
    std::printf("done users=%d online=%d interval_ms=%d leased=%d failed=%d attempts=%d exchanges=%d wall_s=%.3f "
                "run_cpu_s=%.4f\n",
                o.users, o.online, o.interval, ok, failed, attempts, exchanges, wall, runCpu);
    // The main thread's share is the start-up and project import; the rest is the run.
    std::printf("threads %s\n", threads.c_str());
    return 0;
}
