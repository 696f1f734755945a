#include "platform/clock.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace std::chrono;

TEST(Clock, ManualClockMovesOnlyForwardAndOnlyWhenTold) {
    ManualClock c(milliseconds(1500));
    EXPECT_EQ(c.nowMs(), 1500);
    c.advanceMs(250);
    EXPECT_EQ(c.nowMs(), 1750);
    EXPECT_EQ(c.nowUs(), 1750000);
    c.advance(milliseconds(-1000));
    EXPECT_EQ(c.nowMs(), 1750) << "a monotonic clock never goes back";
    Clock& asBase = c;
    c.advance(microseconds(1));
    EXPECT_EQ(asBase.now(), nanoseconds(1750001000));
}

TEST(Clock, SteadyClockFollowsTheSystemSteadyClock) {
    Clock& c = Clock::steady();
    EXPECT_EQ(&c, &Clock::steady());
    auto before = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch());
    auto t = c.now();
    auto after = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch());
    EXPECT_LE(before, t);
    EXPECT_LE(t, after);
    EXPECT_LE(t, c.now());
}
