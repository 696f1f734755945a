// Building and reading each layer kind beyond the reference frames: the
// setters that grow a layer, and bytes from the wire that lie about lengths.

#include <gtest/gtest.h>

#include "support/tshark.h"
#include "wire/bytes.h"
#include "wire/tlv.h"
#include "wire/sampleframes.h"  // tests/wire

using namespace wire;
using testsupport::fromHex;

namespace {

Packet parse(const std::vector<uint8_t>& b) { return Packet(b.data(), b.size()); }

// Ethernet + IPv4 (protocol given) around the given IP payload, checksum-correct.
std::vector<uint8_t> overIpv4(uint8_t protocol, const std::vector<uint8_t>& payload)
{
    Packet p;
    p.emplaceLayer<EthLayer>(sampleframes::client(), sampleframes::server());
    p.emplaceLayer<IPv4Layer>(IPv4Address("192.0.2.10"), IPv4Address("192.0.2.1"))->setProtocol(protocol);
    p.emplaceLayer<PayloadLayer>(payload);
    p.computeCalculateFields();
    return p.rawPacket().bytes();
}

std::vector<uint8_t> overUdp(uint16_t src, uint16_t dst, const std::vector<uint8_t>& payload)
{
    Packet p;
    p.emplaceLayer<EthLayer>(sampleframes::client(), sampleframes::server());
    p.emplaceLayer<IPv4Layer>(IPv4Address("192.0.2.10"), IPv4Address("192.0.2.1"));
    p.emplaceLayer<UdpLayer>(src, dst);
    p.emplaceLayer<PayloadLayer>(payload);
    p.computeCalculateFields();
    return p.rawPacket().bytes();
}

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(Kinds, IgmpVersionIsTellByTypeAndSize)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> igmp;
        ProtocolType kind;
    } cases[] = {
        {"query, 8 bytes, no max response", fromHex("1100 0000 00000000"), ProtocolType::IgmpV1},
        {"query, 8 bytes", fromHex("1164 0000 00000000"), ProtocolType::IgmpV2},
        {"query, 10 bytes", fromHex("1164 0000 00000000 0000"), ProtocolType::IgmpV2},
        {"query, 12 bytes", fromHex("1164 0000 00000000 0000 0000"), ProtocolType::IgmpV3},
        {"v1 report", fromHex("1200 0000 ef010203"), ProtocolType::IgmpV1},
        {"v2 report", fromHex("1600 0000 ef010203"), ProtocolType::IgmpV2},
        {"v3 report", fromHex("2200 0000 0000 0000"), ProtocolType::IgmpV3},
        {"unknown type", fromHex("1300 0000 ef010203"), ProtocolType::Payload},
        {"too short", fromHex("1600 0000 ef01"), ProtocolType::Payload},
    };
    for (const auto& c : cases) {
        const Packet p = parse(overIpv4(2, c.igmp));
        ASSERT_EQ(p.layerCount(), 3u) << c.name;
        EXPECT_EQ(p.lastLayer()->protocol(), c.kind) << c.name;
    }
}

TEST(Kinds, IgmpV3CountsAreNotTrusted)
{
    // A query claiming 100 sources with two present; a report claiming 5 records
    // with one whole record and one that claims 50 sources.
    const Packet q = parse(overIpv4(2, fromHex("1164 0000 ef010203 0a7d 0064 c6336401 c6336402")));
    auto* query = q.getLayer<IgmpV3QueryLayer>();
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->sourceCount(), 100);
    EXPECT_EQ(query->sources().size(), 2u);

    const Packet r = parse(overIpv4(2, fromHex("2200 0000 0000 0005 04000000 ef010203 01000032 ef010204 c6336409")));
    auto* report = r.getLayer<IgmpV3ReportLayer>();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->groupRecordCount(), 5);
    ASSERT_EQ(report->groupRecords().size(), 1u);
    EXPECT_EQ(report->groupRecords()[0].group, IPv4Address("239.1.2.3"));
    // Nothing is added behind a count that lies.
    Packet copy = r;
    EXPECT_FALSE(copy.getLayer<IgmpV3ReportLayer>()->addGroupRecord(4, IPv4Address("239.9.9.9")));
    EXPECT_EQ(copy.rawPacket().bytes(), r.rawPacket().bytes());
}

TEST(Kinds, IgmpV3LayersGrowInsideAPacket)
{
    // Records and sources added after the layer is in the packet move nothing below it.
    Packet p;
    p.emplaceLayer<EthLayer>(sampleframes::client(), MacAddress("01:00:5e:00:00:16"));
    auto* ip = sampleframes::igmpIp(p, "224.0.0.22");
    auto* r = p.emplaceLayer<IgmpV3ReportLayer>();
    ASSERT_TRUE(r->addGroupRecord(2, IPv4Address("239.1.1.1"), {IPv4Address("198.51.100.1")}));
    ASSERT_TRUE(r->addGroupRecord(3, IPv4Address("239.1.1.2")));
    p.computeCalculateFields();
    EXPECT_EQ(ip->totalLength(), 24 + 8 + 12 + 8);
    const Packet back = parse(p.rawPacket().bytes());
    auto* r2 = back.getLayer<IgmpV3ReportLayer>();
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(r2->groupRecords().size(), 2u);
    EXPECT_EQ(r2->checksum(), r2->calculateChecksum());
}

TEST(Kinds, DhcpOptionsGoBeforeTheEndAndTheMessageIsPadded)
{
    DhcpLayer d(DhcpRequest, sampleframes::client());
    EXPECT_EQ(d.dataLen(), 244u);
    ASSERT_TRUE(d.addOption(50, fromHex("c0000232")));
    ASSERT_TRUE(d.addOption(54, fromHex("c0000201")));
    EXPECT_FALSE(d.addOption(0, fromHex("00")));
    EXPECT_FALSE(d.addOption(255, {}));
    EXPECT_FALSE(d.addOption(43, std::vector<uint8_t>(256)));
    EXPECT_EQ(d.bytes().back(), 255);  // end option last
    std::vector<uint8_t> codes;
    for (const auto& o : d.options())
        codes.push_back(uint8_t(o.type));
    EXPECT_EQ(codes, (std::vector<uint8_t>{53, 50, 54}));
    d.setMessageType(DhcpRelease);
    EXPECT_EQ(d.messageType(), DhcpRelease);
    EXPECT_EQ(d.optionCount(), 3u);

    Packet p;
    p.emplaceLayer<EthLayer>(sampleframes::client(), MacAddress::broadcast());
    p.emplaceLayer<IPv4Layer>(IPv4Address("0.0.0.0"), IPv4Address("255.255.255.255"));
    p.emplaceLayer<UdpLayer>(68, 67);
    auto* dh = static_cast<DhcpLayer*>(p.addLayer(d.clone()));
    p.computeCalculateFields();
    p.computeCalculateFields();  // padding is added once
    EXPECT_EQ(dh->dataLen(), DhcpLayer::kMinMessageLen);
    EXPECT_EQ(p.getLayer<UdpLayer>()->length(), 8 + 300);
    // An option added after padding still lands before the end option.
    ASSERT_TRUE(dh->addOption(12, sampleframes::bytesOf("pc")));
    const Packet back = parse(p.rawPacket().bytes());
    auto* d2 = back.getLayer<DhcpLayer>();
    ASSERT_NE(d2, nullptr);
    EXPECT_TRUE(d2->getOption(12).totalLength != 0);
    EXPECT_EQ(d2->messageType(), DhcpRelease);
}

TEST(Kinds, DhcpMadeWithItsOptionsAtOnceIsTheMessageBuiltOptionByOption)
{
    // Encoded options as a builder gives them: none, a few, and enough to run the
    // message past the 300-byte minimum (no padding then).
    const std::vector<std::vector<std::pair<uint8_t, std::vector<uint8_t>>>> cases = {
        {},
        {{61, fromHex("01000c290000fe")}, {12, sampleframes::bytesOf("rbwww")}, {55, fromHex("010f03062c2e2f2b4d")}},
        {{50, fromHex("c0000232")}, {54, fromHex("c0000201")}, {43, std::vector<uint8_t>(255, 0xab)}},
    };
    for (const auto& options : cases) {
        DhcpLayer byOne(DhcpRequest, sampleframes::client());
        std::vector<uint8_t> encoded;
        for (const auto& [code, value] : options) {
            ASSERT_TRUE(byOne.addOption(code, value));
            encoded.push_back(code);
            encoded.push_back(uint8_t(value.size()));
            encoded.insert(encoded.end(), value.begin(), value.end());
        }
        byOne.computeCalculateFields();
        const DhcpLayer atOnce(DhcpRequest, sampleframes::client(), encoded.data(), encoded.size());
        EXPECT_EQ(atOnce.bytes(), byOne.bytes()) << options.size() << " options";
        EXPECT_GE(atOnce.dataLen(), DhcpLayer::kMinMessageLen);
    }
}

TEST(Kinds, DhcpOptionsReadInOneWalkAreWhatTheTlvReaderFinds)
{
    // Option areas after the cookie: pads, a repeated code (the first counts),
    // one running past the end, one cut after its code, none ended.
    const char* const areas[] = {
        "350102 0000 3604c0000201 3304000e10 0104ffffff00 ff 000000",
        "350105 3604c0000201 3604c0000202 0304c0000201 0604c0000235 ff",
        "350105 3304000e10 01c8ffff",
        "350105 0104ffffff00 33",
        "350102 0000 0000",
        "ff 350105",
        "",
    };
    const uint8_t codes[] = {53, 54, 1, 3, 6, 51, 0, 255, 54};  // one asked for twice
    for (const char* hex : areas) {
        std::vector<uint8_t> body(240, 0);
        body[0] = 2;
        wr32(body.data() + 236, DhcpLayer::kMagicCookie);
        const Packet p = parse(overUdp(67, 68, cat(body, fromHex(hex))));
        auto* d = p.getLayer<DhcpLayer>();
        ASSERT_NE(d, nullptr) << hex;
        const TlvReader reader(d->data() + DhcpLayer::kFixedLen, d->dataLen() - DhcpLayer::kFixedLen,
                               TlvFormat::dhcpOptions());
        TlvRecord got[sizeof codes];
        d->getOptions(codes, sizeof codes, got);
        for (size_t k = 0; k < sizeof codes; ++k) {
            const TlvRecord want = reader.find(codes[k]);
            EXPECT_EQ(got[k].totalLength, want.totalLength) << hex << ", option " << int(codes[k]);
            EXPECT_EQ(got[k].offset, want.offset) << hex << ", option " << int(codes[k]);
            EXPECT_EQ(got[k].valueLength, want.valueLength) << hex << ", option " << int(codes[k]);
            EXPECT_EQ(got[k].value, want.value) << hex << ", option " << int(codes[k]);
            EXPECT_EQ(d->getOption(codes[k]).value, want.value) << hex << ", option " << int(codes[k]);
        }
    }
}

TEST(Kinds, DhcpWithoutCookieOrWithBrokenOptionsStaysBounded)
{
    std::vector<uint8_t> body(240, 0);
    body[0] = 2;
    // No magic cookie: BOOTP, kept as a payload.
    EXPECT_EQ(parse(overUdp(67, 68, body)).lastLayer()->protocol(), ProtocolType::Payload);
    body[236] = 0x63;
    body[237] = 0x82;
    body[238] = 0x53;
    body[239] = 0x63;
    // Message type, then an option claiming 200 bytes with 3 present.
    const Packet p = parse(overUdp(67, 68, cat(body, fromHex("350105 3cc8616263"))));
    auto* d = p.getLayer<DhcpLayer>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->messageType(), DhcpAck);
    EXPECT_EQ(d->optionCount(), 1u);
    EXPECT_EQ(d->getOption(60).totalLength, 0u);
    // A new option replaces the broken tail and is readable.
    Packet copy = p;
    ASSERT_TRUE(copy.getLayer<DhcpLayer>()->addOption(51, fromHex("00000e10")));
    EXPECT_EQ(copy.getLayer<DhcpLayer>()->getOption(51).valueLength, 4u);
}

TEST(Kinds, DnsNamesAreBoundedAndChecked)
{
    DnsLayer q;
    EXPECT_FALSE(q.addQuery("a..b", 1, 1));
    EXPECT_FALSE(q.addQuery(std::string(64, 'x') + ".example", 1, 1));
    std::string longName;
    for (int i = 0; i < 5; ++i)
        longName += std::string(60, 'y') + ".";
    EXPECT_FALSE(q.addQuery(longName, 1, 1));
    EXPECT_EQ(q.questionCount(), 0);
    EXPECT_TRUE(q.addQuery("host.example.", 1, 1));
    EXPECT_EQ(q.queries().at(0).name, "host.example");

    struct Case {
        const char* name;
        std::vector<uint8_t> dns;
        size_t queries;
    } cases[] = {
        // A pointer to itself, a pointer past the end, a label past the end,
        // and a count of 3 with one question present.
        {"pointer loop", fromHex("0001 0100 0001 0000 0000 0000 c00c 0001 0001"), 0},
        {"pointer out", fromHex("0001 0100 0001 0000 0000 0000 c0ff 0001 0001"), 0},
        {"label out", fromHex("0001 0100 0001 0000 0000 0000 09616263 0001"), 0},
        {"count lies", fromHex("0001 0100 0003 0000 0000 0000 01610000010001"), 1},
        {"compressed ok", fromHex("0001 0100 0002 0000 0000 0000 01610000010001 0162c00c 0001 0001"), 2},
    };
    for (const auto& c : cases) {
        const Packet p = parse(overUdp(41399, 53, c.dns));
        auto* dns = p.getLayer<DnsLayer>();
        ASSERT_NE(dns, nullptr) << c.name;
        EXPECT_EQ(dns->queries().size(), c.queries) << c.name;
    }
    const Packet ok = parse(overUdp(41399, 53, cases[4].dns));
    EXPECT_EQ(ok.getLayer<DnsLayer>()->queries().at(1).name, "b.a");
}

TEST(Kinds, HttpRequestTextCannotBreakTheHeader)
{
    HttpRequestLayer h("POST", "host\r\nX-Evil: 1", "HTTP/1.1");
    EXPECT_EQ(h.uri(), "host%0D%0AX-Evil:%201");
    EXPECT_TRUE(h.fields().empty());
    EXPECT_TRUE(h.addField("Host", "www.example.com"));
    EXPECT_FALSE(h.addField("Bad", "a\r\nb: c"));
    EXPECT_FALSE(h.addField("Bad Name", "x"));
    EXPECT_FALSE(h.addField("", "x"));
    EXPECT_EQ(h.fieldValue("host"), "www.example.com");
    EXPECT_EQ(h.headerLen(), h.dataLen());
    const std::string text(reinterpret_cast<const char*>(h.data()), h.dataLen());
    EXPECT_EQ(text, "POST host%0D%0AX-Evil:%201 HTTP/1.1\r\nHost: www.example.com\r\n\r\n");

    // To port 80 only a request is an HTTP layer.
    EXPECT_EQ(parse(overUdp(1, 80, sampleframes::bytesOf("hello\r\n"))).lastLayer()->protocol(),
              ProtocolType::Payload);
    EXPECT_EQ(parse(overUdp(1, 80, sampleframes::bytesOf("GET /x"))).lastLayer()->protocol(),
              ProtocolType::Payload);
    const Packet p = parse(overUdp(1, 80, sampleframes::bytesOf("GET /x HTTP/1.0\r\nA: b\r\n\r\nbody")));
    ASSERT_EQ(p.layerCount(), 5u);
    EXPECT_EQ(p.layerAt(3)->protocol(), ProtocolType::HttpRequest);
    EXPECT_EQ(p.getLayer<HttpRequestLayer>()->fieldValue("A"), "b");
    EXPECT_EQ(p.lastLayer()->dataLen(), 4u);  // the body
}

TEST(Kinds, IcmpShortEchoHasNoTimestamp)
{
    const Packet p = parse(overIpv4(1, fromHex("0800 0000 1234 0001")));
    auto* icmp = p.getLayer<IcmpLayer>();
    ASSERT_NE(icmp, nullptr);
    EXPECT_EQ(icmp->echoId(), 0x1234);
    EXPECT_EQ(icmp->echoTimestamp(), 0u);
    EXPECT_TRUE(icmp->echoData().empty());
    EXPECT_EQ(parse(overIpv4(1, fromHex("0800 0000"))).lastLayer()->protocol(), ProtocolType::Payload);
}

TEST(Kinds, PppoeHeadersAreCheckedAndLengthsBounded)
{
    auto frame = [](uint16_t type, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> f = fromHex("000c29000001 000c290000fe");
        f.push_back(uint8_t(type >> 8));
        f.push_back(uint8_t(type));
        return cat(f, body);
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        ProtocolType second;
        size_t pppoeLen;
    } cases[] = {
        {"version 2", frame(0x8863, fromHex("2109 0000 0000")), ProtocolType::Payload, 0},
        {"length past the end", frame(0x8863, fromHex("1107 0000 00ff 0102 0001 41")), ProtocolType::PppoeDiscovery, 11},
        {"tag past the end", frame(0x8863, fromHex("1107 0000 0005 0102 00ff 41")), ProtocolType::PppoeDiscovery, 11},
        {"session without PPP protocol", frame(0x8864, fromHex("1100 1234 0000")), ProtocolType::Payload, 0},
    };
    for (const auto& c : cases) {
        const Packet p = parse(c.bytes);
        ASSERT_GE(p.layerCount(), 2u) << c.name;
        EXPECT_EQ(p.layerAt(1)->protocol(), c.second) << c.name;
        if (c.pppoeLen)
            EXPECT_EQ(p.layerAt(1)->dataLen(), c.pppoeLen) << c.name;
    }
    const Packet p = parse(cases[2].bytes);
    EXPECT_EQ(p.getLayer<PppoeDiscoveryLayer>()->tagCount(), 0u);
    // A tag added behind the broken one replaces it and can be read.
    Packet copy = p;
    ASSERT_TRUE(copy.getLayer<PppoeDiscoveryLayer>()->addTag(PppoeTagHostUniq, fromHex("0102")));
    copy.computeCalculateFields();
    const Packet back = parse(copy.rawPacket().bytes());
    EXPECT_EQ(back.getLayer<PppoeDiscoveryLayer>()->tagCount(), 1u);
    EXPECT_EQ(back.getLayer<PppoeDiscoveryLayer>()->payloadLength(), 6);
}

namespace {

// A layer kind defined outside the library, as protocol code would.
class PppControlLayer : public Layer {
public:
    explicit PppControlLayer(const LayerSpan& s) : Layer(s) {}
    static std::unique_ptr<Layer> parse(const LayerSpan& s)
    {
        if (s.length < 4)
            return nullptr;
        return std::make_unique<PppControlLayer>(s);
    }
    uint8_t code() const { return data()[0]; }
    ProtocolType protocol() const override { return ProtocolType(uint32_t(ProtocolType::FirstCustom) + 1); }
    size_t headerLen() const override { return dataLen(); }
    std::string toString() const override { return "PPP control " + std::to_string(code()); }
    std::unique_ptr<Layer> clone() const override { return std::make_unique<PppControlLayer>(*this); }
};

}  // namespace

TEST(Kinds, CodeOutsideTheLibraryAddsAPppLayerKind)
{
    const auto lcp = sampleframes::builders().at("pppoe_session_lcp")().rawPacket().bytes();
    EXPECT_EQ(parse(lcp).lastLayer()->protocol(), ProtocolType::Payload);
    PppoeSessionLayer::registerPppParser(0xC021, &PppControlLayer::parse);
    const Packet p = parse(lcp);
    Packet copy = p;
    PppoeSessionLayer::registerPppParser(0xC021, nullptr);
    auto* ctl = p.getLayer<PppControlLayer>();
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(ctl->code(), 1);
    EXPECT_EQ(ctl->dataLen(), 8u);
    EXPECT_EQ(p.lastLayer()->toString(), "PPP control 1");
    // Copies keep the kind; after removal the bytes are a payload again.
    EXPECT_NE(copy.getLayer<PppControlLayer>(), nullptr);
    EXPECT_EQ(parse(lcp).lastLayer()->protocol(), ProtocolType::Payload);

    // IPv4 in a session is read as IPv4, and its PPP protocol is filled in.
    Packet s;
    s.emplaceLayer<EthLayer>(sampleframes::client(), sampleframes::server());
    s.emplaceLayer<PppoeSessionLayer>(0x0042, 0);
    s.emplaceLayer<IPv4Layer>(IPv4Address("203.0.113.5"), IPv4Address("203.0.113.1"));
    s.emplaceLayer<UdpLayer>(1000, 2000);
    s.computeCalculateFields();
    const Packet back = parse(s.rawPacket().bytes());
    EXPECT_EQ(back.getLayer<PppoeSessionLayer>()->pppProtocol(), 0x0021);
    EXPECT_EQ(back.getLayer<EthLayer>()->etherType(), 0x8864);
    ASSERT_NE(back.getLayer<UdpLayer>(), nullptr);
    EXPECT_EQ(back.getLayer<UdpLayer>()->dstPort(), 2000);
}

TEST(Kinds, SummariesNameEachLayer)
{
    const auto b = sampleframes::builders();
    struct Case {
        const char* frame;
        const char* lastLine;
    } cases[] = {
        {"arp_request", "ARP request, who has 192.0.2.1? Tell 192.0.2.10"},
        {"icmp_echo_request", "ICMP, echo request, id 4660, seq 5"},
        {"igmp_v3_report", "IGMPv3 report, 2 group records"},
        {"dhcp_discover", "DHCP Discover, xid 0x12345678"},
        {"dns_query", "DNS query, id 16962, host.example"},
        {"http_request", "HTTP request, POST www.example.com HTTP/1.1"},
        {"pppoe_padi", "PPPoE discovery PADI, session 0x0000"},
    };
    for (const auto& c : cases) {
        const std::string s = b.at(c.frame)().toString();
        EXPECT_EQ(s.substr(s.rfind('\n') + 1), c.lastLine) << c.frame;
        EXPECT_EQ(s.substr(0, s.find('\n')).rfind("Ethernet II, Src: ", 0), 0u) << c.frame;
    }
}
