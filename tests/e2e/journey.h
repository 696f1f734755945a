#pragma once
// The whole program as an operator meets it. The outer run builds the lab and starts
// this test again inside the emulator namespace on a virtual X server; there the
// program's own start-up (zortaMain, what main runs) builds the real window, pages
// and engine, and the journey drives it only through what is on screen: tree
// clicks, toolbar buttons, menus, the wizard's keys, monitor rows and menus, and
// the capture page's buttons.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QContextMenuEvent>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/lab.h"
#include "ui/kit/lockerbutton.h"
#include "ui/kit/navlistview.h"
#include "ui/kit/lockerwidget.h"
#include "ui/kit/quimessagebox.h"
#include "ui/config/devadddlg.h"
#include "ui/config/devdevset.h"
#include "ui/config/devicesetdlg.h"
#include "ui/config/devicetablemodel.h"
#include "ui/config/devprotoset.h"
#include "ui/config/numberedit.h"
#include "ui/config/protoselectmodel.h"
#include "ui/config/protosetdlg.h"
#include "ui/kit/tablewidget.h"
#include "ui/capture/capturewgt.h"
#include "ui/main/mainwindow.h"
#include "ui/main/startup.h"
#include "ui/main/trafficgeneratorwgt.h"
#include "ui/monitor/protogenerator.h"
#include "ui/monitordriver.h"
#include "ui/pagedriver.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace journey {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- the outer run

// The inner run's environment names: the program's working folder.
constexpr const char* kWorkVar = "ZORTA_JOURNEY_WORK";

// A working folder for the program (log.txt, .data) and a settings folder whose
// layout file names tshark's folder, as an operator set it on an earlier day.
struct ProgramFolders {
    lab::TempDir work;
    lab::TempDir config;
    ProgramFolders()
    {
        std::filesystem::create_directories(config.path() + "/layout");
        std::ofstream(config.file("layout/dravik-zorta.conf")) << "[version0]\nwireshark=/usr/bin\n";
    }
    std::vector<std::string> environment() const
    {
        return {std::string(kWorkVar) + "=" + work.path(), "XDG_CONFIG_HOME=" + config.path()};
    }
    std::string log() const
    {
        std::ifstream in(work.file("log.txt"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// ZORTA_JOURNEY_SCREEN=WxH (e.g. 1024x768): the journeys run on a screen of that size
// with the window filling it, as maximised, and photograph every wizard step under
// e2e-shots/WxH: the pictures to look at for that screen.
constexpr const char* kScreenVar = "ZORTA_JOURNEY_SCREEN";
inline std::string journeyScreen()
{
    const char* screen = std::getenv(kScreenVar);
    return screen ? screen : "";
}

// The running test again, inside the emulator namespace, on its own Xvfb (the xcb
// platform, so that window-system events, focus and modality are real).
inline lab::RunResult runOnDisplay(lab::LabPair& pair, const ProgramFolders& folders,
                                   std::vector<std::string> env, std::chrono::milliseconds timeout)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    lab::RunResult none;
    if (!test || n <= 0) {
        none.error = "no running test to re-execute";
        return none;
    }
    env.push_back("ZORTA_JOURNEY=1");
    env.push_back("QT_QPA_PLATFORM=xcb");
    for (const std::string& e : pair.info().environment()) env.push_back(e);
    for (const std::string& e : folders.environment()) env.push_back(e);
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string screen = journeyScreen().empty() ? "1280x900" : journeyScreen();
    if (!journeyScreen().empty()) env.push_back(std::string(kScreenVar) + "=" + screen);
    return pair.emu().exec({"xvfb-run", "-a", "-s", "-screen 0 " + screen + "x24 -nolisten tcp", self, filter,
                            "--gtest_color=no"},
                           timeout, env);
}

// Skips (fails under CI) when the virtual X server is missing.
#define ZORTA_JOURNEY_REQUIRE()                                                            \
    do {                                                                                   \
        ZORTA_LAB_REQUIRE();                                                               \
        if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1") != 0) { \
            if (::lab::ciMode())                                                           \
                FAIL() << "xvfb-run is missing (scripts/setup.sh installs it)";            \
            else                                                                           \
                GTEST_SKIP() << "xvfb-run is missing: run scripts/setup.sh";               \
        }                                                                                  \
    } while (0)

// ---------------------------------------------------------------- the inner run

inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limit.count())
            return false;
        QTest::qWait(50);
    }
    return true;
}

inline std::function<void()>& startHook()
{
    static std::function<void()> hook;
    return hook;
}

// Called by every QApplication's constructor: the journey begins once the event loop runs.
inline void onApplication()
{
    if (std::function<void()> hook = startHook())
        QTimer::singleShot(0, hook);
}

inline MainWindow* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<MainWindow*>(w))
            return m;
    return nullptr;
}

// The window's close button pressed as a window manager passes it on: WM_DELETE_WINDOW
// sent to the window from a connection of its own to the X server.
inline void closeFromWindowManager(QWidget* window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c)) << "no X display";
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        free(r);
        return a;
    };
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // A round trip before leaving: the server has sent the event on when it answers.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// Runs what main runs, in the working folder the outer run chose, calling drive once
// the main window is exposed; the window is closed after drive when drive left it open.
// The program's exit code.
inline int runProgram(const std::function<void(MainWindow&)>& drive)
{
    static const bool hooked = (qAddPreRoutine(&onApplication), true);
    (void)hooked;
    if (const char* work = std::getenv(kWorkVar))
        QDir::setCurrent(QString::fromLocal8Bit(work));
    startHook() = [&drive] {
        MainWindow* w = mainWindow();
        if (!w || !QTest::qWaitForWindowExposed(w, int(std::chrono::milliseconds(lab::kPeerStartLimit).count()))) {
            ADD_FAILURE() << "the main window did not appear";
        } else {
            if (!journeyScreen().empty()) {
                w->setGeometry(w->screen()->availableGeometry());
                QTest::qWait(300);
            }
            w->activateWindow();
            drive(*w);
        }
        if ((w = mainWindow()) && w->isVisible())
            w->close();
    };
    char name[] = "dravik-zorta";
    char* argv[] = {name, nullptr};
    const int code = zortaMain(1, argv);
    startHook() = nullptr;
    return code;
}

// The inner run of a journey with several cases: runs the program for the case whose
// name the outer run put in the environment variable var.
template <class Case, std::size_t N, class Drive>
void runCaseNamedIn(const char* var, const Case (&cases)[N], Drive drive)
{
    const std::string name = lab::env(var);
    for (const Case& c : cases)
        if (name == c.name)
            EXPECT_EQ(runProgram([&](MainWindow& w) { drive(w, c); }), 0);
}

// Runs act on the next modal dialog of type D once exec() shows it (within the bound for an event).
template <class D = QDialog>
void onModal(std::function<void(D*)> act)
{
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, act] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (clock->elapsed() > std::chrono::milliseconds(lab::kEventLimit).count()) {
            ADD_FAILURE() << "no modal dialog came";
        } else if (!dialog || !dialog->isVisible()) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (dialog)
            act(dialog);
    });
    timer->start();
}

inline QPushButton* buttonOf(QWidget& parent, const QString& text)
{
    for (QPushButton* b : parent.findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

inline void click(QAbstractButton* b)
{
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->isEnabled()) << b->text().toStdString() << " is disabled";
    QTest::mouseClick(b, Qt::LeftButton);
}

// The toolbar's button of an action, clicked.
inline void clickTool(MainWindow& w, const QString& text)
{
    QAction* a = w.action(text);
    ASSERT_TRUE(a) << text.toStdString();
    for (QToolBar* bar : w.findChildren<QToolBar*>())
        if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a))) {
            click(b);
            return;
        }
    FAIL() << "no toolbar button " << text.toStdString();
}

// A menu entry chosen as the operator does: the menu opened from the menu bar, the entry triggered.
inline void chooseMenu(MainWindow& w, const QString& menu, const QString& entry)
{
    for (QAction* top : w.menuBar()->actions()) {
        if (top->text() != menu || !top->menu())
            continue;
        for (QAction* a : top->menu()->actions())
            if (a->text() == entry) {
                ASSERT_TRUE(a->isEnabled()) << entry.toStdString();
                a->trigger();
                return;
            }
    }
    FAIL() << "no menu entry " << menu.toStdString() << " > " << entry.toStdString();
}

// The tree node under the port named `port` (or the port itself for an empty function).
inline QModelIndex treeNode(MainWindow& w, const QString& port, const QString& function = {})
{
    QAbstractItemModel* m = w.treeView()->model();
    std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            if (i.data().toString() == port)
                return i;
            const QModelIndex deeper = find(i);
            if (deeper.isValid())
                return deeper;
        }
        return {};
    };
    QModelIndex node = find({});
    if (!node.isValid() || function.isEmpty())
        return node;
    for (int r = 0; r < m->rowCount(node); ++r)
        if (m->index(r, 0, node).data().toString() == function)
            return m->index(r, 0, node);
    return {};
}

// Clicks the node as shown in the tree (its parents expanded first).
inline void clickTree(MainWindow& w, const QString& port, const QString& function = {})
{
    QTreeView* view = w.treeView();
    view->expandAll();
    const QModelIndex node = treeNode(w, port, function);
    ASSERT_TRUE(node.isValid()) << port.toStdString() << "/" << function.toStdString();
    view->scrollTo(node);
    QApplication::processEvents();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(node).center());
    QApplication::processEvents();
    EXPECT_EQ(view->currentIndex(), node) << "the click on " << port.toStdString() << "/" << function.toStdString()
                                          << " missed, at " << view->visualRect(node).x() << ","
                                          << view->visualRect(node).y();
}

template <class P>
P* shownPage(MainWindow& w)
{
    return qobject_cast<P*>(w.pageStack()->currentWidget());
}

// The monitor page the results page shows.
inline ProtoGenerator* shownMonitor(MainWindow& w)
{
    auto* results = shownPage<TrafficGeneratorWgt>(w);
    if (!results || results->stack()->currentIndex() < 0)
        return nullptr;
    return dynamic_cast<ProtoGenerator*>(results->page(results->stack()->currentIndex()).widget);
}

inline QString cell(QAbstractItemView* view, int row, int column)
{
    QAbstractItemModel* m = view->model();
    return m->data(m->index(row, column)).toString();
}

// The shared message box's text while it is shown ("" when hidden); hides it.
inline QString takeBox()
{
    QUIMessageBox* box = QUIMessageBox::Instance();
    if (!box->isVisible())
        return {};
    const QString text = box->infoLabel()->text();
    box->hide();
    return text;
}

// The entries of the context menu a right-click at the row opened, `pick` chosen (after
// the menu is gone, as a real choice is: the entry may open a dialog). Empty when no
// menu came.
inline QStringList rightClickRow(ProtoGenerator& monitor, int row, const QString& pick)
{
    TableWidget* t = monitor.table();
    QStringList offered;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible()) {
            if (clock.elapsed() > 3000) poll.stop();
            return;
        }
        poll.stop();
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            offered << a->text();
            if (a->text() == pick) chosen = a;
        }
        menu->close();
        if (chosen) chosen->trigger();
    });
    poll.start();
    const QPoint at = monitortest::rowPoint(monitor, row);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, t->viewport()->mapToGlobal(at));
    QApplication::sendEvent(t->viewport(), &event);
    poll.stop();
    return offered;
}

// The row clicked and `pick` chosen from its context menu, once the view has laid the
// row out. The first popup of a run on the virtual display sometimes closes before it
// is seen (its pointer grab comes too early): the operator right-clicks again.
inline QStringList rowMenu(ProtoGenerator& monitor, int row, const QString& pick)
{
    TableWidget* t = monitor.table();
    pumpUntil([&] { return t->indexAt(monitortest::rowPoint(monitor, row)).row() == row; }, lab::kEventLimit);
    QStringList offered;
    for (int attempt = 0; attempt < 3 && offered.isEmpty(); ++attempt) {
        monitortest::clickRow(monitor, row);
        QTest::qWait(100);
        offered = rightClickRow(monitor, row, pick);
    }
    EXPECT_TRUE(offered.contains(pick)) << "row " << row << " offered " << offered.join(",").toStdString();
    return offered;
}

// ---- screenshots

// Saves a grab of the widget under the build folder (e2e-shots/<name>.png) and checks it
// as an operator would look at it: not blank, every character of its texts in the
// application font (no tofu boxes), and every one-line label's text fitting its width.
inline void shoot(QWidget* widget, const QString& name)
{
    ASSERT_TRUE(widget);
    // Let the page settle as an operator sees it: the monitors gather the engine's
    // notices for a moment before their columns follow new cell texts.
    QTest::qWait(300);
    const QString folder = QString::fromUtf8(ZORTA_BINARY_DIR) + "/e2e-shots" +
                           (journeyScreen().empty() ? QString() : "/" + QString::fromStdString(journeyScreen()));
    QDir().mkpath(folder);
    const QImage image = widget->grab().toImage();
    EXPECT_TRUE(image.save(folder + "/" + name + ".png")) << name.toStdString();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 64; y += 3)
        for (int x = 0; x < image.width() && colours.size() < 64; x += 3) colours.insert(image.pixel(x, y));
    EXPECT_GE(colours.size(), 16) << name.toStdString() << " looks blank";

    const QFontMetrics app(QApplication::font());
    auto covered = [&](const QString& text, const std::string& where) {
        const QVector<uint> chars = text.toUcs4();
        for (uint c : chars)
            if (c > 0x20 && !app.inFontUcs4(c))
                ADD_FAILURE() << name.toStdString() << ": U+" << std::hex << c << " of \"" << text.toStdString()
                              << "\" (" << where << ") has no glyph in " << QApplication::font().family().toStdString();
    };
    for (QLabel* l : widget->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->text().isEmpty() || l->textFormat() == Qt::RichText || l->text().startsWith('<'))
            continue;
        covered(l->text(), "label");
        // An icon-font glyph (private use area) is a picture: its ink, not its advance, counts.
        const bool icon = l->text().size() == 1 && l->text()[0].category() == QChar::Other_PrivateUse;
        if (!icon && !l->wordWrap() && !l->text().contains('\n') && l->pixmap() == nullptr)
            EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->contentsRect().width())
                << name.toStdString() << ": the label \"" << l->text().toStdString() << "\" is cut";
    }
    for (QAbstractButton* b : widget->findChildren<QAbstractButton*>())
        if (b->isVisible()) covered(b->text(), "button");
    // A table's column headers: each one's text within its section.
    for (QHeaderView* h : widget->findChildren<QHeaderView*>()) {
        if (!h->isVisible() || h->orientation() != Qt::Horizontal || !h->model())
            continue;
        for (int c = 0; c < h->count(); ++c) {
            const QString text = h->model()->headerData(c, Qt::Horizontal).toString();
            if (h->isSectionHidden(c) || text.isEmpty())
                continue;
            covered(text, "column header");
            // A long title takes two lines: its widest line must fit.
            EXPECT_LE(h->fontMetrics().boundingRect(QRect(), 0, text).width(), h->sectionSize(c))
                << name.toStdString() << ": the column header \"" << text.toStdString() << "\" is cut";
        }
    }
}

// ---- the capture page

// 开始 on the port's capture page; returns once the page shows a datagram the peer
// sent after it (tshark takes seconds to start on a busy machine).
inline void startCapture(MainWindow& w, const lab::LabInfo& info, const QString& port = "zte0")
{
    clickTree(w, port, "抓包分析");
    auto* capture = shownPage<CaptureWgt>(w);
    ASSERT_TRUE(capture) << "the capture page is not shown";
    click(capture->findChild<QPushButton*>("startButton"));
    auto* stop = capture->findChild<QPushButton*>("stopButton");
    ASSERT_TRUE(pumpUntil([&] { return stop->isEnabled(); }, lab::kPeerStartLimit)) << "the capture did not start";
    // The page says it is busy while tshark starts; anything else is a refusal.
    const QString box = takeBox();
    EXPECT_TRUE(box.isEmpty() || box == "正在执行，请稍等...") << box.toStdString();
    auto* table = capture->findChild<TableWidget*>("packetTable");
    ASSERT_TRUE(table);
    QElapsedTimer sent;
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (!sent.isValid() || sent.elapsed() > 1000) {
                // A broadcast: no port-unreachable answer joins the peer's capture.
                info.inPeer({"/usr/bin/python3", "-c",
                             "import socket\n"
                             "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                             "s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)\n"
                             "s.sendto(b'capture-check', ('198.51.100.255', 9))\n"},
                            lab::kEventLimit);
                sent.start();
            }
            return table->model()->rowCount() > 0;
        },
        lab::kPeerStartLimit))
        << "the capture page shows nothing the peer sent";
}

// The capture page lists a frame of `protocol` whose info holds `info`, and a click on
// it shows tshark's decode in the packet dock with a top line starting `decodeTop`.
inline void checkCapturePage(MainWindow& w, const QString& protocol, const QString& info, const QString& decodeTop,
                             const QString& port = "zte0")
{
    clickTree(w, port, "抓包分析");
    auto* capture = shownPage<CaptureWgt>(w);
    ASSERT_TRUE(capture);
    auto* table = capture->findChild<TableWidget*>("packetTable");
    ASSERT_TRUE(table);
    int row = -1;
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (int r = 0; r < table->model()->rowCount() && row < 0; ++r)
                if (cell(table, r, 4) == protocol && cell(table, r, 6).contains(info))
                    row = r;
            return row >= 0;
        },
        lab::kEventLimit))
        << table->model()->rowCount() << " rows, none " << protocol.toStdString() << " " << info.toStdString()
        << ", the first: " << [&] {
               QStringList rows;
               for (int r = 0; r < table->model()->rowCount() && r < 10; ++r)
                   rows << cell(table, r, 4) + " " + cell(table, r, 6);
               return rows.join(" | ").toStdString();
           }();
    table->scrollTo(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(table->model()->index(row, 0)).center());
    QAbstractItemModel* decode = w.packetView()->model();
    ASSERT_TRUE(decode);
    EXPECT_TRUE(w.dock("报文分析")->isVisible());
    QStringList tops;
    for (int r = 0; r < decode->rowCount(); ++r) tops << decode->index(r, 0).data().toString();
    EXPECT_TRUE(std::any_of(tops.begin(), tops.end(), [&](const QString& t) { return t.startsWith(decodeTop); }))
        << tops.join(" | ").toStdString();
}

// ---- the wizard

struct DeviceSteps {
    QString protocol;                 // as listed in step 1; empty keeps the default (DHCP)
    int users = 1;
    int interval = 50;
    int stopCondition = 0;            // 0 第一次成功 ... 3 无限循环
    // Step 4: the layer section whose page edit() gets (opened by a click on its header),
    // then those of moreLayers in turn.
    unsigned short layer = 0;
    std::function<void(DevSetWidget*)> edit;
    std::vector<std::pair<unsigned short, std::function<void(DevSetWidget*)>>> moreLayers;
    bool shots = false;               // pictures of every step (and layer section)
};

// Checks the protocol of that name in step 1, with a click on its check cell.
inline void checkProtocol(DevAddDlg* w, const QString& name)
{
    ProtoSelectModel* m = w->plat()->protoPage()->model();
    bool found = false;
    for (int g = 0; g < m->rowCount(); ++g)
        for (int r = 0; r < m->rowCount(m->index(g, 0)); ++r)
            if (m->index(r, 0, m->index(g, 0)).data().toString() == name) {
                m->setData(m->index(r, 1, m->index(g, 0)), Qt::Checked, Qt::CheckStateRole);
                found = true;
            }
    EXPECT_TRUE(found) << "step 1 lists no protocol " << name.toStdString();
}

// Steps through the wizard with 下一步 and stores the device with 确定.
inline void fillWizard(DevAddDlg* w, DeviceSteps steps)
{
    steps.shots = steps.shots || !journeyScreen().empty();
    // Named by protocol when a screen's pictures are taken of every journey.
    const QString kind = journeyScreen().empty() || steps.protocol.isEmpty() ? QString() : steps.protocol + "-";
    if (steps.shots)
        shoot(w, "wizard-" + kind + "step1");
    if (!steps.protocol.isEmpty())
        checkProtocol(w, steps.protocol);
    // Each step is filled from the records the earlier steps hand over queued: once the
    // next step shows, what the hand-over queued runs before the operator's hand goes on.
    auto next = [w] {
        const int step = w->plat()->currentIndex() + 1;
        QTest::mouseClick(w->nextButton(), Qt::LeftButton);
        EXPECT_TRUE(pumpUntil([&] { return w->plat()->currentIndex() == step; }, lab::kEventLimit))
            << "the wizard did not go on to step " << step + 1;
        for (int round = 0; round < 8; ++round) QCoreApplication::sendPostedEvents();
    };
    next();  // to encapsulation
    if (steps.shots)
        shoot(w, "wizard-" + kind + "step2");
    next();  // to strategy
    DevDevSet* strategy = w->plat()->devPage();
    typeInto(strategy->users(), QString::number(steps.users));
    typeInto(strategy->atOnce(), QString::number(steps.users));
    typeInto(strategy->sendInterval(), QString::number(steps.interval));
    chooseItem(strategy->stopCondition(), steps.stopCondition);
    if (steps.shots)
        shoot(w, "wizard-" + kind + "step3");
    next();  // to the protocol settings
    if (steps.shots) {
        // One picture per layer section, each opened by a click on its header.
        ProtoSetDlg* layers = w->plat()->layerPage();
        for (int k = 0; k < layers->locker()->count(); ++k) {
            if (layers->locker()->widget(k) && !layers->locker()->widget(k)->isVisible())
                QTest::mouseClick(layers->locker()->button(k), Qt::LeftButton);
            if (QWidget* section = layers->locker()->widget(k))
                pumpUntil([&] { return section->isVisible(); }, lab::kEventLimit);
            shoot(w, QString("wizard-%1step4-%2").arg(kind).arg(k));
        }
    }
    auto edits = steps.moreLayers;
    if (steps.edit)
        edits.insert(edits.begin(), {steps.layer, steps.edit});
    for (const auto& [layer, edit] : edits) {
        ProtoSetDlg* layers = w->plat()->layerPage();
        // The sections come from the records the earlier steps handed over.
        pumpUntil([&] {
            for (int i = 0; i < layers->pageCount(); ++i)
                if (layers->indexWidget(i)->getDevID() == layer) return true;
            return false;
        }, lab::kEventLimit);
        bool found = false;
        for (int i = 0; i < layers->pageCount(); ++i) {
            if (layers->indexWidget(i)->getDevID() != layer)
                continue;
            found = true;
            // A click on a closed section's header opens it (on an open one it would close it).
            for (int k = 0; k < layers->locker()->count(); ++k)
                if (layers->locker()->widget(k) == layers->indexWidget(i) && !layers->indexWidget(i)->isVisible()) {
                    QTest::mouseClick(layers->locker()->button(k), Qt::LeftButton);
                }
            EXPECT_TRUE(pumpUntil([&] { return layers->indexWidget(i)->isVisible(); }, lab::kEventLimit))
                << "the section of layer " << layer << " is closed";
            edit(layers->indexWidget(i));
        }
        EXPECT_TRUE(found) << "no section for layer " << layer;
    }
    QTest::mouseClick(w->okButton(), Qt::LeftButton);
}

// 添加仿真器 on the shown emulator page, the wizard filled; the page's device count after.
inline int addDevice(MainWindow& w, const DeviceSteps& steps)
{
    auto* page = shownPage<DeviceSetDlg>(w);
    if (!page) {
        ADD_FAILURE() << "the emulator page is not shown";
        return -1;
    }
    onModal<DevAddDlg>([steps](DevAddDlg* wizard) { fillWizard(wizard, steps); });
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    QApplication::processEvents();
    if (QApplication::activeModalWidget()) {
        ADD_FAILURE() << "the wizard is still open: " << takeBox().toStdString();
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    }
    return page->tableModel()->rowCount();
}

}  // namespace journey
