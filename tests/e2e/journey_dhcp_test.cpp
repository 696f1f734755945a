// A DHCPv4 day in the program: the capture page started on the lab's port, twenty
// users defined in the wizard with a host name typed as option 12, started from the
// toolbar, leased by dnsmasq and shown in the monitor; one user released and leased
// again from the monitor's menu, a ping from a leased address, the frames decoded on
// the capture page, and the window closed from the window system with the device, the
// capture and a second ping dialog's pings all running. On the way,
// every page, wizard step and layer section, the ping dialog and the network tool are
// saved under the build folder (e2e-shots) and checked: not blank, no missing glyph,
// no label cut.
#include <signal.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <thread>

#include "e2e/journey.h"
#include "support/dnsmasq.h"
#include "e2e/dhcphostname.h"
#include "ui/config/dhcppage.h"
#include "ui/config/magicoptionmodel.h"
#include "ui/config/tablebox.h"
#include "ui/capture/tsharkproc.h"
#include "engine/protoabstract.h"
#include "ui/monitor/pingdlg.h"
#include "ui/monitor/protooutputmodel.h"
#include "ui/monitordriver.h"
#include "ui/tablecells.h"

using namespace std::chrono_literals;
using namespace journey;

namespace {

constexpr int kUsers = 20;
const char kHostName[] = "zorta-journey";

std::map<std::string, std::string> leasesByMac(const std::string& file)
{
    std::map<std::string, std::string> out;
    for (const lab::DnsmasqLease& l : lab::DnsmasqPeer::readLeases(file)) out[l.mac] = l.ip;
    return out;
}

// The capture's tshark (its process group) running on zte0, 0 when there is none.
pid_t runningCapture(MainWindow& w)
{
    for (CaptureWgt* page : w.findChildren<CaptureWgt*>())
        if (TSharkProc* p = page->captureProcess("zte0"); p && p->state() == QProcess::Running)
            return pid_t(p->processId());
    return 0;
}

// *captureGroup gets the process group of the capture still running when the window is closed.
void drive(MainWindow& w, const lab::LabInfo& info, const std::string& leaseFile, pid_t* captureGroup)
{
    shoot(&w, "main-port");
    clickTree(w, "主机[localhost]");
    shoot(&w, "main-host");
    clickTree(w, "设备");
    shoot(&w, "main-board");
    startCapture(w, info);
    if (::testing::Test::HasFatalFailure()) return;

    clickTree(w, "zte0", "仿真器");
    bool typed = false;
    DeviceSteps steps;
    steps.users = kUsers;
    steps.interval = 20;
    steps.layer = 10;
    steps.shots = true;
    steps.edit = [&typed](DevSetWidget* layer) { e2e::typeDhcpHostName(layer, kHostName, typed); };
    ASSERT_EQ(addDevice(w, steps), 1);
    ASSERT_TRUE(typed) << "option 12 was not typed";
    shoot(&w, "main-emulator");

    clickTool(w, "启动");
    ASSERT_EQ(takeBox(), "");
    ProtoGenerator* monitor = shownMonitor(w);
    ASSERT_TRUE(monitor) << "the results page shows no monitor";
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (monitor->table()->model()->rowCount() != kUsers) return false;
            for (int r = 0; r < kUsers; ++r)
                if (monitortest::cellText(*monitor, r, 2) != "SUCCESS") return false;
            return true;
        },
        lab::kEventLimit))
        << monitor->table()->model()->rowCount() << " rows, row 0 "
        << monitortest::cellText(*monitor, 0, 2).toStdString();
    shoot(&w, "main-results-dhcp");
    std::vector<lab::DnsmasqLease> settled;
    ASSERT_TRUE(lab::DnsmasqPeer::waitForLeaseFile(
        leaseFile, [](const std::vector<lab::DnsmasqLease>& l) { return l.size() == size_t(kUsers); }, lab::kEventLimit, &settled))
        << settled.size() << " leases";
    std::map<std::string, std::string> leases = leasesByMac(leaseFile);
    for (int r = 0; r < kUsers; ++r) {
        const std::string mac = monitortest::cellText(*monitor, r, 1).toLower().toStdString();
        ASSERT_EQ(leases.count(mac), 1u) << "row " << r << " " << mac;
        EXPECT_EQ(monitortest::cellText(*monitor, r, 4).toStdString(), leases[mac]) << "row " << r;
    }

    // 立即下线 on row 3 frees its lease; 立即上线 leases again.
    const std::string mac3 = monitortest::cellText(*monitor, 3, 1).toLower().toStdString();
    rowMenu(*monitor, 3, "立即下线");
    EXPECT_TRUE(lab::DnsmasqPeer::waitForLeaseFile(
        leaseFile,
        [&](const std::vector<lab::DnsmasqLease>& l) {
            return l.size() == size_t(kUsers - 1) &&
                   std::none_of(l.begin(), l.end(), [&](const lab::DnsmasqLease& x) { return x.mac == mac3; });
        },
        lab::kEventLimit, &settled))
        << settled.size() << " leases";
    EXPECT_TRUE(pumpUntil([&] { return monitortest::cellText(*monitor, 3, 2) == "RELEASE"; }, lab::kEventLimit));
    rowMenu(*monitor, 3, "立即上线");
    EXPECT_TRUE(pumpUntil([&] { return monitortest::cellText(*monitor, 3, 2) == "SUCCESS"; }, lab::kEventLimit))
        << monitortest::cellText(*monitor, 3, 2).toStdString();
    EXPECT_TRUE(lab::DnsmasqPeer::waitForLeaseFile(
        leaseFile,
        [&](const std::vector<lab::DnsmasqLease>& l) {
            return std::any_of(l.begin(), l.end(), [&](const lab::DnsmasqLease& x) { return x.mac == mac3; });
        },
        lab::kEventLimit, &settled));
    EXPECT_EQ(monitortest::cellText(*monitor, 3, 4).toStdString(), leasesByMac(leaseFile)[mac3]);

    // 发送PING报文 on row 5: the dialog pings the peer from that user's lease.
    const QString lease5 = monitortest::cellText(*monitor, 5, 4);
    QString shownDst, ownIp, state, rtt;
    onModal<PingDlg>([&](PingDlg* dlg) {
        auto* dst = dlg->findChild<QLineEdit*>("dstEdit");
        shownDst = dst->text();
        typeInto(dst, QString::fromStdString(info.peerIp));
        QTest::mouseClick(buttonOf(*dlg, "发送"), Qt::LeftButton);
        ProtoGenerator* m = dlg->monitor();
        pumpUntil([&] { return m->table()->model()->rowCount() == 1 && monitortest::cellText(*m, 0, 2) == "SUCCESS"; },
                  lab::kEventLimit);
        ownIp = monitortest::cellText(*m, 0, 1);
        state = monitortest::cellText(*m, 0, 2);
        rtt = monitortest::cellText(*m, 0, 7);
        shoot(dlg, "ping-dialog");
        QTest::mouseClick(buttonOf(*dlg, "停止"), Qt::LeftButton);
        QTest::mouseClick(buttonOf(*dlg, "退出"), Qt::LeftButton);
    });
    rowMenu(*monitor, 5, "发送PING报文");
    EXPECT_EQ(shownDst, lease5);
    EXPECT_EQ(ownIp, lease5);
    EXPECT_EQ(state, "SUCCESS");
    bool isNumber = false;
    EXPECT_TRUE(rtt.toDouble(&isNumber) >= 0 && isNumber) << "RTT " << rtt.toStdString();

    checkCapturePage(w, "DHCP", "Request", "Dynamic Host Configuration Protocol");
    shoot(&w, "main-capture-decode");

    // The network tool, opened from its menu and closed again.
    onModal<QDialog>([](QDialog* dlg) {
        QTest::qWait(500);
        shoot(dlg, "network-tool");
        dlg->reject();
    });
    chooseMenu(w, "工具(&T)", "&网卡配置");

    // The last act: a ping dialog pinging in a loop, and the main window's close button
    // pressed through the window system while the dialog still holds the screen.
    // The results page again: the operator right-clicks a row he sees.
    clickTree(w, "zte0", "仿真结果");
    ASSERT_EQ(shownMonitor(w), monitor);
    *captureGroup = runningCapture(w);
    ASSERT_GT(*captureGroup, 0) << "the capture is not running when the window is closed";
    std::weak_ptr<ProtoAbstract> pingPacker;
    bool pinging = false, sawPacker = false;
    onModal<PingDlg>([&](PingDlg* dlg) {
        typeInto(dlg->findChild<QLineEdit*>("dstEdit"), QString::fromStdString(info.peerIp));
        QTest::mouseClick(dlg->findChild<QCheckBox*>("loopCheck"), Qt::LeftButton);
        QTest::mouseClick(buttonOf(*dlg, "发送"), Qt::LeftButton);
        ProtoGenerator* m = dlg->monitor();
        pumpUntil([&] { return m->table()->model()->rowCount() == 1 && monitortest::cellText(*m, 0, 2) == "SUCCESS"; },
                  lab::kEventLimit);
        pingPacker = m->model()->kLayer();
        sawPacker = !pingPacker.expired();
        pinging = dlg->isRunning();
        closeFromWindowManager(&w);
        // A close that never arrives fails here rather than leaving the run hanging.
        if (!pumpUntil([&] { return !dlg->isVisible(); }, lab::kEventLimit)) {
            ADD_FAILURE() << "the window system's close did not end the ping dialog";
            QTest::mouseClick(buttonOf(*dlg, "停止"), Qt::LeftButton);
            QTest::mouseClick(buttonOf(*dlg, "退出"), Qt::LeftButton);
        }
    });
    rowMenu(*monitor, 7, "发送PING报文");
    EXPECT_TRUE(pinging) << "the ping was not running when the window was closed";
    EXPECT_TRUE(sawPacker) << "the ping dialog's table showed no packer";
    // Nothing of the ping project outlives its dialog.
    EXPECT_TRUE(pingPacker.expired()) << "the ping packer outlived its dialog";
    EXPECT_FALSE(w.isVisible()) << "the window did not close";
}

TEST(DhcpJourney, TwentyUsersLeaseReleaseLeaseAgainPingAndDecode)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        pid_t captureGroup = 0;
        const int code = runProgram([&](MainWindow& w) { drive(w, info, lab::env("ZORTA_DHCP_LEASES"), &captureGroup); });
        EXPECT_EQ(code, 0);
        // The close ended the capture before the program returned: its tshark and dumpcap are gone.
        if (captureGroup > 0) {
            EXPECT_NE(::kill(-captureGroup, 0), 0) << "the capture's processes outlived the program";
        }
        return;
    }
    ZORTA_JOURNEY_REQUIRE();
    lab::LabPair pair("jdhcp");
    ASSERT_TRUE(pair.ok()) << pair.error();
    lab::DnsmasqConfig c;
    c.iface = pair.info().peerIf;
    c.rangeStart = "198.51.100.100";
    c.rangeEnd = "198.51.100.199";
    c.leaseSeconds = 1800;
    lab::DnsmasqPeer server;
    ASSERT_TRUE(server.start(pair.peer(), c)) << server.error();
    lab::TempDir dir;
    lab::TsharkCapture capture;
    ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, dir.file("peer.pcapng"))) << capture.error();
    ProgramFolders folders;

    lab::RunResult r = runOnDisplay(pair, folders, {"ZORTA_DHCP_LEASES=" + server.leaseFile()}, lab::kInnerRunLimit);
    const std::string ours = "dhcp && eth.src != " + pair.info().peerMac;
    const std::string echoed = "icmp.type == 0 && ip.src == " + pair.info().peerIp;
    EXPECT_TRUE(capture.holds(ours + " && dhcp.option.dhcp == 3", kUsers) && capture.holds(echoed))
        << "the requests or the peer's echo reply are not in the capture";
    capture.stop();
    ASSERT_TRUE(lab::innerPassed(r)) << r.describe() << "\n--- dnsmasq:\n" << server.log();

    // Nothing of the run is left in the emulator's namespace.
    lab::RunResult pids = lab::run({"ip", "netns", "pids", pair.info().emuNs});
    std::istringstream list(pids.output);
    for (std::string pid; list >> pid;) {
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        std::getline(comm, name);
        EXPECT_TRUE(name != "tshark" && name != "dumpcap") << name << " " << pid << " is left running";
    }
    // The log ends with the stop: its last line of information stops the running device.
    const std::string log = folders.log();
    const size_t at = log.rfind("[INFO]");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string lastInfo = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(lastInfo.find("停止仿真器DHCPv4"), std::string::npos) << lastInfo;

    // The peer saw requests carrying the typed name, every frame decoding cleanly.
    const auto names = capture.fields({"dhcp.option.hostname"}, ours + " && dhcp.option.dhcp == 3");
    ASSERT_GE(names.size(), size_t(kUsers));
    for (const auto& f : names) EXPECT_EQ(f.at(0), kHostName);
    // The peer kernel's own frames carry offloaded checksums: the device's are checked.
        EXPECT_EQ(capture.strictProblems("eth.src != " + pair.info().peerMac), "");
    EXPECT_FALSE(capture.fields({"frame.number"}, echoed).empty())
        << "the peer answered the ping";
}

}  // namespace
