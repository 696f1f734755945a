#include "wire/ipv4address.h"

#include <cstdio>
#include <cstring>

namespace wire {

IPv4Address::IPv4Address(const uint8_t* bytes) { std::memcpy(bytes_.data(), bytes, 4); }

IPv4Address::IPv4Address(const std::string& text)
{
    valid_ = false;
    std::array<uint8_t, 4> out{};
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return;
            ++pos;
        }
        size_t digits = 0;
        unsigned value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            value = value * 10 + unsigned(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return;
        out[part] = uint8_t(value);
    }
    if (pos != text.size())
        return;
    bytes_ = out;
    valid_ = true;
}

IPv4Address IPv4Address::fromHost(uint32_t v)
{
    return IPv4Address(uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
}

IPv4Address IPv4Address::fromNetwork(uint32_t v)
{
    IPv4Address a;
    std::memcpy(a.bytes_.data(), &v, 4);
    return a;
}

uint32_t IPv4Address::toHost() const
{
    return (uint32_t(bytes_[0]) << 24) | (uint32_t(bytes_[1]) << 16) | (uint32_t(bytes_[2]) << 8) |
           bytes_[3];
}

uint32_t IPv4Address::toNetwork() const
{
    uint32_t v;
    std::memcpy(&v, bytes_.data(), 4);
    return v;
}

void IPv4Address::copyTo(uint8_t* out) const { std::memcpy(out, bytes_.data(), 4); }

std::string IPv4Address::toString() const
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", bytes_[0], bytes_[1], bytes_[2], bytes_[3]);
    return buf;
}

}  // namespace wire
