// The packer under real threads: its timer, a capture thread feeding replies, and
// the GUI thread starting, stopping and reading.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/fakeengine.h"

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = 5s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(PackerThreads, StopDuringATickFinishesTheCurrentUserOnly)
{
    FakePort port;
    TestLayer layer;
    layer.setPortLink(&port);
    tDevSet dev = makeDev(5, 5, 0);
    dev.send_inval = 5;
    layer.setDev(dev, makeTemplate());
    std::atomic<bool> inSend{false};
    port.onSend = [&](const wire::Packet&) {
        inSend = true;
        waitFor([&] { return layer.forceStopped(); });
    };
    ASSERT_TRUE(layer.Start());
    ASSERT_TRUE(waitFor([&] { return inSend.load(); }));
    layer.Stop();
    EXPECT_EQ(port.sentCount(), 1u);
    EXPECT_FALSE(layer.IsStart());
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(port.sentCount(), 1u);
    EXPECT_EQ(layer.idat(0)->state, PS_SEND);
    for (int id = 1; id < 5; ++id) EXPECT_EQ(layer.idat(id)->state, PS_INIT) << id;
}

TEST(PackerThreads, StartStopHammeredWhileRepliesArrive)
{
    FakePort port;
    Observer observer;
    TestLayer layer;
    layer.options.checkMac = false;
    layer.setPortLink(&port);
    tDevSet dev = makeDev(20, 5, 3, 3, 2);
    dev.send_inval = 1;
    layer.setDev(dev, makeTemplate());

    std::atomic<bool> done{false};
    const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    std::thread capture([&] {
        for (int i = 0; !done && i < 200000; ++i) {
            wire::Packet p = makeReply(bcast, i % 3 ? "rep *" : "nak");
            layer.Parse(p);
        }
    });
    std::thread monitor([&] {
        for (int i = 0; !done && i < 200000; ++i) {
            AutoLock guard(layer.userLock());
            for (int pos = 0; pos < layer.getUserCount(); ++pos) {
                PktUser* u = layer.getUser(pos);
                volatile uint32_t seen = u->succ_count + u->fail_count + uint32_t(u->history().size());
                (void)seen;
            }
            (void)layer.failCount();
            (void)layer.aveSecs();
        }
    });
    for (int round = 0; round < 150; ++round) {
        layer.setUser(&observer);
        ASSERT_TRUE(layer.Start());
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
        layer.Stop();
    }
    done = true;
    capture.join();
    monitor.join();

    EXPECT_FALSE(layer.IsStart());
    EXPECT_TRUE(layer.isOver());
    // Every packet that went to the port was recorded exactly once, and every
    // received record closes a sent one.
    size_t sentRecords = 0;
    for (int id = 0; id < 20; ++id) {
        PktUser* u = layer.idat(id);
        size_t sent = u->pending().size(), received = 0;
        for (const PktRecord& r : u->history()) (r.getDirection() == 0 ? sent : received)++;
        EXPECT_LE(received, sent) << id;
        EXPECT_LE(received, size_t(u->succ_count)) << id;
        sentRecords += sent;
    }
    EXPECT_EQ(sentRecords, port.sentCount());
    EXPECT_GT(port.sentCount(), 0u);
}

}  // namespace
