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

  const std::string text = readFile("log.txt");
  const std::regex re(
      "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}  Worker\\[INFO\\]log_mt_test\\.cpp,operator\\(\\),\\d+:  "
      "t(\\d+) n(\\d+) end");
  std::set<std::pair<int, int>> seen;
  size_t start = 0;
  int count = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "last line without newline";
    const std::string line = text.substr(start, end - start);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, re)) << line;
    EXPECT_TRUE(seen.insert({std::stoi(m[1]), std::stoi(m[2])}).second) << line;
    ++count;
    start = end + 1;
  }
  EXPECT_EQ(count, threads * perThread);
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
