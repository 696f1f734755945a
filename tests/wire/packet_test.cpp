#include <gtest/gtest.h>

#include "support/tshark.h"
#include "wire/ethlayer.h"
#include "wire/ipv4layer.h"
#include "wire/packet.h"
#include "wire/udplayer.h"
#include "wire/vlanlayer.h"

using namespace wire;
using testsupport::fromHex;
using testsupport::toHex;

namespace {

const MacAddress kClient("00:0c:29:00:00:fe");
const IPv4Address kSrc("192.0.2.10");
const IPv4Address kDst("198.51.100.20");

std::vector<ProtocolType> kinds(const Packet& p)
{
    std::vector<ProtocolType> out;
    for (size_t i = 0; i < p.layerCount(); ++i)
        out.push_back(p.layerAt(i)->protocol());
    return out;
}

std::vector<uint8_t> bytesOf(const Packet& p) { return p.rawPacket().bytes(); }

Packet parse(const std::vector<uint8_t>& bytes) { return Packet(bytes.data(), bytes.size()); }

// Outer 802.1ad tag, inner 802.1Q tag, IPv4 with Router Alert, UDP, "hello":
// the bytes python3-scapy gives for the same frame.
const char* kTaggedUdpGolden =
    "ffffffffffff000c290000fe88a86064810010c8080046c00025123440002011c67dc000020ac633641494040000"
    "a1b7350a000df8ed68656c6c6f";

Packet buildTaggedUdp()
{
    Packet p;
    p.emplaceLayer<EthLayer>(kClient, MacAddress::broadcast(), 0x88A8);
    p.emplaceLayer<VlanLayer>(100, false, 3);
    p.emplaceLayer<VlanLayer>(200, true, 0);
    auto* ip = p.emplaceLayer<IPv4Layer>(kSrc, kDst);
    ip->setIdentification(0x1234);
    ip->setFlagsAndFragment(0x4000);
    ip->setTtl(32);
    ip->setTos(0xC0);
    EXPECT_TRUE(ip->addOption(148, fromHex("0000")));
    p.emplaceLayer<UdpLayer>(41399, 13578);
    p.emplaceLayer<PayloadLayer>(std::string("hello"));
    p.computeCalculateFields();
    return p;
}

}  // namespace

TEST(Packet, BuildsTaggedUdpFrameByteForByte)
{
    Packet p = buildTaggedUdp();
    EXPECT_EQ(toHex(bytesOf(p)), kTaggedUdpGolden);
    // The outer type was set explicitly and stays 0x88A8; the tag types were filled in.
    auto* eth = p.getLayer<EthLayer>();
    EXPECT_EQ(eth->etherType(), 0x88A8);
    EXPECT_EQ(p.getLayer<VlanLayer>(0)->etherType(), 0x8100);
    EXPECT_EQ(p.getLayer<VlanLayer>(1)->etherType(), 0x0800);
}

TEST(Packet, ParsesTaggedUdpFrameFieldByField)
{
    const Packet p = parse(fromHex(kTaggedUdpGolden));
    ASSERT_EQ(kinds(p), (std::vector<ProtocolType>{ProtocolType::Ethernet, ProtocolType::Vlan,
                                                   ProtocolType::Vlan, ProtocolType::IPv4,
                                                   ProtocolType::Udp, ProtocolType::Payload}));
    auto* outer = p.getLayer<VlanLayer>(0);
    auto* inner = p.getLayer<VlanLayer>(1);
    EXPECT_EQ(outer->vlanId(), 100);
    EXPECT_EQ(outer->priority(), 3);
    EXPECT_FALSE(outer->cfi());
    EXPECT_EQ(inner->vlanId(), 200);
    EXPECT_TRUE(inner->cfi());
    auto* ip = p.getLayer<IPv4Layer>();
    EXPECT_EQ(ip->srcIp(), kSrc);
    EXPECT_EQ(ip->dstIp(), kDst);
    EXPECT_EQ(ip->headerLen(), 24u);
    EXPECT_EQ(ip->flags(), 2);
    EXPECT_EQ(ip->ttl(), 32);
    ASSERT_EQ(ip->optionCount(), 1u);
    EXPECT_EQ(ip->options()[0].type, 148);
    EXPECT_EQ(ip->options()[0].valueLength, 2u);
    auto* udp = p.getLayer<UdpLayer>();
    EXPECT_EQ(udp->srcPort(), 41399);
    EXPECT_EQ(udp->dstPort(), 13578);
    EXPECT_EQ(udp->calculateChecksum(), udp->checksum());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(udp->payload()), udp->payloadLen()), "hello");
    EXPECT_EQ(udp->prevLayer(), ip);
    EXPECT_EQ(ip->nextLayer(), udp);
    EXPECT_EQ(p.getLayerOfType(ProtocolType::Vlan, 1), inner);
    EXPECT_EQ(p.getLayerOfType(ProtocolType::Vlan, 2), nullptr);
}

TEST(Packet, OptionsAddedAfterUpperLayersKeepThemIntact)
{
    Packet p;
    p.emplaceLayer<EthLayer>(kClient, MacAddress("00:0c:29:00:00:01"));
    auto* ip = p.emplaceLayer<IPv4Layer>(kSrc, IPv4Address("192.0.2.1"));
    auto* udp = p.emplaceLayer<UdpLayer>(1, 2);
    p.emplaceLayer<PayloadLayer>(std::string("xyz"));
    // Grow the IPv4 header under the UDP layer: 1 + 7 bytes, no padding needed.
    ASSERT_TRUE(ip->addOption(1, nullptr, 0));
    ASSERT_TRUE(ip->addOption(7, fromHex("04000000 00")));
    EXPECT_EQ(ip->headerLen(), 28u);
    // A third option of 3 bytes needs one byte of end-of-list padding.
    ASSERT_TRUE(ip->addOption(0x88, fromHex("01")));
    EXPECT_EQ(ip->headerLen(), 32u);
    EXPECT_EQ(ip->data()[31], 0);
    EXPECT_EQ(udp->srcPort(), 1);
    EXPECT_EQ(udp->dstPort(), 2);
    EXPECT_EQ(udp->offsetInPacket(), 14u + 32u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(udp->payload()), udp->payloadLen()), "xyz");
    EXPECT_EQ(ip->dataLen(), 32u + 8u + 3u);
    EXPECT_EQ(p.firstLayer()->dataLen(), p.size());
    // At most 40 bytes of options: 11 used, an option of 29 bytes fills them, 30 do not fit.
    EXPECT_FALSE(ip->addOption(0x99, std::vector<uint8_t>(28)));
    EXPECT_EQ(ip->headerLen(), 32u);
    EXPECT_TRUE(ip->addOption(0x99, std::vector<uint8_t>(27)));
    EXPECT_EQ(ip->headerLen(), 60u);
    EXPECT_FALSE(ip->addOption(1, nullptr, 0));
    EXPECT_FALSE(ip->addOption(0, nullptr, 0));  // end-of-list is not added by hand
    p.computeCalculateFields();
    const Packet back = parse(bytesOf(p));
    auto* ip2 = back.getLayer<IPv4Layer>();
    ASSERT_NE(ip2, nullptr);
    EXPECT_EQ(ip2->optionCount(), 4u);
    EXPECT_EQ(ip2->totalLength(), 60 + 8 + 3);
    EXPECT_EQ(back.getLayer<UdpLayer>()->checksum(), back.getLayer<UdpLayer>()->calculateChecksum());
}

TEST(Packet, EthernetPaddingIsNotALayer)
{
    Packet built;
    built.emplaceLayer<EthLayer>(kClient, MacAddress::broadcast());
    built.emplaceLayer<IPv4Layer>(kSrc, kDst);
    built.emplaceLayer<UdpLayer>(68, 5000);
    built.emplaceLayer<PayloadLayer>(std::string("ab"));
    built.computeCalculateFields();
    auto bytes = bytesOf(built);
    ASSERT_EQ(bytes.size(), 14u + 20 + 8 + 2);
    bytes.resize(60, 0xEE);  // padding that is not zero
    const Packet p = parse(bytes);
    EXPECT_EQ(kinds(p), (std::vector<ProtocolType>{ProtocolType::Ethernet, ProtocolType::IPv4,
                                                   ProtocolType::Udp, ProtocolType::Payload}));
    EXPECT_EQ(p.getLayer<EthLayer>()->dataLen(), 60u);
    EXPECT_EQ(p.getLayer<IPv4Layer>()->dataLen(), 30u);
    EXPECT_EQ(p.lastLayer()->dataLen(), 2u);
    EXPECT_EQ(p.getLayer<UdpLayer>()->calculateChecksum(), p.getLayer<UdpLayer>()->checksum());
}

TEST(Packet, MalformedDataEndsTheParseAtTheLastGoodLayer)
{
    const std::vector<uint8_t> good = fromHex(kTaggedUdpGolden);
    using P = ProtocolType;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<ProtocolType> kinds;
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    auto with = [&](size_t at, uint8_t v) {
        auto b = good;
        b[at] = v;
        return b;
    };
    const size_t ip = 22;  // IPv4 header starts after two tags
    Case cases[] = {
        {"empty", {}, {}},
        {"shorter than Ethernet", cut(10), {P::Payload}},
        {"only Ethernet", cut(14), {P::Ethernet}},
        {"half a tag", cut(16), {P::Ethernet, P::Payload}},
        {"IPv4 header cut", cut(ip + 10), {P::Ethernet, P::Vlan, P::Vlan, P::Payload}},
        {"IPv4 version 6", with(ip, 0x66), {P::Ethernet, P::Vlan, P::Vlan, P::Payload}},
        {"IPv4 header length 4 words", with(ip, 0x44), {P::Ethernet, P::Vlan, P::Vlan, P::Payload}},
        {"IPv4 header past the data", with(ip, 0x4F), {P::Ethernet, P::Vlan, P::Vlan, P::Payload}},
        {"total length below header", with(ip + 3, 0x10), {P::Ethernet, P::Vlan, P::Vlan, P::Payload}},
        {"options overrun", with(ip + 21, 0x09), {P::Ethernet, P::Vlan, P::Vlan, P::IPv4, P::Udp, P::Payload}},
        {"UDP cut", cut(ip + 24 + 5), {P::Ethernet, P::Vlan, P::Vlan, P::IPv4, P::Payload}},
        {"later fragment", with(ip + 7, 0x08), {P::Ethernet, P::Vlan, P::Vlan, P::IPv4, P::Payload}},
        {"unknown IP protocol", with(ip + 9, 0xFD), {P::Ethernet, P::Vlan, P::Vlan, P::IPv4, P::Payload}},
    };
    for (const auto& c : cases) {
        const Packet p = parse(c.bytes);
        EXPECT_EQ(kinds(p), c.kinds) << c.name;
        // Every layer lies inside the buffer.
        for (size_t i = 0; i < p.layerCount(); ++i) {
            const Layer* l = p.layerAt(i);
            EXPECT_LE(l->offsetInPacket() + l->dataLen(), p.size()) << c.name;
            EXPECT_LE(l->headerLen(), l->dataLen()) << c.name;
        }
    }
    // An overrunning option list stops at the last good option.
    const Packet p = parse(with(ip + 21, 0x09));
    EXPECT_EQ(p.getLayer<IPv4Layer>()->optionCount(), 0u);
}

TEST(Packet, TruncatedCaptureKeepsWhatWasCaptured)
{
    auto bytes = fromHex(kTaggedUdpGolden);
    bytes.resize(bytes.size() - 3);  // snapshot cut inside the payload
    const Packet p = parse(bytes);
    ASSERT_NE(p.getLayer<UdpLayer>(), nullptr);
    EXPECT_EQ(p.getLayer<IPv4Layer>()->dataLen(), 24u + 8 + 2);
    EXPECT_EQ(p.lastLayer()->protocol(), ProtocolType::Payload);
    EXPECT_EQ(p.lastLayer()->dataLen(), 2u);
}

TEST(Packet, CopiesAndMovesOwnTheirBytes)
{
    Packet original = buildTaggedUdp();
    Packet copy = original;
    ASSERT_EQ(copy.layerCount(), original.layerCount());
    for (size_t i = 0; i < copy.layerCount(); ++i) {
        EXPECT_EQ(copy.layerAt(i)->packet(), &copy);
        EXPECT_EQ(copy.layerAt(i)->bytes(), original.layerAt(i)->bytes());
    }
    copy.getLayer<IPv4Layer>()->setTtl(1);
    EXPECT_EQ(original.getLayer<IPv4Layer>()->ttl(), 32);
    EXPECT_EQ(copy.getLayer<IPv4Layer>()->ttl(), 1);

    Packet moved = std::move(copy);
    EXPECT_EQ(moved.getLayer<IPv4Layer>()->ttl(), 1);
    EXPECT_EQ(moved.lastLayer()->packet(), &moved);
    Packet assigned;
    assigned = moved;
    EXPECT_EQ(assigned.getLayer<UdpLayer>()->packet(), &assigned);
    EXPECT_EQ(toHex(bytesOf(original)), kTaggedUdpGolden);
}

TEST(Packet, RefusesLayersOfAnotherPacket)
{
    Packet a = buildTaggedUdp();
    Packet b;
    EXPECT_EQ(b.addLayer(nullptr), nullptr);
    // A clone is free of its packet and can be added.
    auto* eth = b.addLayer(a.firstLayer()->clone());
    ASSERT_NE(eth, nullptr);
    EXPECT_EQ(eth->packet(), &b);
    EXPECT_EQ(b.size(), a.size());
}

TEST(Packet, ExplicitIpProtocolIsKept)
{
    Packet p;
    p.emplaceLayer<EthLayer>(kClient, MacAddress::broadcast());
    auto* ip = p.emplaceLayer<IPv4Layer>(kSrc, kDst);
    ip->setProtocol(253);
    p.emplaceLayer<UdpLayer>(1, 2);
    p.computeCalculateFields();
    EXPECT_EQ(ip->ipProtocol(), 253);
    EXPECT_EQ(p.getLayer<EthLayer>()->etherType(), 0x0800);
}

TEST(Packet, GrowingFromBytesOfTheSamePacketIsSafe)
{
    // The option value is read from the packet's own buffer, which moves as the
    // header grows; the option must still carry the bytes it was given.
    Packet p;
    p.emplaceLayer<EthLayer>(kClient, MacAddress::broadcast());
    auto* ip = p.emplaceLayer<IPv4Layer>(kSrc, kDst);
    auto* payload = p.emplaceLayer<PayloadLayer>(std::vector<uint8_t>(2000, 0x5A));
    ASSERT_TRUE(ip->addOption(0x88, payload->data(), 2));
    EXPECT_EQ(ip->getOption(0x88).valueLength, 2u);
    EXPECT_EQ(ip->getOption(0x88).value[0], 0x5A);
    EXPECT_EQ(ip->getOption(0x88).value[1], 0x5A);
}
