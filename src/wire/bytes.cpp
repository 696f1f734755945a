#include "wire/bytes.h"

#include <cstring>

namespace wire {

uint32_t checksumAdd(const uint8_t* data, size_t len, uint32_t sum)
{
    // The bytes are summed as the machine's own 16-bit words, eight bytes a step:
    // on a little-endian machine that is the network-order sum with its two bytes
    // swapped (RFC 1071, 2.(B)), swapped back at the end.
    constexpr bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    uint64_t s = 0;
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        s += (w & 0xFFFFFFFFu) + (w >> 32);
    }
    for (; i + 1 < len; i += 2) {
        uint16_t w;
        std::memcpy(&w, data + i, 2);
        s += w;
    }
    if (i < len)  // an odd last byte is the high byte of a word padded with zero
        s += little ? uint32_t(data[i]) : uint32_t(data[i]) << 8;
    while (s >> 16)
        s = (s & 0xFFFF) + (s >> 16);
    if (little)
        s = ((s & 0xFF) << 8) | (s >> 8);
    s += sum;
    while (s >> 16)
        s = (s & 0xFFFF) + (s >> 16);
    return uint32_t(s);
}

uint16_t checksumFinish(uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum & 0xFFFF);
}

}  // namespace wire
