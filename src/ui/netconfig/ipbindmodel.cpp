#include "ui/netconfig/ipbindmodel.h"

IpBindModel::IpBindModel(QObject* parent)
    : RowTableModel<tIpCard>({"ID", tr("IP地址"), tr("子网掩码")}, parent)
{
}

QVariant IpBindModel::cell(const tIpCard& row, int column) const
{
    return QString::fromStdString(column == 1 ? row.address : row.mask);
}
