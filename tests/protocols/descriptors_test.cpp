// What each protocol number means comes from its descriptor: names, the
// project file's protocol names, which numbers a project may choose, the
// template's layer stack and the protocol of a received layer.
#include "protocols/descriptors.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "records/datasetlayer.h"
#include "records/protoset.h"
#include "wire/layer.h"

namespace {

std::vector<unsigned short> drain(std::queue<unsigned short> q) {
    std::vector<unsigned short> v;
    for (; !q.empty(); q.pop()) v.push_back(q.front());
    return v;
}

class Descriptors : public ::testing::Environment {
public:
    void SetUp() override { protocols::registerProtocols(); }
};
const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new Descriptors);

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

TEST(ProtoSet, ReceivedLayerKinds) {
    using wire::ProtocolType;
    const std::pair<ProtocolType, int> kinds[] = {
        {ProtocolType::Ethernet, 5}, {ProtocolType::Vlan, 14},          {ProtocolType::IPv4, 6},
        {ProtocolType::Icmp, 7},     {ProtocolType::Udp, 8},            {ProtocolType::Dhcp, 10},
        {ProtocolType::Arp, 11},     {ProtocolType::PppoeDiscovery, 12}, {ProtocolType::PppoeSession, 12},
        {ProtocolType::IgmpV1, 13},  {ProtocolType::IgmpV2, 13},        {ProtocolType::IgmpV3, 13},
        {ProtocolType::Dns, 0},      {ProtocolType::HttpRequest, 0},    {ProtocolType::Payload, 0},
        {ProtocolType::Unknown, 0}};
    for (auto const& k : kinds)
        EXPECT_EQ(DataSetLayer::getProtoId(k.first), k.second) << wire::protocolName(k.first);
}

TEST(ProtoSet, RegisteringAgainChangesNothing) {
    auto before = records::registeredProtocols();
    protocols::registerProtocols();
    auto after = records::registeredProtocols();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i]->number, after[i]->number);
        EXPECT_EQ(before[i]->name, after[i]->name);
        EXPECT_EQ(before[i]->makeRecord, after[i]->makeRecord);
        EXPECT_EQ(before[i]->makePacker, after[i]->makePacker);
    }
    // Every record a descriptor makes carries the descriptor's number.
    for (auto const& d : after) {
        if (!d->makeRecord) continue;
        std::unique_ptr<tDataSet> r(d->makeRecord(nullptr));
        ASSERT_NE(r, nullptr) << d->number;
        EXPECT_EQ(r->proto, d->number);
    }
}

}  // namespace
