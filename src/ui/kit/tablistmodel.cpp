#include "ui/kit/tablistmodel.h"

TabListModel::TabListModel(QObject* parent) : QAbstractListModel(parent) {}

int TabListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : titles.size();
}

QVariant TabListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= titles.size())
        return QVariant();
    return titles.at(index.row());
}

void TabListModel::addData(const QString& title)
{
    const int row = titles.size();
    beginInsertRows(QModelIndex(), row, row);
    titles.append(title);
    endInsertRows();
}

void TabListModel::removeData(int index)
{
    if (index < 0 || index >= titles.size())
        return;
    beginRemoveRows(QModelIndex(), index, index);
    titles.removeAt(index);
    endRemoveRows();
}
