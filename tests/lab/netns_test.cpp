// The lab harness itself: namespaces come and go with their owners, commands run
// by argument list, waits are bounded, leftovers of crashed runs are removed.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/lab.h"

using namespace std::chrono_literals;

namespace {

TEST(LabHarness, NamespaceIsUniqueAndRemovedWithItsProcesses)
{
    ZORTA_LAB_REQUIRE();
    std::unique_ptr<lab::Process> peer;
    std::string name1, name2;
    {
        lab::NetNs a("harness"), b("harness");
        ASSERT_TRUE(a.ok()) << a.error();
        ASSERT_TRUE(b.ok()) << b.error();
        name1 = a.name();
        name2 = b.name();
        EXPECT_NE(name1, name2);
        EXPECT_EQ(0u, name1.find(lab::kNamespacePrefix));
        EXPECT_NE(std::string::npos, name1.find("-" + std::to_string(getpid()) + "-")) << name1;
        EXPECT_TRUE(lab::NetNs::exists(name1));
        // A peer whose owner forgets it (as after a failed assertion).
        std::string error;
        peer = a.spawn({"sleep", "600"}, {}, &error);
        ASSERT_TRUE(peer) << error;
        ASSERT_TRUE(peer->running());
    }
    EXPECT_FALSE(lab::NetNs::exists(name1));
    EXPECT_FALSE(lab::NetNs::exists(name2));
    EXPECT_NE(-1, peer->wait(lab::kEventLimit)) << "the process inside the removed namespace still runs";
}

TEST(LabHarness, CommandsRunByArgumentListNotThroughAShell)
{
    ZORTA_LAB_REQUIRE();
    lab::NetNs ns("args");
    ASSERT_TRUE(ns.ok()) << ns.error();
    lab::RunResult r = ns.exec({"echo", "a;b $(id) *", "'q'"});
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ("a;b $(id) * 'q'\n", r.output);

    // Inside, only the namespace's own interfaces exist.
    r = ns.exec({"ip", "-o", "link", "show"});
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_NE(std::string::npos, r.output.find(": lo:"));
    EXPECT_EQ(1, std::count(r.output.begin(), r.output.end(), '\n')) << r.output;
}

TEST(LabHarness, WaitsAreBoundedAndExitCodesKept)
{
    lab::RunResult slow = lab::run({"sleep", "30"}, 300ms);
    EXPECT_TRUE(slow.started);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_FALSE(slow.ok());

    lab::RunResult failing = lab::run({"sh", "-c", "echo out; echo err >&2; exit 3"}, 10s, {}, true);
    EXPECT_EQ(3, failing.exitCode);
    EXPECT_EQ("out\n", failing.output);
    EXPECT_EQ("err\n", failing.errors);

    lab::RunResult withEnv = lab::run({"printenv", "ZT_HARNESS_VALUE"}, 10s, {"ZT_HARNESS_VALUE=x y"});
    EXPECT_EQ("x y\n", withEnv.output);

    lab::RunResult missing = lab::run({"/nonexistent/zt-tool"}, 10s);
    EXPECT_FALSE(missing.ok());
}

TEST(LabHarness, StaleNamespacesOfDeadRunsAreRemoved)
{
    ZORTA_LAB_REQUIRE();
    // A pid that surely ended: a child we started and reaped.
    lab::RunResult gone = lab::run({"true"}, 10s);
    ASSERT_TRUE(gone.ok());
    lab::Process p;
    ASSERT_TRUE(p.start({"true"}));
    pid_t dead = p.pid();
    ASSERT_EQ(0, p.wait(10s));
    ASSERT_NE(0, ::kill(dead, 0));

    // Our names: the prefix family of this pid space, then the owner's pid.
    std::string family;
    {
        lab::NetNs probe("probe");
        ASSERT_TRUE(probe.ok()) << probe.error();
        family = probe.name().substr(0, probe.name().find("-" + std::to_string(getpid()) + "-") + 1);
    }
    ASSERT_EQ(0u, family.find(lab::kNamespacePrefix)) << family;
    std::string stale = family + std::to_string(dead) + "-0-crashed";
    std::string live = family + std::to_string(getpid()) + "-999-alive";
    // Another pid space's run: its pid means nothing here, so it is never judged.
    std::string foreign = std::string(lab::kNamespacePrefix) + "p1-" + std::to_string(dead) + "-0-elsewhere";
    ASSERT_TRUE(lab::run({"ip", "netns", "add", stale}).ok());
    ASSERT_TRUE(lab::run({"ip", "netns", "add", live}).ok());
    ASSERT_TRUE(lab::run({"ip", "netns", "add", foreign}).ok());
    lab::NetNs::removeStale();  // a lab test running in parallel may be first: no count
    EXPECT_FALSE(lab::NetNs::exists(stale));
    EXPECT_TRUE(lab::NetNs::exists(live)) << "a running owner's namespace was removed";
    EXPECT_TRUE(lab::NetNs::exists(foreign)) << "another pid space's namespace was removed";
    lab::NetNs::remove(live);
    lab::NetNs::remove(stale);
    lab::NetNs::remove(foreign);
}

TEST(LabHarness, PairIsLinkedAndTheInnerRunSeesOnlyTheEmulatorSide)
{
    lab::LabInfo inner;
    if (lab::LabInfo::fromEnvironment(inner)) {
        // Re-executed inside the emulator namespace: /sys is this namespace's.
        EXPECT_TRUE(std::filesystem::exists("/sys/class/net/" + inner.emuIf));
        EXPECT_FALSE(std::filesystem::exists("/sys/class/net/" + inner.peerIf));
        std::ifstream mac("/sys/class/net/" + inner.emuIf + "/address");
        std::string text;
        mac >> text;
        EXPECT_EQ(inner.emuMac, text);
        // The inner run can still drive the peer, and the link carries traffic.
        lab::Process receiver;
        ASSERT_TRUE(receiver.start(inner.peerArgs(lab::udpReceiveCommand(inner.peerIp, 9999))));
        ASSERT_TRUE(receiver.waitForOutput("ready", lab::kPeerStartLimit)) << receiver.output();
        lab::RunResult sent = lab::run(lab::udpSendCommand(inner.peerIp, 9999, "hello from inside"));
        EXPECT_TRUE(sent.ok()) << sent.describe();
        EXPECT_EQ(0, receiver.wait(90s)) << receiver.output();
        EXPECT_NE(std::string::npos, receiver.output().find("hello from inside")) << receiver.output();
        return;
    }
    ZORTA_LAB_REQUIRE();
    std::string emuName, peerName;
    {
        lab::LabPair pair("pair");
        ASSERT_TRUE(pair.ok()) << pair.error();
        emuName = pair.emu().name();
        peerName = pair.peer().name();
        lab::RunResult r = pair.runInnerTest();
        EXPECT_TRUE(lab::innerPassed(r)) << r.describe();
    }
    EXPECT_FALSE(lab::NetNs::exists(emuName));
    EXPECT_FALSE(lab::NetNs::exists(peerName));
}

TEST(LabHarness, TsharkCapturesOnThePeerSide)
{
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("tshark");
    ASSERT_TRUE(pair.ok()) << pair.error();
    lab::TempDir dir;
    lab::TsharkCapture cap;
    ASSERT_TRUE(cap.start(pair.peer(), pair.info().peerIf, dir.file("peer.pcapng"), "udp or arp"))
        << cap.error();
    for (const char* text : {"first", "second"}) {
        lab::RunResult r = pair.emu().exec(lab::udpSendCommand(pair.info().peerIp, 9999, text));
        ASSERT_TRUE(r.ok()) << r.describe();
    }
    // The kernel resolved the peer first: a real exchange went over the link.
    lab::RunResult arp = pair.emu().exec({"ip", "neigh", "show", pair.info().peerIp});
    EXPECT_NE(std::string::npos, arp.output.find(pair.info().peerMac)) << arp.describe();
    // Both datagrams in the file before the capture ends.
    testsupport::waitFor([&] { return cap.fields({"frame.number"}, "udp").size() >= 2; }, lab::kEventLimit);
    cap.stop();
    auto rows = cap.fields({"ip.src", "ip.dst", "udp.dstport", "data.data"}, "udp");
    ASSERT_EQ(2u, rows.size()) << cap.error();
    const char* payloadHex[] = {"6669727374", "7365636f6e64"};
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(4u, rows[i].size());
        EXPECT_EQ(pair.info().emuIp, rows[i][0]);
        EXPECT_EQ(pair.info().peerIp, rows[i][1]);
        EXPECT_EQ("9999", rows[i][2]);
        EXPECT_EQ(payloadHex[i], rows[i][3]);
    }
}

}  // namespace
