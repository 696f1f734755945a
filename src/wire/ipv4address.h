#pragma once
// An IPv4 address, kept as its four bytes in network order.

#include <array>
#include <cstdint>
#include <string>

namespace wire {

class IPv4Address {
public:
    IPv4Address() = default;  // 0.0.0.0
    explicit IPv4Address(const uint8_t* bytes);
    IPv4Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) : bytes_{a, b, c, d} {}
    // Dotted quad, four decimal parts 0..255. Anything else gives 0.0.0.0 with isValid() false.
    explicit IPv4Address(const std::string& text);

    // From a number in host order (192.0.2.1 is 0xC0000201).
    static IPv4Address fromHost(uint32_t value);
    // From a number as it lies in memory in network order (an in_addr's s_addr).
    static IPv4Address fromNetwork(uint32_t value);

    uint32_t toHost() const;
    uint32_t toNetwork() const;
    const uint8_t* bytes() const { return bytes_.data(); }
    void copyTo(uint8_t* out) const;

    bool isValid() const { return valid_; }
    bool isZero() const { return toHost() == 0; }
    bool isMulticast() const { return (bytes_[0] & 0xF0) == 0xE0; }
    std::string toString() const;

    bool operator==(const IPv4Address& o) const { return bytes_ == o.bytes_; }
    bool operator!=(const IPv4Address& o) const { return bytes_ != o.bytes_; }
    bool operator<(const IPv4Address& o) const { return bytes_ < o.bytes_; }

private:
    std::array<uint8_t, 4> bytes_{};
    bool valid_ = true;
};

}  // namespace wire
