// The receive path's cost per frame with 1, 100 and 10,000 waiting users, for a
// frame that matches nobody and one that matches one user, the DHCP packer's cost
// per lease with 30, 1,000 and 10,000 users at once against a scripted server,
// and the memory an idle user takes. Built with -DZORTA_BENCH=ON.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include <arpa/inet.h>

#include "engine/fakeengine.h"
#include "residentsize.h"
#include "scripteddhcp.h"
#include "protocols/dhcppktlayer.h"
#include "protocols/dhcpset.h"
#include "protocols/udpset.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "wire/dhcplayer.h"
#include "wire/ethlayer.h"
#include "wire/ipv4layer.h"
#include "wire/udplayer.h"
#include "engine/projectset.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "records/protoset.h"

using namespace enginetest;

namespace {

// Sends nothing, succeeds at once.
class NullPort : public PortLink {
public:
    bool StartPort(const std::string&, PacketLayer*) override { return false; }
    void StopPort(const std::string&, PacketLayer*) override {}
    bool SendPacket(const std::string&, wire::Packet*) override { return true; }
};

struct Waiting {
    platform::ManualClock clock{std::chrono::seconds(1)};
    NullPort port;
    TestLayer layer;
    explicit Waiting(int users)
    {
        PktUser::setClock(&clock);
        layer.setPortLink(&port);
        layer.setDev(makeDev(users, users, 0, 3, 3000), makeTemplate());
        layer.Start();
        layer.RunTimer();  // every user sent and now waits
    }
    ~Waiting()
    {
        layer.Stop();
        PktUser::setClock(nullptr);
    }
};

void BM_FrameMatchingNoUser(benchmark::State& state)
{
    Waiting w(int(state.range(0)));
    const uint8_t stranger[6] = {2, 0x55, 0, 0, 0, 1};
    wire::Packet frame = makeReply(stranger, "rep *");
    for (auto _ : state) w.layer.Parse(frame);
    state.SetItemsProcessed(state.iterations());
    state.counters["users"] = double(state.range(0));
}

void BM_FrameMatchingOneUser(benchmark::State& state)
{
    Waiting w(int(state.range(0)));
    const int id = int(state.range(0)) / 2;
    wire::Packet frame = makeReply(w.layer.idat(id)->own_mac, "hold " + std::to_string(id));
    for (auto _ : state) w.layer.Parse(frame);
    state.SetItemsProcessed(state.iterations());
    state.counters["users"] = double(state.range(0));
}

// Heap bytes per user of a packer that has built its users and not run.
void BM_IdleUserMemory(benchmark::State& state)
{
    const int users = int(state.range(0));
    double perUser = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        auto layer = std::make_unique<TestLayer>();
        layer->setPortLink(nullptr);
        layer->setDev(makeDev(users, 1, 0), makeTemplate());
        const size_t after = mallinfo2().uordblks;
        perUser = double(after - before) / users;
        benchmark::DoNotOptimize(layer.get());
    }
    state.counters["bytes_per_user"] = perUser;
}

// A DHCP project of N users written to an INI file and imported again: heap and
// resident bytes per user of the packer that the import made.
void BM_ProjectUserMemory(benchmark::State& state)
{
    protocols::registerRecords();
    protocols::registerPackers();
    const int users = int(state.range(0));
    char dirTemplate[] = "/tmp/zorta-bench-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string base = std::string(dir) + "/0_DHCPv4";
    const tPortSet port(tHostSet(), 0, "bench0", "bench0");
    {
        ProjectSet out(port);
        out.setProto(tProtoSet(PROTO_DHCPV4));
        tDevSet d = out.getDev();
        d.user_count = users;
        d.couser_count = 30;
        out.setDev(d);
        if (!out.exportDataSet(base)) {
            state.SkipWithError("project export failed");
            return;
        }
    }
    double heapPerUser = 0, residentPerUser = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t heap0 = mallinfo2().uordblks;
        const long rss0 = residentKb();
        auto in = std::make_unique<ProjectSet>(port);
        if (!in->importDataSet(base + ".ini")) {
            state.SkipWithError("project import failed");
            break;
        }
        std::shared_ptr<ProtoAbstract> packer = in->allocPacker();
        if (!packer || packer->getUserCount() != users) {
            state.SkipWithError("no packer with all users");
            break;
        }
        heapPerUser = double(mallinfo2().uordblks - heap0) / users;
        residentPerUser = double(residentKb() - rss0) * 1024.0 / users;
        benchmark::DoNotOptimize(packer.get());
    }
    state.counters["heap_bytes_per_user"] = heapPerUser;
    state.counters["resident_bytes_per_user"] = residentPerUser;
    unlink((base + ".ini").c_str());
    rmdir(dir);
}

// CPU per lease with N users at once, every one of them leasing: the packer's
// ticks (by hand), the server's replies through the receive path.
void BM_DhcpLeasesAtOnce(benchmark::State& state)
{
    const int users = int(state.range(0));
    platform::ManualClock clock{std::chrono::seconds(1)};
    PktUser::setClock(&clock);
    uint64_t leases = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ScriptedDhcpServer server;
        auto chain = std::make_shared<DataSetLayer>();
        auto* eth = new tEthernetSet();
        eth->dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
        auto* dhcp = new tDHCPSet(static_cast<const char*>(nullptr));
        dhcp->chaddr = tMacAddr("02:10:00:00:00:01", 1, users);
        chain->appendLayer(eth);
        chain->appendLayer(new tIPv4Set());
        chain->appendLayer(new tUdpSet());
        chain->appendLayer(dhcp);
        tDevSet dev;
        dev.user_count = users;
        dev.couser_count = users;
        dev.max_time = 1;
        dev.timeout = 100000;
        dev.send_inval = 3600 * 1000;  // ticks are driven here
        dev.usloop = LOOP_FIRST_SUCCESS;
        chain->computeCalculateFields(dev);
        auto layer = std::make_unique<DhcpPktLayer>();
        server.layer = layer.get();
        layer->setPortLink(&server);
        layer->setDev(dev, chain);
        layer->Start();
        state.ResumeTiming();
        for (int tick = 0; tick < 6; ++tick) {
            layer->RunTimer();
            server.answerAll();
        }
        state.PauseTiming();
        leases += layer->succCount();
        layer->Stop();
        layer.reset();
        state.ResumeTiming();
    }
    PktUser::setClock(nullptr);
    state.counters["users"] = double(users);
    state.counters["leases"] = benchmark::Counter(double(leases), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(int64_t(leases));
}

}  // namespace

BENCHMARK(BM_FrameMatchingNoUser)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_FrameMatchingOneUser)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_DhcpLeasesAtOnce)->Arg(30)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleUserMemory)->Arg(10000)->Iterations(3);
BENCHMARK(BM_ProjectUserMemory)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
