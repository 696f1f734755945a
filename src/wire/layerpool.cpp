#include "wire/layerpool.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZORTA_WIRE_NO_POOL 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORTA_WIRE_NO_POOL 1
#endif
#endif

namespace wire {

namespace {

constexpr size_t kGranule = 64;
constexpr size_t kClasses = 8;           // blocks of 64 .. 512 bytes
constexpr size_t kMaxPooled = kGranule * kClasses;
constexpr unsigned kKeepPerClass = 32;  // bounds what one thread holds on to

size_t classOf(size_t size) { return size == 0 ? 0 : (size - 1) / kGranule; }

#ifndef ZORTA_WIRE_NO_POOL

struct FreeBlock {
    FreeBlock* next;
};

struct Cache {
    FreeBlock* head[kClasses] = {};
    unsigned count[kClasses] = {};
    ~Cache();
};

// Layers may still die during thread exit, after the cache is gone: they then
// go straight to the allocator. A plain flag outlives the cache's destructor.
thread_local bool cacheGone = false;
thread_local Cache cache;

Cache::~Cache()
{
    cacheGone = true;
    for (size_t c = 0; c < kClasses; ++c) {
        while (FreeBlock* b = head[c]) {
            head[c] = b->next;
            ::operator delete(b);
        }
        count[c] = 0;
    }
}

#endif

}  // namespace

size_t poolCapacity(size_t size)
{
    if (size > kMaxPooled)
        return size;
    return (classOf(size) + 1) * kGranule;
}

void* poolAllocate(size_t size)
{
#ifndef ZORTA_WIRE_NO_POOL
    if (size <= kMaxPooled && !cacheGone) {
        const size_t c = classOf(size);
        Cache& k = cache;
        if (FreeBlock* b = k.head[c]) {
            k.head[c] = b->next;
            --k.count[c];
            return b;
        }
        return ::operator new((c + 1) * kGranule);
    }
#endif
    return ::operator new(poolCapacity(size));
}

void poolRelease(void* block, size_t size) noexcept
{
    if (!block)
        return;
#ifndef ZORTA_WIRE_NO_POOL
    if (size <= kMaxPooled && !cacheGone) {
        const size_t c = classOf(size);
        Cache& k = cache;
        if (k.count[c] < kKeepPerClass) {
            auto* b = static_cast<FreeBlock*>(block);
            b->next = k.head[c];
            k.head[c] = b;
            ++k.count[c];
            return;
        }
    }
#else
    (void)size;
#endif
    ::operator delete(block);
}

}  // namespace wire
