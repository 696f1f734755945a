#include "ui/monitor/protooutputmodel.h"

#include <QColor>
#include <QThread>

#include <algorithm>
#include <vector>

#include "engine/pktuser.h"
#include "engine/protoabstract.h"
#include "utils/log.h"
#include "utils/utils.h"

namespace {

utils::Logger logger("Monitor");

// How long notices gather before one repaint.
constexpr int kFlushIntervalMs = 100;
// Beyond this many marked users one repaint of every row is cheaper than a search.
constexpr size_t kMaxMarks = 4096;

bool user_asc_compare_id(PktUser* a, PktUser* b) { return a->id < b->id; }
bool user_dsc_compare_id(PktUser* a, PktUser* b) { return a->id > b->id; }
bool user_asc_compare_status(PktUser* a, PktUser* b) { return a->state < b->state; }
bool user_dsc_compare_status(PktUser* a, PktUser* b) { return a->state > b->state; }

}  // namespace

ProtoOutputModel::ProtoOutputModel(QObject* parent) : QAbstractTableModel(parent)
{
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushIntervalMs);
    connect(&flushTimer_, &QTimer::timeout, this, &ProtoOutputModel::flush);
}

ProtoOutputModel::~ProtoOutputModel() = default;

int ProtoOutputModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : shownRows_;
}

int ProtoOutputModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 8;
}

PktUser* ProtoOutputModel::GetUser(int row) const
{
    return packer_ ? packer_->getUser(row) : nullptr;
}

QVariant ProtoOutputModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !packer_ || index.column() >= columnCount())
        return QVariant();
    AutoLock guard(packer_->userLock());
    const PktUser* user = packer_->getUser(index.row());
    if (!user)
        return QVariant();
    return cell(*user, index.column(), role);
}

QString ProtoOutputModel::addrText(uint32_t networkOrder)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&networkOrder);
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

QString ProtoOutputModel::macText(const uint8_t* mac)
{
    return QString::fromStdString(utils::hexmactostr(reinterpret_cast<const char*>(mac), 6));
}

QString ProtoOutputModel::countsText(const PktUser& user)
{
    return QStringLiteral("%1(%2/%3)").arg(user.attempt).arg(user.succ_count).arg(user.fail_count);
}

QVariant ProtoOutputModel::stateCell(const PktUser& user, const QString& own)
{
    if (!own.isNull())
        return own;
    switch (user.state) {
    case PS_INIT: return QStringLiteral("INIT");
    case PS_TIMEOUT: return QStringLiteral("TIME OUT");
    case PS_FAILED: return QStringLiteral("FAILED");
    default: return QVariant();
    }
}

QVariant ProtoOutputModel::cell(const PktUser& user, int column, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role == Qt::ForegroundRole) {
        if (user.state == PS_TIMEOUT || user.state == PS_FAILED)
            return QColor(Qt::red);
        return QVariant();
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (column) {
    case 0: return user.id;
    case 1: return addrText(user.own_ip);
    case 2:
        if (user.state == PS_SEND)
            return QStringLiteral("SEND ARP");
        return stateCell(user, user.state == PS_SUCCESS ? QStringLiteral("SUCCESS") : QString());
    case 3: return countsText(user);
    case 4: return macText(user.peer_mac);
    case 5: return addrText(user.peer_ip);
    case 6: return user.vlan_id[0];
    case 7: return user.vlan_id[1];
    default: return QVariant();
    }
}

QString ProtoOutputModel::headerText(int section) const
{
    static const char* const kHeaders[] = {"用户编号", "IP地址",  "状态",     "重发次数(成功/失败)",
                                           "对端MAC地址", "对端IP", "外层Vlan", "内层Vlan"};
    return section >= 0 && section < 8 ? QString::fromUtf8(kHeaders[section]) : QString();
}

QVariant ProtoOutputModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QVariant();
    if (role == Qt::DisplayRole)
        return headerText(section);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return QVariant();
}

Qt::ItemFlags ProtoOutputModel::flags(const QModelIndex& index) const
{
    return QAbstractTableModel::flags(index);
}

void ProtoOutputModel::sort(int column, Qt::SortOrder order)
{
    if (packer_)
        QSort(packer_, column, order);
}

void ProtoOutputModel::QSort(const std::shared_ptr<ProtoAbstract>& packer, int column, Qt::SortOrder order)
{
    if (!packer)
        return;
    const bool asc = order == Qt::AscendingOrder;
    bool (*less)(PktUser*, PktUser*) = nullptr;
    if (column == 0)
        less = asc ? user_asc_compare_id : user_dsc_compare_id;
    else if (column == stateColumn())
        less = asc ? user_asc_compare_status : user_dsc_compare_status;
    if (!less)
        return;
    beginResetModel();
    packer->sortUsers(less);
    shownRows_ = packer == packer_ ? packer->getUserCount() : shownRows_;
    endResetModel();
}

void ProtoOutputModel::Notify(int act, int index, void*)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(marksMutex_);
        if (act == 0)
            clearPending_ = true;
        else if (!allDirty_ && dirty_.size() < kMaxMarks)
            dirty_.insert(uint32_t(index));
        else
            allDirty_ = true;
        post = !flushPosted_;
        flushPosted_ = true;
    }
    if (post)
        QMetaObject::invokeMethod(this, "armFlush", Qt::QueuedConnection);
}

void ProtoOutputModel::armFlush()
{
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

void ProtoOutputModel::Clear()
{
    if (QThread::currentThread() != thread()) {
        Notify(0, 0, nullptr);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(marksMutex_);
        dirty_.clear();
        allDirty_ = false;
        clearPending_ = false;
    }
    clearNow();
}

void ProtoOutputModel::clearNow()
{
    if (!packer_)
        return;
    if (!packer_->clearUsers()) {
        LOG_WARN(logger) << "用户未清除: 仿真正在运行, 请先停止";
        return;
    }
    beginResetModel();
    shownRows_ = 0;
    endResetModel();
}

void ProtoOutputModel::flush()
{
    std::unordered_set<uint32_t> ids;
    bool all = false;
    bool clear = false;
    {
        std::lock_guard<std::mutex> guard(marksMutex_);
        ids.swap(dirty_);
        all = allDirty_;
        clear = clearPending_;
        allDirty_ = clearPending_ = false;
        flushPosted_ = false;
    }
    ++flushes_;
    if (clear) {
        clearNow();
        return;
    }
    if (!packer_)
        return;

    // The rows of the marked users, found under one hold of the lock; the signals go
    // out after it, so that views reading cells never hold up the engine.
    std::vector<int> rows;
    int count = 0;
    {
        AutoLock guard(packer_->userLock());
        count = packer_->getUserCount();
        if (!all && !ids.empty()) {
            std::vector<uint32_t> misplaced;
            for (uint32_t id : ids) {
                // Unsorted lists hold each user at the position of its id.
                const PktUser* u = id < uint32_t(count) ? packer_->getUser(int(id)) : nullptr;
                if (u && u->id == id)
                    rows.push_back(int(id));
                else
                    misplaced.push_back(id);
            }
            if (!misplaced.empty()) {
                const std::unordered_set<uint32_t> wanted(misplaced.begin(), misplaced.end());
                for (int r = 0; r < count; ++r)
                    if (wanted.count(packer_->getUser(r)->id))
                        rows.push_back(r);
            }
        }
    }

    if (count < shownRows_) {
        beginResetModel();
        shownRows_ = count;
        endResetModel();
        return;
    }
    const int before = shownRows_;
    if (count > shownRows_) {
        beginInsertRows(QModelIndex(), shownRows_, count - 1);
        shownRows_ = count;
        endInsertRows();
    }
    const int lastColumn = columnCount() - 1;
    if (all) {
        if (before > 0)
            emit dataChanged(index(0, 0), index(before - 1, lastColumn));
        return;
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // New rows were announced whole; the older ones repaint in runs.
    for (size_t i = 0; i < rows.size();) {
        if (rows[i] >= before)
            break;
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1 && rows[j + 1] < before)
            ++j;
        emit dataChanged(index(rows[i], 0), index(rows[j], lastColumn));
        i = j + 1;
    }
}

void ProtoOutputModel::Bind(const std::shared_ptr<ProtoAbstract>& packer)
{
    beginResetModel();
    packer_ = packer;
    {
        std::lock_guard<std::mutex> guard(marksMutex_);
        dirty_.clear();
        allDirty_ = false;
        clearPending_ = false;
    }
    shownRows_ = packer_ ? packer_->getUserCount() : 0;
    endResetModel();
}
