// PPPoE in the program against real peers: a user defined in the wizard with PAP or
// CHAP and the name and password typed on the PPPoE page, started from the toolbar,
// logs in at the scripted access concentrator (the monitor shows the granted
// address, the concentrator its verdict); a plain user meets pppoe-server, whose
// discovery the monitor shows ending in the server's PADT. The capture page decodes
// the frames and the peer's capture passes the strict check. Each case's monitor with
// its row is saved under the build folder (e2e-shots) and checked.
#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <thread>

#include "e2e/journey.h"
#include "ui/config/pppoepage.h"
#include "ui/monitordriver.h"

using namespace std::chrono_literals;
using namespace journey;

namespace {

const char kUser[] = "zorta-journey";
const char kSecret[] = "Jour-n3y";
const char kGranted[] = "198.51.100.77";

struct Case {
    const char* name;
    int auth;               // 0 None, 1 PAP, 2 CHAP on the page
    const char* behaviour;  // the scripted concentrator's; empty: pppoe-server
    const char* verdict;    // what the concentrator prints for our user
    const char* authShown;  // the monitor's 加密协议
    const char* captured;   // the capture page's protocol column for a frame of the exchange
};
const Case kCases[] = {
    {"pap", 1, "pap", "pap zorta-journey auth-ok", "PAP", "PPP PAP"},
    {"chap", 2, "chap-md5", "auth-ok", "CHAP with MD5", "PPP CHAP"},
    {"discovery", 0, "", "", "", "PPPoED"},
};

void typeCredentials(DevSetWidget* layer, int auth, bool& typed)
{
    auto* pppoe = dynamic_cast<PppoeSet*>(layer);
    if (!pppoe)
        return;
    clickOn(pppoe->findChildren<QRadioButton*>().at(auth));
    QLineEdit* name = nullptr;
    QLineEdit* secret = nullptr;
    for (QLineEdit* e : pppoe->findChildren<QLineEdit*>()) {
        if (qobject_cast<NumberEdit*>(e) || e->parentWidget() != pppoe->innerPanel())
            continue;
        (e->echoMode() == QLineEdit::Password ? secret : name) = e;
    }
    if (!name || !secret)
        return;
    if (auth != 0) {
        typeInto(name, kUser);
        typeInto(secret, kSecret);
    }
    typed = pppoe->authGroup()->checkedId() == auth;
}

void drive(MainWindow& w, const lab::LabInfo& info, const Case& c)
{
    startCapture(w, info);
    if (::testing::Test::HasFatalFailure()) return;
    clickTree(w, "zte0", "仿真器");
    bool typed = false;
    DeviceSteps steps;
    steps.protocol = "PPPoE";
    steps.layer = 12;
    steps.edit = [&](DevSetWidget* layer) { typeCredentials(layer, c.auth, typed); };
    ASSERT_EQ(addDevice(w, steps), 1);
    ASSERT_TRUE(typed);
    clickTool(w, "启动");
    ASSERT_EQ(takeBox(), "");
    ProtoGenerator* monitor = shownMonitor(w);
    ASSERT_TRUE(monitor);
    // pppoe-server's PADT ends discovery: the row says so.
    const QString wanted = c.behaviour[0] ? "SUCCESS" : "FAILED: 服务器发送PADT结束了会话";
    EXPECT_TRUE(pumpUntil([&] { return monitortest::cellText(*monitor, 0, 2).startsWith(wanted); }, lab::kEventLimit))
        << monitortest::cellText(*monitor, 0, 2).toStdString();
    shoot(&w, QString("main-results-pppoe-%1").arg(c.name));
    if (c.behaviour[0]) {
        EXPECT_EQ(monitortest::cellText(*monitor, 0, 4), kGranted);
        EXPECT_EQ(monitortest::cellText(*monitor, 0, 7), c.authShown);
        checkCapturePage(w, c.captured, "", "PPP-over-Ethernet Session");
    } else {
        checkCapturePage(w, c.captured, "Active Discovery Offer", "PPP-over-Ethernet Discovery");
    }
    // A session stays up until the toolbar's 停止; a failed discovery may have ended by itself.
    if (c.behaviour[0])
        EXPECT_TRUE(w.action("停止")->isEnabled()) << "the session ended before 停止";
    if (w.action("停止")->isEnabled())
        clickTool(w, "停止");
    EXPECT_FALSE(w.action("停止")->isEnabled());
}

TEST(PppoeJourney, PapAndChapLogInAtTheConcentratorAndDiscoveryMeetsPppoeServer)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        runCaseNamedIn("ZORTA_PPP_CASE", kCases, [&](MainWindow& w, const Case& c) { drive(w, info, c); });
        return;
    }
    ZORTA_JOURNEY_REQUIRE();
    lab::LabPair pair("jpppoe");
    ASSERT_TRUE(pair.ok()) << pair.error();
    const std::string script = std::string(ZORTA_SOURCE_DIR) + "/tests/lab/peers/ppp_ac.py";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        lab::TempDir dir;
        lab::TsharkCapture capture;
        ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, dir.file("peer.pcapng"), "pppoed or pppoes"))
            << capture.error();
        std::unique_ptr<lab::Process> peer;
        if (c.behaviour[0]) {
            peer = pair.peer().spawn({"/usr/bin/python3", script, "--iface", pair.info().peerIf, "--behaviour",
                                      c.behaviour, "--password", kSecret, "--grant", kGranted, "--timeout", "900"});
            ASSERT_TRUE(peer);
            ASSERT_TRUE(peer->waitForOutput("ready", lab::kPeerStartLimit)) << peer->output();
        } else {
            if (::access("/usr/sbin/pppoe-server", X_OK) != 0) {
                ADD_FAILURE() << "pppoe-server is missing (scripts/setup.sh installs it)";
                continue;
            }
            peer = pair.peer().spawn({"/usr/sbin/pppoe-server", "-F", "-I", pair.info().peerIf, "-C",
                                      "zorta-pppoe", "-L", "198.51.100.2", "-R", "198.51.100.100", "-N", "4"});
            ASSERT_TRUE(peer);
            // Listening once it offers to pppoe-discovery, which asks for no session.
            lab::RunResult probe;
            testsupport::waitFor([&] {
                probe = pair.emu().exec({"/usr/sbin/pppoe-discovery", "-I", pair.info().emuIf, "-t", "1", "-a", "1"},
                                        lab::kEventLimit);
                return probe.output.find("zorta-pppoe") != std::string::npos;
            }, lab::kPeerStartLimit);
            ASSERT_NE(probe.output.find("zorta-pppoe"), std::string::npos) << probe.describe();
        }
        ProgramFolders folders;
        lab::RunResult r = runOnDisplay(pair, folders, {std::string("ZORTA_PPP_CASE=") + c.name}, lab::kInnerRunLimit);
        if (!c.verdict[0]) {
            EXPECT_TRUE(capture.holds("pppoe.code == 0x65")) << "no PADS";
        }
        capture.stop();
        EXPECT_TRUE(lab::innerPassed(r)) << r.describe() << "\n--- peer:\n" << peer->output();
        if (c.verdict[0])
            EXPECT_TRUE(peer->waitForOutput(c.verdict, lab::kEventLimit)) << peer->output();
        else
            EXPECT_FALSE(capture.fields({"frame.number"}, "pppoe.code == 0x65").empty()) << "no PADS";
        peer->stop();
        // The peer kernel's own frames carry offloaded checksums: the device's are checked.
        EXPECT_EQ(capture.strictProblems("eth.src != " + pair.info().peerMac), "");
    }
}

}  // namespace
