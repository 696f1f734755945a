#include "ui/kit/navmodel.h"

#include <algorithm>

NavModel::NavModel(QObject* parent) : QAbstractItemModel(parent) {}

NavModel::~NavModel()
{
    beginResetModel();
    deleteRoots();
    endResetModel();
}

void NavModel::deleteRoots()
{
    for (TreeNode* root : roots)
        delete root;
    roots.clear();
}

void NavModel::pushBack(TreeNode* node)
{
    // A node listed twice would be deleted twice.
    if (!node || isValid(node))
        return;
    const int row = static_cast<int>(roots.size());
    if (resetDepth_ == 0)
        beginInsertRows(QModelIndex(), row, row);
    roots.push_back(node);
    if (resetDepth_ == 0)
        endInsertRows();
}

void NavModel::clearData()
{
    if (resetDepth_ == 0)
        beginResetModel();
    deleteRoots();
    if (resetDepth_ == 0)
        endResetModel();
}

void NavModel::updateData(void*) {}

void NavModel::updateStatus(TreeNode*) {}

void NavModel::updateModel(bool clear)
{
    beginResetModel();
    ++resetDepth_;
    if (clear)
        clearData();
    updateData(nullptr);
    --resetDepth_;
    endResetModel();
}

std::vector<TreeNode*> NavModel::getNodeByLevel(int level)
{
    std::vector<TreeNode*> out;
    for (TreeNode* root : roots) {
        if (!root)
            continue;
        if (root->level == level)
            out.push_back(root);
        else
            root->getNodeByLevel(out, level);
    }
    return out;
}

std::unique_ptr<TreeNode> NavModel::removeItem(const QModelIndex& index)
{
    if (!index.isValid() || index.model() != this)
        return nullptr;

    std::vector<QModelIndex> ancestors;
    for (QModelIndex p = parent(index); p.isValid(); p = parent(p))
        ancestors.push_back(p);

    std::vector<TreeNode*>* list = &roots;
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        const int row = it->row();
        if (row < 0 || row >= static_cast<int>(list->size()) || !(*list)[row])
            return nullptr;
        list = &(*list)[row]->children;
    }

    const int row = index.row();
    if (row >= static_cast<int>(list->size()))
        return nullptr;
    beginRemoveRows(parent(index), row, row);
    TreeNode* node = (*list)[row];
    list->erase(list->begin() + row);
    endRemoveRows();
    return std::unique_ptr<TreeNode>(node);
}

TreeNode* NavModel::findData(void* data)
{
    for (TreeNode* root : roots) {
        if (!root)
            continue;
        if (root->isDataEqual(data))
            return root;
        if (TreeNode* found = root->nodeOf(data))
            return found;
    }
    return nullptr;
}

bool NavModel::isValid(const TreeNode* node) const
{
    if (!node)
        return false;
    for (const TreeNode* root : roots) {
        if (!root)
            continue;
        if (root == node || root->indexOf(node) >= 0)
            return true;
    }
    return false;
}

void NavModel::setHeaderTitle(const QString& title)
{
    headerTitle = title;
}

void NavModel::setColumnCount(int count)
{
    columnNum = count;
}

void NavModel::setExpandDeep(int depth)
{
    expandDeep = depth;
}

TreeNode* NavModel::nodeFromIndex(const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    const QVariant v = index.model()->data(index, Qt::UserRole);
    return reinterpret_cast<TreeNode*>(static_cast<quintptr>(v.toULongLong()));
}

QModelIndex NavModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 has children, and cells exist only inside the column count: a view
    // asking further must not reach label() with a column the node never had.
    if (row < 0 || column < 0 || column >= columnNum)
        return QModelIndex();
    const std::vector<TreeNode*>* list = &roots;
    if (parent.isValid()) {
        if (parent.column() != 0)
            return QModelIndex();
        TreeNode* p = nodeFromIndex(parent);
        if (!p)
            return QModelIndex();
        list = &p->children;
    }
    if (row >= static_cast<int>(list->size()) || !(*list)[row])
        return QModelIndex();
    return createIndex(row, column, (*list)[row]);
}

QModelIndex NavModel::parent(const QModelIndex& index) const
{
    TreeNode* node = nodeFromIndex(index);
    if (!node || !node->parent)
        return QModelIndex();
    TreeNode* p = node->parent;
    for (size_t k = 0; k < roots.size(); ++k) {
        TreeNode* root = roots[k];
        if (!root)
            continue;
        if (root == p)
            return createIndex(static_cast<int>(k), 0, p);
        const int r = root->indexOf(p);
        if (r >= 0)
            return createIndex(r, 0, p);
    }
    return QModelIndex();
}

int NavModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(roots.size());
    if (parent.column() != 0)
        return 0;
    TreeNode* node = nodeFromIndex(parent);
    if (!node || !isValid(node))
        return 0;
    return static_cast<int>(node->children.size());
}

int NavModel::columnCount(const QModelIndex&) const
{
    return columnNum;
}

QVariant NavModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    auto* node = static_cast<TreeNode*>(index.internalPointer());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return node->label(index.column());
    case Qt::ForegroundRole:
        return QVariant::fromValue(node->color(index.column()));
    case Qt::UserRole:
        return QVariant::fromValue<qulonglong>(reinterpret_cast<quintptr>(node));
    default:
        return QVariant();
    }
}

QVariant NavModel::headerData(int section, Qt::Orientation, int role) const
{
    if (section == 0 && role == Qt::DisplayRole)
        return headerTitle;
    return QVariant();
}

Qt::ItemFlags NavModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return QAbstractItemModel::flags(index);
}
