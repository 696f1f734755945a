#include "records/image.h"
#include "records/ipaddr.h"
#include "records/macaddr.h"
#include "records/magicopt.h"
#include "records/stepvalue.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <limits>

#include <climits>
#include <cstring>
#include <vector>

namespace {

// Independent reference: the delta as exact integer arithmetic, then taken
// modulo 2^32 (two's complement), which is what a 32-bit field receives.
uint32_t refDelta(long long step, long long count, long long i) {
    if (count < 1) return 0;
    long long r = (i + count) % count;  // C++ remainder: sign of the dividend
    __int128 p = static_cast<__int128>(step) * r;
    return static_cast<uint32_t>(static_cast<unsigned __int128>(p));
}

struct IntCase {
    unsigned base;
    int step, count, user;
};

TEST(StepValue, IntGroupMatchesReference) {
    const IntCase cases[] = {
        {10, 2, 3, 0}, {10, 2, 3, 1}, {10, 2, 3, 2}, {10, 2, 3, 3}, {10, 2, 3, 5},
        {100, -7, 5, 4},                  // negative step counts down
        {5, 3, 0, 9},   {5, 3, -4, 9},    // count 0 or negative: the base
        {0, 1, 10, -1},                   // user -1 gives the last value
        {0xFFFFFFFFu, 1, 2, 1},           // wraps round 32 bits
        {0, INT_MAX, INT_MAX, INT_MAX - 1},  // step * index past 32 bits
        {7, INT_MIN, 3, 2},
        {1, 1, INT_MAX, INT_MAX},         // i + count past 32 bits
        {1, 5, 4, INT_MIN},
    };
    for (auto const& c : cases) {
        tIntGroup g(c.base);
        g.step = c.step;
        g.count = c.count;
        uint32_t expect = c.base + refDelta(c.step, c.count, c.user);
        uint32_t out = 0;
        EXPECT_EQ(g.At(c.user, &out), expect)
            << c.base << " " << c.step << " " << c.count << " " << c.user;
        EXPECT_EQ(out, expect);
    }
}

TEST(StepValue, ShortGroupWrapsAt16Bits) {
    tShortGroup s(0xFFFE);
    s.step = 1;
    s.count = 4;
    unsigned short out = 0;
    EXPECT_EQ(s.At(2, &out), 0u);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(s.At(3), 1u);
    EXPECT_EQ(s.At(4), 0xFFFEu);
}

TEST(StepValue, ModeStartAndEnd) {
    tIntGroup g(10);
    EXPECT_EQ(g.tMode(), 0);
    g.step = 3;
    g.count = 4;
    EXPECT_EQ(g.tMode(), 1);
    EXPECT_EQ(g.Start(), 10u);
    EXPECT_EQ(g.End(), 19u);
    g.step = -3;
    EXPECT_EQ(g.tMode(), 2);
    EXPECT_EQ(g.End(), 1u);
}

struct IpCase {
    const char* base;
    int step, count, user;
    const char* expect;
};

TEST(StepValue, IpAddrCarriesAcrossOctets) {
    const IpCase cases[] = {
        {"192.168.1.250", 10, 3, 2, "192.168.2.14"},
        {"10.0.0.250", 1, 10, 7, "10.0.1.1"},
        {"10.0.0.250", 1, 10, 10, "10.0.0.250"},
        {"255.255.255.255", 1, 2, 1, "0.0.0.0"},
        {"10.0.0.0", -1, 3, 1, "9.255.255.255"},
        {"203.0.113.9", 0, 5, 3, "203.0.113.9"},
        // What the address field takes is what is sent: leading zeros are decimal, not octal.
        {"010.001.002.009", 0, 1, 0, "10.1.2.9"},
        {" 192.0.2.1 ", 0, 1, 0, "192.0.2.1"},
        {"not an address", 0, 1, 0, "255.255.255.255"},  // parser's all-ones
        {"", 0, 1, 0, "255.255.255.255"},
    };
    for (auto const& c : cases) {
        tIpAddr ip(c.base, c.step, c.count);
        EXPECT_EQ(ip.addr(c.user), c.expect) << c.base;
        EXPECT_EQ(ntohl(ip.At(c.user)),
                  ntohl(inet_addr(c.expect)) + 0u)  // returned in network order
            << c.base;
    }
}

TEST(StepValue, IpAddrConstructorsAndPlusplus) {
    tIpAddr a(0xC0000201u, 0, 1);
    EXPECT_STREQ(a.ip, "192.0.2.1");
    EXPECT_EQ(a.length, 9);
    EXPECT_EQ(a.addr_int(), inet_addr("192.0.2.1"));
    a.Plusplus(300);
    EXPECT_STREQ(a.ip, "192.0.3.45");
    EXPECT_EQ(a.length, 10);
    tIpAddr zero(0u, 0, 1);
    EXPECT_STREQ(zero.ip, "0.0.0.0");
    tIpAddr def;
    EXPECT_STREQ(def.ip, "0.0.0.0");
    EXPECT_EQ(def.length, 7);
}

// Each way a text reaches an address gives the base its text says, whatever the
// address read before: set, loaded from an image, copied, or written straight into ip.
TEST(StepValue, IpAddrBaseFollowsItsTextHoweverItIsSet) {
    auto base = [](tIpAddr const& a) { return ntohl(a.At(0)); };
    tIpAddr a("192.0.2.1", 1, 4);
    EXPECT_EQ(base(a), 0xC0000201u);
    a.setText("198.51.100.7");
    EXPECT_EQ(base(a), 0xC6336407u);
    EXPECT_EQ(ntohl(a.At(3)), 0xC633640Au);

    std::strcpy(a.ip, "203.0.113.9");  // straight into the public text
    a.length = 11;
    EXPECT_EQ(base(a), 0xCB007109u);
    std::strcpy(a.ip, "255.255.255.255");  // the longest address text
    EXPECT_EQ(base(a), 0xFFFFFFFFu);

    tIpAddr copy(a);
    copy.setText("192.0.2.200");
    EXPECT_EQ(base(copy), 0xC00002C8u);
    EXPECT_EQ(base(a), 0xFFFFFFFFu);
    a = copy;
    EXPECT_EQ(base(a), 0xC00002C8u);

    // Texts past the longest address (blanks around one, junk) are read each time,
    // as the address field takes them.
    tIpAddr padded(" 192.0.2.1        ", 0, 1);
    EXPECT_EQ(padded.addr_int(), inet_addr("192.0.2.1"));
    tIpAddr junk("not an address at all", 0, 1);
    EXPECT_EQ(junk.addr_int(), 0xFFFFFFFFu);
    std::strcpy(junk.ip, "192.0.2.5");
    EXPECT_EQ(base(junk), 0xC0000205u);

    records::ImageWriter w(tIpAddr::kImageSize);
    tIpAddr("198.51.100.250", 1, 2).store(w, 0);
    auto image = w.take();
    tIpAddr loaded("192.0.2.1", 0, 1);
    EXPECT_EQ(base(loaded), 0xC0000201u);
    records::ImageReader r(image.data(), image.size());
    ASSERT_TRUE(loaded.load(r, 0)) << r.error();
    EXPECT_EQ(base(loaded), 0xC63364FAu);
    EXPECT_EQ(ntohl(loaded.At(1)), 0xC63364FBu);
}

TEST(StepValue, IpAddrTextIsBoundedAndCutOnCharacters) {
    std::string longText(200, 'a');
    tIpAddr a(longText.c_str(), 0, 1);
    EXPECT_EQ(a.length, 127);
    EXPECT_EQ(a.ip[127], 0);
    // 126 ASCII bytes then a 3-byte character: it does not fit whole, so it goes.
    std::string utf = std::string(126, 'b') + "\xE4\xB8\xAD";
    tIpAddr b(utf.c_str(), 0, 1);
    EXPECT_EQ(b.length, 126);
    EXPECT_EQ(b.text(), std::string(126, 'b'));
}

struct MacCase {
    const char* base;
    int step, count, user;
    const char* expect;
};

TEST(StepValue, MacAddrCarriesIntoBytesTwoToFive) {
    const MacCase cases[] = {
        {"00:0c:29:00:00:fe", 1, 4, 0, "00:0C:29:00:00:FE"},
        {"00:0c:29:00:00:fe", 1, 4, 1, "00:0C:29:00:00:FF"},
        {"00:0c:29:00:00:fe", 1, 4, 2, "00:0C:29:00:01:00"},
        {"00:0c:29:00:00:fe", 1, 4, 3, "00:0C:29:00:01:01"},
        {"00:0c:29:00:00:fe", 1, 4, 4, "00:0C:29:00:00:FE"},
        {"00:00:ff:ff:ff:ff", 1, 2, 1, "00:00:00:00:00:00"},  // no carry into byte 1
        {"02:00:00:00:00:00", -1, 3, 1, "02:00:FF:FF:FF:FF"},
        {"aa-bb-cc-dd-ee-ff", 0, 1, 0, "AA:BB:CC:DD:EE:FF"},
    };
    for (auto const& c : cases) {
        tMacAddr m(c.base, c.step, c.count);
        EXPECT_EQ(m.addr(c.user), c.expect) << c.base << " user " << c.user;
        unsigned char out[6];
        EXPECT_EQ(m.At(c.user, out), 6u);
    }
    unsigned char six[6] = {0, 0x0c, 0x29, 0, 0, 0xf5};
    tMacAddr p(six, 0, 1);
    p.Plusplus(13);
    EXPECT_EQ(p.addr(0), "00:0C:29:00:01:02");
}

TEST(StepValue, FieldTreeRowsOfAStepValue) {
    tIntGroup fixed(5);
    tTreeIndex root;
    EXPECT_EQ(fixed.itemCount(root), 0);
    EXPECT_EQ(fixed.valueString(root, 0), "5");
    EXPECT_EQ(fixed.fieldName(tTreeIndex(0)), "");
    EXPECT_EQ(fixed.valueString(tTreeIndex(0), 0), "");

    tIntGroup one(5);
    one.step = 1;
    one.count = 1;
    EXPECT_EQ(one.valueString(root, 0), "5~5");

    tIpAddr ip("198.51.100.254", 1, 3);
    EXPECT_EQ(ip.itemCount(root), 3);
    EXPECT_EQ(ip.valueString(root, 0), "198.51.100.254~198.51.101.0");
    EXPECT_EQ(ip.fieldName(tTreeIndex(2)), "2");
    EXPECT_EQ(ip.valueString(tTreeIndex(1), 0), "198.51.100.255");
    EXPECT_EQ(ip.itemCount(tTreeIndex(1)), 0);

    tIntGroup hex(0x10);
    hex.step = 0x10;
    hex.count = 2;
    EXPECT_EQ(hex.valueString(root, 2), "0x0010~0x0020");

    // A count below one steps nothing; the lowest count read from an image
    // must not overflow when the last user's index is worked out.
    for (int count : {0, -3, std::numeric_limits<int>::min()}) {
        tIntGroup none(7);
        none.step = 1;
        none.count = count;
        EXPECT_EQ(none.valueString(root, 0), "7~7") << count;
        EXPECT_EQ(none.itemCount(root), 0) << count;
        EXPECT_EQ(none.End(), 7u) << count;
    }
}

// The option step lands on the last four bytes, or on all of a shorter option.
struct OptCase {
    std::vector<unsigned char> data;
    int step, count, user;
    std::vector<unsigned char> expect;
};

TEST(MagicOpt, AtStaysWithinTheOption) {
    const OptCase cases[] = {
        {{1, 2, 3, 4, 5}, 1, 3, 2, {1, 2, 3, 4, 7}},
        {{0, 0, 0, 0xff, 0xff, 0xff, 0xff}, 1, 2, 1, {0, 0, 0, 0, 0, 0, 0}},
        {{0x00, 0xff}, 1, 3, 1, {0x01, 0x00}},     // two bytes: carry stays inside
        {{0xff, 0xff}, 1, 3, 1, {0x00, 0x00}},     // and wraps within them
        {{0x10}, 2, 4, 3, {0x16}},
        {{9, 9, 9}, 0, 1, 5, {9, 9, 9}},
    };
    for (auto const& c : cases) {
        tMagicOpt o(50, c.data.data(), static_cast<int>(c.data.size()));
        o.step = c.step;
        o.count = c.count;
        std::vector<unsigned char> out(c.data.size() + 8, 0xEE);
        EXPECT_EQ(o.At(c.user, out.data()), c.data.size());
        EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + c.data.size()), c.expect);
        for (size_t k = c.data.size(); k < out.size(); ++k)
            EXPECT_EQ(out[k], 0xEE) << "byte " << k << " past the option was written";
    }
    tMagicOpt empty;
    unsigned char guard = 0xEE;
    EXPECT_EQ(empty.At(0, &guard), 0u);
    EXPECT_EQ(guard, 0xEE);
}

TEST(MagicOpt, ConstructorsAndLimits) {
    tMagicOpt d;
    EXPECT_EQ(d.code, 0);
    EXPECT_EQ(d.length, 0);
    EXPECT_EQ(d.hex, 1);

    tMagicOpt text(12, "host-1", false);
    EXPECT_EQ(text.length, 6);
    EXPECT_EQ(text.hex, 0);
    EXPECT_EQ(text.str(0), "host-1");

    tMagicOpt hex(61, "01 00:0c:29:aa:bb:cc", true);
    EXPECT_EQ(hex.length, 7);
    EXPECT_EQ(hex.str(0), "01000C29AABBCC");

    unsigned char printable[] = {'a', 'b'};
    EXPECT_EQ(tMagicOpt(1, printable, 2).hex, 0);
    unsigned char raw[] = {'a', 0x01};
    EXPECT_EQ(tMagicOpt(1, raw, 2).hex, 1);

    // What does not fit the 256-byte data area is refused, not cut or overrun.
    std::vector<unsigned char> big(257, 1);
    EXPECT_EQ(tMagicOpt(1, big.data(), 257).length, 0);
    EXPECT_EQ(tMagicOpt(1, big.data(), -3).length, 0);
    EXPECT_EQ(tMagicOpt(1, big.data(), 256).length, 256);
    EXPECT_EQ(tMagicOpt(1, std::string(256, 'x').c_str(), false).length, 0);
    EXPECT_EQ(tMagicOpt(1, std::string(255, 'x').c_str(), false).length, 255);
    EXPECT_EQ(tMagicOpt(1, std::string(514, 'a').c_str(), true).length, 0);
    EXPECT_EQ(tMagicOpt(1, std::string(512, 'a').c_str(), true).length, 256);
}

TEST(MagicOpt, SetHexSwitchesAndRefusesWhatDoesNotFit) {
    tMagicOpt o(60, "0a1", false);
    ASSERT_TRUE(o.setHex(true));
    EXPECT_EQ(o.length, 2);
    EXPECT_EQ(o.data[0], 0x0a);
    EXPECT_EQ(o.data[1], 0x01);
    ASSERT_TRUE(o.setHex(false));
    EXPECT_EQ(o.length, 4);
    EXPECT_EQ(o.str(0), "0A01");
    EXPECT_TRUE(o.setHex(false));  // already text: no change
    EXPECT_EQ(o.str(0), "0A01");

    std::vector<unsigned char> bytes(128, 0xAB);
    tMagicOpt big(43, bytes.data(), 128);
    ASSERT_EQ(big.hex, 1);
    EXPECT_FALSE(big.setHex(false));  // 256 characters + terminator do not fit
    EXPECT_EQ(big.hex, 1);
    EXPECT_EQ(big.length, 128);
    tMagicOpt fits(43, bytes.data(), 127);
    EXPECT_TRUE(fits.setHex(false));
    EXPECT_EQ(fits.length, 254);

    tMagicOpt empty;
    EXPECT_TRUE(empty.setHex(false));
    EXPECT_EQ(empty.hex, 0);
    EXPECT_EQ(empty.length, 0);
}

TEST(MagicOpt, ReadersStopAtTheLength) {
    unsigned char b[] = {192, 0, 2, 7, 0, 0x0c, 0x29, 1, 2, 3};
    tMagicOpt o(54, b, 10);
    EXPECT_EQ(o.toIpAddr(0), "192.0.2.7");
    EXPECT_EQ(o.toInt(0), 0xC0000207u);
    EXPECT_EQ(o.toMacAddr(4), "00:0C:29:01:02:03");
    EXPECT_EQ(o.toMacAddr(5), "");
    EXPECT_EQ(o.toIpAddr(7), "");
    EXPECT_EQ(o.toInt(-1), 0u);
    tMagicOpt t(15, "example", false);
    EXPECT_EQ(t.toIpAddr(2), "ample");
    EXPECT_EQ(t.toIpAddr(50), "");
}

struct OptRow {
    unsigned short code;
    std::vector<unsigned char> data;
    int items;
    int row;
    const char* name;
    const char* value;
};

TEST(MagicOpt, FieldTreeByCode) {
    const OptRow rows[] = {
        {53, {3}, 2, 1, "DHCP", "REQUEST(3)"},
        {53, {9}, 2, 1, "DHCP", "UNKNOWN(9)"},
        {53, {}, 2, 0, "Length", "0"},
        {50, {198, 51, 100, 9}, 2, 1, "Request IP Address", "198.51.100.9"},
        {51, {0, 0, 0x0e, 0x10}, 2, 1, "IP Address Release Time", "60 minutes"},
        {57, {0x05, 0xdc}, 2, 1, "Maximum DHCP Message Size", "1500"},
        {55, {1, 3, 6}, 4, 3, "Parameter Request List Item", "6"},
        {55, {1, 3, 6}, 4, 4, "Parameter Request List Item", ""},
        {61, {1, 0, 0x0c, 0x29, 1, 2, 3}, 3, 1, "Client identifier", "Etherent (1)"},
        {61, {1, 0, 0x0c, 0x29, 1, 2, 3}, 3, 2, "Client identifier", "00:0C:29:01:02:03"},
        {81, {0x05, 0, 255, 'h', 'o'}, 5, 1, "Flags", "0x05"},
        {81, {0x05, 0, 255, 'h', 'o'}, 5, 3, "PTR-RR result", "255"},
        {81, {0x05, 0, 255, 'h', 'o'}, 5, 4, "Client name", "ho"},
        {99, {1}, 2, 1, "Value", "Unknown"},
        {51, {1}, 2, 1, "IP Address Release Time", ""},  // too short to read
    };
    for (auto const& r : rows) {
        tMagicOpt o(r.code, r.data.data(), static_cast<int>(r.data.size()));
        EXPECT_EQ(o.itemCount(tTreeIndex()), r.items) << r.code;
        EXPECT_EQ(o.fieldName(tTreeIndex(r.row)), r.name) << r.code << " row " << r.row;
        EXPECT_EQ(o.valueString(tTreeIndex(r.row)), r.value) << r.code << " row " << r.row;
        EXPECT_EQ(o.valueString(tTreeIndex(0)), std::to_string(r.data.size()));
        EXPECT_EQ(o.itemCount(tTreeIndex(r.row)), 0);
    }
}

}  // namespace
