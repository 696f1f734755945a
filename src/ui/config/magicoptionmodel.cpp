#include "ui/config/magicoptionmodel.h"

#include <QLineEdit>
#include <QStringList>
#include <QValidator>

#include "records/textutil.h"
#include "ui/config/bytesedit.h"
#include "ui/config/codecombo.h"
#include "ui/config/optionnames.h"

namespace {

const char* const kTitles[] = {"类型", "十六进制", "长度", "值"};

// Characters that turn into bytes unchanged when the text form becomes hexadecimal.
bool onlyHexDigits(const tMagicOpt& o)
{
    for (int i = 0; i < o.length && i < tMagicOpt::kDataSize; ++i) {
        const char c = char(o.data[i]);
        if (!isxdigit(static_cast<unsigned char>(c)) && c != ' ')
            return false;
    }
    return true;
}

// Hexadecimal digits with blanks, colons or dashes between bytes, up to a number of bytes.
class HexBytesValidator : public QValidator {
public:
    HexBytesValidator(int maxBytes, QObject* parent) : QValidator(parent), m_max(maxBytes) {}
    State validate(QString& input, int&) const override
    {
        for (QChar c : input)
            if (!isxdigit(c.toLatin1()) && c != QLatin1Char(' ') && c != QLatin1Char(':') && c != QLatin1Char('-'))
                return Invalid;
        uint8_t buf[tMagicOpt::kDataSize];
        return records::parseHex(input.toLatin1().constData(), buf, size_t(m_max)) < 0 ? Invalid : Acceptable;
    }

private:
    int m_max;
};

}  // namespace

MagicOptionModel::MagicOptionModel(QObject* parent) : QAbstractTableModel(parent) {}

void MagicOptionModel::setOpts(const QMap<int, QString>& names)
{
    m_names = names;
}

bool MagicOptionModel::addOption(const tMagicOpt& option)
{
    if (m_rows.size() >= m_maxRows)
        return false;
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size());
    m_rows.append(option);
    endInsertRows();
    return true;
}

void MagicOptionModel::delOption(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

void MagicOptionModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int MagicOptionModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int MagicOptionModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

QString MagicOptionModel::typeText(unsigned short code) const
{
    return codeText(code, m_names.value(code), 4);
}

QVariant MagicOptionModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const tMagicOpt& o = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case TypeColumn: return typeText(o.code);
        case HexColumn: return o.hex ? tr("是") : tr("否");
        case LengthColumn: return o.length;
        case ValueColumn: return QString::fromUtf8(o.str(0).c_str());
        default: return QVariant();
        }
    case Qt::TextAlignmentRole:
        return index.column() == TypeColumn ? int(Qt::AlignLeft) : int(Qt::AlignCenter);
    case Qt::CheckStateRole:
        if (index.column() == HexColumn)
            return o.hex ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case NamesRole: {
        QStringList list;
        for (auto it = m_names.cbegin(); it != m_names.cend(); ++it)
            list << codeText(it.key(), it.value(), 4);
        return list;
    }
    case HexRole:
        return o.hex != 0;
    default:
        return QVariant();
    }
}

bool MagicOptionModel::refuse(int row, int column, const QString& why)
{
    m_refusal = tr("第%1行 %2: %3").arg(row + 1).arg(tr(kTitles[column])).arg(why);
    emit refused(m_refusal);
    return false;
}

void MagicOptionModel::rowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, 3));
}

bool MagicOptionModel::setHexFlag(int row, bool hex)
{
    tMagicOpt o = m_rows.at(row);
    if (hex && !o.hex && !onlyHexDigits(o))
        return refuse(row, HexColumn, tr("文本不是十六进制数字，不能转换"));
    if (!o.setHex(hex))
        return refuse(row, HexColumn, tr("转换后超过%1字节").arg(tMagicOpt::kDataSize - 1));
    if (o.length > m_maxLength)
        return refuse(row, HexColumn, tr("转换后超过%1字节").arg(m_maxLength));
    m_rows[row] = o;
    rowChanged(row);
    return true;
}

bool MagicOptionModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return false;
    const int row = index.row();
    if (role == Qt::CheckStateRole && index.column() == HexColumn)
        return setHexFlag(row, value.toInt() == Qt::Checked);
    if (role != Qt::EditRole)
        return false;
    switch (index.column()) {
    case TypeColumn: {
        int code = 0;
        // No readable code (an editor with nothing chosen) keeps the row's own.
        if (!codeFromText(value.toString(), code))
            return refuse(row, TypeColumn, tr("\"%1\"不是类型代码").arg(value.toString()));
        m_rows[row].code = static_cast<unsigned short>(code);
        break;
    }
    case HexColumn:
        return setHexFlag(row, value.toBool());
    case ValueColumn: {
        tMagicOpt o = m_rows.at(row);
        const QByteArray text = value.toString().toUtf8();
        if (!o.setText(text.constData(), o.hex != 0)) {
            return refuse(row, ValueColumn,
                          o.hex ? tr("超过%1字节").arg(tMagicOpt::kDataSize)
                                : tr("超过%1字节").arg(tMagicOpt::kDataSize - 1));
        }
        if (o.length > m_maxLength)
            return refuse(row, ValueColumn, tr("超过%1字节").arg(m_maxLength));
        o.step = 0;
        o.count = 1;
        m_rows[row] = o;
        break;
    }
    default:
        break;
    }
    rowChanged(row);
    return true;
}

QVariant MagicOptionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0 || section > 3)
        return QVariant();
    return tr(kTitles[section]);
}

Qt::ItemFlags MagicOptionModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid())
        return f;
    switch (index.column()) {
    case TypeColumn:
    case ValueColumn: return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    case HexColumn: return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    default: return f;
    }
}

OptionTypeDelegate::OptionTypeDelegate(QObject* parent) : QItemDelegate(parent) {}

QWidget* OptionTypeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const
{
    const auto* options = qobject_cast<const MagicOptionModel*>(index.model());
    if (!options)
        return nullptr;
    if (index.column() == MagicOptionModel::TypeColumn) {
        auto* combo = new CodeCombo(CodeCombo::Hex, 4, parent);
        for (auto it = options->names().cbegin(); it != options->names().cend(); ++it)
            combo->addCode(unsigned(it.key()), it.value());
        combo->installEventFilter(const_cast<OptionTypeDelegate*>(this));
        return combo;
    }
    if (index.column() == MagicOptionModel::ValueColumn) {
        // Only what the row's form can hold can be typed.
        auto* edit = new QLineEdit(parent);
        const bool hex = index.data(MagicOptionModel::HexRole).toBool();
        const int bytes = qMin(options->maxLength(), hex ? tMagicOpt::kDataSize : tMagicOpt::kDataSize - 1);
        if (hex) {
            edit->setValidator(new HexBytesValidator(bytes, edit));
            edit->setPlaceholderText(tr("请输入16进制数据"));
        } else {
            edit->setValidator(new Utf8BytesValidator(bytes, edit));
            edit->setPlaceholderText(tr("请输入最大%1字节的字符串").arg(bytes));
        }
        return edit;
    }
    return nullptr;
}

void OptionTypeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* combo = qobject_cast<CodeCombo*>(editor)) {
        const tMagicOpt row = qobject_cast<const MagicOptionModel*>(index.model())->getOpts().at(index.row());
        combo->setValue(row.code);  // a code without a name becomes the combo's extra item
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        // Shown whole even where the editor would not take it typed.
        edit->setText(index.data(Qt::DisplayRole).toString());
    }
}

void OptionTypeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    QVariant value;
    if (auto* combo = qobject_cast<CodeCombo*>(editor)) {
        if (combo->currentIndex() < 0)
            return;  // nothing chosen: the row keeps its code
        value = combo->codeText(combo->value());
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor))
        value = edit->text();
    else
        return;
    if (value.toString() == index.data(Qt::DisplayRole).toString())
        return;  // unchanged: nothing to write, nothing to lose
    model->setData(index, value, Qt::EditRole);  // a refusal is the model's to tell
}

void OptionTypeDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}
