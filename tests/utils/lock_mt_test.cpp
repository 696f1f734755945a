#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "utils/lock.h"

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TEST(LockThreads, LockExcludesOtherThreads) {
  for (bool recursive : {false, true}) {
    Lock lock(recursive);
    long long counter = 0;
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t) {
      pool.emplace_back([&] {
        for (int i = 0; i < 5000; ++i) {
          AutoLock hold(lock);
          ++counter;
        }
      });
    }
    for (auto& th : pool) th.join();
    EXPECT_EQ(counter, 20000);
  }
}

TEST(LockThreads, TryFailsWhileAnotherThreadHolds) {
  Lock lock(true);
  ASSERT_TRUE(lock.Acquire());
  ASSERT_TRUE(lock.Acquire());
  bool tried = true;
  std::thread([&] { tried = lock.Try(); }).join();
  EXPECT_FALSE(tried);
  lock.Release();
  std::thread([&] { tried = lock.Try(); }).join();
  EXPECT_FALSE(tried);  // still held once
  lock.Release();
  std::thread([&] {
    tried = lock.Try();
    if (tried) lock.Release();
  }).join();
  EXPECT_TRUE(tried);
}

// A timed acquire blocks until the holder lets go or the deadline passes: the
// bridge's hand-over waits on it instead of retrying.
TEST(LockThreads, TimedAcquireWaitsForTheHolderOrItsDeadline) {
  for (bool recursive : {false, true}) {
    Lock lock(recursive);
    std::atomic<bool> held{false}, letGo{false};
    std::thread holder([&] {
      lock.Acquire();
      held = true;
      while (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lock.Release();
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = Clock::now();
    EXPECT_FALSE(lock.AcquireFor(30));
    EXPECT_GE(msSince(start), 30);  // the whole wait, on the monotonic clock
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      letGo = true;
    });
    EXPECT_TRUE(lock.AcquireFor(60000));
    bool tried = true;
    std::thread([&] { tried = lock.Try(); }).join();
    EXPECT_FALSE(tried);  // the timed acquire holds the lock
    lock.Release();
    releaser.join();
    holder.join();
  }
}

TEST(LockThreads, TimedAcquireOfOwnLockFollowsTheKind) {
  Lock checking;
  ASSERT_TRUE(checking.Acquire());
  // An error-checking lock its holder asks for again: refused, not waited for.
  EXPECT_FALSE(checking.AcquireFor(60000));
  checking.Release();
  Lock recursive(true);
  ASSERT_TRUE(recursive.Acquire());
  EXPECT_TRUE(recursive.AcquireFor(0));
  recursive.Release();
  bool tried = false;
  std::thread([&] { tried = recursive.Try(); }).join();
  EXPECT_FALSE(tried);  // still held once
  recursive.Release();
}

TEST(ConditionThreads, WaitForZeroTimesOutAtOnce) {
  Lock lock;
  ConditionalVariable cond;
  AutoLock hold(lock);
  EXPECT_EQ(cond.WaitFor(hold, 0), ConditionalVariable::kTimeout);
}

TEST(ConditionThreads, TimedWaitRunsOnTheMonotonicClock) {
  // A monotonic deadline is small (time since boot): a wait on the wall clock would take
  // it as long past and return at once.
  Lock lock;
  ConditionalVariable cond;
  AutoLock hold(lock);
  const auto start = Clock::now();
  const timespec deadline = ConditionalVariable::Deadline(ConditionalVariable::Now(), 150);
  int status = ConditionalVariable::kNoTimeout;
  while (status != ConditionalVariable::kTimeout) status = cond.WaitUntil(lock, deadline);
  EXPECT_GE(msSince(start), 140);
  EXPECT_LT(msSince(start), 5000);
}

TEST(ConditionThreads, WaitForTimesOutWithoutASignal) {
  Lock lock;
  ConditionalVariable cond;
  AutoLock hold(lock);
  const auto start = Clock::now();
  // Loop as callers do: a spurious wake-up returns 0 early.
  const timespec deadline = ConditionalVariable::Deadline(ConditionalVariable::Now(), 120);
  int status = cond.WaitFor(hold, 120);
  while (status != ConditionalVariable::kTimeout) status = cond.WaitUntil(lock, deadline);
  EXPECT_GE(msSince(start), 110);
}

TEST(ConditionThreads, SignalWakesAWaiterBeforeItsDeadline) {
  Lock lock;
  ConditionalVariable cond;
  bool ready = false;
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    AutoLock hold(lock);
    ready = true;
    cond.NotifyOne();
  });
  {
    AutoLock hold(lock);
    const timespec deadline = ConditionalVariable::Deadline(ConditionalVariable::Now(), 30000);
    int status = ConditionalVariable::kNoTimeout;
    while (!ready && status != ConditionalVariable::kTimeout) status = cond.WaitUntil(lock, deadline);
    EXPECT_TRUE(ready);
    EXPECT_EQ(status, ConditionalVariable::kNoTimeout);
  }
  signaller.join();
}

TEST(ConditionThreads, BroadcastWakesEveryWaiter) {
  Lock lock;
  ConditionalVariable cond;
  bool go = false;
  int waiting = 0;
  std::atomic<int> woke{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 4; ++t) {
    pool.emplace_back([&] {
      AutoLock hold(lock);
      ++waiting;
      cond.Broadcast();
      while (!go) cond.Wait(hold);
      ++woke;
    });
  }
  {
    AutoLock hold(lock);
    while (waiting < 4) cond.Wait(lock);
    go = true;
    cond.Broadcast();
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(woke.load(), 4);
}

}  // namespace
