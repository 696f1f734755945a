#pragma once
// The table of one packer's emulated users: row r is the user at position r of the
// packer's own list (its id), or, once a header sorted the table, at the position
// that the model's own order gives for row r; the packer's list is never reordered.
// Engine threads only mark users dirty; the GUI thread flushes the marks at most
// once per short interval into one insert (new users), dataChanged over runs of
// rows, or a reset. Cells come from a cache of the rows the view asked for, read
// under one short hold of the user-list lock for a block of rows and marked stale
// by a flush: a paint costs one hold, not one per cell, and the GUI thread never
// waits long for a lock that the engine's threads hold nearly all the time while
// users run (a row it cannot read yet shows what it showed before, and is read
// again a moment later).
#include <QAbstractTableModel>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ProtoAbstract;
class PktUser;

class ProtoOutputModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ProtoOutputModel(QObject* parent = nullptr);
    ~ProtoOutputModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Orders the rows by id (column 0) or by state (the state column), read once at
    // the click: users of equal state keep their id order. Other columns do not sort.
    virtual void QSort(const std::shared_ptr<ProtoAbstract>& packer, int column, Qt::SortOrder order);
    bool sortsBy(int column) const { return column == 0 || column == stateColumn(); }
    // The column of the users' states.
    virtual int stateColumn() const { return 2; }
    // Any thread: act 1 user created, 2 user changed, 0 clear the users.
    virtual void Notify(int act, int index, void* data);
    // Deletes the users of a stopped packer; a running one keeps them (logged).
    virtual void Clear();
    // An empty pointer unbinds.
    virtual void Bind(const std::shared_ptr<ProtoAbstract>& packer);
    std::shared_ptr<ProtoAbstract> kLayer() const { return packer_; }

    // The user at a row, or null. Use it only while holding the packer's userLock().
    PktUser* GetUser(int row) const;
    // The position in the packer's list (the user's id) of the user shown at a row,
    // or -1 when no row is there.
    int userPosition(int row) const;

    // Flushes done so far (each one a single pass over the marks taken since the last).
    quint64 flushCount() const { return flushes_; }

    static QString addrText(uint32_t networkOrder);
    static QString macText(const uint8_t* mac);
    static QString countsText(const PktUser& user);
    // A table's own state text, or the one every table shares for 0, 243 and 244
    // (the last two with the user's fail_reason, when it has one); an empty cell
    // for any other state.
    static QVariant stateCell(const PktUser& user, const QString& own);

public slots:
    // Applies the marks taken since the last flush.
    void flush();

protected:
    // One cell of a user, read under the user-list lock. The base answers the
    // alignment and colour roles and its own columns; a table answers its display
    // cells and passes everything else here.
    virtual QVariant cell(const PktUser& user, int column, int role) const;
    virtual QString headerText(int section) const;

private slots:
    void armFlush();
    void retryRead();

private:
    void clearNow();
    // Back to the packer's order (no sort).
    void dropOrder();
    // Rows for users appended to the packer since the order was made: at the end.
    void extendOrder(int count);

    // The cells of one user as last read: every role a table answers, for every column.
    struct CachedRow {
        std::vector<QVariant> cells;  // [column * roles + role's place in kCachedRoles]
        bool stale = false;
    };
    // Reads the rows around `row` that are not cached or stale into the cache;
    // false when the lock could not be had in time.
    bool readRows(int row) const;
    // A row that could not be read: it is asked for again shortly.
    void readLater(int row) const;

    std::shared_ptr<ProtoAbstract> packer_;
    int shownRows_ = 0;
    mutable std::unordered_map<int, CachedRow> cache_;  // by position in the packer's list
    // After a read gave up, no read waits again until the retry.
    mutable bool readBlocked_ = false;
    mutable int retryFirst_ = -1;
    mutable int retryLast_ = -1;
    mutable QTimer retryTimer_;
    // Empty: row r is position r. Otherwise rowToPos_[r] is the position shown at
    // row r and posToRow_ its inverse.
    std::vector<int> rowToPos_;
    std::vector<int> posToRow_;

    std::mutex marksMutex_;
    std::unordered_set<uint32_t> dirty_;
    bool allDirty_ = false;
    bool clearPending_ = false;
    bool flushPosted_ = false;
    QTimer flushTimer_;
    std::atomic<quint64> flushes_{0};
};
