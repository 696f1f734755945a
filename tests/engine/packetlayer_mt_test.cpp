// The packer under real threads: its timer, a capture thread feeding replies, and
// the GUI thread starting, stopping and reading.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/fakeengine.h"
#include "support/waitfor.h"

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

// An observer that stays inside Notify for a while, as a slow screen would.
class SlowObserver : public UserAbstract {
public:
    void Notify(int, int, void*) override
    {
        inside = true;
        std::this_thread::sleep_for(2ms);
        ++calls;
        inside = false;
    }
    void Clear() override {}
    void Bind(const std::shared_ptr<ProtoAbstract>&) override {}
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
};

TEST(PackerThreads, DroppingTheObserverWaitsForTheNoticeInFlight)
{
    FakePort port;
    TestLayer layer;
    layer.setPortLink(&port);
    tDevSet dev = makeDev(50, 50, LOOP_ENDLESS, 3, 1);
    dev.send_inval = 1;
    layer.setDev(dev, makeTemplate());
    for (int round = 0; round < 20; ++round) {
        auto observer = std::make_unique<SlowObserver>();
        layer.setUser(observer.get());
        ASSERT_TRUE(layer.Start());
        ASSERT_TRUE(testsupport::waitFor([&] { return observer->inside.load(); }, 5s, 1ms));
        layer.dropObserver(observer.get());
        // Nothing is inside the old observer once the drop returns, and no call comes later.
        EXPECT_FALSE(observer->inside.load());
        const int calls = observer->calls.load();
        std::this_thread::sleep_for(3ms);
        EXPECT_EQ(observer->calls.load(), calls);
        EXPECT_EQ(layer.getObserver(), nullptr);
        observer.reset();
        layer.Stop();
    }
    // A drop of an observer that was already replaced leaves the new one in place.
    SlowObserver a, b;
    layer.setUser(&b);
    layer.dropObserver(&a);
    EXPECT_EQ(layer.getObserver(), &b);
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
        testsupport::waitFor([&] { return layer.forceStopped(); }, 5s, 1ms);
    };
    ASSERT_TRUE(layer.Start());
    ASSERT_TRUE(testsupport::waitFor([&] { return inSend.load(); }, 5s, 1ms));
    layer.Stop();
    EXPECT_EQ(port.sentCount(), 1u);
    EXPECT_FALSE(layer.IsStart());
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(port.sentCount(), 1u);
    EXPECT_EQ(layer.idat(0)->state, PS_SEND);
    for (int id = 1; id < 5; ++id) EXPECT_EQ(layer.idat(id)->state, PS_INIT) << id;
}

// A packer of looping users whose timer ticks every millisecond, taking any reply
// (capture threads send "rep *" to everybody).
void setLooping(TestLayer& layer, FakePort& port, int users, int online, int timeoutMs)
{
    layer.options.checkMac = false;
    layer.setPortLink(&port);
    tDevSet dev = makeDev(users, online, 3, 3, timeoutMs);
    dev.send_inval = 1;
    layer.setDev(dev, makeTemplate());
}

TEST(PackerThreads, StartStopHammeredWhileRepliesArrive)
{
    FakePort port;
    Observer observer;
    TestLayer layer;
    setLooping(layer, port, 20, 5, 2);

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
    // The short rounds may all have stopped before a first tick: one more run,
    // still under the same traffic, lasts until the port has seen a packet.
    layer.setUser(&observer);
    ASSERT_TRUE(layer.Start());
    for (int i = 0; i < 500 && port.sentCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    layer.Stop();
    done = true;
    capture.join();
    monitor.join();

    EXPECT_FALSE(layer.IsStart());
    EXPECT_TRUE(layer.isOver());
    // Every packet that went to the port was recorded exactly once, and every
    // received record closes a sent one. A user that went round more often than its
    // history holds (a slow machine stretches the rounds) let its oldest records go,
    // counted: then the kept ones are fewer, by no more than were let go.
    size_t sentRecords = 0;
    uint64_t letGo = 0;
    for (int id = 0; id < 20; ++id) {
        PktUser* u = layer.idat(id);
        size_t sent = u->pending().size(), received = 0;
        for (const PktRecord& r : u->history()) (r.getDirection() == 0 ? sent : received)++;
        if (u->droppedRecords() == 0) EXPECT_LE(received, sent) << id;
        EXPECT_LE(received, size_t(u->succ_count)) << id;
        sentRecords += sent;
        letGo += u->droppedRecords();
    }
    if (letGo == 0) {
        EXPECT_EQ(sentRecords, port.sentCount());
    } else {
        EXPECT_LE(sentRecords, port.sentCount());
        EXPECT_GE(sentRecords + letGo, port.sentCount());
    }
    EXPECT_GT(port.sentCount(), 0u);
}

// Asks for no protocol key, and counts the keys asked for on one thread: taking a
// user into the queue asks for its key.
class KeyWatchLayer : public TestLayer {
public:
    std::atomic<std::thread::id> watched{};
    mutable std::atomic<int> keysOnWatched{0};

protected:
    uint64_t receiveKeyOf(const PktUser*) const override
    {
        if (std::this_thread::get_id() == watched.load()) ++keysOnWatched;
        return ActiveQueue::kAnyKey;
    }
};

// The id in a frame of TestLayer ("req <id>" at its end).
int sentId(const wire::Packet& frame)
{
    const std::string text(reinterpret_cast<const char*>(frame.data()), frame.size());
    const size_t at = text.rfind("req ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 4);
}

// Start runs on the GUI thread: taking many users into the queue is the engine's
// work. Its first tick still sends the first couser_count users, in id order.
TEST(PackerThreads, StartLeavesTakingTheUsersInToTheEngine)
{
    FakePort port;
    KeyWatchLayer layer;
    layer.setPortLink(&port);
    layer.watched = std::this_thread::get_id();
    // No first tick within the test (an hour's period): a Stop before it.
    layer.setDev(makeDev(1000, 300, 0, 1, 3600 * 1000), makeTemplate());
    ASSERT_TRUE(layer.Start());
    EXPECT_EQ(layer.keysOnWatched.load(), 0);
    layer.Stop();
    EXPECT_EQ(layer.keysOnWatched.load(), 0);
    EXPECT_TRUE(layer.onlineIds().empty());
    EXPECT_EQ(port.sentCount(), 0u);

    // Ticks 5 ms apart; no reply comes and no user times out within the test.
    tDevSet dev = makeDev(1000, 300, 0, 1, 3600 * 1000);
    dev.send_inval = 5;
    layer.setDev(dev, makeTemplate());
    ASSERT_TRUE(layer.Start());
    EXPECT_EQ(layer.keysOnWatched.load(), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return port.sentCount() >= 300; }, 10s, 1ms)) << port.sentCount();
    // Later ticks find 300 waiting users and no room for another.
    std::this_thread::sleep_for(30ms);
    layer.Stop();
    EXPECT_EQ(layer.keysOnWatched.load(), 0);
    std::vector<int> ids;
    for (const wire::Packet& frame : port.sent()) ids.push_back(sentId(frame));
    std::vector<int> want(300);
    for (int i = 0; i < 300; ++i) want[size_t(i)] = i;
    EXPECT_EQ(ids, want);
}

TEST(PackerThreads, BridgeHandsOverOnlyUnderTheOwnersLocks)
{
    FakePort port;
    BridgedLayer owner;
    owner.bridgeLink = &port;
    owner.setPortLink(&port);
    owner.setDev(makeDev(1, 1, 0), makeTemplate());
    ASSERT_EQ(owner.projects.size(), 1u);
    EXPECT_EQ(owner.projects[0]->prepared, 1);
    auto* user = static_cast<BridgedUser*>(owner.idat(0));
    ASSERT_EQ(user->state, PS_BRIGE_INIT);
    TestLayer& bridge = *owner.projects[0]->packer_;

    ASSERT_TRUE(owner.Start());
    owner.RunTimer();  // starts the bridge project on its own timer
    EXPECT_EQ(user->attempt, 1u);
    ASSERT_TRUE(bridge.IsStart());
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            PktUser* b = bridge.idat(0);
            AutoLock g(bridge.queueLock());
            return b && b->state == PS_SEND;
        },
        5s, 1ms));
    // The bridge's sent packet was filed with the owner's user.
    {
        AutoLock g(owner.queueLock());
        EXPECT_EQ(user->pending().size(), 1u);
    }

    wire::Packet reply = makeReply(bridge.idat(0)->own_mac, "rep 0");
    reply.getLayer<wire::EthLayer>()->setSrcMac(wire::MacAddress("02:00:00:00:00:77"));
    reply = wire::Packet(reply.data(), reply.size());
    std::thread capture;
    {
        // While the owner's engine holds its locks the bridge must not touch the user.
        AutoLock q(owner.queueLock());
        AutoLock u(owner.userLock());
        capture = std::thread([&] { bridge.Parse(reply); });
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(user->bridgeDone.load(), 0);
        EXPECT_EQ(user->state, PS_BRIGE_PROCESS);
    }
    capture.join();
    EXPECT_EQ(user->bridgeDone.load(), 1);
    EXPECT_EQ(user->state, PS_BRIGE_FINISH);
    EXPECT_EQ(user->peer_mac[5], 0x77);
    EXPECT_EQ(user->history().size(), 2u);  // the bridge's request and reply

    // The next tick sends the user's own packet within the same attempt.
    owner.RunTimer();
    EXPECT_EQ(user->state, PS_SEND);
    EXPECT_EQ(user->attempt, 1u);
    EXPECT_EQ(user->pending().size(), 1u);
    owner.Stop();
    EXPECT_FALSE(bridge.IsStart());
}

TEST(PackerThreads, SavingARunningPackerTakesASnapshot)
{
    FakePort port;
    TestLayer layer;
    setLooping(layer, port, 10, 5, 1);
    char tmpl[] = "/tmp/zorta_save_mt_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string base = dir + "/run";
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    std::atomic<bool> done{false};
    const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    std::thread capture([&] {
        for (int i = 0; !done && i < 100000; ++i) {
            wire::Packet p = makeReply(bcast, "rep *");
            layer.Parse(p);
        }
    });
    ASSERT_TRUE(layer.Start());
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(layer.SavePacket(base));
    layer.Stop();
    done = true;
    capture.join();
    TestLayer back;
    back.setPortLink(&port);
    back.setDev(makeDev(10, 1, 3), makeTemplate());
    EXPECT_TRUE(back.LoadPacket(base + ".ini"));
    for (int id = 0; id < 10; ++id) {
        unlink((base + "/" + std::to_string(id) + ".pcap").c_str());
    }
    unlink((base + ".ini").c_str());
    rmdir(base.c_str());
    rmdir(dir.c_str());
}

TEST(PackerThreads, LoopingUsersPassTheirRecordsOnWhileRepliesArrive)
{
    // Full histories give up their oldest records to the next ones, the timer's
    // sends and the capture thread's replies taking turns, while a monitor reads.
    FakePort port;
    TestLayer layer;
    setLooping(layer, port, 6, 6, 2);

    std::atomic<bool> done{false};
    const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const wire::Packet reply = makeReply(bcast, "rep *");
    std::thread capture([&] {
        while (!done) {
            wire::Packet p = reply;
            layer.Parse(p);
            std::this_thread::yield();
        }
    });
    auto allDropped = [&] {
        AutoLock guard(layer.userLock());
        for (int id = 0; id < 6; ++id)
            if (layer.idat(id)->droppedRecords() < PktUser::kHistoryLimit) return false;
        return true;
    };
    size_t checked = 0;
    ASSERT_TRUE(layer.Start());
    // A bound for a loaded machine or a sanitizer build, not a timing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!allDropped() && std::chrono::steady_clock::now() < deadline) {
        AutoLock guard(layer.userLock());
        for (int id = 0; id < 6; ++id)
            for (const PktRecord& r : layer.idat(id)->history()) checked += r.getPacket().size() > 0;
        std::this_thread::sleep_for(5ms);
    }
    layer.Stop();
    done = true;
    capture.join();

    EXPECT_GT(checked, 0u);
    ASSERT_TRUE(allDropped());
    for (int id = 0; id < 6; ++id) {
        const PktUser* u = layer.idat(id);
        EXPECT_LE(u->history().size(), PktUser::kHistoryLimit) << id;
        EXPECT_LE(u->pending().size(), PktUser::kHistoryLimit) << id;
        // Each record holds its own frame: the reply as it came, the request with its user's id.
        for (const PktRecord& r : u->history()) {
            if (r.getDirection() == PktRecord::kReceived) {
                ASSERT_EQ(r.size(), reply.size()) << id;
                EXPECT_TRUE(std::equal(r.data(), r.data() + r.size(), reply.data())) << id;
            } else {
                EXPECT_EQ(sentId(r.getPacket()), id);
            }
        }
    }
}

}  // namespace
