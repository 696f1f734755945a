#pragma once
// Counts the program's allocations, so that a test can see what a step costs: all of
// them, and those of one thread while it counts. It replaces the global operator new:
// include it in one source file of a test program only.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace alloccount {
inline std::atomic<size_t> all{0};
inline thread_local bool counting = false;
inline thread_local size_t mine = 0;
}  // namespace alloccount

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wunknown-warning-option"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n)
{
    alloccount::all.fetch_add(1, std::memory_order_relaxed);
    if (alloccount::counting) ++alloccount::mine;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
// The nothrow forms too (std::stable_sort's buffer): every block this program frees
// with std::free must come from std::malloc, or a sanitizer sees a mismatch.
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    alloccount::all.fetch_add(1, std::memory_order_relaxed);
    if (alloccount::counting) ++alloccount::mine;
    return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
