#pragma once
// Reads a pipe on a thread of its own into memory, so that the program writing into it
// goes on while the one who takes the text is busy: a pipe holds a few milliseconds of a
// busy writer's output, and a writer that waits on a full pipe never catches up. What
// does not fit in memory goes to a spool file on disk, when the drain has one, so that
// the writer never waits at all.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace utils {

class PipeDrain {
 public:
  // Takes the read end `fd` (closed with the drain). After a read that found text the
  // next comes `gap` later: a writer that prints a line at a time would otherwise wake
  // the thread for every line. At most `capacity` bytes wait in memory. Beyond that,
  // with a `spoolFolder` (a folder's descriptor, not taken), the text waits in a file
  // of the folder that has no name (its owner's only, gone with the drain); without one,
  // or once the spool fails, a writer far ahead waits on its pipe. `ready` is called on
  // the drain's thread when text comes after the last take, and at the pipe's end
  // (every writer gone, or a read failed).
  PipeDrain(int fd, std::chrono::milliseconds gap, std::size_t capacity, std::function<void()> ready,
            int spoolFolder = -1);
  // Stops reading at once; what waits is dropped.
  ~PipeDrain();

  PipeDrain(const PipeDrain&) = delete;
  PipeDrain& operator=(const PipeDrain&) = delete;

  // Appends at most `most` bytes of what waits to `into`, oldest first; returns how many.
  // One taker at a time.
  template <typename Buffer>
  std::size_t take(Buffer& into, std::size_t most) {
    const std::size_t want = std::min(most, waitingBytes());
    if (want == 0) return 0;
    const std::size_t old = static_cast<std::size_t>(into.size());
    into.resize(static_cast<decltype(into.size())>(old + want));
    const std::size_t got = takeInto(into.data() + old, want);
    into.resize(static_cast<decltype(into.size())>(old + got));
    return got;
  }
  // Whether text waits to be taken.
  bool waiting() const { return waitingBytes() > 0; }
  // How much waits, in memory and on disk.
  std::size_t waitingBytes() const;
  // How much of it waits on disk, and how much disk the spool holds now: what was taken
  // is given back as the spool grows, and all of it once the taker has caught up.
  std::size_t spooled() const;
  std::size_t spoolDisk() const;
  // Why text that did not fit in memory had to wait in the pipe, or was lost: the spool
  // could not be made or written, or what it held could not be read back. Empty when
  // none of that happened.
  std::string spoolError() const;
  // Stops the thread and reads what the pipe holds now, without waiting for more: its
  // writer has ended (one it left behind may still hold the pipe open). What waits is
  // then taken as before.
  void finish();

 private:
  void run();
  void stop();
  // Reads until the pipe is empty, waiting while neither memory nor the spool may take
  // more; false at the pipe's end or a stop.
  bool readAll();
  // Reads into the spool; false when the pipe had nothing (n tells why, as read does).
  bool readToSpool(ssize_t& n);
  // Takes exactly `n` bytes (no more than wait) into `out`, unless the spool cannot be
  // read back; returns how many.
  std::size_t takeInto(char* out, std::size_t n);
  // Tells the taker, unless told since its last take. Called without the lock.
  void tell();

  const int fd_;
  int wake_ = -1;  // eventfd: ends a wait in poll
  const std::chrono::milliseconds gap_;
  const std::function<void()> ready_;
  mutable std::mutex lock_;
  std::condition_variable room_;
  // What waits, oldest first: filled_ bytes of the ring from head_, around its end; then
  // the spool's bytes from spoolHead_ to spoolEnd_; then unspooled_ (what the spool
  // failed to take); then tail_ (what finish() read). Only the drain's thread writes past
  // them, only the taker moves their starts.
  std::vector<char> ring_;
  std::size_t head_ = 0;
  std::size_t filled_ = 0;
  int spool_ = -1;
  bool spoolWorks_ = false;
  std::size_t spoolHead_ = 0;
  std::size_t spoolEnd_ = 0;
  std::size_t punched_ = 0;  // the spool's disk below this was given back (the drain's)
  std::string spoolError_;
  std::vector<char> chunk_;  // the drain's read buffer on the way to the spool
  std::string unspooled_;
  std::string tail_;
  bool notified_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace utils
