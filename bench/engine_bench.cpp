// The receive path's cost per frame with 1, 100 and 10,000 waiting users, for a
// frame that matches nobody and one that matches one user, and the memory an idle
// user takes. Built with -DZORTA_BENCH=ON.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "engine/fakeengine.h"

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

}  // namespace

BENCHMARK(BM_FrameMatchingNoUser)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_FrameMatchingOneUser)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_IdleUserMemory)->Arg(10000)->Iterations(3);

BENCHMARK_MAIN();
