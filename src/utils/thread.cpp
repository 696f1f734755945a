#include "utils/thread.h"

#include <sched.h>

#include "utils/check.h"
#include "utils/lock.h"

namespace threads {

// Shared between the Thread object and its system thread, so that the thread can end
// safely even after the object is gone.
struct Thread::State {
  Lock lock;  // error-checking; guards everything below
  ConditionalVariable stateCond;  // running changed, the thread came up or left
  ConditionalVariable runCond;    // a run was requested, or the end
  ThreadDelegate* delegate = nullptr;
  ThreadOptions options;
  std::string name;
  pthread_t handle{};
  std::atomic<bool> created{false};
  bool joinable = true;
  bool up = false;
  bool running = false;
  bool runRequested = false;
  bool stopped = false;
  bool finalized = false;
  bool exited = false;
  uint64_t runsStarted = 0;
  uint64_t runsEnded = 0;
};

namespace {

void* threadFunc(void* arg) {
  auto* holder = static_cast<std::shared_ptr<Thread::State>*>(arg);
  if (!holder || !*holder) {
    utils::reportFailedCondition("thread", "utils/thread", __LINE__, "threadFunc");
    delete holder;
    return nullptr;
  }
  std::shared_ptr<Thread::State> st = *holder;
  delete holder;

  AutoLock hold(st->lock);
  st->up = true;
  st->stateCond.Broadcast();
  for (;;) {
    while (!st->runRequested && !st->finalized) st->runCond.Wait(hold);
    if (st->finalized) break;
    st->runRequested = false;
    ThreadDelegate* delegate = st->delegate;
    if (st->stopped || !delegate) {
      st->stateCond.Broadcast();
      continue;
    }
    st->running = true;
    ++st->runsStarted;
    st->stateCond.Broadcast();
    st->lock.Release();
    delegate->threadMain();
    st->lock.Acquire();
    st->running = false;
    ++st->runsEnded;
    st->stateCond.Broadcast();
  }
  st->exited = true;
  st->stateCond.Broadcast();
  return nullptr;
}

}  // namespace

// ---- ThreadDelegate -----------------------------------------------------------------

ThreadDelegate::~ThreadDelegate() {
  if (Thread* t = thread_.load()) t->set_delegate(nullptr);
}

void ThreadDelegate::exitThreadMain() {}

void ThreadDelegate::set_thread(Thread* thread) {
  ZORTA_CHECK(thread, "utils/thread_delegate", "set_thread");
  thread_.store(thread);
}

// ---- Thread -------------------------------------------------------------------------

Thread::Thread(const char* name, ThreadDelegate* delegate)
    : name_(name ? name : "undefined"), state_(std::make_shared<State>()) {
  state_->delegate = delegate;
  state_->name = name_;
}

Thread::~Thread() {
  State& st = *state_;
  if (IsCurrentThread()) {
    AutoLock hold(st.lock);
    st.finalized = true;
    st.stopped = true;
    if (st.delegate) st.delegate->thread_.store(nullptr);
    st.delegate = nullptr;
    st.runCond.Broadcast();
    if (st.joinable) pthread_detach(st.handle);
    return;
  }
  join();
  {
    AutoLock hold(st.lock);
    st.finalized = true;
    st.stopped = true;
    if (st.delegate) st.delegate->thread_.store(nullptr);
    st.delegate = nullptr;
    st.runCond.Broadcast();
    if (st.created.load() && !st.joinable) {
      while (!st.exited) st.stateCond.Wait(hold);
    }
  }
  if (st.created.load() && st.joinable) pthread_join(st.handle, nullptr);
}

bool Thread::start(const ThreadOptions& options) {
  {
    AutoLock hold(state_->lock);
    state_->options.stack_size = options.stack_size;
    state_->options.is_joinable = options.is_joinable;
  }
  return start();
}

bool Thread::start() {
  State& st = *state_;
  AutoLock hold(st.lock);
  if (!st.delegate || st.finalized) return false;
  if (st.running || st.runRequested) return true;
  if (!st.created.load()) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    bool ok = true;
    if (!st.options.is_joinable) {
      ok = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0;
    }
    if (st.options.stack_size >= kMinStackSize) {
      ok = ok && pthread_attr_setstacksize(&attr, static_cast<size_t>(st.options.stack_size)) == 0;
    } else {
      st.options.stack_size = kMinStackSize;  // recorded, the system default is used
    }
    auto* arg = new std::shared_ptr<State>(state_);
    if (ok) ok = pthread_create(&st.handle, &attr, threadFunc, arg) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) {
      delete arg;
      return false;
    }
    st.joinable = st.options.is_joinable;
    st.created.store(true);
    SetNameForId(st.handle, name_);
    while (!st.up) st.stateCond.Wait(hold);
  }
  st.stopped = false;
  st.runRequested = true;
  st.runCond.NotifyOne();
  return true;
}

void Thread::stop() {
  ThreadDelegate* delegate = nullptr;
  {
    AutoLock hold(state_->lock);
    state_->stopped = true;
    state_->runRequested = false;
    if (state_->running) delegate = state_->delegate;
  }
  if (delegate) delegate->exitThreadMain();
}

void Thread::join() {
  if (IsCurrentThread()) {
    utils::reportFailedCondition("!IsCurrentThread()", "utils/thread", __LINE__, "join");
    return;
  }
  stop();
  // Wait for the runs begun so far; a run that another caller starts meanwhile is not
  // this join's to wait for (it could run forever).
  AutoLock hold(state_->lock);
  const uint64_t target = state_->runsStarted;
  while (state_->runsEnded < target) state_->stateCond.Wait(hold);
}

bool Thread::IsCurrentThread() const {
  return state_->created.load() && pthread_equal(state_->handle, pthread_self());
}

bool Thread::IsRunning() const {
  AutoLock hold(state_->lock);
  return state_->running;
}

bool Thread::IsStopRequested() const {
  AutoLock hold(state_->lock);
  return state_->stopped || state_->finalized;
}

ThreadDelegate* Thread::delegate() const {
  AutoLock hold(state_->lock);
  return state_->delegate;
}

void Thread::set_delegate(ThreadDelegate* delegate) {
  AutoLock hold(state_->lock);
  state_->delegate = delegate;
}

ThreadOptions Thread::options() const {
  AutoLock hold(state_->lock);
  return state_->options;
}

pthread_t Thread::CurrentId() { return pthread_self(); }

void Thread::yield() { sched_yield(); }

void Thread::SetNameForId(pthread_t id, const std::string& name) {
  pthread_setname_np(id, name.substr(0, 15).c_str());
}

Thread* CreateThread(const char* name, ThreadDelegate* delegate) {
  Thread* thread = new Thread(name, delegate);
  if (delegate) delegate->set_thread(thread);
  return thread;
}

void DeleteThread(Thread* thread) { delete thread; }

}  // namespace threads
