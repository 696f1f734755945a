// Files written as root in a folder that an unprivileged user owns: links that
// user plants where the program writes never make it write or delete outside
// the folder, a failed save keeps the old file, and project files are private.

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>
#include <string>

#include "engine/ini.h"
#include "engine/msgrecordmanager.h"
#include "engine/netuser.h"
#include "engine/projectset.h"
#include "engine/projectset_fixture.h"
#include "protocols/protonumbers.h"
#include "support/labprocess.h"
#include "utils/utils.h"
#include "wire/pcapfile.h"

using namespace projecttest;
using namespace std::chrono_literals;

namespace {

std::string mode(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    char text[16];
    std::snprintf(text, sizeof text, "%04o", unsigned(st.st_mode & 07777));
    return text;
}

bool isLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isPlainFile(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An unprivileged user owning a temporary folder, and root-only victims outside it.
class HostileFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) {
            if (std::getenv("CI") && std::string(std::getenv("CI")) == "true")
                FAIL() << "root required under CI=true";
            GTEST_SKIP() << "needs root (useradd, files written as root)";
        }
        user_ = "ztfiles" + std::to_string(::getpid() % 100000);
        lab::RunResult add = lab::run({"useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", user_}, 30s);
        ASSERT_TRUE(add.ok()) << add.describe();
        added_ = true;
        char tmpl[] = "/tmp/zorta_hostile_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        folder_ = tmpl;
        lab::RunResult own = lab::run({"chown", user_ + ":", folder_}, 10s);
        ASSERT_TRUE(own.ok()) << own.describe();
        char vt[] = "/tmp/zorta_victim_XXXXXX";
        ASSERT_NE(::mkdtemp(vt), nullptr);
        victimDir_ = vt;
        ::chmod(victimDir_.c_str(), 0700);
        victim_ = victimDir_ + "/secret";
        std::ofstream(victim_) << "root only\n";
        ::chmod(victim_.c_str(), 0600);
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(::chdir(folder_.c_str()), 0);
        registerPackers();
    }
    void TearDown() override
    {
        if (!oldCwd_.empty() && ::chdir(oldCwd_.c_str()) != 0) ADD_FAILURE() << "chdir back";
        if (!folder_.empty()) utils::removeDir(folder_.c_str(), true);
        if (!victimDir_.empty()) utils::removeDir(victimDir_.c_str(), true);
        if (added_) lab::run({"userdel", user_}, 30s);
    }

    // A link the user plants (owned by the user, as if made by them).
    void plant(const std::string& at, const std::string& target)
    {
        ::unlink(at.c_str());
        ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
        lab::run({"chown", "-h", user_ + ":", at}, 10s);
    }

    // The victims are as they were: same content and nothing new beside them.
    void expectVictimsUntouched(const char* after)
    {
        SCOPED_TRACE(after);
        EXPECT_EQ(readFile(victim_), "root only\n");
        EXPECT_EQ(mode(victim_), "0600");
        int entries = 0;
        if (DIR* d = ::opendir(victimDir_.c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++entries;
            ::closedir(d);
        }
        EXPECT_EQ(entries, 1) << "something was written into " << victimDir_;
    }

    std::string user_, folder_, victimDir_, victim_, oldCwd_;
    bool added_ = false;
};

TEST_F(HostileFolder, LinksAtTheTargetAndTemporaryNamesOfAProjectSave)
{
    ProjectSet p(testPort());
    tDevSet d = p.getDev();
    d.user_count = 2;
    p.setDev(d);
    ASSERT_TRUE(p.allocPacker());
    // The target name, the temporary name once used, and the users' folder.
    plant("proj.ini", victim_);
    plant("proj.ini.part", victim_);
    plant("proj", victimDir_);
    ASSERT_TRUE(p.exportDataSet("proj")) << ErrCode::getErrString();
    expectVictimsUntouched("export");
    EXPECT_TRUE(isPlainFile("proj.ini"));
    EXPECT_EQ(mode("proj.ini"), "0600") << "a project file can hold a password";
    EXPECT_TRUE(isLink("proj.ini.part")) << "the planted link is left alone, not written through";

    // The users' folder was a link to a folder: it is replaced, not followed.
    EXPECT_FALSE(isLink("proj"));
    ASSERT_TRUE(p.exportDataSet("proj"));
    expectVictimsUntouched("second export");

    // A user's packet file planted as a link is replaced, not written through.
    plant("proj/0.pcap", victim_);
    ASSERT_TRUE(p.exportDataSet("proj"));
    expectVictimsUntouched("packet file link");
    EXPECT_TRUE(isPlainFile("proj/0.pcap"));

    // A link to a folder in place of the users' folder on a later save.
    utils::removeDir("proj", true);
    plant("proj", victimDir_);
    p.exportDataSet("proj");
    expectVictimsUntouched("folder link");
}

TEST_F(HostileFolder, LinksAtTheCaptureStoreFolders)
{
    // ".data" itself a link to a root folder: refused, nothing deleted there.
    plant(".data", victimDir_);
    {
        MsgRecordManager store;
        EXPECT_FALSE(store.setPort("eth9"));
        EXPECT_NE(store.lastError().find(".data"), std::string::npos) << store.lastError();
        EXPECT_FALSE(store.savePacket(nullptr));
    }
    expectVictimsUntouched(".data link");

    // A port folder planted as a link inside a real ".data".
    ASSERT_EQ(::unlink(".data"), 0);
    ASSERT_EQ(::mkdir(".data", 0755), 0);
    plant(".data/eth9", victimDir_);
    MsgRecordManager store;
    ASSERT_TRUE(store.setPort("eth9")) << store.lastError();
    EXPECT_FALSE(isLink(".data/eth9"));
    MsgRecord r;
    for (int n = 0; n < 3; ++n) {
        r.number = n;
        store.append(r, "detail");
    }
    EXPECT_TRUE(store.savePacket(nullptr)) << store.lastError();
    EXPECT_TRUE(store.clear());
    expectVictimsUntouched("port folder link");
}

// What root uses as the capture store must be root's own: the user who owns the
// working folder can neither hand it a folder of theirs nor a link.
TEST_F(HostileFolder, TheCaptureStoreRefusesFoldersThatAreNotItsOwn)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* says;  // empty: the store takes the folder as its own
        const char* kept;  // the user's link, left as it was
    };
    const std::vector<Case> cases = {
        {".data a link to a root folder", [&] { plant(".data", victimDir_); }, "符号链接", ".data"},
        {".data the user's folder, the port folder a link in it",
         [&] {
             ASSERT_EQ(::mkdir(".data", 0755), 0);
             ASSERT_TRUE(lab::run({"chown", user_ + ":", ".data"}, 10s).ok());
             plant(".data/eth9", victimDir_);
         },
         "属于其他用户", ".data/eth9"},
        {".data root's, the port folder the user's with a link in it",
         [&] {
             ASSERT_EQ(::mkdir(".data", 0755), 0);
             ASSERT_EQ(::mkdir(".data/eth9", 0777), 0);
             ASSERT_TRUE(lab::run({"chown", user_ + ":", ".data/eth9"}, 10s).ok());
             plant(".data/eth9/0.qvr", victim_);
         },
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        utils::removeDir(".data", true);
        ::unlink(".data");
        c.prepare();
        MsgRecordManager store;
        MsgRecord r;
        if (*c.says != '\0') {
            EXPECT_FALSE(store.setPort("eth9"));
            const std::string why = store.lastError();
            EXPECT_NE(why.find(".data"), std::string::npos) << why;
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
            EXPECT_EQ(store.pcapFile(), "") << "no capture file for a refused store";
            EXPECT_FALSE(store.append(r, "detail"));
            EXPECT_FALSE(store.savePacket(nullptr));
            EXPECT_TRUE(store.clear());
            // Nothing of the user's was touched either.
            EXPECT_TRUE(isLink(c.kept));
        } else {
            ASSERT_TRUE(store.setPort("eth9")) << store.lastError();
            struct stat st {};
            ASSERT_EQ(::lstat(".data/eth9", &st), 0);
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(mode(".data/eth9"), "0700");
            EXPECT_TRUE(store.append(r, "detail"));
            EXPECT_TRUE(isPlainFile(".data/eth9/0.qvr"));
            EXPECT_TRUE(store.savePacket(nullptr)) << store.lastError();
        }
        expectVictimsUntouched(c.name);
    }
}

// Once bound, the store writes in the folder it opened, whatever the user who owns the
// working folder renames or plants on the way to it afterwards.
TEST_F(HostileFolder, TheCaptureStoreWritesWhereItsFolderIsWhenThePathIsSwapped)
{
    MsgRecordManager store;
    ASSERT_TRUE(store.setPort("eth9")) << store.lastError();
    MsgRecord r;
    for (int n = 0; n < 3; ++n) {
        r.number = n;
        ASSERT_TRUE(store.append(r, "detail"));
    }
    // ".data" moved aside; in its place a folder of the user's whose port folder is a
    // link to a root folder.
    ASSERT_EQ(::rename(".data", "moved"), 0);
    ASSERT_EQ(::mkdir("evil", 0755), 0);
    ASSERT_TRUE(lab::run({"chown", user_ + ":", "evil"}, 10s).ok());
    plant("evil/eth9", victimDir_);
    plant(".data", "evil");

    for (int n = 3; n < 6; ++n) {
        r.number = n;
        EXPECT_TRUE(store.append(r, "detail")) << store.lastError();
    }
    EXPECT_TRUE(store.savePacket(nullptr)) << store.lastError();
    expectVictimsUntouched("rows and capture file after the swap");
    EXPECT_TRUE(isPlainFile("moved/eth9/out.pcap"));
    ASSERT_NE(store.at(5), nullptr);
    EXPECT_EQ(store.at(5)->number, 5);
    EXPECT_TRUE(store.clear());
    expectVictimsUntouched("clear after the swap");
    EXPECT_FALSE(isPlainFile("moved/eth9/0.qvr"));
}

// An export into a folder the user owns: the port's folder root writes in must be
// root's own; a folder the user made there beforehand is refused and left alone.
TEST_F(HostileFolder, AnExportWritesOnlyInAPortFolderOfItsOwn)
{
    NetUser port(testPort("eth9"));
    auto p = port.allocSet();
    p->setProto(tProtoSet(PROTO_PPPOE));
    tDevSet d = p->getDev();
    d.user_count = 2;
    p->setDev(d);
    ASSERT_TRUE(p->allocPacker());
    port.append(p);

    ASSERT_EQ(::mkdir("eth9", 0755), 0);
    ASSERT_TRUE(lab::run({"chown", user_ + ":", "eth9"}, 10s).ok());
    plant("eth9/0_PPPoE", victimDir_);
    std::string why;
    EXPECT_FALSE(port.Export(".", &why));
    EXPECT_NE(why.find("./eth9"), std::string::npos) << why;
    EXPECT_NE(why.find("属于其他用户"), std::string::npos) << why;
    EXPECT_TRUE(isLink("eth9/0_PPPoE")) << "the user's folder is not touched";
    EXPECT_FALSE(isPlainFile("eth9/0_PPPoE.ini"));
    expectVictimsUntouched("the user's port folder");

    // Its own port folder: made by root, for root only, and written.
    ASSERT_TRUE(utils::removeDir("eth9", true));
    ASSERT_TRUE(port.Export(".", &why)) << why;
    struct stat st {};
    ASSERT_EQ(::lstat("eth9", &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(mode("eth9"), "0700");
    EXPECT_TRUE(isPlainFile("eth9/0_PPPoE/1.pcap"));
    expectVictimsUntouched("root's port folder");
}

TEST_F(HostileFolder, PacketFilesNeverFollowALink)
{
    plant("out.pcap", victim_);
    wire::PcapFileWriter append;
    EXPECT_FALSE(append.open("out.pcap", wire::PcapFileWriter::Mode::Append));
    EXPECT_NE(append.error().find("out.pcap"), std::string::npos) << append.error();
    expectVictimsUntouched("append");
    wire::PcapFileWriter fresh;
    ASSERT_TRUE(fresh.open("out.pcap", wire::PcapFileWriter::Mode::Truncate));
    EXPECT_TRUE(fresh.close());
    EXPECT_TRUE(isPlainFile("out.pcap"));
    expectVictimsUntouched("truncate");
    // A hard link to a root file is not appended to either.
    ASSERT_EQ(::unlink("out.pcap"), 0);
    if (::link(victim_.c_str(), "out.pcap") == 0) {
        EXPECT_FALSE(append.open("out.pcap", wire::PcapFileWriter::Mode::Append));
        expectVictimsUntouched("hard link");
    }
}

TEST_F(HostileFolder, AFailedSaveKeepsTheOldFileByteForByte)
{
    ini::IniFileBase first;
    first["A"]["k"].setValue("old value");
    std::string error;
    ASSERT_TRUE(first.save("keep.ini", error)) << error;
    const std::string before = readFile("keep.ini");

    ini::IniFileBase second;
    second["A"]["k"].setValue(std::string(4096, 'n'));
    // The disk fills up half-way through the write.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 100;
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = second.save("keep.ini", error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find("keep.ini"), std::string::npos) << error;
    EXPECT_EQ(readFile("keep.ini"), before);
    // And no temporary is left behind.
    int entries = 0;
    if (DIR* d = ::opendir(".")) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != ".." &&
                std::string(e->d_name) != "log.txt")
                ++entries;
        ::closedir(d);
    }
    EXPECT_EQ(entries, 1);
}

}  // namespace
