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
inline void* poolAllocate(size_t size);
// Gives back a block from poolAllocate; `size` is the size it was asked with
// (or anything with the same poolCapacity). Any thread may give a block back.
inline void poolRelease(void* block, size_t size) noexcept;
// The bytes a block asked with `size` really holds.
inline size_t poolCapacity(size_t size);

namespace pool {

constexpr size_t kGranule = 64;
constexpr size_t kClasses = 8;  // blocks of 64 .. 512 bytes
constexpr size_t kMaxPooled = kGranule * kClasses;
constexpr unsigned kKeepPerClass = 32;  // bounds what one thread holds on to

inline size_t classOf(size_t size) { return size == 0 ? 0 : (size - 1) / kGranule; }

struct FreeBlock {
    FreeBlock* next;
};

// Plain data, so that the hot path reads it without a thread-local wrapper;
// what a thread kept is handed back when the thread ends.
enum : unsigned char { Unarmed, Armed, Gone };  // Gone: the thread is ending, straight to the allocator

struct Cache {
    FreeBlock* head[kClasses];
    unsigned count[kClasses];
    unsigned char state;
};
#ifndef ZORTA_WIRE_NO_POOL
inline thread_local Cache cache{};
#endif

// What the inline paths leave: an empty class, a full one, a large block, a
// thread not yet armed or ending.
void* allocateSlow(size_t size);
void releaseSlow(void* block, size_t size) noexcept;

}  // namespace pool

inline size_t poolCapacity(size_t size)
{
    return size > pool::kMaxPooled ? size : (pool::classOf(size) + 1) * pool::kGranule;
}

inline void* poolAllocate(size_t size)
{
#ifndef ZORTA_WIRE_NO_POOL
    if (size <= pool::kMaxPooled) {
        pool::Cache& k = pool::cache;
        const size_t c = pool::classOf(size);
        if (pool::FreeBlock* b = k.head[c]) {
            k.head[c] = b->next;
            --k.count[c];
            return b;
        }
    }
#endif
    return pool::allocateSlow(size);
}

inline void poolRelease(void* block, size_t size) noexcept
{
#ifndef ZORTA_WIRE_NO_POOL
    if (block && size <= pool::kMaxPooled) {
        pool::Cache& k = pool::cache;
        const size_t c = pool::classOf(size);
        if (k.state == pool::Armed && k.count[c] < pool::kKeepPerClass) {
            auto* b = static_cast<pool::FreeBlock*>(block);
            b->next = k.head[c];
            k.head[c] = b;
            ++k.count[c];
            return;
        }
    }
#endif
    pool::releaseSlow(block, size);
}

}  // namespace wire
