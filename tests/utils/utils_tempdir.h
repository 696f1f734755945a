#pragma once

// A private temporary directory that the test works in. ctest runs many test programs
// at once in one working directory, and each may write log.txt there.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "utils/utils.h"

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/zorta_utils_XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made) path_ = made;
  }
  ~TempDir() {
    if (!path_.empty()) utils::removeDir(path_.c_str(), true);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Enters a fresh temporary directory for the lifetime of the object.
class InTempDir {
 public:
  InTempDir() {
    char buf[4096];
    if (::getcwd(buf, sizeof buf)) old_ = buf;
    if (!dir_.path().empty() && ::chdir(dir_.path().c_str()) != 0) ADD_FAILURE() << "chdir failed";
  }
  ~InTempDir() {
    if (!old_.empty() && ::chdir(old_.c_str()) != 0) ADD_FAILURE() << "chdir back failed";
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string old_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The permission bits of path itself (a link is not followed); -1 when it is missing.
inline int fileMode(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Runs body under each umask a program may be started with: none, the usual, a strict
// one; the test's own umask is restored after.
inline void underEachUmask(const std::function<void(mode_t)>& body) {
  const mode_t before = ::umask(0);
  for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    ::umask(mask);
    body(mask);
  }
  ::umask(before);
}
