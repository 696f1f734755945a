// The DHCP packer on a fake port: the DISCOVER/OFFER/REQUEST/ACK exchange,
// which replies a user takes (case tables), the RELEASE and start-over frames,
// new attempts starting from DISCOVER, and the user's stored image.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "engine/fakeengine.h"
#include "engine/fakeport.h"
#include "protocols/dhcppktlayer.h"
#include "protocols/dhcpset.h"
#include "protocols/udpset.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "support/operatortext.h"
#include "support/tshark.h"
#include "utils/errcode.h"
#include "utils/log.h"
#include "utils/utils_tempdir.h"
#include "wire/dhcplayer.h"
#include "wire/ethlayer.h"
#include "wire/ipv4layer.h"
#include "wire/pcapfile.h"
#include "wire/udplayer.h"
#include "arppkthelpers.h"

using namespace enginetest;
using namespace pkttest;

namespace {

constexpr uint32_t kXidBase = 0x12340000;
const char kServerMac[] = "02:00:00:00:00:fe";
const char kServer[] = "192.0.2.1";
const char kOffered[] = "192.0.2.50";

// A reply of the server to user 0 (client MAC 02:00:00:00:01:01).
struct Reply {
    uint8_t type = wire::DhcpOffer;
    uint8_t op = 2;
    uint32_t xid = kXidBase;
    const char* chaddr = "02:00:00:00:01:01";
    const char* yiaddr = kOffered;
    const char* server = kServer;  // option 54; null: none
    bool leaseOptions = true;      // options 1, 3, 6 and 51
    size_t leaseLen = 4;           // length of option 51
};

wire::Packet replyFrame(const Reply& r)
{
    wire::Packet p;
    p.emplaceLayer<wire::EthLayer>(wire::MacAddress(kServerMac), wire::MacAddress("ff:ff:ff:ff:ff:ff"), 0x0800);
    p.emplaceLayer<wire::IPv4Layer>(wire::IPv4Address(kServer), wire::IPv4Address("255.255.255.255"));
    p.emplaceLayer<wire::UdpLayer>(67, 68);
    auto dhcp = std::make_unique<wire::DhcpLayer>(r.type, wire::MacAddress(r.chaddr));
    dhcp->setOp(r.op);
    dhcp->setTransactionId(r.xid);
    dhcp->setYourIp(wire::IPv4Address(r.yiaddr));
    auto addr = [&](uint8_t code, const char* text) {
        uint32_t a = ip(text);
        dhcp->addOption(code, reinterpret_cast<const uint8_t*>(&a), 4);
    };
    if (r.server) addr(54, r.server);
    if (r.leaseOptions && r.type == wire::DhcpAck) {
        addr(1, "255.255.255.0");
        addr(3, "192.0.2.254");
        addr(6, "198.51.100.53");
        const uint8_t lease[4] = {0, 0, 0x0e, 0x10};  // 3600 s
        dhcp->addOption(51, lease, r.leaseLen);
    }
    p.addLayer(std::move(dhcp));
    return received(p);
}

// The frame of r with its DHCP options replaced by `options` as they stand
// (no end option or padding added), the IPv4 and UDP lengths fitted to them.
// With `keep` below the fixed 240 bytes, the message is cut there.
wire::Packet craftedReply(const Reply& r, const std::vector<uint8_t>& options,
                          size_t keep = wire::DhcpLayer::kFixedLen)
{
    wire::Packet built = replyFrame(r);
    constexpr size_t kDhcpAt = 14 + 20 + 8;
    std::vector<uint8_t> bytes(built.data(), built.data() + kDhcpAt + keep);
    bytes.insert(bytes.end(), options.begin(), options.end());
    const size_t ipLen = bytes.size() - 14, udpLen = ipLen - 20;
    bytes[16] = uint8_t(ipLen >> 8);
    bytes[17] = uint8_t(ipLen);
    bytes[38] = uint8_t(udpLen >> 8);
    bytes[39] = uint8_t(udpLen);
    bytes[40] = bytes[41] = 0;  // no UDP checksum
    bytes[24] = bytes[25] = 0;
    uint32_t sum = 0;
    for (size_t i = 14; i < 34; i += 2) sum += uint32_t(bytes[i] << 8 | bytes[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    bytes[24] = uint8_t(~sum >> 8);
    bytes[25] = uint8_t(~sum);
    return wire::Packet(bytes.data(), bytes.size());
}

// What a sent frame says, read back from its bytes.
struct Sent {
    uint8_t type = 0;
    uint32_t xid = 0, ciaddr = 0, ipSrc = 0, ipDst = 0;
    std::string ethDst, chaddr;
    bool has50 = false, has54 = false;
    uint32_t opt50 = 0, opt54 = 0;
};

Sent readSent(const wire::Packet& built)
{
    wire::Packet p(built.data(), built.size());
    Sent s;
    auto* eth = p.getLayer<wire::EthLayer>();
    auto* ipl = p.getLayer<wire::IPv4Layer>();
    auto* d = p.getLayer<wire::DhcpLayer>();
    if (!eth || !ipl || !d) return s;
    s.ethDst = macText(eth->data());
    std::memcpy(&s.ipSrc, ipl->data() + 12, 4);
    std::memcpy(&s.ipDst, ipl->data() + 16, 4);
    s.type = d->messageType();
    s.xid = d->transactionId();
    s.ciaddr = d->clientIp().toNetwork();
    s.chaddr = d->clientMac().toString();
    wire::TlvRecord o50 = d->getOption(50), o54 = d->getOption(54);
    s.has50 = o50.value != nullptr;
    s.has54 = o54.value != nullptr;
    if (s.has50 && o50.valueLength == 4) std::memcpy(&s.opt50, o50.value, 4);
    if (s.has54 && o54.valueLength == 4) std::memcpy(&s.opt54, o54.value, 4);
    return s;
}

class DhcpPackerTest : public ::testing::Test {
protected:
    DhcpPackerTest() : clock(std::chrono::seconds(1000)), scope(clock) {}

    // The default template of the adapter constructor (client identifier,
    // requested address, server identifier, host name, request list), with
    // the client MACs stepping from 02:00:00:00:01:01.
    void build(int users, int loop = LOOP_FIRST_SUCCESS, int maxTime = 1, PortLink* link = nullptr)
    {
        auto chain = std::make_shared<DataSetLayer>();
        auto* eth = new tEthernetSet();
        eth->dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
        auto* ipv4 = new tIPv4Set();
        auto* udp = new tUdpSet();
        dhcp = new tDHCPSet(static_cast<const char*>(nullptr));
        dhcp->chaddr = tMacAddr("02:00:00:00:01:01", 1, users);
        dhcp->xid = kXidBase;
        chain->appendLayer(eth);
        chain->appendLayer(ipv4);
        chain->appendLayer(udp);
        chain->appendLayer(dhcp);
        tDevSet d = dev(users, 3000);
        d.usloop = loop;
        d.max_time = maxTime;
        chain->computeCalculateFields(d);
        layer.reset();
        portp = std::make_unique<FakePort>();
        layer = std::make_unique<DhcpPktLayer>();
        layer->setPortLink(link ? link : portp.get());
        layer->setDesc("zte0");
        layer->setDev(d, chain);
    }
    DHCP_User* user(int id) { return static_cast<DHCP_User*>(layer->idat(id)); }
    Sent last() { return readSent(port().sent().back()); }
    void feed(const Reply& r)
    {
        wire::Packet p = replyFrame(r);
        layer->Parse(p);
    }
    // Starts the users; user 0 then waits for the answer to its DISCOVER or, after
    // an OFFER, to its REQUEST.
    void startWaiting(int users, bool afterRequest)
    {
        build(users);
        layer->Start();
        layer->RunTimer();
        if (afterRequest) {
            feed(Reply{});
            layer->RunTimer();
        }
    }
    // DISCOVER, OFFER, REQUEST, ACK for user 0.
    void lease()
    {
        layer->RunTimer();
        feed(Reply{});
        layer->RunTimer();
        Reply ack;
        ack.type = wire::DhcpAck;
        feed(ack);
    }

    platform::ManualClock clock;
    ClockScope scope;
    std::unique_ptr<FakePort> portp;
    FakePort& port() { return *portp; }
    tDHCPSet* dhcp = nullptr;
    std::unique_ptr<DhcpPktLayer> layer;
};

TEST_F(DhcpPackerTest, ExchangeEndsInALeaseWithTheServersValues)
{
    build(3);
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();
    ASSERT_EQ(port().sentCount(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Sent s = readSent(port().sent()[size_t(i)]);
        EXPECT_EQ(s.type, wire::DhcpDiscover);
        EXPECT_EQ(s.xid, kXidBase + uint32_t(i));
        EXPECT_EQ(s.chaddr, "02:00:00:00:01:0" + std::to_string(i + 1));
        EXPECT_EQ(s.ciaddr, 0u);
        EXPECT_EQ(s.ipSrc, 0u);
        EXPECT_EQ(s.ipDst, 0xFFFFFFFFu);
        // The template holds options 50 and 54: a DISCOVER carries neither.
        EXPECT_FALSE(s.has50);
        EXPECT_FALSE(s.has54);
        EXPECT_EQ(user(i)->state, PS_SEND);
        EXPECT_EQ(user(i)->xid, htonl(kXidBase + uint32_t(i)));
    }

    feed(Reply{});
    EXPECT_EQ(user(0)->state, PS_PROCESS);
    EXPECT_EQ(user(0)->step, DHCP_User::Request);
    EXPECT_EQ(user(0)->offered_ip, ip(kOffered));
    EXPECT_EQ(user(0)->server_id, ip(kServer));
    EXPECT_EQ(user(1)->state, PS_SEND);  // not its xid

    layer->RunTimer();
    ASSERT_EQ(port().sentCount(), 4u);
    Sent req = last();
    EXPECT_EQ(req.type, wire::DhcpRequest);
    EXPECT_EQ(req.xid, kXidBase);
    EXPECT_EQ(req.opt50, ip(kOffered));
    EXPECT_EQ(req.opt54, ip(kServer));
    EXPECT_EQ(req.ciaddr, 0u);
    EXPECT_EQ(req.ipDst, 0xFFFFFFFFu);

    Reply ack;
    ack.type = wire::DhcpAck;
    feed(ack);
    DHCP_User* u = user(0);
    EXPECT_EQ(u->state, PS_SUCCESS);
    EXPECT_EQ(u->step, DHCP_User::AckReceived);
    EXPECT_EQ(u->succ_count, 1u);
    EXPECT_EQ(u->client_ip, ip(kOffered));
    EXPECT_EQ(u->subnet_mask, ip("255.255.255.0"));
    EXPECT_EQ(u->router, ip("192.0.2.254"));
    EXPECT_EQ(u->dns, ip("198.51.100.53"));
    EXPECT_EQ(u->lease_time, 3600u);
    EXPECT_EQ(u->own_ip, ip(kOffered));
    EXPECT_EQ(u->peer_ip, ip(kServer));
    EXPECT_EQ(macText(u->peer_mac), kServerMac);
    EXPECT_EQ(u->ProcStr(), tDHCPSet::toTypeStr(5));
    EXPECT_EQ(u->TypeStr(), "DHCP");
    // The user's record: DISCOVER, OFFER, REQUEST, ACK.
    EXPECT_EQ(u->history().size(), 4u);
}

// Which replies user 0 takes, from the state after its DISCOVER (step 1) or
// after its REQUEST (step 3).
TEST_F(DhcpPackerTest, RepliesTakenOnlyWhenTheyAnswerTheUser)
{
    struct Case {
        const char* name;
        bool afterRequest;
        Reply reply;
        bool taken;
        uint16_t state;  // afterwards
    };
    auto r = [](uint8_t type) {
        Reply x;
        x.type = type;
        return x;
    };
    Case cases[] = {
        {"offer", false, r(wire::DhcpOffer), true, PS_PROCESS},
        {"offer for another xid", false, [&] { Reply x; x.xid = kXidBase + 1; return x; }(), false, PS_SEND},
        {"offer for another hardware address, same xid", false,
         [&] { Reply x; x.chaddr = "02:00:00:00:09:09"; return x; }(), false, PS_SEND},
        {"a request (op 1), not a reply", false, [&] { Reply x; x.op = 1; return x; }(), false, PS_SEND},
        {"offer of 0.0.0.0", false, [&] { Reply x; x.yiaddr = "0.0.0.0"; return x; }(), false, PS_SEND},
        {"ack before any request", false, r(wire::DhcpAck), false, PS_SEND},
        {"nak before any request", false, r(wire::DhcpNak), false, PS_SEND},
        {"late second offer after the request", true, r(wire::DhcpOffer), false, PS_SEND},
        {"ack", true, r(wire::DhcpAck), true, PS_SUCCESS},
        {"ack of another address", true, [&] { Reply x = r(wire::DhcpAck); x.yiaddr = "192.0.2.51"; return x; }(),
         false, PS_SEND},
        {"ack of another server", true, [&] { Reply x = r(wire::DhcpAck); x.server = "192.0.2.2"; return x; }(),
         false, PS_SEND},
        {"ack for another xid", true, [&] { Reply x = r(wire::DhcpAck); x.xid = 7; return x; }(), false, PS_SEND},
        {"nak", true, r(wire::DhcpNak), true, PS_FAILED},
        {"inform (8) is no answer", true, r(wire::DhcpInform), false, PS_SEND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(2);
        layer->Start();
        layer->RunTimer();
        if (c.afterRequest) {
            feed(Reply{});
            layer->RunTimer();
            ASSERT_EQ(user(0)->step, DHCP_User::Request);
            ASSERT_EQ(user(0)->state, PS_SEND);
        }
        // A reply taken is added to the user's records.
        auto records = [&] { return user(0)->history().size() + user(0)->pending().size(); };
        const size_t before = records();
        feed(c.reply);
        EXPECT_EQ(user(0)->state, c.state);
        EXPECT_EQ(records(), before + (c.taken ? 1 : 0));
        EXPECT_EQ(user(1)->state, PS_SEND);
        layer->Stop();
    }
}

TEST_F(DhcpPackerTest, OfferWithoutServerIdentifierRequestsWithoutOne)
{
    build(1);
    layer->Start();
    layer->RunTimer();
    Reply offer;
    offer.server = nullptr;
    feed(offer);
    ASSERT_EQ(user(0)->state, PS_PROCESS);
    EXPECT_EQ(user(0)->server_id, 0u);
    layer->RunTimer();
    Sent req = last();
    EXPECT_EQ(req.type, wire::DhcpRequest);
    EXPECT_EQ(req.opt50, ip(kOffered));
    EXPECT_FALSE(req.has54);  // never a server identifier of 0.0.0.0
}

// A reply whose options are malformed is dropped as a client drops it: the user
// keeps waiting for a good one (or its time-out), and the drop is counted. Missing
// options are no fault: a lease without them reads zeros.
TEST_F(DhcpPackerTest, MalformedRepliesAreDroppedAndTheUserKeepsWaiting)
{
    using Bytes = std::vector<uint8_t>;
    const Bytes server = {54, 4, 192, 0, 2, 1};
    auto opts = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes ack = {53, 1, wire::DhcpAck}, offer = {53, 1, wire::DhcpOffer}, nak = {53, 1, wire::DhcpNak};
    const Bytes end = {255};
    struct Case {
        const char* name;
        bool afterRequest;  // the reply answers the REQUEST (else the DISCOVER)
        Bytes options;      // the message's options as they stand, up to its end
        bool dropped;
        uint32_t lease, mask;  // of an accepted ACK
    } const cases[] = {
        {"ACK with a lease of 4 bytes", true,
         opts({ack, server, {1, 4, 255, 255, 255, 0}, {51, 4, 0, 0, 0x0e, 0x10}, end}), false, 3600,
         ip("255.255.255.0")},
        {"ACK without lease options", true, opts({ack, server, end}), false, 0, 0},
        {"ACK with a lease of 1 byte", true, opts({ack, server, {51, 1, 9}, end}), true, 0, 0},
        {"ACK with a lease of 3 bytes", true, opts({ack, server, {51, 3, 0, 0x0e, 0x10}, end}), true, 0, 0},
        {"ACK with a lease of 0 bytes", true, opts({ack, server, {51, 0}, end}), true, 0, 0},
        {"ACK whose mask runs past the end", true, opts({ack, server, {1, 4, 255, 255}}), true, 0, 0},
        {"ACK whose last option has no length", true, opts({ack, server, {1}}), true, 0, 0},
        {"ACK with a renewal time of 2 bytes", true, opts({ack, server, {58, 2, 0, 9}, end}), true, 0, 0},
        {"ACK with a router list of 6 bytes", true, opts({ack, server, {3, 6, 192, 0, 2, 254, 0, 0}, end}), true,
         0, 0},
        {"ACK with two DNS servers", true, opts({ack, server, {6, 8, 198, 51, 100, 53, 198, 51, 100, 54}, end}),
         false, 0, 0},
        {"ACK with an empty DNS list", true, opts({ack, server, {6, 0}, end}), true, 0, 0},
        {"ACK with a message type of 2 bytes", true, opts({{53, 2, wire::DhcpAck, 0}, server, end}), true, 0, 0},
        {"NAK with a server identifier of 3 bytes", true, opts({nak, {54, 3, 192, 0, 2}, end}), true, 0, 0},
        {"OFFER with a server identifier of 2 bytes", false, opts({offer, {54, 2, 192, 0}, end}), true, 0, 0},
        {"OFFER whose server identifier runs past the end", false, opts({offer, {54, 4, 192, 0}}), true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWaiting(1, c.afterRequest);
        const uint16_t step = user(0)->step;
        ASSERT_EQ(user(0)->state, PS_SEND);
        Reply r;
        r.type = c.options[2];
        wire::Packet frame = craftedReply(r, c.options);
        layer->Parse(frame);
        EXPECT_EQ(layer->malformedDropped(), c.dropped ? 1u : 0u);
        if (c.dropped) {
            EXPECT_EQ(user(0)->state, PS_SEND) << "still waiting";
            EXPECT_EQ(user(0)->step, step);
            EXPECT_EQ(user(0)->lease_time, 0u);
        } else {
            EXPECT_NE(user(0)->state, PS_SEND);
            if (c.options[2] == wire::DhcpAck) {
                EXPECT_EQ(user(0)->state, PS_SUCCESS);
                EXPECT_EQ(user(0)->lease_time, c.lease);
                EXPECT_EQ(user(0)->subnet_mask, c.mask);
            }
        }
        layer->Stop();
    }
}

// An OFFER or ACK cut short of its BOOTP header and cookie is no DHCP message the
// frame parser knows: it is still a malformed reply to the user it names, dropped,
// counted and logged once like any other; a cut reply to no user of ours is not.
TEST_F(DhcpPackerTest, RepliesCutShortOfTheirHeaderAreDroppedCountedAndLoggedOnce)
{
    InTempDir cwd;  // this test's own log.txt
    struct Case {
        const char* name;
        bool afterRequest;  // the reply answers the REQUEST (else the DISCOVER)
        size_t keep;        // bytes of the message left
        Reply reply;
        bool dropped;
    };
    Reply ack;
    ack.type = wire::DhcpAck;
    Reply otherXid, otherMac, fromAClient;
    otherXid.xid = kXidBase + 7;
    otherMac.chaddr = "02:00:00:00:09:09";
    fromAClient.op = 1;
    const Case cases[] = {
        {"OFFER of 100 bytes", false, 100, Reply{}, true},
        {"ACK of 100 bytes", true, 100, ack, true},
        {"ACK without its cookie", true, 236, ack, true},
        {"OFFER cut before its hardware address", false, 20, Reply{}, true},
        {"OFFER of 100 bytes to another xid", false, 100, otherXid, false},
        {"OFFER of 100 bytes to another hardware address", false, 100, otherMac, false},
        {"BOOTREQUEST of 100 bytes", false, 100, fromAClient, false},
        {"OFFER cut inside its xid", false, 6, Reply{}, false},
    };
    const std::string said = " dropped a malformed reply: DHCP reply, xid 0x12340000: BOOTP header of ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWaiting(3, c.afterRequest);
        const uint16_t step = user(0)->step;
        ASSERT_EQ(user(0)->state, PS_SEND);
        utils::LogFile::flush();
        ::unlink("log.txt");
        wire::Packet frame = craftedReply(c.reply, {}, c.keep);
        layer->Parse(frame);
        EXPECT_EQ(layer->malformedDropped(), c.dropped ? 1u : 0u);
        for (int id = 0; id < 3; ++id) {
            EXPECT_EQ(user(id)->state, PS_SEND) << "user " << id << " still waits";
            EXPECT_EQ(user(id)->lease_time, 0u);
        }
        EXPECT_EQ(user(0)->step, step);
        utils::LogFile::flush();
        const std::string log = readFile("log.txt");
        size_t lines = 0;
        for (size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1)) ++lines;
        EXPECT_EQ(lines, c.dropped ? 1u : 0u) << log;
        if (c.dropped) {
            EXPECT_NE(log.find(said + std::to_string(c.keep) + " bytes, 240 expected"), std::string::npos) << log;
        }
        layer->Stop();
    }
}

TEST_F(DhcpPackerTest, NakFailsTheAttemptAndTheNextStartsWithDiscover)
{
    build(1, LOOP_ALL_ATTEMPTS, 2);
    layer->Start();
    layer->RunTimer();
    feed(Reply{});
    layer->RunTimer();
    Reply nak;
    nak.type = wire::DhcpNak;
    feed(nak);
    DHCP_User* u = user(0);
    EXPECT_EQ(u->state, PS_FAILED);
    EXPECT_EQ(u->step, DHCP_User::NakReceived);
    EXPECT_EQ(u->fail_count, 1u);
    EXPECT_EQ(u->offered_ip, 0u);
    EXPECT_EQ(u->client_ip, 0u);
    EXPECT_EQ(u->lease_time, 0u);
    EXPECT_EQ(u->xid, htonl(kXidBase));

    layer->RunTimer();
    Sent next = last();
    EXPECT_EQ(next.type, wire::DhcpDiscover);
    EXPECT_FALSE(next.has50);
    EXPECT_FALSE(next.has54);
    EXPECT_EQ(u->attempt, 2u);
    // The second attempt goes through.
    feed(Reply{});
    layer->RunTimer();
    EXPECT_EQ(last().type, wire::DhcpRequest);
}

TEST_F(DhcpPackerTest, EveryNewAttemptStartsWithDiscover)
{
    // After a success in a mode that runs users again, and after a REQUEST
    // that timed out.
    struct Case {
        const char* name;
        int loop;
        bool ack;
    } cases[] = {
        {"success, endless loop", LOOP_ENDLESS, true},
        {"success, run all attempts", LOOP_ALL_ATTEMPTS, true},
        {"success, stop at first failure", LOOP_FIRST_FAILURE, true},
        {"request timed out", LOOP_ALL_ATTEMPTS, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(1, c.loop, 3);
        layer->Start();
        layer->RunTimer();
        feed(Reply{});
        layer->RunTimer();
        if (c.ack) {
            Reply ack;
            ack.type = wire::DhcpAck;
            feed(ack);
            ASSERT_EQ(user(0)->state, PS_SUCCESS);
        } else {
            clock.advanceMs(3001);
            layer->RunTimer();
            ASSERT_EQ(user(0)->state, PS_TIMEOUT);
        }
        const size_t before = port().sentCount();
        layer->RunTimer();
        ASSERT_EQ(port().sentCount(), before + 1);
        Sent next = last();
        EXPECT_EQ(next.type, wire::DhcpDiscover);
        EXPECT_EQ(next.ciaddr, 0u);
        EXPECT_EQ(next.ipSrc, 0u);
        EXPECT_EQ(next.ipDst, 0xFFFFFFFFu);
        EXPECT_EQ(next.ethDst, "ff:ff:ff:ff:ff:ff");
        EXPECT_FALSE(next.has50);
        EXPECT_FALSE(next.has54);
        layer->Stop();
    }
}

TEST_F(DhcpPackerTest, ReleaseCarriesTheLeaseAndItsServer)
{
    build(2);
    layer->Start();
    lease();
    ASSERT_EQ(user(0)->state, PS_SUCCESS);
    layer->RunTimer();  // user 0 leaves the queue
    const size_t before = port().sentCount();

    ASSERT_TRUE(layer->Rlease(0));
    DHCP_User* u = user(0);
    EXPECT_EQ(u->step, DHCP_User::Release);
    EXPECT_EQ(u->state, PS_PROCESS);
    EXPECT_EQ(u->wait_reply, 0);
    EXPECT_EQ(u->succ_count, 0u);
    EXPECT_EQ(u->lease_time, 0u);
    EXPECT_TRUE(layer->IsStart());
    layer->RunTimer();
    ASSERT_EQ(port().sentCount(), before + 1);
    Sent rel = last();
    EXPECT_EQ(rel.type, wire::DhcpRelease);
    EXPECT_EQ(rel.xid, kXidBase);
    EXPECT_EQ(rel.ciaddr, ip(kOffered));
    EXPECT_EQ(rel.opt54, ip(kServer));
    EXPECT_FALSE(rel.has50);
    // Unicast from the leased address to the server.
    EXPECT_EQ(rel.ipSrc, ip(kOffered));
    EXPECT_EQ(rel.ipDst, ip(kServer));
    EXPECT_EQ(rel.ethDst, kServerMac);
    EXPECT_EQ(u->state, PS_SUCCESS);
    EXPECT_EQ(u->succ_count, 1u);
    // Besides its type, a RELEASE carries only the server and client identifiers.
    wire::Packet back(port().sent().back().data(), port().sent().back().size());
    std::vector<uint16_t> codes;
    for (const wire::TlvRecord& o : back.getLayer<wire::DhcpLayer>()->options()) codes.push_back(o.type);
    EXPECT_EQ(codes, (std::vector<uint16_t>{53, 61, 54}));
    // The template's broadcast bit goes with the lease's REQUEST, not with the
    // RELEASE, whose flags are 0 (RFC 2131, table 5).
    wire::Packet request(port().sent()[before - 1].data(), port().sent()[before - 1].size());
    ASSERT_NE(request.getLayer<wire::DhcpLayer>(), nullptr);
    EXPECT_EQ(request.getLayer<wire::DhcpLayer>()->messageType(), wire::DhcpRequest);
    EXPECT_EQ(request.getLayer<wire::DhcpLayer>()->flags(), 0x8000);
    EXPECT_EQ(back.getLayer<wire::DhcpLayer>()->flags(), 0);

    // The released user holds no lease: a second release is refused, in the
    // operator's language, and nothing more goes to the server.
    const std::vector<uint8_t> released = u->storeImage();
    ErrCode::initErr();
    EXPECT_FALSE(layer->Rlease(0));
    layer->RunTimer();
    EXPECT_EQ(port().sentCount(), before + 1);
    EXPECT_EQ(u->storeImage(), released);
    EXPECT_EQ(ErrCode::getErr(), 3);
    std::string english;
    EXPECT_TRUE(testsupport::readsInChinese(ErrCode::getErrString(), {}, &english))
        << ErrCode::getErrString() << " (" << english << ")";

    // User 1 holds no lease: nothing to release, nothing sent or counted.
    const size_t sent = port().sentCount();
    EXPECT_FALSE(layer->Rlease(1));
    EXPECT_FALSE(layer->Rlease(5));
    EXPECT_FALSE(layer->Rlease(-1));
    EXPECT_EQ(port().sentCount(), sent);
    EXPECT_EQ(user(1)->step, DHCP_User::Discover);
}

TEST_F(DhcpPackerTest, StartOverSendsAFreshDiscover)
{
    build(1);
    layer->Start();
    lease();
    ASSERT_EQ(user(0)->state, PS_SUCCESS);
    layer->RunTimer();
    EXPECT_FALSE(layer->IsStart());  // drained

    ASSERT_TRUE(layer->ReOn(0));
    DHCP_User* u = user(0);
    EXPECT_EQ(u->step, DHCP_User::Discover);
    EXPECT_EQ(u->state, PS_PROCESS);
    EXPECT_EQ(u->wait_reply, 1);
    EXPECT_EQ(u->client_ip, 0u);
    EXPECT_EQ(u->server_id, 0u);
    EXPECT_EQ(u->own_ip, 0u);
    EXPECT_EQ(u->peer_ip, 0xFFFFFFFFu);
    EXPECT_EQ(u->xid, htonl(kXidBase));
    EXPECT_TRUE(layer->IsStart());
    layer->RunTimer();
    Sent d = last();
    EXPECT_EQ(d.type, wire::DhcpDiscover);
    EXPECT_EQ(d.ipSrc, 0u);
    EXPECT_EQ(d.ipDst, 0xFFFFFFFFu);
    EXPECT_EQ(d.ethDst, "ff:ff:ff:ff:ff:ff");
    EXPECT_FALSE(d.has50);
    EXPECT_FALSE(d.has54);
    EXPECT_EQ(u->state, PS_SEND);
    // And it leases again.
    feed(Reply{});
    layer->RunTimer();
    Reply ack;
    ack.type = wire::DhcpAck;
    feed(ack);
    EXPECT_EQ(u->state, PS_SUCCESS);
    EXPECT_EQ(u->succ_count, 1u);
    EXPECT_FALSE(layer->ReOn(1));
}

// A stopped packer takes no command: the user keeps its lease and the timer stays off.
TEST_F(DhcpPackerTest, ReleaseAndStartOverOnAStoppedPackerChangeNothing)
{
    build(1);
    layer->Start();
    lease();
    layer->RunTimer();
    ASSERT_EQ(user(0)->state, PS_SUCCESS);
    layer->Stop();
    const std::vector<uint8_t> before = user(0)->storeImage();
    const size_t sent = port().sentCount();
    using Command = bool (DhcpPktLayer::*)(int);
    for (Command c : {Command(&DhcpPktLayer::Rlease), Command(&DhcpPktLayer::ReOn)}) {
        EXPECT_FALSE((layer.get()->*c)(0));
        EXPECT_FALSE(layer->IsStart());
        EXPECT_TRUE(layer->onlineIds().empty());
        EXPECT_EQ(user(0)->storeImage(), before);
    }
    layer->RunTimer();
    EXPECT_EQ(port().sentCount(), sent);
    // Started again, the same commands work.
    layer->Start();
    EXPECT_TRUE(layer->Rlease(0));
    EXPECT_EQ(user(0)->step, DHCP_User::Release);
    layer->Stop();
}

TEST_F(DhcpPackerTest, EveryFrameSentPassesTshark)
{
    if (!testsupport::tsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
    build(1);
    layer->Start();
    lease();
    layer->RunTimer();
    ASSERT_TRUE(layer->Rlease(0));
    layer->RunTimer();
    ASSERT_TRUE(layer->ReOn(0));
    layer->RunTimer();
    std::vector<testsupport::Frame> frames;
    for (const wire::Packet& p : port().sent()) frames.emplace_back(p.data(), p.data() + p.size());
    ASSERT_EQ(frames.size(), 4u);
    testsupport::TsharkResult r =
        testsupport::tsharkDecode(frames, {"dhcp.option.dhcp", "dhcp.ip.client", "dhcp.option.dhcp_server_id"});
    ASSERT_TRUE(r.ran) << r.error;
    EXPECT_EQ(testsupport::tsharkProblems(r), "");
    ASSERT_EQ(r.frames.size(), 4u);
    EXPECT_EQ(r.frames[0].value("dhcp.option.dhcp"), "1");
    EXPECT_EQ(r.frames[1].value("dhcp.option.dhcp"), "3");
    EXPECT_EQ(r.frames[2].value("dhcp.option.dhcp"), "7");
    EXPECT_EQ(r.frames[2].value("dhcp.ip.client"), kOffered);
    EXPECT_EQ(r.frames[2].value("dhcp.option.dhcp_server_id"), kServer);
    EXPECT_EQ(r.frames[3].value("dhcp.option.dhcp"), "1");
    EXPECT_FALSE(r.frames[3].has("dhcp.option.dhcp_server_id"));
}

// The server's OFFER and NAK replayed from a file by the port, once a second:
// the OFFER leads to the REQUEST, the NAK then fails the attempt, and the next
// attempt starts with a DISCOVER.
TEST_F(DhcpPackerTest, ReplayedNakFailsTheAttemptAndTheNextStartsWithDiscover)
{
    std::vector<tAdapter> adapters{fakeAdapter("zte0", "zte0", 7)};
    Adapter inventory([&] { return adapters; });
    inventory.init();
    auto device = std::make_shared<FakeDevice>("zte0");
    DevManager port(device, false);
    port.setAdapterSource(&inventory);
    OnePortLink link(port);
    // The packer leaves the port before the port goes, also on a failed assertion.
    struct Drop {
        std::unique_ptr<DhcpPktLayer>& layer;
        ~Drop() { layer.reset(); }
    } drop{layer};
    build(1, LOOP_ALL_ATTEMPTS, 2, &link);

    char dir[] = "/tmp/zorta_dhcp_replay_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/offer_nak.pcap";
    Reply nak;
    nak.type = wire::DhcpNak;
    ASSERT_TRUE(wire::writePcapFile(file, {replyFrame(Reply{}).rawPacket(), replyFrame(nak).rawPacket()}));
    ASSERT_TRUE(port.AddTestPacket(file));
    ASSERT_TRUE(layer->Start());

    DHCP_User* u = user(0);
    layer->RunTimer();  // DISCOVER
    port.RunTimer();    // the OFFER is taken; the NAK answers no REQUEST yet
    EXPECT_EQ(u->state, PS_PROCESS);
    EXPECT_EQ(u->step, DHCP_User::Request);
    layer->RunTimer();  // REQUEST
    port.RunTimer();    // the OFFER answers no DISCOVER now; the NAK is taken
    EXPECT_EQ(u->state, PS_FAILED);
    EXPECT_EQ(u->step, DHCP_User::NakReceived);
    EXPECT_EQ(u->fail_count, 1u);
    layer->RunTimer();  // the next attempt
    std::vector<int> sent;
    for (const PktRecord& r : u->history()) {
        if (r.getDirection() != PktRecord::kSent) continue;
        sent.push_back(r.getPacket().getLayer<wire::DhcpLayer>()->messageType());
    }
    for (const PktRecord& r : u->pending()) sent.push_back(r.getPacket().getLayer<wire::DhcpLayer>()->messageType());
    EXPECT_EQ(sent, (std::vector<int>{1, 3, 1}));
    EXPECT_EQ(u->attempt, 2u);
    EXPECT_EQ(device->sentCount(), 0u);  // replay swallows sends
    layer->Stop();
    port.ClearTestPacket();
    unlink(file.c_str());
    rmdir(dir);
}

TEST(DhcpUser, StoredImageHoldsTheLeaseAtItsOffsets)
{
    DHCP_User u;
    u.id = 9;
    u.xid = 0x11223344;
    u.client_ip = 0x21212121;
    u.offered_ip = 0x31313131;
    u.server_id = 0x41414141;
    u.subnet_mask = 0x51515151;
    u.router = 0x61616161;
    u.dns = 0x71717171;
    u.lease_time = 0x81818181;
    std::vector<uint8_t> img = u.storeImage();
    ASSERT_EQ(img.size(), 288u);
    EXPECT_EQ(u.struct_size(), 288u);
    const struct {
        size_t at;
        uint32_t value;
    } fields[] = {{256, 0x11223344}, {260, 0x21212121}, {264, 0x31313131}, {268, 0x41414141},
                  {272, 0x51515151}, {276, 0x61616161}, {280, 0x71717171}, {284, 0x81818181}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.at);
        uint32_t v;
        std::memcpy(&v, &img[f.at], 4);
        EXPECT_EQ(v, f.value);
    }
    EXPECT_EQ(img[254], 0);
    EXPECT_EQ(img[255], 0);

    DHCP_User back;
    ASSERT_TRUE(back.loadImage(img.data(), img.size()));
    EXPECT_EQ(back.id, 9u);
    EXPECT_EQ(back.xid, u.xid);
    EXPECT_EQ(back.server_id, u.server_id);
    EXPECT_EQ(back.lease_time, u.lease_time);
    // A short image changes nothing.
    DHCP_User other;
    EXPECT_FALSE(other.loadImage(img.data(), 287));
    EXPECT_EQ(other.xid, 0u);
    EXPECT_EQ(other.id, 0u);
}

TEST(DhcpUser, CopyCarriesTheDhcpFields)
{
    DHCP_User a;
    uint32_t* fa[] = {&a.xid, &a.client_ip, &a.offered_ip, &a.server_id, &a.subnet_mask, &a.router, &a.dns,
                      &a.lease_time};
    for (uint32_t k = 0; k < 8; ++k) *fa[k] = 100 + k;
    a.step = DHCP_User::Request;
    DHCP_User b;
    b.copy(&a);
    const uint32_t* fb[] = {&b.xid, &b.client_ip, &b.offered_ip, &b.server_id, &b.subnet_mask, &b.router, &b.dns,
                            &b.lease_time};
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(*fb[k], 100 + k) << k;
    EXPECT_EQ(b.step, DHCP_User::Request);
}

}  // namespace
