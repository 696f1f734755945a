// The PPPoE client on a fake port, driven tick by tick against frames an
// access concentrator would send: discovery with the offer's cookie echoed,
// failed and terminated sessions, the answers to LCP and IPCP requests, the
// authentication exchanges and the user's stored image.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fakeengine.h"
#include "protocols/chap.h"
#include "protocols/mschap.h"
#include "protocols/ppplcplayer.h"
#include "protocols/pppoepktlayer.h"
#include "protocols/pppoeset.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "support/operatortext.h"
#include "support/tshark.h"
#include "wire/ethlayer.h"
#include "wire/packet.h"
#include "wire/pppoelayer.h"

using namespace enginetest;
using Bytes = std::vector<uint8_t>;

namespace {

const char* const kAcMac = "02:00:00:00:00:fe";
const char* const kUserMac = "02:00:00:00:01:01";

struct Tag {
    uint16_t type;
    Bytes value;
};

Bytes str(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A frame as the port hands it over: built, then parsed from its bytes.
wire::Packet reparse(wire::Packet& built)
{
    built.computeCalculateFields();
    Bytes bytes(built.data(), built.data() + built.size());
    if (bytes.size() < 60) bytes.resize(60, 0);  // Ethernet padding
    return wire::Packet(bytes.data(), bytes.size());
}

wire::Packet discovery(uint8_t code, uint16_t sid, const std::vector<Tag>& tags, const char* src = kAcMac,
                       const char* dst = kUserMac)
{
    wire::Packet p;
    p.emplaceLayer<wire::EthLayer>(wire::MacAddress(src), wire::MacAddress(dst), 0x8863);
    auto* d = p.emplaceLayer<wire::PppoeDiscoveryLayer>(code, sid);
    for (const Tag& t : tags) d->addTag(t.type, t.value);
    return reparse(p);
}

wire::Packet session(uint16_t sid, uint16_t proto, const Bytes& ppp, const char* src = kAcMac,
                     const char* dst = kUserMac)
{
    wire::Packet p;
    p.emplaceLayer<wire::EthLayer>(wire::MacAddress(src), wire::MacAddress(dst), 0x8864);
    p.emplaceLayer<wire::PppoeSessionLayer>(sid, proto);
    p.emplaceLayer<wire::PayloadLayer>(ppp);
    return reparse(p);
}

// A PPP control packet: code, identifier, length, then the body.
Bytes ppp(uint8_t code, uint8_t id, const Bytes& body = {})
{
    Bytes b{code, id, uint8_t((body.size() + 4) >> 8), uint8_t(body.size() + 4)};
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kMru1400{0x01, 0x04, 0x05, 0x78};
const Bytes kMagicX{0x05, 0x06, 0x11, 0x22, 0x33, 0x44};
const Bytes kAuthPap{0x03, 0x04, 0xC0, 0x23};
Bytes authChap(uint8_t algorithm)
{
    return {0x03, 0x05, 0xC2, 0x23, algorithm};
}

// What the user sent in one frame.
struct Sent {
    uint16_t etherType = 0;
    std::string dst;
    uint8_t code = 0;
    uint16_t sid = 0;
    std::vector<Tag> tags;
    uint16_t pppProto = 0;
    Bytes ppp;
};

Sent decode(const wire::Packet& frame)
{
    wire::Packet p(frame.data(), frame.size());
    Sent s;
    if (auto* e = p.getLayer<wire::EthLayer>()) {
        s.etherType = e->etherType();
        s.dst = e->dstMac().toString();
    }
    if (auto* d = p.getLayer<wire::PppoeDiscoveryLayer>()) {
        s.code = d->code();
        s.sid = d->sessionId();
        for (const auto& t : d->tags()) s.tags.push_back({t.type, Bytes(t.value, t.value + t.valueLength)});
    }
    if (auto* ss = p.getLayer<wire::PppoeSessionLayer>()) {
        s.sid = ss->sessionId();
        s.pppProto = ss->pppProtocol();
        s.ppp = Bytes(ss->payload(), ss->payload() + ss->payloadLen());
    }
    return s;
}

int countTag(const Sent& s, uint16_t type)
{
    int n = 0;
    for (const Tag& t : s.tags) n += t.type == type;
    return n;
}

class PppoePackerTest : public ::testing::Test {
protected:
    PppoePackerTest() : clock(std::chrono::seconds(1000)), scope(clock) {}
    // A test's send hook may hold its locals; the packer's stop still sends.
    void TearDown() override
    {
        port.onSend = nullptr;
        layer.reset();
    }

    void build(unsigned char auth = tPPPoESet::AUTH_PAP, int users = 1, const char* password = "secret",
               int loop = 0, int vlanId = -1, int timeoutMs = 3000, int online = 0)
    {
        chain = std::make_shared<DataSetLayer>();
        auto* eth = new tEthernetSet();
        eth->src = tMacAddr(kUserMac, 1, 1);
        eth->dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
        if (vlanId >= 0) {
            eth->vlan_count = 1;
            eth->vlan[0].id = tIntGroup(unsigned(vlanId));
        }
        rec = new tPPPoESet();
        rec->auth = auth;
        rec->setName("alice");
        rec->setPassword(password);
        chain->appendLayer(eth);
        chain->appendLayer(rec);
        tDevSet d = makeDev(users, online > 0 ? online : users, loop, 3, timeoutMs);
        rec->computeCalculateFields(&d, eth);
        layer = std::make_unique<PPPoEPktLayer>();
        layer->setPortLink(&port);
        layer->setDesc("zte0");
        layer->setDev(d, chain);
        ASSERT_TRUE(layer->Start());
    }
    PppoE_User* user(int id = 0) { return static_cast<PppoE_User*>(layer->idat(id)); }
    // One tick; the frames it sent.
    std::vector<Sent> tick()
    {
        size_t before = port.sentCount();
        layer->RunTimer();
        std::vector<wire::Packet> all = port.sent();
        std::vector<Sent> out;
        for (size_t i = before; i < all.size(); ++i) out.push_back(decode(all[i]));
        return out;
    }
    Sent tickOne()
    {
        std::vector<Sent> s = tick();
        EXPECT_EQ(s.size(), 1u);
        return s.empty() ? Sent() : s.front();
    }
    void deliver(wire::Packet p) { layer->Parse(p); }

    // PADI, PADO (with a cookie), PADR, PADS with the session id.
    void discover(uint16_t sid = 0x1234)
    {
        Sent padi = tickOne();
        ASSERT_EQ(padi.code, 0x09);
        deliver(discovery(0x07, 0, {{0x0102, str("ac1")}, {0x0104, {9, 8, 7}}, {0x0103, user()->host_uniq}}));
        Sent padr = tickOne();
        ASSERT_EQ(padr.code, 0x19);
        deliver(discovery(0x65, sid, {{0x0103, user()->host_uniq}}));
        ASSERT_EQ(user()->step, 0);
    }
    // Our LCP request acked and the server's (with `serverOpts`) acked by us.
    void openLcp(const Bytes& serverOpts, uint16_t sid = 0x1234)
    {
        Sent req = tickOne();
        ASSERT_EQ(req.pppProto, 0xC021);
        ASSERT_EQ(req.ppp[0], 1);
        deliver(session(sid, 0xC021, ppp(1, 0x40, serverOpts)));
        deliver(session(sid, 0xC021, ppp(2, req.ppp[1], Bytes(req.ppp.begin() + 4, req.ppp.end()))));
        Sent ack = tickOne();
        ASSERT_EQ(ack.ppp, ppp(2, 0x40, serverOpts));
    }
    // Our request (already sent) acked and the server's plain one acked by us.
    void openLcpAfterRequest(uint16_t sid = 0x1234)
    {
        const Bytes& req = user()->lcp_request;
        ASSERT_GE(req.size(), 4u);
        deliver(session(sid, 0xC021, ppp(1, 0x40, {})));
        deliver(session(sid, 0xC021, ppp(2, req[1], Bytes(req.begin() + 4, req.end()))));
        ASSERT_EQ(tickOne().ppp, ppp(2, 0x40, {}));
    }
    // The server's IPCP request acked and ours granted `addr` after a Nak.
    void runIpcp(const Bytes& ourReq, uint16_t sid = 0x1234)
    {
        ASSERT_EQ(ourReq[0], 1);
        // We start from 0.0.0.0.
        ASSERT_EQ(ourReq, ppp(1, ourReq[1], {0x03, 0x06, 0, 0, 0, 0}));
        deliver(session(sid, 0x8021, ppp(1, 0x50, {0x03, 0x06, 198, 51, 100, 2})));
        deliver(session(sid, 0x8021, ppp(3, ourReq[1], {0x03, 0x06, 198, 51, 100, 77})));
        Sent ack = tickOne();
        EXPECT_EQ(ack.ppp, ppp(2, 0x50, {0x03, 0x06, 198, 51, 100, 2}));
        EXPECT_EQ(user()->state, PS_PROCESS);
        Sent again = tickOne();
        ASSERT_EQ(again.pppProto, 0x8021);
        ASSERT_EQ(again.ppp, ppp(1, again.ppp[1], {0x03, 0x06, 198, 51, 100, 77}));
        EXPECT_NE(user()->state, PS_SUCCESS);
        deliver(session(sid, 0x8021, ppp(2, again.ppp[1], {0x03, 0x06, 198, 51, 100, 77})));
    }
    // A user without authentication through to its granted address.
    void establish()
    {
        discover();
        openLcp({});
        runIpcp(tickOne().ppp);
    }

    // A refusal inside the session: the user closes it with a PADT, then fails.
    void expectClosedThenFailed()
    {
        EXPECT_EQ(user()->state, PS_PROCESS);
        EXPECT_EQ(user()->fail_count, 0u);
        Sent padt = tickOne();
        EXPECT_EQ(padt.code, 0xA7);
        EXPECT_EQ(padt.sid, 0x1234);
        EXPECT_EQ(padt.dst, kAcMac);
        EXPECT_EQ(user()->state, PS_FAILED);
        EXPECT_EQ(user()->fail_count, 1u);
        EXPECT_EQ(user()->succ_count, 0u);
        EXPECT_FALSE(user()->last_error.empty());
    }

    // A failed attempt says why in the operator's language, with the server's own
    // words (`quoted`) where it gave any, and keeps the concentrator's MAC.
    void expectReason(const std::vector<std::string>& quoted = {})
    {
        std::string english;
        EXPECT_TRUE(testsupport::readsInChinese(user()->last_error, quoted, &english))
            << user()->last_error << " (" << english << ")";
        for (const std::string& q : quoted)
            EXPECT_NE(user()->last_error.find(q), std::string::npos) << user()->last_error;
        EXPECT_EQ(wire::MacAddress(user()->server_mac).toString(), kAcMac);
    }

    platform::ManualClock clock;
    ClockScope scope;
    FakePort port;
    std::shared_ptr<DataSetLayer> chain;
    tPPPoESet* rec = nullptr;
    std::unique_ptr<PPPoEPktLayer> layer;
};

TEST_F(PppoePackerTest, DiscoveryEchoesTheOffersCookieAndRelayIdOnceAndEntersTheSession)
{
    build();
    Sent padi = tickOne();
    EXPECT_EQ(padi.etherType, 0x8863);
    EXPECT_EQ(padi.dst, "ff:ff:ff:ff:ff:ff");
    EXPECT_EQ(padi.code, 0x09);
    ASSERT_EQ(padi.tags.size(), 2u);
    EXPECT_EQ(padi.tags[0].type, 0x0103);
    EXPECT_EQ(padi.tags[0].value, Bytes({0x02, 0, 0, 0, 0x01, 0x01}));
    EXPECT_EQ(padi.tags[1].type, 0x0101);

    deliver(discovery(0x07, 0,
                      {{0x0102, str("isp-5")}, {0x0104, {1, 2, 3, 4}}, {0x0110, {7, 7}}, {0x0103, padi.tags[0].value}}));
    EXPECT_STREQ(user()->ac_name, "isp-5");
    EXPECT_EQ(user()->state, PS_PROCESS);
    for (int round = 0; round < 2; ++round) {  // a resent PADR is the same
        SCOPED_TRACE(round);
        Sent padr = tickOne();
        EXPECT_EQ(padr.code, 0x19);
        EXPECT_EQ(padr.dst, kAcMac);
        EXPECT_EQ(countTag(padr, 0x0104), 1);
        EXPECT_EQ(countTag(padr, 0x0110), 1);
        EXPECT_EQ(countTag(padr, 0x0103), 1);
        EXPECT_EQ(countTag(padr, 0x0101), 1);
        for (const Tag& t : padr.tags) {
            if (t.type == 0x0104) EXPECT_EQ(t.value, Bytes({1, 2, 3, 4}));
            if (t.type == 0x0110) EXPECT_EQ(t.value, Bytes({7, 7}));
        }
        if (round == 0) {
            clock.advanceMs(3001);
            tick();  // the time-out
            ASSERT_EQ(user()->state, PS_TIMEOUT);
            // The next attempt starts over: PADI, the offer again.
            Sent again = tickOne();
            EXPECT_EQ(again.code, 0x09);
            EXPECT_TRUE(again.tags.size() == 2u);
            deliver(discovery(0x07, 0, {{0x0104, {1, 2, 3, 4}}, {0x0110, {7, 7}}}));
        }
    }
    deliver(discovery(0x65, 0x1234, {}));
    EXPECT_EQ(user()->session_id, 0x1234u);
    EXPECT_EQ(user()->step, 0);
    Sent lcp = tickOne();
    EXPECT_EQ(lcp.etherType, 0x8864);
    EXPECT_EQ(lcp.sid, 0x1234);
    EXPECT_EQ(lcp.dst, kAcMac);
    EXPECT_EQ(lcp.pppProto, 0xC021);
    EXPECT_EQ(lcp.ppp, ppp(1, lcp.ppp[1], {0x01, 0x04, 0x05, 0xD4, 0x05, 0x06, 0x78, 0x00, 0x00, 0x83}));
}

struct DiscoveryCase {
    const char* what;
    // Frames after the user's PADI (stage 0) or PADR (stage 1) went out.
    int stage;
    std::function<wire::Packet(const Bytes& hostUniq)> frame;
    bool accepted;
    uint16_t state;   // afterwards
    uint8_t nextCode; // of the next frame sent
    std::vector<std::string> quoted = {};  // the server's words the reason repeats
};

TEST_F(PppoePackerTest, DiscoveryReceiveCases)
{
    const std::vector<DiscoveryCase> cases = {
        {"offer for another Host-Uniq", 0, [](const Bytes&) { return discovery(0x07, 0, {{0x0103, {1, 2}}}); },
         false, PS_SEND, 0},
        {"offer reporting Service-Name-Error", 0,
         [](const Bytes& h) { return discovery(0x07, 0, {{0x0103, h}, {0x0201, str("no")}}); }, false, PS_SEND, 0},
        {"offer to another MAC", 0,
         [](const Bytes& h) { return discovery(0x07, 0, {{0x0103, h}}, kAcMac, "02:00:00:00:09:09"); }, false,
         PS_SEND, 0},
        {"PADS before any offer", 0, [](const Bytes& h) { return discovery(0x65, 5, {{0x0103, h}}); }, false,
         PS_SEND, 0},
        {"second offer while the PADR waits", 1,
         [](const Bytes& h) { return discovery(0x07, 0, {{0x0103, h}}, "02:00:00:00:00:aa"); }, false, PS_SEND,
         0},
        {"PADS with session id 0", 1, [](const Bytes& h) { return discovery(0x65, 0, {{0x0103, h}}); }, true,
         PS_FAILED, 0x09},
        {"PADS with AC-System-Error", 1,
         [](const Bytes& h) { return discovery(0x65, 9, {{0x0103, h}, {0x0202, str("full")}}); }, true, PS_FAILED,
         0x09, {"AC-System-Error: full"}},
        {"PADS with Generic-Error", 1, [](const Bytes&) { return discovery(0x65, 9, {{0x0203, {}}}); }, true,
         PS_FAILED, 0x09, {"Generic-Error"}},
        {"PADS from another concentrator", 1,
         [](const Bytes& h) { return discovery(0x65, 9, {{0x0103, h}}, "02:00:00:00:00:aa"); }, false, PS_SEND,
         0},
        {"PADT without a session", 1, [](const Bytes&) { return discovery(0xA7, 0, {}); }, false, PS_SEND, 0},
        {"session frame before the session", 1,
         [](const Bytes&) { return session(0, 0xC021, ppp(9, 1, {0, 0, 0, 0})); }, false, PS_SEND, 0},
    };
    for (const DiscoveryCase& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        tickOne();
        if (c.stage == 1) {
            deliver(discovery(0x07, 0, {{0x0103, user()->host_uniq}}));
            ASSERT_EQ(tickOne().code, 0x19);
        }
        const uint32_t fails = user()->fail_count;
        const size_t history = user()->history().size();
        deliver(c.frame(user()->host_uniq));
        EXPECT_EQ(user()->history().size() > history, c.accepted);
        EXPECT_EQ(user()->state, c.state);
        if (c.state == PS_FAILED) {
            EXPECT_EQ(user()->fail_count, fails + 1);
            expectReason(c.quoted);
        }
        if (c.nextCode) {
            Sent next = tickOne();
            EXPECT_EQ(next.code, c.nextCode);
            EXPECT_EQ(next.dst, "ff:ff:ff:ff:ff:ff");
            EXPECT_EQ(countTag(next, 0x0104), 0);
        }
    }
}

// A PPPoE frame from the concentrator as it stands: the header's length field
// is `length` (the payload's size when negative), the frame padded to 60 bytes.
wire::Packet rawPppoe(uint16_t etherType, uint8_t code, uint16_t sid, const Bytes& payload, int length = -1)
{
    const wire::MacAddress src(kAcMac), dst(kUserMac);
    Bytes b(dst.bytes(), dst.bytes() + 6);
    b.insert(b.end(), src.bytes(), src.bytes() + 6);
    const size_t len = length < 0 ? payload.size() : size_t(length);
    b.insert(b.end(), {uint8_t(etherType >> 8), uint8_t(etherType), 0x11, code, uint8_t(sid >> 8), uint8_t(sid),
                       uint8_t(len >> 8), uint8_t(len)});
    b.insert(b.end(), payload.begin(), payload.end());
    if (b.size() < 60) b.resize(60, 0);
    return wire::Packet(b.data(), b.size());
}

Bytes tag(uint16_t type, const Bytes& value)
{
    return cat({Bytes{uint8_t(type >> 8), uint8_t(type), uint8_t(value.size() >> 8), uint8_t(value.size())}, value});
}

// A session frame carrying the PPP packet `body` of `proto`, as it stands.
wire::Packet rawSession(uint16_t proto, const Bytes& body, int length = -1)
{
    const Bytes payload = cat({Bytes{uint8_t(proto >> 8), uint8_t(proto)}, body});
    return rawPppoe(0x8864, 0, 0x1234, payload, length);
}

// The Configure-Ack that takes our request as it is.
Bytes ackOf(Bytes request)
{
    request[0] = 2;
    return request;
}

// Malformed answers at each stage are dropped as a client drops them: counted,
// and the user waits on as if nothing had come.
TEST_F(PppoePackerTest, MalformedAnswersAreDroppedAndTheUserKeepsWaiting)
{
    struct Case {
        const char* what;
        unsigned char auth;
        int stage;  // 0 PADO awaited, 1 PADS, 2 our LCP request's answer, 3 authentication, 4 IPCP's answer
        std::function<wire::Packet(PppoE_User&)> frame;
    };
    const std::vector<Case> cases = {
        {"PADO whose AC-Name runs past the payload", tPPPoESet::AUTH_PAP, 0,
         [](PppoE_User& u) {
             return rawPppoe(0x8863, 0x07, 0, cat({tag(0x0103, u.host_uniq), Bytes{0x01, 0x02, 0x00, 0x40, 'a', 'c'}}));
         }},
        {"PADO whose length says more than the frame holds", tPPPoESet::AUTH_PAP, 0,
         [](PppoE_User& u) { return rawPppoe(0x8863, 0x07, 0, tag(0x0103, u.host_uniq), 200); }},
        {"PADS whose Host-Uniq runs past the payload", tPPPoESet::AUTH_PAP, 1,
         [](PppoE_User& u) {
             Bytes t = tag(0x0103, u.host_uniq);
             t[3] = uint8_t(t[3] + 30);
             return rawPppoe(0x8863, 0x65, 0x1234, t);
         }},
        {"PADS whose length says more than the frame holds", tPPPoESet::AUTH_PAP, 1,
         [](PppoE_User& u) { return rawPppoe(0x8863, 0x65, 0x1234, tag(0x0103, u.host_uniq), 1000); }},
        {"PADT whose length says more than the frame holds", tPPPoESet::AUTH_PAP, 2,
         [](PppoE_User&) { return rawPppoe(0x8863, 0xA7, 0x1234, {}, 64); }},
        {"LCP Ack whose PPPoE length says more than the frame holds", tPPPoESet::AUTH_PAP, 2,
         [](PppoE_User& u) { return rawSession(0xC021, ackOf(u.lcp_request), 300); }},
        {"LCP Ack whose own length says more than the payload holds", tPPPoESet::AUTH_PAP, 2,
         [](PppoE_User& u) {
             Bytes p = ackOf(u.lcp_request);
             p[3] = uint8_t(p[3] + 20);
             return rawSession(0xC021, p);
         }},
        {"LCP Nak whose option runs past the packet", tPPPoESet::AUTH_PAP, 2,
         [](PppoE_User& u) { return rawSession(0xC021, ppp(3, uint8_t(u.lcp.id), {0x01, 0x08, 0x05, 0xdc})); }},
        {"PAP Nak whose message runs past the packet", tPPPoESet::AUTH_PAP, 3,
         [](PppoE_User& u) { return rawSession(0xC023, ppp(3, u.auth_id, {20, 'n', 'o'})); }},
        {"CHAP Challenge whose value runs past the packet", tPPPoESet::AUTH_CHAP, 3,
         [](PppoE_User&) { return rawSession(0xC223, ppp(1, 0x21, {16, 1, 2, 3})); }},
        {"IPCP Nak whose address option runs past the packet", tPPPoESet::AUTH_NONE, 4,
         [](PppoE_User& u) { return rawSession(0x8021, ppp(3, uint8_t(u.ipcp.id), {0x03, 0x06, 198, 51})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.auth);
        tickOne();  // PADI
        if (c.stage >= 1) {
            deliver(discovery(0x07, 0, {{0x0103, user()->host_uniq}}));
            ASSERT_EQ(tickOne().code, 0x19);
        }
        if (c.stage >= 2) {
            deliver(discovery(0x65, 0x1234, {{0x0103, user()->host_uniq}}));
            ASSERT_EQ(tickOne().pppProto, 0xC021);
        }
        if (c.stage >= 3) {
            const Bytes& req = user()->lcp_request;
            const Bytes auth = c.auth == tPPPoESet::AUTH_PAP ? kAuthPap
                               : c.auth == tPPPoESet::AUTH_NONE ? Bytes{} : authChap(5);
            deliver(session(0x1234, 0xC021, ppp(1, 0x40, auth)));
            deliver(session(0x1234, 0xC021, ppp(2, req[1], Bytes(req.begin() + 4, req.end()))));
            ASSERT_EQ(tickOne().ppp, ppp(2, 0x40, auth));
            // PAP asks at once, and without authentication IPCP does; CHAP waits for the Challenge.
            const uint16_t next = c.auth == tPPPoESet::AUTH_PAP ? 0xC023 : c.auth == tPPPoESet::AUTH_NONE ? 0x8021 : 0;
            if (next != 0) {
                ASSERT_EQ(tickOne().pppProto, next);
            }
        }
        const auto state = user()->state;
        const auto step = user()->step;
        const auto phase = user()->phase;
        const auto sid = user()->session_id;
        const size_t history = user()->history().size();
        deliver(c.frame(*user()));
        EXPECT_EQ(layer->malformedDropped(), 1u);
        EXPECT_EQ(user()->history().size(), history) << "the frame was taken";
        EXPECT_EQ(user()->state, state);
        EXPECT_EQ(user()->step, step);
        EXPECT_EQ(user()->phase, phase);
        EXPECT_EQ(user()->session_id, sid);
        EXPECT_EQ(user()->fail_count, 0u);
        EXPECT_TRUE(tick().empty()) << "nothing is answered or sent again before the time-out";
    }
}

TEST_F(PppoePackerTest, LongAcNameIsCutToItsField)
{
    build();
    tickOne();
    deliver(discovery(0x07, 0, {{0x0102, Bytes(100, 'a')}}));
    EXPECT_EQ(std::string(user()->ac_name), std::string(63, 'a'));
}

TEST_F(PppoePackerTest, PadtInTheSessionFailsTheUserAndTheNextAttemptStartsWithPadi)
{
    build();
    discover();
    tickOne();  // LCP request
    deliver(discovery(0xA7, 0x1235, {}));  // another session's
    EXPECT_EQ(user()->state, PS_SEND);
    deliver(discovery(0xA7, 0x1234, {{0x0203, str("pppd failed")}}));
    EXPECT_EQ(user()->state, PS_FAILED);
    EXPECT_EQ(user()->fail_count, 1u);
    EXPECT_EQ(user()->session_id, 0u);
    expectReason({"Generic-Error: pppd failed"});
    Sent next = tickOne();
    EXPECT_EQ(next.code, 0x09);
    EXPECT_EQ(next.etherType, 0x8863);
    EXPECT_EQ(next.dst, "ff:ff:ff:ff:ff:ff");
}

TEST_F(PppoePackerTest, SessionFramesOfAnotherSessionOrSenderAreNotTaken)
{
    build();
    discover();
    tickOne();
    const size_t history = user()->history().size();
    deliver(session(0x1235, 0xC021, ppp(9, 1, {0, 0, 0, 1})));
    deliver(session(0x1234, 0xC021, ppp(9, 1, {0, 0, 0, 1}), "02:00:00:00:00:aa"));
    EXPECT_EQ(user()->history().size(), history);
    EXPECT_EQ(user()->state, PS_SEND);
}

struct LcpCase {
    const char* what;
    unsigned char auth;
    Bytes request;  // the server's options
    uint8_t code;   // of our answer
    Bytes answer;   // its options
};

TEST_F(PppoePackerTest, AnswersToTheServersLcpRequest)
{
    const Bytes accm{0x02, 0x06, 0, 0, 0, 0};
    const std::vector<LcpCase> cases = {
        {"CHAP-MD5 user, CHAP-MD5 asked: Ack verbatim", 2, cat({kMru1400, authChap(5), kMagicX}), 2,
         cat({kMru1400, authChap(5), kMagicX})},
        {"options in another order stay in it", 2, cat({kMagicX, authChap(5), kMru1400}), 2,
         cat({kMagicX, authChap(5), kMru1400})},
        {"CHAP user takes MS-CHAPv2", 2, cat({authChap(0x81), kMagicX}), 2, cat({authChap(0x81), kMagicX})},
        {"CHAP user takes MS-CHAPv1", 2, authChap(0x80), 2, authChap(0x80)},
        {"PAP user asked for CHAP: Nak naming PAP", 1, cat({kMru1400, authChap(5), kMagicX}), 3, kAuthPap},
        {"CHAP user asked for PAP: Nak naming CHAP-MD5", 2, cat({kAuthPap, kMagicX}), 3, authChap(5)},
        {"MS-CHAPv2 user asked for PAP: Nak naming MS-CHAPv2", 0x81, kAuthPap, 3, authChap(0x81)},
        {"unknown CHAP algorithm", 2, authChap(6), 3, authChap(5)},
        {"user without authentication rejects it", 0, cat({kMru1400, kAuthPap}), 4, kAuthPap},
        {"ACCM is rejected alone, verbatim", 1, cat({kMru1400, accm, kAuthPap}), 4, accm},
        {"unknown option is rejected", 1, cat({Bytes{0x42, 0x03, 0x01}, kAuthPap}), 4, Bytes{0x42, 0x03, 0x01}},
        {"our own magic number comes back", 1, Bytes{0x05, 0x06, 0x78, 0x00, 0x00, 0x83}, 3,
         Bytes{0x05, 0x06, 0x87, 0xFF, 0xFF, 0x7C}},
        {"MRU below 64", 1, Bytes{0x01, 0x04, 0x00, 0x20}, 3, Bytes{0x01, 0x04, 0x05, 0xD4}},
        {"no options at all", 1, {}, 2, {}},
    };
    for (const LcpCase& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.auth);
        discover();
        tickOne();  // our request
        deliver(session(0x1234, 0xC021, ppp(1, 0x33, c.request)));
        EXPECT_EQ(user()->state, PS_PROCESS);
        Sent a = tickOne();
        EXPECT_EQ(a.pppProto, 0xC021);
        EXPECT_EQ(a.ppp, ppp(c.code, 0x33, c.answer));
    }
}

TEST_F(PppoePackerTest, MalformedLcpRequestsAreDropped)
{
    build();
    discover();
    tickOne();
    const size_t history = user()->history().size();
    // An option running past the packet; a length field beyond the bytes.
    deliver(session(0x1234, 0xC021, {1, 1, 0, 8, 0x01, 0x09, 0x05, 0xD4}));
    deliver(session(0x1234, 0xC021, {1, 1, 0, 40, 0x01, 0x04, 0x05, 0xD4}));
    EXPECT_EQ(user()->history().size(), history);
    EXPECT_EQ(user()->state, PS_SEND);
}

TEST_F(PppoePackerTest, ServerNakOfOurMruIsTakenAndOurRequestResent)
{
    build();
    discover();
    Sent req = tickOne();
    deliver(session(0x1234, 0xC021, ppp(3, req.ppp[1], {0x01, 0x04, 0x05, 0xC8})));
    Sent again = tickOne();
    EXPECT_NE(again.ppp[1], req.ppp[1]);
    EXPECT_EQ(again.ppp, ppp(1, again.ppp[1], {0x01, 0x04, 0x05, 0xC8, 0x05, 0x06, 0x78, 0x00, 0x00, 0x83}));
    // A Nak of the old identifier changes nothing.
    deliver(session(0x1234, 0xC021, ppp(3, req.ppp[1], {0x01, 0x04, 0x05, 0x00})));
    EXPECT_EQ(user()->mru, 0x05C8);
    // A Reject drops the option from the next request.
    deliver(session(0x1234, 0xC021, ppp(4, again.ppp[1], {0x01, 0x04, 0x05, 0xC8})));
    Sent third = tickOne();
    EXPECT_EQ(third.ppp, ppp(1, third.ppp[1], {0x05, 0x06, 0x78, 0x00, 0x00, 0x83}));
    // An Ack that does not repeat our options is not our Ack.
    deliver(session(0x1234, 0xC021, ppp(2, third.ppp[1], {0x05, 0x06, 0x78, 0x00, 0x00, 0x84})));
    EXPECT_FALSE(user()->lcp.oursAcked());
}

TEST_F(PppoePackerTest, EndlessNaksFailTheAttempt)
{
    build();
    discover();
    for (int i = 0; i <= PPPoEPktLayer::kMaxFailure; ++i) {
        Sent req = tickOne();
        ASSERT_EQ(req.ppp[0], 1);
        deliver(session(0x1234, 0xC021, ppp(3, req.ppp[1], {0x01, 0x04, 0x05, 0xC8})));
    }
    expectClosedThenFailed();
    // The next attempt discovers afresh.
    EXPECT_EQ(tickOne().code, 0x09);
}

TEST_F(PppoePackerTest, EchoRequestsGetOurMagicWhateverTheirIdentifier)
{
    build();
    discover();
    tickOne();
    for (uint8_t id : {uint8_t(0x01), uint8_t(0x77), uint8_t(0xFF)}) {
        SCOPED_TRACE(int(id));
        deliver(session(0x1234, 0xC021, ppp(9, id, {0xAA, 0xBB, 0xCC, 0xDD, 'h', 'i'})));
        Sent r = tickOne();
        EXPECT_EQ(r.ppp, ppp(10, id, {0x78, 0x00, 0x00, 0x83, 'h', 'i'}));
    }
}

TEST_F(PppoePackerTest, ServerRequestAndAckSentBackToBackBothCount)
{
    build();
    discover();
    // The PADS queued our request; the server's arrive before it goes out.
    deliver(session(0x1234, 0xC021, ppp(1, 0x40, kAuthPap)));
    deliver(session(0x1234, 0xC021, ppp(9, 0x41, {0, 0, 0, 1})));
    Sent req = tickOne();
    ASSERT_EQ(req.ppp[0], 1);
    EXPECT_EQ(tickOne().ppp, ppp(2, 0x40, kAuthPap));
    EXPECT_EQ(tickOne().ppp[0], 10);
    deliver(session(0x1234, 0xC021, ppp(2, req.ppp[1], Bytes(req.ppp.begin() + 4, req.ppp.end()))));
    Sent pap = tickOne();
    EXPECT_EQ(pap.pppProto, 0xC023);
    EXPECT_EQ(pap.ppp, ppp(1, pap.ppp[1], cat({Bytes{5}, str("alice"), Bytes{6}, str("secret")})));
}

TEST_F(PppoePackerTest, AFrameTakenWhileOurPacketIsOnTheWireDoesNotSendThatPacketAgain)
{
    build();
    discover();
    // The server's Echo-Request arrives while the port sends our LCP request:
    // the capture thread queues the reply between the send and its bookkeeping.
    bool injected = false;
    port.onSend = [&](const wire::Packet&) {
        if (injected) return;
        injected = true;
        deliver(session(0x1234, 0xC021, ppp(9, 0x41, {0, 0, 0, 1})));
    };
    Sent req = tickOne();
    ASSERT_TRUE(injected);
    ASSERT_EQ(req.pppProto, 0xC021);
    ASSERT_EQ(req.ppp[0], 1);
    Sent reply = tickOne();
    EXPECT_EQ(reply.ppp, ppp(10, 0x41, {0x78, 0x00, 0x00, 0x83}));
    EXPECT_TRUE(tick().empty()) << "nothing left to send while our request waits for its answer";
    // The request is still the one the server answers.
    deliver(session(0x1234, 0xC021, ppp(2, req.ppp[1], Bytes(req.ppp.begin() + 4, req.ppp.end()))));
    EXPECT_TRUE(user()->lcp.oursAcked());
}

TEST_F(PppoePackerTest, ARefusalTakenWhileOurRequestIsOnTheWireStillClosesTheSessionFirst)
{
    build(tPPPoESet::AUTH_PAP);
    discover();
    openLcp(cat({kMru1400, kAuthPap, kMagicX}));
    // The server's Nak comes back while the port is still sending our request.
    bool injected = false;
    port.onSend = [&](const wire::Packet& frame) {
        Sent s = decode(frame);
        if (injected || s.pppProto != 0xC023 || s.ppp.size() < 2) return;
        injected = true;
        deliver(session(0x1234, 0xC023, ppp(3, s.ppp[1], {0})));
    };
    Sent pap = tickOne();
    ASSERT_TRUE(injected);
    ASSERT_EQ(pap.pppProto, 0xC023);
    expectClosedThenFailed();
}

TEST_F(PppoePackerTest, ATerminateRequestTakenWhileOurRequestIsOnTheWireIsAcknowledgedBeforeThePadt)
{
    build();
    discover();
    bool injected = false;
    port.onSend = [&](const wire::Packet&) {
        if (injected) return;
        injected = true;
        deliver(session(0x1234, 0xC021, ppp(5, 0x77, str("bye"))));
    };
    Sent req = tickOne();
    ASSERT_TRUE(injected);
    ASSERT_EQ(req.ppp[0], 1);
    Sent tack = tickOne();
    EXPECT_EQ(tack.pppProto, 0xC021);
    EXPECT_EQ(tack.ppp, ppp(6, 0x77, str("bye")));
    expectClosedThenFailed();
}

TEST_F(PppoePackerTest, PapAckThenIpcpNakGrantsTheOfferedAddress)
{
    build(tPPPoESet::AUTH_PAP);
    discover();
    openLcp(cat({kMru1400, kAuthPap, kMagicX}));
    Sent pap = tickOne();
    ASSERT_EQ(pap.pppProto, 0xC023);
    deliver(session(0x1234, 0xC023, ppp(2, uint8_t(pap.ppp[1] + 1), {0})));  // not ours
    EXPECT_EQ(user()->phase, PppoE_User::PhaseAuth);
    deliver(session(0x1234, 0xC023, ppp(2, pap.ppp[1], {0})));
    Sent ipcp = tickOne();
    ASSERT_EQ(ipcp.pppProto, 0x8021);
    runIpcp(ipcp.ppp);
    EXPECT_EQ(user()->state, PS_SUCCESS);
    EXPECT_EQ(user()->succ_count, 1u);
    EXPECT_EQ(user()->granted, 1);
    char buf[INET_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET, &user()->own_ip, buf, sizeof buf), "198.51.100.77");
    EXPECT_STREQ(inet_ntop(AF_INET, &user()->peer_ip, buf, sizeof buf), "198.51.100.2");
}

TEST_F(PppoePackerTest, IpcpSuccessWaitsForOurAckOfTheServersRequest)
{
    build(tPPPoESet::AUTH_NONE);
    discover();
    openLcp(kMru1400);
    Sent ipcp = tickOne();
    ASSERT_EQ(ipcp.pppProto, 0x8021);
    deliver(session(0x1234, 0x8021, ppp(3, ipcp.ppp[1], {0x03, 0x06, 198, 51, 100, 9})));
    Sent again = tickOne();
    deliver(session(0x1234, 0x8021, ppp(2, again.ppp[1], {0x03, 0x06, 198, 51, 100, 9})));
    // Ours is acked, the server's own request not seen yet.
    EXPECT_EQ(user()->state, PS_SEND);
    EXPECT_EQ(user()->granted, 0);
    deliver(session(0x1234, 0x8021, ppp(1, 0x61, {0x03, 0x06, 198, 51, 100, 2, 0x02, 0x06, 0x00, 0x2D, 0x0F, 0x01})));
    // IP compression is rejected; the server tries again without it.
    EXPECT_EQ(tickOne().ppp, ppp(4, 0x61, {0x02, 0x06, 0x00, 0x2D, 0x0F, 0x01}));
    EXPECT_EQ(user()->state, PS_SEND);
    deliver(session(0x1234, 0x8021, ppp(1, 0x62, {0x03, 0x06, 198, 51, 100, 2})));
    EXPECT_EQ(user()->state, PS_PROCESS);
    EXPECT_EQ(tickOne().ppp, ppp(2, 0x62, {0x03, 0x06, 198, 51, 100, 2}));
    EXPECT_EQ(user()->state, PS_SUCCESS);
    EXPECT_EQ(user()->granted, 1);
}

TEST_F(PppoePackerTest, IpcpRequestThatOvertakesOurLcpAckIsStillAnswered)
{
    build(tPPPoESet::AUTH_NONE);
    discover();
    Sent req = tickOne();
    deliver(session(0x1234, 0xC021, ppp(2, req.ppp[1], Bytes(req.ppp.begin() + 4, req.ppp.end()))));
    deliver(session(0x1234, 0xC021, ppp(1, 0x40, kMru1400)));
    // The server has our Ack as soon as it is on the wire and opens IPCP at once.
    deliver(session(0x1234, 0x8021, ppp(1, 0x50, {0x03, 0x06, 198, 51, 100, 2})));
    EXPECT_EQ(tickOne().ppp, ppp(2, 0x40, kMru1400));
    EXPECT_EQ(tickOne().ppp, ppp(2, 0x50, {0x03, 0x06, 198, 51, 100, 2}));
    Sent ipcp = tickOne();
    ASSERT_EQ(ipcp.pppProto, 0x8021);
    ASSERT_EQ(ipcp.ppp[0], 1);
    deliver(session(0x1234, 0x8021, ppp(3, ipcp.ppp[1], {0x03, 0x06, 198, 51, 100, 9})));
    Sent again = tickOne();
    deliver(session(0x1234, 0x8021, ppp(2, again.ppp[1], {0x03, 0x06, 198, 51, 100, 9})));
    EXPECT_EQ(user()->state, PS_SUCCESS);
    // Before the session there is no IPCP to answer.
    build(tPPPoESet::AUTH_NONE);
    tickOne();
    const size_t history = user()->history().size();
    deliver(session(0, 0x8021, ppp(1, 0x50, {0x03, 0x06, 198, 51, 100, 2})));
    EXPECT_EQ(user()->history().size(), history);
}

struct IpcpFailCase {
    const char* what;
    Bytes answer;  // to our request, by identifier
};

TEST_F(PppoePackerTest, IpcpRejectOrAnAckWithoutAddressIsAFailure)
{
    const std::vector<IpcpFailCase> cases = {
        {"Configure-Reject", {4, 0, 0, 10, 0x03, 0x06, 0, 0, 0, 0}},
        {"Ack of 0.0.0.0", {2, 0, 0, 10, 0x03, 0x06, 0, 0, 0, 0}},
    };
    for (const IpcpFailCase& c : cases) {
        SCOPED_TRACE(c.what);
        build(tPPPoESet::AUTH_NONE);
        discover();
        openLcp({});
        Sent ipcp = tickOne();
        Bytes a = c.answer;
        a[1] = ipcp.ppp[1];
        deliver(session(0x1234, 0x8021, a));
        expectClosedThenFailed();
        EXPECT_EQ(user()->granted, 0);
    }
}

struct AuthCase {
    const char* what;
    unsigned char kind;
    uint8_t algorithm;  // CHAP: in the server's LCP request
    bool serverAgrees;  // the server answers Success / Ack, else Failure / Nak
    bool rightId;       // its answer carries our identifier
    bool forgedProof;   // MS-CHAPv2: the Success carries a wrong S= value
    uint16_t state;
    std::vector<std::string> quoted = {};  // the server's words the reason repeats
};

TEST_F(PppoePackerTest, AuthenticationOutcomes)
{
    const std::vector<AuthCase> cases = {
        {"PAP Ack", 1, 0, true, true, false, PS_PROCESS},
        {"PAP Nak is a failure", 1, 0, false, true, false, PS_FAILED, {"Login incorrect"}},
        {"CHAP-MD5 Success", 2, 5, true, true, false, PS_PROCESS},
        {"CHAP-MD5 Success of another identifier", 2, 5, true, false, false, PS_SEND},
        {"CHAP-MD5 Failure", 2, 5, false, true, false, PS_FAILED, {"E=691 R=0 V=3"}},
        {"MS-CHAPv1 Success", 2, 0x80, true, true, false, PS_PROCESS},
        {"MS-CHAPv1 Failure", 2, 0x80, false, true, false, PS_FAILED, {"E=691"}},
        {"MS-CHAPv2 Success with the right proof", 2, 0x81, true, true, false, PS_PROCESS},
        {"MS-CHAPv2 Success with a forged proof", 2, 0x81, true, true, true, PS_FAILED},
        {"MS-CHAPv2 Failure", 2, 0x81, false, true, false, PS_FAILED, {"E=691"}},
    };
    for (const AuthCase& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.kind);
        discover();
        const bool isPap = c.kind == tPPPoESet::AUTH_PAP;
        openLcp(isPap ? kAuthPap : authChap(c.algorithm));
        uint8_t id = 0;
        Bytes proof;
        if (isPap) {
            Sent pap = tickOne();
            ASSERT_EQ(pap.pppProto, 0xC023);
            id = pap.ppp[1];
        } else {
            EXPECT_EQ(tick().size(), 0u);  // waiting for the Challenge
            const size_t n = c.algorithm == 0x80 ? 8 : 16;
            Bytes value(n);
            for (size_t i = 0; i < n; ++i) value[i] = uint8_t(0xA0 + i);
            deliver(session(0x1234, 0xC223, ppp(1, 0x21, cat({Bytes{uint8_t(n)}, value, str("ac")}))));
            Sent resp = tickOne();
            ASSERT_EQ(resp.pppProto, 0xC223);
            ASSERT_EQ(resp.ppp[0], 2);
            EXPECT_EQ(resp.ppp[1], 0x21);
            id = 0x21;
            const Bytes name = str("alice");
            if (c.algorithm == 5) {
                auto md5 = chap::md5Response(0x21, "secret", value.data(), value.size());
                EXPECT_EQ(resp.ppp, ppp(2, 0x21, cat({Bytes{16}, Bytes(md5.begin(), md5.end()), name})));
            } else {
                ASSERT_EQ(resp.ppp.size(), 4u + 1 + 49 + 5);
                EXPECT_EQ(resp.ppp[4], 49);
                if (c.algorithm == 0x80) {
                    EXPECT_EQ(Bytes(resp.ppp.begin() + 5, resp.ppp.begin() + 54),
                              chap::msChapV1Response(value.data(), "secret"));
                } else {
                    const uint8_t* peer = resp.ppp.data() + 5;
                    uint8_t nt[24];
                    mschap::GenerateNTResponse(value.data(), peer, "alice", "secret", nt);
                    EXPECT_EQ(Bytes(resp.ppp.begin() + 29, resp.ppp.begin() + 53), Bytes(nt, nt + 24));
                    std::string s = mschap::GenerateAuthenticatorResponse("secret", nt, peer, value.data(), "alice");
                    if (c.forgedProof) s[5] = s[5] == '0' ? '1' : '0';
                    proof = str(s + " M=welcome");
                }
            }
        }
        const uint8_t answerId = c.rightId ? id : uint8_t(id + 1);
        const uint8_t code = c.serverAgrees ? 2 : 3;  // PAP Ack/Nak
        if (isPap)
            deliver(session(0x1234, 0xC023,
                            ppp(code, answerId, c.serverAgrees ? Bytes{0} : cat({Bytes{15}, str("Login incorrect")}))));
        else if (c.serverAgrees)
            deliver(session(0x1234, 0xC223, ppp(3, answerId, proof.empty() ? str("welcome") : proof)));
        else
            deliver(session(0x1234, 0xC223, ppp(4, answerId, str("E=691 R=0 V=3"))));
        if (c.state == PS_FAILED) {
            // A refusal, not a time-out: the session is closed at once.
            expectClosedThenFailed();
            expectReason(c.quoted);
        } else {
            EXPECT_EQ(user()->state, c.state);
        }
        if (c.state == PS_PROCESS) {
            Sent ipcp = tickOne();
            EXPECT_EQ(ipcp.pppProto, 0x8021);
        }
    }
}

// The history keeps a user's newest records only: a whole session, from the PADI
// through CHAP to the address after a Nak and the PADT of the next attempt, must
// fit in it.
TEST_F(PppoePackerTest, AWholeSessionFitsInTheBoundedHistory)
{
    build(tPPPoESet::AUTH_CHAP, 1, "secret", LOOP_ENDLESS);
    discover();
    openLcp(authChap(5));
    EXPECT_EQ(tick().size(), 0u);  // waiting for the Challenge
    Bytes value(16, 0xA5);
    deliver(session(0x1234, 0xC223, ppp(1, 0x21, cat({Bytes{16}, value, str("ac")}))));
    ASSERT_EQ(tickOne().pppProto, 0xC223);
    deliver(session(0x1234, 0xC223, ppp(3, 0x21, str("welcome"))));
    runIpcp(tickOne().ppp);
    ASSERT_EQ(user()->state, PS_SUCCESS);
    ASSERT_EQ(tickOne().code, 0xA7);  // the next attempt closes the session first
    const size_t records = user()->history().size() + user()->pending().size();
    EXPECT_LE(records, PktUser::kHistoryLimit) << records << " records";
    EXPECT_EQ(user()->droppedRecords(), 0u);
    ASSERT_FALSE(user()->history().empty());
    const wire::Packet first = user()->history().front().getPacket();
    const auto* padi = first.getLayer<wire::PppoeDiscoveryLayer>();
    ASSERT_NE(padi, nullptr);
    EXPECT_EQ(padi->code(), 0x09);
}

TEST_F(PppoePackerTest, TerminateRequestIsAckedThenTheAttemptFails)
{
    build();
    discover();
    tickOne();
    deliver(session(0x1234, 0xC021, ppp(5, 0x09, str("bye"))));
    EXPECT_EQ(user()->state, PS_PROCESS);
    EXPECT_EQ(tickOne().ppp, ppp(6, 0x09, str("bye")));
    expectClosedThenFailed();
}

TEST_F(PppoePackerTest, ServersOfManyUsersReachOnlyTheirOwnUser)
{
    build(tPPPoESet::AUTH_PAP, 3);
    std::vector<Sent> padis = tick();
    ASSERT_EQ(padis.size(), 3u);
    // Only user 1 is offered.
    deliver(discovery(0x07, 0, {{0x0103, user(1)->host_uniq}}, kAcMac, "02:00:00:00:01:02"));
    EXPECT_EQ(user(0)->step, 0x09);
    EXPECT_EQ(user(1)->step, 0x19);
    EXPECT_EQ(user(2)->step, 0x09);
    EXPECT_NE(user(0)->host_uniq, user(1)->host_uniq);
}

TEST_F(PppoePackerTest, AnotherControlProtocolIsRejectedOnceLcpIsOpen)
{
    build(tPPPoESet::AUTH_NONE);
    discover();
    const Bytes ipv6cp = ppp(1, 0x12, {0x01, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8});
    // Before LCP is open there is nothing to reject it with: dropped.
    deliver(session(0x1234, 0x8057, ipv6cp));
    EXPECT_EQ(tickOne().ppp[0], 1) << "our LCP request alone";
    EXPECT_TRUE(tick().empty());
    openLcpAfterRequest();
    EXPECT_EQ(tickOne().pppProto, 0x8021) << "our IPCP request";
    // A peer whose IPv6CP request were acknowledged would wait for ours for
    // ever: the protocol is rejected, with the rejected packet after its number.
    deliver(session(0x1234, 0x8057, ipv6cp));
    Sent a = tickOne();
    EXPECT_EQ(a.pppProto, 0xC021);
    ASSERT_GE(a.ppp.size(), 6u);
    EXPECT_EQ(a.ppp[0], 8) << "Protocol-Reject";
    EXPECT_EQ(Bytes(a.ppp.begin() + 4, a.ppp.end()), cat({Bytes{0x80, 0x57}, ipv6cp}));
    EXPECT_EQ(a.ppp[3], 4 + 2 + ipv6cp.size());
    // Data of a protocol that is no control protocol is not the user's.
    const size_t history = user()->history().size();
    deliver(session(0x1234, 0x0021, ppp(1, 1, {0, 0, 0, 0})));
    EXPECT_EQ(user()->history().size(), history);
}

TEST_F(PppoePackerTest, EndlessUsersCloseTheirSessionBeforeTheNextAttempt)
{
    build(tPPPoESet::AUTH_NONE, 1, "secret", LOOP_ENDLESS);
    discover();
    openLcp({});
    runIpcp(tickOne().ppp);
    ASSERT_EQ(user()->state, PS_SUCCESS);
    Sent padt = tickOne();
    EXPECT_EQ(padt.code, 0xA7);
    EXPECT_EQ(padt.sid, 0x1234);
    EXPECT_EQ(padt.dst, kAcMac);
    EXPECT_EQ(countTag(padt, 0x0104), 0);  // the cookie belongs to the PADR alone
    Sent padi = tickOne();
    EXPECT_EQ(padi.code, 0x09);
    EXPECT_EQ(padi.dst, "ff:ff:ff:ff:ff:ff");
    EXPECT_EQ(user()->granted, 0);
    EXPECT_EQ(user()->own_ip, 0u);
    EXPECT_EQ(user()->succ_count, 1u);
}

TEST_F(PppoePackerTest, TaggedUsersCarryThePppoeTypeInsideTheirVlanTag)
{
    build(tPPPoESet::AUTH_PAP, 1, "secret", 0, 42);
    tickOne();
    wire::Packet padi = port.sent().back();
    ASSERT_GE(padi.size(), 18u);
    EXPECT_EQ(padi.data()[12] << 8 | padi.data()[13], 0x8100);
    EXPECT_EQ((padi.data()[14] << 8 | padi.data()[15]) & 0x0FFF, 42);
    EXPECT_EQ(padi.data()[16] << 8 | padi.data()[17], 0x8863);
    deliver(discovery(0x07, 0, {}));
    tickOne();
    deliver(discovery(0x65, 0x0101, {}));
    tickOne();
    wire::Packet lcp = port.sent().back();
    EXPECT_EQ(lcp.data()[12] << 8 | lcp.data()[13], 0x8100);
    EXPECT_EQ(lcp.data()[16] << 8 | lcp.data()[17], 0x8864);
}

TEST_F(PppoePackerTest, ATimeOutInTheSessionClosesItAtTheNextAttempt)
{
    build(tPPPoESet::AUTH_CHAP);
    discover();
    openLcp(authChap(5));
    // The Challenge never comes.
    clock.advanceMs(3001);
    EXPECT_TRUE(tick().empty());
    EXPECT_EQ(user()->state, PS_TIMEOUT);
    EXPECT_EQ(user()->fail_count, 1u);
    Sent padt = tickOne();
    EXPECT_EQ(padt.code, 0xA7);
    EXPECT_EQ(padt.sid, 0x1234);
    Sent padi = tickOne();
    EXPECT_EQ(padi.code, 0x09);
    EXPECT_EQ(padi.etherType, 0x8863);
    // The new attempt negotiates from scratch.
    EXPECT_EQ(user()->phase, PppoE_User::PhaseDiscovery);
    EXPECT_EQ(user()->auth_protocol, 0xC223);
    EXPECT_EQ(user()->lcp.state, CpState::Initial);
    EXPECT_EQ(user()->ipcp.state, CpState::Initial);
}

TEST_F(PppoePackerTest, EveryFrameOfANegotiationDecodesCleanlyInTshark)
{
    if (!testsupport::tsharkAvailable()) GTEST_SKIP() << "tshark not installed";
    build(tPPPoESet::AUTH_PAP);
    discover();
    openLcp(cat({kMru1400, kAuthPap, kMagicX}));
    deliver(session(0x1234, 0xC021, ppp(9, 0x07, {1, 2, 3, 4})));
    Sent pap = tickOne();
    tickOne();  // the Echo-Reply
    deliver(session(0x1234, 0xC023, ppp(2, pap.ppp[1], {0})));
    runIpcp(tickOne().ppp);
    ASSERT_EQ(user()->state, PS_SUCCESS);
    std::vector<testsupport::Frame> frames;
    for (const wire::Packet& p : port.sent()) frames.emplace_back(p.data(), p.data() + p.size());
    ASSERT_GE(frames.size(), 9u);
    testsupport::TsharkResult r =
        testsupport::tsharkDecode(frames, {"pppoe.code", "pppoe.session_id", "ppp.protocol", "ppp.code", "pap.code",
                                           "ipcp.opt.ip_address"});
    ASSERT_TRUE(r.ran) << r.error;
    EXPECT_EQ(testsupport::tsharkProblems(r), "");
    ASSERT_EQ(r.frames.size(), frames.size());
    EXPECT_EQ(r.frames[0].value("pppoe.code"), "0x09");
    EXPECT_EQ(r.frames[1].value("pppoe.code"), "0x19");
    EXPECT_EQ(r.frames[2].value("ppp.code"), "1");
    EXPECT_EQ(r.frames[2].value("pppoe.session_id"), "0x1234");
    EXPECT_EQ(r.frames.back().value("ipcp.opt.ip_address"), "198.51.100.77");
}

TEST_F(PppoePackerTest, UnansweredRequestsGoAgainThenAPeerThatStartsLateStillGetsOurRequest)
{
    // A concentrator whose PPP side starts late never saw our first requests.
    build(tPPPoESet::AUTH_NONE, 1, "secret", 0, -1, 60000);
    discover();
    Sent first = tickOne();
    ASSERT_EQ(first.ppp[0], 1);
    clock.advanceMs(PPPoEPktLayer::kRestartMs - 100);
    EXPECT_TRUE(tick().empty()) << "no repeat before the restart timer ran out";
    for (int i = 2; i <= PPPoEPktLayer::kMaxConfigure; ++i) {
        SCOPED_TRACE(i);
        clock.advanceMs(PPPoEPktLayer::kRestartMs);
        EXPECT_TRUE(tick().empty()) << "the tick that notices the timer queues the repeat";
        Sent again = tickOne();
        EXPECT_EQ(again.pppProto, 0xC021);
        EXPECT_EQ(again.ppp, first.ppp) << "the same request, the same identifier";
    }
    clock.advanceMs(PPPoEPktLayer::kRestartMs);
    EXPECT_TRUE(tick().empty()) << "Max-Configure requests in all";
    EXPECT_EQ(user()->lcp.state, CpState::Stopped);
    EXPECT_EQ(user()->state, PS_SEND) << "Stopped waits for the peer";
    clock.advanceMs(PPPoEPktLayer::kRestartMs);
    EXPECT_TRUE(tick().empty()) << "nothing more of ours while Stopped";

    // The peer's own request at last: our new request goes first, then the Ack.
    deliver(session(0x1234, 0xC021, ppp(1, 0x40, kMagicX)));
    Sent fresh = tickOne();
    EXPECT_EQ(fresh.pppProto, 0xC021);
    ASSERT_EQ(fresh.ppp[0], 1);
    EXPECT_NE(fresh.ppp[1], first.ppp[1]) << "a new identifier";
    EXPECT_EQ(Bytes(fresh.ppp.begin() + 4, fresh.ppp.end()), Bytes(first.ppp.begin() + 4, first.ppp.end()));
    EXPECT_EQ(tickOne().ppp, ppp(2, 0x40, kMagicX));
    EXPECT_EQ(user()->lcp.state, CpState::AckSent);
    // A fresh restart counter: the new request goes again on the timer.
    clock.advanceMs(PPPoEPktLayer::kRestartMs);
    tick();
    EXPECT_EQ(tickOne().ppp, fresh.ppp);
    // Answered, LCP opens and IPCP starts.
    deliver(session(0x1234, 0xC021, ppp(2, fresh.ppp[1], Bytes(fresh.ppp.begin() + 4, fresh.ppp.end()))));
    EXPECT_TRUE(user()->lcp.opened());
    EXPECT_EQ(tickOne().pppProto, 0x8021);
}

TEST_F(PppoePackerTest, WhatArrivesWhileStopped)
{
    struct Case {
        const char* what;
        unsigned char auth;
        uint16_t proto;  // of the protocol that stopped
        Bytes arrives;   // from the server, with `kOld` for the identifier of our given-up request
        std::vector<uint8_t> codes;  // of what we send, in order
        CpState after;               // once it is sent
    };
    const uint8_t kOld = 0;  // replaced by our request's identifier
    const std::vector<Case> cases = {
        {"LCP request we accept: request, Ack", 0, 0xC021, ppp(1, 0x40, kMagicX), {1, 2}, CpState::AckSent},
        {"LCP request we refuse: request, Nak", 1, 0xC021, ppp(1, 0x41, authChap(5)), {1, 3}, CpState::ReqSent},
        {"a late Ack of our request: Terminate-Ack", 0, 0xC021, ppp(2, kOld), {6}, CpState::Stopped},
        {"a late Nak of our request: Terminate-Ack", 0, 0xC021, ppp(3, kOld, kMru1400), {6}, CpState::Stopped},
        {"IPCP request: request, Ack", 0, 0x8021, ppp(1, 0x50, {0x03, 0x06, 198, 51, 100, 2}), {1, 2},
         CpState::AckSent},
        {"a late IPCP Nak: Terminate-Ack", 0, 0x8021, ppp(3, kOld, {0x03, 0x06, 198, 51, 100, 77}), {6},
         CpState::Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.auth, 1, "secret", 0, -1, 60000);
        discover();
        Sent ours = tickOne();
        if (c.proto == 0x8021) {
            openLcpAfterRequest();
            if (c.auth == tPPPoESet::AUTH_NONE) ours = tickOne();
        }
        ASSERT_EQ(ours.pppProto, c.proto);
        for (int i = 1; i <= PPPoEPktLayer::kMaxConfigure; ++i) {
            clock.advanceMs(PPPoEPktLayer::kRestartMs);
            tick();
            if (i < PPPoEPktLayer::kMaxConfigure) {
                ASSERT_EQ(tickOne().ppp, ours.ppp);
            }
        }
        const ControlProtocol& cp = c.proto == 0xC021 ? user()->lcp : user()->ipcp;
        ASSERT_EQ(cp.state, CpState::Stopped);
        Bytes in = c.arrives;
        if (in[1] == kOld && in[0] != 1) in[1] = ours.ppp[1];
        deliver(session(0x1234, c.proto, in));
        for (uint8_t code : c.codes) {
            Sent out = tickOne();
            EXPECT_EQ(out.pppProto, c.proto);
            ASSERT_FALSE(out.ppp.empty());
            EXPECT_EQ(out.ppp[0], code);
            if (code == 1) {
                EXPECT_NE(out.ppp[1], ours.ppp[1]) << "a new identifier";
            } else {
                EXPECT_EQ(out.ppp[1], in[1]) << "the answer carries the identifier it answers";
            }
        }
        EXPECT_TRUE(tick().empty());
        EXPECT_EQ(cp.state, c.after);
        EXPECT_EQ(user()->state, PS_SEND);
    }
}

TEST_F(PppoePackerTest, StoppedWaitsForThePeerThenTheAttemptTimesOut)
{
    struct Case {
        int timeoutMs;
        uint64_t restartMs;  // the restart timer never waits longer than the time-out
        uint64_t waitMs;     // Stopped waits at least two restart intervals of a peer
    };
    for (const Case& c : std::vector<Case>{{1000, 1000, PPPoEPktLayer::kStoppedWaitMs},
                                           {3000, PPPoEPktLayer::kRestartMs, PPPoEPktLayer::kStoppedWaitMs},
                                           {20000, PPPoEPktLayer::kRestartMs, 20000}}) {
        SCOPED_TRACE(c.timeoutMs);
        build(tPPPoESet::AUTH_NONE, 1, "secret", 0, -1, c.timeoutMs);
        discover();
        Sent first = tickOne();
        clock.advanceMs(c.restartMs - 1);
        EXPECT_TRUE(tick().empty());
        for (int i = 2; i <= PPPoEPktLayer::kMaxConfigure; ++i) {
            clock.advanceMs(c.restartMs);
            tick();
            ASSERT_EQ(tickOne().ppp, first.ppp) << i;
        }
        clock.advanceMs(c.restartMs);
        tick();
        ASSERT_EQ(user()->lcp.state, CpState::Stopped);
        clock.advanceMs(c.waitMs);
        EXPECT_TRUE(tick().empty());
        EXPECT_EQ(user()->state, PS_SEND);
        clock.advanceMs(2);
        EXPECT_TRUE(tick().empty());
        EXPECT_EQ(user()->state, PS_TIMEOUT);
        EXPECT_EQ(user()->fail_count, 1u);
    }
}

TEST_F(PppoePackerTest, ARepeatGoesBeforeTheTimeOutOnALateTickAndStopsOnceAnswered)
{
    build(tPPPoESet::AUTH_PAP);  // time-out 3 s, as long as the restart timer
    discover();
    openLcp(cat({kAuthPap, kMagicX}));
    Sent pap = tickOne();
    ASSERT_EQ(pap.pppProto, 0xC023);
    // A busy machine's tick comes long after both timers ran out.
    clock.advanceMs(5000);
    EXPECT_TRUE(tick().empty());
    EXPECT_NE(user()->state, PS_TIMEOUT);
    EXPECT_EQ(tickOne().ppp, pap.ppp) << "the PAP request repeats too";
    deliver(session(0x1234, 0xC023, ppp(2, pap.ppp[1], {0})));
    Sent ipcp = tickOne();
    ASSERT_EQ(ipcp.pppProto, 0x8021);
    clock.advanceMs(PPPoEPktLayer::kRestartMs);
    tick();
    EXPECT_EQ(tickOne().ppp, ipcp.ppp);
    // Answered (the server Naks our address and asks its own), nothing repeats.
    runIpcp(ipcp.ppp);
    clock.advanceMs(PPPoEPktLayer::kRestartMs);
    tick();
    EXPECT_EQ(user()->state, PS_SUCCESS);
}

TEST_F(PppoePackerTest, UnansweredPapRequestsFailTheAttemptWithTheReason)
{
    build(tPPPoESet::AUTH_PAP, 1, "secret", 0, -1, 60000);
    discover();
    openLcp(cat({kAuthPap, kMagicX}));
    Sent pap = tickOne();
    for (int i = 2; i <= PPPoEPktLayer::kMaxConfigure; ++i) {
        clock.advanceMs(PPPoEPktLayer::kRestartMs);
        tick();
        ASSERT_EQ(tickOne().ppp, pap.ppp) << i;
    }
    clock.advanceMs(PPPoEPktLayer::kRestartMs);
    EXPECT_TRUE(tick().empty());
    // The authenticator never asks again: the session is closed and the row says why.
    expectClosedThenFailed();
    expectReason();
    EXPECT_NE(user()->last_error.find("PAP"), std::string::npos) << user()->last_error;
}

TEST_F(PppoePackerTest, APeerThatNeverConvergesStillEndsTheAttempt)
{
    // A PAP user and a server that insists on CHAP: every request gets our Nak.
    build(tPPPoESet::AUTH_PAP, 1, "secret", 0, -1, 60000);
    discover();
    tickOne();
    for (int i = 1; i <= PPPoEPktLayer::kMaxRequests; ++i) {
        deliver(session(0x1234, 0xC021, ppp(1, uint8_t(i), authChap(5))));
        ASSERT_EQ(tickOne().ppp, ppp(3, uint8_t(i), kAuthPap)) << i;
    }
    deliver(session(0x1234, 0xC021, ppp(1, 0xF0, authChap(5))));
    expectClosedThenFailed();
    expectReason();
    EXPECT_NE(user()->last_error.find("LCP"), std::string::npos) << user()->last_error;
}

TEST_F(PppoePackerTest, AnEstablishedSessionKeepsAnsweringEchoesUntilTheServerEndsIt)
{
    for (bool byPadt : {false, true}) {
        SCOPED_TRACE(byPadt ? "PADT" : "Terminate-Request");
        build(tPPPoESet::AUTH_NONE);
        establish();
        ASSERT_EQ(user()->state, PS_SUCCESS);
        tick();
        // The attempt is over, the session is not: the user stays to answer.
        EXPECT_TRUE(layer->isOver());
        EXPECT_TRUE(layer->IsStart());
        EXPECT_EQ(layer->onlineIds(), std::vector<uint32_t>{0});
        for (uint8_t id : {uint8_t(0x21), uint8_t(0x22), uint8_t(0x23)}) {
            clock.advanceMs(1000);
            deliver(session(0x1234, 0xC021, ppp(9, id, {0x11, 0x22, 0x33, 0x44})));
            EXPECT_EQ(tickOne().ppp, ppp(10, id, {0x78, 0x00, 0x00, 0x83}));
        }
        EXPECT_TRUE(tick().empty());
        EXPECT_EQ(user()->state, PS_SUCCESS);
        EXPECT_EQ(user()->succ_count, 1u);
        EXPECT_EQ(user()->fail_count, 0u);
        EXPECT_EQ(user()->session_end, "");
        if (byPadt) {
            deliver(discovery(0xA7, 0x1234, {}));
            EXPECT_TRUE(tick().empty());
        } else {
            deliver(session(0x1234, 0xC021, ppp(5, 0x30, str("bye"))));
            EXPECT_EQ(tickOne().ppp, ppp(6, 0x30, str("bye")));
        }
        tick();
        // The server ended the session: the success stands and the user is gone.
        EXPECT_EQ(user()->state, PS_SUCCESS);
        EXPECT_EQ(user()->succ_count, 1u);
        EXPECT_EQ(user()->fail_count, 0u);
        EXPECT_EQ(user()->session_id, 0u);
        // The row tells the session is closed.
        EXPECT_TRUE(testsupport::readsInChinese(user()->session_end, {})) << user()->session_end;
        EXPECT_TRUE(layer->onlineIds().empty());
        deliver(session(0x1234, 0xC021, ppp(9, 0x31, {0, 0, 0, 1})));
        EXPECT_TRUE(tick().empty()) << "a closed session answers nothing";
        EXPECT_FALSE(layer->IsStart());
        layer.reset();
    }
}

TEST_F(PppoePackerTest, HeldSessionsLeaveTheirSlotToTheUsersStillToRun)
{
    // One user at a time: the first one's open session must not stop the second.
    build(tPPPoESet::AUTH_NONE, 2, "secret", 0, -1, 3000, 1);
    establish();
    ASSERT_EQ(user(0)->state, PS_SUCCESS);
    std::vector<Sent> next = tick();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].code, 0x09) << "user 1's PADI";
    EXPECT_EQ(layer->onlineIds(), (std::vector<uint32_t>{0, 1}));
}

TEST_F(PppoePackerTest, StopClosesEveryOpenSessionWithATerminateRequestAndAPadt)
{
    // One at a time: user 0 is established, then user 1 gets as far as LCP.
    build(tPPPoESet::AUTH_NONE, 2, "secret", 0, -1, 3000, 1);
    establish();
    ASSERT_EQ(tickOne().code, 0x09);
    deliver(discovery(0x07, 0, {}, kAcMac, "02:00:00:00:01:02"));
    tick();
    deliver(discovery(0x65, 0x0777, {}, kAcMac, "02:00:00:00:01:02"));
    tick();
    ASSERT_EQ(user(1)->session_id, 0x0777u);
    const size_t before = port.sentCount();
    layer->Stop();
    std::vector<wire::Packet> all = port.sent();
    std::vector<Sent> sent;
    for (size_t i = before; i < all.size(); ++i) sent.push_back(decode(all[i]));
    ASSERT_EQ(sent.size(), 4u);
    for (int k = 0; k < 2; ++k) {
        const uint16_t sid = k == 0 ? 0x1234 : 0x0777;
        SCOPED_TRACE(k);
        EXPECT_EQ(sent[k].pppProto, 0xC021);
        EXPECT_EQ(sent[k].sid, sid);
        ASSERT_GE(sent[k].ppp.size(), 4u);
        EXPECT_EQ(sent[k].ppp[0], 5) << "Terminate-Request";
        EXPECT_EQ(sent[k].dst, kAcMac);
        EXPECT_EQ(sent[2 + k].code, 0xA7);
        EXPECT_EQ(sent[2 + k].sid, sid);
        EXPECT_EQ(sent[2 + k].dst, kAcMac);
    }
    EXPECT_EQ(user(0)->state, PS_SUCCESS);
    EXPECT_EQ(user(0)->granted, 1);
    // Stopping again, or destroying the packer, sends nothing more.
    layer->Stop();
    layer.reset();
    EXPECT_EQ(port.sentCount(), before + 4);
}

TEST(PppoeUserImage, StoredFieldsRoundTripIn496Bytes)
{
    PppoE_User u;
    u.id = 7;
    u.state = PS_PROCESS;
    u.ppp_code = 3;
    u.ppp_protocol = 0xC223;
    std::strcpy(u.name, "alice");
    std::strcpy(u.password, "pw");
    u.session_id = 0x1234;
    u.identifier = 9;
    u.payload = {1, 2, 3};
    const uint8_t server[6] = {2, 0, 0, 0, 0, 0xfe};
    std::memcpy(u.server_mac, server, 6);
    u.auth_protocol = 0xC223;
    u.chap_algorithm = 0x81;
    u.mru = 1400;
    u.magic = 0x01020304;
    u.ipv4 = htonl(0xC6336405);
    u.granted = 1;
    std::strcpy(u.ac_name, "ac-7");

    std::vector<uint8_t> img = u.storeImage();
    ASSERT_EQ(img.size(), 496u);
    EXPECT_EQ(u.struct_size(), 496u);
    struct Field {
        size_t at;
        Bytes bytes;
    };
    const std::vector<Field> fields = {
        {254, {3}},
        {256, {0x23, 0xC2}},
        {258, str("alice")},
        {322, str("pw")},
        {388, {0x34, 0x12, 0, 0}},
        {392, {9, 0, 0, 0}},
        {396, {3, 0, 0, 0}},
        {408, Bytes(server, server + 6)},
        {414, {0x23, 0xC2}},
        {416, {0x81}},
        {418, {0x78, 0x05}},
        {420, {4, 3, 2, 1}},
        {424, {198, 51, 100, 5}},
        {428, {1}},
        {429, str("ac-7")},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.at);
        EXPECT_EQ(Bytes(img.begin() + long(f.at), img.begin() + long(f.at + f.bytes.size())), f.bytes);
    }

    PppoE_User back;
    ASSERT_TRUE(back.loadImage(img.data(), img.size()));
    EXPECT_EQ(back.storeImage(), [&] {
        Bytes expect = img;
        expect[396] = 0;  // the pending packet is not stored
        return expect;
    }());
    EXPECT_EQ(back.session_id, 0x1234u);
    EXPECT_STREQ(back.ac_name, "ac-7");
    EXPECT_TRUE(back.payload.empty());

    // A text field without its terminator, or a short image, is refused whole.
    for (size_t field : {size_t(258), size_t(322), size_t(429)}) {
        Bytes bad = img;
        std::memset(&bad[field], 'x', 64);
        PppoE_User v;
        EXPECT_FALSE(v.loadImage(bad.data(), bad.size())) << field;
        EXPECT_EQ(v.id, 0u);
    }
    PppoE_User w;
    EXPECT_FALSE(w.loadImage(img.data(), 495));
}

}  // namespace
