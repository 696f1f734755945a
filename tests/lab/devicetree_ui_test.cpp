// The device tree, the port page and the toolbar's start and stop against the
// lab's port: the program's side runs inside the emulator namespace, where zte0
// is the only capture port.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAction>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "engine/netuser.h"
#include "engine/projectset.h"
#include "engine/protoabstract.h"
#include "engine/pktuser.h"
#include "engine/protocolhandler.h"
#include "protocols/arpset.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "records/protoset.h"
#include "support/lab.h"
#include "support/labport.h"
#include "lab/peerping.h"
#include "lab/programshot.h"
#include "ui/devicetreefixture.h"
#include "ui/kit/kitresources.h"
#include "ui/kit/navlistview.h"
#include "ui/kit/quimessagebox.h"
#include "ui/kit/xstatuswidget.h"
#include "ui/main/devicenavigator.h"
#include "ui/main/devicepages.h"
#include "ui/main/mainwindow.h"
#include "ui/mainwindowfixture.h"
#include "ui/kit/navmodel.h"
#include "ui/main/trafficgeneratorwgt.h"
#include "ui/main/zortanavi.h"
#include "ui/monitor/generatorpages.h"

using namespace std::chrono_literals;

namespace {

constexpr int kUsers = 3;

// What the window's pages need registered.
void registerForPages()
{
    initKitResources();
    protocols::registerRecords();
    protocols::registerPackers();
    registerMonitors();
}

// The window's tree, page stack and toolbar, with the real pages.
std::vector<DevCaptureDlg*> realPages()
{
    registerForPages();
    return {new HostManagerWgt, new ModuleManagerWgt, new PortManagerWgt, new DevCaptureDlg("仿真器"),
            new TrafficGeneratorWgt, new DevCaptureDlg("抓包分析")};
}

struct Window : treetest::TreeWindow {
    Window() : TreeWindow(realPages()) {}
    QModelIndex portNode() const { return port(0); }
    std::shared_ptr<NetUser> user() const { return TreeWindow::user(0); }
    PortManagerWgt* portPage() const { return static_cast<PortManagerWgt*>(stack->widget(2)); }
    TrafficGeneratorWgt* results() const { return static_cast<TrafficGeneratorWgt*>(stack->widget(4)); }
    QString box() const { return boxText(); }
};

// An ARP project asking 198.51.100.2 (and on) from stepped senders, written to a project
// file in folder and dropped again from the port: the file is what is imported.
QString writeArpProjectFile(NetUser& port, const QString& folder, bool endless = false)
{
    auto project = port.allocSet();
    project->setProto(tProtoSet(PROTO_ARP));
    auto* arp = dynamic_cast<tARPSet*>(project->getLayer(PROTO_ARP));
    if (!arp) return QString();
    arp->sender_ip = tIpAddr("198.51.100.20", 1, kUsers);
    arp->sender_mac = tMacAddr("02:5a:00:00:10:01", 1, kUsers);
    arp->target_ip = tIpAddr("198.51.100.2", 0, 1);
    tDevSet dev = project->getDev();
    dev.user_count = kUsers;
    dev.couser_count = kUsers;
    dev.max_time = 1;
    dev.timeout = 1500;
    dev.send_inval = 50;
    if (endless) dev.usloop = LOOP_ENDLESS;  // users ask again after each answer, until stopped
    project->setDev(dev);
    const int before = port.count();
    port.append(project);
    if (!port.Export(folder.toStdString())) return QString();
    port.remove(before);
    const char* desc = port.PortSet().description;
    return folder + "/" + desc + "/" + QString::number(before) + "_ARP.ini";
}

void pump(std::chrono::milliseconds d)
{
    QTest::qWait(int(d.count()));
}

// Runs the event loop until done holds, at most the lab's bound for an event.
bool pumpUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > std::chrono::milliseconds(lab::kEventLimit).count()) return false;
        pump(20ms);
    }
    return true;
}

// The outer run of an ARP lab: the peer holds .2 to .4 and records ARP. The peer must
// have seen every user ask (that none asks after the stop, the inner run checks).
void expectArpRequests(const char* tag)
{
    lab::LabPair pair(tag);
    ASSERT_TRUE(pair.ok()) << pair.error();
    // Each user asks for the next address: the peer holds .2, .3 and .4.
    for (const char* a : {"198.51.100.3/24", "198.51.100.4/24"}) {
        lab::RunResult add = pair.peer().exec({"ip", "addr", "add", a, "dev", pair.info().peerIf});
        ASSERT_TRUE(add.ok()) << add.describe();
    }
    QTemporaryDir dir;
    lab::TsharkCapture capture;
    ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, (dir.path() + "/arp.pcapng").toStdString(), "arp"))
        << capture.error();
    std::vector<std::string> env;
    if (!lab::env("ZORTA_SHOT_DIR").empty()) env.push_back("ZORTA_SHOT_DIR=" + lab::env("ZORTA_SHOT_DIR"));
    lab::RunResult r = pair.runInnerTest(env);
    capture.stop();
    ASSERT_TRUE(lab::innerPassed(r)) << r.describe();
    const auto rows = capture.fields({"arp.src.proto_ipv4"}, "arp.opcode == 1");
    int ours = 0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 1u);
        ours += row[0] == "198.51.100.20" || row[0] == "198.51.100.21" || row[0] == "198.51.100.22";
    }
    EXPECT_GE(ours, kUsers) << "the peer saw the users' requests";
}

// Inside: once the users were told to stop, not one more frame leaves the port (the
// kernel counts every frame sent on it, so no clock is needed to tell before from
// after); a second and a half of looking, after `then` (what else ends) has run.
void expectNothingSentAfterTheStop(const lab::LabInfo& info, const std::function<void()>& then = {})
{
    const uint64_t sent = lab::linkCounter(info.emuIf, "tx_packets");
    if (then) then();
    pump(1500ms);
    EXPECT_EQ(lab::linkCounter(info.emuIf, "tx_packets"), sent) << "frames left the port after the stop";
}

TEST(DeviceTreeLab, PortPageTrafficAndAnImportedArpProjectStartedAndStopped)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        ASSERT_EQ(lab::prepareEmulatorPort(info), "");
        Window w;
        ASSERT_EQ(w.ports(), QStringList{"zte0"});
        EXPECT_EQ(w.stack->currentIndex(), 2);
        using R = PortManagerWgt;
        EXPECT_EQ(w.portPage()->valueLabel(R::Address)->text(), "198.51.100.1");
        EXPECT_EQ(w.portPage()->valueLabel(R::Mtu)->text(), "1500");
        EXPECT_EQ(w.portPage()->valueLabel(R::LinkType)->text(), "EN10MB (Ethernet)");

        ProtocolHandler* ports = ProtocolHandler::instance();
        tDevStat before;
        ASSERT_TRUE(ports->GetStatistics("zte0", before));
        const size_t samplesBefore = ports->GetDev(std::string("zte0"))->GetStats().size();
        // Traffic from the peer: five pings of the port's own address.
        lab::RunResult pinged = info.inPeer(labping::pingCommand(info.emuIp, 5));
        EXPECT_EQ(pinged.exitCode, 0) << pinged.describe();
        // The port samples its counters on its own clock: a new sample comes after the pings.
        EXPECT_TRUE(pumpUntil([&] { return ports->GetDev(std::string("zte0"))->GetStats().size() > samplesBefore; }))
            << "no new sample of the port's counters";
        tDevStat after;
        ASSERT_TRUE(ports->GetStatistics("zte0", after));
        // veth does not count frames by kind: the page says so rather than show a figure.
        EXPECT_FALSE(after.known(tDevStat::kInUcast));
        EXPECT_TRUE(pumpUntil([&] { return w.portPage()->statistics()->toPlainText().contains("接收单播包个数:\n—"); }))
            << "the page refreshes its counters while shown";

        // For review: the tree and the port page with the pings in its chart.
        const QString shots = qEnvironmentVariable("ZORTA_SHOT_DIR");
        if (!shots.isEmpty()) {
            w.view->expandAll();
            pump(1500ms);
            EXPECT_TRUE(w.frame.grab().save(shots + "/device-tree-port-zte0.png"));
        }

        QTemporaryDir files;
        const QString file = writeArpProjectFile(*w.user(), files.path());
        ASSERT_FALSE(file.isEmpty());
        w.nav->askImportFiles = [&](const QString&) { return QStringList{file}; };
        w.nav->onNew();
        EXPECT_EQ(w.box(), "成功导入1个配置！");
        QUIMessageBox::Instance()->hide();
        auto user = w.user();
        ASSERT_EQ(user->count(), 1);
        user->setCurrentIndex(0);
        w.view->expandAll();
        w.view->setCurrentIndex(w.model.index(0, 0, w.portNode()));
        w.nav->onStart();
        EXPECT_EQ(w.box(), "");
        EXPECT_EQ(w.stack->currentIndex(), 4);
        EXPECT_TRUE(w.stop->isEnabled());
        auto packer = user->ProtoHandle();
        ASSERT_TRUE(packer);
        const int current = w.results()->stack()->currentIndex();
        ASSERT_GE(current, 0);
        EXPECT_EQ(packer->getObserver(), w.results()->page(current).observer) << "the monitor is notified";
        EXPECT_TRUE(pumpUntil([&] { return packer->succCount() >= uint32_t(kUsers); }));
        EXPECT_EQ(packer->succCount(), uint32_t(kUsers));
        EXPECT_GT(w.results()->page(current).widget->findChild<QAbstractItemView*>()->model()->rowCount(), 0);

        w.nav->onStop();
        EXPECT_FALSE(user->IsStart());
        EXPECT_TRUE(w.start->isEnabled());
        expectNothingSentAfterTheStop(info);
        return;
    }
    ZORTA_LAB_REQUIRE();
    expectArpRequests("dtree");
}

// The main window closed while an ARP project runs on zte0: the users stop at once and
// the program's side ends cleanly.
TEST(DeviceTreeLab, ClosingTheWindowWhileUsersRunStopsThemAtOnce)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        ASSERT_EQ(lab::prepareEmulatorPort(info), "");
        mainwindowtest::sandbox();
        mainwindowtest::clearStore();
        registerForPages();  // the window makes its own pages
        auto w = std::make_unique<MainWindow>();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        NavModel* model = w->treeModel();
        const QModelIndex board = model->index(0, 0, model->index(0, 0));
        ASSERT_EQ(model->rowCount(board), 1);
        const QModelIndex portNode = model->index(0, 0, board);
        ASSERT_EQ(portNode.data().toString(), "zte0");
        auto user = ZortaNavi::nodeAt(portNode)->NUser();
        QTemporaryDir files;
        const QString file = writeArpProjectFile(*user, files.path(), true);
        ASSERT_FALSE(file.isEmpty());
        w->treeView()->setCurrentIndex(portNode);
        w->navigator()->askImportFiles = [&](const QString&) { return QStringList{file}; };
        w->navigator()->onNew();
        QUIMessageBox::Instance()->hide();
        ASSERT_GE(user->count(), 1);
        user->setCurrentIndex(user->count() - 1);
        w->navigator()->onStart();
        auto packer = user->ProtoHandle();
        ASSERT_TRUE(packer);
        ASSERT_TRUE(user->IsStart());
        EXPECT_TRUE(pumpUntil([&] { return packer->succCount() >= uint32_t(kUsers); }));
        pump(1000ms);  // the users go on asking
        ASSERT_TRUE(user->IsStart()) << "still running when the window closes";

        EXPECT_TRUE(w->close());
        EXPECT_FALSE(packer->IsStart());
        EXPECT_FALSE(NetuserManager::instance()->AnyRunning());
        expectNothingSentAfterTheStop(info, [&] { w.reset(); });
        return;
    }
    ZORTA_LAB_REQUIRE();
    expectArpRequests("dtreeclose");
}

// The real program in the emulator namespace shows the port page of zte0 at start;
// with the peer's datagrams in its counters and chart it is photographed for review.
TEST(DeviceTreeLab, TheProgramShowsThePortPageOfTheLabPort)
{
    LABSHOT_REQUIRE();
    lab::LabPair pair("dtreeapp");
    ASSERT_TRUE(pair.ok()) << pair.error();
    auto traffic = pair.peer().spawn(
        {"/usr/bin/python3", "-c",
         "import socket, time\n"
         "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
         "for i in range(120):\n"
         "    s.sendto(b'x' * (100 + 40 * (i % 8)), ('" + pair.info().emuIp + "', 9))\n"
         "    time.sleep(0.2)\n"});
    ASSERT_TRUE(traffic);
    QTemporaryDir work;
    const QString shot = labshot::shotFolder() + "/port-page-zte0.png";
    QFile::remove(shot);
    // The first port's page is what the window shows at start; a click on its node
    // (where it sits on this screen) shows it as chosen by the operator.
    const labshot::Run run = labshot::runProgram(pair, work.path(), QByteArray(),
                                                 {"sleep 2", "click 76 143", "sleep 3", "shot " + shot.toStdString()});
    EXPECT_TRUE(run.result.ok()) << run.result.describe();
    EXPECT_TRUE(run.log.contains("name = zte0")) << "the program found the lab's port: " << run.log.toStdString();
    ASSERT_TRUE(QFile::exists(shot)) << run.result.describe();
    EXPECT_GT(labshot::colours(shot), 50) << "the grab looks blank";
    labshot::keepCopy(shot);
}

// Takes CAP_NET_RAW out of this process's sets: a root without it cannot capture.
bool dropNetRaw()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const uint32_t bit = 1u << CAP_NET_RAW;
    data[0].effective &= ~bit;
    data[0].permitted &= ~bit;
    data[0].inheritable &= ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

TEST(DeviceTreeLab, AStartWithoutCaptureRightsSaysSo)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        ASSERT_EQ(lab::prepareEmulatorPort(info), "");
        ASSERT_TRUE(dropNetRaw());
        Window w;
        ASSERT_EQ(w.ports(), QStringList{"zte0"});
        QTemporaryDir files;
        const QString file = writeArpProjectFile(*w.user(), files.path());
        ASSERT_FALSE(file.isEmpty());
        std::string why;
        ASSERT_TRUE(w.user()->Import(file.toStdString(), &why)) << "an import needs no capture rights: " << why;
        w.user()->setCurrentIndex(w.user()->count() - 1);
        w.view->setCurrentIndex(w.portNode());
        w.nav->onStart();
        EXPECT_TRUE(w.box().contains("CAP_NET_RAW")) << w.box().toStdString();
        EXPECT_FALSE(w.user()->IsStart());
        EXPECT_TRUE(w.start->isEnabled());
        EXPECT_FALSE(w.stop->isEnabled());
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("dtreecap");
    ASSERT_TRUE(pair.ok()) << pair.error();
    lab::RunResult r = pair.runInnerTest();
    EXPECT_TRUE(lab::innerPassed(r)) << r.describe();
}

}  // namespace
