#pragma once
// The application's one top-level window: the device tree dock, the page stack in
// the main view dock, the log dock and the packet-analysis dock, with the menus and
// toolbar of every operator action. Every Qt log message passes through its router
// while it lives (see installMessageHandler).

#include <QDockWidget>
#include <QKeySequence>
#include <QMainWindow>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <memory>

class DevCaptureDlg;
class DeviceNavigator;
class LogTableModel;
class NavListView;
class NavModel;
class NetUser;
class QAbstractItemModel;
class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QModelIndex;
class QPoint;
class QStackedWidget;
class QTreeView;
class TableWidget;
class XStatusWidget;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The page stack, in order; a tree node of level 0-2 shows that page, a function
    // node (level 3) page 3 plus its function index.
    enum Page { HostPage = 0, BoardPage, PortPage, DevicePage, ResultPage, CapturePage, PageCount };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Makes this window the receiver of every Qt log message (null: nobody, Qt's
    // default output again). The window's destructor calls it with null.
    static void installMessageHandler(MainWindow* window);
    // The router: info of "system" to the status bar for 500 ms, other info (but
    // "default") to the status widget, the rest to the log model; warnings and errors
    // (but "default" and Qt's own "qt.*") to the status widget too, which so always
    // shows the newest news. GUI thread only.
    void outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
    // The on-screen part of routing a message whose file line is already written.
    void showMessage(QtMsgType type, const QString& category, const QString& message);
    // Information the log keeps (the message pump's kept()): the status widget
    // shows it and the log dock gets its row.
    void keepInfo(const QString& category, const QString& message);

    // Settings of group "version0" (the tool folder lives there).
    static QVariant getSetValue(const QString& key);
    static void setSetValue(const QString& key, const QVariant& value);
    // The stored tshark folder (setting "wireshark", UTF-8 up to a NUL); empty when unset.
    static QString storedToolFolder();
    void saveLayout(int version);
    void loadLayout(int version);
    // The configured tshark folder; empty when none is set.
    QString toolFolder() const;
    // A file chosen as the tool: "tshark" or "wireshark" in a folder that holds an
    // executable "tshark". Accepted: shown and stored; refused: an error box.
    bool applyToolChoice(const QString& path);

    // The project's own page (next to the executable), and the about box's text.
    static QUrl homePageUrl();
    static QString aboutText();

    // Stops every emulation and port: called when the window closes, before
    // anything it shows is freed. Safe to call again.
    static void stopEngine();

    // For the pages and tests.
    DevCaptureDlg* page(int index) const;
    QStackedWidget* pageStack() const { return m_stack; }
    LogTableModel* logModel() const { return m_logModel; }
    XStatusWidget* statusWidget() const { return m_status; }
    NavListView* treeView() const { return m_treeView; }
    NavModel* treeModel() const { return m_treeModel; }
    DeviceNavigator* navigator() const { return m_navigator; }
    QTreeView* packetView() const { return m_packetView; }
    QDockWidget* dock(const QString& title) const;
    QAction* action(const QString& text) const;

public slots:
    // Device tree, start/stop and project files: filled in mainwindowtree.cpp.
    void onHostActive(const QModelIndex& index);
    void onContextMenu(const QPoint& pos);
    void onUpdate();
    void onStart();
    void onStop();
    void onUsrChanged(int index);
    void onStatusChanged(int index, int status);
    void onNew();
    void onSave();
    void onDirect();
    void onAddHost();
    void onDelHost();

    void changeStyle();
    void onSaveLayout();
    void onRestoreLayout();
    void onResetLayout();
    void onSetWireshark();
    void onNetcardConfig();
    void onSupport();
    void onFeedBack();
    void onUserSpecific();
    void onAbout();
    void onClose();
    // A page's tree for the packet-analysis dock; null hides it and the log dock.
    void onShowTree(QAbstractItemModel* model);
    // Once the docks are laid out: a few rows for the log shown with a page's tree.
    void giveLogRows();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void initUi();
    void initMenus();
    void initToolBar();
    void initDocks();
    void initPages();
    // The list of ports' width for the window's.
    void fitTreeDock();
    // The tree model and the first page shown (mainwindowtree.cpp).
    NavModel* createTreeModel();
    void initData();
    // A page of the stack; pages not built yet are titled placeholders.
    DevCaptureDlg* createPage(int index);
    QDockWidget* makeDock(const QString& title, QWidget* content, QDockWidget::DockWidgetFeatures features,
                          Qt::DockWidgetArea area);
    QAction* menuAction(QMenu* menu, const QString& text, const char* slot, const QKeySequence& key = {},
                       const QString& icon = QString());
    void setToolFolder(const QString& folder);
    // Info of a named category: the status bar ("system") or the status widget.
    bool showNotice(QtMsgType type, const QString& category, const QString& message);
    void showUrl(const QUrl& url);

    LogTableModel* m_logModel;
    NavModel* m_treeModel = nullptr;
    NavListView* m_treeView = nullptr;
    QStackedWidget* m_stack = nullptr;
    TableWidget* m_logView = nullptr;
    QTreeView* m_packetView = nullptr;
    QDockWidget* m_mainDock = nullptr;
    QDockWidget* m_treeDock = nullptr;
    QDockWidget* m_logDock = nullptr;
    QDockWidget* m_packetDock = nullptr;
    QLabel* m_ready = nullptr;
    XStatusWidget* m_status = nullptr;
    QLabel* m_homePage = nullptr;

    QAction* m_import = nullptr;
    QAction* m_export = nullptr;
    QAction* m_saveAs = nullptr;
    QAction* m_refresh = nullptr;
    QAction* m_start = nullptr;
    QAction* m_stop = nullptr;
    QAction* m_feedback = nullptr;
    QAction* m_support = nullptr;
    QAction* m_viewTree = nullptr;
    QAction* m_viewPacket = nullptr;
    QAction* m_viewLog = nullptr;
    QAction* m_toolFolder = nullptr;

    QString m_lastExportDir;  // the last folder chosen with "&另存为"
    DeviceNavigator* m_navigator = nullptr;
};
