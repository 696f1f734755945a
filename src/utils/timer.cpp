#include "utils/timer.h"

#include <atomic>

#include "utils/check.h"
#include "utils/lock.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace {
const utils::Logger& logger() {
  static const utils::Logger* l = new utils::Logger("Timer");
  return *l;
}
}  // namespace

// Holds the timer's lock and state. Shared by the Timer and its running body, so that a
// timer destroyed from inside its own RunTimer leaves the body something valid to return to.
class Timer::TimerDelegate : public threads::ThreadDelegate,
                             public std::enable_shared_from_this<Timer::TimerDelegate> {
 public:
  TimerDelegate(Timer* timer, TimerTask* task) : timer_(timer), task_(task) {
    ZORTA_CHECK(timer_, "utils/timer", "TimerDelegate");
  }

  void threadMain() override;
  void exitThreadMain() override;

  void set_timeout(uint32_t ms) { timeout_.store(ms, std::memory_order_relaxed); }
  uint32_t timeout() const { return timeout_.load(std::memory_order_relaxed); }
  void set_stop_flag(bool v) { stop_flag_.store(v, std::memory_order_release); }
  bool stop_flag() const { return stop_flag_.load(std::memory_order_acquire); }
  // Counted, not a single flag: concurrent Stop and Start calls each end the run for
  // themselves, and one caller's clearing must not cancel another's request.
  void set_finalized_flag(bool v) { finalizing_ += v ? 1 : -1; }
  bool finalized_flag() const { return finalizing_ > 0; }

  Lock lock;  // the timer's lock, error-checking
  bool single_shot = true;

 private:
  friend class Timer;
  Timer* timer_;
  TimerTask* task_;
  // Written under the lock; read without it (is_running, timeout), as a port's
  // capture thread and the task ask for every frame and run: they must not queue
  // behind the timer's own thread.
  std::atomic<uint32_t> timeout_{0};
  std::atomic<bool> stop_flag_{true};
  int finalizing_ = 0;
  // A wake (from any thread, without the lock) and the body going into a deferred
  // wait each write their flag and then read the other's, so one of them sees
  // the other: the body does not defer, or the wake signals the deferred wait
  // (taking the lock first, so that the body is inside its wait by then).
  std::atomic<uint32_t> defer_{0};      // asked for by the last run, 0: none
  std::atomic<bool> deferred_{false};   // the current wait is a deferred one
  std::atomic<bool> woken_{false};
  ConditionalVariable termination_;
};

void Timer::TimerDelegate::threadMain() {
  const std::shared_ptr<TimerDelegate> self = shared_from_this();
  AutoLock hold(lock);
  while (!stop_flag_) {
    if (finalized_flag()) return;
    const timespec start = ConditionalVariable::Now();
    // A deferred run first waits out the period as usual and only then goes on to
    // the deferred deadline: a wake within the period needs no signal (the flag is
    // read when the period ends), so a busy packer's replies cost no thread switch.
    // The flag is cleared before the deferral is taken: a wake in between clears
    // the deferral or is seen in the flag.
    deferred_ = false;
    woken_ = false;
    const uint32_t deferMs = defer_.exchange(0);
    const bool defer = deferMs > timeout();
    const timespec deferredDeadline = ConditionalVariable::Deadline(start, deferMs);
    timespec deadline = ConditionalVariable::Deadline(start, timeout());
    bool expired = false;
    // Loop on the flags: a spurious wake-up neither ends the wait nor starts it over.
    while (!stop_flag_ && !finalized_flag()) {
      if (termination_.WaitUntil(lock, deadline) == ConditionalVariable::kTimeout) {
        if (defer && !deferred_) {
          // Marked before the flag is read (see wake).
          deferred_ = true;
          if (!woken_) {
            deadline = deferredDeadline;
            continue;
          }
          deferred_ = false;
        }
        expired = true;
        break;
      }
      if (deferred_ && woken_) {
        expired = true;  // the period has passed already
        break;
      }
    }
    deferred_ = false;
    if (!expired || stop_flag_ || finalized_flag()) {
      LOG_DEBUG(logger()) << "Timer has been force reset";
      continue;
    }
    if (single_shot) {
      set_stop_flag(true);
      timeout_ = 0;
    }
    TimerTask* task = task_;
    lock.Release();
    if (task) {
      task->RunTimer();
    } else {
      utils::reportFailedCondition("task_", "utils/timer", __LINE__, "OnTimeout");
    }
    lock.Acquire();
  }
}

void Timer::TimerDelegate::exitThreadMain() {
  AutoLock hold(lock);
  termination_.NotifyOne();
}

Timer::Timer(const std::string& name, TimerTask* task)
    : name_(name), task_(task), delegate_(std::make_shared<TimerDelegate>(this, task)) {
  thread_ = threads::CreateThread(name_.c_str(), delegate_.get());
  ZORTA_CHECK(!name_.empty(), "utils/timer", "Timer");
  ZORTA_CHECK(task_, "utils/timer", "Timer");
  ZORTA_CHECK(thread_, "utils/timer", "Timer");
}

// Ends the body's current run; the timer's lock is held on entry and on return. The
// timer's own thread cannot wait for itself: there the flags alone end or continue the loop.
void Timer::StopThreadLocked(const char* function) {
  if (!thread_) {
    utils::reportFailedCondition("thread_", "utils/timer", __LINE__, function);
    return;
  }
  if (thread_->IsCurrentThread()) return;
  delegate_->set_finalized_flag(true);
  delegate_->lock.Release();
  thread_->join();
  delegate_->lock.Acquire();
  delegate_->set_finalized_flag(false);
}

void Timer::Start(uint32_t milliseconds, int type) {
  {
    AutoLock hold(delegate_->lock);
    StopThreadLocked("StopThread");
    if (type == kPeriodic) {
      delegate_->single_shot = false;
    } else if (type == kSingleShot) {
      delegate_->single_shot = true;
    }
    delegate_->set_stop_flag(false);
    delegate_->set_timeout(milliseconds);
    delegate_->defer_ = 0;
    if (!thread_) {
      utils::reportFailedCondition("thread_", "utils/timer", __LINE__, "StartThread");
    } else if (!delegate_->finalized_flag() && !thread_->IsCurrentThread()) {
      thread_->start();
    }
  }
  LOG_DEBUG(logger()) << "Timer " << name_ << " has been started";
}

void Timer::Stop() {
  AutoLock hold(delegate_->lock);
  StopThreadLocked("StopThread");
  delegate_->set_stop_flag(true);
  delegate_->set_timeout(0);
  delegate_->defer_ = 0;
  delegate_->single_shot = true;
  // A run started meanwhile by another caller's Start must not wait out its period.
  delegate_->termination_.NotifyOne();
}

void Timer::deferNext(uint32_t milliseconds) {
  delegate_->defer_ = milliseconds;
}

void Timer::wake() {
  // Without the lock: a port's capture thread wakes a packer for every reply it
  // takes, and would otherwise queue behind the timer's own thread.
  TimerDelegate& d = *delegate_;
  d.defer_ = 0;
  if (d.woken_.exchange(true)) return;
  // Within the period the waiting thread reads the flag when the period ends.
  if (!d.deferred_) return;
  // Once the lock is had the body is inside its deferred wait (or past it). The
  // signal follows the lock's release: a thread woken under it would at once wait
  // for the lock again. A signal that comes late finds another wait, and the wait
  // loop takes it as spurious.
  { AutoLock hold(d.lock); }
  d.termination_.NotifyOne();
}

bool Timer::is_running() const {
  return !delegate_->stop_flag();
}

uint32_t Timer::timeout() const {
  return delegate_->timeout();
}

Timer::~Timer() {
  {
    AutoLock hold(delegate_->lock);
    StopThreadLocked("StopThread");
    delegate_->set_stop_flag(true);
    delegate_->set_timeout(0);
    delegate_->single_shot = true;
    delegate_->set_finalized_flag(true);  // no restart from a run still in progress
    delegate_->task_ = nullptr;
    delegate_->timer_ = nullptr;
  }
  // Not under the timer's lock: the join wakes the body through that lock.
  threads::DeleteThread(thread_);
  thread_ = nullptr;
  ZORTA_CHECK(task_, "utils/timer", "~Timer");
  LOG_DEBUG(logger()) << "Timer " << name_ << " has been destroyed";
}
