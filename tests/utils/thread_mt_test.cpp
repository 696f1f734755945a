#include "utils/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "utils_tempdir.h"

namespace {

using namespace std::chrono_literals;

// A body that records each run and can be held inside until released.
class RecordingDelegate : public threads::ThreadDelegate {
 public:
  void threadMain() override {
    std::unique_lock<std::mutex> l(m_);
    ++runs_;
    ids_.push_back(pthread_self());
    char name[32] = {0};
    pthread_getname_np(pthread_self(), name, sizeof name);
    systemName_ = name;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack_);
      pthread_attr_destroy(&attr);
    }
    inside_ = true;
    cv_.notify_all();
    cv_.wait(l, [&] { return !hold_ || released_; });
    inside_ = false;
    cv_.notify_all();
  }

  void holdInside() { hold_ = true; }
  void release() {
    std::lock_guard<std::mutex> l(m_);
    released_ = true;
    cv_.notify_all();
  }
  bool waitInside() {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, 10s, [&] { return inside_; });
  }
  bool waitRuns(int n) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, 10s, [&] { return runs_ >= n && !inside_; });
  }
  int runs() {
    std::lock_guard<std::mutex> l(m_);
    return runs_;
  }
  std::vector<pthread_t> ids() {
    std::lock_guard<std::mutex> l(m_);
    return ids_;
  }
  std::string systemName() {
    std::lock_guard<std::mutex> l(m_);
    return systemName_;
  }
  size_t stack() {
    std::lock_guard<std::mutex> l(m_);
    return stack_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int runs_ = 0;
  bool hold_ = false;
  bool released_ = false;
  bool inside_ = false;
  std::vector<pthread_t> ids_;
  std::string systemName_;
  size_t stack_ = 0;
};

// The body has returned and the thread is idle again (a start while the body is still
// running does nothing).
bool waitIdle(threads::Thread* t) {
  for (int i = 0; i < 10000 && t->IsRunning(); ++i) std::this_thread::sleep_for(1ms);
  return !t->IsRunning();
}

class ThreadTest : public ::testing::Test {
 protected:
  InTempDir cwd_;  // failures are logged to log.txt
};

TEST_F(ThreadTest, RunsTheBodyAndRestartsOnTheSameSystemThread) {
  RecordingDelegate body;
  threads::Thread* t = threads::CreateThread("a-rather-long-thread-name", &body);
  EXPECT_EQ(body.thread(), t);
  EXPECT_EQ(t->name(), "a-rather-long-thread-name");
  ASSERT_TRUE(t->start());
  ASSERT_TRUE(body.waitRuns(1));
  EXPECT_EQ(body.systemName(), "a-rather-long-t");  // 15 characters for the system
  ASSERT_TRUE(waitIdle(t));
  ASSERT_TRUE(t->start());
  ASSERT_TRUE(body.waitRuns(2));
  const auto ids = body.ids();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_TRUE(pthread_equal(ids[0], ids[1]));
  EXPECT_FALSE(pthread_equal(ids[0], pthread_self()));
  threads::DeleteThread(t);
  EXPECT_EQ(body.thread(), nullptr);
}

TEST_F(ThreadTest, StartWhileRunningDoesNothingMore) {
  RecordingDelegate body;
  body.holdInside();
  threads::Thread* t = threads::CreateThread("busy", &body);
  ASSERT_TRUE(t->start());
  ASSERT_TRUE(body.waitInside());
  EXPECT_TRUE(t->IsRunning());
  EXPECT_TRUE(t->start());
  EXPECT_TRUE(t->start());
  body.release();
  ASSERT_TRUE(body.waitRuns(1));
  t->join();
  EXPECT_EQ(body.runs(), 1);
  threads::DeleteThread(t);
}

// A body that ends cooperatively when asked.
class PollingDelegate : public threads::ThreadDelegate {
 public:
  void threadMain() override {
    started = true;
    while (!thread()->IsStopRequested()) std::this_thread::sleep_for(1ms);
    finished = true;
  }
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
};

TEST_F(ThreadTest, JoinWaitsUntilTheBodyHasReturned) {
  PollingDelegate body;
  threads::Thread* t = threads::CreateThread("poll", &body);
  ASSERT_TRUE(t->start());
  while (!body.started) std::this_thread::sleep_for(1ms);
  t->join();
  EXPECT_TRUE(body.finished);
  EXPECT_FALSE(t->IsRunning());
  // The thread survives the join and runs the body again.
  body.finished = false;
  body.started = false;
  ASSERT_TRUE(t->start());
  while (!body.started) std::this_thread::sleep_for(1ms);
  t->join();
  EXPECT_TRUE(body.finished);
  threads::DeleteThread(t);
}

// A body that waits on its own condition and is woken by exitThreadMain.
class WakeableDelegate : public threads::ThreadDelegate {
 public:
  void threadMain() override {
    std::unique_lock<std::mutex> l(m);
    entered = true;
    cv.notify_all();
    cv.wait(l, [&] { return quit; });
    quit = false;
  }
  void exitThreadMain() override {
    std::lock_guard<std::mutex> l(m);
    quit = true;
    cv.notify_all();
  }
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool quit = false;
};

TEST_F(ThreadTest, StopAndDeleteWakeABodyThatWaits) {
  WakeableDelegate body;
  threads::Thread* t = threads::CreateThread("wake", &body);
  ASSERT_TRUE(t->start());
  {
    std::unique_lock<std::mutex> l(body.m);
    ASSERT_TRUE(body.cv.wait_for(l, 10s, [&] { return body.entered; }));
  }
  threads::DeleteThread(t);  // would hang if the body were not woken
  SUCCEED();
}

TEST_F(ThreadTest, JoinFromTheBodyReportsAndReturns) {
  class SelfJoin : public threads::ThreadDelegate {
   public:
    void threadMain() override {
      thread()->join();
      returned = true;
    }
    std::atomic<bool> returned{false};
  } body;
  threads::Thread* t = threads::CreateThread("selfjoin", &body);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(t->start());
  while (!body.returned) std::this_thread::sleep_for(1ms);
  t->join();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Failed condition \"(!IsCurrentThread())\" [utils/thread:"), std::string::npos)
      << err;
  EXPECT_NE(err.find("][join]"), std::string::npos) << err;
  threads::DeleteThread(t);
}

TEST_F(ThreadTest, StackSizeOptions) {
  {
    RecordingDelegate body;
    threads::Thread t("small", &body);
    ASSERT_TRUE(t.start(threads::ThreadOptions(1000)));
    ASSERT_TRUE(body.waitRuns(1));
    EXPECT_EQ(t.options().stack_size, threads::Thread::kMinStackSize);  // recorded, not passed on
    EXPECT_GT(body.stack(), 1000u);
  }
  {
    RecordingDelegate body;
    threads::Thread t("big", &body);
    ASSERT_TRUE(t.start(threads::ThreadOptions(4u << 20)));
    ASSERT_TRUE(body.waitRuns(1));
    EXPECT_EQ(t.options().stack_size, 4u << 20);
    EXPECT_GE(body.stack(), 4u << 20);
  }
}

TEST_F(ThreadTest, DetachedThreadRunsAndEnds) {
  RecordingDelegate body;
  auto* t = new threads::Thread("detached", &body);
  ASSERT_TRUE(t->start(threads::ThreadOptions(0, false)));
  ASSERT_TRUE(body.waitRuns(1));
  ASSERT_TRUE(waitIdle(t));
  ASSERT_TRUE(t->start());
  ASSERT_TRUE(body.waitRuns(2));
  delete t;  // waits for the detached thread to leave
  EXPECT_EQ(body.runs(), 2);
}

TEST_F(ThreadTest, EdgeCasesOfConstruction) {
  threads::Thread unnamed(nullptr, nullptr);
  EXPECT_EQ(unnamed.name(), "undefined");
  EXPECT_FALSE(unnamed.start());  // no body
  unnamed.join();                 // never started: returns at once
  RecordingDelegate body;
  { threads::Thread neverStarted("idle", &body); }
  EXPECT_EQ(body.runs(), 0);

  ::testing::internal::CaptureStderr();
  body.set_thread(nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Failed condition \"(thread)\" [utils/thread_delegate:"), std::string::npos)
      << err;
}

TEST_F(ThreadTest, ThreadDeletedFromItsOwnBody) {
  class SelfDelete : public threads::ThreadDelegate {
   public:
    void threadMain() override {
      threads::DeleteThread(thread());  // cannot wait for itself: the thread ends by itself
      deleted = true;
    }
    std::atomic<bool> deleted{false};
  } body;
  threads::Thread* t = threads::CreateThread("selfdelete", &body);
  ASSERT_TRUE(t->start());
  while (!body.deleted) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(body.thread(), nullptr);
  std::this_thread::sleep_for(50ms);  // let the system thread leave before the body goes
}

}  // namespace
