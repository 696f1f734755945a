#pragma once
// Little-endian integers at a byte offset: the layout of stored user images,
// whatever the host's byte order.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace utils {

template <class T>
void putLe(std::vector<uint8_t>& out, size_t at, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i) out[at + i] = uint8_t(uint64_t(value) >> (8 * i));
}

template <class T>
T getLe(const uint8_t* in, size_t at)
{
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(in[at + i]) << (8 * i);
    return T(v);
}

}  // namespace utils
