#include "utils/pipedrain.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace utils {

namespace {

// The drain reads this much at a time on its way to the spool.
constexpr std::size_t kSpoolChunk = 1024 * 1024;

// What the operator reads when the spool fails (the system's reason follows).
namespace text {
const char kNoSpool[] = "无法建立临时缓存文件: ";
const char kSpoolWrite[] = "无法写入临时缓存文件: ";
const char kSpoolRead[] = "无法读回临时缓存文件, 丢失了部分输出: ";
}  // namespace text

}  // namespace

PipeDrain::PipeDrain(int fd, std::chrono::milliseconds gap, std::size_t capacity, std::function<void()> ready,
                     int spoolFolder)
    : fd_(fd), gap_(gap), ready_(std::move(ready)), ring_(std::max<std::size_t>(capacity, 1)) {
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  if (spoolFolder >= 0) {
    // No name: nobody else can open it, and it goes when the drain closes it.
    spool_ = ::openat(spoolFolder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (spool_ >= 0)
      spoolWorks_ = true;
    else
      spoolError_ = text::kNoSpool + std::string(std::strerror(errno));
  }
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

PipeDrain::~PipeDrain() {
  stop();
  if (wake_ >= 0) ::close(wake_);
  if (spool_ >= 0) ::close(spool_);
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

std::size_t PipeDrain::waitingBytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return filled_ + (spoolEnd_ - spoolHead_) + unspooled_.size() + tail_.size();
}

std::size_t PipeDrain::spooled() const {
  std::lock_guard<std::mutex> hold(lock_);
  return spoolEnd_ - spoolHead_;
}

std::size_t PipeDrain::spoolDisk() const {
  struct stat st {};
  return spool_ >= 0 && ::fstat(spool_, &st) == 0 ? static_cast<std::size_t>(st.st_blocks) * 512 : 0;
}

std::string PipeDrain::spoolError() const {
  std::lock_guard<std::mutex> hold(lock_);
  return spoolError_;
}

void PipeDrain::tell() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (notified_) return;
    notified_ = true;
  }
  ready_();
}

std::size_t PipeDrain::takeInto(char* out, std::size_t n) {
  std::size_t done = 0;
  std::size_t from = 0, count = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const std::size_t fromRing = std::min(filled_, n);
    const std::size_t first = std::min(fromRing, ring_.size() - head_);
    std::memcpy(out, ring_.data() + head_, first);
    std::memcpy(out + first, ring_.data(), fromRing - first);
    head_ = (head_ + fromRing) % ring_.size();
    filled_ -= fromRing;
    done = fromRing;
    from = spoolHead_;
    count = std::min(spoolEnd_ - spoolHead_, n - done);
    notified_ = false;
    room_.notify_all();
  }
  if (count > 0) {
    // Read without the lock: the drain only appends past spoolEnd_, and empties the
    // file only once the taker has taken all of it.
    std::size_t read = 0;
    int err = 0;
    while (read < count) {
      const ssize_t r = ::pread(spool_, out + done + read, count - read, static_cast<off_t>(from + read));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        err = r < 0 ? errno : EIO;
        break;
      }
      read += static_cast<std::size_t>(r);
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (err != 0) {
      // What cannot be read back is lost; the rest must not wait behind it forever.
      spoolHead_ = spoolEnd_;
      spoolWorks_ = false;
      spoolError_ = text::kSpoolRead + std::string(std::strerror(err));
    } else {
      spoolHead_ += read;
    }
    done += read;
    room_.notify_all();
    if (err != 0) return done;
  }
  if (done < n) {
    std::lock_guard<std::mutex> hold(lock_);
    // Only after the spool: what it failed to take, then what finish() read.
    if (spoolHead_ == spoolEnd_) {
      for (std::string* rest : {&unspooled_, &tail_}) {
        const std::size_t k = std::min(rest->size(), n - done);
        std::memcpy(out + done, rest->data(), k);
        rest->erase(0, k);
        done += k;
      }
    }
    room_.notify_all();
  }
  return done;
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

bool PipeDrain::readToSpool(ssize_t& n) {
  if (chunk_.empty()) chunk_.resize(kSpoolChunk);
  n = ::read(fd_, chunk_.data(), chunk_.size());
  if (n <= 0) return false;
  // Only this thread moves spoolEnd_.
  const std::size_t end = spoolEnd_;
  std::size_t written = 0;
  int err = 0;
  while (written < static_cast<std::size_t>(n)) {
    const ssize_t w = ::pwrite(spool_, chunk_.data() + written, static_cast<std::size_t>(n) - written,
                               static_cast<off_t>(end + written));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err = w < 0 ? errno : EIO;
      break;
    }
    written += static_cast<std::size_t>(w);
  }
  std::size_t taken = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    spoolEnd_ = end + written;
    taken = spoolHead_;
    if (err != 0) {
      // Kept in memory behind what the spool holds; from now on the writer waits on its
      // pipe instead (a full disk does not empty itself).
      unspooled_.append(chunk_.data() + written, static_cast<std::size_t>(n) - written);
      spoolWorks_ = false;
      spoolError_ = text::kSpoolWrite + std::string(std::strerror(err));
    }
  }
  // A taker that never quite catches up would otherwise leave the whole run on disk:
  // what it took is given back as it goes.
  const std::size_t below = taken / kSpoolChunk * kSpoolChunk;
  if (below > punched_ &&
      ::fallocate(spool_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(punched_),
                  static_cast<off_t>(below - punched_)) == 0)
    punched_ = below;
  return true;
}

bool PipeDrain::readAll() {
  bool found = false;
  for (;;) {
    enum { kRing, kSpool } where = kRing;
    std::size_t at = 0;
    std::size_t room = 0;
    bool emptySpool = false;
    {
      std::unique_lock<std::mutex> hold(lock_);
      // Text keeps its order: into the spool while it holds anything; into memory only
      // once all before it was taken from the spool.
      const auto spoolNext = [this] {
        return spoolWorks_ && unspooled_.empty() && (spoolHead_ < spoolEnd_ || filled_ == ring_.size());
      };
      const auto ringNext = [this] {
        return spoolHead_ == spoolEnd_ && unspooled_.empty() && filled_ < ring_.size();
      };
      const auto free = [&] { return spoolNext() || ringNext() || stopping_; };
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
      if (spoolNext()) {
        where = kSpool;
      } else {
        // All the spool held was taken: its disk is given back.
        if (spoolEnd_ > 0) {
          spoolHead_ = spoolEnd_ = punched_ = 0;
          emptySpool = true;
        }
        at = (head_ + filled_) % ring_.size();
        room = std::min(ring_.size() - filled_, ring_.size() - at);
      }
    }
    // A failure only keeps the disk: the next text is written from the start anyway.
    if (emptySpool) (void)!::ftruncate(spool_, 0);
    ssize_t n = 0;
    bool got = false;
    if (where == kSpool) {
      got = readToSpool(n);
    } else {
      n = ::read(fd_, ring_.data() + at, room);
      if (n > 0) {
        std::lock_guard<std::mutex> hold(lock_);
        filled_ += static_cast<std::size_t>(n);
        got = true;
      }
    }
    if (got) {
      found = true;
      // A writer far ahead never lets the pipe run empty: the taker is told as the text
      // comes, not only at a pause.
      if (where == kSpool) tell();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Empty for now; else its end, or a failure: nothing more comes through it.
    const bool open = n < 0 && errno == EAGAIN;
    if (found || !open) tell();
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
