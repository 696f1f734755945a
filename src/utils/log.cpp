#include "utils/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "utils/errcode.h"
#include "utils/utils.h"

namespace utils {

namespace {

constexpr size_t kBatchBytes = 64 * 1024;
constexpr auto kBatchDelay = std::chrono::milliseconds(100);

// Never destroyed: statements may end during static destruction. A plain mutex,
// not a Lock: Lock reports its own failures through this file.
struct FileState {
  std::mutex mutex;
  std::condition_variable wake;
  int fd = -1;
  std::string path;  // the name written: kFileName, or a private one beside it
  dev_t dev = 0;
  ino_t ino = 0;
  long long written = 0;
  std::string pending;
  bool flusher = false;
};

FileState& state() {
  static FileState* s = new FileState();
  return *s;
}

void closeFile(FileState& s) {
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
}

void adopt(FileState& s, int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return;
  }
  // Detail lines dump packets (a PAP password among them): the log is its owner's only,
  // also one an older run left open to others.
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  s.fd = fd;
  s.path = path;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.written = st.st_size;
}

// Writes what it can; a full disk loses the rest, as a failed open always did.
void writeText(FileState& s, const char* p, size_t left) {
  while (s.fd >= 0 && left > 0) {
    const ssize_t n = ::write(s.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= size_t(n);
    s.written += n;
  }
}

// Whoever owns what is at the name keeps it: a file of another user's there (one put in
// place of ours in a folder others can write) is never written, emptied or removed.
bool foreignAt(const std::string& name, uid_t& owner) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0 || st.st_uid == ::geteuid()) return false;
  owner = st.st_uid;
  return true;
}

// An empty log made under a new private name (O_EXCL, 0600) and renamed over the
// path: whatever of our own is at the name (an older log, a symlink) is replaced,
// never followed. When the name is another user's, or cannot be replaced, the log
// stays under its private name beside it, and its first line says so. A private log
// of an earlier turn goes, as the old log.txt goes by the rename.
void startFresh(FileState& s) {
  closeFile(s);
  const std::string previous = s.path;
  const dev_t previousDev = s.dev;
  const ino_t previousIno = s.ino;
  std::string name = std::string(LogFile::kFileName) + ".XXXXXX";
  const int fd = ::mkostemp(&name[0], O_CLOEXEC | O_APPEND);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  uid_t owner = 0;
  std::string why;
  // What is planted between this look and the rename is replaced as a name only:
  // its owner's own file, never written.
  if (foreignAt(LogFile::kFileName, owner))
    why = std::string(LogFile::kFileName) + " 属于其他用户 (uid " + std::to_string(owner) + ")，不写入也不删除";
  else if (::rename(name.c_str(), LogFile::kFileName) != 0)
    why = std::string("无法替换 ") + LogFile::kFileName + ": " + std::strerror(errno);
  adopt(s, fd, why.empty() ? std::string(LogFile::kFileName) : name);
  if (!previous.empty() && previous != LogFile::kFileName && previous != s.path) {
    struct stat st;
    if (::lstat(previous.c_str(), &st) == 0 && st.st_dev == previousDev && st.st_ino == previousIno)
      ::unlink(previous.c_str());
  }
  if (why.empty()) return;
  const std::string line = Log::formatLine(nowtostr(), "LogFile", "WARN", baseName(__FILE__), __func__,
                                           __LINE__, why + "；本次日志写入 " + name);
  writeText(s, line.data(), line.size());
}

// The file at the path again, for appending, when it is a plain file of our own;
// anything else (a symlink, a second name of another file, a fifo, a file of another
// user's) is left to startFresh. Told by the opened file itself, so that nothing
// swapped in after a look is taken.
void reopen(FileState& s) {
  closeFile(s);
  const int fd = ::open(LogFile::kFileName, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid()) {
      adopt(s, fd, LogFile::kFileName);
      return;
    }
    ::close(fd);
  }
  startFresh(s);
}

bool pathIsOurs(const FileState& s) {
  struct stat st;
  return s.fd >= 0 && ::lstat(s.path.c_str(), &st) == 0 && st.st_dev == s.dev && st.st_ino == s.ino;
}

void flushLocked(FileState& s) {
  if (s.pending.empty()) return;
  if (!pathIsOurs(s)) reopen(s);
  if (s.fd >= 0 && s.written > LogFile::kMaxSize) startFresh(s);
  writeText(s, s.pending.data(), s.pending.size());
  s.pending.clear();
}

void flusherMain() {
  FileState& s = state();
  std::unique_lock<std::mutex> g(s.mutex);
  for (;;) {
    s.wake.wait(g, [&s] { return !s.pending.empty(); });
    // Gather what else comes within the delay, then write it in one go.
    const auto due = std::chrono::steady_clock::now() + kBatchDelay;
    while (!s.pending.empty() && s.wake.wait_until(g, due) != std::cv_status::timeout) {
    }
    flushLocked(s);
  }
}

void flushAtExit() { LogFile::flush(); }

}  // namespace

const char* const LogFile::kFileName = "log.txt";

Log::Log(const std::string& logger, int level, const char* file, const char* function, int line,
         bool toUi)
    : level_(level),
      logger_(logger),
      file_(file ? file : ""),
      function_(function ? function : ""),
      line_(line),
      toUi_(toUi) {}

Log::Log(const Log& other)
    : level_(other.level_),
      logger_(other.logger_),
      file_(other.file_),
      function_(other.function_),
      line_(other.line_),
      toUi_(other.toUi_) {
  stream_ << other.stream_.str();
}

Log& Log::operator=(const Log& other) {
  if (this != &other) {
    stream_.str(std::string());
    stream_.clear();
    stream_ << other.stream_.str();
    level_ = other.level_;
    logger_ = other.logger_;
    file_ = other.file_;
    function_ = other.function_;
    line_ = other.line_;
    toUi_ = other.toUi_;
  }
  return *this;
}

const char* Log::levelStr() const {
  switch (level_) {
    case kDebug:
      return "DEBUG";
    case kWarn:
      return "WARN";
    case kError:
      return "ERROR";
    default:
      return "INFO";
  }
}

std::string Log::getStr() const { return stream_.str(); }

std::string Log::formatLine(const std::string& time, const std::string& logger,
                            const char* levelText, const std::string& file,
                            const std::string& function, int line, const std::string& text) {
  std::string out;
  out.reserve(time.size() + logger.size() + file.size() + function.size() + text.size() + 32);
  out += time;
  out += "  ";
  out += logger;
  out += '[';
  out += levelText;
  out += ']';
  out += file;
  out += ',';
  out += function;
  out += ',';
  out += std::to_string(line);
  out += ":  ";
  out += text;
  out += '\n';
  return out;
}

Log::~Log() {
  try {
    const std::string text = stream_.str();
    const unsigned short code = static_cast<unsigned short>(level_ & 0xFFFF);
    if (toUi_) {
      ErrCode::setErr(static_cast<unsigned short>(code | 0x80), logger_, text);
      return;
    }
    // Detail is never an action's outcome: a debug line written after the outcome
    // (a timer started or freed) must not hide it from the action's scope.
    if (level_ != kDebug) ErrCode::setErr(static_cast<unsigned short>(code & ~0x80), logger_, text);
    bool plain = true;
    for (unsigned char c : text) {
      if (c < 0x20 || c == 0x7f) {
        plain = false;
        break;
      }
    }
    LogFile::instance();
    LogFile::append(formatLine(nowtostr(), logger_, levelStr(), file_, function_, line_,
                               plain ? text : escaped(text)),
                    level_ == kWarn || level_ == kError);
  } catch (...) {
    // Logging never throws out of a destructor; the line is lost.
  }
}

std::string Log::escaped(const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 8);
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7f) {
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xf];
    }
  }
  return out;
}

LogFile::LogFile() {
  FileState& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  startFresh(s);
  std::atexit(flushAtExit);
}

LogFile& LogFile::instance() {
  // Never destroyed: statements may end during static destruction.
  static LogFile* file = new LogFile();
  return *file;
}

void LogFile::append(const std::string& line, bool urgent) {
  FileState& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  const bool wasEmpty = s.pending.empty();
  s.pending += line;
  if (urgent || s.pending.size() >= kBatchBytes) {
    flushLocked(s);
    return;
  }
  if (!s.flusher) {
    s.flusher = true;
    std::thread(flusherMain).detach();
  } else if (wasEmpty) {
    s.wake.notify_one();
  }
}

void LogFile::writeOut(const std::string& text) { append(text, true); }

void LogFile::flush() {
  FileState& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  flushLocked(s);
}

std::atomic<int> LogFile::debugState_{-1};

bool LogFile::readDebugSwitch() {
  const char* v = std::getenv("ZORTA_LOG_DEBUG");
  const bool on = v && std::strcmp(v, "1") == 0;
  debugState_.store(on ? 1 : 0, std::memory_order_relaxed);
  return on;
}

}  // namespace utils
