#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>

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

}  // namespace
