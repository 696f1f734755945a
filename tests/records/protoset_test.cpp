#include "records/devset.h"
#include "records/protoset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<unsigned short> drain(std::queue<unsigned short> q) {
    std::vector<unsigned short> v;
    for (; !q.empty(); q.pop()) v.push_back(q.front());
    return v;
}

TEST(ProtoSet, Names) {
    const std::pair<unsigned short, const char*> names[] = {
        {0, "Unsupported"}, {4, "Unsupported"}, {5, "Ethernet"}, {6, "IPv4"}, {7, "ICMP"},
        {8, "UDP"}, {9, "TCP"}, {10, "DHCPv4"}, {11, "ARP"}, {12, "PPPoE"}, {13, "IGMP"},
        {14, "Unsupported"}, {0xFFFF, "Unsupported"}};
    for (auto const& n : names) EXPECT_EQ(tProtoSet::name(n.first), n.second) << n.first;
    EXPECT_EQ(tProtoSet().name(), "DHCPv4");
    EXPECT_EQ(tPacketSet::upperName(7), "None");
    EXPECT_EQ(tPacketSet::upperName(3), "IPv4 & IPv6");
    EXPECT_EQ(tPacketSet::lowerName(1), "Etherent");
    EXPECT_EQ(tPacketSet::lowerName(2), "None");
}

TEST(ProtoSet, FromNameKeepsWhatItDoesNotKnow) {
    tProtoSet p;
    p.fromName("Undefined", "IPv6", "None");
    EXPECT_EQ(p.proto, 0);
    EXPECT_EQ(p.packet.upper, 2);
    EXPECT_EQ(p.packet.lower, 0);
    p.fromName("ARP", "bogus", "Ethernet");  // "Ethernet" is not the stored link name
    EXPECT_EQ(p.proto, 11);
    EXPECT_EQ(p.packet.upper, 2);
    EXPECT_EQ(p.packet.lower, 0);
    p.fromName("SCTP", "IPv4 & IPv6", "Etherent");
    EXPECT_EQ(p.proto, 11);
    EXPECT_EQ(p.packet.upper, 3);
    EXPECT_EQ(p.packet.lower, 1);
}

TEST(ProtoSet, CheckSet) {
    for (unsigned short n : {0, 4, 14, 200}) {
        std::string err = "old";
        EXPECT_FALSE(tProtoSet(n).checkSet(err)) << n;
        EXPECT_EQ(err, "未设置协议或设置的协议不支持");
    }
    for (unsigned short n = 5; n <= 13; ++n) {
        std::string err = "keep";
        EXPECT_TRUE(tProtoSet(n).checkSet(err)) << n;
        EXPECT_EQ(err, "keep");
    }
}

TEST(ProtoSet, LayerStacks) {
    struct Case {
        unsigned short proto;
        tPacketSet choice;
        std::vector<unsigned short> stack;
        tPacketSet forced;
    };
    const Case cases[] = {
        {7, {0, 0}, {5, 6, 7}, {1, 1}},
        {8, {2, 0}, {5, 6, 8}, {1, 1}},
        {10, {0, 1}, {5, 6, 8, 10}, {1, 1}},
        {11, {1, 1}, {5, 11}, {0, 1}},
        {12, {3, 1}, {5, 12}, {0, 1}},
        {13, {0, 0}, {5, 6, 13}, {1, 1}},
        {9, {1, 1}, {5, 6}, {1, 1}},     // TCP: name only, no own layer
        {9, {2, 1}, {5}, {2, 1}},
        {0, {1, 0}, {6}, {1, 0}},
    };
    for (auto const& c : cases) {
        tProtoSet p(c.proto, c.choice);
        std::queue<unsigned short> q;
        q.push(99);  // old contents are replaced
        p.rulePackets(q);
        EXPECT_EQ(drain(q), c.stack) << c.proto;
        EXPECT_EQ(p.packet, c.forced) << c.proto;
    }
    tProtoSet udp(8);
    std::queue<unsigned short> q;
    udp.genPackets(q, tPacketSet(0, 0));
    EXPECT_EQ(drain(q), (std::vector<unsigned short>{5, 6, 8}));
}

TEST(ProtoSet, OwnPacketChoice) {
    EXPECT_EQ(tProtoSet(11).packet, tPacketSet(0, 1));
    EXPECT_EQ(tProtoSet(12).packet, tPacketSet(0, 1));
    EXPECT_EQ(tProtoSet(10).packet, tPacketSet(1, 1));
    EXPECT_EQ(tProtoSet(9).packet, tPacketSet(1, 1));
}

TEST(PacketSet, FromQueueAndGen) {
    std::queue<unsigned short> q;
    EXPECT_EQ(tPacketSet(q), tPacketSet(0, 0));
    q.push(5);
    EXPECT_EQ(tPacketSet(q), tPacketSet(0, 1));
    q.push(6);
    EXPECT_EQ(tPacketSet(q), tPacketSet(1, 1));
    std::queue<unsigned short> r;
    r.push(6);
    r.push(5);
    EXPECT_EQ(tPacketSet(r), tPacketSet(0, 0));
    EXPECT_EQ(drain(tPacketSet(1, 1).genPacket()), (std::vector<unsigned short>{5, 6}));
    EXPECT_EQ(drain(tPacketSet(2, 1).genPacket()), (std::vector<unsigned short>{5}));
}

}  // namespace

class PacketLayer {
public:
    explicit PacketLayer(int n) : number(n) {}
    int number;
};

namespace {

std::shared_ptr<PacketLayer> makeUdpLayer() { return std::make_shared<PacketLayer>(8); }

TEST(ProtoSet, AllocLayerUsesTheRegisteredFactory) {
    EXPECT_FALSE(tProtoSet(8).allocLayer());
    tProtoSet::registerLayer(8, &makeUdpLayer);
    auto layer = tProtoSet(8).allocLayer();
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->number, 8);
    EXPECT_FALSE(tProtoSet(7).allocLayer());
    EXPECT_FALSE(tProtoSet(5).allocLayer());
    tProtoSet::registerLayer(8, nullptr);
    EXPECT_FALSE(tProtoSet(8).allocLayer());
}

TEST(DevSet, DefaultsAndBoundedTexts) {
    tDevSet d;
    EXPECT_STREQ(d.name, "Device");
    EXPECT_EQ(d.max_time, 3);
    EXPECT_EQ(d.send_inval, 300);
    EXPECT_EQ(d.timeout, 3000);
    EXPECT_EQ(d.user_count, 1);
    EXPECT_EQ(d.couser_count, 1);
    EXPECT_EQ(d.usloop, 0);
    std::string err;
    EXPECT_TRUE(d.checkSet(err));
    EXPECT_TRUE(err.empty());

    EXPECT_FALSE(d.setName(std::string(300, 'n').c_str()));
    EXPECT_EQ(std::strlen(d.name), 127u);

    // A 16-byte password does not fit; 15 characters do.
    tHostSet h("192.0.2.10", "admin", "0123456789abcdef", 23);
    EXPECT_STREQ(h.password, "0123456789abcde");
    EXPECT_TRUE(h.setPassword("0123456789abcde"));
    // Cut on a character boundary: 14 bytes then a 2-byte character.
    EXPECT_FALSE(h.setPassword("abcdefghijklmn\xC3\xA9"));
    EXPECT_STREQ(h.password, "abcdefghijklmn");
    EXPECT_FALSE(h.setUser(std::string(70, 'u').c_str()));
    EXPECT_EQ(std::strlen(h.user), 63u);
}

TEST(PortSet, EqualIgnoresTheDescription) {
    tHostSet h("192.0.2.10", "admin", "pw", 23);
    tPortSet a(h, 0, "veth0", "first");
    tPortSet b(h, 0, "veth0", "second");
    EXPECT_TRUE(a.Equal(b.host, "veth0", "second"));
    EXPECT_FALSE(a.Equal(h, "veth", "first"));
    EXPECT_FALSE(a.Equal(h, "veth00", "first"));
    tHostSet other = h;
    other.port = 24;
    EXPECT_FALSE(a.Equal(other, "veth0", "first"));
    other = h;
    other.setPassword("PW");
    EXPECT_FALSE(a.Equal(other, "veth0", "first"));
    tPortSet cut(h, 1, std::string(140, 'x').c_str(), std::string(140, 'y').c_str());
    EXPECT_EQ(std::strlen(cut.adapter), 127u);
    EXPECT_EQ(std::strlen(cut.description), 127u);
}

}  // namespace
