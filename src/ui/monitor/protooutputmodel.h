#pragma once
// The table of one packer's emulated users: row r is the user at position r of the
// packer's own list (its id), or, once a header sorted the table, at the position
// that the model's own order gives for row r; the packer's list is never reordered.
// Engine threads only mark users dirty; the GUI thread flushes the marks at most
// once per short interval into one insert (new users), dataChanged over runs of
// rows, or a reset. Cells come from a cache of rows that each flush refreshes for
// the changed rows in view, in one hold of the user-list lock: a paint holds nothing.
// The engine's threads hold that lock nearly all the time while users run and let
// go only for instants, so the GUI thread never waits for it: it takes the lock when
// it is free, and otherwise hands the read to the model's reader thread, which waits
// for it instead; the rows change when that read is back. Nothing asked for is
// dropped meanwhile: marks, rows and a header click wait for the next read, and a
// row shows what it showed before.
#include <QAbstractTableModel>
#include <QTimer>

#include <semaphore.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class ProtoAbstract;
class PktUser;

class ProtoOutputModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ProtoOutputModel(QObject* parent = nullptr);
    ~ProtoOutputModel() override;

    // Ends the reader thread, after the read it is doing (which waits for the engine's
    // list). Its reads call cell(): whoever destroys a model whose packer may still
    // hold the list calls this first, while the table's own cell() is still there.
    void stopReading();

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

    // While on, cells come from the cache alone: a row not read yet answers empty and
    // is read by the next flush, which announces it. For measuring the rows in view
    // without touching the engine's list.
    void setCachedOnly(bool on) { cachedOnly_ = on; }

    // Flushes done so far (each one a single pass over the marks taken since the last).
    quint64 flushCount() const { return flushes_; }
    // Reads that found the user list held and went to the reader thread, so far.
    quint64 handedOffCount() const { return handedOff_; }

    static QString addrText(uint32_t networkOrder);
    static QString macText(const uint8_t* mac);
    static QString countsText(const PktUser& user);
    // A table's own state text, or the one every table shares for 0, 243 and 244
    // (the last two with the user's fail_reason, when it has one); an empty cell
    // for any other state.
    static QVariant stateCell(const PktUser& user, const QString& own);

public slots:
    // Applies the marks taken since the last flush, and whatever waited before.
    void flush();

protected:
    // One cell of a user, read under the user-list lock, on the GUI thread or the
    // reader thread: it reads the user and nothing else of the model. The base
    // answers the alignment and colour roles and its own columns; a table answers its
    // display cells and passes everything else here.
    virtual QVariant cell(const PktUser& user, int column, int role) const;
    virtual QString headerText(int section) const;

private slots:
    void armFlush();
    // The reader thread's read is back.
    void readDone();

private:
    // User ids marked by engine threads: a fixed room taken on the GUI thread, so that
    // marking never allocates (under the marks' lock) and a flush frees nothing.
    class MarkSet {
    public:
        void reserve(size_t most);
        // False when full (or never given room): the caller marks everything instead.
        bool insert(uint32_t id);
        const std::vector<uint32_t>& ids() const { return ids_; }
        bool empty() const { return ids_.empty(); }
        void clear();
        void swap(MarkSet& other);

    private:
        std::vector<uint32_t> slots_;  // open addressing; a free slot holds ~0
        std::vector<uint32_t> ids_;    // in the order marked
        size_t most_ = 0;
    };

    // One hold of the user list: what a flush asks for and what was read. Its buffers
    // keep their room from one read to the next.
    struct ListRead {
        std::shared_ptr<ProtoAbstract> packer;
        quint64 binding = 0;
        int sortColumn = -1;
        Qt::SortOrder sortOrder = Qt::AscendingOrder;
        std::vector<int> positions;  // to read
        int columns = 0;
        // Read:
        int count = 0;
        std::vector<uint32_t> sortKeys;
        std::vector<QVariant> cells;  // positions.size() * columns * roles
        std::vector<char> found;      // per position: the user is there
    };

    // The cells of one user as last read: every role a table answers, for every column.
    struct CachedRow {
        std::vector<QVariant> cells;  // [column * roles + role's place in the roles]
        bool stale = false;
    };

    void clearNow();
    // Back to the packer's order (no sort).
    void dropOrder();
    // Rows for users appended to the packer since the order was made: at the end.
    void extendOrder(int count);
    // Takes the engine's marks into the GUI's own; false when an engine thread held them.
    bool takeMarks(bool& clear);
    // Starts a read of what waits (marks, rows asked for, a sort): at once when the
    // list is free, otherwise on the reader thread.
    void startRead();
    // Fills read_ from the list; the caller holds the lock (any thread).
    void readList(ListRead& read) const;
    // Puts what read_ brought into the rows and tells the views (GUI thread).
    void applyRead();
    // Orders the rows by read_'s keys.
    void sortRows();
    // A flush soon for what still waits.
    void scheduleFlush();
    void forgetWaiting();
    void readerLoop();
    void retryLater() const;

    // Every cell of a user, [column * roles + role]; the caller holds the lock.
    void readCells(const PktUser& user, int columns, QVariant* cells) const;
    // Reads rows first..last that are not cached or stale; the caller holds the lock.
    void readRange(int first, int last) const;
    // Reads the rows around `row` when the lock is free; false when it was not.
    bool readAround(int row) const;
    // A row that could not be read now: the next flush reads it. `empty`: it has
    // nothing to show meanwhile.
    void wantRow(int row, bool empty) const;
    // Adds the rows first..last that need reading to read_.positions.
    void addPositions(int first, int last);

    std::shared_ptr<ProtoAbstract> packer_;
    quint64 binding_ = 0;  // counts binds and clears: a read of an earlier one is dropped
    int shownRows_ = 0;
    mutable std::unordered_map<int, CachedRow> cache_;  // by position in the packer's list
    // While on (the list was held, or a read is on the reader thread), a cell not read
    // waits for the next flush instead of trying the lock.
    mutable bool readBlocked_ = false;
    mutable bool cachedOnly_ = false;
    // Rows asked for that could not be read (-1: none).
    mutable int wantFirst_ = -1;
    mutable int wantLast_ = -1;
    mutable bool wantSoon_ = false;  // one of them has nothing to show
    // Rows asked for since the last flush, and the last such span: the rows in view.
    mutable int askFirst_ = -1;
    mutable int askLast_ = -1;
    int viewFirst_ = -1;
    int viewLast_ = -1;
    mutable QTimer retryTimer_;
    // Empty: row r is position r. Otherwise rowToPos_[r] is the position shown at
    // row r and posToRow_ its inverse.
    std::vector<int> rowToPos_;
    std::vector<int> posToRow_;
    // A header click not applied yet.
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::vector<int> rows_;  // scratch of applyRead

    // Engine threads add marks here.
    std::mutex marksMutex_;
    MarkSet marks_;
    bool allDirty_ = false;
    bool clearPending_ = false;
    bool flushPosted_ = false;
    // GUI thread: marks taken and not applied, and those of the read under way.
    MarkSet taken_;
    MarkSet waiting_;
    bool waitingAll_ = false;
    MarkSet reading_;
    bool readingAll_ = false;
    int readWantFirst_ = -1;
    int readWantLast_ = -1;
    mutable QTimer flushTimer_;
    std::atomic<quint64> flushes_{0};
    mutable std::atomic<quint64> handedOff_{0};

    // The reader thread: the GUI thread hands it read_ (kRequested) and takes it back
    // (kDone); in between only the reader touches read_.
    enum ReadState { kIdle, kRequested, kDone };
    ListRead read_;
    std::atomic<int> readState_{kIdle};
    std::atomic<bool> readerStop_{false};
    sem_t readerWake_;
    std::thread reader_;
};
