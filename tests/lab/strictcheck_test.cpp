// The strict decode check that every lab test makes of its capture, fed frames
// that are each wrong in one way: each must be caught and named by its frame
// number, while clean frames pass.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lab.h"
#include "support/labprocess.h"
#include "support/tshark.h"

namespace {

using testsupport::fromHex;

// Clean frames: a UDP datagram and an ICMP echo request, checksums right.
const char kGoodUdp[] =
    "025a00000002025a000000010800450000210001000040112661c6336401c633640213882328000d30e768656c6c6f";
const char kGoodIcmp[] =
    "025a00000002025a00000001080045000024000100004001266ec6336401c633640208006668000100016162636465666768";

struct Case {
    const char* name;
    const char* frame;
    const char* problem;  // what the check says of it; null for a clean frame
};

// One capture: clean frames and frames each wrong in one way. The file's frame
// numbers are the table's rows from 1 on.
const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"clean UDP", kGoodUdp, nullptr},
        {"clean ICMP", kGoodIcmp, nullptr},
        {"IPv4 header checksum",
         "025a00000002025a000000010800450000210001000040111234c6336401c633640213882328000d30e768656c6c6f",
         "ip.checksum.status bad"},
        {"UDP checksum",
         "025a00000002025a000000010800450000210001000040112661c6336401c633640213882328000d432168656c6c6f",
         "udp.checksum.status bad"},
        {"ICMP checksum",
         "025a00000002025a00000001080045000024000100004001266ec6336401c633640208001111000100016162636465666768",
         "icmp.checksum.status bad"},
        {"IGMP checksum",
         "01005e010203025a00000001080046000020000100000102099ec6336401ef0102039404000016142222ef010203",
         "igmp.checksum.status bad"},
        // Option 50 says 40 bytes and holds 4.
        {"DHCP option running past the message",
         "ffffffffffff025a0000000108004500011500010000401179d800000000ffffffff0044004301018f920101060000001234"
         "0000000000000000000000000000000000000000025a00000001000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000638253633501013228c6336409",
         "malformed packet"},
        // 198.51.100.20 claimed by a second MAC: a Warning, not an error.
        {"first claim of an address",
         "ffffffffffff025a0000000108060001080006040002025a00000001c6336414025a00000002c6336402", nullptr},
        {"ARP duplicate address",
         "ffffffffffff025a0000000308060001080006040002025a00000003c6336414025a00000002c6336402",
         "Duplicate IP address"},
    };
    return all;
}

// The check's lines about one frame.
std::string linesOf(const std::string& problems, size_t number)
{
    const std::string head = "frame " + std::to_string(number) + " ";
    std::string out;
    size_t at = 0;
    while (at < problems.size()) {
        const size_t end = problems.find('\n', at);
        const std::string line = problems.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind(head, 0) == 0) out += line + "\n";
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

TEST(StrictCheck, EachKindOfBadFrameIsCaughtAndNamedWhileCleanFramesPass)
{
    if (!testsupport::tsharkAvailable()) {
        if (lab::ciMode()) FAIL() << "tshark is required under CI=true";
        GTEST_SKIP() << "tshark not installed";
    }
    lab::TempDir dir;
    std::vector<testsupport::Frame> frames;
    for (const Case& c : cases()) {
        frames.push_back(fromHex(c.frame));
        ASSERT_FALSE(frames.back().empty()) << c.name;
    }
    const std::string file = dir.file("mixed.pcap");
    ASSERT_TRUE(testsupport::writePcap(file, frames));
    const std::string problems = lab::TsharkCapture(file).strictProblems();
    for (size_t i = 0; i < cases().size(); ++i) {
        const Case& c = cases()[i];
        SCOPED_TRACE(c.name);
        const std::string lines = linesOf(problems, i + 1);
        if (c.problem) {
            EXPECT_NE(lines.find(c.problem), std::string::npos) << problems;
        } else {
            EXPECT_EQ(lines, "") << "a clean frame was flagged";
        }
    }
    // A file tshark cannot read is no clean capture.
    EXPECT_NE(lab::TsharkCapture(dir.file("missing.pcap")).strictProblems(), "");
}

}  // namespace
