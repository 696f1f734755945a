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
    std::string drive(const std::string& mode, const std::string& shot = "")
    {
        const std::string bin = std::string(ZORTA_BINARY_DIR) + "/src/app/dravik-zorta";
        const std::string script = std::string(ZORTA_SOURCE_DIR) + "/tests/e2e/app_drive.sh";
        const std::string cmd = "env -u QT_QPA_PLATFORM XDG_CONFIG_HOME='" + (work / "cfg").string() +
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

// A message box left open when the window closes: the program ends all the same.
TEST_F(AppTest, AMessageBoxLeftOpenDoesNotKeepTheProgramRunning)
{
    const std::string out = drive("box-close");
    ASSERT_NE(out.find("box="), std::string::npos) << out;
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out << slurp(work / "err.txt");
}

}  // namespace
