#pragma once
// Table view whose columns can keep a fixed share of the table's width, never less than
// their header's text; the shares are applied on every resize and the last column
// stretches over what is left, never below the width set for it: when the others leave
// less, it keeps that width and the table scrolls.
#include <QMap>
#include <QTableView>

class TableWidget : public QTableView
{
    Q_OBJECT
public:
    explicit TableWidget(QWidget* parent = nullptr);

    // Gives column a share of the table's width in percent, applied from the next resize.
    void setRatorForColumn(int column, int ratio);
    // The least width of the last column (its header, its cells); only grows.
    void setLastColumnMinimum(int width);
    // The width a column needs to show that cell whole: what its painter needs for the
    // text and margins, and the grid line.
    int cellWidthHint(const QModelIndex& index) const;
    // The height that cell's text takes wrapped in a column of that width.
    int cellHeightHint(const QModelIndex& index, int width) const;

protected:
    int sizeHintForColumn(int column) const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitLastColumn();

    QMap<int, int> columnRatios;
    int stretchedSection = -1;
    int lastMinimum = 0;
};
