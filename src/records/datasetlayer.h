#pragma once
// A chain of layer records, lowest first: a packet template, or a received
// packet taken apart for display. The chain owns its records.

#include <cstdint>
#include <queue>
#include <string>

#include "records/dataset.h"

class tDevSet;
namespace wire {
enum class ProtocolType : uint32_t;
}

class DataSetLayer {
public:
    using RecordFactory = tDataSet* (*)(char const* adapter);

    DataSetLayer() = default;
    DataSetLayer(DataSetLayer const&) = delete;
    DataSetLayer& operator=(DataSetLayer const&) = delete;
    ~DataSetLayer();

    tDataSet* getFirstLayer() const { return first_; }
    int layerCount() const;
    int indexOfLayer(tDataSet const* record) const;
    tDataSet* getLayerByIndex(int i) const;
    tDataSet* getLayer(unsigned short number) const;
    static tDataSet* getLayer(tDataSet const* from, unsigned short number);

    // A new default record of that protocol (with the adapter's addresses
    // where the record takes them), made by its descriptor; null for numbers
    // without a record.
    static tDataSet* newDataSet(int number, char const* adapter);
    // Puts a stand-in record maker in the number's place (null removes it).
    static void registerRecord(unsigned short number, RecordFactory factory);

    tDataSet* allocDataSet(int number, char const* adapter) const;
    static DataSetLayer* copyLayer(tDataSet const* from);
    // Replaces the first record of the same protocol by a copy of record.
    void setLayer(tDataSet const* record);
    static void deleteLayer(tDataSet* record);
    // Appends a record (taking ownership) at the top.
    void appendLayer(tDataSet* record);

    // Rebuilds the chain for the numbers: records whose protocol stays are
    // kept (as copies), new ones get defaults.
    void buildLayers(std::queue<unsigned short> numbers, char const* adapter);
    void computeCalculateFields(tDevSet& device);

    std::string toString(tTreeIndex const& path) const;
    int itemCount(tTreeIndex const& path) const;

    // A received packet's record text and status, set by the packet record
    // that owns this chain.
    void setPacketInfo(std::string text, unsigned char status);
    unsigned char getStatus() const { return status_; }

    // The protocol number of a packet-library layer kind, as the descriptors
    // claim them (14 for VLAN, 0 unknown).
    static int getProtoId(wire::ProtocolType type);
    // Takes a packet apart: one record per layer, lowest first, each filled
    // from its layer. The records refer to the packet's layers: the packet
    // must outlive the chain.
    void fromPacket(wire::Packet const& packet);

    void clear();

private:
    tDataSet* first_ = nullptr;
    std::string packetText_;
    unsigned char status_ = 0;
};
