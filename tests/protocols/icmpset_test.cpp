// The ICMP echo record: calculated fields, the data length held to the MTU,
// stored image, field tree, frames checked by tshark, received echoes.
#include "protocols/icmpset.h"

#include <gtest/gtest.h>

#include "protocols/recordregistry.h"
#include "protocols/recordtest.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "support/tshark.h"
#include "wire/icmplayer.h"
#include "wire/ipv4layer.h"

using rectest::expectTree;
using rectest::path;
using rectest::TreeRow;

namespace {

// A ping user with its own echo identifier and sequence.
struct PingUser : tUserLink, tIcmpUserData {
    uint16_t id = 0, seq = 0;
    int mtu = 1500;
    uint16_t echoIdentifier() const override { return id; }
    uint16_t echoSequence() const override { return seq; }
    int linkMtu() const override { return mtu; }
};

struct Template {
    tEthernetSet eth;
    tIPv4Set ip;
    tICMPSet icmp;
    Template() {
        eth.src = tMacAddr("02:00:5e:00:00:10", 1, 3);
        eth.dst = tMacAddr("02:00:5e:00:00:01", 0, 1);
        ip.src = tIpAddr("192.0.2.10", 1, 3);
        ip.dst = tIpAddr("198.51.100.1", 0, 1);
    }
    void compute(int users) {
        tDevSet dev;
        dev.user_count = users;
        for (tDataSet* l : std::vector<tDataSet*>{&eth, &ip, &icmp}) icmp.computeCalculateFields(&dev, l);
    }
};

TEST(IcmpSet, CalculatedFieldsStepIdentifierSequenceAndDestination) {
    Template t;
    t.ip.protocol = 17;
    t.compute(5);
    EXPECT_EQ(t.eth.ether_type, 0x0800);
    EXPECT_EQ(t.ip.protocol, 1);
    for (tStepValue const* v : std::vector<tStepValue const*>{&t.ip.dst, &t.ip.ident, &t.icmp.identifier,
                                                              &t.icmp.sequence}) {
        EXPECT_EQ(v->step, 1);
        EXPECT_EQ(v->count, 5);
    }
    t.compute(1);
    EXPECT_EQ(t.icmp.identifier.step, 0);
    EXPECT_EQ(t.icmp.identifier.count, 1);
    EXPECT_EQ(t.ip.dst.step, 0);
}

TEST(IcmpSet, DataLengthIsHeldToTheMtu) {
    tICMPSet icmp;
    std::string err;
    EXPECT_TRUE(icmp.checkSet(err)) << err;
    EXPECT_EQ(tICMPSet::maxDataLength(1500), 1464);
    icmp.data_len = 1464;
    EXPECT_TRUE(icmp.checkSet(err)) << err;
    // 1500 bytes of data would make a 1536-byte IP packet.
    icmp.data_len = 1500;
    EXPECT_FALSE(icmp.checkSet(err));
    EXPECT_NE(err.find("1464"), std::string::npos) << err;
    icmp.data_len = -1;
    EXPECT_FALSE(icmp.checkSet(err));

    // A frame never exceeds the port's MTU, even with IP options below and a
    // record that slipped past the check.
    struct Case {
        int data_len, record_mtu, port_mtu;
        bool options;
        size_t ip_total;
    };
    const Case cases[] = {
        {64, 1500, 1500, false, 20 + 16 + 64},
        {1500, 1500, 1500, false, 1500},
        {1464, 1500, 1500, true, 1500},  // options take 4 bytes: the data loses them
        {1464, 1500, 1400, false, 1400},  // the port's MTU is smaller
        {1000, 9000, 9000, false, 20 + 16 + 1000},
        {65535, 65535, 0, false, 65535},  // a port that names no MTU
    };
    for (auto const& c : cases) {
        Template t;
        t.icmp.data_len = c.data_len;
        t.icmp.max_data_len = c.record_mtu;
        unsigned char ra[2] = {0, 0};
        if (c.options) t.ip.options.emplace_back(148, ra, 2);
        auto u = rectest::userOf<PingUser>(t.eth, &t.ip, 0);
        u.mtu = c.port_mtu;
        auto f = rectest::frameOf({&t.eth, &t.ip, &t.icmp}, u);
        wire::Packet p(f.data(), f.size());
        auto* ip = p.getLayer<wire::IPv4Layer>();
        ASSERT_NE(ip, nullptr);
        EXPECT_EQ(ip->totalLength(), c.ip_total) << c.data_len << "/" << c.port_mtu;
    }
}

TEST(IcmpSet, EchoDataRepeatsTheText) {
    EXPECT_EQ(tICMPSet::echoData(10), "1234567890");
    std::string d = tICMPSet::echoData(150);
    ASSERT_EQ(d.size(), 150u);
    EXPECT_EQ(d.substr(72, 10), "1234567890");
    EXPECT_EQ(d.substr(144), "123456");
    EXPECT_EQ(tICMPSet::echoData(0), "");
}

TEST(IcmpSet, GoldenImageDecodesEveryFieldAndReencodes) {
    auto img = rectest::fixture("icmp.bin");
    ASSERT_EQ(img.size(), 104u);
    tICMPSet r;
    std::string err;
    ASSERT_TRUE(r.loadImage(img.data(), img.size(), &err)) << err;
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.checksum, 0x1234);
    EXPECT_EQ(r.identifier.step, 5);
    EXPECT_EQ(r.identifier.count, 7);
    EXPECT_EQ(r.identifier.value, 0x0102);
    EXPECT_EQ(r.sequence.step, -3);
    EXPECT_EQ(r.sequence.count, 12);
    EXPECT_EQ(r.sequence.value, 999);
    EXPECT_EQ(r.data_len, 321);
    EXPECT_EQ(r.max_data_len, 1400);
    EXPECT_EQ(r.timestamp, 0x1122334455667788ull);
    EXPECT_EQ(r.storeImage(), img);

    rectest::expectRefused<tICMPSet>(img, {
        {"short", [](auto& i) { i.resize(103); }},
        {"long", [](auto& i) { i.resize(105); }},
        {"another protocol", [](auto& i) { rectest::put32(i, 8, 8); }},
        {"negative data length", [](auto& i) { rectest::put32(i, 88, 0xFFFFFF00u); }},
        {"negative MTU", [](auto& i) { rectest::put32(i, 92, 0x80000000u); }},
        {"MTU beyond any IPv4 packet", [](auto& i) { rectest::put32(i, 92, 65536); }},
        {"data beyond any IPv4 packet", [](auto& i) { rectest::put32(i, 88, 0x7FFFFFFF); }},
    });
}

TEST(IcmpSet, FieldTreeTexts) {
    tICMPSet r;
    r.identifier = tShortGroup(0x0102);
    r.sequence = tShortGroup(7);
    r.sequence.step = 1;
    r.sequence.count = 2;
    const TreeRow rows[] = {
        {{0}, "Type", "8 (Echo (ping) Request)", 0},
        {{1}, "Code", "0", 0},
        {{2}, "Checksum", "自动计算", 0},
        {{3}, "Identifier(BE)", "0x0201", 0},
        {{4}, "Identifier(LE)", "0x0102", 0},
        {{5}, "Sequence Number(BE)", "0x0700~0x0800", 2},
        {{6}, "Sequence Number(LE)", "0x0007~0x0008", 2},
        {{6, 1}, "1", "0x0008", 0},
        {{7}, "Data Length", "64bytes", 0},
        {{8}, "", "", 0},
    };
    EXPECT_EQ(r.itemCount(tTreeIndex()), 8);
    expectTree(r, rows);
    EXPECT_EQ(r.hdrString(), "ICMP,Echo (ping) Request");
    r.type = 0;
    r.checksum = 0xAB;
    EXPECT_EQ(r.hdrString(), "ICMP,Echo (ping) Reply");
    EXPECT_EQ(r.valueString(path({2})), "0x00AB");
    r.type = 3;
    EXPECT_EQ(r.hdrString(), "ICMP,");
    EXPECT_EQ(r.valueString(path({0})), "3 ()");
}

TEST(IcmpSet, FramesForSteppedUsersPassTshark) {
    Template t;
    t.icmp.data_len = 100;
    t.compute(3);
    std::vector<testsupport::Frame> frames;
    for (int i = 0; i < 3; ++i) {
        // The first user is a plain one (the record's values), the others ping users.
        if (i == 0) {
            auto u = rectest::userOf(t.eth, &t.ip, i);
            frames.push_back(rectest::frameOf({&t.eth, &t.ip, &t.icmp}, u));
        } else {
            auto u = rectest::userOf<PingUser>(t.eth, &t.ip, i);
            u.id = static_cast<uint16_t>(0x4000 + i);
            u.seq = static_cast<uint16_t>(20 + i);
            frames.push_back(rectest::frameOf({&t.eth, &t.ip, &t.icmp}, u));
        }
    }
    if (!testsupport::tsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
    auto r = testsupport::tsharkDecode(frames, {"icmp.type", "icmp.ident", "icmp.seq", "ip.src", "ip.dst",
                                                "ip.proto", "data.data"});
    ASSERT_TRUE(r.ran) << r.error;
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(testsupport::tsharkProblems(r), "");
    const char* ids[] = {"1", "16385", "16386"};
    const char* seqs[] = {"1", "21", "22"};
    const char* srcs[] = {"192.0.2.10", "192.0.2.11", "192.0.2.12"};
    const char* dsts[] = {"198.51.100.1", "198.51.100.2", "198.51.100.3"};
    for (size_t i = 0; i < 3; ++i) {
        auto const& d = r.frames[i];
        EXPECT_EQ(d.value("icmp.type"), "8");
        EXPECT_EQ(d.value("icmp.ident"), ids[i]);
        EXPECT_EQ(d.value("icmp.seq"), seqs[i]);
        EXPECT_EQ(d.value("ip.src"), srcs[i]);
        EXPECT_EQ(d.value("ip.dst"), dsts[i]);
        EXPECT_EQ(d.value("ip.proto"), "1");
        // tshark shows the time stamp as data too (it only names time stamps close to the capture time).
        std::string data = d.value("data.data");
        std::string echo = tICMPSet::echoData(100);
        ASSERT_EQ(data.size(), 2 * (8 + echo.size()));
        EXPECT_EQ(data.substr(16), testsupport::toHex(std::vector<uint8_t>(echo.begin(), echo.end())));
    }
}

TEST(IcmpSet, ReceivedEchoTakenApart) {
    protocols::registerRecords();
    Template t;
    t.icmp.type = 0;
    t.icmp.data_len = 48;
    auto u = rectest::userOf<PingUser>(t.eth, &t.ip, 0);
    u.id = 0x1234;
    u.seq = 0x0009;
    auto f = rectest::frameOf({&t.eth, &t.ip, &t.icmp}, u);
    wire::Packet p(f.data(), f.size());
    DataSetLayer chain;
    chain.fromPacket(p);
    ASSERT_EQ(chain.layerCount(), 3);
    auto* r = dynamic_cast<tICMPSet*>(chain.getLayerByIndex(2));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, 0);
    EXPECT_EQ(r->identifier.value, 0x1234);
    EXPECT_EQ(r->sequence.value, 9);
    EXPECT_EQ(r->data_len, 48);
    EXPECT_NE(r->checksum, 0xFFFF);

    // A destination-unreachable message gives type, code and checksum only.
    wire::Packet un;
    un.emplaceLayer<wire::IcmpLayer>(3, 1);
    un.computeCalculateFields();
    tICMPSet d;
    d.src_layer = un.firstLayer();
    d.buildFromPacket();
    EXPECT_EQ(d.type, 3);
    EXPECT_EQ(d.code, 1);
    EXPECT_EQ(d.data_len, 64);
    EXPECT_EQ(d.identifier.value, 1);
}

}  // namespace
