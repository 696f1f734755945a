#include "ui/config/sourceaddrmodel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStringList>

#include "records/textutil.h"

namespace {

const char* const kTitles[] = {"索引", "类型", "组播地址", "源地址(多个)", "辅助数据"};

}  // namespace

SourceAddrModel::SourceAddrModel(QObject* parent) : QAbstractTableModel(parent) {}

bool SourceAddrModel::addOption(const tGroupRecord& record)
{
    QList<tGroupRecord> next = m_rows;
    next.append(record);
    if (!fits(next))
        return false;
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size());
    m_rows.append(record);
    endInsertRows();
    return true;
}

void SourceAddrModel::delOption(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    // The row numbers below it change.
    if (row < m_rows.size())
        emit dataChanged(index(row, IndexColumn), index(m_rows.size() - 1, IndexColumn));
}

void SourceAddrModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int SourceAddrModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int SourceAddrModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 5;
}

QString SourceAddrModel::sourcesText(const std::vector<tIpAddr>& sources)
{
    QStringList parts;
    for (const tIpAddr& s : sources)
        parts << QString::fromUtf8(s.addr(0).c_str());
    return parts.join(QLatin1Char(';'));
}

bool SourceAddrModel::parseAddress(const QString& text, tIpAddr& out)
{
    uint32_t host = 0;
    if (!records::parseDottedStrict(text.trimmed().toUtf8().constData(), host))
        return false;
    out = tIpAddr(host, 0, 1);
    return true;
}

bool SourceAddrModel::parseSources(const QString& text, std::vector<tIpAddr>& out, QString* bad)
{
    std::vector<tIpAddr> list;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (part.trimmed().isEmpty())
            continue;
        tIpAddr a;
        if (!parseAddress(part, a)) {
            if (bad)
                *bad = part.trimmed();
            return false;
        }
        list.push_back(a);
    }
    out = std::move(list);
    return true;
}

QVariant SourceAddrModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const tGroupRecord& r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case IndexColumn: return index.row();
        case TypeColumn: return QString::fromUtf8(r.typeString().c_str());
        case GroupColumn: return QString::fromUtf8(r.group.addr(0).c_str());
        case SourceColumn: return sourcesText(r.sources);
        case AuxColumn: return QString::fromUtf8(r.aux.data(), int(r.aux.size()));
        default: return QVariant();
        }
    case Qt::TextAlignmentRole:
        return index.column() == IndexColumn ? int(Qt::AlignLeft) : int(Qt::AlignCenter);
    default:
        return QVariant();
    }
}

bool SourceAddrModel::refuse(int row, int column, const QString& why)
{
    m_refusal = tr("第%1行 %2: %3").arg(row + 1).arg(tr(kTitles[column])).arg(why);
    emit refused(m_refusal);
    return false;
}

bool SourceAddrModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::EditRole)
        return false;
    const int row = index.row();
    tGroupRecord r = m_rows.at(row);
    switch (index.column()) {
    case TypeColumn: {
        bool ok = false;
        const int item = value.toInt(&ok);
        // Items 0-5 are the types 1-6; anything else (no item chosen) keeps the row's type.
        if (!ok || item < 0 || item > 5)
            return refuse(row, TypeColumn, tr("没有选择类型"));
        r.type = static_cast<unsigned char>(item + 1);
        break;
    }
    case GroupColumn:
        if (!parseAddress(value.toString(), r.group))
            return refuse(row, GroupColumn, tr("\"%1\"不是IP地址").arg(value.toString()));
        break;
    case SourceColumn: {
        QString bad;
        if (!parseSources(value.toString(), r.sources, &bad))
            return refuse(row, SourceColumn, tr("\"%1\"不是IP地址").arg(bad));
        break;
    }
    case AuxColumn: {
        const QByteArray bytes = value.toString().toUtf8();
        r.aux.assign(bytes.constData(), size_t(bytes.size()));
        break;
    }
    default:
        break;
    }
    if (index.column() != IndexColumn) {
        QList<tGroupRecord> next = m_rows;
        next[row] = r;
        if (!fits(next))
            return refuse(row, index.column(), tr("报文超过一个1500字节的帧"));
        m_rows[row] = r;
    }
    emit dataChanged(this->index(row, 0), this->index(row, 4));
    return true;
}

QVariant SourceAddrModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0 || section > 4)
        return QVariant();
    return tr(kTitles[section]);
}

Qt::ItemFlags SourceAddrModel::flags(const QModelIndex& index) const
{
    if (index.isValid() && index.column() != IndexColumn)
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return QAbstractTableModel::flags(index);
}

SourceAddrDelegate::SourceAddrDelegate(QObject* parent) : QItemDelegate(parent) {}

QWidget* SourceAddrDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const
{
    switch (index.column()) {
    case SourceAddrModel::TypeColumn: {
        auto* combo = new QComboBox(parent);
        for (int type = 1; type <= 6; ++type)
            combo->addItem(QString::fromUtf8(tGroupRecord::typeString(type).c_str()));
        return combo;
    }
    case SourceAddrModel::GroupColumn:
    case SourceAddrModel::SourceColumn:
    case SourceAddrModel::AuxColumn: {
        auto* edit = new QLineEdit(parent);
        edit->setPlaceholderText(index.column() == SourceAddrModel::GroupColumn ? tr("请输入IP地址")
                                 : index.column() == SourceAddrModel::SourceColumn
                                     ? tr("请输入IP地址,用';'隔开")
                                     : tr("请输入"));
        return edit;
    }
    default:
        return nullptr;
    }
}

void SourceAddrDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QString shown = index.data(Qt::DisplayRole).toString();
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        int at = combo->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A type without a name stays chosen as an item of its own until another is picked.
        if (at < 0) {
            combo->addItem(shown.isEmpty() ? tr("未知") : shown);
            at = combo->count() - 1;
        }
        combo->setCurrentIndex(at);
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(shown);
    }
}

void SourceAddrDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // Unchanged text writes nothing: a write would reset the group's stepping and turn
    // auxiliary bytes that are no UTF-8 into replacement characters.
    const QString shown = index.data(Qt::DisplayRole).toString();
    QVariant value;
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        if (combo->currentIndex() < 0 || combo->currentIndex() > 5 || combo->currentText() == shown)
            return;  // the row's own type, or nothing chosen: keep it
        value = combo->currentIndex();
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        if (edit->text() == shown)
            return;
        value = edit->text();
    } else {
        return;
    }
    model->setData(index, value, Qt::EditRole);  // a refusal is the model's to tell
}

void SourceAddrDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}
