// The device tree as the operator meets it: the nodes of the fake ports, the page
// each node shows, starting and stopping from the toolbar, the host menu, and
// project files exchanged with folders.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <functional>

#include "devicetreefixture.h"
#include "protocols/protonumbers.h"
#include "engine/netuser.h"
#include "engine/projectset.h"
#include "engine/protoabstract.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "records/protoset.h"
#include "ui/kit/kitresources.h"
#include "ui/kit/navlistview.h"
#include "ui/kit/quimessagebox.h"
#include "ui/kit/xstatuswidget.h"
#include "ui/main/devcapturedlg.h"
#include "ui/main/devicenavigator.h"
#include "ui/main/zortanavi.h"
#include "support/waitfor.h"

using treetest::FakeRegistry;

namespace {

QStringList childLabels(const QAbstractItemModel& m, const QModelIndex& parent)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(parent); ++r) out << m.index(r, 0, parent).data().toString();
    return out;
}

ZortaNode* nodeOf(const QModelIndex& i)
{
    return ZortaNavi::nodeAt(i);
}

TEST(DeviceTree, PortsBecomeNodesAndARefreshKeepsTheirProjects)
{
    FakeRegistry fake({});
    ZortaNavi model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.rebuild();
    ASSERT_EQ(childLabels(model, QModelIndex()), QStringList{"主机[localhost]"});
    const QModelIndex host = model.index(0, 0);
    EXPECT_EQ(childLabels(model, host), QStringList{"设备"});
    EXPECT_EQ(model.rowCount(model.index(0, 0, host)), 0);
    EXPECT_EQ(nodeOf(host)->PortSet(), nullptr) << "a host node has no port";
    EXPECT_EQ(nodeOf(model.index(0, 0, host))->PortSet(), nullptr);

    fake.setPorts({"zt-a", "zt-b"});
    model.addHost(tHostSet("LOCALHOST", "u", "p", 1));
    ASSERT_EQ(model.index(1, 0).data().toString(), "主机[LOCALHOST]");
    EXPECT_EQ(model.rowCount(model.index(1, 0)), 0) << "a host added by hand has no board, even this one";
    model.rebuild();
    ASSERT_EQ(childLabels(model, QModelIndex()), QStringList{"主机[localhost]"})
        << "hosts added by hand go with a refresh";
    const QModelIndex board = model.index(0, 0, model.index(0, 0));
    ASSERT_EQ(childLabels(model, board), (QStringList{"zt-a", "zt-b"}));
    for (int p = 0; p < 2; ++p) {
        const QModelIndex port = model.index(p, 0, board);
        EXPECT_EQ(childLabels(model, port), (QStringList{"仿真器", "仿真结果", "抓包分析"}));
        EXPECT_EQ(nodeOf(port)->fcIndex(), -1);
        for (int f = 0; f < 3; ++f) {
            EXPECT_EQ(nodeOf(model.index(f, 0, port))->fcIndex(), f);
            EXPECT_EQ(nodeOf(model.index(f, 0, port))->NUser(), nodeOf(port)->NUser());
        }
    }
    std::shared_ptr<NetUser> a = nodeOf(model.index(0, 0, board))->NUser();
    a->append(a->allocSet());
    a->setCurrentIndex(0);
    model.rebuild();
    std::shared_ptr<NetUser> again = nodeOf(model.index(0, 0, model.index(0, 0, model.index(0, 0))))->NUser();
    EXPECT_EQ(again, a) << "the same port, with its projects, after a refresh";
    EXPECT_EQ(again->count(), 1);
    EXPECT_EQ(QString::fromUtf8(again->PortSet().description), "zt-a");
}

TEST(DeviceTree, LabelsByLevel)
{
    tHostSet local("localhost", "", "", 0), ip("127.0.0.1", "", "", 0), caps("LOCALHOST", "", "", 0);
    ZortaNode host(caps, -1, nullptr);
    auto* board = new ZortaNode(caps, 0, &host);
    host.children.push_back(board);
    EXPECT_EQ(host.label(0), "主机[LOCALHOST]");
    EXPECT_EQ(board->label(0), "板卡1") << "the local-host comparison is exact";
    ZortaNode l(local, -1, nullptr), i(ip, -1, nullptr);
    ZortaNode lb(local, 0, &l), ib(ip, 0, &i);
    EXPECT_EQ(lb.label(0), "设备");
    EXPECT_EQ(ib.label(0), "设备");
    std::shared_ptr<NetUser> none;
    ZortaNode fn(none, 1, board);
    ZortaNode deeper(none, 0, &fn);
    EXPECT_EQ(deeper.level, 3);
    EXPECT_EQ(deeper.label(0), "级别3:未知") << "a function node without a port";
}

// A page that records what the window asked of it.
class SpyPage : public DevCaptureDlg {
public:
    explicit SpyPage(int n) : DevCaptureDlg(QString("page%1").arg(n)) {}
    void setUser(std::shared_ptr<NetUser>& user) override
    {
        calls << "setUser";
        DevCaptureDlg::setUser(user);
    }
    void showUser() override
    {
        calls << "showUser";
        DevCaptureDlg::showUser();
    }
    QStringList calls;
};

struct TwoFakePorts {
    TwoFakePorts() : fake({"zt-a", "zt-b"})
    {
        initKitResources();
        protocols::registerRecords();
        protocols::registerPackers();
    }
    FakeRegistry fake;
};

std::vector<DevCaptureDlg*> spyPages()
{
    std::vector<DevCaptureDlg*> pages;
    for (int i = 0; i < 6; ++i) pages.push_back(new SpyPage(i));
    return pages;
}

class Navigation : public ::testing::Test, public TwoFakePorts, public treetest::TreeWindow {
protected:
    Navigation() : TreeWindow(spyPages())
    {
        for (int i = 0; i < 6; ++i) pages.push_back(static_cast<SpyPage*>(stack->widget(i)));
        // Ports live as long as the process: every test starts from empty ones.
        NetuserManager* all = NetuserManager::instance();
        for (const char* name : {"zt-a", "zt-b", "zt-c"}) {
            auto u = all->AddUser(ZortaNavi::localHost(), name, name);
            while (u->count()) u->remove(0);
        }
        QTest::qWaitForWindowExposed(&frame);
    }
    ~Navigation() override
    {
        QUIMessageBox::Instance()->hide();
        for (TreeNode* n : model.getNodeByLevel(2))
            if (auto u = static_cast<ZortaNode*>(n)->NUser())
                for (int i = 0; i < u->count(); ++i) u->Stop(i);
    }

    void click(const QModelIndex& i, Qt::MouseButton button = Qt::LeftButton)
    {
        view->scrollTo(i);
        QTest::mouseClick(view->viewport(), button, {}, view->visualRect(i).center());
    }
    // A project of that protocol on port p, made current.
    std::shared_ptr<ProjectSet> addProject(int p, unsigned short proto)
    {
        auto u = user(p);
        auto project = u->allocSet();
        project->setProto(tProtoSet(proto));
        tDevSet d = project->getDev();
        d.send_inval = 50;
        project->setDev(d);
        u->append(project);
        u->setCurrentIndex(u->count() - 1);
        return project;
    }

    std::vector<SpyPage*> pages;
};

TEST_F(Navigation, StartShowsTheFirstPortExpandedToPorts)
{
    EXPECT_EQ(stack->currentIndex(), 2);
    EXPECT_EQ(view->currentIndex(), port(0));
    EXPECT_EQ(pages[2]->portUser(), user(0));
    EXPECT_EQ(status.message(), "zt-a");
    EXPECT_TRUE(view->isExpanded(host()));
    EXPECT_TRUE(view->isExpanded(board()));
    EXPECT_FALSE(view->isExpanded(port(0)));
    EXPECT_FALSE(start->isEnabled()) << "nothing chosen by the operator yet";
    EXPECT_FALSE(stop->isEnabled());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(port(0)).center());
    EXPECT_TRUE(start->isEnabled()) << "a port with nothing running";
    EXPECT_FALSE(stop->isEnabled());
}

TEST_F(Navigation, EachLevelShowsItsPageWithItsPort)
{
    addProject(1, PROTO_ARP);
    view->expandAll();
    struct Case {
        const char* how;
        std::function<QModelIndex()> node;
        int key;  // 0: a click on the node
        int page;
        int port;  // -1: none
    } const cases[] = {
        {"host", [&] { return host(); }, 0, 0, -1},
        {"board", [&] { return board(); }, 0, 1, -1},
        {"port b", [&] { return port(1); }, 0, 2, 1},
        {"emulator b", [&] { return fn(1, 0); }, 0, 3, 1},
        {"results b", [&] { return fn(1, 1); }, 0, 4, 1},
        {"capture b", [&] { return fn(1, 2); }, 0, 5, 1},
        {"up to port b's results", [&] { return fn(1, 1); }, Qt::Key_Up, 4, 1},
        {"up to port b's emulator", [&] { return fn(1, 0); }, Qt::Key_Up, 3, 1},
        {"up to port b", [&] { return port(1); }, Qt::Key_Up, 2, 1},
        {"up to port a's capture", [&] { return fn(0, 2); }, Qt::Key_Up, 5, 0},
        {"down to port b", [&] { return port(1); }, Qt::Key_Down, 2, 1},
        {"right-click on the board", [&] { return board(); }, Qt::RightButton, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        for (SpyPage* p : pages) p->calls.clear();
        if (c.key == Qt::RightButton)
            click(c.node(), Qt::RightButton);
        else if (c.key)
            QTest::keyClick(view, Qt::Key(c.key));
        else
            click(c.node());
        ASSERT_EQ(view->currentIndex(), c.node());
        EXPECT_EQ(stack->currentIndex(), c.page);
        EXPECT_EQ(pages[size_t(c.page)]->calls, (QStringList{"setUser", "showUser"}));
        EXPECT_EQ(pages[size_t(c.page)]->portUser(), c.port < 0 ? nullptr : user(c.port));
        EXPECT_EQ(start->isEnabled(), c.port >= 0);
        EXPECT_FALSE(stop->isEnabled());
    }
    // A running project turns the buttons round on its port's nodes.
    ASSERT_TRUE(user(1)->Start(-1));
    click(fn(1, 0));
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    click(port(0));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
}

TEST_F(Navigation, HostAndBoardPagesHideTheDocks)
{
    QSignalSpy trees(pages[0], &DevCaptureDlg::showTree);
    click(host());
    ASSERT_EQ(trees.count(), 1);
    EXPECT_EQ(trees.at(0).at(0).value<QAbstractItemModel*>(), nullptr);
}

TEST_F(Navigation, TheHostMenuOnlyAtHostLevelAndDeleteTakesTheClickedHost)
{
    nav->askHost = [](tHostSet& h) {
        h = tHostSet("192.0.2.9", "root", "pw", 22);
        return true;
    };
    nav->onAddHost();
    ASSERT_EQ(childLabels(model, QModelIndex()), (QStringList{"主机[localhost]", "主机[192.0.2.9]"}));
    EXPECT_EQ(model.rowCount(model.index(1, 0)), 0) << "a host added by hand has no board";

    auto menuTexts = [&](const QModelIndex& i, QPoint at = QPoint()) {
        QStringList texts;
        std::unique_ptr<QMenu> menu(nav->hostMenu(i.isValid() ? view->visualRect(i).center() : at));
        if (!menu) return QStringList{"no menu"};
        for (QAction* a : menu->actions()) texts << a->text() + (a->isEnabled() ? "" : " (off)");
        return texts;
    };
    EXPECT_EQ(menuTexts(board()), QStringList{"no menu"});
    EXPECT_EQ(menuTexts(port(0)), QStringList{"no menu"});
    EXPECT_EQ(menuTexts(QModelIndex(), QPoint(5, view->viewport()->height() - 5)),
              (QStringList{"刷新", "添加主机", "删除主机 (off)"}));
    EXPECT_EQ(menuTexts(model.index(1, 0)), (QStringList{"刷新", "添加主机", "删除主机"}));

    // Right-click the added host while the local host's port is current, then delete.
    click(port(0));
    std::unique_ptr<QMenu> menu(nav->hostMenu(view->visualRect(model.index(1, 0)).center()));
    ASSERT_TRUE(menu);
    menu->actions().at(2)->trigger();
    EXPECT_EQ(childLabels(model, QModelIndex()), QStringList{"主机[localhost]"});

    // Delete from the toolbar-less path: the current node must be a host.
    click(board());
    nav->onDelHost();
    EXPECT_EQ(model.rowCount(), 1) << "a board is no host";
    click(host());
    nav->onDelHost();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(Navigation, StartOnTheEmulatorRunsTheCurrentProjectAndShowsTheResults)
{
    addProject(0, PROTO_ARP);
    view->expandAll();
    click(fn(0, 0));
    for (SpyPage* p : pages) p->calls.clear();
    nav->onStart();
    EXPECT_EQ(view->currentIndex(), fn(0, 1));
    EXPECT_EQ(stack->currentIndex(), 4);
    EXPECT_TRUE(user(0)->IsStart());
    EXPECT_EQ(pages[4]->calls, (QStringList{"setUser", "showUser", "setUser", "showUser"}))
        << "shown, then shown again with the started project";
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_EQ(boxText(), "");
    ASSERT_TRUE(fake.made.count("zt-a"));
    auto device = fake.made["zt-a"];
    EXPECT_TRUE(device->isCapturing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return device->sentCount() > 0; }, testsupport::kEventLimitMs)) << "the users send";

    nav->onStop();
    EXPECT_FALSE(user(0)->IsStart());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
}

TEST_F(Navigation, StartAndStopFollowARunStartedOnAPageOrEndedByItself)
{
    auto project = addProject(0, PROTO_ARP);
    tDevSet d = project->getDev();
    d.timeout = 100;  // nobody answers: three short attempts, then the run ends
    d.max_time = 3;
    project->setDev(d);
    view->expandAll();
    click(fn(0, 0));
    ASSERT_TRUE(start->isEnabled());
    ASSERT_FALSE(stop->isEnabled());

    // The device list starts and stops its rows itself, and says so.
    ASSERT_TRUE(user(0)->Start(0));
    emit pages[3]->statusChanged(0, 1);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    user(0)->Stop(0);
    emit pages[3]->statusChanged(0, 0);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());

    // Started from the toolbar, the run ends by itself: Stop does not stay enabled.
    nav->onStart();
    ASSERT_TRUE(stop->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !user(0)->IsStart(); }, testsupport::kEventLimitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return start->isEnabled() && !stop->isEnabled(); }, testsupport::kEventLimitMs));
}

TEST_F(Navigation, AFailedStartSaysWhyAndLeavesStartEnabled)
{
    struct Case {
        const char* how;
        std::function<void()> prepare;
        std::function<QModelIndex()> node;
        QString reason;  // part of the box's text; empty: no box
    } const cases[] = {
        {"port that cannot open",
         [&] {
             addProject(1, PROTO_ARP);
             fake.made["zt-b"]->openResult = false;
         },
         [&] { return fn(1, 0); }, "fake failure"},
        {"no current project", [&] { user(0)->setCurrentIndex(-1); }, [&] { return fn(0, 2); },
         "没有选择配置"},
        {"port node acts as its emulator", [&] {}, [&] { return port(1); }, "fake failure"},
        {"board does nothing", [&] {}, [&] { return board(); }, ""},
    };
    view->expandAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        QUIMessageBox::Instance()->hide();
        c.prepare();
        click(c.node());
        const int pageBefore = stack->currentIndex();
        nav->onStart();
        if (c.reason.isEmpty()) {
            EXPECT_EQ(boxText(), "");
            EXPECT_EQ(stack->currentIndex(), pageBefore);
            EXPECT_EQ(view->currentIndex(), c.node());
            continue;
        }
        EXPECT_TRUE(boxText().contains(c.reason)) << boxText().toStdString();
        EXPECT_TRUE(boxText().startsWith("启动失败"));
        EXPECT_EQ(stack->currentIndex(), 4);
        auto u = nodeOf(view->currentIndex())->NUser();
        EXPECT_FALSE(u->IsStart());
        EXPECT_TRUE(start->isEnabled());
        EXPECT_FALSE(stop->isEnabled());
    }
}

TEST_F(Navigation, ARefreshLeavesRunningDevicesRunningAndSending)
{
    addProject(0, PROTO_ARP);
    view->expandAll();
    click(fn(0, 0));
    nav->onStart();
    ASSERT_TRUE(user(0)->IsStart());
    std::shared_ptr<NetUser> a = user(0);
    auto before = fake.made["zt-a"];
    ASSERT_TRUE(QTest::qWaitFor([&] { return before->sentCount() > 0; }, testsupport::kEventLimitMs));

    bool asked = false;
    treetest::onModal([&](QDialog*) { asked = true; });
    nav->onUpdate();
    QTest::qWait(50);
    EXPECT_FALSE(asked) << "nothing to ask: the refresh stops nothing";
    EXPECT_EQ(childLabels(model, board()), (QStringList{"zt-a", "zt-b"}));
    EXPECT_EQ(user(0), a);
    EXPECT_TRUE(a->IsStart());
    EXPECT_EQ(view->currentIndex(), fn(0, 1)) << "the results node stays chosen";
    EXPECT_EQ(stack->currentIndex(), 4);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    // The port's device was opened anew: the users go on sending through it.
    auto after = fake.made["zt-a"];
    ASSERT_NE(after, before);
    EXPECT_TRUE(after->isCapturing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return after->sentCount() > 0; }, testsupport::kEventLimitMs)) << "sends go on";

    // Stop, from the tree as it is now, stops that device.
    nav->onStop();
    EXPECT_FALSE(a->IsStart());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());

    // A node that is gone after the refresh leaves nothing to start or stop.
    click(port(1));
    ASSERT_TRUE(start->isEnabled());
    fake.setPorts({"zt-a"});
    nav->onUpdate();
    EXPECT_EQ(childLabels(model, board()), QStringList{"zt-a"});
    EXPECT_FALSE(view->currentIndex().isValid());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
}

// Project files: folders with blanks and Chinese in their names.
class ProjectFiles : public Navigation {
protected:
    ProjectFiles()
    {
        base = tmp.path() + "/导出 目录";
        previousHandler = qInstallMessageHandler(&ProjectFiles::collect);
        logged().clear();
        statusLines().clear();
    }
    ~ProjectFiles() override { qInstallMessageHandler(previousHandler); }

    static QStringList& logged()
    {
        static QStringList lines;
        return lines;
    }
    // What the main window would show in the status bar's message area.
    static QStringList& statusLines()
    {
        static QStringList lines;
        return lines;
    }
    static void collect(QtMsgType type, const QMessageLogContext& ctx, const QString& text)
    {
        const QString category = QString::fromUtf8(ctx.category);
        if (type == QtWarningMsg || type == QtCriticalMsg)
            logged() << category + "|" + text;
        if (type == QtInfoMsg && category != "system" && category != "default")
            statusLines() << category + "|" + text;
    }

    QTemporaryDir tmp;
    QString base;
    QtMessageHandler previousHandler = nullptr;
};

TEST_F(ProjectFiles, TwoPortsExportedAndImportedIntoAThird)
{
    addProject(0, PROTO_ARP);
    addProject(1, PROTO_DHCPV4);
    addProject(1, PROTO_IGMP);
    nav->askExportFolder = [&](const QString&) { return base; };
    nav->onDirect();
    EXPECT_EQ(boxText(), QString("成功导出2个端口的配置！保存在%1").arg(base));
    EXPECT_EQ(QDir(base + "/zt-a").entryList(QDir::Files), QStringList{"0_ARP.ini"});
    EXPECT_EQ(QDir(base + "/zt-b").entryList(QDir::Files), (QStringList{"0_DHCPv4.ini", "1_IGMP.ini"}));

    // A third port appears; a corrupt copy joins the files to import.
    fake.setPorts({"zt-a", "zt-b", "zt-c"});
    QUIMessageBox::Instance()->hide();
    nav->onUpdate();
    treetest::writeText(base + "/坏 文件.ini", "[BASE]\nproto=XYZ\n");
    QFile::copy(base + "/zt-a/0_ARP.ini", base + "/bad base64.ini");
    {
        QFile f(base + "/bad base64.ini");
        f.open(QIODevice::ReadOnly);
        QByteArray text = f.readAll();
        f.close();
        const int at = text.indexOf("Ethernet=") + 9;
        text.replace(at, 4, "!!!!");
        treetest::writeText(base + "/bad base64.ini", text);
    }
    QString startFolder;
    nav->askImportFiles = [&](const QString& folder) {
        startFolder = folder;
        return QStringList{base + "/zt-a/0_ARP.ini", base + "/坏 文件.ini", base + "/zt-b/1_IGMP.ini",
                           base + "/bad base64.ini"};
    };
    click(port(2));
    for (SpyPage* p : pages) p->calls.clear();
    QUIMessageBox::Instance()->hide();
    nav->onNew();
    EXPECT_EQ(startFolder, base) << "import starts in the folder saved to last";
    EXPECT_EQ(boxText(), "成功导入2个配置！");
    auto c = user(2);
    ASSERT_EQ(c->count(), 2);
    EXPECT_EQ(c->at(0)->getProto().name(), "ARP");
    EXPECT_EQ(c->at(1)->getProto().name(), "IGMP");
    EXPECT_EQ(pages[2]->calls, (QStringList{"setUser", "showUser"})) << "the page shows the new projects";
    QStringList failed = logged().filter("导入配置|");
    ASSERT_EQ(failed.size(), 2) << failed.join("\n").toStdString();
    EXPECT_TRUE(failed[0].contains("坏 文件.ini: ")) << failed[0].toStdString();
    EXPECT_TRUE(failed[1].contains("bad base64.ini: ")) << failed[1].toStdString();
    for (const QString& line : failed) EXPECT_GT(line.section(".ini: ", 1).size(), 3) << "with its reason";
}

// A project file is read off the GUI thread: the window's events go on while
// it is read (a large file takes seconds), and a box says which file it is.
TEST_F(ProjectFiles, TheWindowKeepsAnsweringWhileAFileIsRead)
{
    addProject(0, PROTO_DHCPV4);
    nav->askExportFolder = [&](const QString&) { return base; };
    nav->onDirect();
    nav->askImportFiles = [&](const QString&) { return QStringList{base + "/zt-a/0_DHCPv4.ini"}; };
    click(port(1));
    QUIMessageBox::Instance()->hide();
    bool importing = true;
    bool answered = false;
    QString said;
    QTimer::singleShot(0, [&] {
        answered = importing;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* box = qobject_cast<QProgressDialog*>(w)) {
                said = box->labelText();
                const QString dir = qEnvironmentVariable("ZORTA_SHOT_DIR");
                if (!dir.isEmpty()) {
                    box->show();
                    box->grab().save(dir + "/import-progress.png");
                }
            }
    });
    nav->onNew();
    importing = false;
    EXPECT_TRUE(answered) << "the window's events waited until the file was read";
    EXPECT_EQ(said, "正在导入第1个配置(共1个): 0_DHCPv4.ini");
    EXPECT_EQ(boxText(), "成功导入1个配置！");
    ASSERT_EQ(user(1)->count(), 1);
    EXPECT_EQ(user(1)->at(0)->getProto().name(), "DHCPv4");
}

// A file that gives a key more than once imports with its last value, and the
// log dock says which key, how often, and in which file.
TEST_F(ProjectFiles, AKeyGivenMoreThanOnceIsNamedAfterTheImport)
{
    addProject(0, PROTO_ARP);
    nav->askExportFolder = [&](const QString&) { return base; };
    nav->onDirect();
    const QString file = base + "/repeated.ini";
    {
        QFile f(base + "/zt-a/0_ARP.ini");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        const int at = text.indexOf("\nusloop=") + 1;
        ASSERT_GT(at, 0);
        const QByteArray line = text.mid(at, text.indexOf('\n', at) + 1 - at);
        text.insert(at, line.repeated(999));
        treetest::writeText(file, text);
    }
    nav->askImportFiles = [&](const QString&) { return QStringList{file}; };
    click(port(1));
    QUIMessageBox::Instance()->hide();
    logged().clear();
    nav->onNew();
    EXPECT_EQ(boxText(), "成功导入1个配置！");
    ASSERT_EQ(user(1)->count(), 1);
    const QStringList said = logged().filter("导入配置|");
    ASSERT_EQ(said.size(), 1) << said.join("\n").toStdString();
    EXPECT_EQ(said[0], "导入配置|" + file + ": 节'DEV'的键'usloop'出现1000次, 只取最后一个值");
}

TEST_F(ProjectFiles, ImportRefusalsAndNothingChosen)
{
    addProject(0, PROTO_ARP);
    nav->askExportFolder = [&](const QString&) { return base; };
    nav->onDirect();
    const QString file = base + "/zt-a/0_ARP.ini";
    int asked = 0;
    nav->askImportFiles = [&](const QString&) {
        ++asked;
        return QStringList{file};
    };
    click(board());
    QUIMessageBox::Instance()->hide();
    nav->onNew();
    EXPECT_EQ(boxText(), "没有选择端口!");
    EXPECT_EQ(user(0)->count(), 1);

    nav->askImportFiles = [&](const QString&) { return QStringList(); };
    click(port(0));
    QUIMessageBox::Instance()->hide();
    nav->onNew();
    EXPECT_EQ(boxText(), "") << "nothing chosen, nothing said";

    nav->askImportFiles = [&](const QString&) { return QStringList{base + "/missing.ini"}; };
    nav->onNew();
    EXPECT_EQ(boxText(), "没有可导入配置!");
    EXPECT_EQ(user(0)->count(), 1);
}

TEST_F(ProjectFiles, TheStatusLineAfterAnImportTellsOfTheImport)
{
    addProject(0, PROTO_ARP);
    nav->askExportFolder = [&](const QString&) { return base; };
    nav->onDirect();
    ASSERT_FALSE(statusLines().isEmpty());
    ASSERT_TRUE(statusLines().last().contains("导出配置文件")) << statusLines().last().toStdString();
    const struct {
        QString file;
        QString status;
    } cases[] = {
        {base + "/zt-a/0_ARP.ini", "导入配置|成功导入1个配置！"},
        {base + "/missing.ini", "导入配置|没有可导入配置!"},
    };
    click(port(1));
    for (const auto& c : cases) {
        nav->askImportFiles = [&](const QString&) { return QStringList{c.file}; };
        QUIMessageBox::Instance()->hide();
        nav->onNew();
        ASSERT_FALSE(statusLines().isEmpty());
        EXPECT_EQ(statusLines().last(), c.status);
    }
}

TEST_F(ProjectFiles, NothingToExportStillMakesTheFolder)
{
    nav->askExportFolder = [&](const QString&) { return base + "/新 的"; };
    nav->onDirect();
    EXPECT_EQ(boxText(), "没有可导出配置!");
    EXPECT_TRUE(QDir(base + "/新 的").exists());
}

TEST_F(ProjectFiles, ASecondPortThatCannotBeWrittenStopsWithItsOwnReason)
{
    addProject(0, PROTO_ARP);
    addProject(1, PROTO_ARP);
    QDir().mkpath(base);
    treetest::writeText(base + "/zt-b", "a file where the folder goes");
    nav->askExportFolder = [&](const QString&) { return base; };
    nav->onDirect();
    EXPECT_TRUE(QFile::exists(base + "/zt-a/0_ARP.ini")) << "the first port was written";
    EXPECT_FALSE(boxText().contains("成功"));
    EXPECT_TRUE(boxText().contains("zt-b")) << boxText().toStdString();
    EXPECT_EQ(QUIMessageBox::Instance()->titleLabel()->text(), "错误");
}

TEST_F(ProjectFiles, CancelledSaveAsForgetsTheFolder)
{
    addProject(0, PROTO_ARP);
    nav->askExportFolder = [&](const QString&) { return base; };
    nav->onDirect();
    ASSERT_EQ(nav->lastExportFolder(), base);
    QString offered;
    nav->askExportFolder = [&](const QString& start) {
        offered = start;
        return QString();
    };
    QUIMessageBox::Instance()->hide();
    nav->onDirect();
    EXPECT_EQ(offered, base);
    EXPECT_EQ(nav->lastExportFolder(), "");
    EXPECT_EQ(boxText(), "") << "a cancelled choice writes nothing";
    QString importStart;
    nav->askImportFiles = [&](const QString& start) {
        importStart = start;
        return QStringList();
    };
    nav->onNew();
    EXPECT_EQ(importStart, DeviceNavigator::defaultFolder());
}

}  // namespace

namespace {

// The user's data folder of one case, in XDG_DATA_HOME for as long as it lives.
// With a sub-folder, the data folder is that folder of the case's, not made yet.
class DataHome {
public:
    explicit DataHome(const QString& sub = QString())
        : old(qgetenv("XDG_DATA_HOME")), had(qEnvironmentVariableIsSet("XDG_DATA_HOME")), sub(sub)
    {
        qputenv("XDG_DATA_HOME", (dir.path() + sub).toUtf8());
    }
    ~DataHome()
    {
        if (had)
            qputenv("XDG_DATA_HOME", old);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    QString path(const QString& rel) const { return dir.path() + sub + "/" + rel; }
    void project(const QString& folder, int ageSeconds)
    {
        treetest::writeText(path(folder + "/zt-a/0_ARP.ini"), folder.toUtf8());
        const time_t when = ::time(nullptr) - ageSeconds;
        const utimbuf times{when, when};
        ASSERT_EQ(::utime(QFile::encodeName(path(folder)).constData(), &times), 0);
    }
    QString text(const QString& rel) const
    {
        QFile f(path(rel));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir dir;
    QByteArray old;
    bool had;
    QString sub;
};

int modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Under umask 000 the default folder, the one above it and a data folder made on the way
// are their owner's only, as the port folders in them are: another user can neither
// rename a port's folder there nor plant project files where the import dialog opens.
// Folders an older run left open are closed; a link or another user's folder there is
// refused with its reason, and nothing is written through it.
TEST_F(ProjectFiles, TheDefaultFolderIsItsOwnersOnlyWhateverTheUmask)
{
    addProject(0, PROTO_ARP);
    const mode_t umaskBefore = ::umask(0);
    QTemporaryDir elsewhere;
    const QString stable = "dravik-zorta/data";
    const struct {
        const char* what;
        std::function<void(DataHome&)> plant;
        QString refused;  // empty: exported
        int homeMode;     // of the data folder itself afterwards
    } cases[] = {
        {"nothing there yet", [](DataHome&) {}, "", 0700},
        // The data folder is the user's, kept as it is; the program's own two are closed.
        {"left open to all by an older run",
         [&](DataHome& h) {
             ASSERT_EQ(::mkdir(QFile::encodeName(h.path("")).constData(), 0755), 0);
             for (const QString& f : {QString("dravik-zorta"), stable})
                 ASSERT_EQ(::mkdir(QFile::encodeName(h.path(f)).constData(), 0777), 0);
         },
         "", 0755},
        {"dravik-zorta is a link to another folder",
         [&](DataHome& h) {
             ASSERT_TRUE(QDir().mkpath(h.path("")));
             ASSERT_TRUE(QFile::link(elsewhere.path(), h.path("dravik-zorta")));
         },
         "是符号链接", 0},
        {"data belongs to another user",
         [&](DataHome& h) {
             if (::geteuid() != 0) return;
             ASSERT_TRUE(QDir().mkpath(h.path(stable)));
             ASSERT_EQ(::chown(QFile::encodeName(h.path(stable)).constData(), 65534, 65534), 0);
         },
         "属于其他用户 (uid 65534)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.refused.contains("uid") && ::geteuid() != 0) continue;  // needs root to give a folder away
        DataHome home("/share");
        c.plant(home);
        QUIMessageBox::Instance()->hide();
        nav->onSave();
        if (c.refused.isEmpty()) {
            EXPECT_EQ(boxText(), QString("成功导出1个端口的配置！保存在%1").arg(home.path(stable)));
            EXPECT_EQ(modeOf(home.path("")), c.homeMode);
            for (const QString& f : {QString("dravik-zorta"), stable, stable + "/zt-a"})
                EXPECT_EQ(modeOf(home.path(f)), 0700) << f.toStdString();
            EXPECT_EQ(modeOf(home.path(stable + "/zt-a/0_ARP.ini")), 0600);
        } else {
            EXPECT_TRUE(boxText().startsWith("无法创建导出目录,")) << boxText().toStdString();
            EXPECT_TRUE(boxText().contains(c.refused)) << boxText().toStdString();
            EXPECT_EQ(QUIMessageBox::Instance()->titleLabel()->text(), "错误");
            const QString shots = qEnvironmentVariable("ZORTA_SHOT_DIR");
            if (!shots.isEmpty())
                QUIMessageBox::Instance()->grab().save(shots + QString("/export-refused-%1.png").arg(&c - cases));
            EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "nothing through the link";
            EXPECT_FALSE(QFileInfo::exists(home.path(stable + "/zt-a"))) << "nothing in their folder";
        }
    }
    ::umask(umaskBefore);
}

}  // namespace

TEST(DataFolder, KeepsOneNameAcrossVersionsAndTakesOverTheNewestOldOne)
{
    const QString stable = "dravik-zorta/data";
    const struct {
        const char* what;
        QStringList before;       // folders with a project, the first the newest
        QString projectAfter;     // whose project the folder holds then; empty: none
        QStringList linkedOld;    // old folders that lead to the folder afterwards
    } cases[] = {
        {"first start", {}, "", {}},
        {"one old version", {"DravikZorta v1.0.0.9/data"}, "DravikZorta v1.0.0.9/data", {"DravikZorta v1.0.0.9/data"}},
        {"two old versions",
         {"DravikZorta v1.0.0.9/data", "DravikZorta v1.0.0.8/data"},
         "DravikZorta v1.0.0.9/data",
         {"DravikZorta v1.0.0.9/data"}},
        {"already kept under the stable name",
         {stable, "DravikZorta v1.0.0.9/data"},
         stable,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataHome home;
        for (int i = 0; i < c.before.size(); ++i) home.project(c.before[i], 100 * (i + 1));
        const QString oldName = QCoreApplication::applicationName();
        EXPECT_EQ(DeviceNavigator::defaultFolder(), home.path(stable));
        QCoreApplication::setApplicationName("DravikZorta v1.0.0.11");
        EXPECT_EQ(DeviceNavigator::defaultFolder(), home.path(stable)) << "the next version looks in the same place";
        QCoreApplication::setApplicationName(oldName);
        EXPECT_EQ(home.text(stable + "/zt-a/0_ARP.ini"), c.projectAfter);
        for (const QString& old : c.before) {
            if (old == stable) continue;
            const bool linked = c.linkedOld.contains(old);
            EXPECT_EQ(QFileInfo(home.path(old)).isSymLink(), linked) << old.toStdString();
            // Either way the old version still finds its projects.
            EXPECT_EQ(home.text(old + "/zt-a/0_ARP.ini"), linked ? c.projectAfter : old) << old.toStdString();
        }
    }
}
