// The UDP packer on a fake port: stepped source ports, the destination port
// choosing DNS, HTTP or the payload text, success at once without a reply,
// and the user's stored image.

#include <gtest/gtest.h>

#include <chrono>

#include "engine/fakeengine.h"
#include "protocols/arppktlayer.h"
#include "protocols/arpset.h"
#include "protocols/udppktlayer.h"
#include "records/devset.h"
#include "records/protoset.h"
#include "protocols/udpset.h"
#include "wire/dnslayer.h"
#include "wire/httplayer.h"
#include "wire/udplayer.h"
#include "arppkthelpers.h"

using namespace enginetest;
using namespace pkttest;

namespace {

class UdpPackerTest : public ::testing::Test {
protected:
    UdpPackerTest() : clock(std::chrono::seconds(1000)), scope(clock) {}

    void build(int users, int srcPort, int srcStep, int dstPort, const char* payload = "hello")
    {
        udp = new tUdpSet();
        udp->src_port = tIntGroup(unsigned(srcPort));
        udp->src_port.step = srcStep;
        udp->src_port.count = users;
        udp->dst_port = tIntGroup(unsigned(dstPort));
        udp->setPayload(payload);
        auto chain = ipChain(udp);
        layer = std::make_unique<UdpPktLayer>();
        layer->setPortLink(&port);
        layer->setDesc("zte0");
        layer->setDev(dev(users, 1000), chain);
    }
    Udp_User* user(int id) { return static_cast<Udp_User*>(layer->idat(id)); }
    // The datagrams as the peer would take them apart.
    std::vector<wire::Packet> received()
    {
        std::vector<wire::Packet> out;
        for (const wire::Packet& p : port.sent()) out.emplace_back(p.data(), p.size());
        return out;
    }

    platform::ManualClock clock;
    ClockScope scope;
    FakePort port;
    tUdpSet* udp = nullptr;
    std::unique_ptr<UdpPktLayer> layer;
};

TEST_F(UdpPackerTest, UsersSendFromSteppedPortsAndSucceedWithoutAReply)
{
    build(3, 5000, 1, 9999, "raw text");
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();
    std::vector<wire::Packet> got = received();
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(user(i)->src_port, 5000 + i);
        EXPECT_EQ(user(i)->dst_port, 9999);
        EXPECT_EQ(user(i)->wait_reply, 0);
        EXPECT_EQ(user(i)->state, PS_SUCCESS);
        auto* u = got[size_t(i)].getLayer<wire::UdpLayer>();
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->srcPort(), 5000 + i);
        EXPECT_EQ(u->dstPort(), 9999);
        wire::Layer* payload = u->nextLayer();
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload->data()), payload->dataLen()), "raw text");
    }
    // Nothing waits, so nothing ever times out.
    clock.advanceMs(5000);
    layer->RunTimer();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(user(i)->state, PS_SUCCESS);
        EXPECT_EQ(user(i)->fail_count, 0u);
    }
}

TEST_F(UdpPackerTest, DestinationPortChoosesTheMessage)
{
    struct Case {
        int port;
        wire::ProtocolType kind;
    };
    for (const Case& c : {Case{53, wire::ProtocolType::Dns}, Case{80, wire::ProtocolType::HttpRequest},
                          Case{7000, wire::ProtocolType::Payload}}) {
        SCOPED_TRACE(c.port);
        port.result = true;
        build(1, 41000, 0, c.port, "not for dns");
        ASSERT_TRUE(layer->Start());
        layer->RunTimer();
        std::vector<wire::Packet> got = received();
        ASSERT_FALSE(got.empty());
        EXPECT_NE(got.back().getLayerOfType(c.kind), nullptr);
        if (c.port != 7000) {
            EXPECT_EQ(got.back().getLayerOfType(wire::ProtocolType::Payload), nullptr)
                << "the payload text goes only to other ports";
        }
        layer.reset();
    }
}

TEST_F(UdpPackerTest, ReappliedTemplateKeepsAUsersPorts)
{
    build(2, 6000, 1, 7000);
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();
    udp->src_port.value = 9000;
    layer->UpdatePktUser(user(1));
    EXPECT_EQ(user(1)->src_port, 6001);
}

TEST(UdpUser, CopiesAndStoredImageKeepThePorts)
{
    UdpPktLayer layer;
    Udp_User u;
    u.src_port = 5001;
    u.dst_port = 53;
    std::unique_ptr<PktUser> copy(layer.GetInitUser(&u));
    auto* c = dynamic_cast<Udp_User*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->src_port, 5001);
    EXPECT_EQ(c->dst_port, 53);
    EXPECT_EQ(c->TypeStr(), "UDP");
    std::vector<uint8_t> img = u.storeImage();
    ASSERT_EQ(img.size(), 258u);
    EXPECT_EQ(img[254] | img[255] << 8, 5001);
    EXPECT_EQ(img[256] | img[257] << 8, 53);
    Udp_User back;
    ASSERT_TRUE(back.loadImage(img.data(), img.size()));
    EXPECT_EQ(back.src_port, 5001);
    EXPECT_EQ(back.dst_port, 53);
    EXPECT_FALSE(back.loadImage(img.data(), 256));
}

TEST(UdpUser, BridgeSpeaksForTheUserAndHandsOverOnlyOnSuccess)
{
    UdpPktLayer layer;
    Udp_User u;
    u.own_ip = ip("192.0.2.12");
    u.peer_ip = ip("192.0.2.100");
    const uint8_t own[6] = {0x02, 0, 0, 0, 0x01, 0x03};
    std::memcpy(u.own_mac, own, 6);
    std::unique_ptr<BridgeProject> bridge(layer.AddBridge(&u, tPortSet()));
    ASSERT_NE(bridge, nullptr);
    auto* arp = dynamic_cast<tARPSet*>(bridge->bridgeLayer()->getLayer(PROTO_ARP));
    ASSERT_NE(arp, nullptr);
    EXPECT_EQ(arp->sender_ip.At(0), u.own_ip);
    EXPECT_EQ(arp->target_ip.At(0), u.peer_ip);
    uint8_t mac[6];
    arp->sender_mac.At(0, mac);
    EXPECT_EQ(macText(mac), "02:00:00:00:01:03");

    ARP_User resolved;
    const uint8_t peer[6] = {0x02, 0, 0, 0, 0, 0x42};
    std::memcpy(resolved.replied_mac, peer, 6);
    u.state = PS_BRIGE_PROCESS;
    u.DoneBrigeUser(&resolved, false);
    EXPECT_EQ(u.state, PS_BRIGE_PROCESS);
    u.DoneBrigeUser(&resolved, true);
    EXPECT_EQ(u.state, PS_BRIGE_FINISH);
    EXPECT_EQ(macText(u.peer_mac), "02:00:00:00:00:42");
}

}  // namespace
