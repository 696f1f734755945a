// Where layers live: parsed layers share one block with their packet's list,
// built layers and their bytes come from a per-thread pool, and packets cross
// threads. Every layer must stay readable for as long as its packet lives,
// wherever the packet ends.

#include <gtest/gtest.h>

#include <thread>

#include "support/tshark.h"
#include "wire/layerpool.h"
#include "wire/sampleframes.h"  // tests/wire

using namespace wire;
using testsupport::fromHex;

namespace {

std::string chain(const Packet& p)
{
    std::string s;
    for (size_t i = 0; i < p.layerCount(); ++i)
        s += std::string(i ? "/" : "") + protocolName(p.layerAt(i)->protocol());
    return s;
}

// Ethernet, then `tags` VLAN tags, then IPv4/UDP with "hello".
std::vector<uint8_t> taggedFrame(size_t tags)
{
    Packet p;
    p.emplaceLayer<EthLayer>(sampleframes::client(), MacAddress::broadcast());
    for (size_t i = 0; i < tags; ++i)
        p.emplaceLayer<VlanLayer>(uint16_t(100 + i), false, 0);
    p.emplaceLayer<IPv4Layer>(IPv4Address("192.0.2.10"), IPv4Address("198.51.100.20"));
    p.emplaceLayer<UdpLayer>(41399, 13578);
    p.emplaceLayer<PayloadLayer>(std::string("hello"));
    p.computeCalculateFields();
    return p.rawPacket().bytes();
}

constexpr ProtocolType kNested = ProtocolType(uint32_t(ProtocolType::FirstCustom) + 21);

// A PPP parser that parses a whole frame of its own while the outer one is
// being parsed, and throws away a layer it made first.
class NestedLayer : public Layer {
public:
    NestedLayer(const LayerSpan& s, std::string inner) : Layer(s), inner_(std::move(inner)) {}
    static std::unique_ptr<Layer> parse(const LayerSpan& s)
    {
        auto discarded = std::make_unique<PayloadLayer>(s);
        discarded.reset();
        const auto frame = sampleframes::builders().at("arp_request")().rawPacket().bytes();
        const Packet inner(frame.data(), frame.size());
        return std::make_unique<NestedLayer>(s, chain(inner));
    }
    ProtocolType protocol() const override { return kNested; }
    size_t headerLen() const override { return dataLen(); }
    std::string toString() const override { return inner_; }
    std::unique_ptr<Layer> clone() const override { return std::make_unique<NestedLayer>(*this); }

private:
    std::string inner_;  // a heap string: the layer is no plain bytes
};

// A PPP parser that claims more bytes than it was given: the packet refuses it.
class GreedyLayer : public PayloadLayer {
public:
    using PayloadLayer::PayloadLayer;
    static std::unique_ptr<Layer> parse(const LayerSpan& s)
    {
        LayerSpan wider = s;
        wider.length += 1;
        return std::make_unique<GreedyLayer>(wider);
    }
};

}  // namespace

TEST(LayerStore, PoolBlocksHoldWhatWasAskedAndAreDistinct)
{
    for (size_t size : {1, 8, 56, 64, 65, 200, 384, 512, 513, 4000}) {
        SCOPED_TRACE(size);
        const size_t cap = poolCapacity(size);
        EXPECT_GE(cap, size);
        std::vector<uint8_t*> blocks;
        for (int i = 0; i < 40; ++i) {  // more than a thread keeps of one size
            auto* b = static_cast<uint8_t*>(poolAllocate(size));
            std::memset(b, i, cap);
            blocks.push_back(b);
        }
        for (size_t i = 0; i < blocks.size(); ++i)
            for (size_t k = 0; k < cap; ++k)
                ASSERT_EQ(blocks[i][k], uint8_t(i)) << "block " << i << " byte " << k;
        for (uint8_t* b : blocks)
            poolRelease(b, size);
    }
}

TEST(LayerStore, DeepFramesParseCopyAndMoveWhole)
{
    // Up to the list's first room, past it, and past the layer limit.
    for (size_t tags : {1u, 4u, 6u, 12u, 40u}) {
        SCOPED_TRACE(tags);
        const auto bytes = taggedFrame(tags);
        Packet p(bytes.data(), bytes.size());
        const size_t expected = std::min<size_t>(tags + 4, Packet::kMaxLayers);
        ASSERT_EQ(p.layerCount(), expected);
        for (size_t i = 1; i < std::min<size_t>(tags + 1, expected - 1); ++i)
            ASSERT_EQ(static_cast<VlanLayer*>(p.layerAt(i))->vlanId(), 100 + i - 1);
        EXPECT_EQ(p.lastLayer()->protocol(), ProtocolType::Payload);

        const std::string before = chain(p);
        Packet copy(p);
        Packet moved(std::move(p));
        Packet assigned;
        assigned = std::move(moved);
        EXPECT_EQ(chain(copy), before);
        EXPECT_EQ(chain(assigned), before);
        for (size_t i = 0; i < assigned.layerCount(); ++i) {
            EXPECT_EQ(assigned.layerAt(i)->packet(), &assigned);
            EXPECT_EQ(copy.layerAt(i)->packet(), &copy);
        }
        if (tags <= 6) {
            EXPECT_EQ(assigned.getLayer<UdpLayer>()->dstPort(), 13578);
            EXPECT_EQ(copy.getLayer<UdpLayer>()->calculateChecksum(), copy.getLayer<UdpLayer>()->checksum());
        }
    }
}

TEST(LayerStore, ALayerTakenFromAParsedPacketOutlivesIt)
{
    std::unique_ptr<Layer> kept;
    {
        const auto bytes = sampleframes::builders().at("dhcp_discover")().rawPacket().bytes();
        const Packet p(bytes.data(), bytes.size());
        kept = p.getLayer<DhcpLayer>()->clone();
    }
    auto* dhcp = static_cast<DhcpLayer*>(kept.get());
    EXPECT_FALSE(dhcp->isAttached());
    EXPECT_EQ(dhcp->transactionId(), 0x12345678u);
    EXPECT_EQ(dhcp->messageType(), DhcpDiscover);
    // And it can still grow and go into a packet of its own.
    ASSERT_TRUE(dhcp->addOption(12, sampleframes::bytesOf("pc")));
    Packet p;
    p.addLayer(std::move(kept));
    EXPECT_EQ(p.getLayer<DhcpLayer>()->getOption(12).valueLength, 2u);
}

TEST(LayerStore, ParsersThatParseOrDropLayersThemselves)
{
    const auto frame = sampleframes::builders().at("pppoe_session_lcp")().rawPacket().bytes();
    struct Case {
        PppoeSessionLayer::PppParser parser;
        ProtocolType last;
        const char* text;
    } cases[] = {
        {&NestedLayer::parse, kNested, "Ethernet/ARP"},
        {&GreedyLayer::parse, ProtocolType::Payload, nullptr},
    };
    for (const auto& c : cases) {
        PppoeSessionLayer::registerPppParser(0xC021, c.parser);
        for (int round = 0; round < 3; ++round) {
            Packet p(frame.data(), frame.size());
            ASSERT_EQ(p.layerCount(), 3u);
            EXPECT_EQ(p.lastLayer()->protocol(), c.last);
            EXPECT_EQ(p.lastLayer()->dataLen(), 8u);
            if (c.text)
                EXPECT_EQ(p.lastLayer()->toString(), c.text);
            const Packet copy(p);
            EXPECT_EQ(copy.lastLayer()->protocol(), c.last);
        }
    }
    PppoeSessionLayer::registerPppParser(0xC021, nullptr);
}

TEST(LayerStore, PacketsParsedOnOneThreadEndOnAnother)
{
    const auto all = sampleframes::builders();
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::string> chains;
    for (const auto& [name, build] : all) {
        frames.push_back(build().rawPacket().bytes());
        const Packet p(frames.back().data(), frames.back().size());
        chains.push_back(chain(p));
    }
    // Each round, one thread parses and builds, another reads and drops: the
    // blocks of one thread go back to the other's pool.
    for (int round = 0; round < 20; ++round) {
        std::vector<Packet> made;
        std::thread maker([&] {
            for (int i = 0; i < 50; ++i) {
                for (const auto& f : frames)
                    made.emplace_back(f.data(), f.size());
                made.push_back(all.at("dhcp_discover")());
            }
        });
        maker.join();
        std::thread reader([&] {
            for (size_t i = 0; i < made.size(); ++i) {
                const size_t k = i % (frames.size() + 1);
                if (k < frames.size())
                    ASSERT_EQ(chain(made[i]), chains[k]);
                else
                    ASSERT_EQ(made[i].getLayer<DhcpLayer>()->transactionId(), 0x12345678u);
            }
            made.clear();
        });
        reader.join();
    }
}

TEST(LayerStore, BuildersCopyValuesThatLieInTheirOwnPacket)
{
    // A tag, an option and a query name given from bytes of the same packet,
    // which moves while they are inserted.
    Packet p;
    p.emplaceLayer<EthLayer>(sampleframes::client(), MacAddress::broadcast());
    auto* d = p.emplaceLayer<PppoeDiscoveryLayer>(PppoePadi, 0);
    ASSERT_TRUE(d->addTag(PppoeTagHostUniq, fromHex("0102030405060708").data(), 8));
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(d->addTag(PppoeTagHostUniq, d->data() + PppoeLayer::kHeaderLen + 4, 8));
    const auto tags = d->tags();
    ASSERT_EQ(tags.size(), 7u);
    for (const auto& t : tags)
        EXPECT_EQ(std::vector<uint8_t>(t.value, t.value + t.valueLength), fromHex("0102030405060708"));
    EXPECT_FALSE(d->addTag(PppoeTagHostUniq, nullptr, 0x10000));
    EXPECT_EQ(d->tags().size(), 7u);

    Packet q;
    q.emplaceLayer<EthLayer>(sampleframes::client(), MacAddress::broadcast());
    q.emplaceLayer<IPv4Layer>(IPv4Address("0.0.0.0"), IPv4Address("255.255.255.255"));
    q.emplaceLayer<UdpLayer>(68, 67);
    auto* dh = q.emplaceLayer<DhcpLayer>(DhcpDiscover, sampleframes::client());
    for (int i = 0; i < 8; ++i)  // the client MAC field, copied in again and again
        ASSERT_TRUE(dh->addOption(uint8_t(200 + i), dh->data() + 28, 6));
    for (int i = 0; i < 8; ++i) {
        const TlvRecord r = dh->getOption(uint8_t(200 + i));
        ASSERT_EQ(r.valueLength, 6u);
        EXPECT_EQ(MacAddress(r.value), sampleframes::client());
    }
}

TEST(LayerStore, QueryNamesUpTo255EncodedBytes)
{
    const std::string a(63, 'a'), b(63, 'b'), c(63, 'c');
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {a + "." + b + "." + c + "." + std::string(61, 'd'), true},        // 255 bytes encoded
        {a + "." + b + "." + c + "." + std::string(61, 'd') + ".", true},  // the root dot is no label
        {a + "." + b + "." + c + "." + std::string(62, 'd'), false},       // 256
        {"", true},
        {".", true},
        {"a..b", false},
        {".a", false},
        {std::string(64, 'x'), false},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        DnsLayer q(1);
        EXPECT_EQ(q.addQuery(cs.name, 1, 1), cs.ok);
        EXPECT_EQ(q.questionCount(), cs.ok ? 1 : 0);
        if (cs.ok) {
            const auto back = q.queries();
            ASSERT_EQ(back.size(), 1u);
            std::string want = cs.name;
            if (!want.empty() && want.back() == '.')
                want.pop_back();
            EXPECT_EQ(back[0].name, want);
        } else {
            EXPECT_EQ(q.dataLen(), DnsLayer::kHeaderLen);
        }
    }
}

TEST(LayerStore, HttpHeaderEndsAtTheFirstEmptyLine)
{
    struct Case {
        const char* text;
        size_t header;  // 0: no empty line, the whole layer is header
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\nbody", 18},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", 27},
        {"GET / HTTP/1.1\r\r\n\r\n", 19},
        {"GET / HTTP/1.1\r\n\r", 0},
        {"GET / HTTP/1.1\r\n\n\r\n", 0},
        {"GET / HTTP/1.1\r\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Packet p;
        p.emplaceLayer<EthLayer>(sampleframes::client(), sampleframes::server());
        p.emplaceLayer<IPv4Layer>(IPv4Address("192.0.2.10"), IPv4Address("192.0.2.80"));
        p.emplaceLayer<UdpLayer>(41399, 80);
        p.emplaceLayer<PayloadLayer>(std::string(c.text));
        p.computeCalculateFields();
        const Packet back(p.data(), p.size());
        const auto* h = back.getLayer<HttpRequestLayer>();
        ASSERT_NE(h, nullptr);
        const size_t len = std::strlen(c.text);
        EXPECT_EQ(h->headerLen(), c.header ? c.header : len);
        EXPECT_EQ(back.layerCount(), c.header && c.header < len ? 5u : 4u);
    }
    // A request line without its line end is no request.
    const auto bytes = [] {
        Packet p;
        p.emplaceLayer<EthLayer>(sampleframes::client(), sampleframes::server());
        p.emplaceLayer<IPv4Layer>(IPv4Address("192.0.2.10"), IPv4Address("192.0.2.80"));
        p.emplaceLayer<UdpLayer>(41399, 80);
        p.emplaceLayer<PayloadLayer>(std::string("GET / HTTP/1.1\r"));
        p.computeCalculateFields();
        return p.rawPacket().bytes();
    }();
    EXPECT_EQ(Packet(bytes.data(), bytes.size()).lastLayer()->protocol(), ProtocolType::Payload);
}

namespace {

// The chain of a packet parsed from a UDP payload sent to port 80.
std::string chainOfPort80(const std::string& text)
{
    Packet p;
    p.emplaceLayer<EthLayer>(sampleframes::client(), sampleframes::server());
    p.emplaceLayer<IPv4Layer>(IPv4Address("192.0.2.10"), IPv4Address("192.0.2.80"));
    p.emplaceLayer<UdpLayer>(41399, 80);
    p.emplaceLayer<PayloadLayer>(text);
    p.computeCalculateFields();
    return chain(Packet(p.data(), p.size()));
}

}  // namespace

TEST(LayerStore, HttpRequestsStartWithAKnownMethodAndABlank)
{
    const std::string request = "IPv4/UDP/HTTP request", other = "IPv4/UDP/Payload";
    struct Case {
        const char* start;
        const std::string& chain;
    } cases[] = {
        {"GET ", request},   {"POST ", request},  {"HEAD ", request},    {"PUT ", request},
        {"DELETE ", request}, {"TRACE ", request}, {"OPTIONS ", request}, {"CONNECT ", request},
        {"PATCH ", request}, {"GETX ", other},    {"get ", other},       {"GET\t", other},
        {"POS ", other},     {"PU ", other},      {"PATC ", other},      {"CONNEC ", other},
        {"X ", other},       {" GET ", other},    {"OPTION ", other},    {"DELETE", other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(chainOfPort80(std::string(c.start) + "/ HTTP/1.1\r\n\r\n"), "Ethernet/" + c.chain);
    }
    // The method alone, up to the end of the bytes, is no request either.
    EXPECT_EQ(chainOfPort80("GET"), "Ethernet/" + other);
    EXPECT_EQ(chainOfPort80("GET \r\n"), "Ethernet/" + request);
}

TEST(LayerStore, MovedPacketsTakeTheirLayersAlong)
{
    const auto all = sampleframes::builders();
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& [name, build] : all)
        frames.push_back(build().rawPacket().bytes());
    // Every layer and what it reads, checked where the packet now lies; none
    // may lie inside the object it was moved out of.
    // `old` is the address the packet was moved from (0: none), kept as a number.
    auto expectWhole = [](const Packet& p, const std::vector<std::string>& texts, uintptr_t lo) {
        ASSERT_EQ(p.layerCount(), texts.size());
        const bool old = lo != 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            const Layer* l = p.layerAt(i);
            const auto at = reinterpret_cast<uintptr_t>(l);
            EXPECT_FALSE(old && at >= lo && at < lo + sizeof(Packet)) << "layer " << i;
            EXPECT_EQ(l->packet(), &p);
            EXPECT_EQ(l->toString(), texts[i]);
            EXPECT_EQ(l->data(), p.data() + l->offsetInPacket());
            EXPECT_EQ(l->nextLayer(), p.layerAt(i + 1));
        }
    };
    for (size_t k = 0; k < frames.size(); ++k) {
        const auto& f = frames[k];
        const auto& g = frames[(k + 1) % frames.size()];
        SCOPED_TRACE(chain(Packet(f.data(), f.size())));
        auto source = std::make_unique<Packet>(f.data(), f.size());
        std::vector<std::string> texts;
        for (size_t i = 0; i < source->layerCount(); ++i)
            texts.push_back(source->layerAt(i)->toString());

        Packet moved(std::move(*source));
        EXPECT_EQ(source->layerCount(), 0u);
        EXPECT_EQ(source->firstLayer(), nullptr);
        const auto old = reinterpret_cast<uintptr_t>(source.get());
        source.reset();  // its storage is gone
        expectWhole(moved, texts, old);

        // Over a packet with layers of its own, and back into a reused object.
        Packet assigned(g.data(), g.size());
        assigned = std::move(moved);
        expectWhole(assigned, texts, reinterpret_cast<uintptr_t>(&moved));
        moved = Packet(g.data(), g.size());
        EXPECT_EQ(moved.firstLayer()->packet(), &moved);
        moved = std::move(assigned);
        expectWhole(moved, texts, reinterpret_cast<uintptr_t>(&assigned));

        // A growing vector moves its packets each time it grows.
        std::vector<Packet> kept;
        for (int i = 0; i < 20; ++i)
            kept.emplace_back(f.data(), f.size());
        for (const Packet& p : kept)
            expectWhole(p, texts, 0);
        const Packet copy(kept.back());
        kept.clear();
        expectWhole(copy, texts, 0);
    }
}
