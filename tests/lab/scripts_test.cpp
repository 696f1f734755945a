// The operator's scripts: run.sh without a display refuses with a message instead of
// Qt's abort; lab.sh builds the hand-held lab, says what runs, and takes all of it
// down again, also after a peer or the lab's keeper was killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/lab.h"
#include "support/labprocess.h"
#include "support/netns.h"
#include "support/pppvm.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kScripts = std::string(ZORTA_SOURCE_DIR) + "/scripts/";

// The socket a killed X server leaves behind: bound once, nobody listening. Its
// display number is one with no socket yet.
struct StaleXSocket {
    StaleXSocket()
    {
        for (int n = 3900; n < 4900 && path.empty(); ++n)
            if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                display = ":" + std::to_string(n);
                path = "/tmp/.X11-unix/X" + std::to_string(n);
            }
        fs::create_directories("/tmp/.X11-unix");
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        path.copy(a.sun_path, sizeof a.sun_path - 1);
        bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (fd >= 0) ::close(fd);
    }
    ~StaleXSocket()
    {
        if (bound) ::unlink(path.c_str());
    }
    std::string display, path;
    bool bound = false;
};

TEST(RunScript, WithoutADisplayItNamesDisplayAndXvfbAndExitsOne)
{
    const StaleXSocket stale;
    ASSERT_TRUE(stale.bound) << stale.path;
    ASSERT_TRUE(fs::is_socket(stale.path));
    const std::string staleSays = "no X server runs on DISPLAY=" + stale.display;
    struct Case {
        const char* name;
        std::vector<std::string> env;  // "env" arguments before the script
        const char* says;
    };
    const std::vector<Case> cases = {
        {"DISPLAY unset", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"}, "DISPLAY is not set"},
        {"xcb asked, DISPLAY unset", {"-u", "DISPLAY", "QT_QPA_PLATFORM=xcb"}, "DISPLAY is not set"},
        {"a display nobody serves", {"-u", "QT_QPA_PLATFORM", "DISPLAY=:971"}, "no X server runs on DISPLAY=:971"},
        {"a killed server's socket", {"-u", "QT_QPA_PLATFORM", "DISPLAY=" + stale.display}, staleSays.c_str()},
        {"wayland without its display", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=wayland"},
         "WAYLAND_DISPLAY is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"env"};
        argv.insert(argv.end(), c.env.begin(), c.env.end());
        argv.insert(argv.end(), {"bash", kScripts + "run.sh"});
        // The refusal comes before anything is installed or built: it is quick.
        lab::RunResult r = lab::run(argv, 20s, {}, true);
        EXPECT_EQ(r.exitCode, 1) << r.describe() << r.output << r.errors;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("DISPLAY"), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("Xvfb"), std::string::npos) << r.errors;
        EXPECT_EQ(r.errors.find("qt.qpa"), std::string::npos) << r.errors;
        EXPECT_EQ(r.errors.find("Aborted"), std::string::npos) << r.errors;
        EXPECT_EQ(r.output, "");
    }
}

// test.sh and run.sh on a stand-in project with the same switches (ZORTA_TESTS, ZORTA_UI)
// and one test, so that the order of the two commands is tried in seconds, not builds.
class TestScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir_.path() + "/scripts");
        for (const char* s : {"build.sh", "run.sh", "test.sh", "setup.sh"})
            fs::copy_file(kScripts + s, dir_.path() + "/scripts/" + s);
        write("scripts/packages.txt", "# nothing to install\n");
        write("program.sh", "#!/bin/sh\necho program ran \"$@\"\n");
        fs::permissions(dir_.path() + "/program.sh", fs::perms::owner_all);
    }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream out(dir_.path() + "/" + name);
        out << text;
    }
    // The project: a program target and, when the tests are switched on, `tests` of them.
    void project(int tests)
    {
        std::string cm =
            "cmake_minimum_required(VERSION 3.18)\n"
            "project(StandIn LANGUAGES NONE)\n"
            "option(ZORTA_UI \"\" ON)\n"
            "option(ZORTA_TESTS \"\" ON)\n"
            "set(program ${PROJECT_BINARY_DIR}/src/app/dravik-zorta)\n"
            "add_custom_command(OUTPUT ${program}\n"
            "  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/program.sh ${program})\n"
            "add_custom_target(dravik-zorta ALL DEPENDS ${program})\n"
            "if(ZORTA_TESTS)\n"
            "  enable_testing()\n";
        for (int i = 0; i < tests; ++i) cm += "  add_test(NAME standin_" + std::to_string(i) + " COMMAND true)\n";
        cm += "endif()\n";
        write("CMakeLists.txt", cm);
    }
    lab::RunResult script(const std::string& name, const std::vector<std::string>& args = {})
    {
        std::vector<std::string> argv = {"env", "-u", "ZORTA_BUILD_DIR", "QT_QPA_PLATFORM=offscreen",
                                         "bash", dir_.path() + "/scripts/" + name};
        argv.insert(argv.end(), args.begin(), args.end());
        return lab::run(argv, 120s);
    }
    lab::TempDir dir_;
};

TEST_F(TestScript, TheTestCommandRunsTheTestsWhateverRanBefore)
{
    struct Case {
        const char* name;
        std::vector<std::string> before;  // scripts run first in the same checkout
    };
    const std::vector<Case> cases = {
        {"fresh checkout", {}},
        {"after run.sh", {"run.sh"}},
        {"after test.sh and run.sh", {"test.sh", "run.sh"}},
        {"after a configure without tests", {"configure-off"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_.path() + "/build");
        project(2);
        for (const std::string& b : c.before) {
            lab::RunResult r = b == "configure-off"
                                   ? lab::run({"cmake", "-S", dir_.path(), "-B", dir_.path() + "/build", "-G",
                                               "Ninja", "-DZORTA_TESTS=OFF"},
                                              60s)
                                   : script(b, {"--flag"});
            ASSERT_TRUE(r.ok()) << b << ": " << r.describe() << r.output;
            if (b == "run.sh") {
                EXPECT_NE(r.output.find("program ran --flag"), std::string::npos) << r.output;
            }
        }
        // A test added since: the command runs the tests of the code as it is now.
        project(3);
        lab::RunResult t = script("test.sh");
        EXPECT_TRUE(t.ok()) << t.describe() << t.output;
        EXPECT_NE(t.output.find("100% tests passed, 0 tests failed out of 3"), std::string::npos) << t.output;
        // And the program still starts after it.
        lab::RunResult r = script("run.sh");
        EXPECT_TRUE(r.ok()) << r.describe() << r.output;
        EXPECT_NE(r.output.find("program ran"), std::string::npos) << r.output;
    }
}

TEST_F(TestScript, ARunWithoutTestsFails)
{
    project(0);
    lab::RunResult t = script("test.sh");
    EXPECT_NE(t.exitCode, 0) << t.output;
    EXPECT_NE(t.output.find("No tests were found"), std::string::npos) << t.output;
}

// lab.sh run against a private state folder and the keeper of this build.
class LabScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZORTA_LAB_REQUIRE();
        keeper_ = std::string(ZORTA_BINARY_DIR) + "/tests/zorta-lab";
        ASSERT_TRUE(fs::exists(keeper_)) << keeper_;
    }
    // Wider than lab.sh's own bound for the lab to come up, so that lab.sh says what failed.
    lab::RunResult lab(const std::vector<std::string>& args, std::chrono::seconds limit = 360s)
    {
        std::vector<std::string> argv = {"bash", kScripts + "lab.sh"};
        argv.insert(argv.end(), args.begin(), args.end());
        return lab::run(argv, limit, {"ZT_LAB_DIR=" + dir_.path() + "/state", "ZORTA_LAB_KEEPER=" + keeper_});
    }
    // The running lab's description (lab.env), empty when there is none.
    std::map<std::string, std::string> described() const
    {
        std::map<std::string, std::string> out;
        std::ifstream in(dir_.path() + "/state/lab.env");
        for (std::string line; std::getline(in, line);) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return out;
    }
    static bool alive(const std::string& pid) { return !pid.empty() && lab::running(std::stoi(pid)); }
    static bool waitGone(const std::string& pid)
    {
        return testsupport::waitFor([&] { return !alive(pid); }, lab::kEventLimit, 100ms);
    }
    // What up left running: its namespaces and processes.
    struct World {
        std::vector<std::string> namespaces;
        std::map<std::string, std::string> pids;  // peer name -> pid, the keeper included
    };
    World upAndCheck(const std::vector<std::string>& peers, const std::string& ppp)
    {
        World w;
        lab::RunResult r = lab({"up", "--ppp", ppp});
        EXPECT_TRUE(r.ok()) << r.describe() << "\n" << r.output;
        auto env = described();
        EXPECT_EQ(env["ppp"], ppp);
        for (const char* ns : {"emu", "peer", "host"}) {
            EXPECT_TRUE(lab::NetNs::exists(env[ns])) << ns << " '" << env[ns] << "'";
            w.namespaces.push_back(env[ns]);
        }
        w.pids["keeper"] = env["keeper"];
        EXPECT_TRUE(alive(env["keeper"]));
        for (const std::string& p : peers) {
            w.pids[p] = env["pid." + p];
            EXPECT_TRUE(alive(w.pids[p])) << p << "\n" << r.output;
            EXPECT_NE(r.output.find(p + ": running"), std::string::npos) << r.output;
        }
        // The program's port reaches the peer side across the bridge: a datagram from
        // the emulator namespace lands in the UDP sink's log.
        std::vector<std::string> send = {"ip", "netns", "exec", env["emu"]};
        for (const auto& a : lab::udpSendCommand("198.51.100.3", 9000, "hello-from-zte0")) send.push_back(a);
        lab::RunResult sent = lab::run(send);
        EXPECT_TRUE(sent.ok()) << sent.describe() << sent.output;
        const bool landed = testsupport::waitFor([&] {
            std::ifstream in(dir_.path() + "/state/udp-sink.log");
            std::stringstream text;
            text << in.rdbuf();
            return text.str().find("198.51.100.1 ") != std::string::npos &&
                   text.str().find("hello-from-zte0") != std::string::npos;
        }, lab::kEventLimit, 200ms);
        EXPECT_TRUE(landed) << "the UDP sink's log: " << dir_.path() << "/state/udp-sink.log";
        return w;
    }
    void expectAllGone(const World& w)
    {
        for (const auto& ns : w.namespaces) EXPECT_FALSE(lab::NetNs::exists(ns)) << ns;
        for (const auto& p : w.pids) EXPECT_TRUE(waitGone(p.second)) << p.first << " " << p.second;
        EXPECT_TRUE(described().empty());
        lab::RunResult s = lab({"status"});
        EXPECT_TRUE(s.ok()) << s.describe();
        EXPECT_NE(s.output.find("lab: down"), std::string::npos) << s.output;
    }

    lab::TempDir dir_;
    std::string keeper_;
};

TEST_F(LabScript, UpStatusDownWithAPeerKilledOnTheWay)
{
    const std::vector<std::string> peers = {"dnsmasq", "udp-sink", "igmp-host", "ppp-ac"};
    World w = upAndCheck(peers, "scripted");
    // The kernel host's group reaches the snooping bridge's table.
    lab::RunResult s;
    const bool listed = testsupport::waitFor([&] {
        s = lab({"status"});
        return s.output.find("239.1.2.3") != std::string::npos;
    }, lab::kEventLimit, 200ms);
    EXPECT_TRUE(listed) << s.output;
    EXPECT_NE(s.output.find("lab: up"), std::string::npos) << s.output;

    ASSERT_EQ(::kill(std::stoi(w.pids["dnsmasq"]), SIGKILL), 0);
    ASSERT_TRUE(waitGone(w.pids["dnsmasq"]));
    s = lab({"status"});
    EXPECT_NE(s.output.find("dnsmasq: ended"), std::string::npos) << s.output;
    EXPECT_NE(s.output.find("udp-sink: running"), std::string::npos) << s.output;

    lab::RunResult d = lab({"down"});
    EXPECT_TRUE(d.ok()) << d.describe() << d.output;
    expectAllGone(w);
    // Taking down what is down is no error.
    d = lab({"down"});
    EXPECT_TRUE(d.ok()) << d.describe() << d.output;
}

TEST_F(LabScript, DownAfterTheKeeperAndAPeerWereKilled)
{
    World w = upAndCheck({"dnsmasq", "udp-sink", "igmp-host", "pppoe-server"}, "discovery");
    {
        // Parallel lab runs would otherwise take the keeperless lab as stale at once.
        lab::StaleCleanupHold hold;
        ASSERT_EQ(::kill(std::stoi(w.pids["pppoe-server"]), SIGKILL), 0);
        ASSERT_EQ(::kill(std::stoi(w.pids["keeper"]), SIGKILL), 0);
        ASSERT_TRUE(waitGone(w.pids["keeper"]));
        lab::RunResult s = lab({"status"});
        EXPECT_NE(s.output.find("the keeper is gone"), std::string::npos) << s.output;
        // The rest of the lab outlived its keeper until down.
        EXPECT_TRUE(alive(w.pids["dnsmasq"]));
        EXPECT_TRUE(lab::NetNs::exists(w.namespaces[1]));
    }

    lab::RunResult d = lab({"down"});
    EXPECT_TRUE(d.ok()) << d.describe() << d.output;
    expectAllGone(w);
}

// up over a running lab replaces it, and neither status nor down lose a lab whose pid
// file is gone: its keeper and namespaces are found by themselves.
TEST_F(LabScript, UpOverARunningLabAndALostPidFileLeaveNothingBehind)
{
    const std::vector<std::string> peers = {"dnsmasq", "udp-sink", "igmp-host", "ppp-ac"};
    World first = upAndCheck(peers, "scripted");
    World second = upAndCheck(peers, "scripted");
    for (const auto& ns : first.namespaces) EXPECT_FALSE(lab::NetNs::exists(ns)) << ns;
    for (const auto& p : first.pids) EXPECT_TRUE(waitGone(p.second)) << "first lab's " << p.first;

    // The pid file is lost: status still sees the lab, and the next up replaces it.
    fs::remove(dir_.path() + "/state/keeper.pid");
    lab::RunResult s = lab({"status"});
    EXPECT_NE(s.output.find("lab: up (keeper " + second.pids["keeper"]), std::string::npos) << s.output;
    World third = upAndCheck(peers, "scripted");
    for (const auto& ns : second.namespaces) EXPECT_FALSE(lab::NetNs::exists(ns)) << ns;
    for (const auto& p : second.pids) EXPECT_TRUE(waitGone(p.second)) << "second lab's " << p.first;
    // dnsmasq of a lab left running would rewrite this lab's lease file: only one runs.
    s = lab({"status"});
    EXPECT_EQ(s.output.find("labs run from"), std::string::npos) << s.output;

    // Both files gone: down still ends the keeper and its peers and removes the namespaces.
    fs::remove(dir_.path() + "/state/keeper.pid");
    fs::remove(dir_.path() + "/state/lab.env");
    s = lab({"status"});
    EXPECT_EQ(s.output.find("lab: down"), std::string::npos) << s.output;
    EXPECT_NE(s.output.find(third.pids["keeper"]), std::string::npos) << s.output;
    lab::RunResult d = lab({"down"});
    EXPECT_TRUE(d.ok()) << d.describe() << d.output;
    expectAllGone(third);
}

TEST_F(LabScript, TheVirtualMachinesPppoeServerAnswersTheProgramsPort)
{
    const std::string why = lab::PppVm::unavailable();
    if (!why.empty()) {
        if (lab::ciMode()) FAIL() << why;
        GTEST_SKIP() << why;
    }
    lab::RunResult r = lab({"up", "--ppp", "vm:chap"}, 660s);
    ASSERT_TRUE(r.ok()) << r.describe() << "\n" << r.output;
    EXPECT_NE(r.output.find("ppp-vm: running"), std::string::npos) << r.output;
    auto env = described();
    EXPECT_EQ(env["behaviour"], "chap");
    // A PADI from the program's port reaches pppoe-server in the machine across both bridges.
    lab::RunResult pado = lab::run(
        {"ip", "netns", "exec", env["emu"], "/usr/bin/python3", "-c",
         "from scapy.all import *\n"
         "conf.verb = 0\n"
         "padi = Ether(src='02:5a:00:00:77:01', dst='ff:ff:ff:ff:ff:ff') / PPPoED(code=0x09, sessionid=0) / "
         "PPPoED_Tags(tag_list=[PPPoETag(tag_type=0x0101, tag_value=b'')])\n"
         "r = srp1(padi, iface='zte0', timeout=15)\n"
         "print('answer', r[PPPoED].code if r else None, [t.tag_value for t in r[PPPoED_Tags].tag_list] if r else '')\n"},
        60s);
    EXPECT_NE(pado.output.find("answer 7 [b'zt-vm'"), std::string::npos) << pado.describe() << pado.output;
    World w;
    for (const char* ns : {"emu", "peer", "host"}) w.namespaces.push_back(env[ns]);
    w.pids["keeper"] = env["keeper"];
    // The machine itself must go too.
    lab::RunResult inside = lab::run({"ip", "netns", "pids", env["peer"]});
    std::istringstream pids(inside.output);
    for (std::string pid; pids >> pid;) {
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        if (std::getline(comm, name) && name.rfind("qemu", 0) == 0) w.pids["qemu"] = pid;
    }
    EXPECT_EQ(w.pids.count("qemu"), 1u) << inside.output;
    lab::RunResult d = lab({"down"});
    EXPECT_TRUE(d.ok()) << d.describe() << d.output;
    expectAllGone(w);
}

// The state folder is root's: one another user made first (it is under /var/tmp by
// default), or a link in its place, is refused before any pid in it is killed.
TEST_F(LabScript, AStateFolderThatIsNotRootsIsRefusedAndNothingInItIsKilled)
{
    const std::string state = dir_.path() + "/state";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"another user's folder",
         [&] {
             ASSERT_EQ(::mkdir(state.c_str(), 0777), 0);
             ASSERT_EQ(::chown(state.c_str(), 65534, 65534), 0);
         },
         "belongs to uid 65534"},
        {"a link to another user's folder",
         [&] {
             const std::string theirs = dir_.path() + "/theirs";
             ASSERT_EQ(::mkdir(theirs.c_str(), 0777), 0);
             ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
             ASSERT_EQ(::symlink(theirs.c_str(), state.c_str()), 0);
         },
         "belongs to uid 65534"},  // the folder the link leads to
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_.path() + "/theirs");
        fs::remove_all(state);  // a link itself, not what it points to
        c.make();
        // A process of root's that the planted pid names.
        lab::Process sleeper;
        ASSERT_TRUE(sleeper.start({"sleep", "60"})) << sleeper.error();
        std::ofstream(state + "/keeper.pid") << sleeper.pid() << "\n";
        for (const char* command : {"down", "up", "run"}) {
            SCOPED_TRACE(command);
            lab::RunResult r = lab({command}, 30s);
            EXPECT_EQ(r.exitCode, 1) << r.describe() << r.output;
            EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
            EXPECT_TRUE(sleeper.running()) << "the planted pid was killed";
        }
    }
}

TEST_F(LabScript, UpRefusesAnUnknownPppPeerAndLeavesNothing)
{
    for (const char* bad : {"server", "scripted:sing", "vm:telnet"}) {
        SCOPED_TRACE(bad);
        lab::RunResult r = lab({"up", "--ppp", bad});
        EXPECT_EQ(r.exitCode, 1) << r.describe() << r.output;
        EXPECT_TRUE(described().empty());
    }
    lab::RunResult s = lab({"status"});
    EXPECT_NE(s.output.find("lab: down"), std::string::npos) << s.output;
}

}  // namespace
