#include "ui/config/devnode.h"

#include <functional>

#include "records/datasetlayer.h"

DevNode::DevNode(std::shared_ptr<DataSetLayer> chain, tDataSet* record, const tTreeIndex& path,
                 TreeNode* parent)
    : TreeNode(parent, true), m_chain(std::move(chain)), m_record(record), m_path(path)
{
    m_count = m_record ? m_record->itemCount(m_path) : 0;
}

DevNode::DevNode(int more, TreeNode* parent) : TreeNode(parent, true), m_path(), m_more(more)
{
    m_fetched = true;
}

QString DevNode::label(int)
{
    if (!m_record)
        return QString::fromUtf8("… %1 more").arg(m_more);
    return QString::fromUtf8(m_record->toString(m_path).c_str());
}

QColor DevNode::color(int)
{
    return m_record && !m_record->itemCheck(m_path) ? QColor(Qt::red) : QColor(Qt::black);
}

int DevNode::pendingRows() const
{
    if (m_fetched)
        return 0;
    return m_count > kMaxRows ? kMaxRows + 1 : m_count;
}

void DevNode::fetch()
{
    if (m_fetched)
        return;
    m_fetched = true;
    const int shown = m_count > kMaxRows ? kMaxRows : m_count;
    for (int i = 0; i < shown; ++i) {
        tTreeIndex child(m_path);
        child.pushTree(i);
        children.push_back(new DevNode(m_chain, m_record, child, this));
    }
    if (m_count > shown)
        children.push_back(new DevNode(m_count - shown, this));
}

RecordTreeModel::RecordTreeModel(QObject* parent) : NavModel(parent) {}

void RecordTreeModel::showChain(const std::shared_ptr<DataSetLayer>& chain)
{
    if (!chain)
        return;
    for (tDataSet* layer = chain->getFirstLayer(); layer; layer = layer->NextLayer())
        pushBack(new DevNode(chain, layer, tTreeIndex(-1), nullptr));
}

int RecordTreeModel::nodeCount() const
{
    std::function<int(const TreeNode*)> count = [&](const TreeNode* n) {
        int c = 1;
        for (const TreeNode* k : n->children)
            c += count(k);
        return c;
    };
    int total = 0;
    for (const TreeNode* r : roots)
        total += count(r);
    return total;
}

bool RecordTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !roots.empty();
    if (parent.column() != 0)
        return false;
    TreeNode* node = nodeFromIndex(parent);
    if (auto* dev = dynamic_cast<DevNode*>(node))
        return dev->fetched() ? !dev->children.empty() : dev->itemCount() > 0;
    return node && !node->children.empty();
}

bool RecordTreeModel::canFetchMore(const QModelIndex& parent) const
{
    if (!parent.isValid() || parent.column() != 0)
        return false;
    auto* dev = dynamic_cast<DevNode*>(nodeFromIndex(parent));
    return dev && dev->pendingRows() > 0;
}

void RecordTreeModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    auto* dev = static_cast<DevNode*>(nodeFromIndex(parent));
    beginInsertRows(parent, 0, dev->pendingRows() - 1);
    dev->fetch();
    endInsertRows();
}
