#include "utils/lock.h"

#include <gtest/gtest.h>

#include <string>

#include "utils/errcode.h"
#include "utils_tempdir.h"

namespace {

TEST(LockTest, ErrorCheckingSecondAcquireFailsInsteadOfBlocking) {
  InTempDir cwd;  // the failure is logged to log.txt here
  Lock lock;
  ASSERT_TRUE(lock.Acquire());
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(lock.Acquire());  // would deadlock on a plain mutex
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Failed condition \"(!\"Unreachable code\")\" [utils/lock:"), std::string::npos)
      << err;
  EXPECT_NE(err.find("][Acquire]\n\n"), std::string::npos) << err;
  EXPECT_EQ(ErrCode::getErr(), 4);
  EXPECT_EQ(ErrCode::getModule(), "Lock");
  EXPECT_EQ(ErrCode::getErrString().rfind("Failed to acquire mutex ", 0), 0u)
      << ErrCode::getErrString();
  EXPECT_NE(readFile("log.txt").find("Lock[ERROR]"), std::string::npos);
  EXPECT_TRUE(lock.Release());
  EXPECT_FALSE(lock.Release());  // not held any more
  EXPECT_EQ(ErrCode::getErrString().rfind("Failed to unlock mutex ", 0), 0u);
}

TEST(LockTest, RecursiveLockCountsItsHolds) {
  Lock lock(true);
  EXPECT_TRUE(lock.is_recursive());
  ASSERT_TRUE(lock.Acquire());
  ASSERT_TRUE(lock.Acquire());
  EXPECT_TRUE(lock.Try());
  EXPECT_TRUE(lock.Release());
  EXPECT_TRUE(lock.Release());
  EXPECT_TRUE(lock.Release());
}

TEST(LockTest, TryOnAHeldErrorCheckingLockFails) {
  Lock lock;
  ASSERT_TRUE(lock.Try());
  EXPECT_FALSE(lock.Try());
  EXPECT_TRUE(lock.Release());
}

TEST(LockTest, AutoLockReleasesAtScopeEnd) {
  Lock lock;
  {
    AutoLock hold(lock);
    EXPECT_EQ(&hold.GetLock(), &lock);
    EXPECT_FALSE(lock.Try());
  }
  EXPECT_TRUE(lock.Try());
  lock.Release();
}

TEST(LockTest, InitSwitchesTheKind) {
  Lock lock;
  lock.Init(true);
  ASSERT_TRUE(lock.Acquire());
  EXPECT_TRUE(lock.Acquire());
  lock.Release();
  lock.Release();
}

TEST(ConditionDeadline, NanosecondsCarryIntoSeconds) {
  const struct {
    time_t sec;
    long nsec;
    uint32_t ms;
    time_t wantSec;
    long wantNsec;
  } cases[] = {
      {100, 900000000, 1500, 102, 400000000},
      {100, 0, 0, 100, 0},
      {100, 999999999, 1, 101, 999999},
      {7, 500000000, 499, 7, 999000000},
      {7, 500000000, 500, 8, 0},
      {0, 0, 4294967295u, 4294967, 295000000},
  };
  for (const auto& c : cases) {
    timespec now{c.sec, c.nsec};
    const timespec d = ConditionalVariable::Deadline(now, c.ms);
    EXPECT_EQ(d.tv_sec, c.wantSec) << c.ms;
    EXPECT_EQ(d.tv_nsec, c.wantNsec) << c.ms;
  }
}

}  // namespace
