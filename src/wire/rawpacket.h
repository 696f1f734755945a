#pragma once
// One captured or built frame: owned bytes, the time it was seen and its link type.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

namespace wire {

enum LinkType : int {
    LINKTYPE_ETHERNET = 1,  // DLT_EN10MB
};

// Frames are copied in and dropped at line rate: a minimum-size frame (ARP,
// most control frames) is held inside the object, a larger one in a block of the
// per-thread pool (layerpool.h) rather than the general allocator. A block holds
// the frame's size rounded up, so a kept frame costs about what it holds.
class RawPacket {
public:
    // Bytes held without any block: a minimum Ethernet frame with its checksum.
    static constexpr size_t kInlineBytes = 64;

    RawPacket() : data_(inline_) {}
    RawPacket(const uint8_t* data, size_t length, timespec ts, int linkType = LINKTYPE_ETHERNET)
        : data_(inline_), ts_(ts), linkType_(linkType), frameLength_(length)
    {
        if (length <= kInlineBytes) {
            if (length)
                std::memcpy(inline_, data, length);
            size_ = length;
        } else {
            assign(data, length);
        }
    }
    RawPacket(const std::vector<uint8_t>& data, timespec ts, int linkType = LINKTYPE_ETHERNET)
        : RawPacket(data.data(), data.size(), ts, linkType)
    {
    }
    RawPacket(const RawPacket& other);
    RawPacket& operator=(const RawPacket& other);
    RawPacket(RawPacket&& other) noexcept;
    RawPacket& operator=(RawPacket&& other) noexcept;
    ~RawPacket()
    {
        if (onHeap())
            release();
    }

    const uint8_t* data() const { return data_; }
    uint8_t* data() { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // A copy of the bytes.
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data_, data_ + size_); }

    void setData(const std::vector<uint8_t>& data)
    {
        assign(data.data(), data.size());
        frameLength_ = size_;
    }

    timespec timestamp() const { return ts_; }
    void setTimestamp(timespec ts) { ts_ = ts; }
    int linkType() const { return linkType_; }
    void setLinkType(int t) { linkType_ = t; }
    // Length of the frame on the wire; larger than size() when the capture was cut.
    size_t frameLength() const { return frameLength_; }
    void setFrameLength(size_t n) { frameLength_ = n; }

    // Editing in place, for a packet being built; none of them touches frameLength().
    size_t capacity() const { return capacity_; }
    void reserve(size_t n);
    void append(const uint8_t* bytes, size_t n);
    void insertZeros(size_t pos, size_t n);
    void erase(size_t pos, size_t n);

private:
    void assign(const uint8_t* bytes, size_t n);
    void release() noexcept;
    bool onHeap() const { return data_ != inline_; }
    // Takes other's bytes (its block, or a copy of its inline bytes) and leaves it empty.
    void take(RawPacket& other) noexcept;

    uint8_t* data_;
    size_t size_ = 0;
    size_t capacity_ = kInlineBytes;
    alignas(8) uint8_t inline_[kInlineBytes];
    timespec ts_{0, 0};
    int linkType_ = LINKTYPE_ETHERNET;
    size_t frameLength_ = 0;
};

}  // namespace wire
