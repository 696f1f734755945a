#include "ui/config/devicetablemodel.h"

#include "engine/netuser.h"
#include "engine/projectset.h"
#include "engine/protoabstract.h"
#include "ui/main/registertype.h"

DeviceTableModel::DeviceTableModel(QObject* parent) : QAbstractTableModel(parent)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &DeviceTableModel::poll);
}

void DeviceTableModel::setUser(std::shared_ptr<NetUser>& user)
{
    beginResetModel();
    m_user = user;
    rebuildCache();
    endResetModel();
    followRunning();
}

DeviceTableModel::RowState DeviceTableModel::readRow(int row) const
{
    RowState s;
    std::shared_ptr<ProjectSet> p = m_user ? m_user->at(row) : nullptr;
    std::shared_ptr<ProtoAbstract> packer = p ? p->getPacker() : nullptr;
    if (!packer)
        return s;
    s.hasPacker = true;
    s.running = packer->IsStart();
    s.succ = packer->succCount();
    s.fail = packer->failCount();
    s.ave = packer->aveSecs();
    return s;
}

void DeviceTableModel::rebuildCache()
{
    const int n = m_user ? m_user->count() : 0;
    m_cache.assign(size_t(n), RowState());
    for (int r = 0; r < n; ++r)
        m_cache[size_t(r)] = readRow(r);
}

void DeviceTableModel::updateRow(int row, const RowState& now)
{
    if (row < 0 || row >= int(m_cache.size()))
        return;
    RowState& was = m_cache[size_t(row)];
    if (was == now)
        return;
    const bool state = was.running != now.running;
    const bool counts = was.hasPacker != now.hasPacker || was.succ != now.succ ||
                        was.fail != now.fail || was.ave != now.ave;
    was = now;
    if (state)
        emit dataChanged(index(row, ColState), index(row, ColState));
    if (counts)
        emit dataChanged(index(row, ColSucc), index(row, ColAve));
}

void DeviceTableModel::followRunning()
{
    bool any = false;
    for (const RowState& s : m_cache)
        any = any || s.running;
    if (any && !m_timer.isActive())
        m_timer.start();
    else if (!any)
        m_timer.stop();
}

void DeviceTableModel::refresh()
{
    const int n = m_user ? m_user->count() : 0;
    if (n != int(m_cache.size())) {
        // The list changed behind the model's back: start over.
        beginResetModel();
        rebuildCache();
        endResetModel();
    } else {
        for (int r = 0; r < n; ++r)
            updateRow(r, readRow(r));
    }
    followRunning();
}

void DeviceTableModel::poll()
{
    if (!m_user || m_user->count() != int(m_cache.size())) {
        refresh();
        return;
    }
    for (int r = 0; r < int(m_cache.size()); ++r)
        if (m_cache[size_t(r)].running)
            updateRow(r, readRow(r));
    followRunning();
}

void DeviceTableModel::addDevice(const std::shared_ptr<ProjectSet>& project)
{
    if (!m_user || !project)
        return;
    const int n = m_user->count();
    beginInsertRows(QModelIndex(), n, n);
    m_user->append(project);
    m_cache.push_back(readRow(n));
    endInsertRows();
    m_user->setCurrentIndex(m_user->count() - 1);
    followRunning();
}

void DeviceTableModel::delDevice(int row)
{
    if (!m_user || row < 0 || row >= m_user->count())
        return;
    m_user->Stop(row);
    beginRemoveRows(QModelIndex(), row, row);
    m_user->remove(row);
    m_cache.erase(m_cache.begin() + row);
    endRemoveRows();
    followRunning();
}

void DeviceTableModel::modifyDevice(int row, const std::shared_ptr<ProjectSet>& project)
{
    if (!m_user || !project || row < 0 || row >= m_user->count())
        return;
    m_user->replace(row, project);
    if (row < int(m_cache.size()))
        m_cache[size_t(row)] = readRow(row);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    followRunning();
}

void DeviceTableModel::configChanged(const QModelIndex& at)
{
    if (!at.isValid() || at.row() >= rowCount())
        return;
    updateRow(at.row(), readRow(at.row()));
    emit dataChanged(index(at.row(), 0), index(at.row(), ColumnCount - 1));
    followRunning();
}

int DeviceTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_cache.size());
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeviceTableModel::headerData(int section, Qt::Orientation, int role) const
{
    static const char* const titles[ColumnCount] = {
        "设备名称", "仿真协议", "状态", "设备角色", "设备总数", "用户数",
        "并发用户数", "发送间隔(ms)", "成功", "失败", "平均耗时(ms)"};
    if (role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QVariant();
    return tr(titles[section]);
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return index.column() == 0 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    if (!index.isValid() || !m_user || index.row() >= int(m_cache.size()) || index.row() < 0)
        return QVariant();
    std::shared_ptr<ProjectSet> p = m_user->at(index.row());
    if (!p)
        return QVariant();
    if (role == Qt::UserRole)
        return QVariant::fromValue(p);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    const tDevSet& dev = p->getDev();
    const RowState& s = m_cache[size_t(index.row())];
    switch (index.column()) {
    case ColName: return QString::fromUtf8(dev.name);
    case ColProto: return tr(p->getProto().name().c_str());
    case ColState: return s.running ? tr("正在运行") : tr("停止");
    case ColRole: {
        static const char* const roles[] = {"无", "主机", "路由器"};
        return dev.role >= 0 && dev.role < 3 ? tr(roles[dev.role]) : QString::number(dev.role);
    }
    case ColDevices: return dev.total_devices;
    case ColUsers: return dev.user_count;
    case ColAtOnce: return dev.couser_count;
    case ColInterval: return dev.send_inval;
    case ColSucc: return s.hasPacker ? QVariant(s.succ) : QVariant(QStringLiteral("--"));
    case ColFail: return s.hasPacker ? QVariant(s.fail) : QVariant(QStringLiteral("--"));
    case ColAve: return s.hasPacker ? QVariant(s.ave) : QVariant(QStringLiteral("--"));
    default: return QVariant();
    }
}
