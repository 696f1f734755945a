#pragma once
// The table of the packets one tshark run produced. Completed packets are kept on disk
// by the capture record store (one page in memory); the packet still being received is
// the provisional last row.
#include <QAbstractTableModel>

#include <string>
#include <vector>

#include "engine/msgrecord.h"
#include "engine/msgrecordmanager.h"

class DeviceCapModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DeviceCapModel(QObject* parent = nullptr);
    ~DeviceCapModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // A completed packet; it takes the provisional row's place when there is one.
    void addDevice(const MsgRecord& record, const std::string& detail);
    // Completed packets in order, announced as one insertion (the first takes the
    // provisional row's place).
    void addDevices(const std::vector<MsgRow>& rows);
    // The packet still being received, shown as the last row until completed.
    void addVirDevice(const MsgRecord& record, const std::string& detail);
    // Drops the provisional row (a run ended without completing it).
    void dropVirDevice();
    bool hasVirDevice() const { return hasVir_; }
    // Drops every row and empties the store's folder (its pcap file included); false
    // when something in the folder could not be removed.
    bool clearAll();

    // Binds the store to a key (a folder under ".data"); false when refused.
    bool setPort(const std::string& key);
    bool isBound() const { return store_.isBound(); }
    // The capture file through the store's held folder (see MsgRecordManager); empty
    // when the store is unbound.
    QString getPcapFile() const;
    // The store's held folder (-1 when unbound): its owner's only, for what the run keeps
    // beside the capture file.
    int folderFd() const { return store_.folderFd(); }
    // An empty capture file for tshark to write; false when it cannot be made.
    bool makeCaptureFile() { return store_.makeCaptureFile(); }
    // The stored packet of the index's row with its decode text; false for the
    // provisional row, an invalid index or a row the store cannot read.
    bool getPacket(const QModelIndex& index, MsgRecord& record, std::string& detail) const;
    // The provisional packet's decode text, empty when there is none.
    QString getVirDetail() const;
    int storedCount() const;
    QString lastError() const;

private:
    QVariant cell(const MsgRecord& record, int column) const;

    mutable MsgRecordManager store_;
    std::string virDetail_;
    MsgRecord vir_;
    bool hasVir_ = false;
};
