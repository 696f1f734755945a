// The strict address and MAC parsers the setting pages check typed text with.
#include "records/textutil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(TextUtil, DottedStrict) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t addr;  // host order
    };
    const Case cases[] = {
        {"10.0.0.2", true, 0x0A000002},
        {" 10.0.0.2 ", true, 0x0A000002},  // blanks around are trimmed
        {"\t192.0.2.255\n", true, 0xC00002FF},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"010.0.0.1", true, 0x0A000001},  // decimal, not octal as inet_addr reads it
        {"1.2.3", false, 0},
        {"10", false, 0},
        {"256.1.1.1", false, 0},
        {"1.2.3.256", false, 0},
        {"0x0a.0.0.1", false, 0},
        {"1.2.3.4.", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1..2.3", false, 0},
        {".1.2.3", false, 0},
        {"1.2.3.4x", false, 0},
        {"1. 2.3.4", false, 0},
        {"-1.2.3.4", false, 0},
        {"0001.2.3.4", false, 0},
        {"10.0.0.1; 10.0.0.2", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {nullptr, false, 0},
    };
    for (auto const& c : cases) {
        uint32_t out = 0xDEADBEEF;
        EXPECT_EQ(records::parseDottedStrict(c.text, out), c.ok) << (c.text ? c.text : "(null)");
        EXPECT_EQ(out, c.ok ? c.addr : 0xDEADBEEF) << (c.text ? c.text : "(null)");
    }
}

TEST(TextUtil, MacStrict) {
    struct Case {
        const char* text;
        bool ok;
        uint8_t mac[6];
    };
    const Case cases[] = {
        {"00:11:22:33:44:55", true, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"00-11-22-33-44-55", true, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {" aa:BB:cc:Dd:eE:ff ", true, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        {"1:2:3:4:5:6", false, {}},  // read as 01:00:00:00:00:00 by the loose parser
        {"zz:11:22:33:44:55", false, {}},
        {"00:11-22:33:44:55", false, {}},  // one separator throughout
        {"00:11:22:33:44", false, {}},
        {"00:11:22:33:44:55:66", false, {}},
        {"00:11:22:33:44:5", false, {}},
        {"001122334455", false, {}},
        {"00.11.22.33.44.55", false, {}},
        {"", false, {}},
        {nullptr, false, {}},
    };
    for (auto const& c : cases) {
        uint8_t out[6];
        std::memset(out, 0x5A, sizeof out);
        const char* label = c.text ? c.text : "(null)";
        EXPECT_EQ(records::parseMacStrict(c.text, out), c.ok) << label;
        if (c.ok) {
            EXPECT_EQ(std::memcmp(out, c.mac, 6), 0) << label;
        } else {
            for (uint8_t b : out) EXPECT_EQ(b, 0x5A) << label;
        }
    }
}

}  // namespace
