#pragma once
// The network tool: the host's interfaces as a tree on the left, tabs on the
// right that change the selected interface's addresses and routes.
#include "platform/commandrunner.h"
#include "ui/kit/navmodel.h"

#include <QDialog>

class Adapter;
class AdapterSetWgt;
class CardNode;
class QMenu;
class QTabWidget;
class QTreeView;

// The adapter tree. A changed adapter's rows re-read their texts in place, so
// the view keeps its expansion and current row.
class CardModel : public NavModel
{
    Q_OBJECT
public:
    using NavModel::NavModel;
    // The adapter row of an interface index, or null.
    CardNode* topNode(uint64_t ifIndex) const;
    // Signals that every row of node's subtree has new text.
    void refreshSubtree(TreeNode* node);

private:
    QModelIndex indexOf(TreeNode* node) const;
};

class NetConfigDlg : public QDialog
{
    Q_OBJECT
public:
    explicit NetConfigDlg(QWidget* parent = nullptr);
    // Over any inventory, running commands as options say (tests).
    NetConfigDlg(Adapter* inventory, const platform::RunnerOptions& options, QWidget* parent = nullptr);

    // Fills the tree, then runs the dialog modally.
    int showDlg();
    // Rebuilds the tree from the inventory; it collapses.
    void updateHost();
    // The adapter row above an index, or null for an invalid index.
    TreeNode* getTopNode(const QModelIndex& index) const;

    QTreeView* treeView() const { return view_; }
    QTabWidget* tabWidget() const { return tabs_; }
    CardModel* model() { return &model_; }
    // The context menu for a point of the tree, null where none is offered.
    QMenu* contextMenu(const QPoint& pos);

public slots:
    void onTabbarChanged(int index);
    void onIndexChanged(const QModelIndex& index);
    void onUpdate(int dwIndex);
    void onUpdate();
    void onContexMenu(const QPoint& pos);

private:
    void build(const platform::RunnerOptions* options);
    AdapterSetWgt* currentTab() const;

    Adapter* inventory_;
    CardModel model_;
    QTreeView* view_ = nullptr;
    QTabWidget* tabs_ = nullptr;
};
