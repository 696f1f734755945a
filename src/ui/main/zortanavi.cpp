#include "ui/main/zortanavi.h"

#include <cstring>

#include "engine/netuser.h"
#include "engine/protocolhandler.h"

namespace {
QString fieldText(const char* field, size_t size)
{
    return QString::fromUtf8(field, int(strnlen(field, size)));
}
}  // namespace

ZortaNode::ZortaNode(const tHostSet& host, int index, TreeNode* parent)
    : TreeNode(parent, false), m_host(host), m_board(index)
{
}

ZortaNode::ZortaNode(std::shared_ptr<NetUser>& user, int index, TreeNode* parent)
    : TreeNode(parent, false), m_user(user), m_fcIndex(index)
{
}

const tPortSet* ZortaNode::PortSet() const
{
    return m_user ? &m_user->PortSet() : nullptr;
}

QString ZortaNode::label(int)
{
    switch (level) {
    case 0:
        return tr("主机[") + fieldText(m_host.host, sizeof m_host.host) + "]";
    case 1: {
        const QString host = fieldText(m_host.host, sizeof m_host.host);
        if (host == "127.0.0.1" || host == "localhost") return tr("设备");
        return tr("板卡%1").arg(m_board + 1);
    }
    case 2:
        if (const tPortSet* port = PortSet())
            return fieldText(port->description, sizeof port->description);
        return QString();
    case 3:
        if (m_user) {
            switch (m_fcIndex) {
            case 0: return tr("仿真器");
            case 1: return tr("仿真结果");
            case 2: return tr("抓包分析");
            default: break;
            }
        }
        return tr("级别%1:未知").arg(3);
    default:
        return tr("级别%1:未知").arg(level);
    }
}

ZortaNavi::ZortaNavi(QObject* parent) : NavModel(parent) {}

QVariant ZortaNavi::data(const QModelIndex& index, int role) const
{
    if (index.row() < 0 || index.column() < 0 || !index.model()) return QVariant();
    return NavModel::data(index, role);
}

tHostSet ZortaNavi::localHost()
{
    return tHostSet("localhost", "usr", "zt2994", 22994);
}

void ZortaNavi::rebuild()
{
    clearData();
    ProtocolHandler* ports = ProtocolHandler::instance();
    ports->UpdatePorts();
    const tHostSet host = localHost();
    auto* hostNode = new ZortaNode(host, -1, nullptr);
    auto* board = new ZortaNode(host, 0, hostNode);
    hostNode->children.push_back(board);
    for (int i = 0; i < ports->PortCount(); ++i) {
        DevManager* dev = ports->GetDev(i);
        if (!dev) continue;
        std::shared_ptr<NetUser> user =
            NetuserManager::instance()->AddUser(host, dev->GetPortName(), dev->GetPortDescriptor());
        auto* port = new ZortaNode(user, -1, board);
        board->children.push_back(port);
        for (int f = 0; f < 3; ++f) port->children.push_back(new ZortaNode(user, f, port));
    }
    pushBack(hostNode);
}

void ZortaNavi::addHost(const tHostSet& host)
{
    pushBack(new ZortaNode(host, -1, nullptr));
}

ZortaNode* ZortaNavi::nodeAt(const QModelIndex& index)
{
    return dynamic_cast<ZortaNode*>(NavModel::nodeFromIndex(index));
}
