#pragma once
// List model that asks its ListWidget for rows and data.
#include <QAbstractListModel>

class ListWidget;

class ListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit ListModel(ListWidget* owner);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    ListWidget* owner;
};
