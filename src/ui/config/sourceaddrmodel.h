#pragma once
// The table of IGMPv3 group records the IGMP page edits, one tGroupRecord a row.
// Addresses are taken only when they read strictly as dotted quads (blanks around
// each trimmed) and are stored in their normal form; an edit the record cannot
// take is refused whole, and refusal() says why.

#include <QAbstractTableModel>
#include <QItemDelegate>
#include <QList>
#include <QString>
#include <functional>

#include "records/grouprecord.h"

class SourceAddrModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { IndexColumn = 0, TypeColumn = 1, GroupColumn = 2, SourceColumn = 3, AuxColumn = 4 };

    explicit SourceAddrModel(QObject* parent = nullptr);

    // Decides whether the rows, changed as proposed, still make a message that can be
    // sent; the page sets it. Without one every change is taken.
    void setFits(std::function<bool(const QList<tGroupRecord>&)> fits) { m_fits = std::move(fits); }
    bool fits(const QList<tGroupRecord>& rows) const { return !m_fits || m_fits(rows); }

    const QList<tGroupRecord>& records() const { return m_rows; }
    // Appends a row; false when the message would no longer fit.
    bool addOption(const tGroupRecord& record);
    void delOption(int row);
    void clear();
    QString refusal() const { return m_refusal; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Sources joined by ";" without blanks.
    static QString sourcesText(const std::vector<tIpAddr>& sources);
    // "a;b;c" with empty parts skipped and blanks around each part trimmed. False, with
    // bad set to the first part that is no address, when any part is not one.
    static bool parseSources(const QString& text, std::vector<tIpAddr>& out, QString* bad = nullptr);
    // One address, blanks around it trimmed, in its normal dotted form.
    static bool parseAddress(const QString& text, tIpAddr& out);

signals:
    // An edit refused, with refusal()'s text.
    void refused(const QString& message);

private:
    bool refuse(int row, int column, const QString& why);

    QList<tGroupRecord> m_rows;
    std::function<bool(const QList<tGroupRecord>&)> m_fits;
    QString m_refusal;
};

class SourceAddrDelegate : public QItemDelegate {
    Q_OBJECT
public:
    explicit SourceAddrDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};
