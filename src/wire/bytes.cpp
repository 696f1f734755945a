#include "wire/bytes.h"

namespace wire {

uint32_t checksumAdd(const uint8_t* data, size_t len, uint32_t sum)
{
    uint64_t s = sum;
    size_t i = 0;
    for (; i + 1 < len; i += 2)
        s += uint32_t((data[i] << 8) | data[i + 1]);
    if (i < len)
        s += uint32_t(data[i] << 8);  // odd byte padded with zero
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
