// The tshark text parser on real tshark output (tests/ui/fixtures/capture_sample.txt,
// made by capture_pcaps.py and tshark -r): the same rows however the bytes arrive.
#include "ui/capture/tsharkparser.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/tshark.h"
#include "ui/capture/tsharkproc.h"

namespace {

using Rows = std::vector<TSharkParser::Row>;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string sample()
{
    return readFile(std::string(ZORTA_SOURCE_DIR) + "/tests/ui/fixtures/capture_sample.txt");
}

Rows parseInPieces(const std::string& text, std::size_t piece, bool finish = true)
{
    TSharkParser p;
    Rows rows;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        p.feed(std::string_view(text).substr(at, piece), rows);
    }
    if (finish) {
        p.finish(rows);
    }
    return rows;
}

std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

void expectSameRows(const Rows& a, const Rows& b, const std::string& what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(what + " row " + std::to_string(i));
        EXPECT_EQ(a[i].record.number, b[i].record.number);
        EXPECT_EQ(a[i].record.time, b[i].record.time);
        EXPECT_EQ(a[i].record.sourceText(), b[i].record.sourceText());
        EXPECT_EQ(a[i].record.destinationText(), b[i].record.destinationText());
        EXPECT_EQ(a[i].record.protocolText(), b[i].record.protocolText());
        EXPECT_EQ(a[i].record.length, b[i].record.length);
        EXPECT_EQ(a[i].record.infoText(), b[i].record.infoText());
        EXPECT_EQ(a[i].detail, b[i].detail);
    }
}

struct Expected {
    int number;
    float time;
    const char* source;
    const char* destination;
    const char* protocol;
    int length;
    const char* info;
};

const Expected kSampleRows[] = {
    {1, 0.0f, "02:00:00:00:00:01", "ff:ff:ff:ff:ff:ff", "ARP", 42, "Who has 192.0.2.2? Tell 192.0.2.1"},
    {2, 0.25f, "02:00:00:00:00:01", "02:00:00:00:00:02", "PPP LCP", 36, "Configuration Request"},
    {3, 0.5f, "192.0.2.1", "192.0.2.2", "UDP", 54, "5001 → 9000 Len=12"},
    {4, 0.75f, "192.0.2.1", "192.0.2.53", "DNS", 78, "Standard query 0x0000 A 例え.example.com"},
    {5, 1.0f, "192.0.2.1", "192.0.2.80", "HTTP", 101, "GET /路径?q=ü HTTP/1.1"},
    {6, 1.25f, "192.0.2.1", "192.0.2.2", "DNS", 43, "[Malformed Packet]"},
    {7, 1.5f, "192.0.2.1", "192.0.2.2", "ICMP", 98, "Echo (ping) request id=0x0001, seq=1/256, ttl=64"},
    {8, 1.75f, "02:00:00:00:00:01", "02:00:00:00:00:02", "PPP PAP", 36,
     "Authenticate-Request (Peer-ID='user', Password='pass')"},
    {9, 2.0f, "02:00:00:00:00:01", "02:00:00:00:00:02", "PPP IPCP", 32, "Configuration Request"},
    {10, 2.25f, "02:00:00:00:00:01", "02:00:00:00:00:02", "0x88b5", 60, "Local Experimental Ethertype 1"},
    {11, 2.5f, "192.0.2.1", "192.0.2.2", "UDP", 98, "5001 → 9000 Len=56"},
};

void expectRow(const TSharkParser::Row& row, const Expected& e)
{
    SCOPED_TRACE("packet " + std::to_string(e.number));
    EXPECT_EQ(row.record.number, e.number);
    EXPECT_FLOAT_EQ(row.record.time, e.time);
    EXPECT_EQ(row.record.sourceText(), e.source);
    EXPECT_EQ(row.record.destinationText(), e.destination);
    EXPECT_EQ(row.record.protocolText(), e.protocol);
    EXPECT_EQ(row.record.length, e.length);
    EXPECT_EQ(row.record.infoText(), e.info);
    EXPECT_EQ(row.detail.rfind("Frame " + std::to_string(e.number) + ": ", 0), 0u) << row.detail;
}

TEST(TSharkParser, RealOutputGivesOneRowPerPacket)
{
    std::string text = sample();
    ASSERT_FALSE(text.empty());
    Rows rows = parseInPieces(text, text.size());
    ASSERT_EQ(rows.size(), std::size(kSampleRows));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        expectRow(rows[i], kSampleRows[i]);
    }
}

TEST(TSharkParser, HexDumpsStayInsideTheirPacket)
{
    Rows rows = parseInPieces(sample(), 1 << 20);
    ASSERT_EQ(rows.size(), std::size(kSampleRows));
    const std::string& icmp = rows[6].detail;
    // The lines after the dump belong to the ICMP packet; the dump itself is not kept.
    EXPECT_NE(icmp.find("\n        Data: 7878"), std::string::npos) << icmp;
    EXPECT_NE(icmp.find("\n        [Length: 56]\n"), std::string::npos) << icmp;
    EXPECT_EQ(icmp.find("0000  78"), std::string::npos) << icmp;
    EXPECT_EQ(icmp.find("\n\n"), std::string::npos);
    EXPECT_NE(rows[2].detail.find("    Data: 68656c6c6f20776f726c6421\n"), std::string::npos);
    EXPECT_NE(rows[10].detail.find("[Length: 56]"), std::string::npos);
    EXPECT_NE(rows[5].detail.find("\n[Malformed Packet: DNS]\n"), std::string::npos);
}

TEST(TSharkParser, ReadSizesAndLineEndsDoNotChangeTheRows)
{
    std::string text = sample();
    Rows whole = parseInPieces(text, text.size());
    for (std::size_t piece : {1u, 7u, 333u, 4096u}) {
        expectSameRows(whole, parseInPieces(text, piece), "pieces of " + std::to_string(piece));
        expectSameRows(whole, parseInPieces(crlf(text), piece), "CRLF pieces of " + std::to_string(piece));
    }
}

// A block is taken in one copy when no whole line of it was a hex dump, which is known
// from lines seen in earlier reads: a cut anywhere (inside a dump line, between "\r"
// and "\n", right before the empty line that ends a block) gives the same rows.
TEST(TSharkParser, TwoReadsCutAtEveryByteGiveTheSameRows)
{
    const std::string text = sample();
    const Rows whole = parseInPieces(text, text.size());
    for (const std::string& form : {text, crlf(text)}) {
        for (std::size_t cut = 1; cut < form.size(); ++cut) {
            TSharkParser p;
            Rows rows;
            p.feed(std::string_view(form).substr(0, cut), rows);
            p.feed(std::string_view(form).substr(cut), rows);
            p.finish(rows);
            expectSameRows(whole, rows, "cut at " + std::to_string(cut) + (form.size() == text.size() ? "" : " CRLF"));
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

TEST(TSharkParser, TheLastPacketStaysOpenUntilTheOutputEnds)
{
    std::string text = sample();
    TSharkParser p;
    Rows rows;
    p.feed(text, rows);
    // Its text is complete, but a hex dump and more lines of it could still follow.
    ASSERT_EQ(rows.size(), std::size(kSampleRows) - 1);
    TSharkParser::Row open;
    ASSERT_TRUE(p.provisional(open));
    expectRow(open, kSampleRows[10]);
    p.finish(rows);
    ASSERT_EQ(rows.size(), std::size(kSampleRows));
    EXPECT_EQ(rows.back().detail, open.detail);
    EXPECT_FALSE(p.provisional(open));
}

TEST(TSharkParser, ProvisionalRowFollowsWholeLinesOnly)
{
    const std::string line = "    1 0.005900000    192.0.2.1 → 192.0.2.2    UDP 54 5001 → 9000 Len=12\n";
    TSharkParser p;
    Rows rows;
    TSharkParser::Row row;
    // Cut inside the time, then inside "→" (three bytes).
    std::size_t arrow = line.find("→");
    p.feed(line.substr(0, 9), rows);
    EXPECT_FALSE(p.provisional(row));
    p.feed(line.substr(9, arrow + 1 - 9), rows);
    EXPECT_FALSE(p.provisional(row));
    uint64_t stamp = p.provisionalStamp();
    p.feed(line.substr(arrow + 1), rows);
    EXPECT_NE(p.provisionalStamp(), stamp);
    ASSERT_TRUE(p.provisional(row));
    EXPECT_EQ(row.record.number, 1);
    EXPECT_FLOAT_EQ(row.record.time, 0.0059f);
    EXPECT_EQ(row.record.sourceText(), "192.0.2.1");
    EXPECT_EQ(row.record.destinationText(), "192.0.2.2");
    EXPECT_EQ(row.record.infoText(), "5001 → 9000 Len=12");
    EXPECT_EQ(row.detail, "");
    // A decode line arrives in two reads: it joins the row once whole.
    p.feed("Frame 1: 54 by", rows);
    ASSERT_TRUE(p.provisional(row));
    EXPECT_EQ(row.detail, "");
    p.feed("tes on wire\n", rows);
    ASSERT_TRUE(p.provisional(row));
    EXPECT_EQ(row.detail, "Frame 1: 54 bytes on wire\n");
    // A hex dump in the tail adds no row and no line.
    p.feed("\n0000  78 78 78", rows);
    ASSERT_TRUE(p.provisional(row));
    EXPECT_EQ(row.record.number, 1);
    EXPECT_EQ(row.detail, "Frame 1: 54 bytes on wire\n");
    p.feed("\n0010  78 78\n        Data: 7878\n", rows);
    ASSERT_TRUE(p.provisional(row));
    EXPECT_EQ(row.detail, "Frame 1: 54 bytes on wire\n        Data: 7878\n");
    EXPECT_TRUE(rows.empty());
    // The next summary line closes the packet.
    p.feed("\n    2 0.1 a → b ARP 42 x\n", rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].detail, "Frame 1: 54 bytes on wire\n        Data: 7878\n");
    ASSERT_TRUE(p.provisional(row));
    EXPECT_EQ(row.record.number, 2);
}

TEST(TSharkParser, StrayTextAndEmptyBlocksMakeNoRows)
{
    // Empty lines before the first packet must not stall the parse, and text that
    // belongs to no packet is not a row.
    std::string text = "\n\n\n\nCapturing on 'zte0'\n\n  junk\n\n"
                       "    1 0.000000000 a → b ARP 42 who\nFrame 1: x\n\n\n\n"
                       "    2 0.500000000 c → d UDP 60 y\nFrame 2: y\n\n";
    for (std::size_t piece : {1u, 5u, 1000u}) {
        Rows rows = parseInPieces(text, piece);
        ASSERT_EQ(rows.size(), 2u) << piece;
        EXPECT_EQ(rows[0].record.number, 1);
        EXPECT_EQ(rows[0].detail, "Frame 1: x\n");
        EXPECT_EQ(rows[1].record.number, 2);
        EXPECT_EQ(rows[1].detail, "Frame 2: y\n");
    }
}

TEST(TSharkParser, SummaryLines)
{
    std::string longInfo;
    for (int i = 0; i < 100; ++i) {
        longInfo += "路";  // 3 bytes each: 255 is not a character boundary plus one
    }
    struct Case {
        std::string line;
        Expected want;
    };
    const Case cases[] = {
        {"1   0.000000   10.0.0.1   10.0.0.2 UDP   60   Source    port:  5000",
         {1, 0.0f, "10.0.0.1", "10.0.0.2", "UDP", 60, "Source port: 5000"}},
        {"    1 0.000000000 02:00:00:00:00:01 → ff:ff:ff:ff:ff:ff ARP 42 Who has 192.0.2.2? ",
         {1, 0.0f, "02:00:00:00:00:01", "ff:ff:ff:ff:ff:ff", "ARP", 42, "Who has 192.0.2.2?"}},
        {"  123 1234.567890000 a → b PPP IPCP 32 Configuration Request",
         {123, 1234.56789f, "a", "b", "PPP IPCP", 32, "Configuration Request"}},
        {"  3 0.1 → 192.0.2.9 LLC 60 x", {3, 0.1f, "", "192.0.2.9", "LLC", 60, "x"}},
        {"    7 1.5", {7, 1.5f, "", "", "", 0, ""}},
        {"    8 2.5 a → b NOLENGTH some info", {8, 2.5f, "a", "b", "NOLENGTH", 0, "some info"}},
        {"99999999999 0.5 a → b UDP 60 x", {0, 0.5f, "a", "b", "UDP", 60, "x"}},
        // As tshark pads them: an older packet's negative time, whole seconds, and an
        // empty Destination or no addresses at all (Linux cooked captures).
        {"    2  -0.750000 02:00:00:00:00:01 →              PPPoED 26 Active Discovery Initiation (PADI)",
         {2, -0.75f, "02:00:00:00:00:01", "", "PPPoED", 26, "Active Discovery Initiation (PADI)"}},
        {"    3          3 02:00:00:00:00:01 →              PPP LCP 34 Configuration Request",
         {3, 3.0f, "02:00:00:00:00:01", "", "PPP LCP", 34, "Configuration Request"}},
        {"    4   0.500000              →              0x88b5 20 Local Experimental Ethertype 1",
         {4, 0.5f, "", "", "0x88b5", 20, "Local Experimental Ethertype 1"}},
        {"123456          0              →              SLL 11 Sent by us",
         {123456, 0.0f, "", "", "SLL", 11, "Sent by us"}},
        {"    5   0.1 192.0.2.1 → 192.0.2.2 UDP 54 5001 → 9000", {5, 0.1f, "192.0.2.1", "192.0.2.2", "UDP", 54, "5001 → 9000"}},
        // A protocol longer than its field, cut inside a character after its words are
        // joined: the cut steps back to the character's start.
        {"    6 0.5 a → b AAAAAAAAAAAAA   路由 60 x", {6, 0.5f, "a", "b", "AAAAAAAAAAAAA ", 60, "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(TSharkParser::isSummaryLine(c.line));
        MsgRecord r;
        TSharkParser::parseSummary(c.line, r);
        EXPECT_EQ(r.number, c.want.number);
        EXPECT_FLOAT_EQ(r.time, c.want.time);
        EXPECT_EQ(r.sourceText(), c.want.source);
        EXPECT_EQ(r.destinationText(), c.want.destination);
        EXPECT_EQ(r.protocolText(), c.want.protocol);
        EXPECT_EQ(r.length, c.want.length);
        EXPECT_EQ(r.infoText(), c.want.info);
    }

    MsgRecord r;
    TSharkParser::parseSummary("    9 0.5 a → b HTTP 99 " + longInfo, r);
    EXPECT_EQ(r.infoText(), longInfo.substr(0, 255));
    // Runs of blanks count once towards the field's size.
    std::string spacedInfo = "ab";
    std::string joined = "ab";
    for (int i = 0; i < 100; ++i) {
        spacedInfo += "   路";
        if (i < 63) {
            joined += " 路";
        }
    }
    TSharkParser::parseSummary("    9 0.5 a → b HTTP 99 " + spacedInfo, r);
    EXPECT_EQ(r.infoText(), joined + " ");

    // Hex dumps and bit-field decode lines are no summary, even where they start a block.
    for (const char* notSummary : {"Frame 1: 54 bytes", "0000  78 78 78", "    Data: 78", "    12 ab",
                                   "1.5 0.2 a b", "", "   ", "0010  30 31 20 32   01 2", "00a0  31",
                                   "    0000 0000 0000 .... = Flags: 0x000", "        1 .... = Bit: Set",
                                   "    1 -", "    1 2.", "    1 .5", "    1 --1"}) {
        EXPECT_FALSE(TSharkParser::isSummaryLine(notSummary)) << notSummary;
    }
}

// A capture file's frames, written as tshark would find them on disk.
struct Frames {
    uint32_t linkType;
    std::vector<std::pair<double, std::string>> frames;  // time in seconds, hex bytes
};

void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((v >> (8 * i)) & 0xff);
    }
}

void put16(std::string& out, uint16_t v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

std::string bytes(const std::string& hex)
{
    std::vector<uint8_t> b = testsupport::fromHex(hex);
    return std::string(b.begin(), b.end());
}

std::string pcap(const Frames& f)
{
    std::vector<std::pair<double, testsupport::Frame>> frames;
    for (const auto& [time, hex] : f.frames) {
        frames.emplace_back(time, testsupport::fromHex(hex));
    }
    return testsupport::pcapBytes(f.linkType, frames);
}

// pcapng whose interface counts whole seconds (if_tsresol 0).
std::string pcapngSeconds(const Frames& f)
{
    auto block = [](uint32_t type, std::string body) {
        body.resize((body.size() + 3) / 4 * 4, '\0');
        std::string out;
        put32(out, type);
        put32(out, static_cast<uint32_t>(body.size() + 12));
        out += body;
        put32(out, static_cast<uint32_t>(body.size() + 12));
        return out;
    };
    std::string shb;
    put32(shb, 0x1a2b3c4d);
    put16(shb, 1);
    put16(shb, 0);
    put32(shb, 0xffffffff);
    put32(shb, 0xffffffff);
    std::string idb;
    put16(idb, static_cast<uint16_t>(f.linkType));
    put16(idb, 0);
    put32(idb, 65535);
    put16(idb, 9);  // if_tsresol
    put16(idb, 1);
    idb += std::string(4, '\0');  // 10^-0, padding
    put32(idb, 0);  // end of options
    std::string out = block(0x0a0d0d0a, shb) + block(1, idb);
    for (const auto& [time, hex] : f.frames) {
        const std::string frame = bytes(hex);
        const auto seconds = static_cast<uint64_t>(time);
        std::string epb;
        put32(epb, 0);
        put32(epb, static_cast<uint32_t>(seconds >> 32));
        put32(epb, static_cast<uint32_t>(seconds));
        put32(epb, static_cast<uint32_t>(frame.size()));
        put32(epb, static_cast<uint32_t>(frame.size()));
        out += block(6, epb + frame);
    }
    return out;
}

// Linux cooked frames sent from 02:00:00:00:00:01: ARP, PPPoE discovery, PPP LCP in a
// PPPoE session, and one from no address at all.
const char kSllArp[] = "000400010006020000000001000008060001080006040001020000000001c0000201000000000000c0000202";
const char kSllPadi[] = "0004000100060200000000010000886311090000000401010000";
const char kSllLcp[] = "0004000100060200000000010000886411000007000cc0210101000a050611223344";
const char kSllBare[] = "0004ffff0000000000000000000088b57a7a7a7a";

TEST(TSharkParser, EveryTimeAndAddressFormOfTheRealTshark)
{
    if (!testsupport::tsharkAvailable()) {
        GTEST_SKIP() << "tshark is not installed";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr uint32_t kLinuxCooked = 113;
    constexpr double t0 = 1700000000.0;
    const Frames cooked{kLinuxCooked, {{t0 + 1.0, kSllArp}, {t0 + 0.25, kSllPadi}, {t0 + 2.5, kSllLcp},
                                       {t0 + 1.5, kSllBare}}};
    const Frames seconds{kLinuxCooked, {{t0, kSllArp}, {t0 + 1, kSllArp}, {t0 + 3, kSllBare}}};
    struct Case {
        const char* file;
        std::string bytes;
        std::vector<Expected> rows;
    };
    const char* mac = "02:00:00:00:00:01";
    const char* arpInfo = "Who has 192.0.2.2? Tell 192.0.2.1";
    const char* bareInfo = "Local Experimental Ethertype 1";
    const Case cases[] = {
        {"cooked-out-of-order.pcap", pcap(cooked),
         {{1, 0.0f, mac, "", "ARP", 44, arpInfo},
          {2, -0.75f, mac, "", "PPPoED", 26, "Active Discovery Initiation (PADI)"},
          {3, 1.5f, mac, "", "PPP LCP", 34, "Configuration Request"},
          {4, 0.5f, "", "", "0x88b5", 20, bareInfo}}},
        {"seconds.pcapng", pcapngSeconds(seconds),
         {{1, 0.0f, mac, "", "ARP", 44, arpInfo},
          {2, 1.0f, mac, "", "ARP", 44, arpInfo},
          {3, 3.0f, "", "", "0x88b5", 20, bareInfo}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.filePath(c.file).toStdString();
        std::ofstream(path, std::ios::binary) << c.bytes;
        // The page's own command line for a file.
        std::vector<std::string> argv{"tshark"};
        for (const QString& arg : TSharkProc::fileArguments(QString::fromStdString(path), QString())) {
            argv.push_back(arg.toStdString());
        }
        std::string out;
        std::string error;
        ASSERT_TRUE(testsupport::runProgram(argv, &out, &error)) << error;
        for (std::size_t piece : {out.size(), std::size_t{5}}) {
            Rows rows = parseInPieces(out, piece);
            ASSERT_EQ(rows.size(), c.rows.size()) << out;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                expectRow(rows[i], c.rows[i]);
            }
        }
    }
}

TEST(TSharkParser, DecodeLineLevels)
{
    const std::pair<const char*, int> cases[] = {
        {"Frame 1", 0}, {" Frame", 0}, {"   Frame", 0}, {"    Src", 1}, {"       Src", 1},
        {"        Data", 2}, {"           Data", 2}, {"            [x]", 3}, {"", 0},
    };
    for (const auto& [line, want] : cases) {
        EXPECT_EQ(TSharkParser::level(line), want) << '"' << line << '"';
    }
}

}  // namespace
