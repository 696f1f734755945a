// The monitor pages against real peers, driven through their tables and context
// menus: DHCP users lease from dnsmasq, are released and brought back, and one
// pings the peer kernel from its lease in the ping dialog; an IGMP host joins and
// leaves at a snooping bridge; ARP users show the peer's MAC.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "engine/projectset.h"
#include "engine/protoabstract.h"
#include "ui/monitorfixture.h"
#include "ui/monitordriver.h"
#include "protocols/arpset.h"
#include "protocols/igmpset.h"
#include "protocols/pppoeset.h"
#include "support/operatortext.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "support/dnsmasq.h"
#include "support/lab.h"
#include "support/labport.h"
#include "support/snoopbridge.h"
#include "ui/main/registertype.h"
#include "ui/monitor/generatorpages.h"
#include "ui/monitor/pingdlg.h"

using namespace monitortest;
using namespace std::chrono_literals;

namespace {

const char kBridge[] = "ztbr0";
// The monitor's waits run the event loop; a busy machine needs the lab's bound for an event.
const int kEventMs = int(std::chrono::milliseconds(lab::kEventLimit).count());

tDevSet runOnce(int users, int timeoutMs)
{
    tDevSet dev;
    dev.user_count = users;
    dev.couser_count = users;
    dev.max_time = 3;
    dev.timeout = timeoutMs;
    dev.send_inval = 50;
    dev.usloop = 0;
    return dev;
}

// A project of the protocol on the lab's port, its packer watched by the page and
// started, as the results page does it.
struct Watched {
    Watched(const lab::LabInfo& info, unsigned short proto, const tDevSet& dev,
            const std::vector<const tDataSet*>& layers, ProtoGenerator& page)
        : project(tPortSet(tHostSet(), 0, info.emuIf.c_str(), info.emuIf.c_str()))
    {
        project.setProto(tProtoSet(proto));
        project.setDev(dev);
        for (const tDataSet* l : layers) project.setLayer(l);
        project.computeCalculateFields();
        packer = project.allocPacker();
        if (!packer) return;
        packer->setUser(&page);
        page.Bind(packer);
        started = project.startPacker();
    }
    ~Watched()
    {
        if (packer) packer->Stop();
    }
    ProjectSet project;
    std::shared_ptr<ProtoAbstract> packer;
    bool started = false;
};

QPushButton* buttonOf(QWidget& w, const QString& text)
{
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

void showPage(QWidget& page)
{
    page.resize(1200, 700);
    page.show();
}

void dhcpMonitor(const lab::LabInfo& info, const std::string& leaseFile)
{
    ASSERT_EQ(lab::prepareEmulatorPort(info), "");
    registerType();
    constexpr int kUsers = 20;
    DhcpGeneratorWgt page;
    showPage(page);
    Watched run(info, PROTO_DHCPV4, runOnce(kUsers, 3000), {}, page);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(waitUntil([&] {
        if (page.table()->model()->rowCount() != kUsers) return false;
        for (int r = 0; r < kUsers; ++r)
            if (cellText(page, r, 2) != "SUCCESS") return false;
        return true;
    }, kEventMs)) << "row 0: " << cellText(page, 0, 2).toStdString();

    // Every row's address is the one dnsmasq leased to that row's MAC.
    auto leasesByMac = [&] {
        std::map<std::string, std::string> out;
        for (const lab::DnsmasqLease& l : lab::DnsmasqPeer::readLeases(leaseFile)) out[l.mac] = l.ip;
        return out;
    };
    std::vector<lab::DnsmasqLease> settled;
    ASSERT_TRUE(lab::DnsmasqPeer::waitForLeaseFile(
        leaseFile, [](const std::vector<lab::DnsmasqLease>& l) { return l.size() == size_t(kUsers); }, lab::kEventLimit, &settled))
        << settled.size() << " leases";
    std::map<std::string, std::string> leases = leasesByMac();
    for (int r = 0; r < kUsers; ++r) {
        SCOPED_TRACE(r);
        const std::string mac = cellText(page, r, 1).toLower().toStdString();
        ASSERT_EQ(leases.count(mac), 1u) << mac;
        EXPECT_EQ(cellText(page, r, 4).toStdString(), leases[mac]);
        EXPECT_EQ(cellText(page, r, 6).toStdString(), info.peerIp) << "the server";
        EXPECT_EQ(cellText(page, r, 7), "255.255.255.0");
        EXPECT_EQ(cellText(page, r, 5), "30分");
    }

    // 立即下线 on row 3: its lease leaves dnsmasq's file and the row says RELEASE.
    const std::string mac3 = cellText(page, 3, 1).toLower().toStdString();
    clickRow(page, 3);
    EXPECT_EQ(rightClick(page, rowPoint(page, 3), "立即下线"),
              (QStringList{"立即下线", "立即上线", "", "发送PING报文"}));
    EXPECT_TRUE(waitUntil([&] { return cellText(page, 3, 2) == "RELEASE"; }, kEventMs))
        << cellText(page, 3, 2).toStdString();
    EXPECT_TRUE(lab::DnsmasqPeer::waitForLeaseFile(
        leaseFile,
        [&](const std::vector<lab::DnsmasqLease>& l) {
            return l.size() == size_t(kUsers - 1) &&
                   std::none_of(l.begin(), l.end(), [&](const lab::DnsmasqLease& x) { return x.mac == mac3; });
        },
        lab::kEventLimit, &settled))
        << settled.size() << " leases";

    // 立即上线 brings it back.
    clickRow(page, 3);
    rightClick(page, rowPoint(page, 3), "立即上线");
    EXPECT_TRUE(waitUntil([&] { return cellText(page, 3, 2) == "SUCCESS"; }, kEventMs))
        << cellText(page, 3, 2).toStdString();
    EXPECT_TRUE(lab::DnsmasqPeer::waitForLeaseFile(
        leaseFile,
        [&](const std::vector<lab::DnsmasqLease>& l) {
            return std::any_of(l.begin(), l.end(), [&](const lab::DnsmasqLease& x) { return x.mac == mac3; });
        },
        lab::kEventLimit, &settled));
    EXPECT_EQ(cellText(page, 3, 4).toStdString(), leasesByMac()[mac3]);

    // 发送PING报文 on row 5: the dialog starts from that user's lease; pinging the
    // peer from it gets the peer kernel's answers.
    const QString lease5 = cellText(page, 5, 4);
    QString shownDst, state, rtt, ownIp;
    bool dialogSeen = false;
    QTimer::singleShot(400, [&] {
        auto* dlg = qobject_cast<PingDlg*>(QApplication::activeModalWidget());
        if (!dlg) return;
        dialogSeen = true;
        auto* dst = dlg->findChild<QLineEdit*>("dstEdit");
        shownDst = dst->text();
        dst->clear();
        QTest::keyClicks(dst, QString::fromStdString(info.peerIp));
        QTest::mouseClick(buttonOf(*dlg, "发送"), Qt::LeftButton);
        ProtoGenerator* m = dlg->monitor();
        waitUntil([&] { return m->table()->model()->rowCount() == 1 && cellText(*m, 0, 2) == "SUCCESS"; }, kEventMs);
        ownIp = cellText(*m, 0, 1);
        state = cellText(*m, 0, 2);
        rtt = cellText(*m, 0, 7);
        QTest::mouseClick(buttonOf(*dlg, "停止"), Qt::LeftButton);
        QTest::mouseClick(buttonOf(*dlg, "退出"), Qt::LeftButton);
        if (dlg->isVisible()) dlg->reject();
    });
    clickRow(page, 5);
    rightClick(page, rowPoint(page, 5), "发送PING报文");
    ASSERT_TRUE(dialogSeen);
    EXPECT_EQ(shownDst, lease5);
    EXPECT_EQ(ownIp, lease5);
    EXPECT_EQ(state, "SUCCESS");
    bool isNumber = false;
    const double ms = rtt.toDouble(&isNumber);
    EXPECT_TRUE(isNumber && ms >= 0) << rtt.toStdString();
}

void igmpMonitor(const lab::LabInfo& info)
{
    ASSERT_EQ(lab::prepareEmulatorPort(info), "");
    registerType();
    const std::string group = "239.1.2.5";
    IgmpGeneratorWgt page;
    showPage(page);
    tEthernetSet eth;
    eth.src = tMacAddr("02:5a:00:00:40:01", 0, 1);
    tIPv4Set ip;
    ip.src = tIpAddr("198.51.100.50", 0, 1);
    tIGMPSet igmp;
    igmp.type = 0x22;
    igmp.group.version = 3;
    igmp.group.group = tIpAddr(group.c_str(), 0, 1);
    Watched run(info, PROTO_IGMP, runOnce(1, 1000), {&eth, &ip, &igmp}, page);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(waitUntil([&] { return cellText(page, 0, 2) == "SUCCESS" && !run.packer->IsStart(); }, kEventMs))
        << cellText(page, 0, 2).toStdString();
    EXPECT_EQ(cellText(page, 0, 4).toStdString(), group);
    auto listed = [&] { return lab::mdbHas(info, kBridge, info.peerIf, group); };
    // The host's first report joins its group: the bridge lists it.
    EXPECT_TRUE(waitUntil(listed, kEventMs)) << lab::mdbText(info, kBridge);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        clickRow(page, 0);
        EXPECT_EQ(rightClick(page, rowPoint(page, 0), "请求加入"), (QStringList{"再次查询", "请求加入", "请求离开"}));
        EXPECT_TRUE(waitUntil(listed, kEventMs)) << lab::mdbText(info, kBridge);
        clickRow(page, 0);
        rightClick(page, rowPoint(page, 0), "请求离开");
        EXPECT_TRUE(waitUntil([&] { return !listed(); }, kEventMs)) << lab::mdbText(info, kBridge);
    }
}

void arpMonitor(const lab::LabInfo& info)
{
    ASSERT_EQ(lab::prepareEmulatorPort(info), "");
    registerType();
    constexpr int kUsers = 4;  // the peer holds .2 to .4; .5 is nobody's
    ArpGeneratorWgt page;
    showPage(page);
    tARPSet arp;
    arp.sender_ip = tIpAddr("198.51.100.20", 1, kUsers);
    arp.sender_mac = tMacAddr("02:5a:00:00:10:01", 1, kUsers);
    arp.target_ip = tIpAddr(info.peerIp.c_str(), 1, kUsers);
    Watched run(info, PROTO_ARP, runOnce(kUsers, 1000), {&arp}, page);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(waitUntil([&] { return page.table()->model()->rowCount() == kUsers && !run.packer->IsStart(); },
                          kEventMs));
    // The rows show the engine's last notices once the page has flushed them.
    EXPECT_TRUE(waitUntil([&] { return cellText(page, kUsers - 1, 2) == "TIME OUT"; }, kEventMs));
    const QString peerMac = QString::fromStdString(info.peerMac).toUpper();
    for (int r = 0; r < kUsers; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(cellText(page, r, 4), QString("198.51.100.%1").arg(2 + r));
        if (r < 3) {
            EXPECT_EQ(cellText(page, r, 2), "SUCCESS");
            EXPECT_EQ(cellText(page, r, 5).toUpper(), peerMac);
        } else {
            EXPECT_EQ(cellText(page, r, 2), "TIME OUT");
            EXPECT_EQ(cellText(page, r, 5), "--");
        }
    }
}

// A PPPoE user whose password the concentrator refuses: its row says FAILED with the
// concentrator's words, in Chinese around them, and keeps the concentrator's MAC.
void pppoeMonitor(const lab::LabInfo& info)
{
    ASSERT_EQ(lab::prepareEmulatorPort(info), "");
    registerType();
    PppoeGeneratorWgt page;
    showPage(page);
    tPPPoESet pppoe;
    pppoe.auth = tPPPoESet::AUTH_PAP;
    pppoe.setName("alice");
    pppoe.setPassword("not-the-secret");
    tDevSet dev = runOnce(1, 10000);
    dev.max_time = 1;
    Watched run(info, PROTO_PPPOE, dev, {&pppoe}, page);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(waitUntil([&] { return cellText(page, 0, 2).startsWith("FAILED") && !run.packer->IsStart(); },
                          kEventMs))
        << cellText(page, 0, 2).toStdString();
    const std::string state = cellText(page, 0, 2).toStdString();
    EXPECT_NE(state.find("wrong password"), std::string::npos) << state;
    std::string english;
    EXPECT_TRUE(testsupport::readsInChinese(state, {"FAILED", "wrong password"}, &english))
        << state << " (" << english << ")";
    EXPECT_EQ(cellText(page, 0, 6).toUpper().toStdString(), QString::fromStdString(info.peerMac).toUpper().toStdString());
    std::string shot = lab::env("ZORTA_SHOT");
    if (!shot.empty()) {
        QTest::qWait(300);  // the columns follow the last texts
        page.grab().save(QString::fromStdString(shot));
    }
}

lab::RunResult runInner(lab::LabPair& pair, const std::vector<std::string>& env = {})
{
    lab::RunResult r = pair.runInnerTest(env);
    EXPECT_TRUE(lab::innerPassed(r)) << r.describe();
    return r;
}

}  // namespace

TEST(MonitorLab, DhcpUsersLeaseReleaseComeBackAndPingFromTheirLease)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        dhcpMonitor(info, lab::env("ZORTA_DHCP_LEASES"));
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("mondhcp");
    ASSERT_TRUE(pair.ok()) << pair.error();
    lab::DnsmasqPeer server;
    ASSERT_TRUE(server.start(pair.peer(), lab::labServer(pair.info().peerIf))) << server.error();
    lab::RunResult r = runInner(pair, {"ZORTA_DHCP_LEASES=" + server.leaseFile()});
    if (::testing::Test::HasFailure()) ADD_FAILURE() << "--- dnsmasq:\n" << server.log();
}

TEST(MonitorLab, IgmpHostJoinsAndLeavesAtTheSnoopingBridge)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        igmpMonitor(info);
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("monigmp");
    ASSERT_TRUE(pair.ok()) << pair.error();
    ASSERT_EQ(lab::makeSnoopingBridge(pair, kBridge), "");
    runInner(pair);
}

TEST(MonitorLab, APppoeRefusalShowsTheConcentratorsReasonAndMac)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        pppoeMonitor(info);
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("monppp");
    ASSERT_TRUE(pair.ok()) << pair.error();
    const std::string script = std::string(ZORTA_SOURCE_DIR) + "/tests/lab/peers/ppp_ac.py";
    std::unique_ptr<lab::Process> ac = pair.peer().spawn({"/usr/bin/python3", script, "--iface", pair.info().peerIf,
                                                         "--behaviour", "pap", "--password", "secret", "--timeout",
                                                         "900"});
    ASSERT_TRUE(ac);
    ASSERT_TRUE(ac->waitForOutput("ready", lab::kPeerStartLimit)) << ac->output();
    const char* shot = std::getenv("ZORTA_SHOT");
    runInner(pair, {std::string("ZORTA_SHOT=") + (shot ? shot : "")});
    EXPECT_TRUE(ac->waitForOutput("auth-bad", lab::kEventLimit)) << ac->output();
}

TEST(MonitorLab, ArpUsersShowThePeersMac)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        arpMonitor(info);
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("monarp");
    ASSERT_TRUE(pair.ok()) << pair.error();
    for (const char* a : {"198.51.100.3/24", "198.51.100.4/24"})
        ASSERT_TRUE(pair.peer().exec({"ip", "addr", "add", a, "dev", pair.info().peerIf}, 10s).ok());
    runInner(pair);
}
