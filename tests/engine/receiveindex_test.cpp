// The receive path's index: a frame reaches exactly the users that trying every
// waiting user would reach, in the same order, while frames to nobody are
// dropped without a try; and the index follows users whose MAC or Ethernet check
// changes while they are queued.

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "engine/activequeue.h"
#include "engine/fakeengine.h"
#include "records/protoset.h"
#include "wire/udplayer.h"

using namespace enginetest;

namespace {

const uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const uint8_t kMulticast[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x16};
const uint8_t kStranger[6] = {0x02, 0x55, 0x00, 0x00, 0x00, 0x01};

// Users of many kinds side by side: every third user takes any destination, the
// others only their own MAC; MACs repeat every `macCycle` users, so that several
// users share one. "move <id>" gives the user the MAC 02:77:..:<id> and keeps
// it waiting.
class MixedLayer : public TestLayer {
public:
    int macCycle = 4;
    bool indexed = true;
    std::vector<int> tried;  // ids in the order their copies saw a payload
    int ethernetTries = 0;   // users tried at all

protected:
    bool ethernetByAttribute() const override { return indexed; }
    bool SetPktUser(PktUser* user, int index, const tDataSet* layer) override
    {
        user->addAttr(PROTO_ETHERNET, index % 3 != 0, index % 2 == 0);
        const bool ok = TestLayer::SetPktUser(user, index, layer);
        user->own_mac[5] = uint8_t(1 + index % macCycle);
        return ok;
    }
    bool ParseUser(PktUser* user, wire::Layer* layer) override
    {
        if (layer->protocol() == wire::ProtocolType::Ethernet) ++ethernetTries;
        if (layer->protocol() == wire::ProtocolType::Payload) {
            tried.push_back(int(user->id));
            std::string text(reinterpret_cast<const char*>(layer->data()), layer->dataLen());
            if (text == "move " + std::to_string(user->id)) {
                const uint8_t moved[6] = {0x02, 0x77, 0, 0, 0, uint8_t(user->id)};
                std::memcpy(user->own_mac, moved, 6);
                return true;
            }
        }
        return TestLayer::ParseUser(user, layer);
    }
};

struct Packer {
    platform::ManualClock* clock;
    FakePort port;
    Observer observer;
    MixedLayer layer;
    Packer(int users, bool indexed)
    {
        layer.indexed = indexed;
        layer.setPortLink(&port);
        layer.setUser(&observer);
        layer.setDesc("zte0");
        layer.setDev(makeDev(users, users, 0), makeTemplate());
        layer.Start();
        layer.RunTimer();
        observer.events.clear();
    }
    void deliver(const uint8_t* dst, const std::string& payload)
    {
        wire::Packet p = makeReply(dst, payload);
        p.getLayer<wire::EthLayer>()->setSrcMac(wire::MacAddress("02:00:00:00:00:77"));
        layer.Parse(p);
    }
};

class ReceiveIndexTest : public ::testing::Test {
protected:
    ReceiveIndexTest() : clock(std::chrono::seconds(1000)), scope(clock) {}
    platform::ManualClock clock;
    ClockScope scope;
};

TEST_F(ReceiveIndexTest, SameUsersInTheSameOrderAsTryingEveryUser)
{
    constexpr int kUsers = 40;
    Packer indexed(kUsers, true), every(kUsers, false);
    std::mt19937 rng(7);
    const uint8_t own1[6] = {0x02, 0, 0, 0, 0x01, 0x01};
    const uint8_t own3[6] = {0x02, 0, 0, 0, 0x01, 0x03};
    std::vector<const uint8_t*> dsts = {kBroadcast, kMulticast, kStranger, own1, own3};
    for (int step = 0; step < 300; ++step) {
        const uint8_t* dst = dsts[rng() % dsts.size()];
        const int id = int(rng() % kUsers);
        const char* kinds[] = {"hold ", "rep ", "nak ", "rep *"};
        std::string payload = kinds[rng() % 4];
        if (payload != "rep *") payload += std::to_string(id);
        indexed.deliver(dst, payload);
        every.deliver(dst, payload);
        if (step % 50 == 49) {
            // Users that ended leave, new attempts are sent.
            indexed.layer.RunTimer();
            every.layer.RunTimer();
        }
    }
    EXPECT_EQ(indexed.observer.events, every.observer.events);
    for (int id = 0; id < kUsers; ++id) {
        PktUser* a = indexed.layer.idat(id);
        PktUser* b = every.layer.idat(id);
        EXPECT_EQ(a->state, b->state) << id;
        EXPECT_EQ(a->succ_count, b->succ_count) << id;
        EXPECT_EQ(a->history().size(), b->history().size()) << id;
        EXPECT_EQ(0, std::memcmp(a->peer_mac, b->peer_mac, 6)) << id;
    }
    EXPECT_EQ(indexed.layer.tried, every.layer.tried);
    // Users that could not take a frame were not tried at all.
    EXPECT_LT(indexed.layer.ethernetTries * 2, every.layer.ethernetTries);
    EXPECT_GT(indexed.observer.count(2), 10);
}

TEST_F(ReceiveIndexTest, BroadcastAndMulticastReachTheUsersThatTakeAnyDestination)
{
    for (const uint8_t* dst : {kBroadcast, kMulticast}) {
        Packer run(9, true);
        run.deliver(dst, "rep *");
        for (int id = 0; id < 9; ++id)
            EXPECT_EQ(run.layer.idat(id)->state, id % 3 == 0 ? PS_SUCCESS : PS_SEND) << id;
        EXPECT_EQ(run.layer.tried, (std::vector<int>{0, 3, 6}));
        // Users 0 and 6 learn their peer MAC from the frame; user 3 does not learn.
        EXPECT_EQ(run.layer.idat(0)->peer_mac[5], 0x77);
        EXPECT_EQ(run.layer.idat(3)->peer_mac[5], 0xfe);
        EXPECT_EQ(run.layer.idat(6)->peer_mac[5], 0x77);
    }
}

TEST_F(ReceiveIndexTest, AFrameToOneMacReachesItsOwnersAndTheOpenUsersInQueueOrder)
{
    Packer run(12, true);  // MAC ..:01:02 belongs to users 1, 5 and 9
    const uint8_t mac2[6] = {0x02, 0, 0, 0, 0x01, 0x02};
    run.deliver(mac2, "rep *");
    EXPECT_EQ(run.layer.tried, (std::vector<int>{0, 1, 3, 5, 6, 9}));
    for (int id : {0, 1, 3, 5, 6, 9}) EXPECT_EQ(run.layer.idat(id)->state, PS_SUCCESS) << id;
    EXPECT_EQ(run.layer.idat(2)->state, PS_SEND);
    // Learning users took the sender as their peer.
    EXPECT_EQ(run.layer.idat(6)->peer_mac[5], 0x77);
    EXPECT_EQ(run.layer.idat(5)->peer_mac[5], 0xfe);  // odd: does not learn

    run.layer.tried.clear();
    run.deliver(kStranger, "rep *");
    EXPECT_TRUE(run.layer.tried.empty());  // no open user is waiting any more
}

TEST_F(ReceiveIndexTest, UsersWhoseMacOrCheckChangesWhileQueuedStillGetTheirFrames)
{
    Packer run(6, true);
    run.deliver(kStranger, "nak");  // the index is in use
    // A change the tick sees: no user leaves or enters the queue in this tick.
    PktUser* u2 = run.layer.idat(2);
    u2->own_mac[5] = 0x42;
    run.layer.RunTimer();
    const uint8_t mac42[6] = {0x02, 0, 0, 0, 0x01, 0x42};
    run.deliver(mac42, "rep 2");
    EXPECT_EQ(u2->state, PS_SUCCESS);

    const uint8_t moved[6] = {0x02, 0x77, 0, 0, 0, 4};
    const uint8_t old4[6] = {0x02, 0, 0, 0, 0x01, 0x01};  // user 4: 1 + 4 % 4

    // An accepted frame moves user 4 to a new MAC.
    run.deliver(old4, "move 4");
    ASSERT_EQ(run.layer.idat(4)->own_mac[1], 0x77);
    run.layer.tried.clear();
    run.deliver(old4, "rep 4");
    EXPECT_EQ(run.layer.idat(4)->state, PS_SEND);
    run.deliver(moved, "rep 4");
    EXPECT_EQ(run.layer.idat(4)->state, PS_SUCCESS);

    // A direct change is seen once the packer is told, or at the next tick.
    PktUser* u5 = run.layer.idat(5);
    {
        AutoLock q(run.layer.queueLock());
        u5->clearAttrs();  // takes any destination now
    }
    run.layer.refreshReceiveIndex();
    run.deliver(kBroadcast, "rep 5");
    EXPECT_EQ(u5->state, PS_SUCCESS);
}

TEST(ActiveQueueTest, CandidatesFollowQueueOrderAcrossChanges)
{
    std::vector<PktUser> users(6);
    for (int i = 0; i < 6; ++i) {
        users[size_t(i)].id = uint32_t(i);
        users[size_t(i)].own_mac[5] = uint8_t(i % 2);
        users[size_t(i)].addAttr(PROTO_ETHERNET, i != 3, false);
    }
    ActiveQueue q;
    for (auto& u : users) q.push_back(&u);
    const uint8_t mac1[6] = {0, 0, 0, 0, 0, 1};
    auto walk = [&](uint64_t mark) {
        std::vector<uint32_t> ids;
        while (PktUser* u = q.nextFor(mac1, &mark)) ids.push_back(u->id);
        return ids;
    };
    EXPECT_EQ(walk(0), (std::vector<uint32_t>{1, 3, 5}));

    // Walking while the queue changes: a user taken out is not offered, a user
    // taken in comes behind the mark, and nobody is offered twice.
    uint64_t mark = 0;
    ASSERT_EQ(q.nextFor(mac1, &mark)->id, 1u);
    q.erase(2);  // user 2
    q.erase(2);  // user 3
    users[0].own_mac[5] = 1;
    q.refresh(0);  // user 0 now shares MAC 1, ahead of the mark
    q.push_back(&users[3]);
    std::vector<uint32_t> rest;
    while (PktUser* u = q.nextFor(mac1, &mark)) rest.push_back(u->id);
    EXPECT_EQ(rest, (std::vector<uint32_t>{5, 3}));
    EXPECT_EQ(walk(0), (std::vector<uint32_t>{0, 1, 5, 3}));

    q.clear();
    EXPECT_EQ(walk(0), std::vector<uint32_t>{});
}

TEST(ActiveQueueTest, EraseIfAsksEachUserOnceInOrderAndKeepsTheRestsOrderAndIndex)
{
    std::vector<PktUser> users(6);
    for (int i = 0; i < 6; ++i) {
        users[size_t(i)].id = uint32_t(i);
        users[size_t(i)].own_mac[5] = 1;
        users[size_t(i)].addAttr(PROTO_ETHERNET, i % 3 != 0, false);
    }
    ActiveQueue q;
    for (int i : {4, 0, 5, 1, 3, 2}) q.push_back(&users[size_t(i)]);
    const uint8_t mac1[6] = {0, 0, 0, 0, 0, 1};
    uint64_t mark = 0;
    ASSERT_EQ(q.nextFor(mac1, &mark)->id, 4u);  // builds the index before the erase

    std::vector<uint32_t> asked;
    q.eraseIf([&](PktUser* u) {
        asked.push_back(u->id);
        return u->id == 0 || u->id == 5 || u->id == 2;
    });
    EXPECT_EQ(asked, (std::vector<uint32_t>{4, 0, 5, 1, 3, 2}));
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0]->id, 4u);
    EXPECT_EQ(q[1]->id, 1u);
    EXPECT_EQ(q[2]->id, 3u);
    std::vector<uint32_t> rest;
    while (PktUser* u = q.nextFor(mac1, &mark)) rest.push_back(u->id);
    EXPECT_EQ(rest, (std::vector<uint32_t>{1, 3}));

    q.eraseIf([](PktUser*) { return false; });
    EXPECT_EQ(q.size(), 3u);
    q.eraseIf([](PktUser*) { return true; });
    uint64_t again = 0;
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.nextFor(mac1, &again), nullptr);
}

// Users with a protocol key as well: the token's remainder by 5 (0: no key), and
// a frame's key in its UDP source port from 2000 on. "rekey <id> <n>" gives the
// user the token n. A user of one key refuses a frame of another, as a DHCP user
// refuses a reply of another transaction id.
class KeyedLayer : public MixedLayer {
public:
    std::vector<int> keyedTries;  // ids whose copies saw the UDP layer

    static uint64_t keyOfToken(uint32_t token)
    {
        return token % 5 == 0 ? ActiveQueue::kAnyKey : uint64_t(token % 5);
    }

protected:
    uint64_t receiveKeyOf(const PktUser* user) const override
    {
        return keyOfToken(static_cast<const TestUser*>(user)->token);
    }
    uint64_t frameKeyOf(wire::Layer* eth) const override
    {
        for (wire::Layer* l = eth; l; l = l->nextLayer())
            if (auto* udp = dynamic_cast<wire::UdpLayer*>(l))
                return udp->srcPort() >= 2000 ? uint64_t(udp->srcPort() - 2000) : ActiveQueue::kAnyKey;
        return ActiveQueue::kAnyKey;
    }
    bool ParseUser(PktUser* user, wire::Layer* layer) override
    {
        if (auto* udp = dynamic_cast<wire::UdpLayer*>(layer)) {
            keyedTries.push_back(int(user->id));
            const uint64_t mine = receiveKeyOf(user);
            if (udp->srcPort() >= 2000 && mine != ActiveQueue::kAnyKey && mine != uint64_t(udp->srcPort() - 2000))
                return false;
        }
        if (layer->protocol() == wire::ProtocolType::Payload) {
            std::string text(reinterpret_cast<const char*>(layer->data()), layer->dataLen());
            const std::string prefix = "rekey " + std::to_string(user->id) + " ";
            if (text.compare(0, prefix.size(), prefix) == 0) {
                tried.push_back(int(user->id));
                static_cast<TestUser*>(user)->token = uint32_t(std::stoul(text.substr(prefix.size())));
                return true;
            }
        }
        return MixedLayer::ParseUser(user, layer);
    }
};

struct KeyedPacker {
    FakePort port;
    Observer observer;
    KeyedLayer layer;
    KeyedPacker(int users, bool indexed)
    {
        layer.indexed = indexed;
        layer.setPortLink(&port);
        layer.setUser(&observer);
        layer.setDesc("zte0");
        layer.setDev(makeDev(users, users, 0), makeTemplate());
        layer.Start();
        layer.RunTimer();
        observer.events.clear();
    }
    void deliver(const uint8_t* dst, int key, const std::string& payload)
    {
        wire::Packet p = makeReply(dst, payload);
        p.getLayer<wire::EthLayer>()->setSrcMac(wire::MacAddress("02:00:00:00:00:77"));
        if (key >= 0) p.getLayer<wire::UdpLayer>()->setSrcPort(uint16_t(2000 + key));
        layer.Parse(p);
    }
};

TEST_F(ReceiveIndexTest, ProtocolKeysGiveTheSameUsersInTheSameOrderAsTryingEveryUser)
{
    constexpr int kUsers = 40;
    KeyedPacker indexed(kUsers, true), every(kUsers, false);
    std::mt19937 rng(11);
    const uint8_t own1[6] = {0x02, 0, 0, 0, 0x01, 0x01};
    std::vector<const uint8_t*> dsts = {kBroadcast, kStranger, own1};
    const int keys[] = {-1, 1, 2, 3, 4, 9};  // -1: the frame carries no key; 9: nobody's
    for (int step = 0; step < 400; ++step) {
        const uint8_t* dst = dsts[rng() % dsts.size()];
        const int key = keys[rng() % 6];
        const int id = int(rng() % kUsers);
        std::string payload;
        switch (rng() % 5) {
        case 0: payload = "hold " + std::to_string(id); break;
        case 1: payload = "rep " + std::to_string(id); break;
        case 2: payload = "rep *"; break;
        case 3: payload = "rekey " + std::to_string(id) + " " + std::to_string(rng() % 10); break;
        default: payload = "move " + std::to_string(id); break;
        }
        indexed.deliver(dst, key, payload);
        every.deliver(dst, key, payload);
        if (step % 50 == 49) {
            indexed.layer.RunTimer();
            every.layer.RunTimer();
        }
    }
    EXPECT_EQ(indexed.observer.events, every.observer.events);
    EXPECT_EQ(indexed.layer.tried, every.layer.tried);
    for (int id = 0; id < kUsers; ++id) {
        PktUser* a = indexed.layer.idat(id);
        PktUser* b = every.layer.idat(id);
        EXPECT_EQ(a->state, b->state) << id;
        EXPECT_EQ(a->succ_count, b->succ_count) << id;
        EXPECT_EQ(static_cast<TestUser*>(a)->token, static_cast<TestUser*>(b)->token) << id;
        EXPECT_EQ(0, std::memcmp(a->own_mac, b->own_mac, 6)) << id;
    }
    // Users of other keys were not even tried.
    EXPECT_LT(indexed.layer.keyedTries.size() * 2, every.layer.keyedTries.size());
    EXPECT_GT(indexed.observer.count(2), 10);
}

TEST(ActiveQueueTest, AKeyedFrameReachesItsKeyAndTheUnkeyedInQueueOrder)
{
    std::vector<PktUser> users(6);
    // Keys by id: 0 none, 1 -> 7, 2 -> 8, 3 none, 4 -> 7, 5 -> 8; every user takes any destination.
    const uint64_t keys[6] = {ActiveQueue::kAnyKey, 7, 8, ActiveQueue::kAnyKey, 7, 8};
    for (int i = 0; i < 6; ++i) users[size_t(i)].id = uint32_t(i);
    ActiveQueue q;
    q.setProtocolKey([](const void* k, const PktUser* u) { return static_cast<const uint64_t*>(k)[u->id]; }, keys);
    for (auto& u : users) q.push_back(&u);
    auto walk = [&](uint64_t frameKey) {
        std::vector<uint32_t> ids;
        uint64_t mark = 0;
        while (PktUser* u = q.nextFor(kBroadcast, frameKey, &mark)) ids.push_back(u->id);
        return ids;
    };
    EXPECT_EQ(walk(7), (std::vector<uint32_t>{0, 1, 3, 4}));
    EXPECT_EQ(walk(8), (std::vector<uint32_t>{0, 2, 3, 5}));
    EXPECT_EQ(walk(9), (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(walk(ActiveQueue::kAnyKey), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
