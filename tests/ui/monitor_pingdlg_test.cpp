// The ping dialog driven as an operator does: what it loads, what it refuses, what a
// start stores and runs, and that however it ends no run is left behind.
#include "ui/monitor/pingdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "devicetreefixture.h"
#include "monitorfixture.h"
#include "protocols/icmpset.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "ui/main/systemclose.h"
#include "ui/monitor/protogenerator.h"
#include "ui/monitor/protooutputmodel.h"

using namespace monitortest;

namespace {

// The project the DHCP page builds for a user: protocol 7 on the user's port, from the
// user's MAC and leased address (0 when it has none).
std::shared_ptr<ProjectSet> pingProject(const char* lease = "0.0.0.0", const char* port = "zmon0")
{
    registerOnce();
    auto project = std::make_shared<ProjectSet>(tPortSet(tHostSet(), 0, port, port));
    project->setDev(tDevSet());
    project->setProto(tProtoSet(PROTO_ICMP));
    tEthernetSet eth;
    eth.src = tMacAddr("02:00:00:00:01:05", 0, 1);
    project->setLayer(&eth);
    tIPv4Set ip;
    ip.src = tIpAddr(lease, 0, 1);
    ip.dst = tIpAddr(lease, 0, 1);
    project->setLayer(&ip);
    return project;
}

// The ports a run can start on: zmon0, which opens, and zshut0, which cannot capture.
struct Ports {
    Ports() : fake({"zmon0", "zshut0"})
    {
        fake.closed.insert("zshut0");
        fake.registry->UpdatePorts();
    }
    treetest::FakeRegistry fake;
};

template <class T>
T* child(PingDlg& dlg, const char* name)
{
    T* w = dlg.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

QPushButton* button(PingDlg& dlg, const QString& text)
{
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << text.toStdString();
    return nullptr;
}

void type(PingDlg& dlg, const char* edit, const QString& text)
{
    QLineEdit* e = child<QLineEdit>(dlg, edit);
    e->clear();
    QTest::keyClicks(e, text);
}

tIPv4Set* ipOf(ProjectSet& p) { return dynamic_cast<tIPv4Set*>(p.getLayer(PROTO_IPV4)); }

TEST(PingDialog, LoadsTheUsersProject)
{
    PingDlg dlg;
    ASSERT_TRUE(dlg.setProject(pingProject()));
    EXPECT_EQ(child<QLineEdit>(dlg, "dstEdit")->text(), "0.0.0.0");
    EXPECT_EQ(child<QComboBox>(dlg, "modeCombo")->currentText(), "固定");
    EXPECT_FALSE(child<QLineEdit>(dlg, "stepEdit")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(dlg, "countEdit")->isEnabled());
    EXPECT_EQ(child<QLineEdit>(dlg, "lengthEdit")->text(), "64");
    EXPECT_EQ(child<QLineEdit>(dlg, "sendCountEdit")->text(), "3");
    EXPECT_EQ(child<QLineEdit>(dlg, "timeoutEdit")->text(), "3000");
    EXPECT_TRUE(button(dlg, "发送")->isEnabled());
    EXPECT_FALSE(button(dlg, "停止")->isEnabled());
    // The mode switches the step and count edits.
    child<QComboBox>(dlg, "modeCombo")->setCurrentIndex(2);
    EXPECT_TRUE(child<QLineEdit>(dlg, "stepEdit")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>(dlg, "countEdit")->isEnabled());

    // A project without IPv4 and ICMP layers is not shown at all.
    auto dhcp = std::make_shared<ProjectSet>(tPortSet(tHostSet(), 0, "zmon0", "zmon0"));
    dhcp->setProto(tProtoSet(PROTO_ARP));
    PingDlg other;
    EXPECT_EQ(other.ShowDlg(dhcp), 0);
    EXPECT_FALSE(other.isVisible());
    // Without a project a start only says why.
    other.onStart();
    EXPECT_EQ(other.lastError(), "没有关联配置，无法启动!");
}

TEST(PingDialog, BadEntriesStartNothingAndSayWhy)
{
    Ports ports;
    struct Case {
        const char* name;
        QString dst;
        int mode;
        QString count;
        QString timeout;
        QString sendCount;
        QString mtu;
        bool starts = false;
    };
    const Case cases[] = {
        // The entries every case below changes one of: a start.
        {"valid", "192.0.2.1", 1, "1", "3000", "3", "1500", true},
        {"letters", "abc", 0, "1", "3000", "3", "1500"},
        {"leading blank", " 10.0.0.2", 0, "1", "3000", "3", "1500"},
        {"octet too big", "1.2.3.256", 0, "1", "3000", "3", "1500"},
        {"empty", "", 0, "1", "3000", "3", "1500"},
        {"no users", "192.0.2.1", 1, "0", "3000", "3", "1500"},
        {"negative users", "192.0.2.1", 1, "-1", "3000", "3", "1500"},
        {"a hundred million users", "192.0.2.1", 1, "100000000", "3000", "3", "1500"},
        {"negative timeout", "192.0.2.1", 0, "1", "-5", "3", "1500"},
        {"negative send count", "192.0.2.1", 0, "1", "3000", "-1", "1500"},
        {"mtu below range", "192.0.2.1", 0, "1", "3000", "3", "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto project = pingProject();
        PingDlg dlg;
        ASSERT_TRUE(dlg.setProject(project));
        type(dlg, "dstEdit", c.dst);
        child<QComboBox>(dlg, "modeCombo")->setCurrentIndex(c.mode);
        type(dlg, "stepEdit", "1");
        type(dlg, "countEdit", c.count);
        type(dlg, "timeoutEdit", c.timeout);
        type(dlg, "sendCountEdit", c.sendCount);
        type(dlg, "mtuEdit", c.mtu);
        QTest::mouseClick(button(dlg, "发送"), Qt::LeftButton);
        if (c.starts) {
            EXPECT_TRUE(dlg.lastError().isEmpty()) << dlg.lastError().toStdString();
            EXPECT_NE(project->getPacker(), nullptr);
            continue;
        }
        EXPECT_FALSE(dlg.lastError().isEmpty());
        EXPECT_EQ(project->getPacker(), nullptr);
        EXPECT_FALSE(dlg.isRunning());
        EXPECT_TRUE(button(dlg, "发送")->isEnabled());
        EXPECT_FALSE(button(dlg, "停止")->isEnabled());
        // Nothing of the refused entries reached the project.
        EXPECT_EQ(ipOf(*project)->dst.text(), "0.0.0.0");
        EXPECT_EQ(project->getDev().user_count, 1);
    }
}

TEST(PingDialog, StartStoresTheEntriesAndRunsTheirUsers)
{
    Ports ports;
    auto project = pingProject("192.0.2.77");
    PingDlg dlg;
    ASSERT_TRUE(dlg.setProject(project));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(child<QLineEdit>(dlg, "dstEdit")->text(), "192.0.2.77");
    type(dlg, "dstEdit", "198.51.100.20");
    child<QComboBox>(dlg, "modeCombo")->setCurrentIndex(2);
    type(dlg, "stepEdit", "2");
    type(dlg, "countEdit", "4");
    type(dlg, "lengthEdit", "100");
    type(dlg, "timeoutEdit", "60000");
    QTest::mouseClick(button(dlg, "发送"), Qt::LeftButton);
    ASSERT_TRUE(dlg.lastError().isEmpty()) << dlg.lastError().toStdString();
    tIPv4Set* ip = ipOf(*project);
    EXPECT_EQ(ip->dst.text(), "198.51.100.20");
    EXPECT_EQ(ip->dst.step, -2);
    EXPECT_EQ(ip->dst.count, 4);
    EXPECT_EQ(dynamic_cast<tICMPSet*>(project->getLayer(PROTO_ICMP))->data_len, 100);
    EXPECT_EQ(project->getDev().user_count, 4);
    EXPECT_EQ(project->getDev().couser_count, 5);
    EXPECT_EQ(project->getDev().timeout, 60000);
    std::shared_ptr<ProtoAbstract> packer = project->getPacker();
    ASSERT_NE(packer, nullptr);
    EXPECT_EQ(packer->getUserCount(), 4);
    EXPECT_EQ(packer->getObserver(), static_cast<UserAbstract*>(dlg.monitor()));
    EXPECT_EQ(dlg.monitor()->model()->rowCount(), 4);
    EXPECT_FALSE(button(dlg, "发送")->isEnabled());
    EXPECT_FALSE(button(dlg, "退出")->isEnabled());
    {
        AutoLock g(packer->userLock());
        EXPECT_EQ(ProtoOutputModel::addrText(packer->getUser(1)->peer_ip), "198.51.100.18");
    }

    // Fixed mode: one user whatever the count says; a second run shows only its users.
    QTest::mouseClick(button(dlg, "停止"), Qt::LeftButton);
    EXPECT_FALSE(packer->IsStart());
    EXPECT_EQ(packer->getObserver(), nullptr);
    child<QComboBox>(dlg, "modeCombo")->setCurrentIndex(0);
    type(dlg, "countEdit", "7");
    QTest::mouseClick(button(dlg, "发送"), Qt::LeftButton);
    std::shared_ptr<ProtoAbstract> second = project->getPacker();
    ASSERT_NE(second, packer);
    EXPECT_EQ(ipOf(*project)->dst.step, 0);
    EXPECT_EQ(second->getUserCount(), 1);
    EXPECT_EQ(dlg.monitor()->model()->kLayer(), second);
    EXPECT_EQ(dlg.monitor()->model()->rowCount(), 1);
    QTest::mouseClick(button(dlg, "停止"), Qt::LeftButton);

    // Sending in a loop: the send count is not used and the users never stop.
    QTest::mouseClick(child<QCheckBox>(dlg, "loopCheck"), Qt::LeftButton);
    EXPECT_FALSE(child<QLineEdit>(dlg, "sendCountEdit")->isEnabled());
    QTest::mouseClick(button(dlg, "发送"), Qt::LeftButton);
    EXPECT_EQ(project->getDev().usloop, 3);
    EXPECT_EQ(project->getDev().max_time, 999);
    // The window's close is refused while the pings run.
    EXPECT_FALSE(dlg.close());
    EXPECT_TRUE(dlg.isVisible());
    QTest::mouseClick(button(dlg, "停止"), Qt::LeftButton);
    EXPECT_TRUE(dlg.close());
}

TEST(PingDialog, APortThatCannotSendRefusesTheStart)
{
    Ports ports;
    for (const char* port : {"zshut0", "zgone0"}) {
        SCOPED_TRACE(port);
        auto project = pingProject("192.0.2.77", port);
        PingDlg dlg;
        ASSERT_TRUE(dlg.setProject(project));
        QTest::mouseClick(button(dlg, "发送"), Qt::LeftButton);
        EXPECT_TRUE(dlg.lastError().startsWith("端口无法使用")) << dlg.lastError().toStdString();
        EXPECT_FALSE(dlg.isRunning());
        EXPECT_EQ(dlg.monitor()->model()->rowCount(), 0);
        EXPECT_TRUE(button(dlg, "发送")->isEnabled());
        EXPECT_FALSE(button(dlg, "停止")->isEnabled());
        EXPECT_TRUE(button(dlg, "退出")->isEnabled());
    }
}

TEST(PingDialog, EscapeWhileRunningStopsThePingsFirst)
{
    Ports ports;
    auto project = pingProject("192.0.2.77");
    std::shared_ptr<ProtoAbstract> packer;
    bool wasRunning = false;
    {
        PingDlg dlg;
        QTimer::singleShot(0, [&] {
            QTest::mouseClick(child<QCheckBox>(dlg, "loopCheck"), Qt::LeftButton);
            EXPECT_TRUE(child<QCheckBox>(dlg, "loopCheck")->isChecked());
            QTest::mouseClick(button(dlg, "发送"), Qt::LeftButton);
            packer = project->getPacker();
            QTest::qWait(50);
            wasRunning = dlg.isRunning();
            QTest::keyClick(&dlg, Qt::Key_Escape);
        });
        dlg.ShowDlg(project);
        ASSERT_NE(packer, nullptr);
        EXPECT_TRUE(wasRunning);
        EXPECT_FALSE(packer->IsStart());
        EXPECT_EQ(packer->getObserver(), nullptr);
    }
    EXPECT_EQ(packer->getObserver(), nullptr);
}

// The main window's close from the window system while the dialog pings: the dialog
// ends as its cancel does, its pings stopped and its monitor dropped, before the window
// closes (whose close stops the ports the pings run on).
TEST(PingDialog, TheBlockedWindowsCloseEndsThePingsFirst)
{
    Ports ports;
    class Window : public QWidget {
    public:
        std::function<void()> onClose;
    protected:
        void closeEvent(QCloseEvent* e) override
        {
            onClose();
            e->accept();
        }
    } window;
    window.show();
    auto project = pingProject("192.0.2.77");
    std::shared_ptr<ProtoAbstract> packer;
    bool wasRunning = false, runningAtClose = true, closed = false;
    window.onClose = [&] { runningAtClose = packer && (packer->IsStart() || packer->getObserver()); };
    {
        PingDlg dlg;
        QTimer::singleShot(0, [&] {
            QTest::mouseClick(child<QCheckBox>(dlg, "loopCheck"), Qt::LeftButton);
            QTest::mouseClick(button(dlg, "发送"), Qt::LeftButton);
            packer = project->getPacker();
            QTest::qWait(50);
            wasRunning = dlg.isRunning();
            EXPECT_FALSE(dlg.close());  // its own close stays refused
            closed = SystemClose::endModalsAndClose(&window);
        });
        dlg.ShowDlg(project);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    ASSERT_NE(packer, nullptr);
    EXPECT_TRUE(wasRunning);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(runningAtClose) << "the window closed under running pings";
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(packer->IsStart());
    EXPECT_EQ(packer->getObserver(), nullptr);
}

}  // namespace
