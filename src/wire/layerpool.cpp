#include "wire/layerpool.h"

#include <new>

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

// Plain data, so that the hot path reads it without a thread-local wrapper;
// what a thread kept is handed back by `Cleanup` when the thread ends.
enum : unsigned char { Unarmed, Armed, Gone };  // Gone: the thread is ending, straight to the allocator

struct Cache {
    FreeBlock* head[kClasses];
    unsigned count[kClasses];
    unsigned char state;
};
thread_local Cache cache;

struct Cleanup {
    ~Cleanup()
    {
        cache.state = Gone;
        for (size_t c = 0; c < kClasses; ++c) {
            while (FreeBlock* b = cache.head[c]) {
                cache.head[c] = b->next;
                ::operator delete(b);
            }
            cache.count[c] = 0;
        }
    }
};

void armCleanup()
{
    thread_local Cleanup cleanup;
    (void)cleanup;
    cache.state = Armed;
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
    if (size <= kMaxPooled) {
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
    if (size <= kMaxPooled) {
        const size_t c = classOf(size);
        Cache& k = cache;
        if (k.state != Armed) {
            if (k.state == Gone) {
                ::operator delete(block);
                return;
            }
            armCleanup();
        }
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
