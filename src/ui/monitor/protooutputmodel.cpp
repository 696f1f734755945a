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
// Rows asked for that could not be read are read by a flush this soon.
constexpr int kRetryMs = 20;
// Rows read at once on each side of a row asked for (a screenful and more), the
// most rows taken for the rows in view or for those asked for, and the most kept.
constexpr int kReadAround = 48;
constexpr int kMaxViewRows = 256;
constexpr size_t kMaxCached = 2048;
// The roles the tables answer; any other has no value.
constexpr int kCachedRoles[] = {Qt::DisplayRole, Qt::ToolTipRole, Qt::ForegroundRole, Qt::TextAlignmentRole};
constexpr int kRoleCount = int(sizeof(kCachedRoles) / sizeof(kCachedRoles[0]));
constexpr uint32_t kFree = ~0u;

int roleSlot(int role)
{
    for (int i = 0; i < kRoleCount; ++i)
        if (kCachedRoles[i] == role)
            return i;
    return -1;
}

// Widens [first, last] by row, or starts it again at row when it would span `most`
// rows or more (rows asked far apart: the latest are the ones that count).
void widen(int& first, int& last, int row, int most)
{
    if (first < 0 || std::max(last, row) - std::min(first, row) >= most) {
        first = last = row;
        return;
    }
    first = std::min(first, row);
    last = std::max(last, row);
}

size_t slotOf(uint32_t id, size_t mask)
{
    return (size_t(id) * 2654435761u) & mask;
}

}  // namespace

void ProtoOutputModel::MarkSet::reserve(size_t most)
{
    if (most_ >= most)
        return;
    size_t size = 1;
    while (size < 2 * most)
        size <<= 1;
    slots_.assign(size, kFree);
    ids_.clear();
    ids_.reserve(most);
    most_ = most;
}

bool ProtoOutputModel::MarkSet::insert(uint32_t id)
{
    if (slots_.empty() || id == kFree)
        return false;
    const size_t mask = slots_.size() - 1;
    for (size_t i = slotOf(id, mask);; i = (i + 1) & mask) {
        if (slots_[i] == id)
            return true;
        if (slots_[i] == kFree) {
            if (ids_.size() >= most_)
                return false;
            slots_[i] = id;
            ids_.push_back(id);
            return true;
        }
    }
}

void ProtoOutputModel::MarkSet::clear()
{
    if (ids_.size() * 8 > slots_.size()) {
        std::fill(slots_.begin(), slots_.end(), kFree);
    } else {
        // Every id is still in its chain: it is found past the slots freed already.
        const size_t mask = slots_.size() - 1;
        for (uint32_t id : ids_)
            for (size_t i = slotOf(id, mask);; i = (i + 1) & mask)
                if (slots_[i] == id) {
                    slots_[i] = kFree;
                    break;
                }
    }
    ids_.clear();
}

void ProtoOutputModel::MarkSet::swap(MarkSet& other)
{
    slots_.swap(other.slots_);
    ids_.swap(other.ids_);
    std::swap(most_, other.most_);
}

ProtoOutputModel::ProtoOutputModel(QObject* parent) : QAbstractTableModel(parent)
{
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushIntervalMs);
    connect(&flushTimer_, &QTimer::timeout, this, &ProtoOutputModel::flush);
    retryTimer_.setSingleShot(true);
    retryTimer_.setInterval(kRetryMs);
    connect(&retryTimer_, &QTimer::timeout, this, &ProtoOutputModel::flush);
    sem_init(&readerWake_, 0, 0);
}

ProtoOutputModel::~ProtoOutputModel()
{
    stopReading();
    sem_destroy(&readerWake_);
}

void ProtoOutputModel::stopReading()
{
    if (!reader_.joinable())
        return;
    readerStop_ = true;
    sem_post(&readerWake_);
    reader_.join();
    readerStop_ = false;
    reader_ = std::thread();
    if (readState_.load() == kRequested) {
        // Never read: what it was for waits for the next flush (which starts a reader).
        readState_ = kIdle;
        read_.packer.reset();
        waitingAll_ = true;
        if (read_.sortColumn >= 0 && sortColumn_ < 0) {
            sortColumn_ = read_.sortColumn;
            sortOrder_ = read_.sortOrder;
        }
        reading_.clear();
        readingAll_ = false;
        readBlocked_ = false;
    }
}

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
    widen(askFirst_, askLast_, index.row(), kMaxViewRows);
    auto it = cache_.find(pos);
    if (it == cache_.end() || it->second.stale) {
        if (!cachedOnly_ && !readBlocked_ && readAround(index.row()))
            it = cache_.find(pos);
        else
            wantRow(index.row(), it == cache_.end());
        if (it == cache_.end())
            return QVariant();
    }
    const size_t at = size_t(index.column() * kRoleCount + slot);
    return at < it->second.cells.size() ? it->second.cells[at] : QVariant();
}

void ProtoOutputModel::readRange(int first, int last) const
{
    first = std::max(0, first);
    last = std::min(shownRows_ - 1, last);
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
        CachedRow& cached = it != cache_.end() ? it->second : cache_[pos];
        cached.cells.resize(size_t(columns * kRoleCount));
        readCells(*user, columns, cached.cells.data());
        cached.stale = false;
    }
}

void ProtoOutputModel::readCells(const PktUser& user, int columns, QVariant* cells) const
{
    for (int c = 0; c < columns; ++c)
        for (int k = 0; k < kRoleCount; ++k)
            cells[c * kRoleCount + k] = cell(user, c, kCachedRoles[k]);
}

bool ProtoOutputModel::readAround(int row) const
{
    if (cache_.size() > kMaxCached)
        cache_.clear();
    Lock& lock = packer_->userLock();
    if (!lock.Try()) {
        readBlocked_ = true;
        return false;
    }
    readRange(row - kReadAround, row + kReadAround);
    lock.Release();
    return true;
}

void ProtoOutputModel::wantRow(int row, bool empty) const
{
    widen(wantFirst_, wantLast_, row, kMaxViewRows);
    // An empty row soon; one that shows its last read comes with the next flush (a
    // repaint of its own for each would cost the window a round trip each).
    if (empty) {
        wantSoon_ = true;
        retryLater();
    } else if (!flushTimer_.isActive()) {
        flushTimer_.start();
    }
}

void ProtoOutputModel::retryLater() const
{
    if (!retryTimer_.isActive())
        retryTimer_.start();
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
    // The keys come with the next read: at once when the list is free.
    sortColumn_ = column;
    sortOrder_ = order;
    flush();
}

void ProtoOutputModel::sortRows()
{
    const std::vector<uint32_t>& keys = read_.sortKeys;
    std::vector<int> rows(keys.size());
    for (size_t pos = 0; pos < rows.size(); ++pos)
        rows[pos] = int(pos);
    // Stable: users of one state stay in the packer's (id) order either way.
    if (read_.sortOrder == Qt::AscendingOrder)
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
    else
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return keys[size_t(a)] > keys[size_t(b)]; });
    beginResetModel();
    rowToPos_ = std::move(rows);
    posToRow_.assign(rowToPos_.size(), 0);
    for (size_t row = 0; row < rowToPos_.size(); ++row)
        posToRow_[size_t(rowToPos_[row])] = int(row);
    shownRows_ = int(rowToPos_.size());
    viewFirst_ = viewLast_ = askFirst_ = askLast_ = -1;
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
        else if (!allDirty_ && !marks_.insert(uint32_t(index)))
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
        marks_.clear();
        allDirty_ = false;
        clearPending_ = false;
    }
    forgetWaiting();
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
    // A read under way is of the users just deleted.
    ++binding_;
    beginResetModel();
    shownRows_ = 0;
    dropOrder();
    cache_.clear();
    endResetModel();
}

void ProtoOutputModel::forgetWaiting()
{
    waiting_.clear();
    waitingAll_ = false;
    wantFirst_ = wantLast_ = -1;
    wantSoon_ = false;
    sortColumn_ = -1;
}

bool ProtoOutputModel::takeMarks(bool& clear)
{
    bool all = false;
    {
        // An engine thread holds this only to add a mark; still, the GUI thread
        // does not wait for it.
        std::unique_lock<std::mutex> guard(marksMutex_, std::try_to_lock);
        if (!guard.owns_lock())
            return false;
        marks_.swap(taken_);
        all = allDirty_;
        clear = clearPending_;
        allDirty_ = clearPending_ = false;
        flushPosted_ = false;
    }
    if (all)
        waitingAll_ = true;
    for (uint32_t id : taken_.ids())
        if (!waitingAll_ && !waiting_.insert(id))
            waitingAll_ = true;
    taken_.clear();
    if (waitingAll_)
        waiting_.clear();
    return true;
}

void ProtoOutputModel::flush()
{
    bool clear = false;
    if (!takeMarks(clear)) {
        retryLater();
        return;
    }
    if (clear) {
        forgetWaiting();
        clearNow();
        return;
    }
    // One read at a time: what came meanwhile waits for the next.
    if (readState_.load() == kIdle)
        startRead();
}

void ProtoOutputModel::addPositions(int first, int last)
{
    first = std::max(0, first);
    last = std::min(shownRows_ - 1, last);
    for (int r = first; r <= last; ++r) {
        const int pos = userPosition(r);
        auto it = cache_.find(pos);
        if (it == cache_.end() || it->second.stale)
            read_.positions.push_back(pos);
    }
}

void ProtoOutputModel::startRead()
{
    if (!packer_) {
        forgetWaiting();
        return;
    }
    // The marks of this read; a user's id is its position in the packer's list.
    reading_.swap(waiting_);
    readingAll_ = waitingAll_;
    waitingAll_ = false;
    waiting_.clear();
    if (readingAll_) {
        for (auto& cached : cache_)
            cached.second.stale = true;
    } else {
        for (uint32_t id : reading_.ids()) {
            auto it = cache_.find(int(id));
            if (it != cache_.end())
                it->second.stale = true;
        }
    }
    // The rows read: the changed ones in view, and those asked for that could not be.
    if (askFirst_ >= 0) {
        viewFirst_ = askFirst_;
        viewLast_ = askLast_;
    }
    askFirst_ = askLast_ = -1;
    readWantFirst_ = wantFirst_;
    readWantLast_ = wantLast_;
    wantFirst_ = wantLast_ = -1;
    wantSoon_ = false;
    read_.packer = packer_;
    read_.binding = binding_;
    read_.sortColumn = sortColumn_;
    read_.sortOrder = sortOrder_;
    sortColumn_ = -1;
    read_.columns = columnCount();
    read_.positions.clear();
    // The rows in view and as many on each side, so that a page scrolled finds its rows.
    int first = -1, last = -1;
    if (viewFirst_ >= 0) {
        const int span = std::min(viewLast_ - viewFirst_ + 1, kMaxViewRows / 3);
        first = viewFirst_ - span;
        last = viewLast_ + span;
        addPositions(first, last);
    }
    if (readWantFirst_ >= 0) {
        if (first < 0 || readWantFirst_ > last || readWantLast_ < first) {
            addPositions(readWantFirst_, readWantLast_);
        } else {
            // Only what the rows around the view left out.
            addPositions(readWantFirst_, std::min(readWantLast_, first - 1));
            addPositions(std::max(readWantFirst_, last + 1), readWantLast_);
        }
    }

    Lock& lock = packer_->userLock();
    if (lock.Try()) {
        readList(read_);
        lock.Release();
        applyRead();
        return;
    }
    // The engine holds the list: the reader thread waits for it, not this one.
    ++handedOff_;
    readBlocked_ = true;
    if (!reader_.joinable())
        reader_ = std::thread([this] { readerLoop(); });
    readState_ = kRequested;
    sem_post(&readerWake_);
}

void ProtoOutputModel::readerLoop()
{
    for (;;) {
        while (sem_wait(&readerWake_) != 0) {
        }
        if (readerStop_.load())
            return;
        if (readState_.load() != kRequested)
            continue;
        Lock& lock = read_.packer->userLock();
        lock.Acquire();
        readList(read_);
        lock.Release();
        readState_ = kDone;
        QMetaObject::invokeMethod(this, "readDone", Qt::QueuedConnection);
    }
}

void ProtoOutputModel::readList(ListRead& read) const
{
    ProtoAbstract& packer = *read.packer;
    read.count = packer.getUserCount();
    if (read.sortColumn >= 0) {
        read.sortKeys.resize(size_t(read.count));
        for (int pos = 0; pos < read.count; ++pos) {
            const PktUser* u = packer.getUser(pos);
            read.sortKeys[size_t(pos)] = read.sortColumn == 0 ? u->id : u->state;
        }
    }
    const size_t perRow = size_t(read.columns * kRoleCount);
    read.cells.resize(read.positions.size() * perRow);
    read.found.assign(read.positions.size(), 0);
    for (size_t i = 0; i < read.positions.size(); ++i) {
        const PktUser* user = packer.getUser(read.positions[i]);
        if (!user)
            continue;
        read.found[i] = 1;
        readCells(*user, read.columns, read.cells.data() + i * perRow);
    }
}

void ProtoOutputModel::readDone()
{
    if (readState_.load() != kDone)
        return;
    applyRead();
    readState_ = kIdle;
    scheduleFlush();
}

void ProtoOutputModel::scheduleFlush()
{
    // A header click waited for the read that was under way: its own starts now.
    if (sortColumn_ >= 0)
        flush();
    else if (wantSoon_)
        retryLater();
    else if ((waitingAll_ || !waiting_.empty() || wantFirst_ >= 0) && !flushTimer_.isActive())
        flushTimer_.start();
}

void ProtoOutputModel::applyRead()
{
    ListRead& read = read_;
    read.packer.reset();
    readBlocked_ = false;
    const int wantFirst = readWantFirst_, wantLast = readWantLast_;
    readWantFirst_ = readWantLast_ = -1;
    if (read.binding != binding_) {
        // Of a packer or of users that are gone (the reset since showed what is there).
        reading_.clear();
        readingAll_ = false;
        return;
    }
    ++flushes_;
    const int count = read.count;
    // Cells first: they are read by position, whatever the rows do below.
    const size_t perRow = size_t(read.columns * kRoleCount);
    for (size_t i = 0; i < read.positions.size(); ++i) {
        const int pos = read.positions[i];
        if (!read.found[i]) {
            cache_.erase(pos);
            continue;
        }
        CachedRow& cached = cache_[pos];
        cached.cells.assign(read.cells.begin() + std::ptrdiff_t(i * perRow),
                            read.cells.begin() + std::ptrdiff_t((i + 1) * perRow));
        cached.stale = false;
    }
    if (count < shownRows_) {
        beginResetModel();
        shownRows_ = count;
        dropOrder();
        cache_.clear();
        viewFirst_ = viewLast_ = -1;
        endResetModel();
        readingAll_ = false;
        reading_.clear();
    }
    const int before = shownRows_;
    if (count > shownRows_) {
        beginInsertRows(QModelIndex(), shownRows_, count - 1);
        extendOrder(count);
        shownRows_ = count;
        endInsertRows();
    }
    if (read.sortColumn >= 0) {
        // The reset repaints every row.
        reading_.clear();
        readingAll_ = false;
        sortRows();
        return;
    }
    const int lastColumn = columnCount() - 1;
    if (readingAll_) {
        readingAll_ = false;
        if (before > 0)
            emit dataChanged(index(0, 0), index(before - 1, lastColumn));
        return;
    }
    rows_.clear();
    for (uint32_t id : reading_.ids()) {
        if (id >= uint32_t(count))
            continue;
        rows_.push_back(size_t(id) < posToRow_.size() ? posToRow_[id] : int(id));
    }
    reading_.clear();
    // Rows that showed what they had before they could be read.
    if (wantFirst >= 0)
        for (int r = wantFirst; r <= std::min(wantLast, before - 1); ++r)
            rows_.push_back(r);
    std::sort(rows_.begin(), rows_.end());
    rows_.erase(std::unique(rows_.begin(), rows_.end()), rows_.end());
    // New rows were announced whole; the older ones repaint in runs.
    for (size_t i = 0; i < rows_.size();) {
        if (rows_[i] >= before)
            break;
        size_t j = i;
        while (j + 1 < rows_.size() && rows_[j + 1] == rows_[j] + 1 && rows_[j + 1] < before)
            ++j;
        emit dataChanged(index(rows_[i], 0), index(rows_[j], lastColumn));
        i = j + 1;
    }
}

void ProtoOutputModel::Bind(const std::shared_ptr<ProtoAbstract>& packer)
{
    beginResetModel();
    packer_ = packer;
    ++binding_;
    {
        std::lock_guard<std::mutex> guard(marksMutex_);
        marks_.reserve(kMaxMarks);
        marks_.clear();
        allDirty_ = false;
        clearPending_ = false;
    }
    taken_.reserve(kMaxMarks);
    waiting_.reserve(kMaxMarks);
    reading_.reserve(kMaxMarks);
    forgetWaiting();
    readBlocked_ = false;
    shownRows_ = 0;
    // A running packer may hold its list: the rows then come with the next read.
    if (packer_) {
        if (packer_->userLock().Try()) {
            shownRows_ = packer_->getUserCount();
            packer_->userLock().Release();
        } else {
            retryLater();
        }
    }
    dropOrder();
    cache_.clear();
    viewFirst_ = viewLast_ = askFirst_ = askLast_ = -1;
    endResetModel();
}
