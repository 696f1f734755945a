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
// The longest the GUI thread waits for the user-list lock; a read that cannot have
// it by then is done again after kRetryMs.
constexpr uint32_t kLockWaitMs = 20;
constexpr int kRetryMs = 30;
// Rows read at once on each side of a row asked for (a screenful and more), and
// the most rows kept.
constexpr int kReadAround = 48;
constexpr size_t kMaxCached = 2048;
// The roles the tables answer; any other has no value.
constexpr int kCachedRoles[] = {Qt::DisplayRole, Qt::ToolTipRole, Qt::ForegroundRole, Qt::TextAlignmentRole};
constexpr int kRoleCount = int(sizeof(kCachedRoles) / sizeof(kCachedRoles[0]));

int roleSlot(int role)
{
    for (int i = 0; i < kRoleCount; ++i)
        if (kCachedRoles[i] == role)
            return i;
    return -1;
}

}  // namespace

ProtoOutputModel::ProtoOutputModel(QObject* parent) : QAbstractTableModel(parent)
{
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushIntervalMs);
    connect(&flushTimer_, &QTimer::timeout, this, &ProtoOutputModel::flush);
    retryTimer_.setSingleShot(true);
    retryTimer_.setInterval(kRetryMs);
    connect(&retryTimer_, &QTimer::timeout, this, &ProtoOutputModel::retryRead);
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

int ProtoOutputModel::userPosition(int row) const
{
    if (row < 0 || row >= shownRows_)
        return -1;
    return size_t(row) < rowToPos_.size() ? rowToPos_[size_t(row)] : row;
}

PktUser* ProtoOutputModel::GetUser(int row) const
{
    const int pos = userPosition(row);
    return packer_ && pos >= 0 ? packer_->getUser(pos) : nullptr;
}

QVariant ProtoOutputModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !packer_ || index.column() >= columnCount())
        return QVariant();
    const int slot = roleSlot(role);
    if (slot < 0)
        return QVariant();
    const int pos = userPosition(index.row());
    if (pos < 0)
        return QVariant();
    auto it = cache_.find(pos);
    if (it == cache_.end() || it->second.stale) {
        if (!readBlocked_ && readRows(index.row()))
            it = cache_.find(pos);
        else
            readLater(index.row());
        if (it == cache_.end())
            return QVariant();
    }
    const size_t at = size_t(index.column() * kRoleCount + slot);
    return at < it->second.cells.size() ? it->second.cells[at] : QVariant();
}

bool ProtoOutputModel::readRows(int row) const
{
    const int first = std::max(0, row - kReadAround);
    const int last = std::min(shownRows_ - 1, row + kReadAround);
    if (cache_.size() > kMaxCached)
        cache_.clear();
    Lock& lock = packer_->userLock();
    if (!lock.AcquireFor(kLockWaitMs)) {
        readBlocked_ = true;
        readLater(row);
        return false;
    }
    const int columns = columnCount();
    for (int r = first; r <= last; ++r) {
        const int pos = userPosition(r);
        auto it = cache_.find(pos);
        if (it != cache_.end() && !it->second.stale)
            continue;
        const PktUser* user = packer_->getUser(pos);
        if (!user) {
            if (it != cache_.end())
                cache_.erase(it);
            continue;
        }
        CachedRow& cached = cache_[pos];
        cached.cells.resize(size_t(columns * kRoleCount));
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < kRoleCount; ++r)
                cached.cells[size_t(c * kRoleCount + r)] = cell(*user, c, kCachedRoles[r]);
        cached.stale = false;
    }
    lock.Release();
    return true;
}

void ProtoOutputModel::readLater(int row) const
{
    retryFirst_ = retryFirst_ < 0 ? row : std::min(retryFirst_, row);
    retryLast_ = std::max(retryLast_, row);
    if (!retryTimer_.isActive())
        retryTimer_.start();
}

void ProtoOutputModel::retryRead()
{
    readBlocked_ = false;
    const int first = retryFirst_, last = std::min(retryLast_, shownRows_ - 1);
    retryFirst_ = retryLast_ = -1;
    if (first >= 0 && first <= last)
        emit dataChanged(index(first, 0), index(last, columnCount() - 1));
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
    QString state;
    switch (user.state) {
    case PS_INIT: return QStringLiteral("INIT");
    case PS_TIMEOUT: state = QStringLiteral("TIME OUT"); break;
    case PS_FAILED: state = QStringLiteral("FAILED"); break;
    default: return QVariant();
    }
    // Why, where the engine knows it (a port that went down), as a PPPoE failure
    // tells the server's words.
    const std::string why = user.failReason();
    if (!why.empty())
        state += QStringLiteral(": ") + QString::fromStdString(why);
    return state;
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
    // A failure's reason, should the column be too narrow for it, shows whole under the pointer.
    if (role == Qt::ToolTipRole) {
        if (column != stateColumn() || !user.fail_reason || (user.state != PS_TIMEOUT && user.state != PS_FAILED))
            return QVariant();
        return cell(user, column, Qt::DisplayRole);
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
    static const char* const kHeaders[] = {"用户\n编号", "IP地址",  "状态",     "重发次数\n(成功/失败)",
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
    if (!packer || packer != packer_ || !sortsBy(column))
        return;
    // The keys are read under one short hold of the lock; the sort runs after it,
    // so the engine never waits for the view.
    std::vector<uint32_t> keys;
    {
        AutoLock guard(packer->userLock());
        const int count = packer->getUserCount();
        keys.resize(size_t(count));
        for (int pos = 0; pos < count; ++pos) {
            const PktUser* u = packer->getUser(pos);
            keys[size_t(pos)] = column == 0 ? u->id : u->state;
        }
    }
    std::vector<int> rows(keys.size());
    for (size_t pos = 0; pos < rows.size(); ++pos)
        rows[pos] = int(pos);
    // Stable: users of one state stay in the packer's (id) order either way.
    if (order == Qt::AscendingOrder)
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
    else
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return keys[size_t(a)] > keys[size_t(b)]; });
    beginResetModel();
    rowToPos_ = std::move(rows);
    posToRow_.assign(rowToPos_.size(), 0);
    for (size_t row = 0; row < rowToPos_.size(); ++row)
        posToRow_[size_t(rowToPos_[row])] = int(row);
    shownRows_ = int(rowToPos_.size());
    endResetModel();
}

void ProtoOutputModel::dropOrder()
{
    rowToPos_.clear();
    posToRow_.clear();
}

void ProtoOutputModel::extendOrder(int count)
{
    if (rowToPos_.empty())
        return;
    for (int pos = int(rowToPos_.size()); pos < count; ++pos) {
        rowToPos_.push_back(pos);
        posToRow_.push_back(pos);
    }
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
    dropOrder();
    cache_.clear();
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

    // A user's id is its position in the packer's list; the row is that position
    // or where the model's order put it.
    if (!packer_->userLock().AcquireFor(kLockWaitMs)) {
        // The engine holds the list: these marks wait for the next flush.
        std::lock_guard<std::mutex> guard(marksMutex_);
        if (all || dirty_.size() + ids.size() >= kMaxMarks)
            allDirty_ = true;
        else
            dirty_.insert(ids.begin(), ids.end());
        flushPosted_ = true;
        flushTimer_.start();
        return;
    }
    const int count = packer_->getUserCount();
    packer_->userLock().Release();
    if (count < shownRows_) {
        beginResetModel();
        shownRows_ = count;
        dropOrder();
        cache_.clear();
        endResetModel();
        return;
    }
    if (all) {
        for (auto& cached : cache_)
            cached.second.stale = true;
    } else {
        for (uint32_t id : ids) {
            auto it = cache_.find(int(id));
            if (it != cache_.end())
                it->second.stale = true;
        }
    }
    const int before = shownRows_;
    if (count > shownRows_) {
        beginInsertRows(QModelIndex(), shownRows_, count - 1);
        extendOrder(count);
        shownRows_ = count;
        endInsertRows();
    }
    std::vector<int> rows;
    if (!all) {
        rows.reserve(ids.size());
        for (uint32_t id : ids) {
            if (id >= uint32_t(count))
                continue;
            rows.push_back(size_t(id) < posToRow_.size() ? posToRow_[id] : int(id));
        }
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
    dropOrder();
    cache_.clear();
    endResetModel();
}
