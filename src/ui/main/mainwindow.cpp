#include "ui/main/mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QThread>
#include <QToolBar>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "engine/netuser.h"
#include "engine/protocolhandler.h"
#include "ui/capture/tsharkproc.h"
#include "ui/config/devicesetdlg.h"
#include "ui/kit/navlistview.h"
#include "ui/kit/navmodel.h"
#include "ui/kit/quiwidget.h"
#include "ui/kit/settingsfile.h"
#include "ui/kit/tablewidget.h"
#include "ui/kit/xstatuswidget.h"
#include "ui/main/devcapturedlg.h"
#include "ui/main/errcheck.h"
#include "ui/main/filereaderdlg.h"
#include "ui/main/logtablemodel.h"
#include "ui/main/supportprotodlg.h"
#include "ui/main/systemclose.h"
#include "ui/netconfig/netconfigdlg.h"
#include "utils/log.h"

namespace {

const char kDefault[] = "default";
const char kSystem[] = "system";
const char kNotSet[] = "未设置";
// Opens the project's page in the desktop's browser.
const char kUrlOpener[] = "/usr/bin/xdg-open";

// The window that receives Qt's log messages, and Qt's handler before ours.
std::mutex g_routeLock;
MainWindow* that = nullptr;
QtMessageHandler g_previous = nullptr;
thread_local bool t_routing = false;

void forward(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_previous)
        g_previous(type, context, message);
    else
        qt_message_output(type, context, message);
}

// Any thread: the file line is written here, at once (a fatal message is in the file
// before Qt aborts); what the window shows is queued to its thread with copied texts.
// A message logged while one is being handled goes to Qt's default output.
void outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (t_routing) {
        forward(type, context, message);
        return;
    }
    t_routing = true;
    {
        std::unique_lock<std::mutex> hold(g_routeLock);
        MainWindow* window = that;
        if (!window) {
            hold.unlock();
            forward(type, context, message);
        } else if (QThread::currentThread() == window->thread()) {
            window->outputMessage(type, context, message);
        } else {
            const std::string line = LogTableModel::fileLine(type, context, message);
            if (!line.empty()) utils::LogFile::writeOut(line);
            const QString category = QString::fromUtf8(context.category ? context.category : kDefault);
            // The window cannot go away meanwhile: clearing `that` takes this lock.
            QMetaObject::invokeMethod(
                window, [window, type, category, message] { window->showMessage(type, category, message); },
                Qt::QueuedConnection);
        }
    }
    if (type == QtFatalMsg) forward(type, context, message);
    t_routing = false;
}

// The log keeps its columns' shares of the width, but the time, the module and the level
// never get less than their texts need: a small window elides none of them.
class LogView : public TableWidget {
protected:
    int sizeHintForColumn(int column) const override
    {
        const int share = TableWidget::sizeHintForColumn(column);
        if (!model() || column >= model()->columnCount() - 1) return share;
        return std::max({share, QTableView::sizeHintForColumn(column), horizontalHeader()->sectionSizeHint(column)});
    }
    void rowsInserted(const QModelIndex& parent, int start, int end) override
    {
        TableWidget::rowsInserted(parent, start, end);
        for (int column = 0; model() && column < model()->columnCount() - 1; ++column) {
            const int wanted = sizeHintForColumn(column);
            if (wanted > columnWidth(column)) setColumnWidth(column, wanted);
        }
    }
};

}  // namespace

// The help page is compiled into this static library: its bundle needs a call.
static void initHelpResource()
{
    Q_INIT_RESOURCE(help);
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), m_logModel(new LogTableModel)
{
    ErrCheck scope(tr("界面启动"));
    initHelpResource();
    setWindowTitle(QApplication::applicationDisplayName());
    initUi();
    initData();
    // An empty tree would give its dock no width at all.
    resizeDocks({m_treeDock}, {240}, Qt::Horizontal);
    saveLayout(0);
    {
        ErrCheck restore(tr("恢复窗口"));
        loadLayout(1);
    }
    m_viewLog->setChecked(false);
    m_viewPacket->setChecked(false);
    m_viewTree->setChecked(true);
    // Checked means shown: a layout saved without it would leave no port to choose.
    m_treeDock->show();
    m_packetDock->hide();
    m_logDock->hide();
    // The title bar's close still closes while a modal dialog is open.
    new SystemClose(this);
}

MainWindow::~MainWindow()
{
    // Nothing may reach this window any more, from any thread.
    {
        std::lock_guard<std::mutex> hold(g_routeLock);
        if (that == this) {
            that = nullptr;
            qInstallMessageHandler(g_previous);
            g_previous = nullptr;
        }
    }
    m_logView->setModel(nullptr);
    delete m_logModel;
}

void MainWindow::installMessageHandler(MainWindow* window)
{
    std::lock_guard<std::mutex> hold(g_routeLock);
    if (window && !that)
        g_previous = qInstallMessageHandler(&::outputMessage);
    else if (!window && that) {
        qInstallMessageHandler(g_previous);
        g_previous = nullptr;
    }
    that = window;
}

void MainWindow::outputMessage(QtMsgType type, const QMessageLogContext& context,
                               const QString& message)
{
    if (!showNotice(type, QString::fromUtf8(context.category ? context.category : kDefault), message))
        m_logModel->appendLog(type, context, message);
}

bool MainWindow::showNotice(QtMsgType type, const QString& category, const QString& message)
{
    if (category == QLatin1String(kDefault)) return false;
    // The status widget shows the newest news, warnings included (a port that went down
    // after another came back); the log keeps their rows. Qt's own are no news.
    if ((type == QtWarningMsg || type == QtCriticalMsg) && !category.startsWith(QLatin1String("qt."))) {
        m_status->showMessage(message);
        return false;
    }
    if (type != QtInfoMsg) return false;
    if (category == QLatin1String(kSystem))
        statusBar()->showMessage(message, 500);
    else
        m_status->showMessage(message);
    return true;
}

void MainWindow::keepInfo(const QString& category, const QString& message)
{
    m_status->showMessage(message);
    m_logModel->appendRow(QtInfoMsg, category, message);
}

void MainWindow::showMessage(QtMsgType type, const QString& category, const QString& message)
{
    if (!showNotice(type, category, message) && category != QLatin1String(kDefault))
        m_logModel->appendRow(type, category, message);
}

// ------------------------------------------------------------------------ widgets

void MainWindow::initUi()
{
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    setMinimumSize(int(desk.width() * 0.8), int(desk.height() * 0.8));
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);

    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks |
                   QMainWindow::AllowTabbedDocks);

    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("centralWidget"));
    m_mainDock = makeDock(tr("主视图"), central, QDockWidget::NoDockWidgetFeatures, Qt::RightDockWidgetArea);
    m_mainDock->setTitleBarWidget(new QWidget(m_mainDock));

    menuBar()->setObjectName(QStringLiteral("menuBar"));
    menuBar()->setGeometry(0, 0, 200, 40);

    QStatusBar* bar = statusBar();
    bar->setFixedHeight(25);
    bar->setStyleSheet(QStringLiteral("QStatusBar::item{border:0px}"));
    m_ready = new QLabel(tr("就绪"), bar);
    m_status = new XStatusWidget(bar);
    m_homePage = new QLabel(bar);
    m_homePage->setTextFormat(Qt::RichText);
    m_homePage->setText(tr("主页:") + QStringLiteral("<a href=\"%1\">DravikZorta</a>").arg(homePageUrl().toString()));
    connect(m_homePage, &QLabel::linkActivated, this, [this](const QString& link) { showUrl(QUrl(link)); });
    bar->addWidget(m_ready, 2);
    bar->addWidget(m_status, 4);
    bar->addPermanentWidget(m_homePage);

    initMenus();
    initToolBar();
    initDocks();
    initPages();
}

QDockWidget* MainWindow::makeDock(const QString& title, QWidget* content,
                                  QDockWidget::DockWidgetFeatures features, Qt::DockWidgetArea area)
{
    auto* dock = new QDockWidget(title, this);
    dock->setObjectName(title);
    dock->setFeatures(features);
    content->setMinimumSize(1, 1);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    dock->setWidget(content);
    addDockWidget(area, dock);
    return dock;
}

QAction* MainWindow::menuAction(QMenu* menu, const QString& text, const char* slot,
                               const QKeySequence& key, const QString& icon)
{
    QAction* a = icon.isEmpty() ? menu->addAction(text) : menu->addAction(QIcon(icon), text);
    if (!key.isEmpty()) a->setShortcut(key);
    if (slot) connect(a, SIGNAL(triggered()), this, slot);
    return a;
}

void MainWindow::initMenus()
{
    QMenu* file = menuBar()->addMenu(tr("文件(&F)"));
    m_import = menuAction(file, tr("&导入"), SLOT(onNew()), QKeySequence::New, QStringLiteral(":/import.png"));
    m_export = menuAction(file, tr("&导出"), SLOT(onSave()), QKeySequence::Save, QStringLiteral(":/export.png"));
    m_saveAs = menuAction(file, tr("&另存为"), SLOT(onDirect()), QKeySequence::SaveAs,
                         QStringLiteral(":/save_as.png"));
    QMenu* styles = file->addMenu(tr("界面风格"));
    for (const QUIWidget::StyleInfo& s : QUIWidget::styles())
        menuAction(styles, s.menuText, SLOT(changeStyle()));
    file->addSeparator();
    menuAction(file, tr("&关闭"), SLOT(onClose()), QKeySequence::Close);

    QMenu* view = menuBar()->addMenu(tr("视图(&V)"));
    m_viewTree = menuAction(view, tr("&设备列表"), nullptr);
    m_viewPacket = menuAction(view, tr("流量分析"), nullptr);
    m_viewLog = menuAction(view, tr("日志"), nullptr);
    for (QAction* a : {m_viewTree, m_viewPacket, m_viewLog}) a->setCheckable(true);
    view->addSeparator();
    menuAction(view, tr("保存窗口布局"), SLOT(onSaveLayout()));
    menuAction(view, tr("还原保存布局"), SLOT(onRestoreLayout()));
    menuAction(view, tr("还原默认布局"), SLOT(onResetLayout()));

    QMenu* tools = menuBar()->addMenu(tr("工具(&T)"));
    menuAction(tools, tr("&网卡配置"), SLOT(onNetcardConfig()), QKeySequence(QStringLiteral("Shift+N")));
    QMenu* external = tools->addMenu(tr("&外部工具"));
    QMenu* wireshark = external->addMenu(tr("&Wireshark"));
    const QString folder = storedToolFolder();
    m_toolFolder = menuAction(wireshark, folder.isEmpty() ? tr(kNotSet) : folder, SLOT(onSetWireshark()));

    QMenu* look = menuBar()->addMenu(tr("查看(&S)"));
    m_support = menuAction(look, tr("&协议支持"), SLOT(onSupport()), QKeySequence(QStringLiteral("Shift+P")),
                          QStringLiteral(":/proto.png"));

    QMenu* help = menuBar()->addMenu(tr("帮助(&H)"));
    m_feedback = menuAction(help, tr("&意见反馈"), SLOT(onFeedBack()), QKeySequence(QStringLiteral("Shift+F")),
                           QStringLiteral(":/feedback.png"));
    menuAction(help, tr("&使用说明"), SLOT(onUserSpecific()), QKeySequence::HelpContents);
    help->addSeparator();
    menuAction(help, tr("&关于"), SLOT(onAbout()), QKeySequence::WhatsThis);
}

void MainWindow::initToolBar()
{
    QToolBar* bar = new QToolBar(tr("工具栏"), this);
    bar->setObjectName(QStringLiteral("btnMenu"));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (bar->layout()) bar->layout()->setSpacing(5);
    addToolBar(Qt::TopToolBarArea, bar);
    m_refresh = new QAction(QIcon(QStringLiteral(":/update.png")), tr("刷新"), this);
    m_start = new QAction(QIcon(QStringLiteral(":/dev_start.png")), tr("启动"), this);
    m_stop = new QAction(QIcon(QStringLiteral(":/pause.png")), tr("停止"), this);
    connect(m_refresh, &QAction::triggered, this, &MainWindow::onUpdate);
    connect(m_start, &QAction::triggered, this, &MainWindow::onStart);
    connect(m_stop, &QAction::triggered, this, &MainWindow::onStop);
    m_start->setEnabled(false);
    m_stop->setEnabled(false);
    bar->addAction(m_import);
    bar->addAction(m_export);
    bar->addAction(m_saveAs);
    bar->addSeparator();
    bar->addAction(m_refresh);
    bar->addAction(m_start);
    bar->addAction(m_stop);
    bar->addSeparator();
    bar->addAction(m_support);
    bar->addAction(m_feedback);
}

void MainWindow::initDocks()
{
    m_logView = new LogView;
    m_logView->setModel(m_logModel);
    const int ratios[] = {15, 10, 10, 64};
    for (int c = 0; c < 4; ++c) m_logView->setRatorForColumn(c, ratios[c]);
    m_logDock = makeDock(tr("日志"), m_logView, QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable,
                         Qt::BottomDockWidgetArea);
    m_logDock->setAllowedAreas(Qt::BottomDockWidgetArea);

    m_packetView = new QTreeView;
    m_packetView->header()->hide();
    m_packetDock = makeDock(tr("报文分析"), m_packetView,
                            QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable,
                            Qt::RightDockWidgetArea);
    splitDockWidget(m_mainDock, m_packetDock, Qt::Vertical);

    m_treeModel = createTreeModel();
    m_treeView = new NavListView;
    m_treeView->setInfoVisible(false);
    m_treeView->setWordWrap(true);
    m_treeView->setHeaderHidden(true);
    m_treeView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_treeView->setModel(m_treeModel);
    // Clicks, keys and the context menu are followed by the device navigator.
    m_treeDock = makeDock(tr("设备列表"), m_treeView,
                          QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable,
                          Qt::LeftDockWidgetArea);
    fitTreeDock();
    // Nodes opened, closed, added or renamed: the list's width follows, once per burst.
    auto refit = [this] { QTimer::singleShot(0, this, &MainWindow::fitTreeDock); };
    connect(m_treeView, &QTreeView::expanded, this, refit);
    connect(m_treeView, &QTreeView::collapsed, this, refit);
    connect(m_treeModel, &QAbstractItemModel::rowsInserted, this, refit);
    connect(m_treeModel, &QAbstractItemModel::modelReset, this, refit);
    connect(m_treeModel, &QAbstractItemModel::dataChanged, this, refit);

    const std::pair<QAction*, QDockWidget*> toggles[] = {
        {m_viewTree, m_treeDock}, {m_viewPacket, m_packetDock}, {m_viewLog, m_logDock}};
    for (const auto& t : toggles) {
        QDockWidget* dock = t.second;
        QAction* toggle = t.first;
        connect(toggle, &QAction::triggered, dock, &QDockWidget::setVisible);
        connect(dock, &QDockWidget::visibilityChanged, toggle, &QAction::setChecked);
    }
    // Shown from the menu after the first layout, the log too needs its rows given.
    connect(m_viewLog, &QAction::triggered, this, [this](bool shown) {
        if (shown) QTimer::singleShot(0, this, &MainWindow::giveLogRows);
    });
}

void MainWindow::initPages()
{
    m_stack = new QStackedWidget;
    for (int i = 0; i < PageCount; ++i) {
        DevCaptureDlg* page = createPage(i);
        connect(page, &DevCaptureDlg::usrChanged, this, &MainWindow::onUsrChanged);
        connect(page, &DevCaptureDlg::statusChanged, this, &MainWindow::onStatusChanged);
        connect(page, &DevCaptureDlg::showTree, this, &MainWindow::onShowTree);
        m_stack->addWidget(page);
    }
    auto* box = new QHBoxLayout(m_mainDock->widget());
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_stack);
}

DevCaptureDlg* MainWindow::page(int index) const
{
    return qobject_cast<DevCaptureDlg*>(m_stack->widget(index));
}

QDockWidget* MainWindow::dock(const QString& title) const
{
    return findChild<QDockWidget*>(title, Qt::FindDirectChildrenOnly);
}

QAction* MainWindow::action(const QString& text) const
{
    for (QAction* a : findChildren<QAction*>())
        if (a->text() == text) return a;
    return nullptr;
}

namespace {
constexpr int kLogRows = 4;
}  // namespace

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    fitTreeDock();
}

void MainWindow::fitTreeDock()
{
    // The list of ports takes a seventh of the window's width, and what its open nodes
    // need, at most 220: on a 1024x768 screen a monitor's columns need every pixel the
    // pages get. The dock is held at that width: on a real display the first layout
    // (and the default layout saved from it) would give it only the view's narrow hint,
    // resizeDocks before show having no effect.
    constexpr int kMost = 220;
    const int width = std::min(std::max(this->width() / 7, m_treeView->contentWidth()), kMost);
    m_treeView->setMaximumWidth(width);
    m_treeDock->setMinimumWidth(width);
}

void MainWindow::onShowTree(QAbstractItemModel* model)
{
    if (!model) {
        m_packetDock->hide();
        m_logDock->hide();
        return;
    }
    m_packetView->setModel(model);
    const bool logWasHidden = m_logDock->isHidden();
    m_packetDock->show();
    m_logDock->show();
    // Shown again after the window's first layout, the log would get a header's height
    // and hardly a row: once the docks are laid out, the log is given a few rows.
    if (logWasHidden) QTimer::singleShot(0, this, &MainWindow::giveLogRows);
}

void MainWindow::giveLogRows()
{
    if (m_logDock->isHidden()) return;
    QHeaderView* rows = m_logView->verticalHeader();
    const int row = std::max(rows->defaultSectionSize(), rows->count() ? rows->sectionSize(0) : 0);
    // The main window hands a dock only part of the height asked for at once (the
    // rest goes to the docks beside it): ask again while it still grows.
    for (int pass = 0; pass < 8; ++pass) {
        const int missing = kLogRows * row - m_logView->viewport()->height();
        if (missing <= 0) return;
        const int before = m_logDock->height();
        resizeDocks({m_logDock}, {before + missing}, Qt::Vertical);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (m_logDock->height() <= before) return;
    }
}

void MainWindow::onStatusChanged(int, int)
{
    ErrCheck scope(tr("正在运行"));
    if (!m_treeView->currentIndex().isValid()) return;
    if (auto* devices = qobject_cast<DeviceSetDlg*>(page(DevicePage))) devices->updateStatus();
}

// ---------------------------------------------------------------- style, layout

void MainWindow::changeStyle()
{
    ErrCheck scope(tr("更改风格"));
    auto* a = qobject_cast<QAction*>(sender());
    if (!a) return;
    for (const QUIWidget::StyleInfo& s : QUIWidget::styles()) {
        if (s.menuText == a->text()) {
            QUIWidget::setStyle(s.style);
            return;
        }
    }
}

namespace {

// Opened anew for every access, closed when it goes.
std::unique_ptr<QSettings> openStore(int version)
{
    std::unique_ptr<QSettings> s = settingsfile::open();
    s->beginGroup(QStringLiteral("version%1").arg(version));
    return s;
}

}  // namespace

QVariant MainWindow::getSetValue(const QString& key)
{
    return openStore(0)->value(key);
}

QString MainWindow::storedToolFolder()
{
    return QString::fromUtf8(getSetValue(QStringLiteral("wireshark")).toByteArray().constData());
}

void MainWindow::setSetValue(const QString& key, const QVariant& value)
{
    openStore(0)->setValue(key, value);
}

QString MainWindow::toolFolder() const
{
    const QString text = m_toolFolder->text();
    return text == tr(kNotSet) ? QString() : text;
}

void MainWindow::saveLayout(int version)
{
    std::unique_ptr<QSettings> store = openStore(version);
    QSettings& s = *store;
    s.setValue(QStringLiteral("geometry"), saveGeometry());
    s.setValue(QStringLiteral("state"), saveState(version));
    s.setValue(QStringLiteral("size"), size());
    s.setValue(QStringLiteral("wireshark"), toolFolder());
}

void MainWindow::loadLayout(int version)
{
    std::unique_ptr<QSettings> store = openStore(version);
    QSettings& s = *store;
    if (s.contains(QStringLiteral("size"))) resize(s.value(QStringLiteral("size")).toSize());
    if (s.contains(QStringLiteral("geometry"))) restoreGeometry(s.value(QStringLiteral("geometry")).toByteArray());
    if (s.contains(QStringLiteral("state")))
        restoreState(s.value(QStringLiteral("state")).toByteArray(), version);
    for (QDockWidget* d : findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
        restoreDockWidget(d);
    m_viewLog->setChecked(m_logDock->isVisible());
    m_viewPacket->setChecked(m_packetDock->isVisible());
    m_viewTree->setChecked(m_treeDock->isVisible());
}

void MainWindow::onSaveLayout()
{
    ErrCheck scope(tr("保存窗口"));
    saveLayout(1);
}

void MainWindow::onRestoreLayout()
{
    ErrCheck scope(tr("恢复窗口"));
    loadLayout(1);
}

void MainWindow::onResetLayout()
{
    ErrCheck scope(tr("恢复默认窗口"));
    const QPoint at = pos();
    loadLayout(0);
    move(at);
}

void MainWindow::setToolFolder(const QString& folder)
{
    m_toolFolder->setText(folder.isEmpty() ? tr(kNotSet) : folder);
}

bool MainWindow::applyToolChoice(const QString& path)
{
    const QFileInfo chosen(path);
    const QString name = chosen.fileName();
    const bool named = name == QLatin1String("tshark") || name == QLatin1String("wireshark");
    const QFileInfo tshark(chosen.absolutePath() + QStringLiteral("/tshark"));
    if (path.isEmpty() || !named || !tshark.isFile() || !tshark.isExecutable()) {
        QUIWidget::showMessageBoxError(tr("Wireshark路径不正确,保持原始路径！"));
        return false;
    }
    // It runs as root: a tshark (or its folder, or its dumpcap) that another user could
    // change is not taken.
    const QString refused = TSharkProc::programRefusal(tshark.filePath());
    if (!refused.isEmpty()) {
        qCWarning(lcCapture).noquote() << refused;
        QUIWidget::showMessageBoxError(tr("%1\n保持原始路径！").arg(refused));
        return false;
    }
    const QString folder = chosen.absolutePath();
    setToolFolder(folder);
    setSetValue(QStringLiteral("wireshark"), folder);
    return true;
}

void MainWindow::onSetWireshark()
{
    const QString old = getSetValue(QStringLiteral("wireshark")).toString();
    applyToolChoice(QFileDialog::getOpenFileName(this, tr("选择Wirkshark路径"), old));
}

// ------------------------------------------------------------ dialogs and links

QUrl MainWindow::homePageUrl()
{
    return QUrl::fromLocalFile(QUIWidget::appPath() + QStringLiteral("/help.html"));
}

void MainWindow::showUrl(const QUrl& url)
{
    // Not Qt's openUrl: it takes its opener from PATH (and $BROWSER), which as root may
    // be another user's.
    QString why;
    if (!settingsfile::startHelper(QString::fromLatin1(kUrlOpener), {url.toString(QUrl::FullyEncoded)}, why))
        QUIWidget::showMessageBoxError(tr("无法打开页面: %1\n%2").arg(url.toString(), why));
}

void MainWindow::onNetcardConfig()
{
    NetConfigDlg dlg(this);
    // Never more than the screen has, with a frame like this window's: a smaller screen
    // would hide the dialog's right part.
    const QSize room = screen()->availableGeometry().size() - (frameGeometry().size() - geometry().size());
    dlg.setMinimumSize(std::min(1080, room.width()), std::min(540, room.height()));
    dlg.showDlg();
}

void MainWindow::onSupport()
{
    SupportProtoDlg dlg(this);
    dlg.exec();
}

void MainWindow::onFeedBack()
{
    ErrCheck scope(tr("打开反馈页面"));
    QUrl url = homePageUrl();
    url.setFragment(QStringLiteral("feedback"));
    showUrl(url);
}

void MainWindow::onUserSpecific()
{
    ErrCheck scope(tr("打开帮助文档"));
    FileReaderDlg dlg(this);
    dlg.setMinimumSize(800, 500);
    dlg.showText(tr("使用说明"), FileReaderDlg::resourceText(QStringLiteral(":/help/help.html")));
}

QString MainWindow::aboutText()
{
    return tr("<h2>版本：%1</h2>"
              "<p>作者：Dravik Zorta 开发组</p>"
              "<p>网址：<a href=\"%2\">%2</a></p>"
              "<h2>依赖</h2>"
              "<p><span>Debian 12 (Linux)，不支持 Windows，不需要 NPcap/WinPcap；</span></p>"
              "<p><span>libpcap；</span></p>"
              "<p><span>tshark (Wireshark) 版本 3.4 以上；</span></p>"
              "<p><span>以 root 运行，或程序具有 CAP_NET_RAW 权限；</span></p>"
              "<p><span>中文字体 (如 fonts-noto-cjk 或 fonts-wqy-microhei)。</span></p>")
        .arg(QApplication::applicationVersion(), homePageUrl().toString());
}

void MainWindow::onAbout()
{
    FileReaderDlg dlg(this);
    dlg.setMinimumSize(600, 350);
    dlg.showText(tr("关于软件"), aboutText());
}

void MainWindow::onClose()
{
    close();
}

void MainWindow::stopEngine()
{
    NetuserManager::instance()->StopAll();
    ProtocolHandler::instance()->Shutdown();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    stopEngine();
    event->accept();
}
