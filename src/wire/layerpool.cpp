#include "wire/layerpool.h"

#include <new>

namespace wire {

namespace pool {

#ifndef ZORTA_WIRE_NO_POOL

namespace {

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

}  // namespace

#endif

void* allocateSlow(size_t size)
{
#ifndef ZORTA_WIRE_NO_POOL
    if (size <= kMaxPooled)
        return ::operator new((classOf(size) + 1) * kGranule);
#endif
    return ::operator new(poolCapacity(size));
}

void releaseSlow(void* block, size_t size) noexcept
{
    if (!block)
        return;
#ifndef ZORTA_WIRE_NO_POOL
    if (size <= kMaxPooled) {
        if (cache.state != Armed) {
            if (cache.state == Gone) {
                ::operator delete(block);
                return;
            }
            armCleanup();
        }
        // Armed now: kept unless the class is full.
        const size_t c = classOf(size);
        if (cache.count[c] < kKeepPerClass) {
            auto* b = static_cast<FreeBlock*>(block);
            b->next = cache.head[c];
            cache.head[c] = b;
            ++cache.count[c];
            return;
        }
    }
#else
    (void)size;
#endif
    ::operator delete(block);
}

}  // namespace pool

}  // namespace wire
