#include "ui/kit/tablewidget.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QResizeEvent>

#include <algorithm>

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
    // Never narrower than its header: a table too narrow for them all scrolls instead.
    return std::max({w, 0, horizontalHeader()->isHidden() ? 0 : horizontalHeader()->sectionSizeHint(column)});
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
    fitLastColumn();
}

int TableWidget::cellWidthHint(const QModelIndex& index) const
{
    return itemDelegate(index)->sizeHint(viewOptions(), index).width() + (showGrid() ? 1 : 0);
}

int TableWidget::cellHeightHint(const QModelIndex& index, int width) const
{
    QStyleOptionViewItem option = viewOptions();
    // The style wraps only within a valid rectangle: any height will do.
    option.rect = QRect(0, 0, width - (showGrid() ? 1 : 0), 1 << 16);
    option.features |= QStyleOptionViewItem::WrapText;
    return itemDelegate(index)->sizeHint(option, index).height();
}

void TableWidget::setLastColumnMinimum(int width)
{
    // Also after the other columns grew: they may have taken the room it had.
    lastMinimum = std::max(lastMinimum, width);
    fitLastColumn();
}

void TableWidget::fitLastColumn()
{
    QHeaderView* header = horizontalHeader();
    const int n = header->count();
    if (n < 1)
        return;
    const int others = header->length() - header->sectionSize(n - 1);
    const int least = std::max(lastMinimum, header->isHidden() ? 0 : header->sectionSizeHint(n - 1));
    if (viewport()->width() - others >= least) {
        header->setSectionResizeMode(n - 1, QHeaderView::Stretch);
        stretchedSection = n - 1;
    } else {
        header->setSectionResizeMode(n - 1, QHeaderView::Interactive);
        stretchedSection = -1;
        setColumnWidth(n - 1, least);
    }
}
