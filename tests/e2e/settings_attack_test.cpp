// The attack on settings and tool folders, on the whole program: root starts it under
// umask 000 and closes it; its settings file must then be root's alone. Another user's
// tool folder named in the settings (as root once chose it, or as another user wrote
// it there) holds a "tshark" that would write its id; root starts the program again and
// presses 开始 on a capture page: the page refuses, saying which file and why, and
// nothing of the other user's runs.
//
// The inner run (ZORTA_ATTACK_INNER=close or start) is the program's own start-up
// (zortaMain) on the display: "start" presses 开始 on the first port's capture page and
// prints the error box's text as "box=<text>" before the window closes; "close" only
// closes it. tests/e2e/attack_repro.sh drives the same inner run with a real other user.
#include <QAbstractItemModel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "journey.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kInnerVar = "ZORTA_ATTACK_INNER";

// 开始 on the capture page of the first port the tree lists.
void pressStart(MainWindow& w)
{
    QTreeView* view = w.treeView();
    view->expandAll();
    QAbstractItemModel* m = view->model();
    QModelIndex page;
    std::function<void(const QModelIndex&)> find = [&](const QModelIndex& parent) {
        for (int r = 0; r < m->rowCount(parent) && !page.isValid(); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            if (i.data().toString() == "抓包分析")
                page = i;
            else
                find(i);
        }
    };
    find({});
    ASSERT_TRUE(page.isValid()) << "no port with a capture page";
    view->scrollTo(page);
    QApplication::processEvents();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(page).center());
    auto* capture = journey::shownPage<CaptureWgt>(w);
    ASSERT_TRUE(capture) << "the capture page is not shown";
    journey::click(capture->findChild<QPushButton*>("startButton"));
    QUIMessageBox* box = QUIMessageBox::Instance();
    journey::pumpUntil([&] { return box->isVisible(); }, lab::kEventLimit);
    // Time for a tshark that ran to have left its mark.
    QTest::qWait(2000);
    std::printf("box=%s\n", box->isVisible() ? box->infoLabel()->text().toUtf8().constData() : "");
    std::fflush(stdout);
    if (!qEnvironmentVariableIsEmpty("ZORTA_ATTACK_SHOT"))
        box->grab().save(qEnvironmentVariable("ZORTA_ATTACK_SHOT"));
}

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// This test again as the program, in work, on the test's own display; its output.
std::string runInner(const std::string& mode, const fs::path& work, const fs::path& config, const char* umask)
{
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return "no test to run again";
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string cmd = std::string("cd '") + work.string() + "' && umask " + umask + " && env " + kInnerVar + "=" +
                            mode + " ZORTA_JOURNEY=1 QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME='" + config.string() +
                            "' XDG_DATA_HOME='" + (work / "data").string() + "' '" + self + "' --gtest_filter=" +
                            test->test_suite_name() + "." + test->name() + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    return out;
}

unsigned modeOf(const fs::path& p)
{
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

TEST(SettingsAttack, ToolsAnotherUserCouldChangeNeverRunAsRoot)
{
    const std::string inner = lab::env(kInnerVar);
    if (!inner.empty()) {
        EXPECT_EQ(journey::runProgram([&](MainWindow& w) {
                      if (inner == "start")
                          pressStart(w);
                  }),
                  0);
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root (a folder of another user)";
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "no X display: run through ctest (scripts/xvfb-exec.sh gives one)";
    char tmpl[] = "/tmp/zorta-attack-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path work = tmpl;
    const fs::path config = work / "cfg";
    fs::create_directories(config / "layout");
    fs::permissions(config, fs::perms(0755));
    fs::permissions(config / "layout", fs::perms(0755));

    // Root starts and closes the program under umask 000: the file is root's alone.
    std::string out = runInner("close", work, config, "000");
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    const fs::path file = config / "layout" / "dravik-zorta.conf";
    EXPECT_EQ(modeOf(file), 0600u) << out;

    // Another user's folder (uid 54321, no user of this machine's) with a tshark that
    // writes its id, named as the tool folder.
    const fs::path theirs = work / "theirs";
    fs::create_directories(theirs);
    std::ofstream(theirs / "tshark") << "#!/bin/sh\nid > '" << (work / "pwned").string() << "'\nexit 1\n";
    fs::permissions(theirs, fs::perms(0755));
    fs::permissions(theirs / "tshark", fs::perms(0755));
    ASSERT_EQ(::chown(theirs.c_str(), 54321, 54321), 0);
    ASSERT_EQ(::chown((theirs / "tshark").c_str(), 54321, 54321), 0);
    std::ofstream(file) << "[version0]\nwireshark=" << theirs.string() << "\n";

    out = runInner("start", work, config, "022");
    const size_t told = out.find("box=");
    std::printf("%s\n", told == std::string::npos ? "no box" : out.substr(told, out.find('\n', told) - told).c_str());
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(work / "pwned")) << slurp(work / "pwned");
    EXPECT_NE(out.find("box=" + (theirs / "tshark").string() + " 可被其他用户修改，不予运行：" + theirs.string() +
                       " 属于其他用户 (uid 54321)"),
              std::string::npos)
        << out;
    EXPECT_NE(slurp(work / "log.txt").find("不予运行"), std::string::npos);
    fs::remove_all(work);
}

}  // namespace
