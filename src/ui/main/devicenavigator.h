#pragma once
// What the main window does with its device tree: builds it, shows the page of
// the selected node with its port, starts and stops the selected port's current
// project, edits the host list, and exchanges project files with folders.

#include <QObject>
#include <QPersistentModelIndex>
#include <QStringList>
#include <functional>
#include <memory>

#include "records/devset.h"

class DevCaptureDlg;
class NetUser;
class QAction;
class QMenu;
class QStackedWidget;
class QTimer;
class QTreeView;
class XStatusWidget;
class ZortaNavi;
class ZortaNode;

class DeviceNavigator : public QObject {
    Q_OBJECT
public:
    enum Page { HostPage, BoardPage, PortPage, DevicePage, ResultsPage, CapturePage };

    // The view shows the model; the stack holds the six pages in page order.
    DeviceNavigator(QTreeView* view, ZortaNavi* model, QStackedWidget* stack, QAction* start,
                    QAction* stop, QWidget* dialogParent);

    // Dialogs, replaceable for tests. Each answers what the operator chose.
    std::function<bool(tHostSet& host)> askHost;
    std::function<QStringList(const QString& startFolder)> askImportFiles;
    std::function<QString(const QString& startFolder)> askExportFolder;

    // Builds the tree and shows the first port's page, its label in the status.
    void initData(XStatusWidget* status);
    // The menu for a right-click at pos of the view; null below host level.
    QMenu* hostMenu(const QPoint& pos);

    QString lastExportFolder() const { return m_lastFolder; }
    // Where files go and come from when no folder was chosen: "dravik-zorta/data"
    // in the user's data folder, a name no version changes. The first time it
    // is missing, the newest folder of an earlier version ("DravikZorta v…/data")
    // is moved there and a link left in its place, so both versions find the
    // same projects.
    static QString defaultFolder();
    DevCaptureDlg* page(int index) const;

public slots:
    void onUpdate();
    void onHostActive(const QModelIndex& index);
    void onContextMenu(const QPoint& pos);
    void onAddHost();
    void onDelHost();
    void onStart();
    void onStop();
    void onUsrChanged(int index);
    // Start and Stop follow the shown port's run as it is now: started or stopped
    // from a page, or ended by itself.
    void refreshRunState();
    void onNew();
    void onSave();
    void onDirect();

private:
    void follow(const QModelIndex& index);
    void setRunState(const std::shared_ptr<NetUser>& user);
    ZortaNode* currentNode() const;
    // The results node of the port of a port or function node.
    QModelIndex resultsIndex(const QModelIndex& index) const;
    void exportTo(const QString& folder);
    QModelIndex findNode(const std::function<bool(ZortaNode*)>& match) const;

    QTreeView* m_view;
    ZortaNavi* m_model;
    QStackedWidget* m_stack;
    QAction* m_start;
    QAction* m_stop;
    // Looks again while the shown port runs: a run may end by itself.
    QTimer* m_runPoll;
    QWidget* m_parent;
    QPersistentModelIndex m_shown;
    QPersistentModelIndex m_menuIndex;
    QString m_lastFolder;
};
