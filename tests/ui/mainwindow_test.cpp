// The main window as an operator meets it: docks, menus, toolbar, view toggles,
// styles, the routing of every log message, the saved layouts and the tool folder.
#include "ui/main/mainwindow.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QIcon>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolBar>
#include <QTreeView>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <functional>
#include <memory>
#include <thread>

#include "devicetreefixture.h"
#include "engine/netuser.h"
#include "engine/projectset.h"
#include "mainwindowfixture.h"
#include "monitorfixture.h"
#include "programlook.h"
#include "protocols/dhcppktlayer.h"
#include "protocols/pppoepktlayer.h"
#include "protocols/packerregistry.h"
#include "protocols/protonumbers.h"
#include "protocols/recordregistry.h"
#include "ui/main/monitorpages.h"
#include "ui/main/trafficgeneratorwgt.h"
#include "ui/kit/tablewidget.h"
#include "ui/monitor/protogenerator.h"
#include "ui/monitor/protooutputmodel.h"
#include "ui/monitor/generatorpages.h"
#include "ui/capture/capturewgt.h"
#include "ui/config/devicesetdlg.h"
#include "ui/kit/kitresources.h"
#include "ui/kit/navlistview.h"
#include "ui/kit/quimessagebox.h"
#include "ui/kit/quiwidget.h"
#include "ui/kit/xstatuswidget.h"
#include "ui/main/devcapturedlg.h"
#include "ui/main/errcheck.h"
#include "ui/main/filereaderdlg.h"
#include "ui/main/logtablemodel.h"
#include "utils/errcode.h"
#include "utils/log.h"

using namespace mainwindowtest;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sandbox();
        initKitResources();
        clearStore();
        ErrCode::ErrMsg drop;
        while (ErrCode::dequeMsg(drop)) {
        }
        w = std::make_unique<MainWindow>();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    void TearDown() override
    {
        MainWindow::installMessageHandler(nullptr);
        w.reset();
        QUIMessageBox::Instance()->hide();
    }
    QDockWidget* dock(const char* title) const { return w->dock(QString::fromUtf8(title)); }
    std::unique_ptr<MainWindow> w;
};

QString entryText(QAction* a)
{
    if (a->isSeparator()) return QStringLiteral("—");
    if (a->menu()) return QStringLiteral(">") + a->text();
    QString t = a->text();
    if (!a->shortcut().isEmpty()) t += QStringLiteral(" [") + a->shortcut().toString() + QStringLiteral("]");
    return t;
}

QStringList entries(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions()) out << entryText(a);
    return out;
}

QMenu* menuNamed(QWidget* parent, const QString& title)
{
    for (QMenu* m : parent->findChildren<QMenu*>())
        if (m->title() == title) return m;
    return nullptr;
}

// " [key]" of a standard key, nothing where the platform binds none.
QString key(QKeySequence::StandardKey k)
{
    const QString text = QKeySequence(k).toString();
    return text.isEmpty() ? QString() : QStringLiteral(" [") + text + QStringLiteral("]");
}

TEST_F(MainWindowTest, DocksMenusAndToolbarAsBuilt)
{
    struct DockRow {
        const char* title;
        QDockWidget::DockWidgetFeatures features;
        Qt::DockWidgetArea area;
        bool visible;
    } docks[] = {
        {"主视图", QDockWidget::NoDockWidgetFeatures, Qt::RightDockWidgetArea, true},
        {"设备列表", QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable, Qt::LeftDockWidgetArea, true},
        {"日志", QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable, Qt::BottomDockWidgetArea, false},
        {"报文分析", QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable, Qt::RightDockWidgetArea, false},
    };
    for (const DockRow& r : docks) {
        SCOPED_TRACE(r.title);
        QDockWidget* d = dock(r.title);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->features(), r.features);
        EXPECT_EQ(w->dockWidgetArea(d), r.area);
        EXPECT_EQ(d->isVisible(), r.visible);
        EXPECT_EQ(d->widget()->minimumSize(), QSize(1, 1));
    }
    EXPECT_NE(dock("主视图")->titleBarWidget(), nullptr);
    EXPECT_EQ(dock("日志")->allowedAreas(), Qt::BottomDockWidgetArea);
    EXPECT_EQ(w->centralWidget(), nullptr);
    EXPECT_EQ(dock("主视图")->widget()->objectName(), "centralWidget");

    // The page stack fills the main view with six pages on the page base.
    ASSERT_EQ(w->pageStack()->count(), 6);
    EXPECT_NE(qobject_cast<DeviceSetDlg*>(w->page(MainWindow::DevicePage)), nullptr);
    EXPECT_NE(qobject_cast<CaptureWgt*>(w->page(MainWindow::CapturePage)), nullptr);
    const char* titles[] = {"主机配置", "模块配置", "端口配置", nullptr, "仿真结果", "抓包分析"};
    for (int i = 0; i < 6; ++i)
        if (titles[i]) {
            EXPECT_EQ(w->page(i)->hmiName(), QString::fromUtf8(titles[i])) << i;
        }

    const QStringList menus = {"文件(&F)", "视图(&V)", "工具(&T)", "查看(&S)", "帮助(&H)"};
    QStringList seen;
    for (QAction* a : w->menuBar()->actions()) seen << a->text();
    EXPECT_EQ(seen, menus);
    EXPECT_EQ(w->menuBar()->objectName(), "menuBar");

    const QStringList styles = {"银色", "蓝色", "浅蓝色", "深蓝色", "灰色", "浅灰色", "深灰色",
                                "黑色", "浅黑色", "深黑色", "PS黑色", "黑色扁平", "白色扁平"};
    const struct {
        const char* menu;
        QStringList entries;
    } table[] = {
        {"文件(&F)",
         {"&导入" + key(QKeySequence::New), "&导出" + key(QKeySequence::Save),
          "&另存为" + key(QKeySequence::SaveAs), ">界面风格", "—", "&关闭" + key(QKeySequence::Close)}},
        {"界面风格", styles},
        {"视图(&V)", {"&设备列表", "流量分析", "日志", "—", "保存窗口布局", "还原保存布局", "还原默认布局"}},
        {"工具(&T)", {"&网卡配置 [Shift+N]", ">&外部工具"}},
        {"&外部工具", {">&Wireshark"}},
        {"&Wireshark", {"未设置"}},
        {"查看(&S)", {"&协议支持 [Shift+P]"}},
        {"帮助(&H)",
         {"&意见反馈 [Shift+F]", "&使用说明" + key(QKeySequence::HelpContents), "—",
          "&关于" + key(QKeySequence::WhatsThis)}},
    };
    for (const auto& row : table) {
        QMenu* m = menuNamed(w.get(), QString::fromUtf8(row.menu));
        ASSERT_NE(m, nullptr) << row.menu;
        EXPECT_EQ(entries(m), row.entries) << row.menu;
    }
    for (const char* checkable : {"&设备列表", "流量分析", "日志"})
        EXPECT_TRUE(w->action(QString::fromUtf8(checkable))->isCheckable());

    auto* bar = w->findChild<QToolBar*>("btnMenu");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(w->toolBarArea(bar), Qt::TopToolBarArea);
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QStringList tools;
    for (QAction* a : bar->actions()) tools << (a->isSeparator() ? QStringLiteral("—") : a->text());
    EXPECT_EQ(tools, QStringList({"&导入", "&导出", "&另存为", "—", "刷新", "启动", "停止", "—", "&协议支持",
                                  "&意见反馈"}));
    for (QAction* a : bar->actions())
        if (!a->isSeparator()) {
            EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
        }
    EXPECT_FALSE(w->action("启动")->isEnabled());
    EXPECT_FALSE(w->action("停止")->isEnabled());

    EXPECT_EQ(w->statusBar()->height(), 25);
    bool ready = false;
    for (QLabel* l : w->statusBar()->findChildren<QLabel*>()) ready = ready || l->text() == "就绪";
    EXPECT_TRUE(ready);
    EXPECT_EQ(w->windowTitle(), QApplication::applicationDisplayName());
}

TEST_F(MainWindowTest, TheDeviceTreeShowsEveryNodeWholeAtTheFirstStart)
{
    // The first layout once gave the tree dock only the view's hint: a sliver in which
    // the ports and their pages could be neither read nor clicked.
    NavListView* view = w->treeView();
    view->expandAll();
    QApplication::processEvents();
    const QFontMetrics metrics(view->font());
    int nodes = 0;
    std::function<void(const QModelIndex&)> visit = [&](const QModelIndex& parent) {
        for (int r = 0; r < view->model()->rowCount(parent); ++r) {
            const QModelIndex i = view->model()->index(r, 0, parent);
            const QString text = i.data().toString();
            ++nodes;
            EXPECT_LE(view->visualRect(i).left() + metrics.horizontalAdvance(text), view->viewport()->width())
                << text.toStdString() << " is cut in a tree " << view->viewport()->width() << " wide";
            visit(i);
        }
    };
    visit(QModelIndex());
    EXPECT_GE(nodes, 2) << "at least the host and its board";
}

TEST_F(MainWindowTest, ViewTogglesAndDockVisibilityFollowEachOther)
{
    EXPECT_TRUE(w->action("&设备列表")->isChecked());
    EXPECT_FALSE(w->action("流量分析")->isChecked());
    EXPECT_FALSE(w->action("日志")->isChecked());

    const struct {
        const char* action;
        const char* dock;
    } pairs[] = {{"&设备列表", "设备列表"}, {"流量分析", "报文分析"}, {"日志", "日志"}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.action);
        QAction* a = w->action(QString::fromUtf8(p.action));
        QDockWidget* d = dock(p.dock);
        const bool was = d->isVisible();
        a->trigger();
        EXPECT_EQ(d->isVisible(), !was);
        EXPECT_EQ(a->isChecked(), !was);
        a->trigger();
        EXPECT_EQ(d->isVisible(), was);
        // The other way round: the dock's visibility sets the check mark.
        d->setVisible(!was);
        EXPECT_EQ(a->isChecked(), !was);
        d->setVisible(was);
        EXPECT_EQ(a->isChecked(), was);
    }

    // A page's tree fills the packet dock and shows the log; none hides both.
    QStandardItemModel model;
    model.appendRow(new QStandardItem("Ethernet II"));
    w->resize(1280, 800);  // the window's first size on a 1600x1000 screen
    QTest::qWait(20);
    emit w->page(MainWindow::DevicePage)->showTree(&model);
    EXPECT_TRUE(dock("报文分析")->isVisible());
    EXPECT_TRUE(dock("日志")->isVisible());
    EXPECT_EQ(w->packetView()->model(), &model);
    EXPECT_TRUE(w->action("流量分析")->isChecked());
    // Split below the main view, in the same area.
    EXPECT_EQ(w->dockWidgetArea(dock("报文分析")), Qt::RightDockWidgetArea);
    EXPECT_GE(dock("报文分析")->geometry().top(), dock("主视图")->geometry().bottom());
    // Shown after the window's first layout, the log still gets a row, not a header alone.
    auto* logView = dock("日志")->findChild<QTableView*>();
    ASSERT_NE(logView, nullptr);
    EXPECT_TRUE(waitUntil([&] { return logView->viewport()->height() >= logView->verticalHeader()->defaultSectionSize(); }))
        << logView->viewport()->height();
    emit w->page(MainWindow::HostPage)->showTree(nullptr);
    EXPECT_FALSE(dock("报文分析")->isVisible());
    EXPECT_FALSE(dock("日志")->isVisible());
    EXPECT_FALSE(w->action("日志")->isChecked());
}

// The log is shown with a page's tree: on a 1024x768 screen, at the window's first
// size and filling the screen, it shows a few whole rows, not a header and two rows.
TEST_F(MainWindowTest, TheLogComesWithAFewRowsOnASmallScreen)
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem("Ethernet II"));
    auto* logView = dock("日志")->findChild<QTableView*>();
    ASSERT_NE(logView, nullptr);
    for (const QSize size : {QSize(819, 614), QSize(1024, 768)}) {
        SCOPED_TRACE(size.width());
        emit w->page(MainWindow::HostPage)->showTree(nullptr);
        w->resize(size);
        QTest::qWait(20);
        emit w->page(MainWindow::DevicePage)->showTree(&model);
        const int rows = 4 * logView->verticalHeader()->defaultSectionSize();
        EXPECT_TRUE(waitUntil([&] { return logView->viewport()->height() >= rows; }))
            << logView->viewport()->height() << " for " << rows;
        EXPECT_GE(dock("主视图")->height(), w->page(MainWindow::DevicePage)->minimumSizeHint().height());
    }
}

// A window filling a 1024x768 screen: the device list's headers show whole (a table
// too narrow for them scrolls), and the list of ports left the width to the pages.
TEST_F(MainWindowTest, TheDeviceListsHeadersFitAWindowFillingA1024x768Screen)
{
    auto* stack = w->findChild<QStackedWidget*>();
    ASSERT_NE(stack, nullptr);
    stack->setCurrentIndex(MainWindow::DevicePage);
    auto* table = w->page(MainWindow::DevicePage)->findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    w->resize(819, 614);  // the first size there
    QTest::qWait(20);
    w->resize(1024, 768);
    QTest::qWait(50);
    QHeaderView* header = table->horizontalHeader();
    for (int c = 0; c < header->count(); ++c)
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c))
            << table->model()->headerData(c, Qt::Horizontal).toString().toStdString() << " is cut";
    // The window's growth went to the pages: the list of ports kept to a narrow strip.
    EXPECT_LE(w->dock("设备列表")->width(), 240);
    EXPECT_GE(table->viewport()->width(), 1024 - 260);
}

TEST_F(MainWindowTest, EachStyleEntryAppliesItsSheetsPaletteColour)
{
    QMenu* styles = menuNamed(w.get(), "界面风格");
    ASSERT_NE(styles, nullptr);
    ASSERT_EQ(styles->actions().size(), QUIWidget::styles().size());
    for (const QUIWidget::StyleInfo& s : QUIWidget::styles()) {
        SCOPED_TRACE(s.menuText.toStdString());
        QString qss;
        ASSERT_TRUE(QUIWidget::readQss(s.qssFile, qss));
        const QColor expected(qss.mid(20, 7));
        ASSERT_TRUE(expected.isValid());
        QAction* entry = nullptr;
        for (QAction* a : styles->actions())
            if (a->text() == s.menuText) entry = a;
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        EXPECT_EQ(qApp->palette().color(QPalette::Window), expected);
        EXPECT_EQ(qApp->styleSheet(), qss);
    }
    qApp->setStyleSheet(QString());
    qApp->setPalette(QApplication::style()->standardPalette());
}

// --------------------------------------------------------------------- routing

void logAs(QtMsgType type, const char* category, const QString& text)
{
    const QMessageLogger log("engine/somefile.cpp", 4711, "void Some::where()", category);
    const QByteArray utf8 = text.toUtf8();
    switch (type) {
    case QtDebugMsg:
        log.debug("%s", utf8.constData());
        break;
    case QtInfoMsg:
        log.info("%s", utf8.constData());
        break;
    case QtWarningMsg:
        log.warning("%s", utf8.constData());
        break;
    default:
        log.critical("%s", utf8.constData());
        break;
    }
}

TEST_F(MainWindowTest, EveryMessageGoesWhereItsTypeAndCategorySay)
{
    MainWindow::installMessageHandler(w.get());
    const struct {
        QtMsgType type;
        const char* category;
        bool statusBar, widget, row;
        const char* fileTag;  // null: no file line
        const char* level;
    } table[] = {
        {QtInfoMsg, "default", false, false, false, nullptr, nullptr},
        {QtInfoMsg, "system", true, false, false, nullptr, nullptr},
        {QtInfoMsg, "PacketLayer", false, true, false, nullptr, nullptr},
        {QtWarningMsg, "PacketLayer", false, true, true, "  [Warning]", "警告"},
        {QtCriticalMsg, "PacketLayer", false, true, true, "  [Error]", "严重"},
        {QtWarningMsg, "qt.qpa.xcb", false, false, true, "  [Warning]", "警告"},
        {QtDebugMsg, "PacketLayer", false, false, true, "  [Debug]", "调试"},
        {QtCriticalMsg, "default", false, false, false, "  [Error]", nullptr},
        {QtWarningMsg, "default", false, false, false, "  [Warning]", nullptr},
    };
    int n = 0;
    for (const auto& r : table) {
        const QString text = QStringLiteral("消息 %1 %s%n%x").arg(++n);
        SCOPED_TRACE(text.toStdString() + " " + r.category);
        w->statusBar()->clearMessage();
        w->statusWidget()->showMessage(QString());
        const int rows = w->logModel()->rowCount();
        const QString before = logText();
        logAs(r.type, r.category, text);
        EXPECT_EQ(w->statusBar()->currentMessage() == text, r.statusBar);
        EXPECT_EQ(w->statusWidget()->message() == text, r.widget);
        EXPECT_EQ(w->logModel()->rowCount(), rows + (r.row ? 1 : 0));
        if (r.row) {
            const QAbstractItemModel* m = w->logModel();
            EXPECT_EQ(m->index(0, 1).data().toString(), r.category);
            EXPECT_EQ(m->index(0, 2).data().toString(), QString::fromUtf8(r.level));
            EXPECT_EQ(m->index(0, 3).data().toString(), text);  // "%s%n%x" stays literal
            EXPECT_FALSE(m->index(0, 2).data(Qt::DecorationRole).value<QIcon>().isNull());
        }
        const QString added = logText().mid(before.size());
        if (r.fileTag) {
            EXPECT_TRUE(added.contains(QString::fromUtf8(r.category) + r.fileTag +
                                       "engine/somefile.cpp,void Some::where(),4711:  " + text + "\n"))
                << added.toStdString();
        } else {
            EXPECT_TRUE(added.isEmpty()) << added.toStdString();
        }
    }
    // The status bar's "system" notice goes after 500 ms.
    logAs(QtInfoMsg, "system", "保存窗口");
    EXPECT_EQ(w->statusBar()->currentMessage(), "保存窗口");
    EXPECT_TRUE(waitUntil([&] { return w->statusBar()->currentMessage().isEmpty(); }));

    // A category longer than any fixed field is kept whole.
    const QByteArray longName(100, 'M');
    logAs(QtWarningMsg, longName.constData(), "long");
    EXPECT_EQ(w->logModel()->index(0, 1).data().toString(), QString::fromLatin1(longName));
    EXPECT_TRUE(logText().contains(QString::fromLatin1(longName) + "  [Warning]"));
}

TEST_F(MainWindowTest, ScopesReportTheEngineAndThePumpDrainsOneMessageATick)
{
    MainWindow::installMessageHandler(w.get());
    utils::Logger engine("DhcpPktLayer");
    const int rows = w->logModel()->rowCount();
    {
        ErrCheck scope("启动仿真器");
        EXPECT_EQ(w->statusBar()->currentMessage(), "启动仿真器");
    }
    EXPECT_EQ(w->logModel()->rowCount(), rows);  // nothing happened in the engine
    {
        ErrCheck scope("启动仿真器");
        LOG_ERROR(engine) << "端口打不开";
    }
    ASSERT_EQ(w->logModel()->rowCount(), rows + 1);
    EXPECT_EQ(w->logModel()->index(0, 1).data().toString(), "DhcpPktLayer");
    EXPECT_EQ(w->logModel()->index(0, 2).data().toString(), "严重");
    EXPECT_EQ(w->logModel()->index(0, 3).data().toString(), "端口打不开");
    {
        ErrCheck outer("界面启动");
        {
            ErrCheck inner("更新设备");
            LOG_WARN(engine) << "没有端口";
        }
    }
    EXPECT_EQ(w->logModel()->rowCount(), rows + 3);  // reported by both scopes

    ErrCheckEvent pump;
    pump.stop();
    ErrCode::setErr(ErrCode::kToUi | 3, "PacketLayer", "第一");
    ErrCode::setErr(ErrCode::kToUi | 2, "PacketLayer", "调试不显示");
    ErrCode::setErr(ErrCode::kToUi | 1, "PacketLayer", "第二");
    ErrCode::setErr(ErrCode::kToUi | 4, "PacketLayer", "第三");
    const int before = w->logModel()->rowCount();
    pump.tick();
    EXPECT_EQ(w->logModel()->rowCount(), before + 1);
    EXPECT_EQ(w->logModel()->index(0, 3).data().toString(), "第一");
    pump.tick();  // the debug message: taken, shown nowhere
    EXPECT_EQ(w->logModel()->rowCount(), before + 1);
    EXPECT_EQ(ErrCode::queuedCount(), 2u);
    pump.tick();
    EXPECT_EQ(w->statusWidget()->message(), "第二");
    pump.tick();
    EXPECT_EQ(w->logModel()->rowCount(), before + 2);
    EXPECT_EQ(w->logModel()->index(0, 3).data().toString(), "第三");
    EXPECT_EQ(ErrCode::queuedCount(), 0u);
}

// The status widget shows the newest port event: a port that goes down after another
// came back (a warning after kept information, each in its turn from the pump).
TEST_F(MainWindowTest, TheStatusShowsTheNewestPortEvent)
{
    MainWindow::installMessageHandler(w.get());
    ErrCheckEvent pump;
    pump.stop();
    QObject::connect(&pump, &ErrCheckEvent::kept, w.get(), &MainWindow::keepInfo);
    const QString back = "端口zte0(zte0)已恢复";
    const QString down = "端口zte0(zte0)已断开: 网卡zte0已失去载波";
    ErrCode::setErr(ErrCode::kToUi | ErrCode::kKeep | 1, "DevManager", back.toStdString());
    pump.tick();
    EXPECT_EQ(w->statusWidget()->message(), back);
    ErrCode::setErr(ErrCode::kToUi | 3, "DevManager", down.toStdString());
    pump.tick();
    EXPECT_EQ(w->statusWidget()->message(), down);
    EXPECT_EQ(w->logModel()->index(0, 3).data().toString(), down);
    EXPECT_EQ(w->logModel()->index(1, 3).data().toString(), back);
    ErrCode::setErr(ErrCode::kToUi | ErrCode::kKeep | 1, "DevManager", back.toStdString());
    pump.tick();
    EXPECT_EQ(w->statusWidget()->message(), back);
}

QtMessageHandler g_recorderPrev = nullptr;
QStringList* g_recorded = nullptr;
void recorder(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (g_recorded) g_recorded->append(text);
}

TEST_F(MainWindowTest, AnotherThreadsWarningBecomesARowOnTheWindowsThread)
{
    MainWindow::installMessageHandler(w.get());
    const int rows = w->logModel()->rowCount();
    const QString before = logText();
    std::thread worker([] { logAs(QtWarningMsg, "Worker", "来自线程"); });
    worker.join();
    // The file line is written by the thread that logged; the row waits for the GUI thread.
    EXPECT_TRUE(logText().mid(before.size()).contains("Worker  [Warning]engine/somefile.cpp,void Some::where(),4711:  来自线程"));
    EXPECT_EQ(w->logModel()->rowCount(), rows);
    ASSERT_TRUE(waitUntil([&] { return w->logModel()->rowCount() == rows + 1; }));
    EXPECT_EQ(w->logModel()->index(0, 3).data().toString(), "来自线程");
    EXPECT_EQ(w->logModel()->index(0, 1).data().toString(), "Worker");

    // Once the window is gone, messages go to the handler that was there before.
    MainWindow::installMessageHandler(nullptr);
    QStringList recorded;
    g_recorded = &recorded;
    g_recorderPrev = qInstallMessageHandler(recorder);
    MainWindow::installMessageHandler(w.get());
    std::thread late([] { logAs(QtWarningMsg, "Worker", "窗口关闭前"); });
    late.join();
    w.reset();
    QCoreApplication::processEvents();  // the queued row for a deleted window is dropped
    logAs(QtWarningMsg, "PacketLayer", "窗口之后");
    std::thread after([] { logAs(QtWarningMsg, "Worker", "线程在窗口之后"); });
    after.join();
    qInstallMessageHandler(g_recorderPrev);
    g_recorded = nullptr;
    EXPECT_TRUE(recorded.contains("窗口之后")) << recorded.join('|').toStdString();
    EXPECT_TRUE(recorded.contains("线程在窗口之后"));
    EXPECT_FALSE(recorded.contains("窗口关闭前"));
}

// A program whose devices can run: the protocols' records, packers and monitors.
void setUpRunnableProgram()
{
    sandbox();
    initKitResources();
    clearStore();
    protocols::registerRecords();
    protocols::registerPackers();
    clearMonitorPages();
    registerMonitors();
}

// Start and stop from the toolbar, twice: the status names the device that runs, and
// each stop writes one stop line (the packer a restart replaces has already stopped).
TEST(MainWindowRun, TheStatusSaysWhatRunsAndEachStopIsLoggedOnce)
{
    setUpRunnableProgram();
    treetest::FakeRegistry fake({"zt-run"});
    auto w = std::make_unique<MainWindow>();
    MainWindow::installMessageHandler(w.get());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    std::shared_ptr<NetUser> port = NetuserManager::instance()->AddUser(ZortaNavi::localHost(), "zt-run", "zt-run");
    while (port->count()) port->remove(0);
    auto project = port->allocSet();
    project->setProto(tProtoSet(PROTO_DHCPV4));
    tDevSet dev = project->getDev();
    dev.send_inval = 50;
    project->setDev(dev);
    port->append(project);
    port->setCurrentIndex(0);

    NavModel* tree = w->treeModel();
    const QModelIndex emulator = tree->index(0, 0, tree->index(0, 0, tree->index(0, 0, tree->index(0, 0))));
    ASSERT_EQ(emulator.data().toString(), "仿真器");
    w->treeView()->scrollTo(emulator);
    QTest::mouseClick(w->treeView()->viewport(), Qt::LeftButton, {}, w->treeView()->visualRect(emulator).center());
    auto stopLines = [] {
        utils::LogFile::flush();
        return logText().count(QString::fromUtf8("停止仿真器"));
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int stopsBefore = stopLines();
        ASSERT_TRUE(w->action("启动")->isEnabled());
        w->action("启动")->trigger();
        ASSERT_TRUE(port->IsStart());
        QTest::qWait(100);
        EXPECT_EQ(w->statusWidget()->message(), "启动仿真器DHCPv4");
        EXPECT_EQ(stopLines(), stopsBefore) << "a start stops nothing that ran";
        w->action("停止")->trigger();
        ASSERT_FALSE(port->IsStart());
        EXPECT_EQ(stopLines(), stopsBefore + 1);
        EXPECT_EQ(w->statusWidget()->message(), "停止仿真器DHCPv4");
    }
    w->close();
    w.reset();
    clearMonitorPages();
}

// The window as small as it gets on a small screen: the log still shows each row's time,
// module and level whole (the output column stretches over what is left).
TEST_F(MainWindowTest, TheLogShowsTimeModuleAndLevelWholeInASmallWindow)
{
    MainWindow::installMessageHandler(w.get());
    w->resize(w->minimumSize());
    w->action("日志")->trigger();
    ASSERT_TRUE(waitUntil([&] { return dock("日志")->isVisible(); }));
    auto* view = qobject_cast<QTableView*>(dock("日志")->widget());
    ASSERT_NE(view, nullptr);
    logAs(QtWarningMsg, "PacketLayer", "第一条");
    QCoreApplication::processEvents();
    logAs(QtCriticalMsg, "StreamGenerator", "第二条");
    // Rows that come while the window keeps its size, and the window's next size.
    for (const QSize size : {w->size(), w->minimumSize() + QSize(1, 1)}) {
        w->resize(size);
        QCoreApplication::processEvents();
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 3; ++column) {
                const QModelIndex at = w->logModel()->index(row, column);
                QStyleOptionViewItem option;
                option.initFrom(view);
                option.font = view->font();
                option.decorationSize = view->iconSize().isValid()
                                            ? view->iconSize()
                                            : QSize(view->style()->pixelMetric(QStyle::PM_SmallIconSize),
                                                    view->style()->pixelMetric(QStyle::PM_SmallIconSize));
                const int needed = view->itemDelegate()->sizeHint(option, at).width();
                EXPECT_GE(view->columnWidth(column), needed)
                    << at.data().toString().toStdString() << " is cut at width " << w->width();
            }
        EXPECT_GT(view->columnWidth(3), 0);
    }
}

TEST(LogTableModel, PassesTheModelTesterWithHeadersLevelsAndIcons)
{
    initKitResources();
    LogTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const char* heads[] = {"时间", "模块", "级别", "输出"};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(heads[c]));
        EXPECT_EQ(model.headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    }
    EXPECT_FALSE(model.headerData(4, Qt::Horizontal).isValid());
    const struct {
        QtMsgType type;
        const char* text;
        const char* icon;
    } levels[] = {{QtDebugMsg, "调试", ":/debug.png"},
                  {QtWarningMsg, "警告", ":/warning.png"},
                  {QtCriticalMsg, "严重", ":/critical.png"},
                  {QtFatalMsg, "错误", ":/critical.png"},
                  {QtInfoMsg, "信息", ":/info.png"}};
    for (const auto& l : levels) {
        model.appendRow(l.type, "PacketLayer", QStringLiteral("text"));
        EXPECT_EQ(model.index(0, 2).data().toString(), QString::fromUtf8(l.text));
        EXPECT_TRUE(QFile::exists(l.icon));
        EXPECT_EQ(model.index(0, 2).data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
                  QIcon(l.icon).pixmap(16).toImage());
        EXPECT_FALSE(model.index(0, 1).data(Qt::DecorationRole).isValid());
    }
    model.appendRow(QtWarningMsg, "A", "older");
    model.appendRow(QtWarningMsg, "B", "newer");
    EXPECT_EQ(model.index(0, 3).data().toString(), "newer");  // newest first
    EXPECT_EQ(model.index(1, 3).data().toString(), "older");
    EXPECT_EQ(model.index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    EXPECT_FALSE(model.index(0, 3).data(Qt::TextAlignmentRole).isValid());
    EXPECT_TRUE(QDateTime::fromString(model.index(0, 0).data().toString(), "yyyy-MM-dd hh:mm:ss").isValid());

    // Qt's own messages carry no file or function: those fields stay empty.
    QMessageLogContext bare(nullptr, 0, nullptr, "default");
    const std::string line = LogTableModel::fileLine(QtCriticalMsg, bare, "x");
    EXPECT_NE(line.find("  default  [Error],,0:  x\n"), std::string::npos) << line;
    EXPECT_TRUE(LogTableModel::fileLine(QtInfoMsg, bare, "x").empty());
}

// ------------------------------------------------------------------- settings

TEST_F(MainWindowTest, CleanStartWritesTheDefaultLayoutOnly)
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "layout", "dravik-zorta");
    EXPECT_TRUE(s.fileName().startsWith(sandbox().config.path())) << s.fileName().toStdString();
    EXPECT_TRUE(s.fileName().endsWith("/layout/dravik-zorta.conf"));
    EXPECT_EQ(s.childGroups(), QStringList({"version0"}));
    s.beginGroup("version0");
    QStringList keys = s.childKeys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({"geometry", "size", "state", "wireshark"}));
    EXPECT_EQ(s.value("wireshark").toString(), QString());
    EXPECT_FALSE(s.value("state").toByteArray().isEmpty());
    EXPECT_TRUE(s.value("size").toSize().isValid());
}

TEST_F(MainWindowTest, SavedLayoutComesBackAndResetKeepsThePosition)
{
    QDockWidget* packets = dock("报文分析");
    QDockWidget* log = dock("日志");
    packets->show();
    log->show();
    w->addDockWidget(Qt::LeftDockWidgetArea, packets);
    w->action("保存窗口布局")->trigger();
    EXPECT_TRUE(QSettings(QSettings::NativeFormat, QSettings::UserScope, "layout", "dravik-zorta")
                    .childGroups()
                    .contains("version1"));

    // Moved away and hidden: the saved layout brings it back.
    w->addDockWidget(Qt::RightDockWidgetArea, packets);
    packets->hide();
    log->hide();
    w->action("还原保存布局")->trigger();
    EXPECT_EQ(w->dockWidgetArea(packets), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(packets->isVisible());
    EXPECT_TRUE(log->isVisible());
    EXPECT_TRUE(w->action("流量分析")->isChecked());
    EXPECT_TRUE(w->action("日志")->isChecked());

    // The default layout puts the packet dock back, the window stays where it is.
    w->move(w->pos() + QPoint(37, 23));
    const QPoint at = w->pos();
    w->action("还原默认布局")->trigger();
    EXPECT_EQ(w->dockWidgetArea(packets), Qt::RightDockWidgetArea);
    EXPECT_EQ(w->pos(), at);

    // A restart restores the saved layout but hides the log and packet docks again.
    w.reset();
    w = std::make_unique<MainWindow>();
    w->show();
    EXPECT_EQ(w->dockWidgetArea(dock("报文分析")), Qt::LeftDockWidgetArea);
    EXPECT_FALSE(dock("报文分析")->isVisible());
    EXPECT_FALSE(dock("日志")->isVisible());
    EXPECT_FALSE(w->action("日志")->isChecked());
}

// A layout saved with the device list closed: after a restart the view menu's check mark
// and the dock agree (the list is there to choose a port from).
TEST_F(MainWindowTest, AfterARestartTheDeviceListsCheckMarkTellsTheTruth)
{
    w->action("&设备列表")->trigger();
    ASSERT_FALSE(dock("设备列表")->isVisible());
    ASSERT_FALSE(w->action("&设备列表")->isChecked());
    w->action("保存窗口布局")->trigger();
    w.reset();
    w = std::make_unique<MainWindow>();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->action("&设备列表")->isChecked(), dock("设备列表")->isVisible());
    EXPECT_TRUE(dock("设备列表")->isVisible());
}

TEST_F(MainWindowTest, ToolFolderIsTakenOnlyWhereAnExecutableTsharkLives)
{
    QTemporaryDir root;
    auto makeFile = [&](const QString& path, bool executable) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n");
        f.close();
        ::chmod(path.toLocal8Bit().constData(), executable ? 0755 : 0644);
    };
    const QString good = root.path() + "/工具 目录";
    makeFile(good + "/tshark", true);
    makeFile(good + "/wireshark", true);
    makeFile(good + "/dumpcap", true);
    makeFile(root.path() + "/noexec/tshark", false);
    makeFile(root.path() + "/onlyws/wireshark", true);

    QAction* folder = w->action("未设置");
    ASSERT_NE(folder, nullptr);
    const struct {
        QString chosen;
        bool taken;
    } table[] = {
        {good + "/tshark", true},
        {good + "/dumpcap", false},
        {good + "/wireshark", true},
        {root.path() + "/noexec/tshark", false},
        {root.path() + "/onlyws/wireshark", false},  // no tshark beside it
        {good + "/tshark.exe", false},
        {QString(), false},  // a cancelled dialog
    };
    QString current;  // nothing set yet
    for (const auto& r : table) {
        SCOPED_TRACE(r.chosen.toStdString());
        QUIMessageBox::Instance()->hide();
        EXPECT_EQ(w->applyToolChoice(r.chosen), r.taken);
        if (r.taken) current = good;
        EXPECT_EQ(folder->text(), current.isEmpty() ? QString("未设置") : current);
        EXPECT_EQ(MainWindow::getSetValue("wireshark").toString(), current);
        EXPECT_EQ(w->toolFolder(), current);
        EXPECT_EQ(QUIMessageBox::Instance()->isVisible(), !r.taken);
        if (!r.taken) {
            EXPECT_EQ(QUIMessageBox::Instance()->infoLabel()->text(), "Wireshark路径不正确,保持原始路径！");
        }
    }
    // A tshark another user could change (or whose folder they could) is not taken
    // either: the box says which file and why.
    if (::geteuid() == 0) {
        const QString open = root.path() + "/open";
        makeFile(open + "/tshark", true);
        ::chmod(QFile::encodeName(open).constData(), 0777);
        const QString theirs = root.path() + "/theirs";
        makeFile(theirs + "/tshark", true);
        ::chown(QFile::encodeName(theirs + "/tshark").constData(), 54321, 54321);
        const struct {
            QString chosen;
            QString why;
        } refused[] = {
            {open + "/tshark", open + "/tshark 可被其他用户修改，不予运行：" + open + " 可被组或其他用户写入 (权限 0777)"},
            {theirs + "/wireshark", theirs + "/tshark 可被其他用户修改，不予运行：" + theirs + "/tshark 属于其他用户 (uid 54321)"},
        };
        for (const auto& r : refused) {
            SCOPED_TRACE(r.chosen.toStdString());
            QUIMessageBox::Instance()->hide();
            EXPECT_FALSE(w->applyToolChoice(r.chosen));
            EXPECT_EQ(folder->text(), current);
            EXPECT_EQ(MainWindow::getSetValue("wireshark").toString(), current);
            EXPECT_TRUE(QUIMessageBox::Instance()->isVisible());
            EXPECT_EQ(QUIMessageBox::Instance()->infoLabel()->text(), r.why + "\n保持原始路径！");
        }
    }
    // The next start shows the stored folder, and the default layout keeps it.
    w.reset();
    w = std::make_unique<MainWindow>();
    EXPECT_NE(w->action(good), nullptr);
    EXPECT_EQ(MainWindow::getSetValue("wireshark").toString(), good);
}

// --------------------------------------------------------------------- dialogs

TEST_F(MainWindowTest, AboutBoxShowsTheVersionAndWhatTheProgramNeedsOnLinux)
{
    QCoreApplication::setApplicationVersion("1.0.0.10");
    QString title, text;
    QSize minimum;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<FileReaderDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        title = dlg->windowTitle();
        text = dlg->browser()->toPlainText();
        minimum = dlg->minimumSize();
        dlg->reject();
    });
    w->action("&关于")->trigger();
    EXPECT_EQ(title, "关于软件");
    EXPECT_EQ(minimum, QSize(600, 350));
    for (const char* part : {"版本：1.0.0.10", "依赖", "Debian 12", "libpcap", "tshark", "3.4", "root",
                             "CAP_NET_RAW", "中文字体"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains("NPcap 1.0"));
}

// The network tool asks for 1080 × 540, more than a 1024 × 768 screen (or this test's
// screen) has: it opens as large as it may and no larger than the screen.
TEST_F(MainWindowTest, TheNetworkToolFitsTheScreen)
{
    QRect screen, frame;
    QSize minimum;
    QTimer::singleShot(0, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        ASSERT_NE(dlg, nullptr);
        screen = dlg->screen()->availableGeometry();
        frame = dlg->frameGeometry();
        minimum = dlg->minimumSize();
        qobject_cast<QDialog*>(dlg)->reject();
    });
    w->action("&网卡配置")->trigger();
    ASSERT_TRUE(screen.isValid());
    EXPECT_LE(frame.width(), screen.width());
    EXPECT_LE(frame.height(), screen.height());
    EXPECT_GE(minimum.width(), std::min(1080, screen.width() - 40)) << "as large as it may be";
    EXPECT_GE(minimum.height(), 540);
}

TEST_F(MainWindowTest, HelpOpensTheProjectsPageFromTheResources)
{
    QString text;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<FileReaderDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        text = dlg->browser()->toPlainText();
        dlg->reject();
    });
    w->action("&使用说明")->trigger();
    EXPECT_TRUE(text.contains("DravikZorta 使用说明")) << text.toStdString();
    EXPECT_TRUE(MainWindow::homePageUrl().isLocalFile());
}

}  // namespace

namespace {

uint32_t wireAddress(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

void setMac(uint8_t* mac, const char* text)
{
    unsigned b[6] = {};
    std::sscanf(text, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    for (int i = 0; i < 6; ++i) mac[i] = uint8_t(b[i]);
}

// DHCP users as a run leaves them: leases of full-length addresses, one still asking,
// one that got no answer, one refused.
void dhcpRows(PktUser& user, int i)
{
    auto& u = dynamic_cast<DHCP_User&>(user);
    u.attempt = 12 + i;
    u.succ_count = 11;
    u.fail_count = 1 + i;
    switch (i % 4) {
    case 0:
        u.state = PS_SUCCESS;
        u.step = DHCP_User::AckReceived;
        u.offered_ip = wireAddress("198.51.100.199");
        u.server_id = wireAddress("198.51.100.254");
        u.subnet_mask = wireAddress("255.255.255.128");
        u.router = wireAddress("198.51.100.129");
        u.dns = wireAddress("198.51.100.253");
        u.lease_time = 86400 + 12 * 3600;
        break;
    case 1: u.state = PS_SEND; u.step = DHCP_User::Discover; break;
    case 2: u.state = PS_TIMEOUT; break;
    default: u.state = PS_FAILED; break;
    }
}

// PPPoE users: sessions with an address and their concentrator, one in the middle of
// IPCP, one refused.
void pppoeRows(PktUser& user, int i)
{
    auto& u = dynamic_cast<PppoE_User&>(user);
    u.attempt = 12 + i;
    u.succ_count = 11;
    u.fail_count = 1 + i;
    setMac(u.server_mac, "02:5A:00:00:00:02");
    switch (i % 3) {
    case 0:
        u.state = PS_SUCCESS;
        u.ipv4 = wireAddress("203.0.113.210");
        std::strcpy(u.ac_name, "ztlab-bras");
        u.auth_protocol = 0xC223;
        u.chap_algorithm = 5;
        u.mru = 1492;
        break;
    case 1:
        u.state = PS_SEND;
        u.step = 0;
        u.ppp_protocol = 0x8021;
        u.ppp_code = 1;
        break;
    default: u.state = PS_FAILED; break;
    }
}

}  // namespace

// A window filling a 1024x768 screen shows the DHCP and PPPoE monitors whole: no
// sideways scrolling, every header and every cell in view without a cut, with a page
// of realistic rows (the vertical scroll bar takes its share too).
TEST(MainWindowSmallScreen, TheDhcpAndPppoeMonitorsFitWithoutScrollingSideways)
{
    setUpRunnableProgram();
    treetest::FakeRegistry fake({"zte0"});
    ProgramLook look;
    auto w = std::make_unique<MainWindow>();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    auto* results = qobject_cast<TrafficGeneratorWgt*>(w->page(MainWindow::ResultPage));
    ASSERT_NE(results, nullptr);
    qobject_cast<QStackedWidget*>(results->parentWidget())->setCurrentWidget(results);

    const struct {
        int proto;
        void (*fill)(PktUser&, int);
    } cases[] = {{PROTO_DHCPV4, dhcpRows}, {PROTO_PPPOE, pppoeRows}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proto);
        enginetest::FakePort port;
        std::shared_ptr<PacketLayer> packer = monitortest::makePacker(c.proto, monitortest::strategy(40), &port);
        ASSERT_TRUE(packer);
        {
            AutoLock guard(packer->userLock());
            for (int i = 0; i < packer->getUserCount(); ++i) c.fill(*packer->getUser(i), i);
        }
        ProtoGenerator* monitor = nullptr;
        for (int i = 0; i < results->pageCount(); ++i) {
            auto* page = qobject_cast<ProtoGenerator*>(results->page(i).widget);
            if (page && page->ID() == c.proto) {
                results->stack()->setCurrentIndex(i);
                packer->setUser(results->page(i).observer);
                monitor = page;
            }
        }
        ASSERT_NE(monitor, nullptr);
        w->resize(819, 614);  // the first size there
        QTest::qWait(20);
        monitor->Bind(packer);
        w->resize(1024, 768);
        QTest::qWait(300);  // the columns follow the coalesced repaint
        TableWidget* t = monitor->table();
        QHeaderView* header = t->horizontalHeader();
        ASSERT_TRUE(t->verticalScrollBar()->isVisible()) << "a page of rows";
        EXPECT_LE(header->length(), t->viewport()->width()) << "the monitor scrolls sideways";
        EXPECT_FALSE(t->horizontalScrollBar()->isVisible());
        const QFontMetrics headerFont(header->font());
        for (int col = 0; col < header->count(); ++col) {
            const QString title = t->model()->headerData(col, Qt::Horizontal).toString();
            SCOPED_TRACE(title.toStdString());
            // The title's widest line, the style sheet's padding (3 a side) and border (1),
            // and where the column sorts, the arrow's room (half the header's height).
            int text = 0;
            for (const QString& line : title.split('\n')) text = std::max(text, headerFont.horizontalAdvance(line));
            const int arrow = monitor->model()->sortsBy(col) ? header->height() / 2 : 0;
            EXPECT_GE(header->sectionSize(col), text + 7 + arrow) << "the header is cut";
            const int top = t->rowAt(0), bottom = t->rowAt(t->viewport()->height() - 1);
            ASSERT_GE(top, 0);
            ASSERT_GT(bottom, top);
            for (int row = top; row <= bottom; ++row) {
                QStyleOptionViewItem option;
                option.initFrom(t);
                option.font = t->font();
                option.features |= QStyleOptionViewItem::HasDisplay;
                const QModelIndex at = t->model()->index(row, col);
                // What the cell's painter needs for its text and margins, and the grid line.
                const int need = t->itemDelegate()->sizeHint(option, at).width() + 1;
                EXPECT_GE(header->sectionSize(col), need)
                    << "row " << row << ": " << at.data().toString().toStdString() << " is cut";
            }
        }
        monitor->Bind(nullptr);
        packer->setUser(nullptr);
    }
    w.reset();
    clearMonitorPages();
}
