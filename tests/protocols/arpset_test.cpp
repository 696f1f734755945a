// The ARP record: defaults, stepping, calculated fields, stored image, field
// tree, frames checked by tshark, and records taken from received frames.
#include "protocols/arpset.h"

#include <gtest/gtest.h>

#include "protocols/recordregistry.h"
#include "protocols/recordtest.h"
#include "records/adapterlookup.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "support/tshark.h"
#include "wire/arplayer.h"
#include "wire/ethlayer.h"

using rectest::expectTree;
using rectest::path;
using rectest::TreeRow;

namespace {

int fakeMac(std::string const& d, unsigned char* out) {
    if (d != "veth-lab") return 0;
    const unsigned char m[6] = {0x02, 0x42, 0xc0, 0x00, 0x02, 0xff};
    std::memcpy(out, m, 6);
    return 6;
}
std::string fakeIp(std::string const& d) { return d == "veth-lab" ? "192.0.2.250" : ""; }

TEST(ArpSet, DefaultsWithoutAndWithAnAdapter) {
    tARPSet plain;
    EXPECT_EQ(plain.proto, 11);
    EXPECT_EQ(plain.sender_ip.addr(0), "192.168.1.56");
    EXPECT_EQ(plain.sender_mac.addr(0), "60:99:25:33:25:A7");
    EXPECT_EQ(plain.target_ip.addr(0), "192.168.1.43");
    EXPECT_EQ(plain.target_mac.addr(0), "00:00:00:00:00:00");
    EXPECT_EQ(plain.opcode, 1);

    records::setAdapterLookup({fakeMac, fakeIp});
    tARPSet lab("veth-lab");
    tARPSet unknown("no-such-port");
    records::useAdapterInventory();
    // The carry crosses into the next octet and the MAC's bytes 2..5.
    EXPECT_EQ(lab.sender_ip.addr(0), "192.0.3.7");
    EXPECT_EQ(lab.target_ip.addr(0), "192.0.2.250");
    EXPECT_EQ(lab.sender_mac.addr(0), "02:42:C0:00:03:0C");
    EXPECT_TRUE(unknown == plain);
}

TEST(ArpSet, CalculatedFieldsStepTheTargetAndSetTheEthernetLayer) {
    tEthernetSet eth;
    tARPSet arp;
    arp.sender_mac = tMacAddr("02:00:00:00:00:10", 1, 7);
    tDevSet dev;
    dev.user_count = 10;
    arp.computeCalculateFields(&dev, &eth);
    arp.computeCalculateFields(&dev, &arp);
    EXPECT_EQ(eth.dst.addr(0), "FF:FF:FF:FF:FF:FF");
    EXPECT_TRUE(eth.src == arp.sender_mac);
    EXPECT_EQ(eth.ether_type, 0x0806);
    EXPECT_EQ(arp.target_ip.step, 1);
    EXPECT_EQ(arp.target_ip.count, 10);
    EXPECT_EQ(arp.target_ip.addr(9), "192.168.1.52");

    arp.target_ip.step = 5;  // a step the operator chose is kept
    arp.computeCalculateFields(&dev, &arp);
    EXPECT_EQ(arp.target_ip.step, 5);
    dev.user_count = 1;
    arp.computeCalculateFields(&dev, &arp);
    EXPECT_EQ(arp.target_ip.step, 0);
    EXPECT_EQ(arp.target_ip.count, 1);
}

TEST(ArpSet, GoldenImageDecodesEveryFieldAndReencodes) {
    auto img = rectest::fixture("arp.bin");
    ASSERT_EQ(img.size(), 464u);
    tARPSet a;
    std::string err;
    ASSERT_TRUE(a.loadImage(img.data(), img.size(), &err)) << err;
    EXPECT_EQ(a.hw_type, 7);
    EXPECT_EQ(a.proto_type, 0x86DD);
    EXPECT_EQ(a.hw_size, 8);
    EXPECT_EQ(a.proto_size, 16);
    EXPECT_EQ(a.opcode, 2);
    EXPECT_EQ(a.sender_ip.text(), "192.0.2.77");
    EXPECT_EQ(a.sender_ip.step, 3);
    EXPECT_EQ(a.sender_ip.count, 5);
    EXPECT_EQ(a.target_ip.text(), "198.51.100.200");
    EXPECT_EQ(a.target_ip.step, -1);
    EXPECT_EQ(a.target_ip.count, 9);
    EXPECT_EQ(a.sender_mac.addr(0), "02:11:22:33:44:55");
    EXPECT_EQ(a.sender_mac.step, 2);
    EXPECT_EQ(a.sender_mac.count, 11);
    EXPECT_EQ(a.target_mac.addr(0), "0A:0B:0C:0D:0E:0F");
    EXPECT_EQ(a.target_mac.step, 4);
    EXPECT_EQ(a.target_mac.count, 6);
    EXPECT_EQ(a.storeImage(), img);
}

TEST(ArpSet, MalformedImagesAreRefused) {
    auto img = rectest::fixture("arp.bin");
    ASSERT_EQ(img.size(), 464u);
    rectest::expectRefused<tARPSet>(img, {
        {"one byte short", [](auto& i) { i.pop_back(); }},
        {"one byte long", [](auto& i) { i.push_back(0); }},
        {"empty", [](auto& i) { i.clear(); }},
        {"another protocol", [](auto& i) { rectest::put32(i, 8, 7); }},
        {"sender IP text unterminated", [](auto& i) { std::memset(&i[64], 'x', 128); }},
        {"sender IP length mismatch", [](auto& i) { rectest::put32(i, 192, 3); }},
        {"target IP length negative", [](auto& i) { rectest::put32(i, 344, 0xFFFFFFFFu); }},
        {"sender MAC length not 6", [](auto& i) { rectest::put32(i, 400, 8); }},
        {"target MAC length not 6", [](auto& i) { rectest::put32(i, 456, 0); }},
    });
    // Class and pointer words are ignored.
    auto withWords = img;
    for (size_t off : {0u, 16u, 24u, 48u, 352u}) rectest::put32(withWords, off, 0xDEADBEEF);
    tARPSet a;
    EXPECT_TRUE(a.loadImage(withWords.data(), withWords.size()));
    EXPECT_EQ(a.storeImage(), img);
}

TEST(ArpSet, FieldTreeTexts) {
    tARPSet a;
    a.target_ip = tIpAddr("192.0.2.1", 1, 3);
    const TreeRow rows[] = {
        {{0}, "Hardware type", "Ethernet(1)", 0},
        {{1}, "Protocol type", "IPv4 (0x0800)", 0},
        {{2}, "Hardware size", "6", 0},
        {{3}, "Protocol size", "4", 0},
        {{4}, "Opcode", "Request (0x01)", 0},
        {{5}, "Sender MAC address", "60:99:25:33:25:A7", 0},
        {{6}, "Sender IP address", "192.168.1.56", 0},
        {{7}, "Target MAC address", "00:00:00:00:00:00", 0},
        {{8}, "Target IP address", "192.0.2.1~192.0.2.3", 3},
        {{8, 2}, "2", "192.0.2.3", 0},
        {{9}, "", "", 0},
    };
    EXPECT_EQ(a.itemCount(tTreeIndex()), 9);
    EXPECT_EQ(a.toString(tTreeIndex()), "ARP(Request)");
    expectTree(a, rows);
    EXPECT_EQ(a.toString(path({4})), "Opcode: Request (0x01)");
    a.opcode = 2;
    a.proto_type = 0x86DD;
    EXPECT_EQ(a.hdrString(), "ARP(Reqply)");
    EXPECT_EQ(a.valueString(path({4})), "Reqply (0x02)");
    EXPECT_EQ(a.valueString(path({1})), " (0x86DD)");
    EXPECT_EQ(tARPSet::protoStr(0x86DD), "");
}

TEST(ArpSet, CopiesAreDeepAndSameClassOnly) {
    tARPSet a;
    a.sender_ip = tIpAddr("203.0.113.9", 2, 4);
    std::unique_ptr<tDataSet> clone(a.copyDataSet());
    auto* c = dynamic_cast<tARPSet*>(clone.get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(*c == a);
    tARPSet b;
    EXPECT_EQ(b.copyDataSet(&a), &b);
    EXPECT_TRUE(b == a);
    tDataSet other(7);
    EXPECT_EQ(b.copyDataSet(&other), nullptr);
    EXPECT_TRUE(b == a);
}

TEST(ArpSet, FramesForSteppedUsersPassTshark) {
    tEthernetSet eth;
    tARPSet arp;
    arp.sender_mac = tMacAddr("02:00:5e:00:00:10", 1, 3);
    arp.sender_ip = tIpAddr("192.0.2.10", 1, 3);
    arp.target_ip = tIpAddr("192.0.2.1", 0, 1);
    tDevSet dev;
    dev.user_count = 3;
    arp.computeCalculateFields(&dev, &eth);
    arp.computeCalculateFields(&dev, &arp);
    std::vector<testsupport::Frame> frames;
    for (int i = 0; i < 3; ++i) {
        auto u = rectest::userOf(eth, nullptr, i);
        frames.push_back(rectest::frameOf({&eth, &arp}, u));
    }
    // Bytes of user 1, from the field offsets of an ARP request.
    auto const& f = frames[1];
    ASSERT_EQ(f.size(), 42u);
    EXPECT_EQ(testsupport::toHex(std::vector<uint8_t>(f.begin(), f.begin() + 14)),
              "ffffffffffff02005e0000110806");
    EXPECT_EQ(testsupport::toHex(std::vector<uint8_t>(f.begin() + 14, f.end())),
              "00010800060400010200" "5e000011c000020b000000000000c0000202");

    if (!testsupport::tsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
    auto r = testsupport::tsharkDecode(frames, {"arp.opcode", "arp.src.hw_mac", "arp.src.proto_ipv4",
                                                "arp.dst.hw_mac", "arp.dst.proto_ipv4", "eth.dst"});
    ASSERT_TRUE(r.ran) << r.error;
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(testsupport::tsharkProblems(r), "");
    const char* macs[] = {"02:00:5e:00:00:10", "02:00:5e:00:00:11", "02:00:5e:00:00:12"};
    const char* ips[] = {"192.0.2.10", "192.0.2.11", "192.0.2.12"};
    const char* targets[] = {"192.0.2.1", "192.0.2.2", "192.0.2.3"};
    for (int i = 0; i < 3; ++i) {
        auto const& d = r.frames[static_cast<size_t>(i)];
        EXPECT_EQ(d.value("arp.opcode"), "1");
        EXPECT_EQ(d.value("arp.src.hw_mac"), macs[i]);
        EXPECT_EQ(d.value("arp.src.proto_ipv4"), ips[i]);
        EXPECT_EQ(d.value("arp.dst.hw_mac"), "00:00:00:00:00:00");
        EXPECT_EQ(d.value("arp.dst.proto_ipv4"), targets[i]);
        EXPECT_EQ(d.value("eth.dst"), "ff:ff:ff:ff:ff:ff");
    }
}

TEST(ArpSet, ReceivedReplyTakenApart) {
    protocols::registerRecords();
    // A reply from 192.0.2.1 at 02:00:00:00:00:01, padded to 60 bytes as switches send it.
    wire::Packet built;
    built.emplaceLayer<wire::EthLayer>(wire::MacAddress("02:00:00:00:00:01"),
                                       wire::MacAddress("02:00:5e:00:00:10"), 0x0806);
    built.emplaceLayer<wire::ArpLayer>(2, wire::MacAddress("02:00:00:00:00:01"),
                                       wire::MacAddress("02:00:5e:00:00:10"),
                                       wire::IPv4Address("192.0.2.1"), wire::IPv4Address("192.0.2.10"));
    std::vector<uint8_t> bytes(built.data(), built.data() + built.size());
    bytes.resize(60, 0);
    wire::Packet p(bytes.data(), bytes.size());
    DataSetLayer chain;
    chain.fromPacket(p);
    ASSERT_EQ(chain.layerCount(), 2);
    auto* a = dynamic_cast<tARPSet*>(chain.getLayerByIndex(1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->opcode, 2);
    EXPECT_EQ(a->sender_mac.addr(0), "02:00:00:00:00:01");
    EXPECT_EQ(a->sender_ip.addr(0), "192.0.2.1");
    EXPECT_EQ(a->target_mac.addr(0), "02:00:5E:00:00:10");
    EXPECT_EQ(a->target_ip.addr(0), "192.0.2.10");
    EXPECT_EQ(a->hdrString(), "ARP(Reqply)");

    // A layer of another protocol changes nothing.
    tARPSet fresh;
    fresh.src_layer = p.firstLayer();
    fresh.buildFromPacket();
    EXPECT_TRUE(fresh == tARPSet());
}

}  // namespace
