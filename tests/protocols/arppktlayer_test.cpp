// The ARP packer on a fake port: stepped requests, which replies a user takes
// (and which it must refuse), time-outs, and the user's stored image.

#include <gtest/gtest.h>

#include <chrono>

#include "engine/fakeengine.h"
#include "protocols/arppktlayer.h"
#include "protocols/arpset.h"
#include "protocols/packerregistry.h"
#include "protocols/pingpktlayer.h"
#include "protocols/udppktlayer.h"
#include "records/protoset.h"
#include "arppkthelpers.h"

using namespace enginetest;
using namespace pkttest;

namespace {

class ArpPackerTest : public ::testing::Test {
protected:
    ArpPackerTest() : clock(std::chrono::seconds(1000)), scope(clock) {}

    // Three users: 02:00:00:00:01:(i+1) at 192.0.2.(10+i) ask for 192.0.2.(100+i).
    void build(int users = 3, int timeout = 3000)
    {
        auto chain = std::make_shared<DataSetLayer>();
        auto* arp = new tARPSet();
        arp->sender_ip = tIpAddr("192.0.2.10", 1, users);
        arp->target_ip = tIpAddr("192.0.2.100", 0, 1);
        arp->sender_mac = tMacAddr("02:00:00:00:01:01", 1, users);
        chain->appendLayer(new tEthernetSet());
        chain->appendLayer(arp);
        tDevSet d = dev(users, timeout);
        chain->computeCalculateFields(d);
        layer = std::make_unique<ArpPktLayer>();
        layer->setPortLink(&port);
        layer->setDesc("zte0");
        layer->setDev(d, chain);
    }
    ARP_User* user(int id) { return static_cast<ARP_User*>(layer->idat(id)); }
    void sendAll()
    {
        ASSERT_TRUE(layer->Start());
        layer->RunTimer();
    }

    platform::ManualClock clock;
    ClockScope scope;
    FakePort port;
    std::unique_ptr<ArpPktLayer> layer;
};

TEST_F(ArpPackerTest, EachUserAsksForItsSteppedTargetFromItsOwnAddresses)
{
    build(3);
    sendAll();
    std::vector<wire::Packet> sent = port.sent();
    ASSERT_EQ(sent.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto* eth = sent[size_t(i)].getLayer<wire::EthLayer>();
        auto* arp = sent[size_t(i)].getLayer<wire::ArpLayer>();
        ASSERT_NE(eth, nullptr);
        ASSERT_NE(arp, nullptr);
        const std::string mac = "02:00:00:00:01:0" + std::to_string(i + 1);
        EXPECT_EQ(eth->dstMac().toString(), "ff:ff:ff:ff:ff:ff");
        EXPECT_EQ(eth->srcMac().toString(), mac);
        EXPECT_EQ(eth->etherType(), 0x0806);
        EXPECT_EQ(arp->opcode(), 1);
        EXPECT_EQ(arp->senderMac().toString(), mac);
        EXPECT_EQ(arp->senderIp().toString(), "192.0.2.1" + std::to_string(i));
        EXPECT_EQ(arp->targetIp().toString(), "192.0.2.10" + std::to_string(i));
        EXPECT_EQ(user(i)->state, PS_SEND);
        EXPECT_EQ(user(i)->own_ip, ip(("192.0.2.1" + std::to_string(i)).c_str()));
        EXPECT_EQ(user(i)->peer_ip, ip(("192.0.2.10" + std::to_string(i)).c_str()));
    }
}

TEST_F(ArpPackerTest, RepliesAcceptedOrRefused)
{
    struct Case {
        const char* what;
        ArpFrame frame;
        bool accepted;
    };
    ArpFrame good;  // from 192.0.2.100 to user 0
    std::vector<Case> cases;
    cases.push_back({"the reply asked for", good, true});
    {
        ArpFrame f = good;
        f.padTo = 60;
        cases.push_back({"the reply padded to 60 bytes", f, true});
    }
    {
        ArpFrame f = good;
        f.senderIp = "192.0.2.101";
        cases.push_back({"a reply from another IP (user 1's target)", f, false});
    }
    {
        ArpFrame f = good;
        f.opcode = 1;
        cases.push_back({"a request from the target", f, false});
    }
    {
        ArpFrame f = good;
        f.opcode = 3;
        cases.push_back({"a RARP-style opcode", f, false});
    }
    {
        ArpFrame f = good;
        f.targetIp = "192.0.2.50";
        cases.push_back({"a reply to another host's question", f, false});
    }
    {
        ArpFrame f = good;
        f.ethDst = "02:00:00:00:09:09";
        f.padTo = 60;
        cases.push_back({"a reply to another MAC", f, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(3);
        sendAll();
        wire::Packet p = arpFrame(c.frame);
        layer->Parse(p);
        if (c.accepted) {
            EXPECT_EQ(user(0)->state, PS_SUCCESS);
            EXPECT_EQ(user(0)->succ_count, 1u);
            EXPECT_EQ(user(0)->replied_ip, ip("192.0.2.100"));
            EXPECT_EQ(macText(user(0)->replied_mac), "02:00:00:00:00:fe");
            EXPECT_EQ(macText(user(0)->peer_mac), "02:00:00:00:00:fe");
        } else {
            EXPECT_EQ(user(0)->state, PS_SEND);
            EXPECT_EQ(user(0)->succ_count, 0u);
            EXPECT_EQ(user(0)->replied_ip, 0u);
        }
        // Nobody else took it.
        EXPECT_EQ(user(1)->state, PS_SEND);
        EXPECT_EQ(user(2)->state, PS_SEND);
        layer->Stop();
    }
}

TEST_F(ArpPackerTest, ReplyKeepsTheRepliersMacAndUnansweredUsersTimeOut)
{
    build(3, 1000);
    sendAll();
    ArpFrame f;
    f.senderIp = "192.0.2.101";
    f.targetIp = "192.0.2.11";
    f.ethDst = f.targetMac = "02:00:00:00:01:02";
    f.ethSrc = f.senderMac = "02:00:00:00:00:77";
    wire::Packet p = arpFrame(f);
    layer->Parse(p);
    EXPECT_EQ(user(1)->state, PS_SUCCESS);
    EXPECT_EQ(macText(user(1)->replied_mac), "02:00:00:00:00:77");
    // The reply is kept in the user's packets.
    EXPECT_FALSE(user(1)->history().empty());

    clock.advanceMs(999);
    layer->RunTimer();
    EXPECT_EQ(user(0)->state, PS_SEND);
    clock.advanceMs(2);
    layer->RunTimer();
    EXPECT_EQ(user(0)->state, PS_TIMEOUT);
    EXPECT_EQ(user(2)->state, PS_TIMEOUT);
    EXPECT_EQ(user(0)->fail_count, 1u);
    EXPECT_EQ(user(1)->state, PS_SUCCESS);
    EXPECT_EQ(port.sentCount(), 3u) << "max_time 1: nothing more is sent";
}

TEST_F(ArpPackerTest, UsersAskingTheSameTargetFromOneMacAllTakeItsReply)
{
    // Two users share their MAC and IP (step 0): one reply answers both.
    auto chain = std::make_shared<DataSetLayer>();
    auto* arp = new tARPSet();
    arp->sender_ip = tIpAddr("192.0.2.10", 0, 1);
    arp->target_ip = tIpAddr("192.0.2.100", 0, 1);
    arp->sender_mac = tMacAddr("02:00:00:00:01:01", 0, 1);
    chain->appendLayer(new tEthernetSet());
    chain->appendLayer(arp);
    tDevSet d = dev(2);
    chain->computeCalculateFields(d);
    // A target that steps would split them: keep it fixed.
    arp->target_ip = tIpAddr("192.0.2.100", 0, 1);
    layer = std::make_unique<ArpPktLayer>();
    layer->setPortLink(&port);
    layer->setDev(d, chain);
    sendAll();
    wire::Packet p = arpFrame(ArpFrame());
    layer->Parse(p);
    EXPECT_EQ(user(0)->state, PS_SUCCESS);
    EXPECT_EQ(user(1)->state, PS_SUCCESS);
}

TEST(ArpUser, CopiesAndStoredImageKeepTheReply)
{
    ArpPktLayer layer;
    ARP_User u;
    u.id = 7;
    u.replied_ip = ip("192.0.2.100");
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0xfe};
    std::memcpy(u.replied_mac, mac, 6);
    std::unique_ptr<PktUser> copy(layer.GetInitUser(&u));
    auto* c = dynamic_cast<ARP_User*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->replied_ip, u.replied_ip);
    EXPECT_EQ(macText(c->replied_mac), "02:00:00:00:00:fe");
    EXPECT_EQ(c->ProcStr(), "ArpRequest");
    EXPECT_EQ(c->TypeStr(), "ARP");

    std::vector<uint8_t> img = u.storeImage();
    ASSERT_EQ(img.size(), 268u);
    EXPECT_EQ(std::memcmp(&img[256], &u.replied_ip, 4), 0);
    EXPECT_EQ(std::memcmp(&img[260], mac, 6), 0);
    ARP_User back;
    ASSERT_TRUE(back.loadImage(img.data(), img.size()));
    EXPECT_EQ(back.id, 7u);
    EXPECT_EQ(back.replied_ip, u.replied_ip);
    EXPECT_EQ(macText(back.replied_mac), "02:00:00:00:00:fe");
    ARP_User shortOne;
    std::string err;
    EXPECT_FALSE(shortOne.loadImage(img.data(), 262, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(shortOne.replied_ip, 0u);
}

TEST(PackerRegistry, ProtocolsMakeTheirOwnPackers)
{
    protocols::registerPackers();
    EXPECT_NE(dynamic_cast<ArpPktLayer*>(tProtoSet(PROTO_ARP).allocLayer().get()), nullptr);
    EXPECT_NE(dynamic_cast<PingPktLayer*>(tProtoSet(PROTO_ICMP).allocLayer().get()), nullptr);
    EXPECT_NE(dynamic_cast<UdpPktLayer*>(tProtoSet(PROTO_UDP).allocLayer().get()), nullptr);
    auto arp = tProtoSet(PROTO_ARP).allocLayer();
    ASSERT_TRUE(arp);
    EXPECT_EQ(arp->getID(), PROTO_ARP);
}

}  // namespace
