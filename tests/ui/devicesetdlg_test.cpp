// The emulator page of a port: its device table (live states and counts without a
// click), add/edit/delete/start/stop as an operator does them, and the layer tree.
#include "ui/config/devicesetdlg.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>

#include "engine/fakeengine.h"
#include "engine/netuser.h"
#include "engine/projectset.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "protocols/udpset.h"
#include "records/datasetlayer.h"
#include "ui/config/devadddlg.h"
#include "ui/config/devdevset.h"
#include "ui/config/devicetablemodel.h"
#include "ui/config/devnode.h"
#include "ui/config/numberedit.h"
#include "ui/kit/quimessagebox.h"
#include "ui/kit/tablewidget.h"
#include <QLabel>
#include <QMenu>
#include "ui/main/registertype.h"

using namespace enginetest;

namespace {

tPortSet port() { return tPortSet(tHostSet("localhost", "", "", 0), 0, "veth-list", "veth-list"); }

std::vector<std::vector<uint8_t>> images(ProjectSet& p)
{
    std::vector<std::vector<uint8_t>> out;
    for (tDataSet* l = p.getLayer()->getFirstLayer(); l; l = l->NextLayer())
        out.push_back(l->storeImage());
    return out;
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// A test packer on the fake port, installed as a project's running packer.
struct FakeRun {
    FakeRun(ProjectSet& project, int users, int loop, int sendMs, int maxTime = 2) : project(project)
    {
        layer = std::make_shared<TestLayer>();
        layer->options.waitReply = 0;  // every send succeeds at once
        layer->setPortLink(&link);
        layer->setDesc("veth-list");
        tDevSet d = makeDev(users, users, loop, maxTime);
        d.send_inval = sendMs;
        layer->setDev(d, makeTemplate());
        project.setPacker(layer);
    }
    // The packer goes before the fake port it talks to.
    ~FakeRun()
    {
        project.setPacker(nullptr);
        layer.reset();
    }
    ProjectSet& project;
    FakePort link;
    std::shared_ptr<TestLayer> layer;
};

class DeviceListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registerType();
        protocols::registerPackers();
        protocols::registerRecords();
    }
    void SetUp() override
    {
        user = std::make_shared<NetUser>(port());
        page.setUser(user);
        page.showUser();
        page.resize(900, 400);
        page.show();
        tester = std::make_unique<QAbstractItemModelTester>(
            page.tableModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    std::shared_ptr<ProjectSet> addProject(unsigned short proto)
    {
        auto p = user->allocSet();
        p->setProto(tProtoSet(proto));
        page.tableModel()->addDevice(p);
        return p;
    }
    QString cell(int row, int column) const
    {
        return page.tableModel()->index(row, column).data().toString();
    }
    // Runs the wizard the page opens, doing what act says before it returns.
    void whenWizardOpens(std::function<void(DevAddDlg*)> act)
    {
        QTimer::singleShot(0, &page, [this, act] {
            settle();
            act(page.wizard());
        });
    }

    std::shared_ptr<NetUser> user;
    DeviceSetDlg page;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(DeviceListTest, EmptyPortShowsElevenHeadersAndAnAddedDeviceIsCurrent)
{
    page.showUser();
    DeviceTableModel* m = page.tableModel();
    EXPECT_EQ(m->rowCount(), 0);
    ASSERT_EQ(m->columnCount(), 11);
    QStringList headers;
    for (int c = 0; c < 11; ++c)
        headers << m->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"设备名称", "仿真协议", "状态", "设备角色", "设备总数", "用户数",
                                    "并发用户数", "发送间隔(ms)", "成功", "失败", "平均耗时(ms)"}));

    addProject(PROTO_ICMP);
    whenWizardOpens([](DevAddDlg* w) { QTest::mouseClick(w->okButton(), Qt::LeftButton); });
    QTest::mouseClick(page.addButton(), Qt::LeftButton);
    settle();

    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_EQ(user->currentIndex(), 1);
    EXPECT_EQ(page.table()->currentIndex().row(), 1) << "the highlighted row is the current project";
    const QStringList row = {cell(1, 0), cell(1, 1), cell(1, 2), cell(1, 3), cell(1, 7),
                             cell(1, 8), cell(1, 9), cell(1, 10)};
    EXPECT_EQ(row, (QStringList{"Device", "DHCPv4", "停止", "无", "300", "--", "--", "--"}));
    EXPECT_EQ(m->index(1, 0).data(Qt::TextAlignmentRole).toInt(), 129);
    EXPECT_EQ(m->index(1, 5).data(Qt::TextAlignmentRole).toInt(), 132);
    EXPECT_EQ(m->index(1, 0).data(Qt::UserRole).value<std::shared_ptr<ProjectSet>>(), user->at(1));
}

TEST_F(DeviceListTest, CancelledAddChangesNothing)
{
    whenWizardOpens([](DevAddDlg* w) { QTest::mouseClick(w->cancelButton(), Qt::LeftButton); });
    page.onAdd();
    EXPECT_EQ(user->count(), 0);
    EXPECT_EQ(page.tableModel()->rowCount(), 0);
}

TEST_F(DeviceListTest, RunStateAndCountsArriveWithoutAClick)
{
    platform::ManualClock clock(std::chrono::seconds(1000));
    ClockScope scope(clock);
    auto p = addProject(PROTO_UDP);
    page.showUser();
    FakeRun run(*p, 2, 2, 3600 * 1000, 2);  // two sends per user, then it ends by itself
    QSignalSpy changed(page.tableModel(), &QAbstractItemModel::dataChanged);

    ASSERT_TRUE(run.layer->Start());
    page.updateStatus();  // what the window does when a port's run state changes
    EXPECT_EQ(cell(0, 2), "正在运行");
    EXPECT_EQ(cell(0, 8), "0");
    EXPECT_TRUE(page.tableModel()->isPolling());

    changed.clear();
    run.layer->RunTimer();
    run.layer->RunTimer();
    ASSERT_TRUE(changed.wait(2500)) << "the counts come on the 1 s timer";
    EXPECT_EQ(changed.last()[0].toModelIndex().column(), 8);
    EXPECT_EQ(changed.last()[1].toModelIndex().column(), 10);
    EXPECT_EQ(cell(0, 8), "2");
    EXPECT_EQ(cell(0, 9), "0");

    changed.clear();
    run.layer->RunTimer();
    ASSERT_FALSE(run.layer->IsStart()) << "the packer ended by itself";
    ASSERT_TRUE(changed.wait(2500));
    EXPECT_EQ(cell(0, 2), "停止");
    settle();
    EXPECT_FALSE(page.tableModel()->isPolling()) << "nothing runs: the timer stops";
}

TEST_F(DeviceListTest, StartAndStopOnThePageAnnounceTheNewState)
{
    addProject(PROTO_UDP);
    page.showUser();
    QSignalSpy status(&page, &DevCaptureDlg::statusChanged);
    page.table()->setCurrentIndex(page.tableModel()->index(0, 0));
    page.onStart();  // no port of that name: the start fails
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status[0][0].toInt(), 0);
    EXPECT_EQ(status[0][1].toInt(), user->at(0)->getPacker() && user->at(0)->getPacker()->IsStart());
    page.onStop();
    ASSERT_EQ(status.count(), 2);
    EXPECT_EQ(status[1][1].toInt(), 0);
    EXPECT_EQ(cell(0, 2), "停止");
}

TEST_F(DeviceListTest, EditingARunningDeviceStopsItAndCancelKeepsEveryByte)
{
    auto p = addProject(PROTO_DHCPV4);
    page.showUser();
    FakeRun run(*p, 2, 3, 50, 1000);
    ASSERT_TRUE(run.layer->Start());
    const auto imagesBefore = images(*p);
    const tDevSet devBefore = p->getDev();
    const tProtoSet protoBefore = p->getProto();

    whenWizardOpens([](DevAddDlg* w) {
        w->plat()->setCurrentIndex(2);
        settle();
        w->plat()->devPage()->users()->setText("9");
        w->plat()->setCurrentIndex(0);
        settle();
        w->plat()->setCurrentIndex(3);
        settle();
        QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
    });
    page.table()->setCurrentIndex(page.tableModel()->index(0, 0));
    page.onModify();
    EXPECT_FALSE(run.layer->IsStart());
    EXPECT_EQ(user->at(0), p);
    EXPECT_EQ(images(*p), imagesBefore);
    EXPECT_EQ(p->getDev(), devBefore);
    EXPECT_EQ(p->getProto(), protoBefore);
    EXPECT_EQ(cell(0, 2), "停止");
}

TEST_F(DeviceListTest, ConfirmedEditReplacesTheRowAndRepaintsIt)
{
    addProject(PROTO_DHCPV4);
    auto p = addProject(PROTO_UDP);
    page.showUser();
    QSignalSpy changed(page.tableModel(), &QAbstractItemModel::dataChanged);
    whenWizardOpens([](DevAddDlg* w) {
        w->plat()->setCurrentIndex(2);
        settle();
        NumberEdit* users = w->plat()->devPage()->users();
        users->selectAll();
        QTest::keyClicks(users, "12");
        QTest::mouseClick(w->okButton(), Qt::LeftButton);
    });
    page.table()->setCurrentIndex(page.tableModel()->index(1, 0));
    page.onModify();
    EXPECT_NE(user->at(1), p) << "the edited copy took the row";
    EXPECT_EQ(user->at(1)->getDev().user_count, 12);
    EXPECT_EQ(p->getDev().user_count, 1);
    EXPECT_EQ(cell(1, 5), "12");
    bool repainted = false;
    for (const auto& args : changed)
        repainted = repainted || (args[0].toModelIndex().row() == 1 &&
                                  args[0].toModelIndex().column() == 0 &&
                                  args[1].toModelIndex().column() == 10);
    EXPECT_TRUE(repainted);
}

TEST_F(DeviceListTest, DeletingARunningDeviceStopsItsSends)
{
    auto p = addProject(PROTO_UDP);  // held here, as a wizard holds the project it last showed
    page.showUser();
    FakeRun run(*p, 1, 3, 5, 1000);  // sends every 5 ms without end
    ASSERT_TRUE(run.layer->Start());
    QTest::qWait(60);
    ASSERT_GT(run.link.sentCount(), 0u);
    page.table()->setCurrentIndex(page.tableModel()->index(0, 0));
    page.onDel();
    EXPECT_EQ(user->count(), 0);
    const size_t after = run.link.sentCount();
    QTest::qWait(100);
    EXPECT_EQ(run.link.sentCount(), after);
    EXPECT_FALSE(run.layer->IsStart());
}

TEST_F(DeviceListTest, KeyboardMovesTheCurrentProjectAndTheTree)
{
    addProject(PROTO_DHCPV4);
    addProject(PROTO_ICMP);
    user->setCurrentIndex(0);
    page.showUser();
    EXPECT_EQ(page.table()->currentIndex().row(), 0) << "showUser selects the port's current project";
    QSignalSpy changed(&page, &DevCaptureDlg::usrChanged);
    NavModel* tree = page.getTreeModel();
    ASSERT_EQ(tree->rowCount(), 4);

    page.table()->setFocus();
    QTest::keyClick(page.table(), Qt::Key_Down);
    EXPECT_EQ(user->currentIndex(), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toInt(), 1);
    ASSERT_EQ(tree->rowCount(), 3);
    EXPECT_TRUE(tree->index(2, 0).data().toString().contains("ICMP") ||
                tree->index(2, 0).data().toString().contains("Echo"))
        << tree->index(2, 0).data().toString().toStdString();
}

TEST_F(DeviceListTest, ContextMenuOffersWhatTheClickedPlaceAllows)
{
    auto menuAt = [this](const QPoint& pos) {
        QStringList items;
        QTimer::singleShot(50, [&items] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions())
                    items << a->text();
                menu->close();
            }
        });
        page.onContextMenu(pos);
        return items;
    };
    EXPECT_EQ(menuAt(QPoint(5, 5)), QStringList{"添加仿真器"}) << "an empty port";
    addProject(PROTO_UDP);
    const QRect row = page.table()->visualRect(page.tableModel()->index(0, 1));
    EXPECT_EQ(menuAt(row.center()), (QStringList{"修改仿真器", "删除仿真器", "启动", "停止"}));
    EXPECT_EQ(menuAt(QPoint(5, row.bottom() + 40)), QStringList{"添加仿真器"});
}

TEST_F(DeviceListTest, StartWithNoRowHighlightedDoesNothing)
{
    addProject(PROTO_UDP);
    page.table()->selectionModel()->clearCurrentIndex();
    QSignalSpy status(&page, &DevCaptureDlg::statusChanged);
    page.onStart();
    EXPECT_EQ(status.count(), 0);
    EXPECT_FALSE(user->at(0)->getPacker());
    EXPECT_FALSE(QUIMessageBox::Instance()->isVisible());
}

TEST_F(DeviceListTest, AddWithoutAPortIsRefused)
{
    std::shared_ptr<NetUser> none;
    DeviceSetDlg bare;
    bare.setUser(none);
    bare.showUser();
    bare.onAdd();  // must neither crash nor open the wizard
    EXPECT_FALSE(bare.wizard()->isVisible());
    EXPECT_EQ(bare.tableModel()->rowCount(), 0);
    QUIMessageBox* box = QUIMessageBox::Instance();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->infoLabel()->text(), "没有选择用户!");
    box->hide();
}

TEST(RecordTree, AHundredThousandUsersCostAFewHundredNodes)
{
    registerType();
    protocols::registerRecords();
    auto p = std::make_shared<ProjectSet>(port());
    tDevSet d = p->getDev();
    d.user_count = 100000;
    p->setDev(d);

    RecordTreeModel tree;
    tree.showChain(p->getLayer());
    ASSERT_EQ(tree.rowCount(), 4);
    // Expanding every layer, as the dock's view does.
    for (int r = 0; r < tree.rowCount(); ++r)
        if (tree.canFetchMore(tree.index(r, 0)))
            tree.fetchMore(tree.index(r, 0));
    EXPECT_LT(tree.nodeCount(), 300);

    // A stepped field lists its first 256 users and then how many more there are.
    QModelIndex stepped;
    for (int r = 0; r < tree.rowCount() && !stepped.isValid(); ++r)
        for (int f = 0; f < tree.rowCount(tree.index(r, 0)); ++f) {
            const QModelIndex field = tree.index(f, 0, tree.index(r, 0));
            auto* node = static_cast<DevNode*>(NavModel::nodeFromIndex(field));
            if (node->itemCount() == 100000) {
                stepped = field;
                break;
            }
        }
    ASSERT_TRUE(stepped.isValid());
    EXPECT_TRUE(tree.hasChildren(stepped));
    EXPECT_EQ(tree.rowCount(stepped), 0) << "nothing is made before the row is expanded";
    tree.fetchMore(stepped);
    ASSERT_EQ(tree.rowCount(stepped), 257);
    EXPECT_EQ(tree.index(256, 0, stepped).data().toString(), QString::fromUtf8("… 99744 more"));
    EXPECT_FALSE(tree.hasChildren(tree.index(256, 0, stepped)));
    EXPECT_LT(tree.nodeCount(), 600);

    // The nodes keep the chain: the project may go while the tree still shows it.
    const QString label = tree.index(3, 0).data().toString();
    p.reset();
    EXPECT_EQ(tree.index(3, 0).data().toString(), label);
}

TEST(RecordTree, AFieldThatFailsItsCheckIsRed)
{
    registerType();
    protocols::registerRecords();
    ProjectSet p(port());
    p.setProto(tProtoSet(PROTO_UDP));
    // A source port of 0 with a well-known destination: the record's check refuses it.
    auto* rec = static_cast<tUdpSet*>(p.getLayer(PROTO_UDP));
    rec->src_port = tIntGroup(0);
    rec->dst_port = tIntGroup(53);
    tTreeIndex srcPath(-1);
    srcPath.pushTree(0);
    ASSERT_FALSE(rec->itemCheck(srcPath)) << "precondition: the source port fails its check";

    RecordTreeModel tree;
    QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
    tree.showChain(p.getLayer());
    const QModelIndex udpRoot = tree.index(2, 0);
    tree.fetchMore(udpRoot);
    EXPECT_EQ(udpRoot.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(tree.index(0, 0, udpRoot).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(tree.index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
}

}  // namespace
