#include "utils/pipedrain.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace utils {

PipeDrain::PipeDrain(int fd, std::chrono::milliseconds gap, std::size_t capacity, std::function<void()> ready)
    : fd_(fd), gap_(gap), ready_(std::move(ready)), ring_(std::max<std::size_t>(capacity, 1)) {
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

PipeDrain::~PipeDrain() {
  stop();
  if (wake_ >= 0) ::close(wake_);
  ::close(fd_);
}

void PipeDrain::stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    room_.notify_all();
  }
  if (wake_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
}

bool PipeDrain::waiting() const {
  std::lock_guard<std::mutex> hold(lock_);
  return filled_ > 0 || !tail_.empty();
}

void PipeDrain::finish() {
  stop();
  // The thread is gone: the rest is read here, at most what the pipe can hold, not what
  // a writer left behind goes on writing into it.
  const int size = ::fcntl(fd_, F_GETPIPE_SZ);
  std::size_t budget = size > 0 ? static_cast<std::size_t>(size) : 64 * 1024;
  std::vector<char> chunk(std::min<std::size_t>(budget, 256 * 1024));
  while (budget > 0) {
    const ssize_t n = ::read(fd_, chunk.data(), std::min(budget, chunk.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard<std::mutex> hold(lock_);
    tail_.append(chunk.data(), static_cast<std::size_t>(n));
    budget -= static_cast<std::size_t>(n);
  }
}

bool PipeDrain::readAll() {
  bool found = false;
  for (;;) {
    std::size_t at = 0;
    std::size_t room = 0;
    {
      std::unique_lock<std::mutex> hold(lock_);
      const auto free = [this] { return filled_ < ring_.size() || stopping_; };
      if (!free()) {
        // A writer that never lets the pipe run empty: the taker is told before the wait.
        if (!notified_) {
          notified_ = true;
          hold.unlock();
          ready_();
          hold.lock();
        }
        room_.wait(hold, free);
      }
      if (stopping_) return false;
      at = (head_ + filled_) % ring_.size();
      room = std::min(ring_.size() - filled_, ring_.size() - at);
    }
    const ssize_t n = ::read(fd_, ring_.data() + at, room);
    if (n > 0) {
      std::lock_guard<std::mutex> hold(lock_);
      filled_ += static_cast<std::size_t>(n);
      found = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Empty for now; else its end, or a failure: nothing more comes through it.
    const bool open = n < 0 && errno == EAGAIN;
    bool tell = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if ((found || !open) && !notified_) {
        notified_ = true;
        tell = true;
      }
    }
    if (tell) ready_();
    return open;
  }
}

void PipeDrain::run() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    // Without an eventfd, a stop is looked at every 100 ms.
    if (::poll(fds, wake_ >= 0 ? 2 : 1, wake_ >= 0 ? -1 : 100) < 0 && errno != EINTR) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_) return;
    }
    if (!readAll()) return;
    // The gap, cut short by a stop.
    pollfd wake = {wake_, POLLIN, 0};
    ::poll(&wake, wake_ >= 0 ? 1 : 0, static_cast<int>(gap_.count()));
  }
}

}  // namespace utils
