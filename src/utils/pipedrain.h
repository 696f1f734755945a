#pragma once
// Reads a pipe on a thread of its own into memory, so that the program writing into it
// goes on while the one who takes the text is busy: a pipe holds a few milliseconds of a
// busy writer's output, and a writer that waits on a full pipe never catches up.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace utils {

class PipeDrain {
 public:
  // Takes the read end `fd` (closed with the drain). After a read that found text the
  // next comes `gap` later: a writer that prints a line at a time would otherwise wake
  // the thread for every line. At most `capacity` bytes wait to be taken: a writer far
  // ahead then waits on its pipe instead of filling memory. `ready` is called on the
  // drain's thread when text comes after the last take, and at the pipe's end (every
  // writer gone, or a read failed).
  PipeDrain(int fd, std::chrono::milliseconds gap, std::size_t capacity, std::function<void()> ready);
  // Stops reading at once; what waits is dropped.
  ~PipeDrain();

  PipeDrain(const PipeDrain&) = delete;
  PipeDrain& operator=(const PipeDrain&) = delete;

  // Appends at most `most` bytes of what waits to `into`, oldest first; returns how many.
  template <typename Buffer>
  std::size_t take(Buffer& into, std::size_t most) {
    std::lock_guard<std::mutex> hold(lock_);
    const std::size_t n = std::min(filled_, most);
    const std::size_t first = std::min(n, ring_.size() - head_);
    into.append(ring_.data() + head_, static_cast<int>(first));
    into.append(ring_.data(), static_cast<int>(n - first));
    head_ = (head_ + n) % ring_.size();
    filled_ -= n;
    const std::size_t rest = std::min(tail_.size(), most - n);
    into.append(tail_.data(), static_cast<int>(rest));
    tail_.erase(0, rest);
    notified_ = false;
    room_.notify_all();
    return n + rest;
  }
  // Whether text waits to be taken.
  bool waiting() const;
  // Stops the thread and reads what the pipe holds now, without waiting for more: its
  // writer has ended (one it left behind may still hold the pipe open). What waits is
  // then taken as before.
  void finish();

 private:
  void run();
  void stop();
  // Reads until the pipe is empty, waiting while the ring is full; false at the pipe's
  // end or a stop.
  bool readAll();

  const int fd_;
  int wake_ = -1;  // eventfd: ends a wait in poll
  const std::chrono::milliseconds gap_;
  const std::function<void()> ready_;
  mutable std::mutex lock_;
  std::condition_variable room_;
  // What waits: filled_ bytes from head_, around the end. Only the drain's thread writes
  // past them, only the taker moves head_.
  std::vector<char> ring_;
  std::size_t head_ = 0;
  std::size_t filled_ = 0;
  std::string tail_;  // what finish() read after the ring's text
  bool notified_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace utils
