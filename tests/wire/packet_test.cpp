#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "support/tshark.h"
#include "wire/bytes.h"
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

namespace {
// The internet checksum's sum as RFC 1071 defines it: network-order 16-bit words,
// an odd last byte padded with zero, carries folded back in.
uint32_t wordByWordSum(const uint8_t* data, size_t len, uint32_t sum)
{
    uint64_t s = sum;
    for (size_t i = 0; i < len; i += 2)
        s += uint32_t(data[i] << 8) | (i + 1 < len ? data[i + 1] : 0);
    while (s >> 16)
        s = (s & 0xFFFF) + (s >> 16);
    return uint32_t(s);
}
}  // namespace

TEST(Checksum, SumsAsNetworkOrderWordsAtEveryLengthAlignmentAndCarry)
{
    // RFC 1071, 3: the sum of 00 01 f2 03 f4 f5 f6 f7 is dd f2.
    const std::vector<uint8_t> rfc = fromHex("0001f203f4f5f6f7");
    EXPECT_EQ(checksumAdd(rfc.data(), rfc.size()), 0xddf2u);

    // Bytes that carry often (0xff) and bytes of every value, at every start
    // within eight bytes, every length up to past two blocks of eight, and a
    // previous sum of nothing, one, the two zeros and more than 16 bits.
    std::vector<uint8_t> bytes(96 + 8);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = i % 3 == 0 ? 0xff : uint8_t(i * 37 + 11);
    const uint32_t sums[] = {0, 1, 0xFFFF, 0x1FFFE, 0xFFFFFFFFu};
    for (size_t at = 0; at < 8; ++at)
        for (size_t len = 0; len <= 96; ++len)
            for (uint32_t sum : sums)
                ASSERT_EQ(checksumAdd(bytes.data() + at, len, sum), wordByWordSum(bytes.data() + at, len, sum))
                    << "at " << at << ", length " << len << ", sum " << sum;
    // All zero bytes keep a zero sum zero; all 0xff bytes sum to the other zero.
    const std::vector<uint8_t> zeros(40, 0), ones(40, 0xff);
    EXPECT_EQ(checksumAdd(zeros.data(), zeros.size()), 0u);
    EXPECT_EQ(checksumAdd(ones.data(), ones.size()), 0xFFFFu);
}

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

namespace {

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 7);
    return v;
}

}  // namespace

// Frame sizes around the storage's edges: nothing, one byte, exactly what the
// object holds itself and one more, the block sizes kept per thread (64-byte
// steps up to 512) and just past them, an MTU frame and a jumbo one.
TEST(RawPacket, OwnsItsBytesAtEverySize)
{
    static_assert(RawPacket::kInlineBytes == 64, "the sizes below are chosen around it");
    const timespec ts{1700000000, 123456789};
    for (size_t n : {0, 1, 60, 63, 64, 65, 128, 129, 511, 512, 513, 1514, 9000}) {
        SCOPED_TRACE(n);
        const auto bytes = pattern(n, uint8_t(n));
        RawPacket a(bytes.data(), bytes.size(), ts);
        EXPECT_EQ(a.bytes(), bytes);
        EXPECT_EQ(a.empty(), n == 0);
        EXPECT_EQ(a.frameLength(), n);
        EXPECT_GE(a.capacity(), n);

        a.setFrameLength(n + 100);  // a cut capture
        RawPacket copy(a);
        EXPECT_EQ(copy.bytes(), bytes);
        EXPECT_EQ(copy.frameLength(), n + 100);
        EXPECT_EQ(copy.timestamp().tv_nsec, ts.tv_nsec);
        if (n) {
            EXPECT_NE(copy.data(), a.data());
            copy.data()[0] ^= 0xFF;
            EXPECT_EQ(a.data()[0], bytes[0]);
        }

        const uint8_t* where = a.data();
        RawPacket moved(std::move(a));
        if (n > RawPacket::kInlineBytes)
            EXPECT_EQ(moved.data(), where);  // the block moved, not copied
        else
            EXPECT_NE(moved.data(), where);  // held inside each object
        EXPECT_EQ(moved.bytes(), bytes);
        EXPECT_EQ(moved.frameLength(), n + 100);
        EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
        EXPECT_EQ(a.frameLength(), 0u);
        a = moved;  // a moved-from frame takes bytes again
        EXPECT_EQ(a.bytes(), bytes);

        // Assigned over frames of every other size, smaller and larger.
        for (size_t m : {0, 40, 600}) {
            RawPacket target(pattern(m, 1), {0, 0});
            target = moved;
            EXPECT_EQ(target.bytes(), bytes);
            EXPECT_EQ(target.frameLength(), n + 100);
            RawPacket into(pattern(m, 2), {0, 0});
            RawPacket tmp(moved);
            into = std::move(tmp);
            EXPECT_EQ(into.bytes(), bytes);
            EXPECT_EQ(into.frameLength(), n + 100);
            EXPECT_TRUE(tmp.empty());  // NOLINT(bugprone-use-after-move)
        }
        RawPacket& self = moved;
        moved = self;
        EXPECT_EQ(moved.bytes(), bytes);
        moved = std::move(self);
        EXPECT_EQ(moved.bytes(), bytes);

        moved.setData(pattern(n / 2, 9));
        EXPECT_EQ(moved.bytes(), pattern(n / 2, 9));
        EXPECT_EQ(moved.frameLength(), n / 2);
    }
}

TEST(RawPacket, EditsInPlaceAcrossItsBlockSizes)
{
    RawPacket p;
    std::vector<uint8_t> want;
    // Grows through every block size and past them, each step checked.
    for (int i = 0; i < 40; ++i) {
        const auto add = pattern(size_t(17 + i), uint8_t(i));
        p.append(add.data(), add.size());
        want.insert(want.end(), add.begin(), add.end());
        ASSERT_EQ(p.bytes(), want) << i;
    }
    ASSERT_GT(p.size(), 512u);
    // Appending the packet's own bytes while it grows.
    const size_t before = p.size();
    while (p.capacity() > p.size() + 8)
        p.append(p.data(), 1), want.push_back(want[0]);
    p.append(p.data() + 3, 16);
    want.insert(want.end(), want.begin() + 3, want.begin() + 19);
    EXPECT_EQ(p.bytes(), want);
    EXPECT_GT(p.size(), before);

    p.insertZeros(0, 5);
    want.insert(want.begin(), 5, 0);
    p.insertZeros(p.size(), 3);
    want.insert(want.end(), 3, 0);
    p.insertZeros(100, 700);
    want.insert(want.begin() + 100, 700, 0);
    EXPECT_EQ(p.bytes(), want);
    p.erase(0, 5);
    want.erase(want.begin(), want.begin() + 5);
    p.erase(p.size() - 3, 3);
    want.resize(want.size() - 3);
    p.erase(10, 0);
    EXPECT_EQ(p.bytes(), want);
    EXPECT_THROW(p.erase(p.size() - 1, 2), std::out_of_range);
    EXPECT_THROW(p.insertZeros(p.size() + 1, 1), std::out_of_range);
    EXPECT_EQ(p.bytes(), want);  // a refused edit changes nothing
    p.erase(0, p.size());
    EXPECT_TRUE(p.empty());
    p.append(want.data(), 4);
    EXPECT_EQ(p.bytes(), std::vector<uint8_t>(want.begin(), want.begin() + 4));
}

// Captured on one thread and dropped on another, as the capture thread hands
// frames to a packer: every block is freed once (the sanitizer builds see it).
TEST(RawPacket, FramesMadeOnOneThreadAreDroppedOnAnother)
{
    std::vector<RawPacket> made;
    std::thread maker([&] {
        for (size_t i = 0; i < 200; ++i) {
            const auto b = pattern(20 + i * 5, uint8_t(i));
            made.emplace_back(b.data(), b.size(), timespec{0, 0});
        }
    });
    maker.join();
    std::thread dropper([&] {
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_EQ(made[i].bytes(), pattern(20 + i * 5, uint8_t(i)));
        made.clear();
        const auto b = pattern(300, 3);
        RawPacket again(b.data(), b.size(), timespec{0, 0});  // reuses a dropped block
        EXPECT_EQ(again.bytes(), b);
    });
    dropper.join();
}
