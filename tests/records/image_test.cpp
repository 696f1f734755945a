#include "records/ethernetset.h"
#include "records/ipv4set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<uint8_t> fixture(const char* name) {
    std::ifstream f(std::string(ZORTA_SOURCE_DIR) + "/tests/records/fixtures/" + name,
                    std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void put32(std::vector<uint8_t>& img, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) img[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(StoredImage, EthernetGoldenDecodesEveryField) {
    auto img = fixture("ethernet.bin");
    ASSERT_EQ(img.size(), 232u);
    tEthernetSet e;
    std::string err;
    ASSERT_TRUE(e.loadImage(img.data(), img.size(), &err)) << err;
    EXPECT_EQ(e.proto, 5);
    EXPECT_EQ(e.dst.step, 3);
    EXPECT_EQ(e.dst.count, 7);
    EXPECT_EQ(e.dst.addr(0), "01:00:5E:11:22:33");
    EXPECT_EQ(e.src.step, -2);
    EXPECT_EQ(e.src.count, 9);
    EXPECT_EQ(e.src.addr(0), "02:0C:29:A1:B2:C3");
    EXPECT_EQ(e.vlan_count, 2);
    EXPECT_EQ(e.vlan[0].tpid, 0x88A8);
    EXPECT_EQ(e.vlan[0].priority, 5);
    EXPECT_EQ(e.vlan[0].dei, 1);
    EXPECT_EQ(e.vlan[0].id.step, 4);
    EXPECT_EQ(e.vlan[0].id.count, 11);
    EXPECT_EQ(e.vlan[0].id.value, 100u);
    EXPECT_EQ(e.vlan[1].tpid, 0x8100);
    EXPECT_EQ(e.vlan[1].priority, 3);
    EXPECT_EQ(e.vlan[1].dei, 0);
    EXPECT_EQ(e.vlan[1].id.step, -1);
    EXPECT_EQ(e.vlan[1].id.count, 13);
    EXPECT_EQ(e.vlan[1].id.value, 200u);
    EXPECT_EQ(e.vlan_extra, 0x0ABC);
    EXPECT_EQ(e.ether_type, 0x0806);
    EXPECT_EQ(e.fcs, 1);
    EXPECT_EQ(e.storeImage(), img);
}

TEST(StoredImage, IPv4GoldenDecodesEveryField) {
    auto img = fixture("ipv4.bin");
    ASSERT_EQ(img.size(), 456u);
    tIPv4Set ip;
    ip.options.emplace_back(7, "0102", true);  // not carried by images: dropped
    std::string err;
    ASSERT_TRUE(ip.loadImage(img.data(), img.size(), &err)) << err;
    EXPECT_EQ(ip.version, 7);
    EXPECT_EQ(ip.hdr_len, 24);
    EXPECT_EQ(ip.hdr_len_auto, 0);
    EXPECT_EQ(ip.total_len, 1234u);
    EXPECT_EQ(ip.total_len_auto, 0);
    EXPECT_EQ(ip.tos_mode, 1);
    EXPECT_EQ(ip.tos, 0xB8);
    EXPECT_EQ(ip.flags, 2);
    EXPECT_EQ(ip.ident.step, 1);
    EXPECT_EQ(ip.ident.count, 17);
    EXPECT_EQ(ip.ident.value, 0x1111u);
    EXPECT_EQ(ip.frag.step, 2);
    EXPECT_EQ(ip.frag.count, 19);
    EXPECT_EQ(ip.frag.value, 185u);
    EXPECT_EQ(ip.ttl.step, -1);
    EXPECT_EQ(ip.ttl.count, 23);
    EXPECT_EQ(ip.ttl.value, 99u);
    EXPECT_EQ(ip.src.text(), "198.51.100.7");
    EXPECT_EQ(ip.src.length, 12);
    EXPECT_EQ(ip.src.step, 5);
    EXPECT_EQ(ip.src.count, 29);
    EXPECT_EQ(ip.dst.text(), "203.0.113.250");
    EXPECT_EQ(ip.dst.step, 0);
    EXPECT_EQ(ip.auto_mac, 0);
    EXPECT_EQ(ip.auto_ttl, 1);
    EXPECT_EQ(ip.protocol, 47);
    EXPECT_EQ(ip.checksum, 0xBEEF);
    EXPECT_EQ(ip.checksum_auto, 0);
    EXPECT_TRUE(ip.options.empty());
    EXPECT_EQ(ip.storeImage(), img);
}

TEST(StoredImage, DefaultsRoundTrip) {
    tEthernetSet e;
    e.vlan_extra = -5;
    auto img = e.storeImage();
    tEthernetSet back;
    back.ether_type = 0x1234;
    ASSERT_TRUE(back.loadImage(img.data(), img.size()));
    EXPECT_TRUE(back == e);

    tIPv4Set ip;
    auto img4 = ip.storeImage();
    tIPv4Set back4;
    back4.ttl = tIntGroup(3);
    ASSERT_TRUE(back4.loadImage(img4.data(), img4.size()));
    EXPECT_TRUE(back4 == ip);
}

TEST(StoredImage, IgnoredWordsAreWrittenAsZeros) {
    auto img = fixture("ethernet.bin");
    for (size_t off : {0, 16, 24, 32, 88, 160, 192}) put32(img, off, 0xDEADBEEF);
    tEthernetSet e;
    ASSERT_TRUE(e.loadImage(img.data(), img.size()));
    EXPECT_EQ(e.storeImage(), fixture("ethernet.bin"));
}

TEST(StoredImage, KeepsItsOwnChainLinks) {
    tEthernetSet e;
    tIPv4Set above;
    e.next = &above;
    auto img = fixture("ethernet.bin");
    ASSERT_TRUE(e.loadImage(img.data(), img.size()));
    EXPECT_EQ(e.next, &above);
    e.next = nullptr;
}

struct Corruption {
    const char* what;
    size_t off;
    uint32_t value;
    bool byteOnly;
};

TEST(StoredImage, MalformedEthernetImagesAreRefusedWhole) {
    const auto good = fixture("ethernet.bin");
    const Corruption bad[] = {
        {"protocol", 8, 6, false},
        {"VLAN count 3", 144, 3, false},
        {"VLAN count -1", 144, 0xFFFFFFFF, false},
        {"destination length", 80, 7, false},
        {"source length", 136, 0, false},
        {"source length huge", 136, 0x7FFFFFFF, false},
    };
    for (auto const& c : bad) {
        auto img = good;
        put32(img, c.off, c.value);
        tEthernetSet e;
        tEthernetSet before = e;
        std::string err;
        EXPECT_FALSE(e.loadImage(img.data(), img.size(), &err)) << c.what;
        EXPECT_FALSE(err.empty()) << c.what;
        EXPECT_TRUE(e == before) << c.what << ": a refused image changed the record";
    }
    for (size_t size : {0, 1, 32, 231, 233, 456}) {
        std::vector<uint8_t> img(good.begin(), good.end());
        img.resize(size);
        tEthernetSet e;
        EXPECT_FALSE(e.loadImage(img.data(), img.size())) << size;
    }
    tEthernetSet e;
    EXPECT_FALSE(e.loadImage(nullptr, 232));
}

TEST(StoredImage, MalformedIPv4ImagesAreRefusedWhole) {
    const auto good = fixture("ipv4.bin");
    const Corruption bad[] = {
        {"protocol", 8, 5, false},
        {"source length", 264, 11, false},
        {"source length negative", 264, 0xFFFFFFFF, false},
        {"destination length", 416, 200, false},
    };
    for (auto const& c : bad) {
        auto img = good;
        put32(img, c.off, c.value);
        tIPv4Set ip;
        tIPv4Set before = ip;
        EXPECT_FALSE(ip.loadImage(img.data(), img.size())) << c.what;
        EXPECT_TRUE(ip == before) << c.what;
    }
    // An unterminated address text: 128 characters, no terminator.
    auto img = good;
    std::memset(img.data() + 120 + 16, 'a', 128);
    put32(img, 120 + 144, 128);
    tIPv4Set ip;
    EXPECT_FALSE(ip.loadImage(img.data(), img.size()));
    EXPECT_EQ(ip.src.text(), "192.168.1.5");
    img = good;
    img.pop_back();
    EXPECT_FALSE(ip.loadImage(img.data(), img.size()));
}

}  // namespace

#include "records/image.h"
#include "records/magicopt.h"

namespace {

TEST(StoredImage, OptionGoldenDecodesAndRefusesBadLengths) {
    auto img = fixture("magicopt.bin");
    ASSERT_EQ(img.size(), tMagicOpt::kImageSize);
    records::ImageReader r(img.data(), img.size());
    tMagicOpt o;
    ASSERT_TRUE(o.load(r, 0)) << r.error();
    EXPECT_EQ(o.step, -3);
    EXPECT_EQ(o.count, 31);
    EXPECT_EQ(o.code, 61);
    EXPECT_EQ(o.length, 7);
    EXPECT_EQ(o.hex, 1);
    EXPECT_EQ(o.valueString(tTreeIndex(2)), "00:0C:29:A1:B2:C3");
    records::ImageWriter w(tMagicOpt::kImageSize);
    o.store(w, 0);
    EXPECT_EQ(w.take(), img);

    for (uint32_t bad : {257u, 0xFFFFFFFFu, 0x80000000u}) {
        auto b = img;
        put32(b, 20, bad);
        records::ImageReader rb(b.data(), b.size());
        tMagicOpt keep(12, "host", false);
        EXPECT_FALSE(keep.load(rb, 0)) << bad;
        EXPECT_TRUE(keep == tMagicOpt(12, "host", false));
    }
    records::ImageReader shortImg(img.data(), 100);
    tMagicOpt s;
    EXPECT_FALSE(s.load(shortImg, 0));
}

}  // namespace
