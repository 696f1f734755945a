#include "utils/utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace utils {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char kHexDigits[] = "0123456789ABCDEF";

std::string formatLocal(time_t t, const char* format) {
  struct tm local;
  if (!localtime_r(&t, &local)) return std::string();
  char buf[50];
  const size_t n = std::strftime(buf, sizeof buf, format, &local);
  return std::string(buf, n);
}

// Length of the text without its trailing blanks and tabs.
size_t lengthWithoutTrailingBlanks(const char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
  return n;
}

}  // namespace

// ---- hex and MAC text ---------------------------------------------------------------

int strtohexcmd(const char* text, unsigned char* out, std::size_t capacity, bool* truncated) {
  if (truncated) *truncated = false;
  if (!text || !out) return 0;
  std::size_t count = 0;
  int pending = -1;  // the high digit of a byte in progress
  auto emit = [&](int value) {
    if (count >= capacity) {
      if (truncated) *truncated = true;
      return false;
    }
    out[count++] = static_cast<unsigned char>(value);
    return true;
  };
  for (const char* p = text; *p; ++p) {
    const int d = hexValue(*p);
    if (d >= 0) {
      if (pending < 0) {
        pending = d;
      } else {
        const int byte = pending * 16 + d;
        pending = -1;
        if (!emit(byte)) return static_cast<int>(count);
      }
    } else if (pending >= 0) {
      const int byte = pending;
      pending = -1;
      if (!emit(byte)) return static_cast<int>(count);
    }
  }
  if (pending >= 0) emit(pending);
  return static_cast<int>(count);
}

std::string hexcmdtostr(const unsigned char* bytes, int length, char separator) {
  std::string out;
  if (!bytes || length < 1) return out;
  out.reserve(static_cast<size_t>(length) * 3);
  for (int i = 0; i < length; ++i) {
    if (i > 0 && separator != 0) out += separator;
    out += kHexDigits[bytes[i] >> 4];
    out += kHexDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string hexmactostr(const char* bytes, int length) {
  return hexcmdtostr(reinterpret_cast<const unsigned char*>(bytes), length, ':');
}

int strtohexmac(const char* text, char* out, std::size_t capacity, bool* truncated) {
  if (truncated) *truncated = false;
  if (!text || !out) return 0;
  std::size_t count = 0;
  const char* p = text;
  while (*p) {
    const int hi = hexValue(p[0]);
    const int lo = hi >= 0 ? hexValue(p[1]) : -1;  // p[1] may be the NUL: never read past it
    if (hi < 0 || lo < 0) break;
    if (count >= capacity) {
      if (truncated) *truncated = true;
      break;
    }
    out[count++] = static_cast<char>(hi * 16 + lo);
    p += 2;
    if (!*p) break;
    ++p;  // the separator, whatever it is
  }
  return static_cast<int>(count);
}

// ---- time ---------------------------------------------------------------------------

std::string nowtostr() { return formatLocal(std::time(nullptr), "%Y-%m-%d %H:%M:%S"); }

std::string timetostr(const long long& t) {
  return formatLocal(static_cast<time_t>(t), "%Y-%m-%d %H:%M:%S");
}

std::string todaytostr() { return formatLocal(std::time(nullptr), "%Y-%m-%d"); }

// ---- directories and files ----------------------------------------------------------

bool createDir(const char* path) {
  if (!path || !*path) return false;
  struct stat st;
  if (::lstat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    return false;
  }
  return ::mkdir(path, 0700) == 0;
}

bool isPlainDirPath(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  size_t end = 0;
  do {
    end = path.find('/', end + 1);
    const std::string part = path.substr(0, end);
    struct stat st;
    if (::lstat(part.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
      errno = ELOOP;
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return false;
    }
  } while (end != std::string::npos && end + 1 < path.size());
  return true;
}

int openForWrite(const std::string& path, bool append, unsigned mode) {
  return openForWriteAt(AT_FDCWD, path, append, mode);
}

int openForWriteAt(int dirfd, const std::string& name, bool append, unsigned mode) {
  const int fd = ::openat(dirfd, name.c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0),
                          static_cast<mode_t>(mode));
  if (fd < 0) return -1;
  struct stat st;
  // A hard link to someone else's file, a fifo or a device is not ours to write.
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    errno = S_ISREG(st.st_mode) ? EMLINK : EINVAL;
    return -1;
  }
  // The umask, or an older file, must not leave it readable to others.
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != mode && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Only a file that holds something is truncated: ext4 flushes a file truncated to
  // nothing when it is closed (the writer then waits for the disk), and an empty one
  // has nothing to lose.
  if (!append && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

int createTempBeside(const std::string& path, std::string& tmp, unsigned mode) {
  // Only a file (or a link, replaced as a link) is ever replaced: never a
  // device, a fifo or a folder.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  tmp = path + ".XXXXXX";
  const int fd = ::mkostemp(&tmp[0], O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    errno = err;
    return -1;
  }
  return fd;
}

namespace {

// Writes all of it; false with errno set (EIO for a write that made no progress).
bool writeAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// What the operator reads when a file cannot be written or copied (the system's reason follows).
namespace text {
const char kCannotWrite[] = "无法写入";
const char kCannotReplace[] = "无法替换";
const char kNoTempAt[] = "无法在";
const char kNoTempBeside[] = "旁建立临时文件: ";
const char kCannotRead[] = "无法读取";
}  // namespace text

// Syncs and closes the complete temporary and renames it over path; on failure the
// temporary is removed and the old file stays.
bool commitTemp(int fd, const std::string& tmp, const std::string& path, std::string& error) {
  const bool synced = ::fsync(fd) == 0;
  const int syncErr = errno;
  const bool closed = ::close(fd) == 0;
  if (!synced || !closed) {
    error = text::kCannotWrite + tmp + ": " + std::strerror(synced ? errno : syncErr);
    ::unlink(tmp.c_str());
    return false;
  }
  // rename replaces a link planted at the target, never what it points to.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = text::kCannotReplace + path + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

void dropTemp(int fd, const std::string& tmp) {
  ::close(fd);
  ::unlink(tmp.c_str());
}

}  // namespace

bool replaceFile(const std::string& path, const std::string& data, unsigned mode, std::string& error) {
  std::string tmp;
  const int fd = createTempBeside(path, tmp, mode);
  if (fd < 0) {
    error = text::kNoTempAt + path + text::kNoTempBeside + std::strerror(errno);
    return false;
  }
  if (!writeAll(fd, data.data(), data.size())) {
    error = text::kCannotWrite + tmp + ": " + std::strerror(errno);
    dropTemp(fd, tmp);
    return false;
  }
  return commitTemp(fd, tmp, path, error);
}

bool copyFile(const std::string& source, const std::string& target, unsigned mode, std::string& error) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = text::kCannotRead + source + ": " + std::strerror(in < 0 ? errno : EINVAL);
    if (in >= 0) ::close(in);
    return false;
  }
  std::string tmp;
  const int out = createTempBeside(target, tmp, mode);
  if (out < 0) {
    error = text::kNoTempAt + target + text::kNoTempBeside + std::strerror(errno);
    ::close(in);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = text::kCannotRead + source + ": " + std::strerror(errno);
      break;
    }
    if (n == 0) {
      ::close(in);
      return commitTemp(out, tmp, target, error);
    }
    if (!writeAll(out, buffer.data(), static_cast<size_t>(n))) {
      error = text::kCannotWrite + tmp + ": " + std::strerror(errno);
      break;
    }
  }
  ::close(in);
  dropTemp(out, tmp);
  return false;
}

namespace {

// Whoever owns an entry can change it; only root and we may.
bool trustedOwner(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

bool othersCanWrite(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

std::string modeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string shownPath(const std::string& path) { return path.empty() ? "/" : path; }

namespace why {
std::string notAbsolute(const std::string& p) { return "\"" + p + "\" 不是绝对路径"; }
std::string missing(const std::string& p) { return p + " 不存在"; }
std::string unreadable(const std::string& p, int err) { return "无法查看 " + p + ": " + std::strerror(err); }
std::string foreign(const std::string& p, uid_t uid) {
  return p + " 属于其他用户 (uid " + std::to_string(uid) + ")";
}
std::string writable(const std::string& p, mode_t mode) {
  return p + " 可被组或其他用户写入 (权限 " + modeText(mode) + ")";
}
std::string takeable(const std::string& p, const std::string& folder, mode_t mode) {
  return p + " 不存在，其所在目录 " + folder + " 可被其他用户写入 (权限 " + modeText(mode) +
         ")，他人可抢先创建";
}
std::string link(const std::string& p) { return p + " 是符号链接"; }
std::string tooManyLinks(const std::string& p) { return p + " 的符号链接层数过多"; }
std::string notFile(const std::string& p) { return p + " 不是普通文件"; }
std::string notFolder(const std::string& p) { return p + " 不是目录"; }
}  // namespace why

// The last entry of the walk, as the use wants it.
std::string checkLast(const std::string& path, const struct stat& st, Trust use) {
  switch (use) {
    case Trust::Folder:
      if (!S_ISDIR(st.st_mode)) return why::notFolder(path);
      if (othersCanWrite(st.st_mode)) return why::writable(path, st.st_mode);
      return std::string();
    case Trust::Program:
      if (!S_ISREG(st.st_mode)) return why::notFile(path);
      if (othersCanWrite(st.st_mode)) return why::writable(path, st.st_mode);
      return std::string();
    case Trust::Settings:
      if (!S_ISREG(st.st_mode)) return why::notFile(path);
      if (st.st_uid != ::geteuid()) return why::foreign(path, st.st_uid);
      if (othersCanWrite(st.st_mode)) return why::writable(path, st.st_mode);
      return std::string();
  }
  return std::string();
}

std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string untrustedReason(const std::string& path, Trust use, std::string* resolved) {
  if (path.empty() || path[0] != '/') return why::notAbsolute(path);
  // The parts still to walk, the next at the back; a link puts its target's parts there.
  std::vector<std::string> todo;
  auto push = [&todo](const std::string& text) {
    std::vector<std::string> parts = Split(text, "/");
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  };
  push(path);
  // Where the walk is: a folder checked already ("" is the root), and its mode.
  std::string at;
  struct stat st;
  if (::stat("/", &st) != 0) return why::unreadable("/", errno);
  if (!trustedOwner(st.st_uid)) return why::foreign("/", st.st_uid);
  if (othersCanWrite(st.st_mode) && (st.st_mode & S_ISVTX) == 0) return why::writable("/", st.st_mode);
  mode_t atMode = st.st_mode;
  int links = 0;
  for (;;) {
    if (todo.empty()) {
      // The path ends at a folder the walk stands in ("/", "a/..", "a/."): that one last.
      if (::lstat(shownPath(at).c_str(), &st) != 0) return why::unreadable(shownPath(at), errno);
      const std::string last = checkLast(shownPath(at), st, use);
      if (last.empty() && resolved) *resolved = shownPath(at);
      return last;
    }
    const std::string part = todo.back();
    todo.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      at = parentOf(at);
      if (::stat(shownPath(at).c_str(), &st) != 0) return why::unreadable(shownPath(at), errno);
      atMode = st.st_mode;
      continue;
    }
    const bool last = todo.empty();
    const std::string next = at + "/" + part;
    // Others may write the folder it lies in (it is sticky, or the walk stopped before).
    const bool openFolder = othersCanWrite(atMode);
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT) return why::unreadable(next, errno);
      if (use != Trust::Settings) return why::missing(next);
      // We would make it, and what follows in it: not where another user could first.
      if (openFolder) return why::takeable(next, shownPath(at), atMode);
      if (resolved) {
        *resolved = next;
        for (auto p = todo.rbegin(); p != todo.rend(); ++p) *resolved += "/" + *p;
      }
      return std::string();
    }
    // Whoever owns an entry can change it; in a sticky folder only its owner can rename it.
    if (!trustedOwner(st.st_uid)) return why::foreign(next, st.st_uid);
    if (S_ISLNK(st.st_mode)) {
      if (use == Trust::Settings && last) return why::link(next);
      if (++links > 40) return why::tooManyLinks(path);
      std::string target(PATH_MAX, '\0');
      const ssize_t n = ::readlink(next.c_str(), &target[0], target.size());
      if (n < 0) return why::unreadable(next, errno);
      if (n == 0 || static_cast<size_t>(n) >= target.size()) return why::unreadable(next, EINVAL);
      target.resize(static_cast<size_t>(n));
      push(target);
      if (target[0] == '/') {
        at.clear();
        if (::stat("/", &st) != 0) return why::unreadable("/", errno);
        atMode = st.st_mode;
      }
      continue;
    }
    if (last) {
      const std::string reason = checkLast(next, st, use);
      if (reason.empty() && resolved) *resolved = next;
      return reason;
    }
    if (!S_ISDIR(st.st_mode)) return why::notFolder(next);
    if (othersCanWrite(st.st_mode) && (st.st_mode & S_ISVTX) == 0) return why::writable(next, st.st_mode);
    at = next;
    atMode = st.st_mode;
  }
}

bool isOwnPath(const std::string& path) { return untrustedReason(path, Trust::Settings).empty(); }

bool existFile(const char* path) {
  struct stat st;
  return path && ::stat(path, &st) == 0;
}

namespace {

void reportFailure(const char* what, const std::string& path, int err) {
  std::printf("%s %s faild,%s\n", what, path.c_str(), std::strerror(err));
  std::fflush(stdout);
}

// Removes every entry below the open directory dirfd (which it closes). Entries are
// examined without following links, and opened relative to their parent, so a link or a
// renamed folder can never lead the removal outside the tree.
bool emptyDirectory(int dirfd, const std::string& path) {
  DIR* dir = ::fdopendir(dirfd);
  if (!dir) {
    ::close(dirfd);
    return false;
  }
  bool ok = true;
  while (struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const std::string entryPath = path + "/" + name;
    struct stat st;
    if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      reportFailure("delete", entryPath, errno);
      ok = false;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (::unlinkat(::dirfd(dir), name, 0) != 0) {
        reportFailure("delete", entryPath, errno);
        ok = false;
      }
      continue;
    }
    const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool childOk = child >= 0 && emptyDirectory(child, entryPath);
    int err = child >= 0 ? 0 : errno;
    if (::unlinkat(::dirfd(dir), name, AT_REMOVEDIR) != 0) {
      err = errno;
      childOk = false;
    }
    if (!childOk) {
      reportFailure("remove", entryPath, err ? err : ENOTEMPTY);
      ok = false;
    }
  }
  ::closedir(dir);
  return ok;
}

}  // namespace

bool removeDir(const char* path, bool removeSelf) {
  if (!path) return false;
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return removeSelf ? ::rmdir(path) == 0 : true;
  const bool entriesOk = emptyDirectory(fd, path);
  if (!removeSelf) return entriesOk;
  return ::rmdir(path) == 0;
}

bool emptyDirAt(int dirfd, const std::string& label) {
  const int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 && emptyDirectory(fd, label);
}

bool removeAt(int dirfd, const std::string& name, const std::string& label) {
  struct stat st;
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirfd, name.c_str(), 0) == 0 || errno == ENOENT;
  const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const bool entriesOk = fd >= 0 && emptyDirectory(fd, label);
  return ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) == 0 && entriesOk;
}

OwnDir::~OwnDir() { close(); }

OwnDir::OwnDir(OwnDir&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

OwnDir& OwnDir::operator=(OwnDir&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void OwnDir::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string OwnDir::path(const std::string& name) const {
  const std::string folder = "/proc/self/fd/" + std::to_string(fd_);
  return name.empty() ? folder : folder + "/" + name;
}

bool OwnDir::open(int parentFd, const std::string& name, unsigned mode, const std::string& label,
                  std::string& error) {
  close();
  if (::mkdirat(parentFd, name.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
    error = "无法创建目录 " + label + ": " + std::strerror(errno);
    return false;
  }
  // Opened once, without following a link; all that is checked below is then this folder's.
  const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    struct stat st;
    const int err = errno;
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      error = "目录 " + label + " 是符号链接，拒绝使用: " + std::strerror(ELOOP);
    else if (err == ENOTDIR)
      error = label + " 不是目录: " + std::strerror(err);
    else
      error = "无法打开目录 " + label + ": " + std::strerror(err);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    error = "无法读取目录 " + label + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // Whoever owns a folder can rename or plant anything in it.
  if (st.st_uid != ::geteuid()) {
    error = "目录 " + label + " 属于其他用户 (uid " + std::to_string(st.st_uid) + ")，拒绝使用";
    ::close(fd);
    return false;
  }
  if ((st.st_mode & 07777) != mode && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    error = "无法设置目录 " + label + " 的权限: " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

// ---- the general text kit -----------------------------------------------------------

bool isillformat(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

char* strtrimr(char* text) {
  if (!text) return text;
  size_t n = std::strlen(text);
  while (n > 0 && isillformat(text[n - 1])) --n;
  text[n] = '\0';
  return text;
}

char* strtriml(char* text) {
  if (!text) return text;
  size_t skip = 0;
  while (text[skip] && isillformat(text[skip])) ++skip;
  if (skip) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
  return text;
}

char* strtrim(char* text) { return strtrimr(strtriml(text)); }

void ltrim(std::string& text, char c) {
  const size_t pos = text.find_first_not_of(c);
  text.erase(0, pos == std::string::npos ? text.size() : pos);
}

void rtrim(std::string& text, char c) {
  const size_t pos = text.find_last_not_of(c);
  text.erase(pos == std::string::npos ? 0 : pos + 1);
}

void trim(std::string& text, char c) {
  rtrim(text, c);
  ltrim(text, c);
}

int strtoint(const char* text, int n) {
  if (!text) return 0;
  unsigned int value = 0;
  for (int i = 0; i < n && text[i]; ++i) {
    if (text[i] >= '0' && text[i] <= '9') value = value * 10u + static_cast<unsigned>(text[i] - '0');
  }
  return static_cast<int>(value);
}

unsigned int strtohex(const char* text, int n) {
  if (!text) return 0;
  unsigned int value = 0;
  for (int i = 0; i < n && text[i]; ++i) {
    const int d = hexValue(text[i]);
    if (d >= 0) value = value * 16u + static_cast<unsigned>(d);
  }
  return value;
}

char digittochar(unsigned char v) {
  return v < 10 ? static_cast<char>('0' + v) : static_cast<char>(v + 55);
}

int strtocmd(const char* text, unsigned char*& out) {
  if (!text) text = "";
  const size_t full = std::strlen(text);
  const size_t n = lengthWithoutTrailingBlanks(text);
  out = new unsigned char[full + 1]();
  if (n == 0) return 0;
  const char last = text[n - 1];
  if (last == 'H' || last == 'h') {
    int count = 0;
    int digits = 0;  // digits in the byte at out[count]
    for (size_t i = 0; i + 1 < n; ++i) {
      const int d = hexValue(text[i]);
      if (d < 0) {
        if (digits) ++count, digits = 0;
        continue;
      }
      out[count] = static_cast<unsigned char>(digits ? out[count] * 16 + d : d);
      if (++digits == 2) ++count, digits = 0;
    }
    if (digits) ++count;
    return count;
  }
  if (last == 'B' || last == 'b') {
    int count = 0;
    int digits = 0;
    for (size_t i = n - 1; i-- > 0;) {
      const char c = text[i];
      if (c == ' ') {
        if (digits) ++count, digits = 0;
        continue;
      }
      if (c < '0' || c > '9') continue;
      const int d = c - '0';
      out[count] = static_cast<unsigned char>(digits ? out[count] | (d << 4) : d);
      if (++digits == 2) ++count, digits = 0;
    }
    if (digits) ++count;
    return count;
  }
  const unsigned long long v = std::strtoull(std::string(text, n).c_str(), nullptr, 10);
  const unsigned int value = static_cast<unsigned int>(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v);
  if (value <= 0xFF) {
    out[0] = static_cast<unsigned char>(value);
    return 1;
  }
  if (value <= 0xFFFF) {
    out[0] = static_cast<unsigned char>(value >> 8);
    out[1] = static_cast<unsigned char>(value);
    return 2;
  }
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
  return 4;
}

int asc_to_bcd(char* out, const char* digits) {
  if (!out || !digits) return 0;
  for (size_t i = 0; digits[i]; i += 2) {
    unsigned char b = static_cast<unsigned char>((digits[i] & 0x0F) << 4);
    if (digits[i + 1]) b |= static_cast<unsigned char>(digits[i + 1] & 0x0F);
    out[i / 2] = static_cast<char>(b);
    if (!digits[i + 1]) break;
  }
  return 0;
}

int asc_to_bcd_right(char* out, const char* digits, int n) {
  if (!out || !digits || n < 1) return 0;
  int o = 0;
  int i = 0;
  if (n % 2) {
    out[o++] = static_cast<char>(digits[0] & 0x0F);
    i = 1;
  }
  for (; i + 1 < n && digits[i] && digits[i + 1]; i += 2) {
    out[o++] = static_cast<char>(((digits[i] & 0x0F) << 4) | (digits[i + 1] & 0x0F));
  }
  return 0;
}

int asc_to_bcd_left(char* out, const char* digits, int n) {
  if (!out || !digits || n < 1) return 0;
  // An odd count leaves the low nibble of the last byte empty; clear that byte (and only
  // that byte: it is the last one the packed digits occupy).
  if (n % 2) out[n / 2] = 0;
  for (int i = 0; i < n && digits[i]; i += 2) {
    unsigned char b = static_cast<unsigned char>((digits[i] & 0x0F) << 4);
    if (i + 1 < n && digits[i + 1]) b |= static_cast<unsigned char>(digits[i + 1] & 0x0F);
    out[i / 2] = static_cast<char>(b);
    if (!digits[i + 1]) break;
  }
  return 0;
}

void hextobcd(unsigned char* buf, unsigned char n) {
  for (unsigned i = 0; buf && i < n; ++i) {
    buf[i] = static_cast<unsigned char>((buf[i] / 10) * 16 + buf[i] % 10);
  }
}

void bcdtohex(unsigned char* buf, unsigned char n) {
  for (unsigned i = 0; buf && i < n; ++i) {
    buf[i] = static_cast<unsigned char>((buf[i] >> 4) * 10 + (buf[i] & 0x0F));
  }
}

void InvertUint8(unsigned char* out, unsigned char* in) {
  unsigned char v = 0;
  for (int i = 0; i < 8; ++i) {
    if (*in & (1u << i)) v |= static_cast<unsigned char>(1u << (7 - i));
  }
  *out = v;
}

void InvertUint16(unsigned short* out, unsigned short* in) {
  unsigned short v = 0;
  for (int i = 0; i < 16; ++i) {
    if (*in & (1u << i)) v |= static_cast<unsigned short>(1u << (15 - i));
  }
  *out = v;
}

bool isHexDigtal(char c) { return hexValue(c) >= 0; }

bool isCharactor(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isTerminator(char c) { return !(isCharactor(c) || (c >= '0' && c <= '9')); }

bool isHexDigit(const char* text) {
  if (!text) return false;
  const size_t n = lengthWithoutTrailingBlanks(text);
  if (n < 2) return false;
  if (text[n - 1] == 'H' || text[n - 1] == 'h') {
    for (size_t i = 0; i + 1 < n; ++i) {
      if (!isHexDigtal(text[i])) return false;
    }
    return true;
  }
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && n > 2) {
    for (size_t i = 2; i < n; ++i) {
      if (!isHexDigtal(text[i])) return false;
    }
    return true;
  }
  return false;
}

bool isBCD(const char* text) {
  if (!text) return false;
  const size_t n = lengthWithoutTrailingBlanks(text);
  if (n < 2 || (text[n - 1] != 'B' && text[n - 1] != 'b')) return false;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

bool isDecimal(const char* text, bool& hasPoint) {
  hasPoint = false;
  if (!text || !*text) return false;
  for (size_t i = 0; text[i]; ++i) {
    const char c = text[i];
    if (c == '.') {
      if (i == 0 || hasPoint) return false;
      hasPoint = true;
    } else if (!((c >= '0' && c <= '9') || c == '-')) {
      return false;
    }
  }
  return true;
}

bool isInteger(const char* text) {
  bool hasPoint = false;
  return isDecimal(text, hasPoint) && !hasPoint;
}

std::string addHexPrefix(const std::string& text, char mark) {
  std::string out;
  bool inRun = false;
  for (char c : text) {
    if (isHexDigtal(c)) {
      out += c;
      inRun = true;
    } else if (inRun) {
      out += mark;
      out += ' ';
      inRun = false;
    }
  }
  if (inRun) out += mark;
  return out;
}

int hextostr(char* out, const unsigned char* in, int n) {
  if (!out || !in || n < 1) return 0;
  for (int i = 0; i < n; ++i) {
    out[2 * i] = kHexDigits[in[i] >> 4];
    out[2 * i + 1] = kHexDigits[in[i] & 0x0F];
  }
  return 2 * n;
}

std::vector<std::string> Split(const std::string& text, const std::string& delimiters) {
  std::vector<std::string> pieces;
  size_t start = text.find_first_not_of(delimiters);
  while (start != std::string::npos) {
    const size_t end = text.find_first_of(delimiters, start);
    pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = text.find_first_not_of(delimiters, end);
  }
  return pieces;
}

std::vector<std::string> Split(const char* text, const char* delimiters) {
  return Split(std::string(text ? text : ""), std::string(delimiters ? delimiters : ""));
}

}  // namespace utils
