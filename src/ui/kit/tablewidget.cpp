#include "ui/kit/tablewidget.h"

#include <QHeaderView>
#include <QResizeEvent>

TableWidget::TableWidget(QWidget* parent) : QTableView(parent)
{
    verticalHeader()->hide();
    horizontalHeader()->show();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    resizeColumnsToContents();
    resizeRowsToContents();
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
}

void TableWidget::setRatorForColumn(int column, int ratio)
{
    columnRatios[column] = ratio;
}

int TableWidget::sizeHintForColumn(int column) const
{
    auto it = columnRatios.constFind(column);
    if (it == columnRatios.constEnd())
        return columnWidth(column);
    const int w = static_cast<int>(static_cast<double>(width() * it.value()) / 100.0);
    return w < 0 ? 0 : w;
}

void TableWidget::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    QHeaderView* header = horizontalHeader();
    const int n = header->count();
    // A model with more columns than before: the column stretched earlier is no longer the
    // last one and must take its width again (a stretched section ignores setColumnWidth).
    if (stretchedSection >= 0 && stretchedSection != n - 1 && stretchedSection < n
        && header->sectionResizeMode(stretchedSection) == QHeaderView::Stretch)
        header->setSectionResizeMode(stretchedSection, QHeaderView::Interactive);
    stretchedSection = -1;
    for (int column = 0; column < n - 1; ++column)
        setColumnWidth(column, sizeHintForColumn(column));
    if (n >= 1) {
        header->setSectionResizeMode(n - 1, QHeaderView::Stretch);
        stretchedSection = n - 1;
    }
}
