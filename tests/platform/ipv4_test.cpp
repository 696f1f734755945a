#include "platform/ipv4.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using namespace platform;

TEST(Ipv4Text, ParsesOnlyStrictDottedQuads) {
    struct Case {
        const char* text;
        bool ok;
        const char* canonical;
    } cases[] = {
        {"192.0.2.1", true, "192.0.2.1"},
        {"0.0.0.0", true, "0.0.0.0"},
        {"255.255.255.255", true, "255.255.255.255"},
        {"256.0.0.1", false, ""},
        {"192.0.2", false, ""},
        {"192.0.2.1.5", false, ""},
        {"192.0.02.1", false, ""},
        {" 192.0.2.1", false, ""},
        {"192.0.2.1 ", false, ""},
        {"192.0.2.-1", false, ""},
        {"0x7f.0.0.1", false, ""},
        {"", false, ""},
        {"192.0.2.1;reboot", false, ""},
    };
    for (const auto& c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(parseIpv4(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ipv4ToText(v), c.canonical);
        }
    }
    uint32_t v = 0;
    ASSERT_TRUE(parseIpv4("192.0.2.1", v));
    EXPECT_EQ(v, htonl(0xC0000201u)) << "network byte order";
    EXPECT_FALSE(parseIpv4(std::string("192.0.2.1\0x", 11), v)) << "embedded NUL";
}

TEST(Ipv4Text, MasksAndPrefixes) {
    struct Case {
        const char* text;
        int prefix;
    } cases[] = {
        {"24", 24},        {"/24", 24},       {"0", 0},
        {"32", 32},        {"33", -1},        {"-1", -1},
        {"024", -1},       {"08", -1},        {"", -1},
        {"/", -1},         {"255.255.255.0", 24}, {"255.255.255.255", 32},
        {"0.0.0.0", 0},    {"255.0.255.0", -1},   {"255.255.255.1", -1},
        {"128.0.0.0", 1},  {"2a", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(parsePrefixOrMask(c.text), c.prefix) << c.text;

    for (int p = 0; p <= 32; ++p) EXPECT_EQ(maskToPrefix(prefixToMask(p)), p);
    EXPECT_EQ(ipv4ToText(prefixToMask(20)), "255.255.240.0");
    EXPECT_EQ(prefixToMask(-3), 0u);
    EXPECT_EQ(prefixToMask(40), 0xFFFFFFFFu);
}
