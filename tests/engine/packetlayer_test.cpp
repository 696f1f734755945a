// The packer's main loop and receive path, driven tick by tick on a fake port
// with an injected clock.

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "engine/fakeengine.h"
#include "utils/log.h"
#include "utils/utils_tempdir.h"

using namespace enginetest;

namespace {

class PackerTest : public ::testing::Test {
protected:
    PackerTest() : clock(std::chrono::seconds(1000)), scope(clock) {}

    void build(int users, int online, int loop, int maxTime = 3, int timeout = 3000)
    {
        layer = std::make_unique<TestLayer>();
        layer->options = options;
        layer->setPortLink(&port);
        layer->setUser(&observer);
        layer->setDesc("zte0");
        layer->setDev(makeDev(users, online, loop, maxTime, timeout), makeTemplate());
    }
    PktUser* user(int id) { return layer->idat(id); }
    void reply(int id) { deliver(makeReply(user(id)->own_mac, "rep " + std::to_string(id))); }
    void deliver(wire::Packet p) { layer->Parse(p); }
    std::vector<uint32_t> ids() { return layer->onlineIds(); }

    platform::ManualClock clock;
    ClockScope scope;
    TestOptions options;
    FakePort port;
    Observer observer;
    std::unique_ptr<TestLayer> layer;
};

TEST_F(PackerTest, NoUsersInAnyStopModeDrainsOnTheFirstTick)
{
    for (int loop = 0; loop <= 3; ++loop) {
        build(0, 1, loop);
        EXPECT_EQ(layer->getUserCount(), 0);
        EXPECT_EQ(layer->getUser(0), nullptr);
        EXPECT_EQ(layer->idat(0), nullptr);
        EXPECT_EQ(layer->succCount(), 0u);
        EXPECT_EQ(layer->failCount(), 0u);
        EXPECT_EQ(layer->aveSecs(), 0u);
        ASSERT_TRUE(layer->Start());
        EXPECT_TRUE(ids().empty());
        layer->RunTimer();
        EXPECT_FALSE(layer->IsStart()) << "mode " << loop;
        EXPECT_TRUE(layer->isOver());
        EXPECT_EQ(port.sentCount(), 0u);
    }
}

TEST_F(PackerTest, SetDevReplacesUsersAndReportsEachNewOne)
{
    build(3, 1, 0);
    EXPECT_EQ(observer.count(1), 3);
    observer.events.clear();
    layer->setDev(makeDev(2, 1, 0), makeTemplate());
    EXPECT_EQ(layer->getUserCount(), 2);
    EXPECT_EQ(observer.count(1), 2);
    EXPECT_EQ(observer.count(2), 0);
    EXPECT_EQ(layer->getUser(-1), nullptr);
    EXPECT_EQ(layer->getUser(2), nullptr);
    // Users take their stepped addresses from the template.
    EXPECT_EQ(user(1)->own_mac[5], 0x02);
    EXPECT_EQ(user(1)->peer_mac[5], 0xfe);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&user(1)->own_ip)[3], 11);
    EXPECT_EQ(user(1)->timeout, 3000u);
    EXPECT_EQ(user(1)->max_time, 3u);
}

TEST_F(PackerTest, TwoOfFiveAtOnceInIdOrder)
{
    build(5, 2, 0);
    ASSERT_TRUE(layer->Start());
    EXPECT_EQ(ids(), (std::vector<uint32_t>{0, 1}));
    layer->RunTimer();
    EXPECT_EQ(port.sentCount(), 2u);
    EXPECT_EQ(user(0)->state, PS_SEND);
    EXPECT_EQ(user(2)->state, PS_INIT);
    reply(0);
    EXPECT_EQ(user(0)->state, PS_SUCCESS);
    layer->RunTimer();
    // User 0 is done; user 2 takes its place, user 1 still waits.
    EXPECT_EQ(ids(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(port.sentCount(), 3u);
    EXPECT_EQ(user(2)->state, PS_SEND);
    EXPECT_EQ(layer->succCount(), 1u);
}

TEST_F(PackerTest, UsersWithoutReplySucceedEachTickUntilUsedUp)
{
    options.waitReply = 0;
    build(1, 1, 2, 3);
    ASSERT_TRUE(layer->Start());
    for (int tick = 1; tick <= 3; ++tick) {
        layer->RunTimer();
        EXPECT_EQ(port.sentCount(), size_t(tick));
        EXPECT_EQ(user(0)->succ_count, uint32_t(tick));
        EXPECT_EQ(user(0)->attempt, uint32_t(tick));
    }
    EXPECT_TRUE(user(0)->IsFinished());
    // Each closed record keeps the state it was sent in.
    ASSERT_EQ(user(0)->history().size(), 3u);
    EXPECT_EQ(user(0)->history()[0].getStatus(), PS_SEND);
    layer->RunTimer();
    EXPECT_EQ(port.sentCount(), 3u);
    EXPECT_FALSE(layer->IsStart());
    EXPECT_EQ(layer->succCount(), 1u);
    EXPECT_EQ(layer->failCount(), 0u);
}

TEST_F(PackerTest, EndlessModeWrapsAroundAndNeverDrains)
{
    options.waitReply = 0;
    build(3, 2, 3);
    ASSERT_TRUE(layer->Start());
    const std::vector<std::vector<uint32_t>> expected = {{0, 1}, {2, 0}, {1, 2}, {0, 1}};
    for (const auto& want : expected) {
        layer->RunTimer();
        // After the tick the users just served are over and leave on the next.
        EXPECT_EQ(ids(), want);
    }
    EXPECT_TRUE(layer->IsStart());
    EXPECT_EQ(port.sentCount(), 8u);
    for (int id = 0; id < 3; ++id) EXPECT_FALSE(user(id)->IsFinished());
}

TEST_F(PackerTest, EndlessModeNeverQueuesAUserTwice)
{
    options.waitReply = 0;
    build(2, 5, 3);
    ASSERT_TRUE(layer->Start());
    for (int tick = 0; tick < 4; ++tick) {
        layer->RunTimer();
        std::vector<uint32_t> now = ids();
        std::set<uint32_t> unique(now.begin(), now.end());
        EXPECT_EQ(unique.size(), now.size()) << "tick " << tick;
        EXPECT_LE(now.size(), 2u);
    }
    // Two users, one send each per tick.
    EXPECT_EQ(port.sentCount(), 8u);
}

TEST_F(PackerTest, TimeOutAtThe3001stMillisecondNotBefore)
{
    build(1, 1, 0, 3, 3000);
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();
    ASSERT_EQ(user(0)->state, PS_SEND);
    clock.advanceMs(3000);
    layer->RunTimer();
    EXPECT_EQ(user(0)->state, PS_SEND);
    EXPECT_EQ(user(0)->fail_count, 0u);
    clock.advanceMs(1);
    layer->RunTimer();
    EXPECT_EQ(user(0)->state, PS_TIMEOUT);
    EXPECT_EQ(user(0)->fail_count, 1u);
    EXPECT_EQ(user(0)->total_wait, 3001u);
    ASSERT_EQ(user(0)->history().size(), 1u);
    EXPECT_EQ(user(0)->history()[0].getStatus(), PS_TIMEOUT);
    EXPECT_GE(observer.count(2, 0), 2);
    // Next tick: a new attempt with a fresh start.
    layer->RunTimer();
    EXPECT_EQ(user(0)->state, PS_SEND);
    EXPECT_EQ(user(0)->attempt, 2u);
    EXPECT_EQ(port.sentCount(), 2u);
}

TEST_F(PackerTest, FailedSendCountsAFailure)
{
    port.result = false;
    build(1, 1, 0, 1);
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();
    EXPECT_EQ(user(0)->state, PS_FAILED);
    EXPECT_EQ(user(0)->fail_count, 1u);
    ASSERT_EQ(user(0)->history().size(), 1u);
    EXPECT_EQ(user(0)->history()[0].getStatus(), PS_FAILED);
    EXPECT_EQ(layer->failCount(), 1u);
}

// A row is read again only on a notice: each state a user ends up in must be noticed
// after it was set, or the row keeps showing one the user has left (a user that needs
// no reply read "sending" for good when the window read it while the port sent).
TEST_F(PackerTest, EveryStateAUserEndsInIsNoticedAfterItWasSet)
{
    struct StateWatch : UserAbstract {
        PacketLayer* layer = nullptr;
        int last = -1;  // user 0's state at its last notice
        void Notify(int act, int index, void*) override
        {
            if (act == 2 && index == 0) last = layer->idat(0)->state;
        }
        void Clear() override {}
        void Bind(const std::shared_ptr<ProtoAbstract>&) override {}
    };
    struct Case {
        const char* name;
        int waitReply;
        bool sends;
        int reply;      // 1: the reply comes after the tick, 2: the time-out instead
        int finalState;
    };
    const Case cases[] = {
        {"no reply needed", 0, true, 0, PS_SUCCESS},
        {"replied", 1, true, 1, PS_SUCCESS},
        {"timed out", 1, true, 2, PS_TIMEOUT},
        {"send failed", 1, false, 0, PS_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options.waitReply = c.waitReply;
        port.result = c.sends;
        build(1, 1, 0, 1, 3000);
        StateWatch watch;
        watch.layer = layer.get();
        layer->setUser(&watch);
        ASSERT_TRUE(layer->Start());
        layer->RunTimer();
        if (c.reply == 1) reply(0);
        if (c.reply == 2) {
            clock.advanceMs(3001);
            layer->RunTimer();
        }
        EXPECT_EQ(user(0)->state, c.finalState);
        EXPECT_EQ(watch.last, c.finalState);
        layer->Stop();
    }
}

// Why users failed: one id a distinct text, shared by the users that failed of it, and
// none for a text past the packer's bound, so that a long run of ever other failures
// holds flat memory.
TEST_F(PackerTest, FailReasonsAreSharedByTheirTextAndBounded)
{
    build(2, 2, 0);
    AutoLock queue(layer->queueLock());
    AutoLock users(layer->userLock());
    const uint16_t down = layer->failReasonId("网卡zte0已被关闭(down)");
    ASSERT_NE(down, 0);
    const uint16_t other = layer->failReasonId("zte0发送失败: send: Message too long");
    EXPECT_NE(other, down);
    EXPECT_EQ(layer->failReasonId("网卡zte0已被关闭(down)"), down);
    EXPECT_EQ(layer->failReasonId(""), 0);
    user(0)->fail_reason = down;
    user(1)->fail_reason = other;
    for (size_t i = 2; i < TestLayer::kMaxFailReasons; ++i)
        ASSERT_NE(layer->failReasonId("reason " + std::to_string(i)), 0) << i;
    EXPECT_EQ(layer->failReasonId("one more"), 0);
    EXPECT_EQ(layer->failReasonId("zte0发送失败: send: Message too long"), other);
    EXPECT_EQ(user(0)->failReason(), "网卡zte0已被关闭(down)");
    EXPECT_EQ(user(1)->failReason(), "zte0发送失败: send: Message too long");
    user(1)->fail_reason = 0;
    EXPECT_EQ(user(1)->failReason(), "");
}

TEST_F(PackerTest, StartTwiceChangesNothing)
{
    build(4, 2, 0);
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();
    reply(0);
    layer->RunTimer();
    const std::vector<uint32_t> before = ids();
    EXPECT_TRUE(layer->Start());
    EXPECT_TRUE(layer->IsStart());
    EXPECT_EQ(ids(), before);
}

TEST_F(PackerTest, StopEmptiesTheQueueAndDropsTheObserver)
{
    build(2, 2, 0);
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();
    layer->Stop();
    EXPECT_FALSE(layer->IsStart());
    EXPECT_TRUE(layer->isOver());
    EXPECT_EQ(layer->getObserver(), nullptr);
    // With the force-stop flag set nothing is tried.
    const size_t before = user(0)->history().size();
    reply(0);
    EXPECT_EQ(user(0)->history().size(), before);
    EXPECT_EQ(user(0)->state, PS_SEND);
}

// The running queue points at the users: clearing them then would leave it dangling.
TEST_F(PackerTest, ClearingUsersIsRefusedWhileRunning)
{
    build(3, 2, 0);
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();
    EXPECT_FALSE(layer->clearUsers());
    EXPECT_EQ(layer->getUserCount(), 3);
    EXPECT_EQ(ids().size(), 2u);
    // The queue still serves its users after the refusal.
    reply(0);
    EXPECT_EQ(user(0)->state, PS_SUCCESS);
    layer->RunTimer();
    // A replaced strategy is refused too and changes nothing.
    layer->setDev(makeDev(7, 1, 0), makeTemplate());
    EXPECT_EQ(layer->getUserCount(), 3);
    EXPECT_EQ(layer->getDev()->user_count, 3);

    layer->Stop();
    EXPECT_TRUE(layer->clearUsers());
    EXPECT_EQ(layer->getUserCount(), 0);
    // A stopped, emptied packer starts and drains without touching freed users.
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();
    EXPECT_FALSE(layer->IsStart());
}

// failCount counts users that are finished and did not succeed, never users still waiting.
TEST_F(PackerTest, FailuresCountFinishedUsersByTheirState)
{
    build(3, 3, 1, 3, 3000);
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();           // all three send attempt 1
    reply(0);                    // user 0 succeeds: mode 1 goes on
    clock.advanceMs(3001);
    layer->RunTimer();           // users 1, 2 time out in their first attempt: finished;
                                 // user 0 sends its second attempt and waits
    EXPECT_EQ(user(0)->state, PS_SEND);
    EXPECT_TRUE(user(1)->IsFinished());
    EXPECT_EQ(layer->failCount(), 2u);
    EXPECT_EQ(layer->succCount(), 0u);
    // Average over the done users: both timed-out users waited 3001 ms.
    EXPECT_EQ(layer->aveSecs(), 3001u);
}

TEST_F(PackerTest, RepliesMatchByOwnMacUnlessTheUserTakesBroadcasts)
{
    build(1, 1, 0);
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();
    const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    deliver(makeReply(bcast, "rep *"));
    EXPECT_EQ(user(0)->state, PS_SEND);

    options.checkMac = false;
    build(1, 1, 0);
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();
    deliver(makeReply(bcast, "rep *"));
    EXPECT_EQ(user(0)->state, PS_SUCCESS);
}

TEST_F(PackerTest, RejectionAtAnUpperLayerLeavesTheUserUntouched)
{
    build(1, 1, 0);
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();
    const uint8_t peerBefore = user(0)->peer_mac[5];
    wire::Packet nak = makeReply(user(0)->own_mac, "nak");
    nak.getLayer<wire::EthLayer>()->setSrcMac(wire::MacAddress("02:00:00:00:00:77"));
    deliver(nak);
    EXPECT_EQ(user(0)->state, PS_SEND);
    EXPECT_EQ(user(0)->peer_mac[5], peerBefore);
    EXPECT_TRUE(user(0)->history().empty());
    EXPECT_EQ(user(0)->pending().size(), 1u);
    EXPECT_EQ(observer.count(2, 0), 1);  // the send only

    // An accepted reply teaches the peer addresses (isDstSet).
    wire::Packet ok = makeReply(user(0)->own_mac, "rep 0");
    ok.getLayer<wire::EthLayer>()->setSrcMac(wire::MacAddress("02:00:00:00:00:77"));
    deliver(ok);
    EXPECT_EQ(user(0)->state, PS_SUCCESS);
    EXPECT_EQ(user(0)->peer_mac[5], 0x77);
    ASSERT_EQ(user(0)->history().size(), 2u);
    EXPECT_EQ(user(0)->history()[0].getStatus(), PS_SUCCESS);
}

TEST_F(PackerTest, TwoUsersAcceptingOnePacketBothTakeIt)
{
    options.checkMac = false;
    build(2, 2, 0);
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();
    observer.events.clear();
    const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    deliver(makeReply(bcast, "rep *"));
    for (int id = 0; id < 2; ++id) {
        EXPECT_EQ(user(id)->state, PS_SUCCESS) << id;
        EXPECT_EQ(user(id)->history().size(), 2u) << id;
        EXPECT_EQ(observer.count(2, id), 1) << id;
    }
}

TEST_F(PackerTest, IpCheckAndLearning)
{
    options.checkIp = true;
    build(1, 1, 0);
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();
    deliver(makeReply(user(0)->own_mac, "rep 0", "192.0.2.99"));
    EXPECT_EQ(user(0)->state, PS_SEND);
    deliver(makeReply(user(0)->own_mac, "rep 0", "192.0.2.10"));
    EXPECT_EQ(user(0)->state, PS_SUCCESS);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&user(0)->peer_ip)[3], 254);
}

TEST_F(PackerTest, OnlyWaitingUsersAreTriedAndFramesNeedEthernet)
{
    build(2, 2, 0);
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();
    user(1)->state = PS_BRIGE_PROCESS;
    deliver(makeReply(user(1)->own_mac, "rep 1"));
    EXPECT_EQ(user(1)->state, PS_BRIGE_PROCESS);

    const uint8_t junk[4] = {1, 2, 3, 4};
    wire::Packet notEthernet;
    notEthernet.emplaceLayer<wire::PayloadLayer>(junk, sizeof junk);
    deliver(notEthernet);
    EXPECT_EQ(user(0)->state, PS_SEND);
}

TEST_F(PackerTest, TheScratchCopyCarriesNoPacketHistory)
{
    options.waitReply = 1;
    build(1, 1, 2, 5);
    ASSERT_TRUE(layer->Start());
    for (int i = 0; i < 3; ++i) {
        layer->RunTimer();
        reply(0);
    }
    layer->RunTimer();
    ASSERT_GE(user(0)->history().size(), 6u);
    deliver(makeReply(user(0)->own_mac, "nak"));
    EXPECT_EQ(layer->lastSeenHistory, 0u);
}

TEST_F(PackerTest, PortAttachmentAndLeaving)
{
    build(1, 1, 0);
    EXPECT_EQ(port.started.load(), 1);
    layer.reset();
    EXPECT_EQ(port.stopped.load(), 1);
}

TEST_F(PackerTest, AddOnlineAndRestartBringADrainedPackerBack)
{
    options.waitReply = 0;
    build(2, 1, 0);
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();
    layer->RunTimer();
    layer->RunTimer();
    EXPECT_FALSE(layer->IsStart());
    EXPECT_EQ(layer->succCount(), 2u);
    user(0)->state = PS_INIT;
    user(0)->succ_count = 0;
    layer->AddOnline(0);
    layer->AddOnline(0);
    layer->AddOnline(7);
    EXPECT_EQ(ids(), (std::vector<uint32_t>{0}));
    EXPECT_TRUE(layer->ReStart());
    EXPECT_TRUE(layer->IsStart());
    layer->RunTimer();
    EXPECT_EQ(port.sentCount(), 3u);
}

TEST_F(PackerTest, StopRestartAndStartSequencesEndSendingOrStopped)
{
    struct Case {
        std::vector<std::string> steps;
        bool sending;
    };
    const std::vector<Case> cases = {
        {{"Start", "Stop", "ReStart"}, true},
        {{"Start", "Stop", "ReStart", "Stop"}, false},
        {{"Start", "Stop", "Start"}, true},
        {{"ReStart"}, true},
        {{"Start", "Stop", "ReStart", "Start"}, true},
        {{"Start", "Stop", "ReStart", "Stop", "Start"}, true},
        {{"Start", "Stop", "Stop", "ReStart", "ReStart"}, true},
        {{"Start", "ReStart", "Stop"}, false},
    };
    for (const Case& c : cases) {
        InTempDir cwd;
        std::string name;
        options.waitReply = 0;
        build(2, 1, 3);
        for (const std::string& step : c.steps) {
            name += step + " ";
            if (step == "Start") EXPECT_TRUE(layer->Start());
            if (step == "ReStart") EXPECT_TRUE(layer->ReStart());
            if (step == "Stop") layer->Stop();
            // By hand only what the timer itself would run.
            if (layer->IsStart()) layer->RunTimer();
        }
        const size_t before = port.sentCount();
        EXPECT_EQ(layer->IsStart(), c.sending) << name;
        for (int tick = 0; tick < 3; ++tick)
            if (layer->IsStart()) layer->RunTimer();
        EXPECT_EQ(port.sentCount() > before, c.sending) << name;
        layer->Stop();
        utils::LogFile::flush();
        // Nothing after a stop's own line says the packer was forced out.
        const std::string log = readFile("log.txt");
        size_t at = 0;
        while ((at = log.find("停止仿真器", at)) != std::string::npos) {
            const size_t next = log.find("停止仿真器", at + 1);
            const std::string after = log.substr(at, next == std::string::npos ? std::string::npos : next - at);
            EXPECT_EQ(after.find("强制退出"), std::string::npos) << name << "\n" << log;
            at = next;
        }
        layer.reset();
    }
}

TEST_F(PackerTest, EachUserIsFoundAtTheIndexOfItsId)
{
    build(4, 1, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(layer->getUser(i)->id, uint32_t(i));
        EXPECT_EQ(layer->idat(i), layer->getUser(i));
    }
    EXPECT_EQ(layer->idat(4), nullptr);
    EXPECT_EQ(layer->idat(-1), nullptr);
    // A user whose image gave it another id (a refused load) answers to neither.
    layer->getUser(2)->id = 3;
    EXPECT_EQ(layer->idat(2), nullptr);
    EXPECT_EQ(layer->idat(3), layer->getUser(3));
    layer->getUser(2)->id = 2;
}

}  // namespace

namespace {

// The per-tick, per-user detail lines of a real packer, with the debug switch off
// and on: one child process per case, as the switch is read once.
TEST(PackerDebugLines, PerTickUserLinesOnlyWithTheDebugSwitch)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const struct {
        const char* value;  // null: not set
        bool detail;
    } cases[] = {{nullptr, false}, {"0", false}, {"1", true}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                if (c.value)
                    ::setenv("ZORTA_LOG_DEBUG", c.value, 1);
                else
                    ::unsetenv("ZORTA_LOG_DEBUG");
                int rc = 1;
                {
                    InTempDir cwd;
                    platform::ManualClock clock(std::chrono::seconds(1000));
                    ClockScope scope(clock);
                    FakePort port;
                    TestLayer layer;
                    layer.setPortLink(&port);
                    layer.setDesc("zte0");
                    layer.setDev(makeDev(3, 3, 0), makeTemplate());
                    layer.Start();
                    layer.RunTimer();  // every user sends
                    layer.RunTimer();  // every user waits
                    layer.Stop();
                    utils::LogFile::flush();
                    const std::string log = readFile("log.txt");
                    const bool started = log.find("启动仿真器") != std::string::npos;
                    const bool sending = log.find("开始发送") != std::string::npos;
                    const bool waiting = log.find("正在等待接收") != std::string::npos;
                    if (started && sending == c.detail && waiting == c.detail && port.sentCount() == 3) rc = 0;
                }
                std::exit(rc);
            },
            ::testing::ExitedWithCode(0), "")
            << (c.value ? c.value : "unset");
    }
}

}  // namespace
