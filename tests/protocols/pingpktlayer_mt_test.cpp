// The ping packer on a fake port: each user's ARP bridge speaks with the
// user's own addresses, the echo goes to the MAC the bridge learnt, which echo
// replies a user takes, the round-trip time, and the data bounded by the MTU.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "engine/fakeengine.h"
#include "protocols/arppktlayer.h"
#include "protocols/icmpset.h"
#include "protocols/pingpktlayer.h"
#include "records/protoset.h"
#include "arppkthelpers.h"
#include "support/waitfor.h"

using namespace enginetest;
using namespace pkttest;
using namespace std::chrono_literals;

namespace {

std::vector<wire::Packet> ofType(const std::vector<wire::Packet>& all, wire::ProtocolType t)
{
    std::vector<wire::Packet> out;
    for (const auto& p : all)
        if (p.getLayerOfType(t)) out.push_back(p);
    return out;
}

class PingPackerTest : public ::testing::Test {
protected:
    PingPackerTest() : clock(std::chrono::seconds(1000)), scope(clock) {}

    // User i: 02:00:00:00:01:(i+1) at 192.0.2.(10+i) pings 192.0.2.(100+i)
    // with identifier and sequence 1+i.
    void build(int users, int dataLen = 64, int mtu = 1500, int timeout = 3000)
    {
        icmp = new tICMPSet();
        icmp->data_len = dataLen;
        auto chain = ipChain(icmp);
        static_cast<tIPv4Set*>(chain->getLayer(PROTO_IPV4))->dst = tIpAddr("192.0.2.100", 0, 1);
        tDevSet d = dev(users, timeout);
        chain->computeCalculateFields(d);
        layer = std::make_unique<PingPktLayer>();
        layer->setPortLink(&port);
        layer->setBridgeLink(&port);
        layer->setPortMtu(mtu);
        layer->setDesc("zte0");
        layer->setDev(d, chain);
    }
    Ping_User* user(int id) { return static_cast<Ping_User*>(layer->idat(id)); }
    ArpPktLayer* bridgeOf(int id)
    {
        auto& b = user(id)->bridge();
        return b ? dynamic_cast<ArpPktLayer*>(b->bridgePacker().get()) : nullptr;
    }
    // Starts every user's ARP bridge and waits for its requests.
    void resolveStart(size_t requests)
    {
        requests += ofType(port.sent(), wire::ProtocolType::Arp).size();
        ASSERT_TRUE(layer->Start());
        layer->RunTimer();
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return ofType(port.sent(), wire::ProtocolType::Arp).size() >= requests; }, 5s, 2ms));
    }
    // The peer answers user id's ARP request.
    void arpReply(int id, const char* peerMac = "02:00:00:00:00:fe")
    {
        ArpFrame f;
        const std::string own = macText(user(id)->own_mac);
        const std::string ownIp = wire::IPv4Address::fromNetwork(user(id)->own_ip).toString();
        const std::string peerIp = wire::IPv4Address::fromNetwork(user(id)->peer_ip).toString();
        f.ethDst = f.targetMac = own.c_str();
        f.targetIp = ownIp.c_str();
        f.senderIp = peerIp.c_str();
        f.ethSrc = f.senderMac = peerMac;
        f.padTo = 60;
        wire::Packet p = arpFrame(f);
        ArpPktLayer* b = bridgeOf(id);
        ASSERT_NE(b, nullptr);
        b->Parse(p);
    }
    // User 0 resolved its peer and sent its echo request.
    void echoSent()
    {
        resolveStart(1);
        arpReply(0);
        ASSERT_EQ(user(0)->state, PS_BRIGE_FINISH);
        layer->RunTimer();
        ASSERT_EQ(user(0)->state, PS_SEND);
    }

    platform::ManualClock clock;
    ClockScope scope;
    FakePort port;
    tICMPSet* icmp = nullptr;
    std::unique_ptr<PingPktLayer> layer;
};

TEST_F(PingPackerTest, EachBridgeAnnouncesItsOwnUsersAddresses)
{
    build(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(user(i)->state, PS_BRIGE_INIT);
        EXPECT_EQ(user(i)->ProcStr(), "SEND ARP");
        EXPECT_NE(bridgeOf(i), nullptr);
    }
    resolveStart(3);
    std::vector<wire::Packet> arps = ofType(port.sent(), wire::ProtocolType::Arp);
    ASSERT_EQ(arps.size(), 3u);
    std::set<std::string> seen;
    for (const auto& p : arps) {
        auto* eth = p.getLayer<wire::EthLayer>();
        auto* arp = p.getLayer<wire::ArpLayer>();
        ASSERT_TRUE(eth && arp);
        // Sender IP 192.0.2.(10+i) must come with MAC ..:01:(i+1), in the frame too.
        const int i = int(arp->senderIp().toNetwork() >> 24) - 10;
        ASSERT_TRUE(i >= 0 && i < 3) << arp->senderIp().toString();
        const std::string mac = "02:00:00:00:01:0" + std::to_string(i + 1);
        EXPECT_EQ(arp->senderMac().toString(), mac);
        EXPECT_EQ(eth->srcMac().toString(), mac);
        EXPECT_EQ(eth->dstMac().toString(), "ff:ff:ff:ff:ff:ff");
        EXPECT_EQ(arp->opcode(), 1);
        EXPECT_EQ(arp->targetIp().toString(), "192.0.2.10" + std::to_string(i));
        seen.insert(mac);
    }
    EXPECT_EQ(seen.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(user(i)->state, PS_BRIGE_PROCESS);
}

TEST_F(PingPackerTest, EchoGoesToTheResolvedMacAndItsReplyGivesTheRoundTrip)
{
    build(1);
    echoSent();
    std::vector<wire::Packet> echoes = ofType(port.sent(), wire::ProtocolType::Icmp);
    ASSERT_EQ(echoes.size(), 1u);
    auto* eth = echoes[0].getLayer<wire::EthLayer>();
    auto* req = echoes[0].getLayer<wire::IcmpLayer>();
    ASSERT_TRUE(eth && req);
    EXPECT_EQ(eth->dstMac().toString(), "02:00:00:00:00:fe");
    EXPECT_EQ(req->type(), 8);
    EXPECT_EQ(req->echoId(), 1);
    EXPECT_EQ(req->echoSequence(), 1);
    EXPECT_EQ(req->echoData().size(), 64u);
    EXPECT_EQ(user(0)->ProcStr(), "PING");

    clock.advance(250us);
    EchoFrame f;
    f.srcIp = "192.0.2.100";
    wire::Packet reply = echoFrame(f);
    layer->Parse(reply);
    EXPECT_EQ(user(0)->state, PS_SUCCESS);
    // A link that answers within a millisecond still shows its time.
    EXPECT_NEAR(user(0)->rtt, 0.25, 0.001);
    EXPECT_EQ(user(0)->recv_len, 64u);
    EXPECT_EQ(user(0)->data_len, 64);
}

TEST_F(PingPackerTest, EchoRepliesAcceptedOrRefused)
{
    struct Case {
        const char* what;
        EchoFrame frame;
        bool accepted;
    };
    EchoFrame good;
    good.srcIp = "192.0.2.100";
    std::vector<Case> cases;
    cases.push_back({"the reply", good, true});
    {
        EchoFrame f = good;
        f.dataLen = 4;
        f.padTo = 60;
        cases.push_back({"a short reply padded to 60 bytes", f, true});
    }
    {
        EchoFrame f = good;
        f.seq = 2;
        cases.push_back({"another sequence", f, false});
    }
    {
        EchoFrame f = good;
        f.id = 2;
        cases.push_back({"another identifier", f, false});
    }
    {
        EchoFrame f = good;
        f.type = 8;
        cases.push_back({"an echo request with our identifier and sequence", f, false});
    }
    {
        EchoFrame f = good;
        f.srcIp = "192.0.2.77";
        cases.push_back({"a reply from a host we did not ping", f, false});
    }
    {
        EchoFrame f = good;
        f.dstIp = "192.0.2.11";
        cases.push_back({"a reply to another IP", f, false});
    }
    {
        EchoFrame f = good;
        f.ethDst = "02:00:00:00:09:09";
        cases.push_back({"a reply to another MAC", f, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        port.result = true;
        build(1);
        echoSent();
        clock.advanceMs(3);
        wire::Packet p = echoFrame(c.frame);
        layer->Parse(p);
        if (c.accepted) {
            EXPECT_EQ(user(0)->state, PS_SUCCESS);
            EXPECT_EQ(user(0)->recv_len, c.frame.dataLen);
            EXPECT_NEAR(user(0)->rtt, 3.0, 0.001);
        } else {
            EXPECT_EQ(user(0)->state, PS_SEND);
            EXPECT_EQ(user(0)->recv_len, 0u);
            EXPECT_EQ(user(0)->rtt, 0.0f);
        }
        layer.reset();
    }
}

TEST_F(PingPackerTest, UserWhoseArpFailsSendsNoEcho)
{
    build(2, 64, 1500, 1000);
    resolveStart(2);
    arpReply(0);
    layer->RunTimer();  // user 0 sends its echo; user 1 still waits for ARP
    clock.advanceMs(1001);
    layer->RunTimer();
    EXPECT_EQ(user(1)->state, PS_TIMEOUT);
    EXPECT_EQ(user(1)->fail_count, 1u);
    std::vector<wire::Packet> echoes = ofType(port.sent(), wire::ProtocolType::Icmp);
    ASSERT_EQ(echoes.size(), 1u);
    EXPECT_EQ(echoes[0].getLayer<wire::IPv4Layer>()->srcIp().toString(), "192.0.2.10");
}

TEST_F(PingPackerTest, EchoDataIsBoundedSoTheFrameFitsThePortMtu)
{
    struct Case {
        int dataLen, mtu;
        size_t ipTotal;
    };
    for (const Case& c : {Case{1500, 1500, 1500}, Case{1472, 1500, 1500}, Case{1000, 576, 576},
                          Case{100, 1500, 136}}) {
        SCOPED_TRACE(std::to_string(c.dataLen) + " bytes, MTU " + std::to_string(c.mtu));
        port.result = true;
        build(1, c.dataLen, c.mtu);
        const size_t before = port.sentCount();
        echoSent();
        std::vector<wire::Packet> sent = port.sent();
        ASSERT_GT(sent.size(), before);
        const wire::Packet& echo = sent.back();
        auto* ipl = echo.getLayer<wire::IPv4Layer>();
        ASSERT_NE(ipl, nullptr);
        EXPECT_EQ(size_t(ipl->totalLength()), c.ipTotal);
        EXPECT_LE(echo.size(), size_t(c.mtu) + 14);
        EXPECT_EQ(size_t(user(0)->data_len), c.ipTotal - 20 - 16) << "the user keeps what it sent";
        layer.reset();
    }
}

TEST(PingUser, CopiesAndStoredImageKeepTheEchoFields)
{
    PingPktLayer layer;
    Ping_User u;
    u.identifier = 0x1234;
    u.sequence = 0x0102;
    u.data_len = 64;
    u.recv_len = 60;
    u.send_time = 0x1122334455667788ull;
    u.rtt = 1.5f;
    std::unique_ptr<PktUser> copy(layer.GetInitUser(&u));
    auto* c = dynamic_cast<Ping_User*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->identifier, 0x1234u);
    EXPECT_EQ(c->rtt, 1.5f);
    EXPECT_EQ(c->TypeStr(), "PING");

    std::vector<uint8_t> img = u.storeImage();
    ASSERT_EQ(img.size(), 288u);
    EXPECT_EQ(img[256], 0x34);
    EXPECT_EQ(img[257], 0x12);
    EXPECT_EQ(img[260], 0x02);
    EXPECT_EQ(img[264], 64);
    EXPECT_EQ(img[268], 60);
    EXPECT_EQ(img[272], 0x88);
    EXPECT_EQ(img[279], 0x11);
    Ping_User back;
    ASSERT_TRUE(back.loadImage(img.data(), img.size()));
    EXPECT_EQ(back.sequence, 0x0102u);
    EXPECT_EQ(back.send_time, u.send_time);
    EXPECT_EQ(back.rtt, 1.5f);

    // A negative length or a time that is no number is refused, leaving the user.
    for (size_t at : {size_t(264), size_t(280)}) {
        std::vector<uint8_t> bad = img;
        for (size_t k = 0; k < 4; ++k) bad[at + k] = 0xFF;
        Ping_User r;
        EXPECT_FALSE(r.loadImage(bad.data(), bad.size())) << at;
        EXPECT_EQ(r.data_len, 0);
        EXPECT_EQ(r.rtt, 0.0f);
    }
}

TEST(PingUser, LoopResolvesAgainAndOnlyASuccessfulBridgeHandsOverItsMac)
{
    Ping_User u;
    u.state = PS_SUCCESS;
    u.SetUserLoop();
    EXPECT_EQ(u.state, PS_BRIGE_INIT);
    u.state = PS_BRIGE_PROCESS;
    ARP_User arp;
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x42};
    std::memcpy(arp.replied_mac, mac, 6);
    u.DoneBrigeUser(&arp, false);
    EXPECT_EQ(u.state, PS_BRIGE_PROCESS);
    EXPECT_EQ(macText(u.peer_mac), "00:00:00:00:00:00");
    u.DoneBrigeUser(&arp, true);
    EXPECT_EQ(u.state, PS_BRIGE_FINISH);
    EXPECT_EQ(macText(u.peer_mac), "02:00:00:00:00:42");
}

}  // namespace
