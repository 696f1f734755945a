#include "engine/msgrecord.h"
#include "engine/msgrecordmanager.h"
#include "wire/pcapfile.h"
#include "wire/rawpacket.h"
#include "utils/utils_tempdir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// ctest runs test programs side by side in one working directory: every test that
// touches ".data/" works in a private directory of its own.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char old[PATH_MAX];
        ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
        oldDir_ = old;
        char tmpl[] = "/tmp/zorta-store-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override
    {
        if (!oldDir_.empty()) {
            EXPECT_EQ(chdir(oldDir_.c_str()), 0);
        }
        if (!dir_.empty()) {
            const std::string cmd = "rm -rf '" + dir_ + "'";
            EXPECT_EQ(std::system(cmd.c_str()), 0);
        }
    }

    static MsgRecord row(int n)
    {
        MsgRecord r;
        r.number = n;
        r.time = 0.5f * n;
        r.setSource("192.0.2." + std::to_string(n % 250));
        r.setDestination("198.51.100.1");
        r.setProtocol(n % 2 ? "UDP" : "DHCP");
        r.length = 60 + n;
        r.setInfo("row " + std::to_string(n));
        r.detailLength = 12345;  // the store sets it; a stale value must not leak through
        return r;
    }
    // Detail texts of varying length, some empty, with bytes that are not text.
    static std::string detail(int n)
    {
        if (n % 7 == 0) {
            return std::string();
        }
        std::string d = "Frame " + std::to_string(n) + "\n    Ethernet II\n";
        d.append(static_cast<std::size_t>(n % 50), static_cast<char>('a' + n % 26));
        d.push_back('\0');
        d.push_back(static_cast<char>(0xff));
        return d;
    }
    static void fill(MsgRecordManager& store, int rows)
    {
        for (int n = 0; n < rows; ++n) {
            ASSERT_TRUE(store.append(row(n), detail(n))) << "row " << n;
        }
    }
    static void expectRow(MsgRecordManager& store, int n)
    {
        SCOPED_TRACE("row " + std::to_string(n));
        MsgRecord* r = store.at(n);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->number, n);
        EXPECT_EQ(r->time, 0.5f * n);
        EXPECT_EQ(r->sourceText(), "192.0.2." + std::to_string(n % 250));
        EXPECT_EQ(r->destinationText(), "198.51.100.1");
        EXPECT_EQ(r->protocolText(), n % 2 ? "UDP" : "DHCP");
        EXPECT_EQ(r->length, 60 + n);
        EXPECT_EQ(r->infoText(), "row " + std::to_string(n));
        const std::string want = detail(n);
        ASSERT_EQ(r->detailLength, static_cast<int32_t>(want.size()));
        // The decode text follows the record in memory, then a zero byte.
        const char* behind = reinterpret_cast<const char*>(r) + sizeof(MsgRecord);
        EXPECT_EQ(std::string(behind, want.size()), want);
        EXPECT_EQ(behind[want.size()], '\0');

        MsgRecord copy;
        std::string text;
        ASSERT_TRUE(store.read(n, copy, text));
        EXPECT_EQ(copy.number, n);
        EXPECT_EQ(text, want);
    }

    static long long fileSize(const std::string& path)
    {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    }
    static bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void writeFile(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::string oldDir_;
    std::string dir_;
};

TEST(MsgRecordTest, FreshRecordAndBoundedTexts)
{
    MsgRecord r;
    EXPECT_EQ(r.number, -1);
    EXPECT_EQ(r.time, 0.0f);
    EXPECT_EQ(r.sourceText(), "");
    EXPECT_EQ(r.infoText(), "");
    EXPECT_EQ(r.detailLength, 0);

    const std::string e = "\xc3\xa9";          // é, 2 bytes
    const std::string zh = "\xe4\xb8\xad";     // 中, 3 bytes
    struct Case {
        const char* name;
        std::size_t size;
        std::string in;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"short text", 16, "UDP", "UDP"},
        {"exactly size - 1", 16, std::string(15, 'x'), std::string(15, 'x')},
        {"one too long", 16, std::string(16, 'x'), std::string(15, 'x')},
        {"far too long", 256, std::string(5000, 'i'), std::string(255, 'i')},
        {"cut before a 2-byte character", 16, std::string(14, 'x') + e, std::string(14, 'x')},
        {"cut before a 3-byte character", 16, std::string(13, 'x') + zh + "y",
         std::string(13, 'x')},
        {"whole characters that fit stay", 16, std::string(12, 'x') + zh + "y",
         std::string(12, 'x') + zh},
        {"bytes that are not UTF-8 cut where they are", 16, std::string(20, '\x80'),
         std::string(15, '\x80')},
        {"empty", 64, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char field[300];
        std::memset(field, 'Z', sizeof(field));
        MsgRecord::setText(field, c.size, c.in);
        EXPECT_EQ(MsgRecord::getText(field, c.size), c.stored);
        for (std::size_t k = c.stored.size(); k < c.size; ++k) {
            ASSERT_EQ(field[k], '\0') << "byte " << k << " after the text";
        }
        EXPECT_EQ(field[c.size], 'Z') << "wrote past the field";
    }

    // Every setter is bounded by its own field.
    r.setSource(std::string(100, 's'));
    r.setDestination(std::string(100, 'd'));
    r.setProtocol(std::string(100, 'p'));
    r.setInfo(std::string(1000, 'i'));
    EXPECT_EQ(r.sourceText(), std::string(63, 's'));
    EXPECT_EQ(r.destinationText(), std::string(63, 'd'));
    EXPECT_EQ(r.protocolText(), std::string(15, 'p'));
    EXPECT_EQ(r.infoText(), std::string(255, 'i'));
    EXPECT_EQ(r.length, 0) << "info did not spill into the next field";

    // A view without data empties the field (the sanitizer build checks the copy).
    r.setSource(std::string_view());
    EXPECT_EQ(r.sourceText(), "");

    // A field without a terminator is read only to its end, and can be terminated.
    std::memset(r.protocol, 'q', sizeof(r.protocol));
    EXPECT_EQ(r.protocolText(), std::string(16, 'q'));
    r.terminateTexts();
    EXPECT_EQ(r.protocolText(), std::string(15, 'q'));
}

TEST_F(StoreTest, PathsAndPortNames)
{
    EXPECT_EQ(MsgRecordManager::pcapFile("eth0"), ".data/eth0/out.pcap");
    EXPECT_EQ(MsgRecordManager::pageFile("eth0", 3), ".data/eth0/3.qvr");

    MsgRecordManager store;
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(store.at(0), nullptr);
    ASSERT_TRUE(store.setPort("veth-a"));
    EXPECT_EQ(store.pcapFile(), ".data/veth-a/out.pcap");

    struct Case {
        std::string port;
        bool safe;
    };
    const std::vector<Case> cases = {
        {"eth0", true},
        {"eth0_filter", true},
        {"Intel(R) Ethernet 1 Gigabit", true},
        {"\xe7\xbd\x91\xe5\x8d\xa1 1", true},
        {"..a", true},
        {std::string(255, 'n'), true},
        {"", false},
        {".", false},
        {"..", false},
        {"../escape", false},
        {"a/b", false},
        {"/etc", false},
        {"a\\b", false},
        {"line\nbreak", false},
        {std::string("nul\0x", 5), false},
        {std::string(256, 'n'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(MsgRecordManager::isSafePortName(c.port), c.safe);
        if (!c.safe) {
            EXPECT_FALSE(store.setPort(c.port));
            EXPECT_NE(store.lastError().find("拒绝"), std::string::npos);
            EXPECT_EQ(store.port(), "veth-a") << "a refused name leaves the binding";
        }
    }
    EXPECT_FALSE(exists("escape"));
    EXPECT_FALSE(exists(".data/a"));

    // A non-ASCII port folder works end to end.
    ASSERT_TRUE(store.setPort("\xe7\xbd\x91\xe5\x8d\xa1 1"));
    fill(store, 3);
    EXPECT_TRUE(exists(".data/\xe7\xbd\x91\xe5\x8d\xa1 1/0.qvr"));
    expectRow(store, 2);
}

TEST_F(StoreTest, RowsOnDiskAndPagesReadBack)
{
    MsgRecordManager store;
    ASSERT_TRUE(store.setPort("eth0"));
    fill(store, 128);
    EXPECT_TRUE(exists(".data/eth0/0.qvr"));
    EXPECT_FALSE(exists(".data/eth0/1.qvr"));

    // Page 0 is the rows' blocks back to back: 417 + L bytes each.
    long long page0 = 0;
    for (int n = 0; n < 128; ++n) {
        page0 += 417 + static_cast<long long>(detail(n).size());
    }
    EXPECT_EQ(fileSize(".data/eth0/0.qvr"), page0);
    const std::string bytes = readFile(".data/eth0/0.qvr");
    int32_t l0 = -1;
    std::memcpy(&l0, bytes.data() + 412, 4);
    EXPECT_EQ(l0, 0) << "row 0 has an empty detail: the stale 12345 was replaced";
    EXPECT_EQ(bytes[416], '\0');
    int32_t n1 = -1;
    std::memcpy(&n1, bytes.data() + 417, 4);
    EXPECT_EQ(n1, 1) << "row 1 starts right after row 0's 417 bytes";

    // The 129th row opens the second page file, alone.
    ASSERT_TRUE(store.append(row(128), detail(128)));
    EXPECT_EQ(fileSize(".data/eth0/1.qvr"), 417 + static_cast<long long>(detail(128).size()));
    EXPECT_EQ(fileSize(".data/eth0/0.qvr"), page0) << "page 0 untouched";

    for (int n = 129; n < 300; ++n) {
        ASSERT_TRUE(store.append(row(n), detail(n)));
    }
    EXPECT_EQ(store.count(), 300);
    EXPECT_TRUE(exists(".data/eth0/2.qvr"));
    EXPECT_FALSE(exists(".data/eth0/3.qvr"));

    // Reads jump between pages: each page comes back from disk with its rows.
    for (const int n : {5, 299, 128, 0, 127, 256, 200, 5, 42, 143}) {
        expectRow(store, n);
    }
    // Appending while a later page is held keeps that page whole in memory.
    EXPECT_NE(store.at(260), nullptr);
    ASSERT_TRUE(store.append(row(300), detail(300)));
    expectRow(store, 300);
    expectRow(store, 299);
    expectRow(store, 1);
    expectRow(store, 300);

    for (const int n : {-1, 301, INT_MAX, INT_MIN}) {
        EXPECT_EQ(store.at(n), nullptr) << n;
        MsgRecord r;
        std::string d;
        EXPECT_FALSE(store.read(n, r, d)) << n;
    }
}

TEST_F(StoreTest, ClearAndRebindEmptyEverything)
{
    MsgRecordManager store;
    ASSERT_TRUE(store.setPort("eth0"));
    fill(store, 200);
    writeFile(".data/eth0/out.pcap", "capture");
    ASSERT_TRUE(exists(".data/eth0/1.qvr"));

    ASSERT_TRUE(store.clear());
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(store.at(0), nullptr);
    struct stat st;
    ASSERT_EQ(::stat(".data/eth0", &st), 0) << "the folder itself stays";
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(exists(".data/eth0/0.qvr"));
    EXPECT_FALSE(exists(".data/eth0/1.qvr"));
    EXPECT_FALSE(exists(".data/eth0/out.pcap"));

    // A cleared store starts again at page 0.
    fill(store, 2);
    EXPECT_EQ(fileSize(".data/eth0/0.qvr"),
              417LL * 2 + static_cast<long long>(detail(0).size() + detail(1).size()));
    expectRow(store, 1);

    // Binding again removes what the folder held (also foreign files) and the rows
    // counted before: they are gone from disk.
    writeFile(".data/eth0/stale.txt", "x");
    ASSERT_TRUE(store.setPort("eth0"));
    EXPECT_FALSE(exists(".data/eth0/stale.txt"));
    EXPECT_FALSE(exists(".data/eth0/0.qvr"));
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(store.at(0), nullptr);

    // Another store of another port leaves this one alone.
    fill(store, 1);
    MsgRecordManager other;
    ASSERT_TRUE(other.setPort("eth0_filter"));
    ASSERT_TRUE(other.clear());
    expectRow(store, 0);
}

// Rows 0..129 stored; page 1 is held, so reading a row of page 0 reads 0.qvr from disk.
class DamagedPageTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(store_.setPort("eth0"));
        fill(store_, 130);
        ASSERT_NE(store_.at(129), nullptr);
        good_ = readFile(".data/eth0/0.qvr");
        for (int n = 0; n < 4; ++n) {
            offsets_.push_back(off_);
            off_ += 417 + static_cast<long long>(detail(n).size());
        }
    }
    void setLength(std::string& bytes, long long rowOffset, int32_t value)
    {
        std::memcpy(&bytes[static_cast<std::size_t>(rowOffset) + 412], &value, 4);
    }

    MsgRecordManager store_;
    std::string good_;
    std::vector<long long> offsets_;
    long long off_ = 0;
};

TEST_F(DamagedPageTest, DamageStopsTheReadAtTheBadRow)
{
    struct Case {
        const char* name;
        int goodRows;  // rows before the damage that still read back
        std::string reason;
    };
    std::vector<std::pair<Case, std::string>> cases;
    {
        std::string b = good_.substr(0, static_cast<std::size_t>(offsets_[3] + 420));
        cases.push_back({{"cut inside row 3's detail", 3, "超出剩余"}, b});
    }
    {
        std::string b = good_.substr(0, static_cast<std::size_t>(offsets_[2] + 100));
        cases.push_back({{"cut inside row 2's record", 2, "被截断"}, b});
    }
    {
        std::string b = good_.substr(0, static_cast<std::size_t>(offsets_[1] - 1));
        cases.push_back({{"row 0 without its zero byte", 0, "第0行"}, b});
    }
    {
        std::string b = good_;
        setLength(b, offsets_[2], INT32_MAX);
        cases.push_back({{"row 2 claims a huge detail", 2, "详细信息长度2147483647"}, b});
    }
    {
        std::string b = good_;
        setLength(b, offsets_[0], -1);
        cases.push_back({{"row 0 claims a negative detail", 0, "详细信息长度-1"}, b});
    }
    {
        std::string b = good_;
        setLength(b, offsets_[1], static_cast<int32_t>(detail(1).size() + 1));
        cases.push_back({{"row 1 claims one byte too many", 1, "零字节"}, b});
    }
    {
        std::string b = good_;
        b[static_cast<std::size_t>(offsets_[3] - 1)] = 'X';
        cases.push_back({{"row 2's zero byte overwritten", 2, "零字节"}, b});
    }
    cases.push_back({{"empty file", 0, "被截断"}, std::string()});

    for (const auto& [c, bytes] : cases) {
        SCOPED_TRACE(c.name);
        writeFile(".data/eth0/0.qvr", bytes);
        ASSERT_NE(store_.at(128), nullptr);  // hold page 1 again
        for (int n = 0; n < c.goodRows; ++n) {
            expectRow(store_, n);
        }
        EXPECT_EQ(store_.at(c.goodRows), nullptr);
        EXPECT_EQ(store_.at(127), nullptr);
        const std::string error = store_.lastError();
        EXPECT_NE(error.find(".data/eth0/0.qvr"), std::string::npos) << error;
        EXPECT_NE(error.find("第" + std::to_string(c.goodRows) + "行"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The page after it is unharmed.
        expectRow(store_, 129);
    }
}

TEST_F(DamagedPageTest, UnterminatedTextsAndExtraBytesAreBounded)
{
    std::string b = good_;
    // Row 0's texts filled to the brim with no terminators.
    std::memset(&b[8], 'S', 64);
    std::memset(&b[72], 'D', 64);
    std::memset(&b[136], 'P', 16);
    std::memset(&b[156], 'I', 256);
    b += std::string(5000, '\x7f');  // trailing rubbish past the last row is never read
    writeFile(".data/eth0/0.qvr", b);
    MsgRecord* r = store_.at(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sourceText(), std::string(63, 'S'));
    EXPECT_EQ(r->destinationText(), std::string(63, 'D'));
    EXPECT_EQ(r->protocolText(), std::string(15, 'P'));
    EXPECT_EQ(r->infoText(), std::string(255, 'I'));
    EXPECT_EQ(std::strlen(r->info), 255u);
    expectRow(store_, 127);
}

TEST_F(DamagedPageTest, MissingPageFileKeepsTheHeldPage)
{
    ASSERT_EQ(std::remove(".data/eth0/0.qvr"), 0);
    EXPECT_EQ(store_.at(3), nullptr);
    EXPECT_NE(store_.lastError().find("无法打开分页文件.data/eth0/0.qvr"),
              std::string::npos)
        << store_.lastError();
    // Page 1 is still the page held, and still its own rows.
    expectRow(store_, 128);
    expectRow(store_, 129);
    writeFile(".data/eth0/0.qvr", good_);
    expectRow(store_, 3);
}

TEST_F(StoreTest, UnwrittenRowNeverShowsInAnothersPlace)
{
    MsgRecordManager store;
    ASSERT_TRUE(store.setPort("eth0"));
    fill(store, 5);
    // The page file cannot be opened for appending: a directory stands in its place.
    ASSERT_EQ(std::rename(".data/eth0/0.qvr", ".data/eth0/keep"), 0);
    ASSERT_EQ(mkdir(".data/eth0/0.qvr", 0755), 0);
    EXPECT_FALSE(store.append(row(5), detail(5)));
    EXPECT_EQ(store.count(), 6) << "the row is counted: the table announced it";
    EXPECT_NE(store.lastError().find("无法打开分页文件"), std::string::npos);
    ASSERT_EQ(rmdir(".data/eth0/0.qvr"), 0);
    ASSERT_EQ(std::rename(".data/eth0/keep", ".data/eth0/0.qvr"), 0);

    // The next row would land in row 5's place on disk: it is not written.
    EXPECT_FALSE(store.append(row(6), detail(6)));
    const long long before = fileSize(".data/eth0/0.qvr");
    for (int n = 7; n < 140; ++n) {
        const bool onPage0 = n < 128;
        EXPECT_EQ(store.append(row(n), detail(n)), !onPage0) << n;
    }
    EXPECT_EQ(fileSize(".data/eth0/0.qvr"), before);

    // While page 0 is held, its rows are all there from memory.
    expectRow(store, 6);
    // Read back from disk, rows after the gap are absent rather than shifted.
    expectRow(store, 130);
    expectRow(store, 4);
    for (const int n : {5, 6, 7, 127}) {
        EXPECT_EQ(store.at(n), nullptr) << n;
    }
    expectRow(store, 139);
}

TEST_F(StoreTest, StoreWithoutPortKeepsNothingOnDisk)
{
    MsgRecordManager store;
    EXPECT_FALSE(store.append(row(0), detail(0)));
    EXPECT_EQ(store.count(), 1);
    expectRow(store, 0);  // held in memory
    EXPECT_FALSE(exists(".data"));
    EXPECT_TRUE(store.clear());
    EXPECT_EQ(store.count(), 0);
}

TEST_F(StoreTest, WriteSectionRewritesTheHeldPage)
{
    MsgRecordManager store;
    ASSERT_TRUE(store.setPort("eth0"));
    fill(store, 10);
    const std::string good = readFile(".data/eth0/0.qvr");
    writeFile(".data/eth0/0.qvr", "garbage");
    EXPECT_FALSE(store.writeSectionAt(1)) << "page 1 is not held";
    ASSERT_TRUE(store.writeSectionAt(0));
    EXPECT_EQ(readFile(".data/eth0/0.qvr"), good);

    store.clearList();
    EXPECT_EQ(store.count(), 10);
    EXPECT_EQ(store.at(3), nullptr) << "held rows freed, page 0 still counts as held";
    EXPECT_FALSE(store.writeSectionAt(0)) << "nothing held to write";
    EXPECT_EQ(readFile(".data/eth0/0.qvr"), good);
}

TEST_F(StoreTest, SavePacketWritesThePortCaptureFile)
{
    MsgRecordManager store;
    const std::vector<uint8_t> frame = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0, 0,
                                        0,    0,    1,    0x08, 0x06, 0xaa, 0xbb};
    const wire::RawPacket packet(frame.data(), frame.size(), timespec{1700000000, 250000000});
    EXPECT_FALSE(store.savePacket(&packet)) << "no port bound";
    EXPECT_FALSE(exists(".data"));

    ASSERT_TRUE(store.setPort("eth0"));
    ASSERT_TRUE(store.savePacket(nullptr));
    EXPECT_EQ(fileSize(".data/eth0/out.pcap"), 24) << "a pcap header only";
    ASSERT_TRUE(store.savePacket(&packet));
    ASSERT_TRUE(store.savePacket(&packet));

    std::vector<wire::RawPacket> back;
    std::string error;
    ASSERT_TRUE(wire::readPcapFile(store.pcapFile(), back, &error)) << error;
    ASSERT_EQ(back.size(), 2u);
    for (const auto& p : back) {
        EXPECT_EQ(p.bytes(), frame);
        EXPECT_EQ(p.linkType(), wire::LINKTYPE_ETHERNET);
        EXPECT_EQ(p.timestamp().tv_sec, 1700000000);
    }

    // Null starts the file over.
    ASSERT_TRUE(store.savePacket(nullptr));
    back.clear();
    ASSERT_TRUE(wire::readPcapFile(store.pcapFile(), back, &error)) << error;
    EXPECT_TRUE(back.empty());

    // Clearing the store takes the capture file with it.
    ASSERT_TRUE(store.savePacket(&packet));
    ASSERT_TRUE(store.clear());
    EXPECT_FALSE(exists(".data/eth0/out.pcap"));
}

// Rows and the capture file hold what was on the wire (a PAP password among it): the
// folders are their owner's only and the files too, whatever umask the program has.
TEST_F(StoreTest, FoldersAndFilesAreTheOwnersOnlyWhateverTheUmask)
{
    const std::vector<uint8_t> frame(60, 0x5a);
    const wire::RawPacket packet(frame.data(), frame.size(), timespec{1700000000, 0});
    underEachUmask([&](mode_t mask) {
        // An earlier, looser ".data" of our own is closed too.
        if (mask == 022) {
            ASSERT_EQ(::chmod(".data", 0777), 0);
        }
        MsgRecordManager store;
        ASSERT_TRUE(store.setPort("eth0")) << store.lastError();
        fill(store, 130);  // two page files
        ASSERT_TRUE(store.savePacket(nullptr));
        ASSERT_TRUE(store.savePacket(&packet));
        ASSERT_TRUE(store.writeSectionAt(0));  // rewrites page 0 in place
        EXPECT_EQ(fileMode(".data"), 0700);
        EXPECT_EQ(fileMode(".data/eth0"), 0700);
        EXPECT_EQ(fileMode(".data/eth0/0.qvr"), 0600);
        EXPECT_EQ(fileMode(".data/eth0/1.qvr"), 0600);
        EXPECT_EQ(fileMode(".data/eth0/out.pcap"), 0600);
    });
}

}  // namespace
