#include <gtest/gtest.h>

#include <cstring>

#include "wire/ipv4address.h"
#include "wire/macaddress.h"

using namespace wire;

TEST(MacAddress, ParsesAndPrintsTexts)
{
    struct Case {
        const char* text;
        bool valid;
        const char* printed;
    } cases[] = {
        {"00:0c:29:00:00:fe", true, "00:0c:29:00:00:fe"},
        {"00-0C-29-AB-cd-FE", true, "00:0c:29:ab:cd:fe"},
        {"ff:ff:ff:ff:ff:ff", true, "ff:ff:ff:ff:ff:ff"},
        {"00:0c:29:00:00", false, "00:00:00:00:00:00"},
        {"00:0c:29:00:00:fe:01", false, "00:00:00:00:00:00"},
        {"00:0c-29:00:00:fe", false, "00:00:00:00:00:00"},
        {"0g:0c:29:00:00:fe", false, "00:00:00:00:00:00"},
        {"", false, "00:00:00:00:00:00"},
    };
    for (const auto& c : cases) {
        MacAddress m{std::string(c.text)};
        EXPECT_EQ(m.isValid(), c.valid) << c.text;
        EXPECT_EQ(m.toString(), c.printed) << c.text;
    }
    EXPECT_TRUE(MacAddress::broadcast().isBroadcast());
    EXPECT_TRUE(MacAddress("01:00:5e:00:00:16").isMulticast());
    EXPECT_FALSE(MacAddress("00:00:5e:00:00:16").isMulticast());
    EXPECT_LT(MacAddress("00:00:00:00:00:01"), MacAddress("00:00:00:00:01:00"));
}

TEST(IPv4Address, ParsesTextsStrictly)
{
    struct Case {
        const char* text;
        bool valid;
        uint32_t host;
    } cases[] = {
        {"192.0.2.1", true, 0xC0000201},   {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFF}, {"198.51.100.007", true, 0xC6336407},
        {"256.0.0.1", false, 0},           {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},           {"1.2.3.4 ", false, 0},
        {"1..3.4", false, 0},              {"1.2.3.1234", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        IPv4Address a{std::string(c.text)};
        EXPECT_EQ(a.isValid(), c.valid) << c.text;
        EXPECT_EQ(a.toHost(), c.host) << c.text;
    }
}

TEST(IPv4Address, HostAndNetworkOrderAgreeWithTheBytes)
{
    const IPv4Address a = IPv4Address::fromHost(0xCB007105);  // 203.0.113.5
    EXPECT_EQ(a.toString(), "203.0.113.5");
    EXPECT_EQ(a.bytes()[0], 203);
    EXPECT_EQ(a.bytes()[3], 5);
    EXPECT_EQ(IPv4Address::fromNetwork(a.toNetwork()), a);
    const uint8_t raw[4] = {203, 0, 113, 5};
    uint32_t inMemory;
    std::memcpy(&inMemory, raw, 4);
    EXPECT_EQ(a.toNetwork(), inMemory);
    EXPECT_TRUE(IPv4Address("224.0.0.22").isMulticast());
    EXPECT_FALSE(IPv4Address("223.255.255.255").isMulticast());
}
