#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace threads {

class Thread;

// The body of a Thread.
class ThreadDelegate {
 public:
  ThreadDelegate() = default;
  virtual ~ThreadDelegate();

  ThreadDelegate(const ThreadDelegate&) = delete;
  ThreadDelegate& operator=(const ThreadDelegate&) = delete;

  virtual void threadMain() = 0;
  // Asks a running body to end. Ending is cooperative: the thread is never cancelled
  // (a cancelled body could die holding locks). The default does nothing beyond the stop
  // request the body can read through thread()->IsStopRequested(); bodies that wait on
  // something override this to wake themselves. Called without the thread's lock held.
  virtual void exitThreadMain();

  void set_thread(Thread* thread);
  Thread* thread() const { return thread_.load(); }

 private:
  friend class Thread;
  std::atomic<Thread*> thread_{nullptr};
};

struct ThreadOptions {
  explicit ThreadOptions(uint64_t stack = 0, bool joinable = true)
      : stack_size(stack), is_joinable(joinable) {}
  virtual ~ThreadOptions() = default;

  uint64_t stack_size;  // bytes; 0 = the system default
  bool is_joinable;
};

// A named, restartable worker thread. The system thread is created at the first start;
// later starts run the delegate's body again on that same thread.
class Thread {
 public:
  static constexpr uint64_t kMinStackSize = 16384;

  Thread(const char* name, ThreadDelegate* delegate);
  // Ends the thread: asks the body to stop, waits for it and for the system thread.
  // Called from the thread's own body it cannot wait: the thread is detached and ends
  // by itself once the body returns.
  virtual ~Thread();

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Runs the body; true when it runs (or already ran or was about to run).
  bool start();
  bool start(const ThreadOptions& options);
  // Requests the running body to end without waiting for it.
  void stop();
  // Requests the body to end and waits until it has returned. Not from the body itself.
  void join();

  bool IsCurrentThread() const;
  bool IsRunning() const;
  bool IsStopRequested() const;
  const std::string& name() const { return name_; }
  ThreadDelegate* delegate() const;
  void set_delegate(ThreadDelegate* delegate);
  ThreadOptions options() const;

  static pthread_t CurrentId();
  static void yield();
  // Sets a thread's system name, cut to the 15 characters the system keeps.
  static void SetNameForId(pthread_t id, const std::string& name);

  struct State;

 private:
  std::string name_;
  std::shared_ptr<State> state_;
};

Thread* CreateThread(const char* name, ThreadDelegate* delegate);
void DeleteThread(Thread* thread);

}  // namespace threads
