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
