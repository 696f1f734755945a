#pragma once
// Item model over a forest of TreeNode roots; every tree of the UI derives from it.
// The model owns every node in it. The node behind an index is read through
// data(index, Qt::UserRole), so a subclass that overrides data() must hand the roles it
// does not handle to NavModel::data.
#include "ui/kit/treenode.h"

#include <QAbstractItemModel>
#include <memory>
#include <vector>

class NavModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit NavModel(QObject* parent = nullptr);
    ~NavModel() override;

    // Appends node (and its subtree) as the last root; the model owns it from then on.
    // A null node or one already in the tree is ignored.
    void pushBack(TreeNode* node);
    // Deletes every node and resets the model.
    virtual void clearData();
    // Rebuilds the tree from the subclass's data; the base has none.
    virtual void updateData(void* data);
    virtual void updateStatus(TreeNode* node);
    // One reset around: clearData() when clear, then updateData(nullptr).
    void updateModel(bool clear);

    std::vector<TreeNode*> getNodeByLevel(int level);
    // Takes the node at index out of the tree and hands it to the caller (dropping the
    // result deletes it). Null when nothing was removed.
    std::unique_ptr<TreeNode> removeItem(const QModelIndex& index);
    TreeNode* findData(void* data);
    bool isValid(const TreeNode* node) const;

    void setHeaderTitle(const QString& title);
    void setColumnCount(int count);
    void setExpandDeep(int depth);

    // The node behind an index of any NavModel (through Qt::UserRole), or null.
    static TreeNode* nodeFromIndex(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    std::vector<TreeNode*> roots;
    QString headerTitle;
    int columnNum = 1;
    int expandDeep = 0;

private:
    void deleteRoots();
    // Inside updateModel's reset, nested changes send no signals of their own.
    int resetDepth_ = 0;
};
