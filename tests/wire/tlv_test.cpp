#include <gtest/gtest.h>

#include "support/tshark.h"
#include "wire/tlv.h"

using namespace wire;
using testsupport::fromHex;

namespace {
std::vector<uint16_t> types(const TlvReader& r)
{
    std::vector<uint16_t> out;
    for (const auto& rec : r.records())
        out.push_back(rec.type);
    return out;
}
}  // namespace

TEST(Tlv, WalksEachFormat)
{
    struct Case {
        const char* name;
        TlvFormat format;
        const char* hex;
        std::vector<uint16_t> types;
        bool malformed;
    } cases[] = {
        // DHCP: pad is skipped, end stops, what follows the end is not read.
        {"dhcp", TlvFormat::dhcpOptions(), "35 01 01 00 00 3d 07 01 00 0c 29 00 00 fe ff 33 04", {53, 61}, false},
        // IPv4: no-operation is a record of one byte, end-of-list stops.
        {"ipv4", TlvFormat::ipv4Options(), "01 94 04 00 00 00 00 00", {1, 148}, false},
        // PPPoE: two-byte type and length, empty values allowed.
        {"pppoe", TlvFormat::pppoeTags(), "01 01 00 00 01 03 00 02 ab cd", {0x0101, 0x0103}, false},
        // A length running past the end stops the walk at the last good record.
        {"dhcp-overrun", TlvFormat::dhcpOptions(), "35 01 05 06 08 c0 00 02", {53}, true},
        {"pppoe-overrun", TlvFormat::pppoeTags(), "01 02 00 01 41 01 03 ff ff 00", {0x0102}, true},
        {"pppoe-cut-header", TlvFormat::pppoeTags(), "01 02 00 00 01", {0x0102}, true},
        // A length below its own header is malformed where the length counts the header.
        {"ipv4-short-len", TlvFormat::ipv4Options(), "07 01 00 00", {}, true},
        {"ppp-zero-len", TlvFormat::pppOptions(), "01 04 05 d4 03 00", {1}, true},
        {"empty", TlvFormat::dhcpOptions(), "", {}, false},
    };
    for (const auto& c : cases) {
        const auto bytes = fromHex(c.hex);
        TlvReader r(bytes.data(), bytes.size(), c.format);
        EXPECT_EQ(types(r), c.types) << c.name;
        EXPECT_EQ(r.malformed(), c.malformed) << c.name;
    }
}

TEST(Tlv, FindGivesTheValueBytes)
{
    const auto bytes = fromHex("35 01 02 36 04 c0 00 02 01 ff");
    TlvReader r(bytes.data(), bytes.size(), TlvFormat::dhcpOptions());
    const TlvRecord sid = r.find(54);
    ASSERT_EQ(sid.valueLength, 4u);
    EXPECT_EQ(std::vector<uint8_t>(sid.value, sid.value + 4), fromHex("c0000201"));
    EXPECT_EQ(sid.offset, 3u);
    EXPECT_EQ(sid.totalLength, 6u);
    EXPECT_FALSE(r.contains(51));
    EXPECT_EQ(r.usedLength(), 10u);  // the end option included
}

TEST(Tlv, BuildsRecordsAndRefusesOversizedValues)
{
    const std::vector<uint8_t> mac = fromHex("000c290000fe");
    EXPECT_EQ(TlvBuilder::build(TlvFormat::dhcpOptions(), 61, mac), fromHex("3d06000c290000fe"));
    EXPECT_EQ(TlvBuilder::build(TlvFormat::ipv4Options(), 148, fromHex("0000")), fromHex("94040000"));
    EXPECT_EQ(TlvBuilder::build(TlvFormat::pppoeTags(), 0x0103, mac), fromHex("01030006000c290000fe"));
    EXPECT_EQ(TlvBuilder::build(TlvFormat::pppoeTags(), 0x0101, nullptr, 0), fromHex("01010000"));
    // 254 value bytes need a length byte of 256 where the header counts.
    EXPECT_TRUE(TlvBuilder::build(TlvFormat::ipv4Options(), 7, std::vector<uint8_t>(254)).empty());
    EXPECT_EQ(TlvBuilder::build(TlvFormat::dhcpOptions(), 7, std::vector<uint8_t>(255)).size(), 257u);
    EXPECT_TRUE(TlvBuilder::build(TlvFormat::dhcpOptions(), 7, std::vector<uint8_t>(256)).empty());
    EXPECT_TRUE(TlvBuilder::build(TlvFormat::dhcpOptions(), 0x101, mac).empty());
}
