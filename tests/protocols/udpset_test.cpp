// The UDP record: port stepping, payload bounds, DNS/HTTP/raw payloads by
// destination port, stored image, field tree, frames checked by tshark.
#include "protocols/udpset.h"

#include <gtest/gtest.h>

#include <climits>

#include "protocols/recordregistry.h"
#include "protocols/recordtest.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "support/tshark.h"
#include "wire/udplayer.h"

using rectest::expectTree;
using rectest::path;
using rectest::TreeRow;

namespace {

struct UdpUser : tUserLink, tUdpUserData {
    uint16_t sport = 0, dport = 0;
    uint16_t udpSourcePort() const override { return sport; }
    uint16_t udpDestPort() const override { return dport; }
};

TEST(UdpSet, CalculatedFieldsFillZeroPortsAndStepHighSourcePorts) {
    struct Case {
        unsigned src, dst;
        int users;
        unsigned want_src, want_dst;
        int want_step, want_count;
    };
    const Case cases[] = {
        {0, 0, 1, 41399, 13578, 0, 1},
        {0, 0, 3, 41399, 13578, 1, 3},
        {68, 67, 10, 68, 67, 0, 1},  // a low source port keeps its step and count
        {5000, 9, 4, 5000, 9, 1, 4},
    };
    for (auto const& c : cases) {
        tUdpSet u;
        u.src_port = tIntGroup(c.src);
        u.dst_port = tIntGroup(c.dst);
        tDevSet dev;
        dev.user_count = c.users;
        u.computeCalculateFields(&dev, &u);
        EXPECT_EQ(u.src_port.value, c.want_src);
        EXPECT_EQ(u.dst_port.value, c.want_dst);
        EXPECT_EQ(u.src_port.step, c.want_step);
        EXPECT_EQ(u.src_port.count, c.want_count);
    }
}

TEST(UdpSet, SpreadSourcePortsStayWithinTheHighPorts) {
    // A spread from a high port over many users used to run past 65535 and
    // send from port 0; now the users start over at the base instead.
    struct Case {
        unsigned base;
        int step, users;
        int want_count;
        unsigned want_last;
    };
    const Case cases[] = {
        {5000, 0, 100000, 60536, 65535},  // step 1 by default
        {5000, 7, 100000, 8648, 65529},
        {2000, -3, 1000, 326, 1025},
        {65535, 0, 10, 1, 65535},         // no room to step at all
        {1024, -1, 10, 1, 1024},
        {5000, INT_MIN, 10, 1, 5000},
        {40000, 1, 50, 50, 40049},        // fits: every user keeps its own port
    };
    for (auto const& c : cases) {
        tUdpSet u;
        u.src_port = tIntGroup(c.base);
        u.src_port.step = c.step;
        tDevSet dev;
        dev.user_count = c.users;
        u.computeCalculateFields(&dev, &u);
        EXPECT_EQ(u.src_port.count, c.want_count) << c.base << " " << c.step;
        EXPECT_EQ(u.src_port.End(), c.want_last) << c.base << " " << c.step;
        for (int i = 0; i < c.users; ++i) {
            unsigned port = u.src_port.At(i);
            ASSERT_TRUE(port >= 1024 && port <= 65535) << c.base << " user " << i << ": " << port;
        }
    }
}

TEST(UdpSet, PayloadIsBounded) {
    tUdpSet u;
    EXPECT_EQ(u.itemCount(tTreeIndex()), 4);
    u.setPayload("abc");
    EXPECT_STREQ(u.getPayload(), "abc");
    EXPECT_EQ(u.getPayloadLength(), 3);
    EXPECT_EQ(u.itemCount(tTreeIndex()), 5);
    std::string longText(400, 'x');
    u.setPayload(longText.c_str());
    EXPECT_EQ(u.getPayloadLength(), 255);
    // A copy carries all of it.
    tUdpSet c;
    c.copyDataSet(&u);
    EXPECT_EQ(c.getPayloadLength(), 255);
    u.setPayload(nullptr);
    EXPECT_EQ(u.getPayloadLength(), 0);
}

TEST(UdpSet, GoldenImageDecodesEveryFieldAndReencodes) {
    auto img = rectest::fixture("udp.bin");
    ASSERT_EQ(img.size(), 352u);
    tUdpSet u;
    std::string err;
    ASSERT_TRUE(u.loadImage(img.data(), img.size(), &err)) << err;
    EXPECT_EQ(u.src_port.step, 1);
    EXPECT_EQ(u.src_port.count, 50);
    EXPECT_EQ(u.src_port.value, 40000u);
    EXPECT_EQ(u.dst_port.step, 2);
    EXPECT_EQ(u.dst_port.count, 3);
    EXPECT_EQ(u.dst_port.value, 5353u);
    EXPECT_EQ(u.length, 77u);
    EXPECT_EQ(u.length_auto, 0);
    EXPECT_EQ(u.checksum, 0xBEEFu);
    EXPECT_EQ(u.checksum_auto, 0);
    EXPECT_STREQ(u.getPayload(), "hello zorta udp");
    EXPECT_EQ(u.storeImage(), img);

    rectest::expectRefused<tUdpSet>(img, {
        {"short", [](auto& i) { i.resize(351); }},
        {"long", [](auto& i) { i.resize(353); }},
        {"another protocol", [](auto& i) { rectest::put32(i, 8, 10); }},
        {"payload without its end", [](auto& i) { std::memset(&i[93], 'p', 256); }},
    });
}

TEST(UdpSet, FieldTreeTexts) {
    tUdpSet u;
    u.src_port = tIntGroup(5000);
    u.src_port.step = 2;
    u.src_port.count = 3;
    u.setPayload("hello");
    const TreeRow rows[] = {
        {{0}, "Source Port", "5000~5004", 3},
        {{0, 1}, "1", "5002", 0},
        {{1}, "Destination Port", "67", 0},
        {{2}, "Length", "自动计算", 0},
        {{3}, "Checksum", "自动计算", 0},
        {{4}, "UDP Payload", "5", 0},
    };
    expectTree(u, rows);
    EXPECT_EQ(u.hdrString(), "UDP,Src Port:5000,Dst Port:67");
    u.length_auto = 0;
    u.length = 13;
    u.checksum_auto = 0;
    u.checksum = 0x1F;
    EXPECT_EQ(u.valueString(path({2})), "13");
    EXPECT_EQ(u.valueString(path({3})), "0x001F");

    // Checks: a source port of 0 is wrong; destination needs a source or a high port.
    u.src_port = tIntGroup(0);
    u.dst_port = tIntGroup(53);
    EXPECT_FALSE(u.fieldCheck(path({0})));
    EXPECT_FALSE(u.fieldCheck(path({1})));
    EXPECT_FALSE(u.itemCheck(tTreeIndex()));
    u.dst_port = tIntGroup(5353);
    EXPECT_TRUE(u.fieldCheck(path({1})));
    u.src_port = tIntGroup(1234);
    EXPECT_TRUE(u.itemCheck(tTreeIndex()));
}

TEST(UdpSet, DnsHttpAndRawPayloadsByDestinationPortPassTshark) {
    tEthernetSet eth;
    eth.src = tMacAddr("02:00:5e:00:00:10", 1, 3);
    eth.dst = tMacAddr("02:00:5e:00:00:01", 0, 1);
    tIPv4Set ip;
    ip.src = tIpAddr("192.0.2.10", 1, 3);
    ip.dst = tIpAddr("198.51.100.1", 0, 1);
    tUdpSet udp;
    udp.setPayload("zorta raw payload");
    udp.src_port = tIntGroup(40000);
    tDevSet dev;
    dev.user_count = 3;
    udp.computeCalculateFields(&dev, &udp);

    const uint16_t dports[] = {53, 80, 9999};
    std::vector<testsupport::Frame> frames;
    for (int i = 0; i < 3; ++i) {
        auto u = rectest::userOf<UdpUser>(eth, &ip, i);
        u.sport = static_cast<uint16_t>(udp.src_port.At(i));
        u.dport = dports[i];
        frames.push_back(rectest::frameOf({&eth, &ip, &udp}, u));
    }
    // A plain user sends the record's own ports for its number.
    auto plain = rectest::userOf(eth, &ip, 2);
    auto pf = rectest::frameOf({&eth, &ip, &udp}, plain);
    wire::Packet pp(pf.data(), pf.size());
    ASSERT_NE(pp.getLayer<wire::UdpLayer>(), nullptr);
    EXPECT_EQ(pp.getLayer<wire::UdpLayer>()->srcPort(), 40002);
    EXPECT_EQ(pp.getLayer<wire::UdpLayer>()->dstPort(), 67);

    if (!testsupport::tsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
    auto r = testsupport::tsharkDecode(frames,
                                       {"udp.srcport", "udp.dstport", "ip.src", "dns.qry.name",
                                        "dns.qry.type", "dns.qry.class", "http.request.method",
                                        "http.host", "http.request.uri", "data.data"});
    ASSERT_TRUE(r.ran) << r.error;
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(testsupport::tsharkProblems(r), "");
    EXPECT_EQ(r.frames[0].value("udp.srcport"), "40000");
    EXPECT_EQ(r.frames[1].value("udp.srcport"), "40001");
    EXPECT_EQ(r.frames[2].value("udp.srcport"), "40002");
    EXPECT_EQ(r.frames[2].value("ip.src"), "192.0.2.12");
    EXPECT_EQ(r.frames[0].value("dns.qry.name"), "www.example.com");
    EXPECT_EQ(r.frames[0].value("dns.qry.type"), "1");
    EXPECT_EQ(r.frames[0].value("dns.qry.class"), "0x00ff");
    EXPECT_EQ(r.frames[1].value("udp.dstport"), "80");
    EXPECT_EQ(r.frames[2].value("data.data"), testsupport::toHex(std::vector<uint8_t>(
                                                  udp.getPayload(), udp.getPayload() + 17)));
    // HTTP over UDP is read when asked to.
    auto h = testsupport::tsharkDecode({frames[1]}, {"http.request.method", "http.host", "http.request.uri"},
                                       {"-d", "udp.port==80,ssdp"});
    ASSERT_TRUE(h.ran) << h.error;
    ASSERT_EQ(h.frames.size(), 1u);
    EXPECT_EQ(h.frames[0].value("http.request.method"), "POST");
    EXPECT_EQ(h.frames[0].value("http.host"), "www.example.com");
    EXPECT_EQ(h.frames[0].value("http.request.uri"), "http://www.example.com/");
}

TEST(UdpSet, ReceivedDatagramTakenApart) {
    protocols::registerRecords();
    tEthernetSet eth;
    tIPv4Set ip;
    tUdpSet udp;
    udp.src_port = tIntGroup(12345);
    udp.dst_port = tIntGroup(9999);
    udp.setPayload("four");
    auto u = rectest::userOf(eth, &ip, 0);
    auto f = rectest::frameOf({&eth, &ip, &udp}, u);
    wire::Packet p(f.data(), f.size());
    DataSetLayer chain;
    chain.fromPacket(p);
    auto* r = dynamic_cast<tUdpSet*>(chain.getLayer(8));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->src_port.value, 12345u);
    EXPECT_EQ(r->dst_port.value, 9999u);
    EXPECT_EQ(r->length, 12u);
    EXPECT_EQ(r->length_auto, 0);
    EXPECT_EQ(r->checksum_auto, 0);
    EXPECT_EQ(r->itemCount(tTreeIndex()), 5);
    EXPECT_EQ(r->valueString(path({4})), "4");
    EXPECT_EQ(r->valueString(path({2})), "12");
}

}  // namespace
