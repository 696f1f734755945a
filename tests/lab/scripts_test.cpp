// The operator's scripts: run.sh without a display refuses with a message instead of
// Qt's abort; lab.sh builds the hand-held lab, says what runs, and takes all of it
// down again, also after a peer or the lab's keeper was killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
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

// lab.sh run against a private state folder and the keeper of this build.
class LabScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZORTA_LAB_REQUIRE();
        keeper_ = std::string(ZORTA_BINARY_DIR) + "/tests/zorta-lab";
        ASSERT_TRUE(fs::exists(keeper_)) << keeper_;
    }
    lab::RunResult lab(const std::vector<std::string>& args, std::chrono::seconds limit = 120s)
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
    static bool alive(const std::string& pid) { return !pid.empty() && ::kill(std::stoi(pid), 0) == 0; }
    static bool waitGone(const std::string& pid)
    {
        for (int i = 0; i < 100 && alive(pid); ++i) std::this_thread::sleep_for(100ms);
        return !alive(pid);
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
        bool landed = false;
        for (int i = 0; i < 50 && !landed; ++i) {
            std::ifstream in(dir_.path() + "/state/udp-sink.log");
            std::stringstream text;
            text << in.rdbuf();
            landed = text.str().find("198.51.100.1 ") != std::string::npos &&
                     text.str().find("hello-from-zte0") != std::string::npos;
            if (!landed) std::this_thread::sleep_for(200ms);
        }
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
    bool listed = false;
    lab::RunResult s;
    for (int i = 0; i < 50 && !listed; ++i) {
        s = lab({"status"});
        listed = s.output.find("239.1.2.3") != std::string::npos;
        if (!listed) std::this_thread::sleep_for(200ms);
    }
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

TEST_F(LabScript, TheVirtualMachinesPppoeServerAnswersTheProgramsPort)
{
    const std::string why = lab::PppVm::unavailable();
    if (!why.empty()) {
        if (lab::ciMode()) FAIL() << why;
        GTEST_SKIP() << why;
    }
    lab::RunResult r = lab({"up", "--ppp", "vm:chap"}, 420s);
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
