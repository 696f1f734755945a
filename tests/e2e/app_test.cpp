// The real program on a virtual X server: its window, its orderly close, and the
// password prompt that sudo runs, driven with xdotool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

bool have(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"xdotool", "xwd", "convert"}) {
            if (!have(tool)) {
                if (std::getenv("CI") && std::string(std::getenv("CI")) == "true")
                    FAIL() << tool << " is missing (scripts/setup.sh installs it)";
                GTEST_SKIP() << tool << " is missing: run scripts/setup.sh";
            }
        }
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display && *display) << "no X display: run through ctest (scripts/xvfb-exec.sh gives one)";
        char tmpl[] = "/tmp/zorta-app-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        work = tmpl;
        fs::create_directories(work / "cfg");
    }
    void TearDown() override
    {
        if (!work.empty()) fs::remove_all(work);
    }
    // Runs the driver on the test's own X server (the e2e runner starts one per test);
    // its output. A virtual server started and ended per run could leave its
    // predecessor's socket behind for the next program to reach while it dies.
    // shell (when given) runs first in the same shell (a umask, exports); config is the
    // settings folder (work/cfg by default).
    std::string drive(const std::string& mode, const std::string& shot = "", const std::string& shell = "",
                      fs::path config = {})
    {
        if (config.empty()) config = work / "cfg";
        const std::string bin = std::string(ZORTA_BINARY_DIR) + "/src/app/dravik-zorta";
        const std::string script = std::string(ZORTA_SOURCE_DIR) + "/tests/e2e/app_drive.sh";
        const std::string cmd = shell + "env -u QT_QPA_PLATFORM XDG_CONFIG_HOME='" + config.string() +
                                "' bash '" + script + "' '" + bin + "' '" + work.string() + "' " + mode +
                                (shot.empty() ? "" : " '" + shot + "'") + " 2>&1";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, p)) out += buf;
            ::pclose(p);
        }
        return out;
    }
    fs::path work;
};

TEST_F(AppTest, PasswordPromptAnswersSudoAndTouchesNothingElse)
{
    std::ofstream(work / "log.txt") << "kept\n";
    fs::create_directories(work / ".data" / "eth9");
    std::ofstream(work / ".data" / "eth9" / "0.qvr") << "page";

    std::string out = drive("askpass-ok");
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
    EXPECT_EQ(slurp(work / "out.txt"), "abc\n");

    out = drive("askpass-escape");
    EXPECT_NE(out.find("exit=1"), std::string::npos) << out;
    EXPECT_EQ(slurp(work / "out.txt"), "");

    EXPECT_EQ(slurp(work / "log.txt"), "kept\n");
    EXPECT_EQ(slurp(work / ".data" / "eth9" / "0.qvr"), "page");
    EXPECT_FALSE(fs::exists(work / "cfg" / "layout"));
}

TEST_F(AppTest, WindowAppearsShowsSomethingAndClosesCleanly)
{
    fs::create_directories("/work/shots");
    const std::string shot = "/work/shots/main-window-app.png";
    fs::remove(shot);
    const std::string out = drive("window", shot);
    EXPECT_NE(out.find("window="), std::string::npos) << out;
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out << slurp(work / "err.txt");

    // A grab by a second client shows more than one colour.
    ASSERT_TRUE(fs::exists(shot)) << out;
    FILE* p = ::popen(("convert '" + shot + "' -format '%k' info:").c_str(), "r");
    ASSERT_NE(p, nullptr);
    int colours = 0;
    EXPECT_EQ(std::fscanf(p, "%d", &colours), 1);
    ::pclose(p);
    EXPECT_GT(colours, 50) << "the grab looks blank";

    // Start-up lines name their source file, function and line.
    const std::string log = slurp(work / "log.txt");
    EXPECT_NE(log.find("  [Debug]"), std::string::npos) << log;
    EXPECT_NE(log.find("startup.cpp,int zortaMain(int, char**),"), std::string::npos) << log;
    EXPECT_NE(log.find("started in " + work.string()), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(work / "cfg" / "layout" / "dravik-zorta.conf"));
}

// Started under umask 000, the program makes what it makes for its user alone: its
// settings file 0600, in folders it makes 0700 (a settings folder yet to be made, and
// the one below a folder the operator made 0755), its log 0600, and so everything else
// it leaves in its working, settings and data folders.
TEST_F(AppTest, UnderUmask000WhatTheProgramMakesIsItsUsersAlone)
{
    const fs::path fresh = work / "fresh";  // missing: the program makes it
    fs::create_directories(work / "made" / "layout");
    fs::permissions(work / "made", fs::perms(0755));
    fs::permissions(work / "made" / "layout", fs::perms(0755));
    const std::string data = "export XDG_DATA_HOME='" + (work / "data").string() + "'; ";
    for (const fs::path& config : {fresh, work / "made"}) {
        SCOPED_TRACE(config.string());
        const std::string out = drive("window", "", "umask 000; " + data, config);
        EXPECT_NE(out.find("exit=0"), std::string::npos) << out << slurp(work / "err.txt");
        const fs::path file = config / "layout" / "dravik-zorta.conf";
        ASSERT_TRUE(fs::exists(file)) << out;
        auto mode = [](const fs::path& p) {
            struct stat st {};
            return ::lstat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
        };
        EXPECT_EQ(mode(file), 0600u);
        EXPECT_EQ(mode(config / "layout"), config == fresh ? 0700u : 0755u);
        if (config == fresh) EXPECT_EQ(mode(fresh), 0700u);
    }
    // Everything else the program made: the driver's own output files and the folders
    // the test made aside.
    struct stat st {};
    for (const auto& entry : fs::recursive_directory_iterator(work)) {
        const fs::path& p = entry.path();
        if (p == work / "out.txt" || p == work / "err.txt" || p == work / "made" || p == work / "made" / "layout" ||
            p == work / "cfg")
            continue;
        ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
        if (S_ISLNK(st.st_mode)) continue;
        EXPECT_EQ(st.st_mode & 07777, S_ISDIR(st.st_mode) ? 0700u : 0600u) << p;
    }
    EXPECT_TRUE(fs::exists(work / "log.txt"));
}

// A message box left open when the window closes: the program ends all the same.
TEST_F(AppTest, AMessageBoxLeftOpenDoesNotKeepTheProgramRunning)
{
    const std::string out = drive("box-close");
    ASSERT_NE(out.find("box="), std::string::npos) << out;
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out << slurp(work / "err.txt");
}

}  // namespace
