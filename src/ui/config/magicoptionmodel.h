#pragma once
// The table of type-length-value options a layer page edits: DHCP options and
// PPPoE discovery tags, one tMagicOpt a row. An edit that the option cannot hold
// is refused whole (setData false, the row unchanged); refusal() says why, naming
// the row and the column.

#include <QAbstractTableModel>
#include <QItemDelegate>
#include <QList>
#include <QMap>
#include <QString>

#include "records/magicopt.h"

class MagicOptionModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TypeColumn = 0, HexColumn = 1, LengthColumn = 2, ValueColumn = 3 };
    enum Role { NamesRole = Qt::UserRole + 1, HexRole = Qt::UserRole + 2 };

    explicit MagicOptionModel(QObject* parent = nullptr);

    void setOpts(const QMap<int, QString>& names);
    const QMap<int, QString>& names() const { return m_names; }
    // The bytes a value may take on the wire (255 for a DHCP option, whose length
    // is one byte; the record's 256 otherwise) and the rows the record holds.
    void setMaxLength(int bytes) { m_maxLength = bytes; }
    int maxLength() const { return m_maxLength; }
    void setMaxRows(int rows) { m_maxRows = rows; }
    int maxRows() const { return m_maxRows; }

    QList<tMagicOpt> getOpts() const { return m_rows; }
    // Appends a row; false when the table already holds maxRows().
    bool addOption(const tMagicOpt& option);
    void delOption(int row);
    void clear();
    QString refusal() const { return m_refusal; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QString typeText(unsigned short code) const;

signals:
    // An edit refused, with refusal()'s text: whatever made it (an editor, the view's
    // check box), the page can tell the operator.
    void refused(const QString& message);

private:
    bool refuse(int row, int column, const QString& why);
    bool setHexFlag(int row, bool hex);
    void rowChanged(int row);

    QList<tMagicOpt> m_rows;
    QMap<int, QString> m_names;
    int m_maxLength = tMagicOpt::kDataSize;
    int m_maxRows = 16;
    QString m_refusal;
};

// Column 0: a combo of the named codes that keeps a code without a name; column 3:
// a line edit bounded to what the row's form (hexadecimal or text) can hold.
class OptionTypeDelegate : public QItemDelegate {
    Q_OBJECT
public:
    explicit OptionTypeDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};
