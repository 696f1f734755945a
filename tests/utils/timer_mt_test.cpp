#include "utils/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "utils_tempdir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

long long ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Records when each run starts; an optional action runs inside RunTimer.
class Task : public TimerTask {
 public:
  void RunTimer() override {
    const int n = [&] {
      std::lock_guard<std::mutex> l(m_);
      starts_.push_back(Clock::now());
      return static_cast<int>(starts_.size());
    }();
    inRun = true;
    if (action) action(n);
    inRun = false;
    std::lock_guard<std::mutex> l(m_);
    ++ended_;
    cv_.notify_all();
  }
  bool waitRuns(int n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, limit, [&] { return ended_ >= n; });
  }
  int runs() {
    std::lock_guard<std::mutex> l(m_);
    return static_cast<int>(starts_.size());
  }
  std::vector<Clock::time_point> starts() {
    std::lock_guard<std::mutex> l(m_);
    return starts_;
  }

  std::function<void(int)> action;
  std::atomic<bool> inRun{false};

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Clock::time_point> starts_;
  int ended_ = 0;
};

class TimerTest : public ::testing::Test {
 protected:
  InTempDir cwd_;  // the timer logs its starts to log.txt
};

TEST_F(TimerTest, PeriodIsTheGapAfterEachRun) {
  Task task;
  task.action = [](int) { std::this_thread::sleep_for(200ms); };
  Timer timer("gap", &task);
  const auto begin = Clock::now();
  timer.Start(300, kPeriodic);
  ASSERT_TRUE(task.waitRuns(3));
  timer.Stop();
  const auto s = task.starts();
  EXPECT_GE(ms(s[0] - begin), 290);
  for (size_t i = 1; i < 3; ++i) {
    const long long gap = ms(s[i] - s[i - 1]);
    EXPECT_GE(gap, 490) << i;   // 200 ms run + 300 ms wait, never a fixed 300 ms rate
    EXPECT_LT(gap, 1500) << i;  // generous: a loaded machine
  }
}

TEST_F(TimerTest, ADeferredRunWaitsUntilWokenAndAWakeBeforeTheWaitCancelsIt) {
  Task task;
  Timer timer("defer", &task);
  task.action = [&](int n) {
    if (n == 1) timer.deferNext(60000);
    if (n == 3) {
      timer.deferNext(60000);
      timer.wake();  // a change before the wait began: the period holds
    }
    if (n == 4) timer.deferNext(2);  // shorter than the period: no effect
  };
  timer.Start(5, kPeriodic);
  ASSERT_TRUE(task.waitRuns(1));
  EXPECT_FALSE(task.waitRuns(2, 300ms));  // a 5 ms period would have run dozens of times
  timer.wake();
  ASSERT_TRUE(task.waitRuns(5));
  EXPECT_TRUE(timer.is_running());
  // A wake with nothing deferred changes nothing.
  timer.wake();
  ASSERT_TRUE(task.waitRuns(8));
  timer.Stop();
  EXPECT_FALSE(timer.is_running());
}

TEST_F(TimerTest, AWakeWithinThePeriodOfADeferredRunKeepsThePeriod) {
  Task task;
  Timer timer("within", &task);
  task.action = [&](int n) {
    if (n == 1) timer.deferNext(60000);
  };
  timer.Start(400, kPeriodic);
  ASSERT_TRUE(task.waitRuns(1));
  timer.wake();  // early in the 400 ms: the run comes when they are over, not at once
  timer.wake();
  ASSERT_TRUE(task.waitRuns(2, 10s));  // and not after the deferral's minute
  timer.Stop();
  const auto s = task.starts();
  EXPECT_GE(ms(s[1] - s[0]), 390);
}

TEST_F(TimerTest, EveryWakeOfADeferredRunIsTaken) {
  // Each run defers the next by a minute; a wake from another thread at any
  // moment after the run (within the period, as the deferred wait begins, inside
  // it) must bring the next run, never leave it to the minute.
  Task task;
  Timer timer("wakes", &task);
  task.action = [&](int) { timer.deferNext(60000); };
  timer.Start(1, kPeriodic);
  const std::chrono::microseconds delays[] = {0us, 1us, 50us, 200us, 900us, 1100us, 3000us};
  for (int i = 1; i <= 140; ++i) {
    ASSERT_TRUE(task.waitRuns(i)) << "run " << i << " never came";
    const auto delay = delays[i % (sizeof delays / sizeof delays[0])];
    if (delay.count() == 1)
      std::this_thread::yield();
    else if (delay.count())
      std::this_thread::sleep_for(delay);
    timer.wake();
  }
  ASSERT_TRUE(task.waitRuns(141)) << "the last wake was lost";
  timer.Stop();
}

TEST_F(TimerTest, StartAndStopForgetADeferral) {
  Task task;
  Timer timer("forget", &task);
  task.action = [&](int n) {
    if (n == 1) timer.deferNext(60000);
  };
  timer.Start(5, kPeriodic);
  ASSERT_TRUE(task.waitRuns(1));
  timer.Stop();
  timer.Start(5, kPeriodic);
  ASSERT_TRUE(task.waitRuns(3));
  timer.Stop();
}

TEST_F(TimerTest, SingleShotRunsOnceAndIsAlreadyStoppedDuringTheRun) {
  Task task;
  std::atomic<int> runningDuringRun{-1};
  Timer timer("single", &task);
  task.action = [&](int) { runningDuringRun = timer.is_running() ? 1 : 0; };
  timer.Start(50, kSingleShot);
  EXPECT_TRUE(timer.is_running());
  ASSERT_TRUE(task.waitRuns(1));
  EXPECT_EQ(runningDuringRun.load(), 0);
  EXPECT_FALSE(task.waitRuns(2, 300ms));
  EXPECT_EQ(task.runs(), 1);
  EXPECT_FALSE(timer.is_running());
  EXPECT_EQ(timer.timeout(), 0u);
}

TEST_F(TimerTest, StopDuringAWaitReturnsPromptlyWithoutARun) {
  Task task;
  Timer timer("longwait", &task);
  timer.Start(20000, kPeriodic);
  EXPECT_TRUE(timer.is_running());
  EXPECT_EQ(timer.timeout(), 20000u);
  std::this_thread::sleep_for(50ms);
  const auto before = Clock::now();
  timer.Stop();
  EXPECT_LT(ms(Clock::now() - before), 5000);  // far below the 20 s period
  EXPECT_FALSE(timer.is_running());
  EXPECT_EQ(task.runs(), 0);
}

TEST_F(TimerTest, StopFromAnotherThreadWaitsForTheRunInProgress) {
  Task task;
  std::atomic<bool> entered{false};
  task.action = [&](int) {
    entered = true;
    std::this_thread::sleep_for(150ms);
  };
  Timer timer("busy", &task);
  timer.Start(10, kPeriodic);
  while (!entered) std::this_thread::sleep_for(1ms);
  timer.Stop();
  EXPECT_FALSE(task.inRun);  // the run had ended when Stop returned
  const int runs = task.runs();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(task.runs(), runs);
}

TEST_F(TimerTest, StopFromInsideRunTimerEndsTheLoop) {
  Task task;
  Timer timer("selfstop", &task);
  std::atomic<long long> stopTook{-1};
  task.action = [&](int) {
    const auto t0 = Clock::now();
    timer.Stop();  // must neither deadlock nor wait for itself
    stopTook = ms(Clock::now() - t0);
  };
  timer.Start(20, kPeriodic);
  ASSERT_TRUE(task.waitRuns(1));
  EXPECT_FALSE(task.waitRuns(2, 300ms));
  EXPECT_EQ(task.runs(), 1);
  EXPECT_GE(stopTook.load(), 0);
  EXPECT_LT(stopTook.load(), 5000);
  EXPECT_FALSE(timer.is_running());
}

TEST_F(TimerTest, StartFromInsideRunTimerChangesPeriodAndMode) {
  Task task;
  Timer timer("selfrestart", &task);
  task.action = [&](int n) {
    if (n == 1) timer.Start(200, kSingleShot);
  };
  timer.Start(30, kPeriodic);
  ASSERT_TRUE(task.waitRuns(2));
  EXPECT_FALSE(task.waitRuns(3, 400ms));
  const auto s = task.starts();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_GE(ms(s[1] - s[0]), 190);
  EXPECT_FALSE(timer.is_running());
}

TEST_F(TimerTest, SingleShotRestartedFromItsOwnRun) {
  Task task;
  Timer timer("rearm", &task);
  task.action = [&](int n) {
    if (n < 3) timer.Start(20, kSingleShot);
  };
  timer.Start(20, kSingleShot);
  ASSERT_TRUE(task.waitRuns(3));
  EXPECT_FALSE(task.waitRuns(4, 200ms));
}

TEST_F(TimerTest, UnknownTypeKeepsTheMode) {
  {
    Task task;
    Timer timer("keep-single", &task);
    timer.Start(30, kSingleShot);
    timer.Start(30, 7);
    ASSERT_TRUE(task.waitRuns(1));
    EXPECT_FALSE(task.waitRuns(2, 250ms));
  }
  {
    Task task;
    Timer timer("keep-periodic", &task);
    timer.Start(30, kPeriodic);
    timer.Start(30, 7);
    EXPECT_TRUE(task.waitRuns(3));
  }
}

TEST_F(TimerTest, StartOnARunningTimerRestartsThePeriod) {
  Task task;
  Timer timer("restart", &task);
  timer.Start(400, kPeriodic);
  std::this_thread::sleep_for(250ms);
  timer.Start(400, kPeriodic);
  const auto restarted = Clock::now();
  // A loaded machine may oversleep past the first period; only runs after the
  // restart tell anything. The old period would fire ~150 ms after it.
  const int before = task.runs();
  ASSERT_TRUE(task.waitRuns(before + 1));
  Clock::time_point next{};
  for (const auto& t : task.starts())
    if (t >= restarted) { next = t; break; }
  ASSERT_NE(next, Clock::time_point{});
  EXPECT_GE(ms(next - restarted), 300);
}

TEST_F(TimerTest, RestartAfterStop) {
  Task task;
  Timer timer("again", &task);
  timer.Start(20, kSingleShot);
  ASSERT_TRUE(task.waitRuns(1));
  timer.Stop();
  timer.Start(20, kSingleShot);
  ASSERT_TRUE(task.waitRuns(2));
}

TEST_F(TimerTest, DestroyedWhileRunning) {
  Task task;
  std::atomic<bool> entered{false};
  task.action = [&](int) {
    entered = true;
    std::this_thread::sleep_for(100ms);
  };
  auto* timer = new Timer("dying", &task);
  timer->Start(5, kPeriodic);
  while (!entered) std::this_thread::sleep_for(1ms);
  delete timer;  // waits for the run, then ends the thread
  EXPECT_FALSE(task.inRun);
}

TEST_F(TimerTest, DestroyedFromInsideItsOwnRun) {
  Task task;
  auto* timer = new Timer("selfdelete", &task);
  std::atomic<bool> deleted{false};
  task.action = [&](int) {
    delete timer;  // the body still runs on: nothing it returns to may be freed
    deleted = true;
  };
  timer->Start(10, kPeriodic);
  ASSERT_TRUE(task.waitRuns(1));
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(task.waitRuns(2, 100ms));
  std::this_thread::sleep_for(50ms);  // let the system thread leave before the task goes
}

TEST_F(TimerTest, ConstructionChecks) {
  ::testing::internal::CaptureStderr();
  { Timer timer("", nullptr); }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Failed condition \"(!name_.empty())\" [utils/timer:"), std::string::npos) << err;
  EXPECT_NE(err.find("Failed condition \"(task_)\" [utils/timer:"), std::string::npos) << err;
  EXPECT_NE(err.find("][Timer]"), std::string::npos) << err;
  EXPECT_NE(err.find("][~Timer]"), std::string::npos) << err;
}

TEST_F(TimerTest, ConcurrentStartAndStopFromManyThreads) {
  Task task;
  task.action = [](int) { std::this_thread::sleep_for(1ms); };
  Timer timer("contended", &task);
  std::vector<std::thread> pool;
  for (int t = 0; t < 4; ++t) {
    pool.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if ((i + t) % 3 == 0) {
          timer.Stop();
        } else {
          timer.Start(1 + i % 3, (i % 2) ? kPeriodic : kSingleShot);
        }
        (void)timer.is_running();
      }
    });
  }
  for (auto& th : pool) th.join();
  timer.Stop();
  EXPECT_FALSE(timer.is_running());
  const int runs = task.runs();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(task.runs(), runs);
}

}  // namespace
