#pragma once
// A six-byte Ethernet address.

#include <array>
#include <cstdint>
#include <string>

namespace wire {

class MacAddress {
public:
    MacAddress() = default;  // 00:00:00:00:00:00
    explicit MacAddress(const uint8_t* bytes);
    MacAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f);
    // "aa:bb:cc:dd:ee:ff" or "aa-bb-cc-dd-ee-ff", hex digits in either case.
    // Anything else gives the zero address with isValid() false.
    explicit MacAddress(const std::string& text);

    static MacAddress broadcast() { return MacAddress(0xff, 0xff, 0xff, 0xff, 0xff, 0xff); }

    bool isValid() const { return valid_; }
    bool isBroadcast() const;
    bool isMulticast() const { return (bytes_[0] & 1) != 0; }
    const uint8_t* bytes() const { return bytes_.data(); }
    void copyTo(uint8_t* out) const;
    std::string toString() const;  // lower-case, colon-separated

    bool operator==(const MacAddress& o) const { return bytes_ == o.bytes_; }
    bool operator!=(const MacAddress& o) const { return bytes_ != o.bytes_; }
    bool operator<(const MacAddress& o) const { return bytes_ < o.bytes_; }

private:
    std::array<uint8_t, 6> bytes_{};
    bool valid_ = true;
};

}  // namespace wire
