#include "ui/config/protoselectmodel.h"

#include <QSize>

namespace {

struct ProtoRow {
    const char* name;
    unsigned short proto;
};

struct GroupRow {
    const char* name;
    std::initializer_list<ProtoRow> protos;
};

const GroupRow kGroups[] = {
    {"Multicast", {{"IGMP", 13}}},
    {"Access", {{"ARP", 11}, {"DHCP", 10}, {"PPPoE", 12}}},
    {"Other", {{"ICMP", 7}, {"UDP", 8}}},
};

}  // namespace

ProtoSelectModel::ProtoNode::ProtoNode(const QString& name, unsigned short proto,
                                       ProtoSelectModel* model, TreeNode* parent)
    : TreeNode(parent, false), m_name(name), m_proto(proto), m_model(model)
{
}

QString ProtoSelectModel::ProtoNode::label(int column)
{
    return column == 1 ? QString() : m_name;
}

bool ProtoSelectModel::ProtoNode::isChecked() const
{
    if (m_model->mode() != 0)
        return true;
    return m_proto != 0 && m_proto == m_model->proto();
}

ProtoSelectModel::ProtoSelectModel(QObject* parent) : NavModel(parent)
{
    setColumnCount(2);
}

void ProtoSelectModel::setChecked(int group, bool on)
{
    if (group >= 0 && group < 3)
        m_groups[group] = on;
}

bool ProtoSelectModel::isChecked(int group) const
{
    return group >= 0 && group < 3 && m_groups[group];
}

void ProtoSelectModel::setProto(unsigned short proto)
{
    m_proto = proto;
}

void ProtoSelectModel::setMode(int mode)
{
    m_mode = mode;
}

unsigned short ProtoSelectModel::checkedProto() const
{
    for (TreeNode* root : roots)
        for (TreeNode* child : root->children) {
            auto* node = static_cast<ProtoNode*>(child);
            if (node->isChecked())
                return node->proto();
        }
    return 0;
}

void ProtoSelectModel::updateData(void*)
{
    for (int g = 0; g < 3; ++g) {
        if (!m_groups[g])
            continue;
        auto* root = new ProtoNode(QString::fromLatin1(kGroups[g].name), 0, this, nullptr);
        for (const ProtoRow& row : kGroups[g].protos)
            root->children.push_back(
                new ProtoNode(QString::fromLatin1(row.name), row.proto, this, root));
        pushBack(root);
    }
}

QVariant ProtoSelectModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole) {
        if (section == 0)
            return tr("协议名称");
        if (section == 1)
            return m_mode == 1 ? tr("支持") : tr("启用");
    }
    if (role == Qt::SizeHintRole) {
        if (section == 0)
            return QSize(250, 30);
        if (section == 1)
            return QSize(50, 30);
    }
    return NavModel::headerData(section, orientation, role);
}

ProtoSelectModel::ProtoNode* ProtoSelectModel::protoNode(const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    auto* node = static_cast<ProtoNode*>(index.internalPointer());
    return node && node->proto() != 0 ? node : nullptr;
}

QVariant ProtoSelectModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::CheckStateRole) {
        ProtoNode* node = protoNode(index);
        if (!node || index.column() != 1)
            return QVariant();
        return node->isChecked() ? Qt::Checked : Qt::Unchecked;
    }
    return NavModel::data(index, role);
}

Qt::ItemFlags ProtoSelectModel::flags(const QModelIndex& index) const
{
    if (protoNode(index) && index.column() == 1) {
        Qt::ItemFlags f = Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
        if (m_mode == 0)
            f |= Qt::ItemIsSelectable;
        return f;
    }
    return NavModel::flags(index);
}

QModelIndex ProtoSelectModel::checkIndexOf(unsigned short proto) const
{
    for (size_t g = 0; g < roots.size(); ++g)
        for (size_t r = 0; r < roots[g]->children.size(); ++r)
            if (static_cast<ProtoNode*>(roots[g]->children[r])->proto() == proto)
                return index(int(r), 1, index(int(g), 0));
    return QModelIndex();
}

bool ProtoSelectModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != 1 || !protoNode(index))
        return NavModel::setData(index, value, role);
    if (m_mode != 0)
        return false;  // the overview cannot be changed
    const unsigned short previous = m_proto;
    // A choice is only replaced by checking another protocol.
    if (value.toInt() != Qt::Unchecked)
        m_proto = protoNode(index)->proto();
    // Repaint the previous choice (possibly in another group) and this row.
    const QVector<int> roles{Qt::CheckStateRole};
    const QModelIndex old = checkIndexOf(previous);
    if (old.isValid() && old != index)
        emit dataChanged(old, old, roles);
    emit dataChanged(index, index, roles);
    return true;
}
