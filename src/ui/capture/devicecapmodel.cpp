#include "ui/capture/devicecapmodel.h"

namespace {

const char* const kHeaders[] = {"序号", "时间", "源地址", "目的地址", "协议", "长度", "信息"};
constexpr int kColumns = 7;

QString text(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

DeviceCapModel::DeviceCapModel(QObject* parent) : QAbstractTableModel(parent) {}

DeviceCapModel::~DeviceCapModel() = default;

int DeviceCapModel::storedCount() const
{
    return store_.count();
}

int DeviceCapModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return storedCount() + (hasVir_ ? 1 : 0);
}

int DeviceCapModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant DeviceCapModel::cell(const MsgRecord& record, int column) const
{
    switch (column) {
    case 0: return record.number;
    case 1: return QStringLiteral("%1").arg(static_cast<double>(record.time), 0, 'f', 6);
    case 2: return text(record.sourceText());
    case 3: return text(record.destinationText());
    case 4: return text(record.protocolText());
    case 5: return record.length;
    case 6: return text(record.infoText());
    default: return QVariant();
    }
}

QVariant DeviceCapModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() < 0 || index.column() >= kColumns)
        return QVariant();
    const int column = index.column();
    if (role == Qt::TextAlignmentRole)
        return column == 0 || column == 4 || column == 5 ? 132 : 129;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    const int stored = storedCount();
    if (index.row() < stored) {
        // Read straight from the held page: the pointer is used before any other row.
        const MsgRecord* record = store_.at(index.row());
        if (record == nullptr)
            return QStringLiteral("--");
        return cell(*record, column);
    }
    if (index.row() == stored && hasVir_)
        return cell(vir_, column);
    return QVariant();
}

QVariant DeviceCapModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0 || section >= kColumns)
        return QVariant();
    return tr(kHeaders[section]);
}

Qt::ItemFlags DeviceCapModel::flags(const QModelIndex& index) const
{
    return QAbstractTableModel::flags(index);
}

void DeviceCapModel::addDevice(const MsgRecord& record, const std::string& detail)
{
    addDevices(std::vector<MsgRow>{MsgRow{record, detail}});
}

void DeviceCapModel::addDevices(const std::vector<MsgRow>& rows)
{
    if (rows.empty())
        return;
    const int stored = storedCount();
    const bool replaced = hasVir_;
    const int first = stored + (replaced ? 1 : 0);
    const int last = stored + static_cast<int>(rows.size()) - 1;
    if (last >= first)
        beginInsertRows(QModelIndex(), first, last);
    hasVir_ = false;
    vir_ = MsgRecord();
    virDetail_.clear();
    store_.append(rows);
    if (last >= first)
        endInsertRows();
    // The row was shown from a half-received packet: show the whole one.
    if (replaced)
        emit dataChanged(index(stored, 0), index(stored, kColumns - 1));
}

void DeviceCapModel::addVirDevice(const MsgRecord& record, const std::string& detail)
{
    const int row = storedCount();
    if (hasVir_) {
        vir_ = record;
        virDetail_ = detail;
        emit dataChanged(index(row, 0), index(row, kColumns - 1));
        return;
    }
    // An insertion, not a reset: the operator's selection stays while packets arrive.
    beginInsertRows(QModelIndex(), row, row);
    vir_ = record;
    virDetail_ = detail;
    hasVir_ = true;
    endInsertRows();
}

void DeviceCapModel::dropVirDevice()
{
    if (!hasVir_)
        return;
    const int row = storedCount();
    beginRemoveRows(QModelIndex(), row, row);
    hasVir_ = false;
    vir_ = MsgRecord();
    virDetail_.clear();
    endRemoveRows();
}

bool DeviceCapModel::clearAll()
{
    beginResetModel();
    hasVir_ = false;
    vir_ = MsgRecord();
    virDetail_.clear();
    const bool cleared = store_.clear();
    endResetModel();
    return cleared;
}

bool DeviceCapModel::setPort(const std::string& key)
{
    beginResetModel();
    hasVir_ = false;
    vir_ = MsgRecord();
    virDetail_.clear();
    const bool ok = store_.setPort(key);
    endResetModel();
    return ok;
}

QString DeviceCapModel::getPcapFile() const
{
    return QString::fromStdString(store_.heldPcapFile());
}

bool DeviceCapModel::getPacket(const QModelIndex& index, MsgRecord& record, std::string& detail) const
{
    if (!index.isValid() || index.model() != this || index.row() >= storedCount())
        return false;
    return store_.read(index.row(), record, detail);
}

QString DeviceCapModel::getVirDetail() const
{
    return hasVir_ ? QString::fromStdString(virDetail_) : QString();
}

QString DeviceCapModel::lastError() const
{
    return QString::fromStdString(store_.lastError());
}
