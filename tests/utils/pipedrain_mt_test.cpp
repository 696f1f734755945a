#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "support/waitfor.h"
#include "utils/pipedrain.h"

namespace {

using namespace std::chrono_literals;
using testsupport::kEventLimit;
using testsupport::waitFor;

// Bytes no two places of a stream share within 251 of each other.
std::string pattern(std::size_t n, std::size_t from = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((from + i) % 251);
  return s;
}

// Writes `text` into fd with blocking writes of `piece` bytes, counting what went in.
void writeAll(int fd, const std::string& text, std::size_t piece, std::atomic<std::size_t>& written) {
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, std::min(piece, text.size() - at));
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
    written += static_cast<std::size_t>(n);
  }
}

struct Pipe {
  int read = -1, write = -1;
  explicit Pipe(int size = 64 * 1024) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
      ::fcntl(read, F_SETPIPE_SZ, size);
    }
  }
  int size() const { return ::fcntl(read, F_GETPIPE_SZ); }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  ~Pipe() { closeWrite(); }  // the read end is the drain's
};

// The point of the drain: the writer is not held by a taker that takes nothing for a
// while (a window painting or waiting for a CPU), and its end is told.
TEST(PipeDrain, AWriterGoesOnWhileNobodyTakesThenAllComesInOrder) {
  Pipe pipe;
  ASSERT_GE(pipe.read, 0);
  const std::string text = pattern(8 * static_cast<std::size_t>(pipe.size()));
  std::atomic<int> ready{0};
  utils::PipeDrain drain(pipe.read, 5ms, text.size(), [&] { ++ready; });
  std::atomic<std::size_t> written{0};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    writeAll(pipe.write, text, 4096, written);
    pipe.closeWrite();
    done = true;
  });
  EXPECT_TRUE(waitFor([&] { return done.load(); }, kEventLimit))
      << written << " of " << text.size() << " bytes written, nothing taken";
  writer.join();
  std::string taken;
  EXPECT_TRUE(waitFor(
      [&] {
        drain.take(taken, SIZE_MAX);
        return taken.size() >= text.size();
      },
      kEventLimit));
  EXPECT_TRUE(taken == text) << taken.size() << " bytes taken";
  EXPECT_GE(ready.load(), 1);
}

// A writer far ahead waits on its pipe: no more than the drain's capacity waits in
// memory, takes of any size come in order across the end of its ring, and nothing is
// lost.
TEST(PipeDrain, AWriterFarAheadWaitsAndTakesOfAnySizeComeInOrder) {
  Pipe pipe;
  ASSERT_GE(pipe.read, 0);
  const std::size_t pipeSize = static_cast<std::size_t>(pipe.size());
  const std::size_t capacity = 100 * 1000;  // no multiple of the writes nor of the takes
  const std::string text = pattern(2 * 1024 * 1024);
  std::atomic<int> ready{0};
  utils::PipeDrain drain(pipe.read, 1ms, capacity, [&] { ++ready; });
  std::atomic<std::size_t> written{0};
  std::thread writer([&] {
    writeAll(pipe.write, text, 7777, written);
    pipe.closeWrite();
  });
  // Told once the ring is full, though the pipe never ran empty.
  ASSERT_TRUE(waitFor([&] { return ready.load() > 0; }, kEventLimit));
  std::string taken;
  bool bounded = true;
  const std::size_t sizes[] = {1, 30011, 100 * 1000, 4096, 65536};
  for (int i = 0; taken.size() < text.size(); ++i) {
    const std::size_t before = taken.size();
    const std::size_t got = drain.take(taken, sizes[i % 5]);
    EXPECT_LE(got, sizes[i % 5]);
    EXPECT_EQ(taken.size() - before, got);
    // What the writer got rid of is in the pipe, in the ring or taken.
    bounded = bounded && written.load() <= taken.size() + capacity + pipeSize;
    if (got == 0 && !waitFor([&] { return drain.waiting(); }, kEventLimit)) break;
  }
  writer.join();
  EXPECT_TRUE(bounded) << "more than the capacity waited in memory";
  EXPECT_TRUE(taken == text) << taken.size() << " of " << text.size() << " bytes, or out of order";
}

// After a take, new text is told again: the taker never misses text that came later.
TEST(PipeDrain, TextAfterATakeIsToldAgain) {
  Pipe pipe;
  ASSERT_GE(pipe.read, 0);
  std::atomic<int> ready{0};
  utils::PipeDrain drain(pipe.read, 0ms, 4096, [&] { ++ready; });
  std::string taken;
  for (int round = 1; round <= 3; ++round) {
    const std::string part = pattern(100, static_cast<std::size_t>(round));
    ASSERT_EQ(::write(pipe.write, part.data(), part.size()), 100);
    ASSERT_TRUE(waitFor([&] { return ready.load() >= round; }, kEventLimit)) << "round " << round;
    ASSERT_TRUE(waitFor(
        [&] {
          drain.take(taken, SIZE_MAX);
          return taken.size() >= 100u * static_cast<std::size_t>(round);
        },
        kEventLimit));
    EXPECT_EQ(taken.substr(taken.size() - 100), part);
  }
}

// finish() takes what the pipe still holds though the drain sleeps between its reads,
// and returns at once.
TEST(PipeDrain, FinishTakesWhatThePipeHoldsWithoutWaitingForTheGap) {
  Pipe pipe;
  ASSERT_GE(pipe.read, 0);
  std::atomic<int> ready{0};
  utils::PipeDrain drain(pipe.read, std::chrono::hours(1), 1 << 20, [&] { ++ready; });
  const std::string first = pattern(5000), second = pattern(7000, 5000);
  ASSERT_EQ(::write(pipe.write, first.data(), first.size()), 5000);
  ASSERT_TRUE(waitFor([&] { return ready.load() > 0; }, kEventLimit));
  // The drain is in its gap now: this stays in the pipe until finish().
  ASSERT_EQ(::write(pipe.write, second.data(), second.size()), 7000);
  drain.finish();
  std::string taken;
  EXPECT_EQ(drain.take(taken, SIZE_MAX), 12000u);
  EXPECT_TRUE(taken == first + second);
  EXPECT_FALSE(drain.waiting());
}

// A drain that waits for room, with a writer waiting on the pipe behind it, is ended at
// once; the writer then learns that nobody reads.
TEST(PipeDrain, EndsAtOnceWhileItWaitsForRoom) {
  std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  ASSERT_GE(pipe.read, 0);
  std::atomic<int> ready{0};
  auto drain = std::make_unique<utils::PipeDrain>(pipe.read, 0ms, 4096, [&] { ++ready; });
  std::atomic<std::size_t> written{0};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    writeAll(pipe.write, pattern(4 * 1024 * 1024), 65536, written);
    done = true;
  });
  ASSERT_TRUE(waitFor([&] { return ready.load() > 0; }, kEventLimit));
  drain.reset();
  EXPECT_TRUE(waitFor([&] { return done.load(); }, kEventLimit));
  writer.join();
  EXPECT_LT(written.load(), 4u * 1024 * 1024);
}

// A folder of the test's own for the spool, removed with what is left in it.
struct SpoolFolder {
  std::string path;
  int fd = -1;
  SpoolFolder() {
    char name[] = "/tmp/pipedrain-spool.XXXXXX";
    if (::mkdtemp(name)) {
      path = name;
      fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
  }
  ~SpoolFolder() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::rmdir(path.c_str());  // fails, and the test says so, if a name was left
  }
  // Whether the folder has no entry.
  bool empty() const {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    int entries = 0;
    while (const dirent* e = ::readdir(dir)) entries += std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0;
    ::closedir(dir);
    return entries == 0;
  }
};

// With a spool the writer never waits: far more than memory and pipe hold goes through
// while nobody takes, it comes back in order in takes of any size across memory and
// disk, and the disk is given back once the taker has caught up. The spool has no name
// in the folder.
TEST(PipeDrainSpool, AWriterFarAheadGoesOnIntoTheSpoolAndAllComesBackInOrder) {
  Pipe pipe;
  SpoolFolder folder;
  ASSERT_GE(pipe.read, 0);
  ASSERT_GE(folder.fd, 0);
  const std::size_t capacity = 100 * 1000;
  const std::string text = pattern(8 * 1024 * 1024);
  std::atomic<int> ready{0};
  utils::PipeDrain drain(pipe.read, 1ms, capacity, [&] { ++ready; }, folder.fd);
  std::atomic<std::size_t> written{0};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    writeAll(pipe.write, text, 7777, written);
    pipe.closeWrite();
    done = true;
  });
  EXPECT_TRUE(waitFor([&] { return done.load(); }, kEventLimit))
      << written << " of " << text.size() << " bytes written, nothing taken";
  writer.join();
  ASSERT_TRUE(waitFor([&] { return drain.waitingBytes() == text.size(); }, kEventLimit));
  EXPECT_GE(drain.spooled(), text.size() - capacity) << "more than the capacity waited in memory";
  EXPECT_GE(ready.load(), 1);
  EXPECT_TRUE(folder.empty()) << "the spool has a name in " << folder.path;
  std::string taken;
  const std::size_t sizes[] = {1, 30011, 100 * 1000, 4096, 65536, 3 * 1000 * 1000};
  for (int i = 0; taken.size() < text.size() && i < 100000; ++i) drain.take(taken, sizes[i % 6]);
  ASSERT_EQ(taken.size(), text.size());
  EXPECT_TRUE(taken == text) << "out of order";
  EXPECT_EQ(drain.spoolError(), "");
  EXPECT_EQ(drain.take(taken, SIZE_MAX), 0u);
  EXPECT_FALSE(drain.waiting());
}

// A writer and a slow taker, memory filling and emptying again and again: text goes to
// the spool only while memory is full or the spool holds older text, and to memory
// again once the taker has caught up, always in order; the spool's disk is given back.
TEST(PipeDrainSpool, MemoryAndSpoolTakeTurnsAndTheOrderHolds) {
  Pipe pipe(4096);
  SpoolFolder folder;
  ASSERT_GE(pipe.read, 0);
  ASSERT_GE(folder.fd, 0);
  const std::size_t capacity = 20000;
  std::atomic<int> ready{0};
  utils::PipeDrain drain(pipe.read, 0ms, capacity, [&] { ++ready; }, folder.fd);
  std::string text;
  std::string taken;
  std::size_t everSpooled = 0;
  for (int round = 0; round < 4; ++round) {
    // A burst far beyond memory while nobody takes...
    const std::string burst = pattern(3 * 1024 * 1024 + 977 * static_cast<std::size_t>(round), text.size());
    text += burst;
    std::atomic<std::size_t> written{0};
    std::thread writer([&] { writeAll(pipe.write, burst, 65536, written); });
    ASSERT_TRUE(waitFor([&] { return written.load() == burst.size(); }, kEventLimit)) << "round " << round;
    writer.join();
    ASSERT_TRUE(waitFor([&] { return drain.waitingBytes() == text.size() - taken.size(); }, kEventLimit));
    everSpooled = std::max(everSpooled, drain.spooled());
    // ...then taken in small pieces while a trickle comes.
    for (int i = 0; taken.size() + 100 < text.size(); ++i) {
      drain.take(taken, 40000 + static_cast<std::size_t>(i) * 13);
      if (i % 7 == 0) {
        const std::string drop = pattern(100, text.size());
        text += drop;
        ASSERT_EQ(::write(pipe.write, drop.data(), drop.size()), 100);
      }
    }
    ASSERT_TRUE(waitFor(
        [&] {
          drain.take(taken, SIZE_MAX);
          return taken.size() == text.size();
        },
        kEventLimit));
    ASSERT_TRUE(taken == text) << "round " << round << ": out of order";
    // Caught up: the next text goes to memory, and the spool's disk is given back.
    const std::string small = pattern(1000, text.size());
    text += small;
    ASSERT_EQ(::write(pipe.write, small.data(), small.size()), 1000);
    ASSERT_TRUE(waitFor([&] { return drain.waitingBytes() == 1000; }, kEventLimit));
    EXPECT_EQ(drain.spooled(), 0u);
    EXPECT_EQ(drain.spoolDisk(), 0u);
    drain.take(taken, SIZE_MAX);
  }
  EXPECT_GE(everSpooled, 3u * 1024 * 1024 - capacity - 4096);
  EXPECT_TRUE(taken == text);
  EXPECT_EQ(drain.spoolError(), "");
}

// A taker that keeps up with only part of the text leaves on disk little more than it
// has yet to take, not the whole run.
TEST(PipeDrainSpool, WhatWasTakenIsGivenBackWhileTheSpoolStillGrows) {
  Pipe pipe;
  SpoolFolder folder;
  ASSERT_GE(pipe.read, 0);
  ASSERT_GE(folder.fd, 0);
  utils::PipeDrain drain(pipe.read, 0ms, 4096, [] {}, folder.fd);
  const std::string part = pattern(1024 * 1024);
  std::size_t waiting = 0, worst = 0;
  for (int i = 0; i < 40; ++i) {
    std::atomic<std::size_t> written{0};
    writeAll(pipe.write, part, part.size(), written);
    waiting += part.size();
    ASSERT_TRUE(waitFor([&] { return drain.waitingBytes() == waiting; }, kEventLimit)) << "round " << i;
    std::string piece;
    waiting -= drain.take(piece, part.size() * 3 / 4);
    const std::size_t disk = drain.spoolDisk(), spooled = drain.spooled();
    worst = std::max(worst, disk > spooled ? disk - spooled : 0);
  }
  EXPECT_GT(drain.spooled(), 8u * 1024 * 1024);
  EXPECT_LE(worst, 4u * 1024 * 1024) << "taken text stayed on disk";
}

// The process's file size limit for a while.
struct FileSizeLimit {
  rlimit before {};
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit now = before;
    now.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &now);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before); }
};

// A spool that cannot be made, or that stops taking text (a full disk: here a file size
// limit), loses nothing: what it could not take waits in memory behind what it holds,
// the writer waits on its pipe from then on, and the reason is told.
TEST(PipeDrainSpool, ASpoolThatFailsLosesNothingAndSaysWhy) {
  std::signal(SIGXFSZ, SIG_IGN);
  struct Case {
    const char* name;
    bool folder;          // a real folder, or a descriptor that is none
    rlim_t fileLimit;     // RLIM_INFINITY: no limit
    const char* reason;   // in the error
  };
  const Case cases[] = {
      {"no folder", false, RLIM_INFINITY, "无法建立临时缓存文件"},
      {"disk full", true, 300 * 1000, "无法写入临时缓存文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe pipe;
    SpoolFolder folder;
    ASSERT_GE(pipe.read, 0);
    ASSERT_GE(folder.fd, 0);
    const FileSizeLimit limit(c.fileLimit);
    const std::size_t capacity = 50000;
    const std::size_t pipeSize = static_cast<std::size_t>(pipe.size());
    const std::string text = pattern(4 * 1024 * 1024);
    std::atomic<int> ready{0};
    utils::PipeDrain drain(pipe.read, 0ms, capacity, [&] { ++ready; }, c.folder ? folder.fd : pipe.write);
    std::atomic<std::size_t> written{0};
    std::thread writer([&] {
      writeAll(pipe.write, text, 65536, written);
      pipe.closeWrite();
    });
    ASSERT_TRUE(waitFor([&] { return ready.load() > 0 && drain.spoolError() != ""; }, kEventLimit));
    // What the writer got rid of is in the pipe, the spool, memory (at most the ring and
    // one read on the way to the spool) or taken.
    std::string taken;
    bool bounded = true;
    for (int i = 0; taken.size() < text.size(); ++i) {
      bounded = bounded && written.load() <= taken.size() + drain.spooled() + capacity + (1 << 20) + pipeSize;
      if (drain.take(taken, 7000 + static_cast<std::size_t>(i % 5) * 10007) == 0 &&
          !waitFor([&] { return drain.waiting(); }, kEventLimit))
        break;
    }
    writer.join();
    EXPECT_TRUE(bounded) << "the writer did not wait once the spool failed";
    EXPECT_TRUE(taken == text) << taken.size() << " of " << text.size() << " bytes, or out of order";
    EXPECT_NE(drain.spoolError().find(c.reason), std::string::npos) << drain.spoolError();
  }
}

}  // namespace
