#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace threads {
class Thread;
}

// Anything a Timer drives.
class TimerTask {
 public:
  virtual ~TimerTask() = default;
  // Runs on the timer's thread, with no timer lock held: it may Start, Stop or query
  // its own timer.
  virtual void RunTimer() = 0;
};

// The mode passed to Timer::Start; any other value keeps the current mode.
enum TimerType { kPeriodic = 0, kSingleShot = 1 };

// Runs a task on a thread of its own, once or again and again. The period is the gap
// after each run ends, so a 200 ms run with a 300 ms period repeats every 500 ms.
class Timer {
 public:
  Timer(const std::string& name, TimerTask* task);
  ~Timer();

  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // (Re)starts the timer: a running timer waits a full new period before its next run.
  // From another thread it first waits for a run in progress to end; from the task's own
  // RunTimer it only changes the period and mode of the running loop.
  void Start(uint32_t milliseconds, int type);
  // Stops the timer. From another thread it returns once a run in progress has ended;
  // from the task's own RunTimer it returns at once and no further run follows.
  void Stop();
  // From the task's own RunTimer: the next run comes after `milliseconds` instead of
  // the period (when that is longer), unless wake() is called before.
  void deferNext(uint32_t milliseconds);
  // From any thread: a deferred next run keeps to the period again (at once when the
  // period has passed since the last run ended). Nothing else changes.
  void wake();
  bool is_running() const;
  uint32_t timeout() const;
  const std::string& name() const { return name_; }

  class TimerDelegate;

 private:
  void StopThreadLocked(const char* function);

  std::string name_;
  TimerTask* task_;
  std::shared_ptr<TimerDelegate> delegate_;
  threads::Thread* thread_;
};
