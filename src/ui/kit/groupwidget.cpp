#include "ui/kit/groupwidget.h"

#include "ui/kit/groupitem.h"

#include <QBoxLayout>
#include <QPushButton>

QPushButton* GroupWidget::makeButton(const QString& text)
{
    auto* b = new QPushButton(text);
    b->setFlat(true);
    b->setFixedSize(20, 20);
    b->setStyleSheet("color:blue");
    return b;
}

GroupWidget::GroupWidget(const QString& title, int cols, int rowCount, QWidget* parent)
    : QGroupBox(title, parent), columns(qMax(1, cols)), rows(qMax(1, rowCount))
{
    addButton = makeButton("+");
    delButton = makeButton("-");
    mainLayout = new QVBoxLayout(this);
    for (int r = 0; r < rows; ++r) {
        auto* row = new QHBoxLayout;
        mainLayout->addLayout(row, 1);
        rowLayouts.append(row);
        for (int c = 0; c < columns; ++c) {
            auto* cell = new QVBoxLayout;
            cellLayouts.append(cell);
            row->addLayout(cell, itemStrech());
        }
        auto* tail = new QVBoxLayout;
        tail->addStretch();
        if (r == 0) {
            tail->addWidget(addButton);
            tail->addWidget(delButton);
        } else {
            tail->addWidget(makeButton("*"));
        }
        rowTails.append(tail);
        row->addLayout(tail, 1);
    }
    connect(addButton, SIGNAL(clicked()), this, SLOT(addGroupItem()));
    connect(delButton, SIGNAL(clicked()), this, SLOT(delGroupItem()));
}

GroupWidget::~GroupWidget()
{
    // Spare empty cells sit in no layout, so no layout deletes them.
    for (QVBoxLayout* cell : cellLayouts)
        if (!cell->parent())
            delete cell;
}

GroupItem* GroupWidget::getItem(int index) const
{
    return index >= 0 && index < items.size() ? items[index] : nullptr;
}

int GroupWidget::indexOfSelected() const
{
    for (int i = 0; i < items.size(); ++i)
        if (items[i]->isSelect())
            return i;
    return -1;
}

GroupItem* GroupWidget::itemSelected() const
{
    return getItem(indexOfSelected());
}

int GroupWidget::itemStrech() const
{
    return 16 / columns;
}

int GroupWidget::buttonRow() const
{
    return items.isEmpty() ? 0 : (items.size() - 1) / columns;
}

bool GroupWidget::insertItem(int index, GroupItem* item)
{
    if (!item)
        return false;
    if (index < 0 || index > items.size() || index / columns >= rows
        || items.size() >= rows * columns) {
        delete item;
        return false;
    }
    items.insert(index, item);
    resetIndex();
    resetLayout();
    connect(item, SIGNAL(selectIt()), this, SLOT(selectItem()));
    return true;
}

void GroupWidget::removeItem(int index)
{
    if (index < 0 || index >= items.size())
        return;
    GroupItem* item = items.takeAt(index);
    delete item;
    resetIndex();
    resetLayout();
}

void GroupWidget::clearItems()
{
    while (!items.isEmpty())
        removeItem(0);
}

void GroupWidget::resetIndex()
{
    for (int i = 0; i < items.size(); ++i) {
        items[i]->setIndex(i);
        items[i]->setTitle(items[i]->titleText());
    }
}

void GroupWidget::resetLayout()
{
    // Empty every row: item widgets stay children of this box, empty cells and end boxes
    // go back to their pools.
    int freeCells = 0;
    for (QHBoxLayout* row : rowLayouts) {
        while (QLayoutItem* li = row->takeAt(0)) {
            if (!li->layout())
                delete li; // a widget item: only the wrapper goes
        }
    }
    // The "+" / "-" end box moves to the last occupied row; placeholders fill the others.
    const int withButtons = buttonRow();
    QVector<QVBoxLayout*> placeholders = rowTails.mid(1);
    for (int r = 0; r < rows; ++r) {
        QHBoxLayout* row = rowLayouts[r];
        for (int c = 0; c < columns; ++c) {
            const int pos = r * columns + c;
            if (pos < items.size()) {
                row->addWidget(items[pos], itemStrech());
            } else {
                if (freeCells == cellLayouts.size())
                    cellLayouts.append(new QVBoxLayout);
                row->addLayout(cellLayouts[freeCells++], itemStrech());
            }
        }
        row->addLayout(r == withButtons ? rowTails[0] : placeholders.takeFirst(), 1);
    }
}

void GroupWidget::addGroupItem()
{
    const int selected = indexOfSelected();
    const int position = selected < 0 ? 0 : selected + 1;
    if (rows * columns > items.size() && position / columns < rows)
        emit addItem(position);
}

void GroupWidget::delGroupItem()
{
    const int selected = indexOfSelected();
    if (selected >= 0)
        emit delItem(selected);
}

void GroupWidget::selectItem()
{
    QObject* from = sender();
    for (GroupItem* item : items)
        if (item != from)
            item->setSelect(false);
}
