// Each layer kind against frames python3-scapy crafted for the same values
// (fixtures/frames.txt, made by fixtures/make_frames.py): what we build must be
// those bytes, and what we parse from them must be the values scapy was given.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/tshark.h"
#include "wire/sampleframes.h"  // tests/wire

using namespace wire;
using testsupport::fromHex;
using testsupport::toHex;

namespace {

std::map<std::string, std::string> loadFixtures(const std::string& text)
{
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string name, hex;
    while (in >> name >> hex)
        out[name] = hex;
    return out;
}

std::string fixturePath(const char* file) { return std::string(ZORTA_SOURCE_DIR "/tests/wire/fixtures/") + file; }

const std::map<std::string, std::string>& fixtures()
{
    static const auto f = [] {
        std::ifstream in(fixturePath("frames.txt"));
        std::stringstream ss;
        ss << in.rdbuf();
        return loadFixtures(ss.str());
    }();
    return f;
}

Packet fixture(const std::string& name)
{
    const auto it = fixtures().find(name);
    EXPECT_NE(it, fixtures().end()) << name;
    const auto bytes = it == fixtures().end() ? std::vector<uint8_t>{} : fromHex(it->second);
    return Packet(bytes.data(), bytes.size());
}

std::vector<ProtocolType> kinds(const Packet& p)
{
    std::vector<ProtocolType> out;
    for (size_t i = 0; i < p.layerCount(); ++i)
        out.push_back(p.layerAt(i)->protocol());
    return out;
}

std::vector<uint8_t> valueOf(const TlvRecord& r) { return std::vector<uint8_t>(r.value, r.value + r.valueLength); }

using P = ProtocolType;

}  // namespace

TEST(Layers, BuildsEveryKindByteForByte)
{
    ASSERT_FALSE(fixtures().empty()) << "no fixtures at " << fixturePath("frames.txt");
    for (const auto& [name, build] : sampleframes::builders()) {
        const auto it = fixtures().find(name);
        ASSERT_NE(it, fixtures().end()) << name;
        EXPECT_EQ(toHex(build().rawPacket().bytes()), it->second) << name;
    }
}

TEST(Layers, FixturesAreWhatTheScriptMakes)
{
    std::string out, error;
    if (!testsupport::runProgram({"/usr/bin/python3", fixturePath("make_frames.py")}, &out, &error, 120)) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "python3-scapy is needed under CI: " << error;
        GTEST_SKIP() << "python3 with scapy not available: " << error;
    }
    EXPECT_EQ(loadFixtures(out), fixtures());
}

TEST(Layers, ReadsArp)
{
    const Packet req = fixture("arp_request");
    ASSERT_EQ(kinds(req), (std::vector<P>{P::Ethernet, P::Arp}));
    auto* a = req.getLayer<ArpLayer>();
    EXPECT_EQ(a->opcode(), ArpLayer::Request);
    EXPECT_EQ(a->hardwareType(), 1);
    EXPECT_EQ(a->protocolType(), 0x0800);
    EXPECT_EQ(a->senderMac(), sampleframes::client());
    EXPECT_EQ(a->senderIp(), IPv4Address("192.0.2.10"));
    EXPECT_EQ(a->targetMac(), MacAddress());
    EXPECT_EQ(a->targetIp(), IPv4Address("192.0.2.1"));
    EXPECT_EQ(req.getLayer<EthLayer>()->etherType(), 0x0806);

    // The 18 bytes of Ethernet padding after a reply are no layer.
    const Packet rep = fixture("arp_reply_padded");
    ASSERT_EQ(kinds(rep), (std::vector<P>{P::Ethernet, P::Arp}));
    EXPECT_EQ(rep.getLayer<ArpLayer>()->opcode(), ArpLayer::Reply);
    EXPECT_EQ(rep.getLayer<ArpLayer>()->senderMac(), sampleframes::server());
    EXPECT_EQ(rep.getLayer<ArpLayer>()->dataLen(), 28u);
}

TEST(Layers, ReadsIcmpEcho)
{
    struct Case {
        const char* name;
        bool request;
    } cases[] = {{"icmp_echo_request", true}, {"icmp_echo_reply", false}};
    for (const auto& c : cases) {
        const Packet p = fixture(c.name);
        ASSERT_EQ(kinds(p), (std::vector<P>{P::Ethernet, P::IPv4, P::Icmp})) << c.name;
        auto* icmp = p.getLayer<IcmpLayer>();
        EXPECT_EQ(icmp->isEchoRequest(), c.request) << c.name;
        EXPECT_EQ(icmp->isEchoReply(), !c.request) << c.name;
        EXPECT_EQ(icmp->echoId(), 0x1234) << c.name;
        EXPECT_EQ(icmp->echoSequence(), 5) << c.name;
        EXPECT_EQ(icmp->echoTimestamp(), 1700000000u) << c.name;
        EXPECT_EQ(icmp->echoData(), sampleframes::echoText()) << c.name;
        EXPECT_EQ(icmp->checksum(), icmp->calculateChecksum()) << c.name;
        EXPECT_EQ(p.getLayer<IPv4Layer>()->ipProtocol(), 1) << c.name;
    }
}

TEST(Layers, ReadsEachIgmpVersion)
{
    struct Case {
        const char* name;
        ProtocolType kind;
        uint8_t type;
    } cases[] = {
        {"igmp_v1_report", P::IgmpV1, IgmpV1Report},
        {"igmp_v2_leave", P::IgmpV2, IgmpLeaveGroup},
        {"igmp_v2_query", P::IgmpV2, IgmpMembershipQuery},
        {"igmp_v3_query", P::IgmpV3, IgmpMembershipQuery},
        {"igmp_v3_report", P::IgmpV3, IgmpV3Report},
    };
    for (const auto& c : cases) {
        const Packet p = fixture(c.name);
        ASSERT_EQ(kinds(p), (std::vector<P>{P::Ethernet, P::IPv4, c.kind})) << c.name;
        auto* igmp = p.getLayer<IgmpLayer>();
        EXPECT_EQ(igmp->type(), c.type) << c.name;
        EXPECT_EQ(igmp->checksum(), igmp->calculateChecksum()) << c.name;
        auto* ip = p.getLayer<IPv4Layer>();
        EXPECT_EQ(ip->ttl(), 1) << c.name;
        EXPECT_EQ(ip->getOption(148).valueLength, 2u) << c.name;
    }
    EXPECT_EQ(fixture("igmp_v1_report").getLayer<IgmpV1Layer>()->groupAddress(), IPv4Address("239.1.2.3"));
    EXPECT_EQ(fixture("igmp_v2_leave").getLayer<IgmpV2Layer>()->groupAddress(), IPv4Address("239.1.2.3"));
    EXPECT_EQ(fixture("igmp_v2_query").getLayer<IgmpV2Layer>()->maxResponseTime(), 100);

    const Packet q = fixture("igmp_v3_query");
    auto* query = q.getLayer<IgmpV3QueryLayer>();
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->groupAddress(), IPv4Address("239.1.2.3"));
    EXPECT_EQ(query->maxResponseCode(), 100);
    EXPECT_TRUE(query->suppressFlag());
    EXPECT_EQ(query->qrv(), 2);
    EXPECT_EQ(query->sqrv(), 0x0A);
    EXPECT_EQ(query->qqic(), 125);
    EXPECT_EQ(query->sources(), (std::vector<IPv4Address>{IPv4Address("198.51.100.1"), IPv4Address("198.51.100.2")}));

    const Packet r = fixture("igmp_v3_report");
    auto* report = r.getLayer<IgmpV3ReportLayer>();
    ASSERT_NE(report, nullptr);
    const auto recs = report->groupRecords();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].recordType, 4);
    EXPECT_EQ(recs[0].group, IPv4Address("239.1.2.3"));
    EXPECT_TRUE(recs[0].sources.empty());
    EXPECT_EQ(recs[1].recordType, 1);
    EXPECT_EQ(recs[1].group, IPv4Address("239.1.2.4"));
    EXPECT_EQ(recs[1].sources, std::vector<IPv4Address>{IPv4Address("198.51.100.9")});
}

TEST(Layers, ReadsDhcp)
{
    const Packet d = fixture("dhcp_discover");
    ASSERT_EQ(kinds(d), (std::vector<P>{P::Ethernet, P::IPv4, P::Udp, P::Dhcp}));
    auto* disc = d.getLayer<DhcpLayer>();
    EXPECT_EQ(disc->op(), 1);
    EXPECT_EQ(disc->messageType(), DhcpDiscover);
    EXPECT_EQ(disc->transactionId(), 0x12345678u);
    EXPECT_EQ(disc->flags(), 0x8000);
    EXPECT_EQ(disc->clientMac(), sampleframes::client());
    EXPECT_EQ(disc->dataLen(), 300u);
    std::vector<uint8_t> cid = {1};
    cid.insert(cid.end(), sampleframes::client().bytes(), sampleframes::client().bytes() + 6);
    EXPECT_EQ(valueOf(disc->getOption(61)), cid);
    EXPECT_EQ(valueOf(disc->getOption(55)), (std::vector<uint8_t>{1, 3, 6}));
    EXPECT_EQ(disc->optionCount(), 3u);

    const Packet o = fixture("dhcp_offer");
    auto* offer = o.getLayer<DhcpLayer>();
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->op(), 2);
    EXPECT_EQ(offer->messageType(), DhcpOffer);
    EXPECT_EQ(offer->yourIp(), IPv4Address("192.0.2.50"));
    EXPECT_EQ(offer->serverIp(), IPv4Address("192.0.2.1"));
    EXPECT_EQ(offer->serverName(), "srv");
    EXPECT_EQ(offer->bootFileName(), "boot.img");
    EXPECT_EQ(valueOf(offer->getOption(54)), fromHex("c0000201"));
    EXPECT_EQ(valueOf(offer->getOption(51)), fromHex("00000e10"));
    EXPECT_EQ(valueOf(offer->getOption(1)), fromHex("ffffff00"));
    EXPECT_EQ(valueOf(offer->getOption(3)), fromHex("c0000201"));
    EXPECT_EQ(o.getLayer<UdpLayer>()->checksum(), o.getLayer<UdpLayer>()->calculateChecksum());
}

TEST(Layers, ReadsDnsAndHttp)
{
    const Packet d = fixture("dns_query");
    ASSERT_EQ(kinds(d), (std::vector<P>{P::Ethernet, P::IPv4, P::Udp, P::Dns}));
    auto* dns = d.getLayer<DnsLayer>();
    EXPECT_EQ(dns->id(), 0x4242);
    EXPECT_EQ(dns->flags(), 0x0100);
    EXPECT_EQ(dns->questionCount(), 1);
    const auto q = dns->queries();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].name, "host.example");
    EXPECT_EQ(q[0].type, 1);
    EXPECT_EQ(q[0].dnsClass, 255);

    const Packet h = fixture("http_request");
    ASSERT_EQ(kinds(h), (std::vector<P>{P::Ethernet, P::IPv4, P::Udp, P::HttpRequest}));
    auto* http = h.getLayer<HttpRequestLayer>();
    EXPECT_EQ(http->method(), "POST");
    EXPECT_EQ(http->uri(), "www.example.com");
    EXPECT_EQ(http->version(), "HTTP/1.1");
    EXPECT_TRUE(http->fields().empty());
}

TEST(Layers, ReadsPppoe)
{
    const Packet padi = fixture("pppoe_padi");
    ASSERT_EQ(kinds(padi), (std::vector<P>{P::Ethernet, P::PppoeDiscovery}));
    auto* d = padi.getLayer<PppoeDiscoveryLayer>();
    EXPECT_EQ(d->version(), 1);
    EXPECT_EQ(d->type(), 1);
    EXPECT_EQ(d->code(), PppoePadi);
    EXPECT_EQ(d->sessionId(), 0);
    ASSERT_EQ(d->tagCount(), 2u);
    EXPECT_EQ(d->tags()[0].type, PppoeTagHostUniq);
    EXPECT_EQ(valueOf(d->tags()[0]), fromHex("000c290000fe"));
    EXPECT_EQ(d->tags()[1].type, PppoeTagServiceName);
    EXPECT_EQ(d->tags()[1].valueLength, 0u);

    // Padding after the tags is neither a tag nor a layer.
    const Packet pado = fixture("pppoe_pado_padded");
    ASSERT_EQ(kinds(pado), (std::vector<P>{P::Ethernet, P::PppoeDiscovery}));
    auto* o = pado.getLayer<PppoeDiscoveryLayer>();
    EXPECT_EQ(o->code(), PppoePado);
    EXPECT_EQ(o->tagCount(), 2u);
    const TlvRecord ac = o->getTag(PppoeTagAcName);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ac.value), ac.valueLength), "acname");

    struct Case {
        const char* name;
        uint8_t lcpCode;
    } cases[] = {{"pppoe_session_lcp", 1}, {"pppoe_session_lcp_padded", 2}};
    for (const auto& c : cases) {
        const Packet s = fixture(c.name);
        ASSERT_EQ(kinds(s), (std::vector<P>{P::Ethernet, P::PppoeSession, P::Payload})) << c.name;
        auto* sess = s.getLayer<PppoeSessionLayer>();
        EXPECT_EQ(sess->sessionId(), 0x1234) << c.name;
        EXPECT_EQ(sess->pppProtocol(), 0xC021) << c.name;
        EXPECT_EQ(sess->payloadLength(), 10) << c.name;
        // The PPP control packet alone, without the Ethernet padding.
        const Layer* ppp = s.lastLayer();
        ASSERT_EQ(ppp->dataLen(), 8u) << c.name;
        EXPECT_EQ(ppp->data()[0], c.lcpCode) << c.name;
    }
}
