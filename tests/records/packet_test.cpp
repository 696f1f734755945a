// Frames built from the Ethernet and IPv4 records, checked byte by byte and by
// tshark as an independent decoder; and received frames taken apart again.
#include "records/datasetlayer.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "support/tshark.h"
#include "wire/ethlayer.h"
#include "wire/ipv4layer.h"
#include "wire/packet.h"
#include "wire/udplayer.h"
#include "wire/vlanlayer.h"

namespace {

struct Template {
    tEthernetSet eth;
    tIPv4Set ip;
};

std::vector<uint8_t> build(Template const& t, int user, std::string const& payload = "zorta") {
    tUserLink u;
    u.index = user;
    t.eth.fillUser(u, user);
    t.ip.fillUser(u, user);
    wire::Packet p;
    EXPECT_TRUE(const_cast<tEthernetSet&>(t.eth).buildPacket(&p, &u, false));
    EXPECT_TRUE(const_cast<tIPv4Set&>(t.ip).buildPacket(&p, &u, false));
    p.emplaceLayer<wire::UdpLayer>(uint16_t(40000 + user), uint16_t(9));
    p.emplaceLayer<wire::PayloadLayer>(payload);
    p.computeCalculateFields();
    return std::vector<uint8_t>(p.data(), p.data() + p.size());
}

Template baseTemplate() {
    Template t;
    t.eth.src = tMacAddr("02:00:5e:00:00:fe", 1, 4);
    t.eth.dst = tMacAddr("02:00:5e:10:00:01", 0, 1);
    t.ip.src = tIpAddr("192.0.2.250", 1, 10);
    t.ip.dst = tIpAddr("198.51.100.1", 0, 1);
    t.ip.ttl = tIntGroup(64);
    t.ip.ttl.step = -1;
    t.ip.ttl.count = 5;
    t.ip.ident = tIntGroup(0x1000);
    t.ip.ident.step = 0x100;
    t.ip.ident.count = 8;
    t.ip.flags = 2;
    t.ip.tos = 0xB8;
    return t;
}

TEST(RecordPackets, UntaggedFrameBytes) {
    Template t = baseTemplate();
    auto f = build(t, 2);
    ASSERT_GE(f.size(), 14u + 20 + 8 + 5);
    const uint8_t dst[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
    const uint8_t src[6] = {0x02, 0x00, 0x5e, 0x00, 0x01, 0x00};  // fe + 2 carries
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 6), std::vector<uint8_t>(dst, dst + 6));
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 6, f.begin() + 12), std::vector<uint8_t>(src, src + 6));
    EXPECT_EQ(f[12], 0x08);
    EXPECT_EQ(f[13], 0x00);
    const uint8_t* ip = f.data() + 14;
    EXPECT_EQ(ip[0], 0x45);
    EXPECT_EQ(ip[1], 0xB8);
    EXPECT_EQ(ip[4], 0x12);  // 0x1000 + 2 * 0x100
    EXPECT_EQ(ip[5], 0x00);
    EXPECT_EQ(ip[6], 0x40);  // don't fragment
    EXPECT_EQ(ip[7], 0x00);
    EXPECT_EQ(ip[8], 62);
    EXPECT_EQ(ip[9], 17);
    const uint8_t srcIp[4] = {192, 0, 2, 252};
    EXPECT_EQ(std::vector<uint8_t>(ip + 12, ip + 16), std::vector<uint8_t>(srcIp, srcIp + 4));
}

struct TagCase {
    const char* what;
    int tags;
    unsigned short outer;
};

TEST(RecordPackets, TsharkDecodesTaggedAndOptionFrames) {
    if (!testsupport::tsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
    const TagCase cases[] = {{"untagged", 0, 0}, {"802.1Q", 1, 0x8100}, {"QinQ", 2, 0x88A8}};
    for (auto const& c : cases) {
        Template t = baseTemplate();
        t.eth.setVlan(c.tags);
        t.eth.vlan[0].tpid = c.outer ? c.outer : 0x8100;
        t.eth.vlan[0].priority = 5;
        t.eth.vlan[0].dei = 1;
        t.eth.vlan[0].id = tIntGroup(100);
        t.eth.vlan[0].id.step = 1;
        t.eth.vlan[0].id.count = 3;
        t.eth.vlan[1].priority = 3;
        t.eth.vlan[1].id = tIntGroup(2000);
        // Router alert, then a no-operation, then a stream id that steps per user.
        unsigned char ra[2] = {0, 0};
        t.ip.options.emplace_back(148, ra, 2);
        t.ip.options.emplace_back(1, nullptr, 0);
        unsigned char sid[2] = {0x00, 0x10};
        t.ip.options.emplace_back(136, sid, 2);
        t.ip.options.back().step = 1;
        t.ip.options.back().count = 10;
        std::string err;
        ASSERT_TRUE(t.ip.checkSet(err)) << err;

        std::vector<testsupport::Frame> frames{build(t, 0), build(t, 2)};
        auto r = testsupport::tsharkDecode(
            frames, {"eth.src", "eth.dst", "eth.type", "vlan.id", "vlan.priority", "vlan.dei",
                     "vlan.etype", "ieee8021ad.id", "ieee8021ad.priority", "ip.src", "ip.dst",
                     "ip.ttl", "ip.id", "ip.flags.df", "ip.dsfield.dscp", "ip.hdr_len", "ip.opt.type",
                     "ip.opt.sid",
                     "ip.proto", "udp.srcport", "udp.dstport", "data.data"});
        ASSERT_TRUE(r.ran) << r.error;
        ASSERT_EQ(r.frames.size(), 2u);
        EXPECT_EQ(testsupport::tsharkProblems(r), "") << c.what;
        auto const& f2 = r.frames[1];
        EXPECT_EQ(f2.value("eth.src"), "02:00:5e:00:01:00") << c.what;
        EXPECT_EQ(f2.value("eth.dst"), "02:00:5e:10:00:01") << c.what;
        EXPECT_EQ(f2.value("ip.src"), "192.0.2.252") << c.what;
        EXPECT_EQ(f2.value("ip.dst"), "198.51.100.1") << c.what;
        EXPECT_EQ(f2.value("ip.ttl"), "62") << c.what;
        EXPECT_EQ(f2.value("ip.id"), "0x1200") << c.what;
        EXPECT_EQ(f2.value("ip.flags.df"), "1") << c.what;
        EXPECT_EQ(f2.value("ip.dsfield.dscp"), "46") << c.what;
        EXPECT_EQ(f2.value("ip.hdr_len"), "32") << c.what;  // 4 + 1 + 4 bytes, padded to 12
        EXPECT_EQ(f2.value("ip.opt.type", 0), "148") << c.what;
        EXPECT_EQ(f2.value("ip.opt.type", 1), "1") << c.what;
        EXPECT_EQ(f2.value("ip.opt.type", 2), "136") << c.what;
        EXPECT_EQ(f2.value("ip.opt.sid"), "18") << c.what;
        EXPECT_EQ(r.frames[0].value("ip.opt.sid"), "16") << c.what;
        EXPECT_EQ(f2.value("ip.proto"), "17") << c.what;
        EXPECT_EQ(f2.value("udp.srcport"), "40002") << c.what;
        EXPECT_EQ(f2.value("udp.dstport"), "9") << c.what;
        EXPECT_EQ(f2.value("data.data"), "7a6f727461") << c.what;
        if (c.tags == 0) {
            EXPECT_EQ(f2.value("eth.type"), "0x0800");
            EXPECT_FALSE(f2.has("vlan.id"));
        } else if (c.tags == 1) {
            EXPECT_EQ(f2.value("eth.type"), "0x8100");
            EXPECT_EQ(f2.value("vlan.id"), "102");
            EXPECT_EQ(f2.value("vlan.priority"), "5");
            EXPECT_EQ(f2.value("vlan.dei"), "1");
            EXPECT_EQ(f2.value("vlan.etype"), "0x0800");
        } else {
            EXPECT_EQ(f2.value("eth.type"), "0x88a8");
            EXPECT_EQ(f2.value("ieee8021ad.id"), "102");
            EXPECT_EQ(f2.value("ieee8021ad.priority"), "5");
            EXPECT_EQ(f2.value("vlan.id"), "2000");
            EXPECT_EQ(f2.value("vlan.priority"), "3");
            EXPECT_EQ(f2.value("vlan.etype"), "0x0800");
        }
    }
}

TEST(RecordPackets, OptionsThatOverflowTheHeaderAreRefused) {
    tIPv4Set ip;
    unsigned char big[30] = {};
    ip.options.emplace_back(0x9E, big, 30);
    std::string err;
    EXPECT_TRUE(ip.checkSet(err));
    ip.options.emplace_back(0x9E, big, 9);  // 32 + 11 > 40
    EXPECT_FALSE(ip.checkSet(err));
    EXPECT_FALSE(err.empty());
}

std::vector<uint8_t> ipv4Frame(std::vector<uint8_t> options) {
    std::vector<uint8_t> f = {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, 0x08, 0x00};
    size_t hl = 20 + options.size();
    std::vector<uint8_t> ip = {uint8_t(0x40 | hl / 4), 0x10, 0, 0, 0x12, 0x34, 0x20, 0xB9, 7, 17,
                               0xAB, 0xCD, 192, 0, 2, 1, 203, 0, 113, 5};
    ip.insert(ip.end(), options.begin(), options.end());
    size_t total = ip.size() + 8;
    ip[2] = uint8_t(total >> 8);
    ip[3] = uint8_t(total);
    f.insert(f.end(), ip.begin(), ip.end());
    std::vector<uint8_t> udp = {0x9c, 0x40, 0, 9, 0, 8, 0, 0};
    f.insert(f.end(), udp.begin(), udp.end());
    return f;
}

TEST(RecordPackets, ReceivedFrameTakenApart) {
    auto bytes = ipv4Frame({1, 0x9E, 4, 0xAA, 0xBB, 0, 0, 0});  // NOP, 4-byte option, end, pad
    wire::Packet p(bytes.data(), bytes.size());
    DataSetLayer chain;
    chain.fromPacket(p);
    ASSERT_GE(chain.layerCount(), 2);
    auto* eth = dynamic_cast<tEthernetSet*>(chain.getFirstLayer());
    ASSERT_NE(eth, nullptr);
    EXPECT_EQ(eth->src.addr(0), "02:00:00:00:00:02");
    EXPECT_EQ(eth->dst.addr(0), "02:00:00:00:00:01");
    EXPECT_EQ(eth->ether_type, 0x0800);
    EXPECT_FALSE(eth->toString(tTreeIndex()).empty());
    auto* ip = dynamic_cast<tIPv4Set*>(chain.getLayerByIndex(1));
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->hdr_len, 28);
    EXPECT_EQ(ip->tos, 0x10);
    EXPECT_EQ(ip->total_len, 36u);
    EXPECT_EQ(ip->ident.value, 0x1234u);
    EXPECT_EQ(ip->flags, 1);
    EXPECT_EQ(ip->frag.value, 185u);
    EXPECT_EQ(ip->ttl.value, 7u);
    EXPECT_EQ(ip->protocol, 17);
    EXPECT_EQ(ip->checksum, 0xABCD);
    EXPECT_EQ(ip->src.text(), "192.0.2.1");
    EXPECT_EQ(ip->dst.text(), "203.0.113.5");
    EXPECT_EQ(ip->hdr_len_auto + ip->total_len_auto + ip->checksum_auto, 0);
    ASSERT_EQ(ip->options.size(), 2u);
    EXPECT_EQ(ip->options[0].code, 1);
    EXPECT_EQ(ip->options[0].length, 0);
    EXPECT_EQ(ip->options[1].code, 0x9E);
    EXPECT_EQ(ip->options[1].length, 2);
    EXPECT_EQ(ip->options[1].data[0], 0xAA);
    EXPECT_EQ(ip->valueString(tTreeIndex(3)), "36");
    EXPECT_EQ(ip->valueString(tTreeIndex(9)), "0xABCD");
    EXPECT_EQ(DataSetLayer::getProtoId(wire::ProtocolType::Vlan), 14);
    EXPECT_EQ(DataSetLayer::getProtoId(wire::ProtocolType::Payload), 0);
}

TEST(RecordPackets, MalformedOptionsStopTheWalk) {
    const struct {
        const char* what;
        std::vector<uint8_t> options;
        size_t kept;
    } cases[] = {
        {"length 0", {0x9E, 0, 0xAA, 0xBB, 1, 1, 1, 1}, 0},
        {"length 1", {1, 0x9E, 1, 0xAA, 1, 1, 1, 1}, 1},
        {"past the header", {0x9E, 4, 1, 1, 0x83, 9, 1, 1}, 1},
        {"type without length", {1, 1, 1, 0x9E}, 3},
        {"exactly fits", {0x9E, 8, 1, 2, 3, 4, 5, 6}, 1},
    };
    for (auto const& c : cases) {
        auto bytes = ipv4Frame(c.options);
        wire::Packet p(bytes.data(), bytes.size());
        auto* layer = p.getLayer<wire::IPv4Layer>();
        ASSERT_NE(layer, nullptr) << c.what;
        tIPv4Set ip;
        ip.src_layer = layer;
        ip.buildFromPacket();
        EXPECT_EQ(ip.options.size(), c.kept) << c.what;
        for (auto const& o : ip.options) EXPECT_LE(o.length, 6) << c.what;
    }
}

TEST(RecordPackets, OtherLayersLeaveARecordUnchanged) {
    auto bytes = ipv4Frame({});
    wire::Packet p(bytes.data(), bytes.size());
    tIPv4Set ip;
    ip.src_layer = p.firstLayer();  // Ethernet, not IPv4
    ip.buildFromPacket();
    ip.src_layer = nullptr;
    EXPECT_TRUE(ip == tIPv4Set());
    tEthernetSet eth;
    eth.src_layer = p.layerAt(1);
    eth.buildFromPacket();
    EXPECT_EQ(eth.src.addr(0), "00:00:00:00:00:25");
}

TEST(RecordPackets, TaggedFrameGivesAPlainRecordForTheTag) {
    Template t = baseTemplate();
    t.eth.setVlan(1);
    auto f = build(t, 0);
    wire::Packet p(f.data(), f.size());
    DataSetLayer chain;
    chain.fromPacket(p);
    ASSERT_GE(chain.layerCount(), 3);
    EXPECT_EQ(chain.getFirstLayer()->proto, 5);
    EXPECT_EQ(chain.getLayerByIndex(1)->proto, 0);
    EXPECT_EQ(chain.getLayerByIndex(1)->name(), "Unsupported");
    EXPECT_EQ(chain.getLayerByIndex(2)->proto, 6);
    // The tagged frame's Ethernet record shows the tag's TPID and no tags.
    auto* eth = static_cast<tEthernetSet*>(chain.getFirstLayer());
    EXPECT_EQ(eth->vlan_count, 0);
    EXPECT_EQ(eth->ether_type, 0x8100);
    EXPECT_EQ(chain.toString(tTreeIndex(1)), p.layerAt(1)->toString());
}

}  // namespace
