#include "utils/lock.h"

#include <cerrno>
#include <cstring>

#include "utils/check.h"
#include "utils/log.h"

namespace {
const utils::Logger& lockLogger() {
  static const utils::Logger* l = new utils::Logger("Lock");
  return *l;
}
const utils::Logger& condLogger() {
  static const utils::Logger* l = new utils::Logger("ConditionalVariable");
  return *l;
}
}  // namespace

Lock::Lock() { Init(false); }

Lock::Lock(bool is_recursive) { Init(is_recursive); }

void Lock::Init(bool is_recursive) {
  if (initialized_) pthread_mutex_destroy(&mutex_);
  recursive_ = is_recursive;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr,
                            is_recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ERRORCHECK);
  const int status = pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
  initialized_ = status == 0;
  if (status != 0) {
    LOG_ERROR(lockLogger()) << "Failed to initialize mutex. " << std::strerror(status);
  }
}

Lock::~Lock() {
  if (!initialized_) return;
  const int status = pthread_mutex_destroy(&mutex_);
  if (status != 0) {
    LOG_ERROR(lockLogger()) << "Failed to destroy mutex " << static_cast<const void*>(&mutex_)
                            << ":" << std::strerror(status);
  }
}

bool Lock::Acquire() {
  const int status = pthread_mutex_lock(&mutex_);
  if (status != 0) {
    LOG_ERROR(lockLogger()) << "Failed to acquire mutex " << static_cast<const void*>(&mutex_)
                            << ":" << std::strerror(status);
    utils::reportFailedCondition("!\"Unreachable code\"", "utils/lock", __LINE__, "Acquire");
    return false;
  }
  return true;
}

bool Lock::Release() {
  const int status = pthread_mutex_unlock(&mutex_);
  if (status != 0) {
    LOG_ERROR(lockLogger()) << "Failed to unlock mutex " << static_cast<const void*>(&mutex_)
                            << " :" << std::strerror(status);
    return false;
  }
  return true;
}

bool Lock::Try() { return pthread_mutex_trylock(&mutex_) == 0; }

bool Lock::AcquireUntil(const timespec& deadline) {
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer does not know clocklock (it would miss the hold): the same
  // wait, its rest carried onto the wall clock.
  const timespec now = ConditionalVariable::Now();
  long long restNs = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000000000LL +
                     (deadline.tv_nsec - now.tv_nsec);
  if (restNs < 0) restNs = 0;
  timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  const long long nsec = wall.tv_nsec + restNs % 1000000000LL;
  wall.tv_sec += static_cast<time_t>(restNs / 1000000000LL + nsec / 1000000000LL);
  wall.tv_nsec = static_cast<long>(nsec % 1000000000LL);
  const int status = pthread_mutex_timedlock(&mutex_, &wall);
#else
  const int status = pthread_mutex_clocklock(&mutex_, CLOCK_MONOTONIC, &deadline);
#endif
  if (status == 0) return true;
  if (status != ETIMEDOUT) {
    LOG_ERROR(lockLogger()) << "Failed to acquire mutex " << static_cast<const void*>(&mutex_)
                            << " before its deadline:" << std::strerror(status);
  }
  return false;
}

bool Lock::AcquireFor(uint32_t milliseconds) {
  return AcquireUntil(ConditionalVariable::Deadline(ConditionalVariable::Now(), milliseconds));
}

ConditionalVariable::ConditionalVariable() {
  pthread_condattr_t attr;
  if (pthread_condattr_init(&attr) != 0) {
    LOG_ERROR(condLogger()) << "Failed to initialize conditional variable attributes";
  }
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  if (pthread_cond_init(&cond_, &attr) != 0) {
    LOG_ERROR(condLogger()) << "Failed to initialize conditional variable";
  }
  if (pthread_condattr_destroy(&attr) != 0) {
    LOG_ERROR(condLogger()) << "Failed to destroy conditional variable attributes";
  }
}

ConditionalVariable::~ConditionalVariable() { pthread_cond_destroy(&cond_); }

void ConditionalVariable::NotifyOne() {
  if (pthread_cond_signal(&cond_) != 0) {
    LOG_ERROR(condLogger()) << "Failed to signal conditional variable";
  }
}

void ConditionalVariable::Broadcast() {
  if (pthread_cond_broadcast(&cond_) != 0) {
    LOG_ERROR(condLogger()) << "Failed to broadcast conditional variable";
  }
}

bool ConditionalVariable::Wait(Lock& lock) {
  if (pthread_cond_wait(&cond_, &lock.mutex_) != 0) {
    LOG_ERROR(condLogger()) << "Failed to wait for conditional variable";
    return false;
  }
  return true;
}

bool ConditionalVariable::Wait(AutoLock& auto_lock) { return Wait(auto_lock.GetLock()); }

timespec ConditionalVariable::Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

timespec ConditionalVariable::Deadline(const timespec& now, uint32_t milliseconds) {
  const long long nsec = static_cast<long long>(milliseconds % 1000) * 1000000LL + now.tv_nsec;
  timespec out;
  out.tv_sec = now.tv_sec + milliseconds / 1000 + static_cast<time_t>(nsec / 1000000000LL);
  out.tv_nsec = static_cast<long>(nsec % 1000000000LL);
  return out;
}

int ConditionalVariable::WaitUntil(Lock& lock, const timespec& deadline) {
  const int status = pthread_cond_timedwait(&cond_, &lock.mutex_, &deadline);
  if (status == 0 || status == EINTR) return kNoTimeout;
  if (status == ETIMEDOUT) return kTimeout;
  LOG_ERROR(condLogger()) << "Failed to timewait for conditional variable timedwait_status:"
                          << status;
  return kNoTimeout;
}

int ConditionalVariable::WaitFor(Lock& lock, uint32_t milliseconds) {
  return WaitUntil(lock, Deadline(Now(), milliseconds));
}

int ConditionalVariable::WaitFor(AutoLock& auto_lock, uint32_t milliseconds) {
  return WaitFor(auto_lock.GetLock(), milliseconds);
}
