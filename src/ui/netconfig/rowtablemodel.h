#pragma once
// Read-only table over a copied list of records, as the network tool's tabs
// show them: column 0 counts rows from 0, every cell is centred.
#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

template <typename Row>
class RowTableModel : public QAbstractTableModel
{
public:
    RowTableModel(const QStringList& headers, QObject* parent) : QAbstractTableModel(parent), headers_(headers) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : headers_.size();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return QVariant();
        if (section < 0 || section >= headers_.size())
            return QVariant();
        return headers_.at(section);
    }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid())
            return QVariant();
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return QVariant();
        if (index.row() >= static_cast<int>(rows_.size()))
            return QString();
        if (index.column() == 0)
            return index.row();
        return cell(rows_[static_cast<size_t>(index.row())], index.column());
    }

    void setRows(const std::vector<Row>& rows)
    {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }
    const std::vector<Row>& rows() const { return rows_; }

protected:
    // The text of a column from 1 on.
    virtual QVariant cell(const Row& row, int column) const = 0;

    std::vector<Row> rows_;

private:
    QStringList headers_;
};
