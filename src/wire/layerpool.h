#pragma once
// Small blocks for layers and the bytes of layers being built. Every parse and
// every build makes and drops a handful of them, so each thread keeps a few of
// each size for reuse instead of going to the general allocator every time.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ZORTA_WIRE_NO_POOL 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORTA_WIRE_NO_POOL 1
#endif
#endif

namespace wire {

// Under AddressSanitizer every block is its own allocation, so that overruns
// and use after free are still caught.
#ifdef ZORTA_WIRE_NO_POOL
constexpr bool kPoolEnabled = false;
#else
constexpr bool kPoolEnabled = true;
#endif

// At least `size` bytes, aligned for any layer. Throws std::bad_alloc like new.
void* poolAllocate(size_t size);
// Gives back a block from poolAllocate; `size` is the size it was asked with
// (or anything with the same poolCapacity). Any thread may give a block back.
void poolRelease(void* block, size_t size) noexcept;
// The bytes a block asked with `size` really holds.
size_t poolCapacity(size_t size);

}  // namespace wire
