#include "platform/commandrunner.h"

#include "support/operatortext.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Stand-ins for ip and sudo that write down how they were called.
class FakeTools : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zorta-runner-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        log_ = dir_ / "calls";
        script("ip", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log_.string() +
                         "'\necho ip-output\nexit ${FAKE_IP_EXIT:-0}\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string script(const std::string& name, const std::string& body) {
        fs::path p = dir_ / name;
        std::ofstream(p) << "#!/bin/sh\n" << body;
        ::chmod(p.c_str(), 0755);
        return p.string();
    }
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        std::ifstream in(log_);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    RunnerOptions direct() const {
        RunnerOptions o;
        o.ipProgram = (dir_ / "ip").string();
        o.elevation = RunnerOptions::Elevation::Direct;
        return o;
    }
    fs::path dir_, log_;
};

} // namespace

TEST_F(FakeTools, BuildsTheIpArgumentLists) {
    CommandRunner r(direct());
    struct Case {
        std::function<CommandResult()> call;
        std::vector<std::string> args;
    } cases[] = {
        {[&] { return r.addAddress("veth0", "192.0.2.10", "255.255.255.0"); },
         {"-4", "addr", "add", "192.0.2.10/24", "dev", "veth0"}},
        {[&] { return r.addAddress("veth0", "192.0.2.10", "/30"); },
         {"-4", "addr", "add", "192.0.2.10/30", "dev", "veth0"}},
        {[&] { return r.delAddress("veth0", "192.0.2.10", "24"); },
         {"-4", "addr", "del", "192.0.2.10/24", "dev", "veth0"}},
        {[&] { return r.delAddress("veth0", "192.0.2.10", ""); },
         {"-4", "addr", "del", "192.0.2.10", "dev", "veth0"}},
        {[&] { return r.addRoute("veth0", "203.0.113.0", "255.255.255.0", "192.0.2.1"); },
         {"-4", "route", "add", "203.0.113.0/24", "via", "192.0.2.1", "dev", "veth0"}},
        {[&] { return r.addRoute("veth0", "198.51.100.0", "24", ""); },
         {"-4", "route", "add", "198.51.100.0/24", "dev", "veth0"}},
        {[&] { return r.delRoute("veth0", "0.0.0.0", "0", "0.0.0.0"); },
         {"-4", "route", "del", "0.0.0.0/0", "dev", "veth0"}},
        {[&] { return r.delRoute("veth0", "203.0.113.0", "24", "192.0.2.1"); },
         {"-4", "route", "del", "203.0.113.0/24", "via", "192.0.2.1", "dev", "veth0"}},
        {[&] { return r.delRoute("veth0", "203.0.113.0", "24", "192.0.2.1", 200); },
         {"-4", "route", "del", "203.0.113.0/24", "via", "192.0.2.1", "metric", "200", "dev", "veth0"}},
        {[&] { return r.delRoute("veth0", "203.0.113.0", "24", "", 0); },
         {"-4", "route", "del", "203.0.113.0/24", "metric", "0", "dev", "veth0"}},
    };
    for (const auto& c : cases) {
        fs::remove(log_);
        CommandResult res = c.call();
        EXPECT_TRUE(res.ok()) << res.error;
        EXPECT_EQ(res.output, "ip-output\n");
        EXPECT_EQ(calls(), c.args);
    }
}

TEST_F(FakeTools, RefusesMalformedValuesWithoutRunningAnything) {
    CommandRunner r(direct());
    struct Case {
        const char* what;
        std::function<CommandResult()> call;
    } cases[] = {
        {"address with a shell tail", [&] { return r.addAddress("veth0", "192.0.2.1;reboot", "24"); }},
        {"address out of range", [&] { return r.addAddress("veth0", "192.0.2.256", "24"); }},
        {"address missing", [&] { return r.addAddress("veth0", "", "24"); }},
        {"mask with holes", [&] { return r.addAddress("veth0", "192.0.2.1", "255.0.255.0"); }},
        {"mask missing on add", [&] { return r.addAddress("veth0", "192.0.2.1", ""); }},
        {"prefix too long", [&] { return r.addAddress("veth0", "192.0.2.1", "33"); }},
        {"option as interface", [&] { return r.addAddress("-all", "192.0.2.1", "24"); }},
        {"interface with blank", [&] { return r.addAddress("veth0 up", "192.0.2.1", "24"); }},
        {"interface too long", [&] { return r.addAddress("abcdefghijklmnop", "192.0.2.1", "24"); }},
        {"interface empty", [&] { return r.delAddress("", "192.0.2.1", "24"); }},
        {"route host bits", [&] { return r.addRoute("veth0", "203.0.113.5", "24", ""); }},
        {"route gateway text", [&] { return r.addRoute("veth0", "203.0.113.0", "24", "router"); }},
        {"route mask text", [&] { return r.delRoute("veth0", "203.0.113.0", "mask", ""); }},
        {"route destination", [&] { return r.delRoute("veth0", "203.0.113", "24", ""); }},
    };
    for (const auto& c : cases) {
        CommandResult res = c.call();
        EXPECT_FALSE(res.ok()) << c.what;
        EXPECT_FALSE(res.started) << c.what;
        EXPECT_EQ(res.code, kInvalidParameter) << c.what;
        // The refusal is shown to the operator: in Chinese, the typed value quoted.
        std::string word;
        EXPECT_TRUE(testsupport::readsInChinese(res.error, {"reboot", "router", "mask"}, &word))
            << c.what << ": " << res.error << " (" << word << ")";
    }
    EXPECT_TRUE(calls().empty()) << "nothing ran";

    // A program that cannot be started says so in Chinese too.
    RunnerOptions missing = direct();
    missing.ipProgram = "/nonexistent/ip";
    CommandResult res = CommandRunner(missing).addAddress("veth0", "192.0.2.10", "24");
    EXPECT_FALSE(res.ok());
    EXPECT_TRUE(testsupport::readsInChinese(res.error, {"/nonexistent/ip", std::strerror(ENOENT)})) << res.error;
}

TEST_F(FakeTools, ReportsTheExitCodeOfAFailingCommand) {
    RunnerOptions o = direct();
    o.ipProgram = script("ipfail", "echo 'RTNETLINK answers: File exists' >&2\nexit 2\n");
    CommandRunner r(o);
    CommandResult res = r.addAddress("veth0", "192.0.2.10", "24");
    EXPECT_TRUE(res.started);
    EXPECT_FALSE(res.ok());
    EXPECT_FALSE(res.accessDenied);
    EXPECT_EQ(res.code, 2);
    EXPECT_EQ(res.output, "RTNETLINK answers: File exists\n");

    CommandResult killed = CommandRunner::run({script("killed", "kill -9 $$\n")});
    EXPECT_EQ(killed.code, 128 + 9);

    CommandResult missing = CommandRunner::run({(dir_ / "no-such-program").string()});
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.code, 0);
    EXPECT_FALSE(missing.error.empty());
}

TEST_F(FakeTools, ElevatesThroughSudoWithThePasswordHelper) {
    // The fake sudo records its arguments and the helper it was given, then runs the rest.
    std::string sudo = script("sudo", "printf 'askpass=%s\\n' \"$SUDO_ASKPASS\" >> '" + log_.string() +
                                          "'\nfor a in \"$@\"; do printf 'sudo-arg=%s\\n' \"$a\"; done >> '" +
                                          log_.string() + "'\nshift 2\nexec \"$@\"\n");
    RunnerOptions o = direct();
    o.elevation = RunnerOptions::Elevation::Sudo;
    o.sudoProgram = sudo;
    o.askpassProgram = "/opt/zorta/bin/dravik-zorta";
    CommandRunner r(o);
    CommandResult res = r.addRoute("veth0", "203.0.113.0", "24", "");
    EXPECT_TRUE(res.ok()) << res.error << res.output;
    std::vector<std::string> expect{"askpass=/opt/zorta/bin/dravik-zorta",
                                    "sudo-arg=-A",
                                    "sudo-arg=--",
                                    "sudo-arg=" + o.ipProgram,
                                    "sudo-arg=-4", "sudo-arg=route", "sudo-arg=add",
                                    "sudo-arg=203.0.113.0/24", "sudo-arg=dev", "sudo-arg=veth0",
                                    "-4", "route", "add", "203.0.113.0/24", "dev", "veth0"};
    EXPECT_EQ(calls(), expect);

    // Without a helper sudo is told never to prompt.
    o.askpassProgram.clear();
    EXPECT_EQ(CommandRunner(o).commandLine({"-4"}),
              (std::vector<std::string>{sudo, "-n", "--", o.ipProgram, "-4"}));
}

TEST_F(FakeTools, RefusedElevationIsAccessDenied) {
    RunnerOptions o = direct();
    o.elevation = RunnerOptions::Elevation::Sudo;
    o.askpassProgram = "/bin/false";
    o.sudoProgram = script("sudo-refuse", "echo 'sudo: no password was provided' >&2\n"
                                          "echo 'sudo: a password is required' >&2\nexit 1\n");
    CommandResult res = CommandRunner(o).delAddress("veth0", "192.0.2.10", "24");
    EXPECT_TRUE(res.accessDenied);
    EXPECT_EQ(res.code, kAccessDenied);
    EXPECT_EQ(res.error, "无访问权限");
    EXPECT_FALSE(res.ok());

    // ip failing under sudo is the command's own failure, not a refusal.
    o.sudoProgram = script("sudo-pass", "shift 2\nexec \"$@\"\n");
    o.ipProgram = script("ip1", "echo 'Error: ipv4: Address not found.' >&2\nexit 1\n");
    CommandResult failed = CommandRunner(o).delAddress("veth0", "192.0.2.10", "24");
    EXPECT_FALSE(failed.accessDenied);
    EXPECT_EQ(failed.code, 1);
}

TEST_F(FakeTools, TellsSudoRefusalsFromIpFailures) {
    // The fake sudo prints the text given to it and exits 1, as Debian's sudo does.
    RunnerOptions o = direct();
    o.elevation = RunnerOptions::Elevation::Sudo;
    o.askpassProgram = "/bin/false";
    struct Case {
        const char* printed;
        bool refused;
    } cases[] = {
        {"tester is not in the sudoers file.", true},
        {"tester is not in the sudoers file.  This incident will be reported.", true},
        {"Sorry, user tester is not allowed to execute '/usr/sbin/ip -4 addr add 192.0.2.10/24 dev veth0' "
         "as root on lab.", true},
        {"Sorry, try again.\nSorry, try again.\nsudo: 3 incorrect password attempts", true},
        {"sudo: no password was provided", true},
        {"Cannot find device \"veth0\"", false},
        {"Error: ipv4: Address not found.", false},
        {"RTNETLINK answers: No such process", false},
    };
    for (const auto& c : cases) {
        std::ofstream(dir_ / "said") << c.printed << "\n";
        o.sudoProgram = script("sudo-say", "cat '" + (dir_ / "said").string() + "' >&2\nexit 1\n");
        CommandResult res = CommandRunner(o).delAddress("veth0", "192.0.2.10", "24");
        EXPECT_TRUE(res.started) << c.printed;
        EXPECT_EQ(res.accessDenied, c.refused) << c.printed;
        EXPECT_EQ(res.code, c.refused ? kAccessDenied : 1) << c.printed;
        EXPECT_NE(res.output.find(c.printed), std::string::npos) << "the message is kept: " << c.printed;
    }
}

TEST_F(FakeTools, SudoRunsUntranslatedWithTheCallersDisplay) {
    // Refusals are recognised in English, so sudo must not answer in the operator's
    // language; the password prompt still needs the operator's display.
    ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
    ::setenv("DISPLAY", ":77", 1);
    std::string sudo = script("sudo-env", "printf 'LC_ALL=%s DISPLAY=%s\\n' \"$LC_ALL\" \"$DISPLAY\" >> '" +
                                              log_.string() + "'\n");
    RunnerOptions o = direct();
    o.elevation = RunnerOptions::Elevation::Sudo;
    o.sudoProgram = sudo;
    o.askpassProgram = "/bin/true";
    CommandResult res = CommandRunner(o).addAddress("veth0", "192.0.2.10", "24");
    ::unsetenv("LC_ALL");
    ::unsetenv("DISPLAY");
    EXPECT_TRUE(res.ok()) << res.error;
    EXPECT_EQ(calls(), (std::vector<std::string>{"LC_ALL=C.UTF-8 DISPLAY=:77"}));
}

TEST_F(FakeTools, AStuckCommandIsEndedAfterTheTimeOut) {
    // A sudo that never answers, with a helper of its own in the same group.
    const std::string pidFile = (dir_ / "helper.pid").string();
    RunnerOptions o = direct();
    o.elevation = RunnerOptions::Elevation::Sudo;
    o.askpassProgram = "/bin/true";
    o.sudoProgram = script("sudo-stuck", "sleep 1000 & echo $! > '" + pidFile + "'\necho waiting\nwait\n");
    o.timeout = std::chrono::milliseconds(300);
    CommandResult res = CommandRunner(o).addAddress("veth0", "192.0.2.10", "24");
    EXPECT_TRUE(res.started);
    EXPECT_TRUE(res.timedOut);
    EXPECT_FALSE(res.ok());
    EXPECT_EQ(res.code, kTimedOut);
    EXPECT_NE(res.error.find("在0.3秒内未完成"), std::string::npos) << res.error;
    EXPECT_NE(res.output.find("waiting"), std::string::npos) << res.output;
    // The helper went with it.
    std::ifstream in(pidFile);
    pid_t helper = 0;
    ASSERT_TRUE(in >> helper);
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = ::kill(helper, 0) != 0;
        if (!gone) ::usleep(20000);
    }
    EXPECT_TRUE(gone) << "helper " << helper << " still runs";

    // A quick command is not touched by the time-out.
    CommandResult quick = CommandRunner::run({script("quick", "echo done\n")}, {}, std::chrono::milliseconds(5000));
    EXPECT_TRUE(quick.ok()) << quick.error;
    EXPECT_FALSE(quick.timedOut);
    EXPECT_EQ(quick.output, "done\n");
}

TEST_F(FakeTools, IpRunAsRootGetsOnlyAPlainEnvironment) {
    ::setenv("ZORTA_SECRET_TEST", "leak", 1);
    ::setenv("LD_PRELOAD", "", 1);
    RunnerOptions o = direct();
    o.ipProgram = script("ip-env", "env | sort >> '" + log_.string() + "'\n");
    CommandResult res = CommandRunner(o).addAddress("veth0", "192.0.2.10", "24");
    ::unsetenv("ZORTA_SECRET_TEST");
    ::unsetenv("LD_PRELOAD");
    EXPECT_TRUE(res.ok()) << res.error;
    std::vector<std::string> env;
    for (const std::string& line : calls())
        if (line.compare(0, 4, "PWD=") != 0 && line.compare(0, 6, "SHLVL=") != 0 && line.compare(0, 2, "_=") != 0)
            env.push_back(line);
    EXPECT_EQ(env, (std::vector<std::string>{"LC_ALL=C.UTF-8", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"}));
}
