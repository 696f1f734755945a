// The operator's way through the emulator page against a real DHCP server: a 3-user
// DHCPv4 device defined in the wizard and started from the list leases 3 addresses,
// and an endless device stops sending the moment it is deleted.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/netuser.h"
#include "engine/pktuser.h"
#include "engine/projectset.h"
#include "engine/protoabstract.h"
#include "support/dnsmasq.h"
#include "support/lab.h"
#include "support/labport.h"
#include "ui/config/devadddlg.h"
#include "ui/config/devdevset.h"
#include "ui/config/devicesetdlg.h"
#include "ui/config/devicetablemodel.h"
#include "ui/config/numberedit.h"
#include "ui/kit/tablewidget.h"
#include "ui/main/registertype.h"
#include "e2e/wizarddriver.h"

using namespace std::chrono_literals;

namespace {

void type(NumberEdit* e, const QString& text)
{
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

// Defines a DHCPv4 device through the wizard the page opens on 添加仿真器.
void defineDhcpDevice(DeviceSetDlg& page, int users, int stopCondition)
{
    QTimer::singleShot(0, &page, [&page, users, stopCondition] {
        DevAddDlg* w = page.wizard();
        QTest::mouseClick(w->nextButton(), Qt::LeftButton);  // DHCP is chosen for a new device
        QApplication::processEvents();
        w->plat()->setCurrentIndex(2);
        QApplication::processEvents();
        DevDevSet* strategy = w->plat()->devPage();
        type(strategy->users(), QString::number(users));
        type(strategy->atOnce(), QString::number(users));
        type(strategy->sendInterval(), "50");
        strategy->stopCondition()->setCurrentIndex(stopCondition);
        QTest::mouseClick(w->okButton(), Qt::LeftButton);
    });
    QTest::mouseClick(page.addButton(), Qt::LeftButton);
}

using e2e::pumpUntil;

// The program's side, inside the emulator namespace.
void runPage(const lab::LabInfo& info, const std::string& leaseFile)
{
    ASSERT_EQ(lab::prepareEmulatorPort(info), "");
    registerType();
    std::shared_ptr<NetUser> port = NetuserManager::instance()->AddUser(
        tHostSet("localhost", "", "", 0), info.emuIf, info.emuIf);
    DeviceSetDlg page;
    page.setUser(port);
    page.showUser();
    page.resize(1000, 400);
    page.show();
    DeviceTableModel* table = page.tableModel();

    defineDhcpDevice(page, 3, 0);  // 第一次成功
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(port->at(0)->getDev().user_count, 3);
    page.table()->setCurrentIndex(table->index(0, 0));
    page.onStart();
    EXPECT_EQ(table->index(0, 2).data().toString(), "正在运行");

    ASSERT_TRUE(pumpUntil([&] { return table->index(0, 8).data().toString() == "3"; }, lab::kEventLimit))
        << "成功 shows " << table->index(0, 8).data().toString().toStdString();
    std::vector<lab::DnsmasqLease> leases;
    EXPECT_TRUE(lab::DnsmasqPeer::waitForLeaseFile(
        leaseFile, [](const std::vector<lab::DnsmasqLease>& l) { return l.size() == 3; }, lab::kEventLimit, &leases))
        << leases.size() << " leases";
    EXPECT_TRUE(pumpUntil([&] { return table->index(0, 2).data().toString() == "停止"; }, lab::kEventLimit));

    // An endless device, deleted while it runs.
    defineDhcpDevice(page, 3, 3);  // 无限循环
    ASSERT_EQ(table->rowCount(), 2);
    page.table()->setCurrentIndex(table->index(1, 0));
    page.onStart();
    std::shared_ptr<ProjectSet> endless = port->at(1);  // held, as the wizard held it
    // Its users on the wire: each has begun its first attempt.
    auto allSent = [&] {
        std::shared_ptr<ProtoAbstract> packer = endless->getPacker();
        if (!packer) return false;
        AutoLock hold(packer->userLock());
        for (int i = 0; i < packer->getUserCount(); ++i)
            if (packer->getUser(i)->attempt == 0) return false;
        return packer->getUserCount() == 3;
    };
    EXPECT_TRUE(pumpUntil(allSent, lab::kEventLimit)) << "the endless device's users did not start";
    EXPECT_EQ(table->index(1, 2).data().toString(), "正在运行") << "an endless device keeps running";
    page.table()->setCurrentIndex(table->index(1, 0));
    page.onDel();
    // Not one frame leaves the port after the delete (the kernel counts each one sent,
    // so no clock tells before from after); three seconds of looking.
    const uint64_t sent = lab::linkCounter(info.emuIf, "tx_packets");
    EXPECT_EQ(table->rowCount(), 1);
    QTest::qWait(3000);
    EXPECT_EQ(lab::linkCounter(info.emuIf, "tx_packets"), sent) << "frames after 删除仿真器";
}

TEST(DeviceListLab, WizardDefinedDeviceLeasesAndADeletedDeviceFallsSilent)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        runPage(info, lab::env("ZORTA_DHCP_LEASES"));
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("devlist");
    ASSERT_TRUE(pair.ok()) << pair.error();
    lab::DnsmasqPeer server;
    ASSERT_TRUE(server.start(pair.peer(), lab::labServer(pair.info().peerIf))) << server.error();
    lab::TsharkCapture capture;
    lab::TempDir dir;
    ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, dir.file("devlist.pcapng"),
                              "udp port 67 or udp port 68"))
        << capture.error();

    lab::RunResult r = pair.runInnerTest({"ZORTA_DHCP_LEASES=" + server.leaseFile()});
    // Every DHCP frame the emulator sent: the first device's six and the endless one's.
    const std::string ours = "dhcp && eth.src != " + pair.info().peerMac;
    capture.holds(ours, 7);
    capture.stop();
    ASSERT_TRUE(lab::innerPassed(r)) << r.describe() << "\n--- dnsmasq:\n" << server.log();
    const auto frames = capture.fields({"frame.number"}, ours);
    EXPECT_GT(frames.size(), 6u) << "the endless device was sending";
}

}  // namespace
