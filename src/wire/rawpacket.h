#pragma once
// One captured or built frame: owned bytes, the time it was seen and its link type.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

namespace wire {

enum LinkType : int {
    LINKTYPE_ETHERNET = 1,  // DLT_EN10MB
};

class RawPacket {
public:
    RawPacket() = default;
    RawPacket(const uint8_t* data, size_t length, timespec ts, int linkType = LINKTYPE_ETHERNET)
        : data_(data, data + length), ts_(ts), linkType_(linkType), frameLength_(length) {}
    RawPacket(std::vector<uint8_t> data, timespec ts, int linkType = LINKTYPE_ETHERNET)
        : data_(std::move(data)), ts_(ts), linkType_(linkType), frameLength_(data_.size()) {}

    const uint8_t* data() const { return data_.data(); }
    uint8_t* data() { return data_.data(); }
    size_t size() const { return data_.size(); }
    bool empty() const { return data_.empty(); }
    const std::vector<uint8_t>& bytes() const { return data_; }
    std::vector<uint8_t>& bytes() { return data_; }

    void setData(std::vector<uint8_t> data)
    {
        data_ = std::move(data);
        frameLength_ = data_.size();
    }

    timespec timestamp() const { return ts_; }
    void setTimestamp(timespec ts) { ts_ = ts; }
    int linkType() const { return linkType_; }
    void setLinkType(int t) { linkType_ = t; }
    // Length of the frame on the wire; larger than size() when the capture was cut.
    size_t frameLength() const { return frameLength_; }
    void setFrameLength(size_t n) { frameLength_ = n; }

private:
    std::vector<uint8_t> data_;
    timespec ts_{0, 0};
    int linkType_ = LINKTYPE_ETHERNET;
    size_t frameLength_ = 0;
};

}  // namespace wire
