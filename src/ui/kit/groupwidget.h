#pragma once
// A titled grid of GroupItems (columns x rows) with "+" and "-" buttons at the end of the
// last occupied row. The buttons ask the owner, through addItem / delItem, to create or
// delete an item; the owner then calls insertItem / removeItem.
#include <QGroupBox>
#include <QVector>

class GroupItem;
class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

class GroupWidget : public QGroupBox
{
    Q_OBJECT
public:
    GroupWidget(const QString& title, int columns, int rows, QWidget* parent = nullptr);
    ~GroupWidget() override;

    int itemCount() const { return items.size(); }
    GroupItem* getItem(int index) const;
    int indexOfSelected() const;
    GroupItem* itemSelected() const;
    int itemStrech() const;

    // Takes item at index (0 .. itemCount()) while the grid has room. A refused item is
    // deleted; the result says whether it was placed.
    bool insertItem(int index, GroupItem* item);
    // Deletes the item at index; nothing for a position without an item.
    void removeItem(int index);
    void clearItems();

    void resetIndex();
    void resetLayout();

    QPushButton* addButtonHandle() const { return addButton; }
    QPushButton* delButtonHandle() const { return delButton; }
    // The row whose end holds the "+" and "-" buttons.
    int buttonRow() const;

signals:
    void addItem(int index);
    void delItem(int index);

public slots:
    void addGroupItem();
    void delGroupItem();
    void selectItem();

private:
    static QPushButton* makeButton(const QString& text);

    int columns;
    int rows;
    QVBoxLayout* mainLayout;
    QVector<QHBoxLayout*> rowLayouts;
    QVector<QVBoxLayout*> cellLayouts;
    QVector<GroupItem*> items;
    QPushButton* addButton;
    QPushButton* delButton;
    // One end box per row; rowTails[0] holds "+" and "-", the others a placeholder.
    QVector<QVBoxLayout*> rowTails;
};
