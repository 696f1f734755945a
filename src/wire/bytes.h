#pragma once
// Big-endian field access for header code. Callers guarantee the bounds.

#include <cstddef>
#include <cstdint>

namespace wire {

inline uint16_t rd16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t rd32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void wr16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void wr32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// One's-complement sum of the bytes, folded; add a previous sum through `sum`.
uint32_t checksumAdd(const uint8_t* data, size_t len, uint32_t sum = 0);
// Final internet checksum (RFC 1071) of a running sum.
uint16_t checksumFinish(uint32_t sum);
inline uint16_t internetChecksum(const uint8_t* data, size_t len)
{
    return checksumFinish(checksumAdd(data, len));
}

}  // namespace wire
