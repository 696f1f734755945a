#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>

// A mutex: error-checking by default (a second Acquire by the holder fails and is
// logged instead of deadlocking), recursive on request. Failures are logged, never thrown.
class Lock {
 public:
  Lock();
  explicit Lock(bool is_recursive);
  ~Lock();

  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Init(bool is_recursive);
  bool Acquire();
  bool Release();
  // True when the mutex was taken without waiting.
  bool Try();
  // Waits for the mutex until a monotonic deadline (see ConditionalVariable::Deadline);
  // false when the deadline passed first, or at once when the wait cannot end well
  // (an error-checking lock its caller already holds).
  bool AcquireUntil(const timespec& deadline);
  bool AcquireFor(uint32_t milliseconds);
  bool is_recursive() const { return recursive_; }

 private:
  friend class ConditionalVariable;
  pthread_mutex_t mutex_;
  bool recursive_ = false;
  bool initialized_ = false;
};

// Holds a Lock for its own lifetime.
class AutoLock {
 public:
  explicit AutoLock(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  ~AutoLock() { lock_.Release(); }

  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

  Lock& GetLock() { return lock_; }

 private:
  Lock& lock_;
};

// A condition variable whose timed waits run on the monotonic clock, so a step of the
// wall clock neither stretches nor cuts a wait. Waits may wake spuriously: callers loop
// on their own predicate.
class ConditionalVariable {
 public:
  enum WaitStatus { kNoTimeout = 0, kTimeout = 1 };

  ConditionalVariable();
  ~ConditionalVariable();

  ConditionalVariable(const ConditionalVariable&) = delete;
  ConditionalVariable& operator=(const ConditionalVariable&) = delete;

  void NotifyOne();
  void Broadcast();

  // Wait on the held lock; true on a normal wake-up, false on a failure.
  bool Wait(Lock& lock);
  bool Wait(AutoLock& auto_lock);

  // kTimeout (1) when the deadline passed, kNoTimeout (0) when woken or on failure.
  int WaitFor(AutoLock& auto_lock, uint32_t milliseconds);
  int WaitFor(Lock& lock, uint32_t milliseconds);
  // Waits until an absolute monotonic deadline (see Deadline).
  int WaitUntil(Lock& lock, const timespec& deadline);

  // The monotonic clock now.
  static timespec Now();
  // now + milliseconds, nanoseconds carried into seconds.
  static timespec Deadline(const timespec& now, uint32_t milliseconds);

 private:
  pthread_cond_t cond_;
};
