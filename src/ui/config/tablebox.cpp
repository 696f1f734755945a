#include "ui/config/tablebox.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QPushButton>

#include "ui/kit/tablewidget.h"

TableBox::TableBox(QWidget* parent) : QObject(parent)
{
    m_table = new TableWidget(parent);
    m_add = new QPushButton("+", parent);
    m_del = new QPushButton("-", parent);
    for (QPushButton* b : {m_add, m_del}) {
        b->setFixedSize(20, 20);
        b->setStyleSheet("font:bold;");
    }
    m_add->setToolTip(tr("添加一行"));
    m_del->setToolTip(tr("删除当前行"));
    m_del->setEnabled(false);
}

void TableBox::setModel(QAbstractItemModel* model, std::function<bool(int)> canAdd)
{
    m_canAdd = std::move(canAdd);
    m_table->setModel(model);
    connect(model, &QAbstractItemModel::rowsInserted, this, &TableBox::updateButtons);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TableBox::updateButtons);
    connect(model, &QAbstractItemModel::modelReset, this, &TableBox::updateButtons);
    connect(model, &QAbstractItemModel::dataChanged, this, &TableBox::updateButtons);
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this, &TableBox::updateButtons);
    updateButtons();
}

int TableBox::currentRow() const
{
    const QModelIndex current = m_table->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TableBox::updateButtons()
{
    QAbstractItemModel* model = m_table->model();
    const int rows = model ? model->rowCount() : 0;
    m_add->setEnabled(model && (!m_canAdd || m_canAdd(rows)));
    m_del->setEnabled(currentRow() >= 0);
}
