// The real program started by an unprivileged operator (no root, no capabilities) in
// the lab's emulator namespace, on an X server of its own: the main window opens and
// closes cleanly, and an address change goes through Debian's sudo with the program
// itself as the password prompt (sudo -A, as the network tool runs it): cancelled, it
// changes nothing; with the password typed into the program's dialog, ip runs as root.
// Built only with the user interface (hence _ui_test): without it the program has no window.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/lab.h"
#include "support/sudousers.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(NonRootOperator, WindowOpensAndSudoTakesThePasswordFromTheProgramsOwnPrompt)
{
    ZORTA_LAB_REQUIRE();
    for (const char* tool : {"/usr/bin/sudo", "/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xwd", "/usr/bin/convert"}) {
        if (::access(tool, X_OK) != 0) {
            if (lab::ciMode()) FAIL() << tool << " is required under CI=true (scripts/packages.txt)";
            GTEST_SKIP() << tool << " is missing: run scripts/setup.sh";
        }
    }
    lab::SudoUsers users("ztnr");
    ASSERT_TRUE(users.ok()) << users.error();
    lab::LabPair pair("nonroot");
    ASSERT_TRUE(pair.ok()) << pair.error();
    struct passwd* pw = ::getpwnam(users.user("a").c_str());
    ASSERT_NE(pw, nullptr);
    const fs::path work = users.dir() / "work";
    fs::create_directories(work);
    ASSERT_EQ(::chown(work.c_str(), pw->pw_uid, pw->pw_gid), 0);

    const std::string bin = std::string(ZORTA_BINARY_DIR) + "/src/app/dravik-zorta";
    const std::string source = std::string(ZORTA_SOURCE_DIR);
    lab::RunResult r = pair.emu().exec(
        {"/usr/bin/setpriv", "--reuid", std::to_string(pw->pw_uid), "--regid", std::to_string(pw->pw_gid),
         "--clear-groups", "--inh-caps=-all", "/usr/bin/env", "-u", "QT_QPA_PLATFORM", "HOME=" + users.dir().string(),
         "XDG_CONFIG_HOME=" + (work / "cfg").string(), "XDG_RUNTIME_DIR=" + work.string(), "bash",
         source + "/scripts/xvfb-exec.sh", "bash", source + "/tests/lab/nonroot_drive.sh", bin, work.string(),
         lab::SudoUsers::password()},
        lab::kInnerRunLimit);
    SCOPED_TRACE(r.output + "\nprogram:\n" + slurp(work / "app.out"));
    EXPECT_EQ(r.output.find("fail:"), std::string::npos);
    EXPECT_NE(r.output.find("window="), std::string::npos);
    // A cancelled prompt: sudo refuses and nothing changes.
    EXPECT_EQ(r.output.find("cancelled=0"), std::string::npos);
    EXPECT_NE(r.output.find("cancelled="), std::string::npos);
    // The typed password: sudo accepted it from the program and ran ip as root.
    EXPECT_NE(r.output.find("sudo=0"), std::string::npos) << slurp(work / "sudo.out");
    lab::RunResult addrs = pair.emu().exec({"ip", "-4", "-o", "addr", "show", "dev", pair.info().emuIf});
    EXPECT_NE(addrs.output.find("203.0.113.9/24"), std::string::npos) << addrs.output;
    EXPECT_NE(r.output.find("exit=0"), std::string::npos);

    // The window the operator saw is not blank, and the program ran as that operator.
    lab::RunResult colours = lab::run({"convert", (work / "window.png").string(), "-format", "%k", "info:"});
    EXPECT_GT(std::atoi(colours.output.c_str()), 50) << "the window looks blank: " << colours.output;
    struct stat st {};
    ASSERT_EQ(::stat((work / "log.txt").c_str(), &st), 0) << "the program's log";
    EXPECT_EQ(st.st_uid, pw->pw_uid);
    if (const char* keep = std::getenv("ZORTA_SHOT_DIR"))
        fs::copy_file(work / "window.png", fs::path(keep) / "nonroot-window.png", fs::copy_options::overwrite_existing);
}

}  // namespace
