#pragma once

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>

namespace utils {

// One log statement. Text is streamed into it; the line is written (or queued for
// the operator when toUi is set) when the statement ends.
class Log {
 public:
  enum Level { kInfo = 1, kDebug = 2, kWarn = 3, kError = 4 };

  Log(const std::string& logger, int level, const char* file, const char* function, int line,
      bool toUi);
  Log(const Log& other);
  Log& operator=(const Log& other);
  ~Log();

  template <typename T>
  Log& operator<<(const T& value) {
    stream_ << value;
    return *this;
  }
  Log& operator<<(std::ostream& (*manip)(std::ostream&)) {
    stream_ << manip;
    return *this;
  }

  const char* levelStr() const;
  std::string getStr() const;

  // The formatted file line for the given parts, newline included.
  static std::string formatLine(const std::string& time, const std::string& logger,
                                const char* levelText, const std::string& file,
                                const std::string& function, int line, const std::string& text);
  // The text with control characters written as escapes ("\n", "\x01"), so that
  // one statement is always one line.
  static std::string escaped(const std::string& text);

 private:
  std::ostringstream stream_;
  int level_;
  std::string logger_;
  std::string file_;
  std::string function_;
  int line_;
  bool toUi_;
};

// A named logger; each source file keeps one static instance.
class Logger {
 public:
  explicit Logger(const std::string& name) : name_(name) {}

  Log debug(const char* file, const char* function, int line, bool toUi = false) const {
    return Log(name_, Log::kDebug, file, function, line, toUi);
  }
  Log info(const char* file, const char* function, int line, bool toUi = false) const {
    return Log(name_, Log::kInfo, file, function, line, toUi);
  }
  Log warning(const char* file, const char* function, int line, bool toUi = false) const {
    return Log(name_, Log::kWarn, file, function, line, toUi);
  }
  Log error(const char* file, const char* function, int line, bool toUi = false) const {
    return Log(name_, Log::kError, file, function, line, toUi);
  }

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// The rolling "log.txt" in the working directory. Creating the singleton starts a
// fresh file. The file stays open and lines are written in batches: at the latest
// 100 ms after they were logged, at once for WARN and ERROR, and at exit. Before a
// batch the path is looked at again (a log removed or moved is started again) and
// a file past kMaxSize is started over. Only a file of the process's own user is
// written: when another user's is at the name, it is left as it is and the log goes
// to a private file beside it ("log.txt.XXXXXX"), whose first line says why.
class LogFile {
 public:
  static constexpr long long kMaxSize = 20480000;
  static const char* const kFileName;

  static LogFile& instance();
  // Appends the text unchanged (no time, no newline added), written before return.
  static void writeOut(const std::string& text);
  // Queues a whole line; written before return when urgent.
  static void append(const std::string& line, bool urgent);
  // Writes whatever is queued.
  static void flush();
  // Whether the per-user detail lines are wanted (ZORTA_LOG_DEBUG=1 in the environment),
  // read at the first question. Inline: the engine asks for every user of every tick.
  static bool debugEnabled() {
    const int known = debugState_.load(std::memory_order_relaxed);
    return known >= 0 ? known != 0 : readDebugSwitch();
  }

  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

 private:
  LogFile();
  static bool readDebugSwitch();
  static std::atomic<int> debugState_;  // -1 not read yet, else 0 or 1
};

// The bare name of a source path, usable at compile time on __FILE__.
constexpr const char* baseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

}  // namespace utils

// Statement forms: LOG_INFO(logger) << "text" << 42;
// The _UI forms send the text to the operator queue instead of the file.
#define ZORTA_LOG_AT(logger, method, toUi) \
  (logger).method(::utils::baseName(__FILE__), __func__, __LINE__, (toUi))
#define LOG_DEBUG(logger) ZORTA_LOG_AT(logger, debug, false)
#define LOG_INFO(logger) ZORTA_LOG_AT(logger, info, false)
#define LOG_WARN(logger) ZORTA_LOG_AT(logger, warning, false)
#define LOG_ERROR(logger) ZORTA_LOG_AT(logger, error, false)
// Per-tick, per-user detail: nothing is formatted unless debug logging is on.
#define LOG_TRACE(logger) \
  if (!::utils::LogFile::debugEnabled()) {                   \
  } else                                                      \
    LOG_DEBUG(logger)
#define LOG_DEBUG_UI(logger) ZORTA_LOG_AT(logger, debug, true)
#define LOG_INFO_UI(logger) ZORTA_LOG_AT(logger, info, true)
#define LOG_WARN_UI(logger) ZORTA_LOG_AT(logger, warning, true)
#define LOG_ERROR_UI(logger) ZORTA_LOG_AT(logger, error, true)
