#pragma once
// Monotonic time for user timing and round-trip times. The engine takes a
// Clock so that tests can drive time by hand instead of sleeping.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

class Clock {
public:
    using duration = std::chrono::nanoseconds;

    virtual ~Clock() = default;
    // Time since an arbitrary fixed origin; never goes backwards.
    virtual duration now() const = 0;

    int64_t nowMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now()).count();
    }
    int64_t nowUs() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(now()).count();
    }

    // The process-wide steady clock.
    static Clock& steady();
};

class SteadyClock final : public Clock {
public:
    duration now() const override;
};

// A clock that moves only when told to; safe to read from other threads.
class ManualClock final : public Clock {
public:
    explicit ManualClock(duration start = duration::zero()) : ns_(start.count()) {}
    duration now() const override { return duration(ns_.load(std::memory_order_acquire)); }
    // Negative steps are ignored: a monotonic clock never goes back.
    void advance(duration d) {
        if (d.count() > 0) ns_.fetch_add(d.count(), std::memory_order_acq_rel);
    }
    void advanceMs(int64_t ms) { advance(std::chrono::milliseconds(ms)); }

private:
    std::atomic<int64_t> ns_;
};

} // namespace platform
