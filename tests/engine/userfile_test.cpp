// The user INI file and the per-user pcap files: round trips, refusals, and the
// files read back by tshark.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "engine/fakeengine.h"
#include "engine/ini.h"
#include "support/tshark.h"
#include "utils/base64.h"

using namespace enginetest;

namespace {

class UserFileTest : public ::testing::Test {
protected:
    UserFileTest() : clock(std::chrono::seconds(10)), scope(clock)
    {
        char tmpl[] = "/tmp/zorta_userfile_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~UserFileTest() override { testsupport::runProgram({"rm", "-rf", dir}, nullptr, nullptr); }

    // A packer of n users that ran: every user sent, even users got their reply.
    std::unique_ptr<TestLayer> ranPacker(int n)
    {
        auto layer = std::make_unique<TestLayer>();
        layer->setPortLink(&port);
        layer->setDev(makeDev(n, n, 0), makeTemplate());
        layer->Start();
        layer->RunTimer();
        for (int id = 0; id < n; id += 2) {
            wire::Packet p = makeReply(layer->idat(id)->own_mac, "rep " + std::to_string(id));
            layer->Parse(p);
        }
        layer->Stop();
        return layer;
    }
    std::unique_ptr<TestLayer> freshPacker(int n)
    {
        auto layer = std::make_unique<TestLayer>();
        layer->setPortLink(&port);
        layer->setDev(makeDev(n, 1, 0), makeTemplate());
        return layer;
    }
    ini::IniFileBase readIni(const std::string& path)
    {
        ini::IniFileBase f;
        std::string error;
        EXPECT_TRUE(f.load(path, error)) << error;
        return f;
    }
    void writeIni(const std::string& path, const ini::IniFileBase& f)
    {
        std::string error;
        ASSERT_TRUE(f.save(path, error)) << error;
    }

    platform::ManualClock clock;
    ClockScope scope;
    FakePort port;
    std::string dir;
};

TEST_F(UserFileTest, SaveWritesOneKeyAndOnePcapPerUserReadableByTshark)
{
    auto layer = ranPacker(3);
    const std::string base = dir + "/run1";
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    ASSERT_TRUE(layer->SavePacket(base));
    ini::IniFileBase f = readIni(base + ".ini");
    ASSERT_NE(f.find("USER"), nullptr);
    EXPECT_EQ(f.find("USER")->size(), 3u);
    for (int id = 0; id < 3; ++id) {
        const ini::IniField* field = f.find("USER")->find(std::to_string(id));
        ASSERT_NE(field, nullptr) << id;
        std::string bytes;
        ASSERT_TRUE(base64_decode(field->value(), bytes));
        EXPECT_EQ(bytes.size(), TestUser::kImageSize);
    }
    if (!testsupport::tsharkAvailable()) GTEST_SKIP() << "tshark not installed";
    for (int id = 0; id < 3; ++id) {
        std::string out, error;
        ASSERT_TRUE(testsupport::runProgram({"tshark", "-n", "-r", base + "/" + std::to_string(id) + ".pcap",
                                             "-T", "fields", "-e", "udp.srcport", "-e", "data.text",
                                             "-o", "data.show_as_text:TRUE"},
                                            &out, &error))
            << error;
        // User 0 and 2: request and reply; user 1 still waits (pending is not written).
        std::istringstream lines(out);
        std::vector<std::string> rows;
        for (std::string l; std::getline(lines, l);) rows.push_back(l);
        if (id == 1) {
            EXPECT_TRUE(rows.empty()) << out;
        } else {
            ASSERT_EQ(rows.size(), 2u) << out;
            EXPECT_EQ(rows[0].substr(0, 5), std::to_string(40000 + id)) << out;
            EXPECT_EQ(rows[1].substr(0, 1), "7") << out;
        }
    }
}

TEST_F(UserFileTest, RoundTripIntoFewerUsersAndIntoMore)
{
    auto layer = ranPacker(3);
    const std::string base = dir + "/run1";
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    ASSERT_TRUE(layer->SavePacket(base));

    auto two = freshPacker(2);
    ASSERT_TRUE(two->LoadPacket(base + ".ini"));
    for (int id = 0; id < 2; ++id) {
        EXPECT_EQ(two->idat(id)->storeImage(), layer->idat(id)->storeImage()) << id;
        EXPECT_EQ(two->idat(id)->history().size(), layer->idat(id)->history().size()) << id;
        for (const PktRecord& r : two->idat(id)->history()) EXPECT_EQ(r.getDirection(), 2);
    }
    EXPECT_EQ(two->idat(0)->state, PS_SUCCESS);
    EXPECT_EQ(static_cast<TestUser*>(two->idat(1))->token, 1001u);

    auto four = freshPacker(4);
    EXPECT_FALSE(four->LoadPacket(base + ".ini"));
    EXPECT_EQ(four->idat(2)->state, PS_SUCCESS);  // loaded before the failure
    EXPECT_EQ(four->idat(3)->state, PS_INIT);
}

TEST_F(UserFileTest, BadValuesStopTheLoadAtThatUser)
{
    auto layer = ranPacker(2);
    const std::string base = dir + "/run2";
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    ASSERT_TRUE(layer->SavePacket(base));
    const ini::IniFileBase good = readIni(base + ".ini");
    std::string image;
    ASSERT_TRUE(base64_decode(good.find("USER")->find("1")->value(), image));
    struct Case {
        const char* what;
        std::string value;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not base64", "@@@@"},
        {"short image", base64_encode(image.substr(0, 200))},
        {"one byte short", base64_encode(image.substr(0, image.size() - 1))},
    };
    for (const Case& c : cases) {
        ini::IniFileBase f = good;
        f["USER"]["1"].setValue(c.value);
        writeIni(base + ".ini", f);
        auto target = freshPacker(2);
        EXPECT_FALSE(target->LoadPacket(base + ".ini")) << c.what;
        EXPECT_EQ(target->idat(0)->state, PS_SUCCESS) << c.what;
        EXPECT_EQ(target->idat(1)->state, PS_INIT) << c.what;
    }
    // No USER section at all: the first user already fails; no users: nothing to load.
    ini::IniFileBase other;
    other["OTHER"]["x"].setValue("1");
    writeIni(base + ".ini", other);
    EXPECT_FALSE(freshPacker(1)->LoadPacket(base + ".ini"));
    EXPECT_TRUE(freshPacker(0)->LoadPacket(base + ".ini"));
    EXPECT_FALSE(freshPacker(1)->LoadPacket(dir + "/missing.ini"));
}

TEST_F(UserFileTest, SavingKeepsOtherContentAndRefusesWhatItCannotRead)
{
    auto layer = ranPacker(1);
    const std::string base = dir + "/run3";
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    ini::IniFileBase before;
    before["NOTE"]["who"].setValue("operator");
    before["USER"]["9"].setValue("kept");
    writeIni(base + ".ini", before);
    ASSERT_TRUE(layer->SavePacket(base));
    ini::IniFileBase after = readIni(base + ".ini");
    EXPECT_EQ(after["NOTE"]["who"].value(), "operator");
    EXPECT_EQ(after["USER"]["9"].value(), "kept");
    EXPECT_TRUE(after["USER"].has("0"));

    // A file that does not parse is not overwritten.
    { std::ofstream(base + ".ini") << "[USER\n"; }
    EXPECT_FALSE(layer->SavePacket(base));
    std::ifstream in(base + ".ini");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[USER\n");

    // Without the folder the packet files cannot be written: no INI file either.
    EXPECT_FALSE(layer->SavePacket(dir + "/nofolder"));
    EXPECT_NE(access((dir + "/nofolder.ini").c_str(), F_OK), 0);
}

TEST_F(UserFileTest, OnlyATrailingIniIsCutToFindThePacketFolder)
{
    auto layer = ranPacker(1);
    const std::string parent = dir + "/x.ini.v2";
    const std::string base = parent + "/run4";
    ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    ASSERT_TRUE(layer->SavePacket(base));
    auto back = freshPacker(1);
    ASSERT_TRUE(back->LoadPacket(base + ".ini"));
    EXPECT_EQ(back->idat(0)->history().size(), 2u);
}

TEST_F(UserFileTest, PacketFileImportAppendsAndExportSkipsPending)
{
    auto layer = ranPacker(2);
    ASSERT_TRUE(layer->idat(1)->exportUser(dir));  // pending only: a valid empty file
    TestUser u;
    u.id = 1;
    ASSERT_TRUE(u.importUser(dir));
    EXPECT_TRUE(u.history().empty());
    ASSERT_TRUE(layer->idat(0)->exportUser(dir));
    u.id = 0;
    ASSERT_TRUE(u.importUser(dir));
    ASSERT_TRUE(u.importUser(dir));
    ASSERT_EQ(u.history().size(), 4u);
    EXPECT_EQ(u.history()[0].getPacket().size(), layer->idat(0)->history()[0].getPacket().size());
    u.id = 5;
    EXPECT_FALSE(u.importUser(dir));
    EXPECT_FALSE(layer->idat(0)->exportUser(dir + "/absent"));
}

TEST_F(UserFileTest, ALoopingUsersFileHoldsWhatItsHistoryHolds)
{
    // Frames of growing length tell the records apart in the file.
    TestUser u;
    u.id = 7;
    const size_t limit = PktUser::kHistoryLimit;
    for (uint32_t i = 0; i < 2 * limit; ++i) {
        u.attempt = i + 1;
        u.state = PS_SEND;
        wire::Packet sent = makeReply(u.own_mac, std::string(20 + i, 'x'));
        u.addRecord(PktRecord::kSent, &sent);
        u.state = PS_TIMEOUT;
        u.addRecord(PktRecord::kReceived, nullptr);
    }
    ASSERT_EQ(u.history().size(), limit);
    ASSERT_EQ(u.droppedRecords(), limit);
    ASSERT_TRUE(u.exportUser(dir));

    TestUser back;
    back.id = 7;
    ASSERT_TRUE(back.importUser(dir));
    ASSERT_EQ(back.history().size(), limit);
    EXPECT_EQ(back.droppedRecords(), 0u);
    for (size_t i = 0; i < limit; ++i)
        EXPECT_EQ(back.history()[i].getPacket().size(), u.history()[i].getPacket().size()) << i;

    // Reading the file twice more keeps the newest of what was read: the last copy.
    ASSERT_TRUE(back.importUser(dir));
    ASSERT_TRUE(back.importUser(dir));
    ASSERT_EQ(back.history().size(), limit);
    EXPECT_EQ(back.droppedRecords(), 2 * limit);
    for (size_t i = 0; i < limit; ++i)
        EXPECT_EQ(back.history()[i].getPacket().size(), u.history()[i].getPacket().size()) << i;
}

TEST_F(UserFileTest, AFileOfReusedRecordsHoldsEachRecordsOwnBytes)
{
    // A looping user whose records take the buffers of the ones given up: frames
    // long and short, with and without replies, each its own bytes.
    TestUser u;
    u.id = 9;
    auto frameOf = [&](uint32_t attempt, bool reply) {
        const size_t len = (attempt * 37 + (reply ? 101 : 0)) % 300;
        return makeReply(u.own_mac, (reply ? "r" : "s") + std::to_string(attempt) + std::string(len, 'x'));
    };
    const uint32_t attempts = uint32_t(3 * PktUser::kHistoryLimit);
    for (uint32_t n = 1; n <= attempts; ++n) {
        u.attempt = n;
        u.state = PS_SEND;
        wire::Packet sent = frameOf(n, false), reply = frameOf(n, true);
        u.addRecord(PktRecord::kSent, &sent);
        u.state = n % 3 ? PS_SUCCESS : PS_TIMEOUT;
        u.addRecord(PktRecord::kReceived, n % 3 ? &reply : nullptr);
    }
    ASSERT_EQ(u.history().size(), PktUser::kHistoryLimit);
    ASSERT_TRUE(u.exportUser(dir));

    TestUser back;
    back.id = 9;
    ASSERT_TRUE(back.importUser(dir));
    ASSERT_EQ(back.history().size(), u.history().size());
    for (size_t i = 0; i < u.history().size(); ++i) {
        const PktRecord& kept = u.history()[i];
        const wire::Packet want = frameOf(kept.getAttempt(), kept.getDirection() == PktRecord::kReceived);
        const std::vector<uint8_t> wanted(want.rawPacket().data(), want.rawPacket().data() + want.rawPacket().size());
        EXPECT_EQ(std::vector<uint8_t>(kept.data(), kept.data() + kept.size()), wanted) << i;
        const PktRecord& read = back.history()[i];
        EXPECT_EQ(std::vector<uint8_t>(read.data(), read.data() + read.size()), wanted) << i;
    }
}

}  // namespace
