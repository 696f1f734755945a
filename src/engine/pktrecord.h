#pragma once
// One packet that an emulated user sent, received or read back from a file,
// with the attempt it belongs to and the user's state when it was closed. Only
// the frame's bytes are kept (every user holds a history of these): the packet
// is taken apart again when it is looked at.

#include <cstdint>
#include <memory>
#include <string>

#include "wire/packet.h"

class DataSetLayer;

class PktRecord {
public:
    enum Direction : unsigned char { kSent = 0, kReceived = 1, kImported = 2 };

    // Takes a deep copy of the packet (an empty one for null) and logs the record.
    PktRecord(unsigned attempt, unsigned char direction, unsigned char status,
              const wire::Packet* packet);
    PktRecord(unsigned attempt, unsigned char direction, unsigned char status, wire::Packet&& packet);
    PktRecord(const PktRecord& other);
    PktRecord& operator=(const PktRecord& other);
    PktRecord(PktRecord&& other) noexcept = default;
    PktRecord& operator=(PktRecord&& other) noexcept = default;
    ~PktRecord() = default;

    // Becomes a record of another packet, as the constructor makes one, keeping the
    // bytes in the buffer it has when they fit: a history that gives up its oldest
    // record for each new one then allocates nothing once it is full.
    void assign(unsigned attempt, unsigned char direction, unsigned char status, const wire::Packet* packet);

    // The packet parsed from the kept bytes.
    wire::Packet getPacket() const;
    wire::RawPacket getRawPacket() const;
    // The kept bytes.
    size_t size() const { return size_; }
    const uint8_t* data() const { return bytes_.get(); }

    unsigned getAttempt() const { return attempt_; }
    unsigned char getDirection() const { return direction_; }
    void setStatus(unsigned char status) { status_ = status; }
    unsigned char getStatus() const { return status_; }

    // "[第2次]发送: Packet length: 60 bytes,time: ..." or "[导入]Packet length: ...".
    std::string toString() const;
    // "Packet length: N bytes,time: YYYY-MM-DD HH:MM:SS.uuuuuu".
    std::string hdrString() const;

    // The record as a tree: level 0 the title, level 1 the layers, level 2 the
    // 16-byte rows of layer `index`'s header.
    int itemCount(int level, int index, int unused = 0) const;
    std::string toString(int level, int index, int row, int unused = 0) const;

    void LogOut() const;

    // The packet taken apart into layer records for showing its fields. The
    // chain keeps its own copy of the packet alive.
    std::shared_ptr<DataSetLayer> buildLayer() const;

private:
    void keep(const wire::RawPacket& raw);

    std::unique_ptr<uint8_t[]> bytes_;
    int64_t seconds_ = 0;
    uint32_t nanoseconds_ = 0;
    uint32_t size_ = 0;
    uint32_t frameLength_ = 0;
    uint32_t attempt_;
    uint32_t capacity_ = 0;  // what bytes_ holds room for
    uint16_t linkType_ = 1;
    unsigned char direction_;
    unsigned char status_;
};
