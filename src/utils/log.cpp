#include "utils/log.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>

#include "utils/errcode.h"
#include "utils/utils.h"

namespace utils {

namespace {
// A plain mutex, not a Lock: Lock reports its own failures through this file.
std::mutex& fileMutex() {
  static std::mutex m;
  return m;
}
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
    ErrCode::setErr(static_cast<unsigned short>(code & ~0x80), logger_, text);
    const std::string line =
        formatLine(nowtostr(), logger_, levelStr(), file_, function_, line_, text);
    LogFile::instance();
    LogFile::writeOut(line);
  } catch (...) {
    // Logging never throws out of a destructor; the line is lost.
  }
}

LogFile::LogFile() {
  std::lock_guard<std::mutex> guard(fileMutex());
  std::remove(kFileName);
}

LogFile& LogFile::instance() {
  // Never destroyed: statements may end during static destruction.
  static LogFile* file = new LogFile();
  return *file;
}

void LogFile::writeOut(const std::string& text) {
  std::lock_guard<std::mutex> guard(fileMutex());
  struct stat st;
  if (::stat(kFileName, &st) != 0 || st.st_size > kMaxSize) std::remove(kFileName);
  FILE* f = std::fopen(kFileName, "a");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace utils
