#pragma once
// The devices of one port as a table of 11 columns. What the engine changes (run
// state and the three counts) is read into a row cache: on every change of the list,
// on refresh(), and once a second while any row runs, so data() never takes an engine
// lock. Every cell whose text changed is announced with dataChanged.

#include <QAbstractTableModel>
#include <QTimer>
#include <memory>
#include <vector>

class NetUser;
class ProjectSet;

class DeviceTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColName, ColProto, ColState, ColRole, ColDevices, ColUsers, ColAtOnce, ColInterval,
        ColSucc, ColFail, ColAve, ColumnCount
    };

    explicit DeviceTableModel(QObject* parent = nullptr);

    void setUser(std::shared_ptr<NetUser>& user);
    std::shared_ptr<NetUser>& getUser() { return m_user; }

    // The new project becomes the last row and the port's current one.
    void addDevice(const std::shared_ptr<ProjectSet>& project);
    // Stops the device first: a removed row leaves nothing that sends.
    void delDevice(int row);
    void modifyDevice(int row, const std::shared_ptr<ProjectSet>& project);
    // Repaints every column of the index's row.
    void configChanged(const QModelIndex& index);

    bool isPolling() const { return m_timer.isActive(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

public slots:
    // Reads every row's run state and counts again (after a start or stop, or when the
    // window says a port changed).
    void refresh();
    // The timer's pass: only the rows that ran at the last reading.
    void poll();

private:
    struct RowState {
        bool hasPacker = false;
        bool running = false;
        unsigned succ = 0, fail = 0, ave = 0;
        bool operator==(const RowState& o) const
        {
            return hasPacker == o.hasPacker && running == o.running && succ == o.succ &&
                   fail == o.fail && ave == o.ave;
        }
    };
    RowState readRow(int row) const;
    void rebuildCache();
    // Stores the new state of a row, announcing the cells that changed.
    void updateRow(int row, const RowState& now);
    void followRunning();

    std::shared_ptr<NetUser> m_user;
    std::vector<RowState> m_cache;
    QTimer m_timer;
};
