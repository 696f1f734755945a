#include "ui/netconfig/routermodel.h"

#include "platform/ipv4.h"

RouterModel::RouterModel(QObject* parent)
    : RowTableModel<tRouter>({"ID", tr("目的地址"), tr("子网掩码"), tr("网关"), tr("跃点数")}, parent)
{
}

QVariant RouterModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::UserRole) {
        if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
            return QVariant();
        return QVariant::fromValue(rows_[static_cast<size_t>(index.row())]);
    }
    return RowTableModel<tRouter>::data(index, role);
}

QString RouterModel::iptoString(uint64_t address)
{
    return QString::fromStdString(platform::ipv4ToText(static_cast<uint32_t>(address)));
}

QVariant RouterModel::cell(const tRouter& row, int column) const
{
    switch (column) {
    case 1: return iptoString(row.destination);
    case 2: return iptoString(row.mask);
    case 3: return iptoString(row.nextHop);
    case 4: return static_cast<qulonglong>(row.metric1);
    default: return QVariant();
    }
}
