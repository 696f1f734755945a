#include "ui/kit/listwidget.h"

#include "ui/kit/listmodel.h"

ListModel::ListModel(ListWidget* listOwner) : QAbstractListModel(listOwner), owner(listOwner) {}

int ListModel::rowCount(const QModelIndex& parent) const
{
    // A list has rows under the invisible root only.
    if (parent.isValid() || !owner)
        return 0;
    int count = 0;
    emit owner->invokeRowCount(parent, count);
    return count < 0 ? 0 : count;
}

QVariant ListModel::data(const QModelIndex& index, int role) const
{
    QVariant variant;
    if (owner)
        emit owner->invokeData(index, role, variant);
    return variant;
}

ListWidget::ListWidget(QWidget* parent) : QListView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAutoFillBackground(true);
    listModel = new ListModel(this);
    setViewMode(QListView::ListMode);
    setGridSize(QSize(15, 80));
    setSpacing(10);
    QListView::setModel(listModel);
    if (parent)
        show();
}
