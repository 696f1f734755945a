#pragma once
// A table with "+" and "-" buttons. "+" is enabled only while the record can take
// another row (canAdd), "-" only while the table has a current row. The page places
// the three widgets and connects the buttons' clicks to its own slots.

#include <QObject>
#include <functional>

class QAbstractItemModel;
class QPushButton;
class QWidget;
class TableWidget;

class TableBox : public QObject {
    Q_OBJECT
public:
    explicit TableBox(QWidget* parent);

    TableWidget* table() const { return m_table; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* delButton() const { return m_del; }

    // Sets the table's model and watches it; canAdd(rows) says whether one more row fits.
    void setModel(QAbstractItemModel* model, std::function<bool(int rows)> canAdd);
    // The table's current row, -1 when there is none.
    int currentRow() const;

public slots:
    void updateButtons();

private:
    TableWidget* m_table;
    QPushButton* m_add;
    QPushButton* m_del;
    std::function<bool(int)> m_canAdd;
};
