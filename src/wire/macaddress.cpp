#include "wire/macaddress.h"

#include <cstdio>
#include <cstring>

namespace wire {

MacAddress::MacAddress(const uint8_t* bytes) { std::memcpy(bytes_.data(), bytes, 6); }

MacAddress::MacAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f)
    : bytes_{a, b, c, d, e, f}
{
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

MacAddress::MacAddress(const std::string& text)
{
    valid_ = false;
    if (text.size() != 17)
        return;
    const char sep = text[2];
    if (sep != ':' && sep != '-')
        return;
    std::array<uint8_t, 6> out{};
    for (int i = 0; i < 6; ++i) {
        const int hi = hexValue(text[i * 3]);
        const int lo = hexValue(text[i * 3 + 1]);
        if (hi < 0 || lo < 0)
            return;
        if (i < 5 && text[i * 3 + 2] != sep)
            return;
        out[i] = uint8_t(hi * 16 + lo);
    }
    bytes_ = out;
    valid_ = true;
}

bool MacAddress::isBroadcast() const
{
    for (uint8_t b : bytes_)
        if (b != 0xff)
            return false;
    return true;
}

void MacAddress::copyTo(uint8_t* out) const { std::memcpy(out, bytes_.data(), 6); }

std::string MacAddress::toString() const
{
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", bytes_[0], bytes_[1], bytes_[2],
                  bytes_[3], bytes_[4], bytes_[5]);
    return buf;
}

}  // namespace wire
