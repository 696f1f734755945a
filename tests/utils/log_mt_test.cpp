#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "utils/errcode.h"
#include "utils/log.h"
#include "utils_tempdir.h"

namespace {

const utils::Logger logger("Worker");

TEST(LogThreads, ManyThreadsWriteOnlyWholeLines) {
  InTempDir cwd;
  utils::LogFile::instance();
  const int threads = 8;
  const int perThread = 250;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t] {
      for (int i = 0; i < perThread; ++i) LOG_INFO(logger) << "t" << t << " n" << i << " end";
    });
  }
  for (auto& th : pool) th.join();
  utils::LogFile::flush();

  const std::string text = readFile("log.txt");
  const std::regex re(
      "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}  Worker\\[INFO\\]log_mt_test\\.cpp,operator\\(\\),\\d+:  "
      "t(\\d+) n(\\d+) end");
  std::vector<int> next(threads, 0);
  size_t start = 0;
  int count = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "last line without newline";
    const std::string line = text.substr(start, end - start);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, re)) << line;
    // Each thread's lines in the order it wrote them, none lost or doubled.
    const int t = std::stoi(m[1]);
    ASSERT_LT(t, threads);
    EXPECT_EQ(std::stoi(m[2]), next[t]) << line;
    next[t] = std::stoi(m[2]) + 1;
    ++count;
    start = end + 1;
  }
  EXPECT_EQ(count, threads * perThread);
}

TEST(LogThreads, EachThreadReadsItsOwnCurrentError) {
  InTempDir cwd;
  LOG_WARN(logger) << "mine";
  std::thread other([] {
    LOG_ERROR(logger) << "engine thread";
    EXPECT_EQ(ErrCode::getErrString(), "engine thread");
  });
  other.join();
  const ErrCode::ErrMsg cur = ErrCode::currentErr();
  EXPECT_EQ(cur.code, 3);
  EXPECT_EQ(cur.text, "mine");
  // Both lines are in the file all the same.
  const std::string text = readFile("log.txt");
  EXPECT_NE(text.find(":  mine\n"), std::string::npos);
  EXPECT_NE(text.find(":  engine thread\n"), std::string::npos);
}

TEST(LogThreads, CurrentErrorAndQueueAcrossThreads) {
  InTempDir cwd;
  ErrCode::ErrMsg msg;
  while (ErrCode::dequeMsg(msg)) {
  }
  ErrCode::initErr();
  const int threads = 6;
  const int perThread = 300;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t] {
      for (int i = 0; i < perThread; ++i) {
        const std::string text = "m" + std::to_string(t) + "_" + std::to_string(i);
        ErrCode::setErr(static_cast<unsigned short>(t % 2 ? 3 : 0x83), "M" + std::to_string(t), text);
        // A reader sees one whole statement, never parts of two.
        const ErrCode::ErrMsg cur = ErrCode::currentErr();
        if (cur.code != 0) {
          EXPECT_EQ(cur.text.substr(1, cur.text.find('_') - 1), cur.module.substr(1));
        }
      }
    });
  }
  std::thread reader([] {
    for (int i = 0; i < 2000; ++i) {
      (void)ErrCode::getErr();
      (void)ErrCode::getErrString();
    }
  });
  for (auto& th : pool) th.join();
  reader.join();
  // Even threads queued: every message arrives, each thread's in its own order.
  std::vector<int> next(threads, 0);
  int total = 0;
  while (ErrCode::dequeMsg(msg)) {
    const int t = std::stoi(msg.module.substr(1));
    ASSERT_EQ(t % 2, 0);
    EXPECT_EQ(msg.text, "m" + std::to_string(t) + "_" + std::to_string(next[t]));
    ++next[t];
    ++total;
  }
  EXPECT_EQ(total, (threads / 2) * perThread);
}

}  // namespace
