#include "utils/utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/operatortext.h"
#include "utils_tempdir.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The text in a heap block of exactly its length + 1, so that AddressSanitizer sees any
// read past the terminating NUL.
std::unique_ptr<char[]> exact(const std::string& s) {
  std::unique_ptr<char[]> p(new char[s.size() + 1]);
  std::memcpy(p.get(), s.c_str(), s.size() + 1);
  return p;
}

TEST(HexText, StrToHexCmdCases) {
  const struct {
    const char* text;
    size_t capacity;
    Bytes want;
    bool truncated;
  } cases[] = {
      {"0A 1", 16, {0x0A, 0x01}, false},
      {"1 2 3", 16, {0x01, 0x02, 0x03}, false},
      {"0aff", 16, {0x0A, 0xFF}, false},
      {"DEADbeef", 16, {0xDE, 0xAD, 0xBE, 0xEF}, false},
      {"  12,34;;56  ", 16, {0x12, 0x34, 0x56}, false},
      {"123", 16, {0x12, 0x03}, false},
      {"xyz", 16, {}, false},
      {"", 16, {}, false},
      {"A", 16, {0x0A}, false},
      {"0102030405", 3, {0x01, 0x02, 0x03}, true},  // over-long: cut at the capacity
      {"010203", 3, {0x01, 0x02, 0x03}, false},     // exactly fits
      {"01020", 2, {0x01, 0x02}, true},             // the trailing digit would not fit
      {"01", 0, {}, true},
  };
  for (const auto& c : cases) {
    auto text = exact(c.text);
    Bytes out(c.capacity + 4, 0xEE);  // guard bytes after the capacity
    bool truncated = !c.truncated;
    const int n = utils::strtohexcmd(text.get(), out.data(), c.capacity, &truncated);
    ASSERT_EQ(n, static_cast<int>(c.want.size())) << c.text;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n), c.want) << c.text;
    EXPECT_EQ(truncated, c.truncated) << c.text;
    for (size_t i = c.capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << c.text;
  }
}

TEST(HexText, StrToHexCmdStopsAtTheTerminator) {
  const char text[] = {'0', 'A', '\0', 'F', 'F', '\0'};
  unsigned char out[8];
  EXPECT_EQ(utils::strtohexcmd(text, out), 1);  // array form: capacity from the array
  EXPECT_EQ(out[0], 0x0A);
  unsigned char small[2];
  bool truncated = false;
  EXPECT_EQ(utils::strtohexcmd("AABBCC", small, &truncated), 2);
  EXPECT_TRUE(truncated);
}

TEST(HexText, HexCmdToStrCases) {
  const unsigned char bytes[] = {0x0A, 0xFF, 0x00, 0x5c};
  const struct {
    int length;
    char sep;
    const char* want;
  } cases[] = {
      {2, ' ', "0A FF"}, {2, 0, "0AFF"}, {4, '-', "0A-FF-00-5C"}, {1, ':', "0A"},
      {0, ' ', ""},      {-3, ' ', ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utils::hexcmdtostr(bytes, c.length, c.sep), c.want) << c.length;
  }
}

TEST(HexText, HexMacToStrCases) {
  const char mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(utils::hexmactostr(mac, 6), "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(utils::hexmactostr(mac, 6).size(), 17u);
  EXPECT_EQ(utils::hexmactostr(mac, 1), "00");
  EXPECT_EQ(utils::hexmactostr(mac, 0), "");
  EXPECT_EQ(utils::hexmactostr(mac, -1), "");
  const char high[] = {static_cast<char>(0xFF), static_cast<char>(0x80)};
  EXPECT_EQ(utils::hexmactostr(high, 2), "FF:80");
}

TEST(HexText, StrToHexMacCases) {
  const struct {
    const char* text;
    size_t capacity;
    Bytes want;
    bool truncated;
  } cases[] = {
      {"00:1a:2B", 6, {0x00, 0x1A, 0x2B}, false},
      {"00:1A:2B:3C:4D:5E", 6, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, false},
      {"00-1a-2b-3c-4d-5e", 6, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, false},
      {"00.1a 2b_3c", 6, {0x00, 0x1A, 0x2B, 0x3C}, false},
      {"00:1A:2B:3C:4D:5E:6F:70", 6, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, true},  // over-long
      {"00:1A:2B:3C:4D:5E:", 6, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, false},
      {"00:1", 6, {0x00}, false},   // a lone digit at the end is no byte
      {"00:", 6, {0x00}, false},
      {"0", 6, {}, false},
      {"", 6, {}, false},
      {"zz:11", 6, {}, false},      // not hex: nothing is made up
      {"11:g2:33", 6, {0x11}, false},
  };
  for (const auto& c : cases) {
    auto text = exact(c.text);
    std::vector<char> out(c.capacity + 4, static_cast<char>(0xEE));
    bool truncated = !c.truncated;
    const int n = utils::strtohexmac(text.get(), out.data(), c.capacity, &truncated);
    ASSERT_EQ(n, static_cast<int>(c.want.size())) << c.text;
    for (int i = 0; i < n; ++i) EXPECT_EQ(static_cast<unsigned char>(out[i]), c.want[i]) << c.text;
    EXPECT_EQ(truncated, c.truncated) << c.text;
    for (size_t i = c.capacity; i < out.size(); ++i) EXPECT_EQ(out[i], static_cast<char>(0xEE));
  }
  char mac[6];
  EXPECT_EQ(utils::strtohexmac(nullptr, mac), 0);
  // Round trip through the text form.
  const char bytes[] = {0x02, 0x00, 0x5E, 0x10, static_cast<char>(0xAB), static_cast<char>(0xCD)};
  const std::string text = utils::hexmactostr(bytes, 6);
  ASSERT_EQ(utils::strtohexmac(text.c_str(), mac), 6);
  EXPECT_EQ(std::memcmp(mac, bytes, 6), 0);
}

TEST(TimeText, NowMatchesTheLocalClock) {
  const std::string s = utils::nowtostr();
  EXPECT_TRUE(std::regex_match(s, std::regex("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}"))) << s;
  EXPECT_EQ(utils::todaytostr(), s.substr(0, 10));  // fails only across midnight
  const time_t t = 86400 * 365;
  struct tm local;
  localtime_r(&t, &local);
  char want[32];
  std::strftime(want, sizeof want, "%Y-%m-%d %H:%M:%S", &local);
  EXPECT_EQ(utils::timetostr(static_cast<long long>(t)), want);
}

// ---- directories --------------------------------------------------------------------

void touch(const std::string& path) { std::ofstream(path) << "x"; }

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(Directories, CreateDirMakesOneLevel) {
  TempDir tmp;
  const std::string a = tmp.file("a");
  EXPECT_TRUE(utils::createDir(a.c_str()));
  EXPECT_TRUE(utils::createDir(a.c_str()));  // exists already
  EXPECT_FALSE(utils::createDir(tmp.file("x/y/z").c_str()));  // no parents
  EXPECT_FALSE(exists(tmp.file("x")));
  EXPECT_TRUE(utils::existFile(a.c_str()));
  EXPECT_FALSE(utils::existFile(tmp.file("nothing").c_str()));
}

TEST(Directories, RemoveDirNestedAndSelf) {
  TempDir tmp;
  const std::string root = tmp.file("root");
  for (const char* d : {"", "/a", "/a/b", "/a/b/c", "/d"}) ASSERT_TRUE(utils::createDir((root + d).c_str()));
  for (const char* f : {"/f1", "/a/f2", "/a/b/f3", "/a/b/c/f4", "/d/.hidden"}) touch(root + f);

  EXPECT_TRUE(utils::removeDir(root.c_str(), false));
  EXPECT_TRUE(exists(root));
  EXPECT_FALSE(exists(root + "/a"));
  EXPECT_FALSE(exists(root + "/f1"));

  ASSERT_TRUE(utils::createDir((root + "/again").c_str()));
  EXPECT_TRUE(utils::removeDir(root.c_str(), true));
  EXPECT_FALSE(exists(root));
}

TEST(Directories, RemoveDirOnMissingDirectory) {
  TempDir tmp;
  EXPECT_TRUE(utils::removeDir(tmp.file("missing").c_str(), false));
  EXPECT_FALSE(utils::removeDir(tmp.file("missing").c_str(), true));
}

TEST(Directories, RemoveDirNeverFollowsALinkOutOfTheTree) {
  TempDir tmp;
  const std::string outside = tmp.file("outside");
  const std::string tree = tmp.file("tree");
  ASSERT_TRUE(utils::createDir(outside.c_str()));
  ASSERT_TRUE(utils::createDir((outside + "/sub").c_str()));
  touch(outside + "/keep");
  touch(outside + "/sub/keep2");
  ASSERT_TRUE(utils::createDir(tree.c_str()));
  ASSERT_TRUE(utils::createDir((tree + "/inner").c_str()));
  ASSERT_EQ(::symlink(outside.c_str(), (tree + "/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/keep").c_str(), (tree + "/inner/filelink").c_str()), 0);
  ASSERT_EQ(::symlink("/nonexistent/target", (tree + "/dangling").c_str()), 0);

  EXPECT_TRUE(utils::removeDir(tree.c_str(), true));
  EXPECT_FALSE(exists(tree));
  EXPECT_TRUE(exists(outside + "/keep"));
  EXPECT_TRUE(exists(outside + "/sub/keep2"));

  // A link given as the directory itself is not followed either.
  const std::string link = tmp.file("toplink");
  ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
  EXPECT_TRUE(utils::removeDir(link.c_str(), false));
  EXPECT_FALSE(utils::removeDir(link.c_str(), true));
  EXPECT_TRUE(exists(outside + "/keep"));
  EXPECT_TRUE(exists(outside + "/sub/keep2"));
}

TEST(Directories, RemoveDirKeepsGoingAfterAFailure) {
  // A read-only folder blocks the removal of its entries; everything else goes. Root
  // ignores permissions, so the removal runs in a child that is not root.
  TempDir tmp;
  const std::string root = tmp.file("root");
  for (const char* d : {"", "/a", "/locked", "/locked/inner", "/z"}) {
    ASSERT_TRUE(utils::createDir((root + d).c_str()));
  }
  for (const char* f : {"/a/f", "/locked/f", "/locked/inner/g", "/z/f", "/top"}) touch(root + f);
  const uid_t nobody = 65534;
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(::chown(tmp.path().c_str(), nobody, nobody), 0);
    for (const char* p : {"", "/a", "/locked", "/locked/inner", "/z", "/a/f", "/locked/f",
                          "/locked/inner/g", "/z/f", "/top"}) {
      ASSERT_EQ(::chown((root + p).c_str(), nobody, nobody), 0);
    }
  }
  ASSERT_EQ(::chmod((root + "/locked").c_str(), 0555), 0);

  ::testing::internal::CaptureStdout();
  int result = -1;
  if (asRoot) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
      ::_exit(utils::removeDir(root.c_str(), true) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not drop privileges";
    result = WEXITSTATUS(status);  // 0: the removal reported failure
  } else {
    result = utils::removeDir(root.c_str(), true) ? 1 : 0;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  ::chmod((root + "/locked").c_str(), 0755);

  EXPECT_EQ(result, 0) << "a failed entry must make the removal fail";
  EXPECT_TRUE(exists(root + "/locked/f"));
  EXPECT_TRUE(exists(root + "/locked/inner"));
  EXPECT_FALSE(exists(root + "/a"));
  EXPECT_FALSE(exists(root + "/z"));
  EXPECT_FALSE(exists(root + "/top"));
  EXPECT_NE(out.find("delete " + root + "/locked/f faild,"), std::string::npos) << out;
  EXPECT_NE(out.find("remove " + root + "/locked/inner faild,"), std::string::npos) << out;
  EXPECT_NE(out.find("remove " + root + "/locked faild,"), std::string::npos) << out;
}

// ---- the general kit ----------------------------------------------------------------

// Whether a path can be replaced or redirected by someone else: its file, and every
// folder on the way to it.
TEST(Directories, IsOwnPathLooksAtTheFileAndEveryFolderAbove) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (files of another user)";
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ::chmod(dir.path().c_str(), 0700);
  const std::string ours = dir.file("ours");
  const std::string theirs = dir.file("theirs");
  const std::string open = dir.file("open");
  const std::string sticky = dir.file("sticky");
  for (const std::string& d : {ours, theirs, open, sticky}) ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  std::ofstream(ours + "/file") << "x";
  std::ofstream(ours + "/given") << "x";
  ASSERT_EQ(::chown((ours + "/given").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::symlink("file", (ours + "/link").c_str()), 0);
  ASSERT_EQ(::symlink(theirs.c_str(), (ours + "/to-theirs").c_str()), 0);
  const struct {
    std::string path;
    bool own;
  } cases[] = {
      {ours + "/file", true},
      {ours + "/missing", true},
      {ours + "/missing-folder/missing", true},
      {sticky + "/missing", false},  // another user could make it first
      {ours + "/link", false},
      {ours + "/given", false},
      {theirs + "/missing", false},
      {theirs + "/sub/missing", false},
      {ours + "/to-theirs/missing", false},
      {open + "/missing", false},
      {"relative/path", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(utils::isOwnPath(c.path), c.own) << c.path;
}

// Who else could change what a path names, for a program to run, a folder programs
// come from and a settings file: every entry on the way and where links lead, with the
// reason naming the entry at fault.
TEST(Trust, OnlyRootOrThisUserCanChangeWhatIsRunOrRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (files of another user)";
  const uid_t other = 54321;  // no user of this machine's
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string d = dir.path();
  auto folder = [](const std::string& p, mode_t mode, uid_t owner = 0) {
    ASSERT_EQ(::mkdir(p.c_str(), mode), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;  // whatever the umask
    ASSERT_EQ(::chown(p.c_str(), owner, owner), 0) << p;
  };
  auto file = [](const std::string& p, mode_t mode, uid_t owner = 0) {
    std::ofstream(p) << "#!/bin/sh\n";
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
    ASSERT_EQ(::chown(p.c_str(), owner, owner), 0) << p;
  };
  auto link = [](const std::string& target, const std::string& p, uid_t owner = 0) {
    ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0) << p;
    ASSERT_EQ(::lchown(p.c_str(), owner, owner), 0) << p;
  };
  folder(d + "/ours", 0755);
  file(d + "/ours/tool", 0755);
  file(d + "/ours/open-tool", 0775);
  file(d + "/ours/their-tool", 0755, other);
  file(d + "/ours/conf", 0600);
  file(d + "/ours/open-conf", 0666);
  link("tool", d + "/ours/link-tool");
  link("../ours/./tool", d + "/ours/dotted-link");
  link(d + "/ours/their-tool", d + "/ours/link-to-theirs");
  link("tool", d + "/ours/their-link", other);
  link("loop-b", d + "/ours/loop-a");
  link("loop-a", d + "/ours/loop-b");
  folder(d + "/ours/sub", 0700);
  folder(d + "/group", 0775);
  file(d + "/group/tool", 0755);
  folder(d + "/sticky", 01777);
  file(d + "/sticky/tool", 0755);
  file(d + "/sticky/their-tool", 0755, other);
  folder(d + "/sticky/inner", 0755);
  file(d + "/sticky/inner/tool", 0755);
  folder(d + "/theirs", 0755, other);
  file(d + "/theirs/tool", 0755);
  folder(d + "/theirs/inner", 0755);
  file(d + "/theirs/inner/tool", 0755);
  link(d + "/theirs", d + "/ours/to-theirs");
  using utils::Trust;
  const struct {
    const char* name;
    std::string path;
    Trust use;
    std::string culprit;  // the entry the reason names; empty: trusted
    const char* what;     // and what it says of it
  } cases[] = {
      {"own tool", d + "/ours/tool", Trust::Program, "", ""},
      {"own tool through a link", d + "/ours/link-tool", Trust::Program, "", ""},
      {"a link with . and ..", d + "/ours/dotted-link", Trust::Program, "", ""},
      {"the path with . and ..", d + "/ours/sub/.././tool", Trust::Program, "", ""},
      {"group-writable tool", d + "/ours/open-tool", Trust::Program, d + "/ours/open-tool", "可被组或其他用户写入 (权限 0775)"},
      {"tool of another user", d + "/ours/their-tool", Trust::Program, d + "/ours/their-tool", "属于其他用户 (uid 54321)"},
      {"link to another user's tool", d + "/ours/link-to-theirs", Trust::Program, d + "/ours/their-tool", "属于其他用户 (uid 54321)"},
      {"link of another user", d + "/ours/their-link", Trust::Program, d + "/ours/their-link", "属于其他用户 (uid 54321)"},
      {"link loop", d + "/ours/loop-a", Trust::Program, d + "/ours/loop-a", "符号链接层数过多"},
      {"group-writable parent", d + "/group/tool", Trust::Program, d + "/group", "可被组或其他用户写入 (权限 0775)"},
      {"own tool in a sticky parent", d + "/sticky/tool", Trust::Program, "", ""},
      {"own tool below a sticky folder", d + "/sticky/inner/tool", Trust::Program, "", ""},
      {"their tool in a sticky parent", d + "/sticky/their-tool", Trust::Program, d + "/sticky/their-tool", "属于其他用户 (uid 54321)"},
      {"parent of another user", d + "/theirs/tool", Trust::Program, d + "/theirs", "属于其他用户 (uid 54321)"},
      {"folder above of another user", d + "/theirs/inner/tool", Trust::Program, d + "/theirs", "属于其他用户 (uid 54321)"},
      {"a link leading through their folder", d + "/ours/to-theirs/tool", Trust::Program, d + "/theirs", "属于其他用户 (uid 54321)"},
      {"missing tool", d + "/ours/none", Trust::Program, d + "/ours/none", "不存在"},
      {"a folder is no tool", d + "/ours/sub", Trust::Program, d + "/ours/sub", "不是普通文件"},
      {"relative path", "ours/tool", Trust::Program, "ours/tool", "不是绝对路径"},
      {"empty path", "", Trust::Program, "", "不是绝对路径"},
      {"own folder", d + "/ours", Trust::Folder, "", ""},
      {"the folder through .", d + "/ours/.", Trust::Folder, "", ""},
      {"sticky folder", d + "/sticky", Trust::Folder, d + "/sticky", "可被组或其他用户写入 (权限 1777)"},
      {"folder in a sticky folder", d + "/sticky/inner", Trust::Folder, "", ""},
      {"folder of another user", d + "/theirs", Trust::Folder, d + "/theirs", "属于其他用户 (uid 54321)"},
      {"a file is no folder", d + "/ours/tool", Trust::Folder, d + "/ours/tool", "不是目录"},
      {"own settings", d + "/ours/conf", Trust::Settings, "", ""},
      {"settings open to others", d + "/ours/open-conf", Trust::Settings, d + "/ours/open-conf", "可被组或其他用户写入 (权限 0666)"},
      {"settings of another user", d + "/ours/their-tool", Trust::Settings, d + "/ours/their-tool", "属于其他用户 (uid 54321)"},
      {"settings at a link", d + "/ours/link-tool", Trust::Settings, d + "/ours/link-tool", "是符号链接"},
      {"missing settings", d + "/ours/none", Trust::Settings, "", ""},
      {"missing folders", d + "/ours/new/layout/conf", Trust::Settings, "", ""},
      {"missing in a sticky folder", d + "/sticky/new/conf", Trust::Settings, d + "/sticky/new", "他人可抢先创建"},
      {"missing in a group-writable folder", d + "/group/conf", Trust::Settings, d + "/group", "可被组或其他用户写入 (权限 0775)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string why = utils::untrustedReason(c.path, c.use);
    if (c.culprit.empty() && std::string(c.what).empty()) {
      EXPECT_EQ(why, "");
      continue;
    }
    // The entry at fault comes first (a relative one quoted).
    EXPECT_LE(why.find(c.culprit), 1u) << why;
    EXPECT_NE(why.find(c.what), std::string::npos) << why;
    EXPECT_TRUE(testsupport::readsInChinese(why, {c.culprit, d + "/sticky", d, "uid"})) << why;
  }
  // The link's target is where the program really is.
  std::string resolved;
  EXPECT_EQ(utils::untrustedReason(d + "/ours/dotted-link", Trust::Program, &resolved), "");
  EXPECT_EQ(resolved, d + "/ours/tool");
  // Debian's own tshark, and the root folder.
  if (::access("/usr/bin/tshark", X_OK) == 0) {
    EXPECT_EQ(utils::untrustedReason("/usr/bin/tshark", Trust::Program), "");
  }
  EXPECT_EQ(utils::untrustedReason("/", Trust::Folder), "");
  EXPECT_EQ(utils::isOwnPath(d + "/ours/conf"), true);
  EXPECT_EQ(utils::isOwnPath(d + "/ours/open-conf"), false);
}

// A copy goes to an exclusive temporary beside the target, renamed over it when
// complete: a link at the target is replaced, never written through; a failed copy keeps
// the old target; the copy is its owner's only whatever the umask.
TEST(Directories, CopyFileReplacesTheTargetWholeAndPrivately) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string source = dir.file("capture.pcap");
  const std::string victim = dir.file("victim");
  const std::string target = dir.file("export.pcap");
  std::ofstream(source) << std::string(200000, 'c');
  std::ofstream(victim) << "keep me";
  ASSERT_EQ(::symlink(victim.c_str(), target.c_str()), 0);
  const mode_t before = ::umask(0);
  std::string error;
  ASSERT_TRUE(utils::copyFile(source, target, 0600, error)) << error;
  ::umask(before);
  EXPECT_EQ(readFile(victim), "keep me");
  struct stat st;
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(readFile(target), std::string(200000, 'c'));

  // Sources that are no file, or missing: refused with their name, the target kept.
  for (const std::string& bad : {dir.path(), dir.file("missing")}) {
    error.clear();
    EXPECT_FALSE(utils::copyFile(bad, target, 0600, error)) << bad;
    EXPECT_NE(error.find(bad), std::string::npos) << error;
    // The capture export shows it to the operator: in Chinese, with the system's reason.
    EXPECT_TRUE(testsupport::readsInChinese(error, {bad, std::strerror(ENOENT), std::strerror(EINVAL)})) << error;
    EXPECT_EQ(readFile(target), std::string(200000, 'c'));
  }
  EXPECT_EQ(readFile(dir.file("missing")), "");  // nothing made at a missing source
}

TEST(TextKit, TrimCases) {
  const struct {
    const char* in;
    const char* left;
    const char* right;
    const char* both;
  } cases[] = {
      {"  ab c \t\r\n", "ab c \t\r\n", "  ab c", "ab c"},
      {"", "", "", ""},
      {" \n ", "", "", ""},
      {"x", "x", "x", "x"},
  };
  for (const auto& c : cases) {
    std::string l = c.in, r = c.in, b = c.in;
    EXPECT_STREQ(utils::strtriml(&l[0]), c.left);
    EXPECT_STREQ(utils::strtrimr(&r[0]), c.right);
    EXPECT_STREQ(utils::strtrim(&b[0]), c.both);
  }
  std::string s = "xxabxx";
  utils::ltrim(s, 'x');
  EXPECT_EQ(s, "abxx");
  utils::rtrim(s, 'x');
  EXPECT_EQ(s, "ab");
  s = "--";
  utils::trim(s, '-');
  EXPECT_EQ(s, "");
  s = "-a-b-";
  utils::trim(s, '-');
  EXPECT_EQ(s, "a-b");
}

TEST(TextKit, NumberReaders) {
  EXPECT_EQ(utils::strtoint("1a2b3", 5), 123);
  EXPECT_EQ(utils::strtoint("12345", 3), 123);
  EXPECT_EQ(utils::strtoint("", 4), 0);
  EXPECT_EQ(utils::strtoint("99", 0), 0);
  EXPECT_EQ(utils::strtoint("12", 10), 12);  // n beyond the text stops at its end
  EXPECT_EQ(utils::strtohex("1f:Aa", 5), 0x1FAAu);
  EXPECT_EQ(utils::strtohex("ffff", 2), 0xFFu);
  const unsigned char vals[] = {0, 9, 10, 15};
  const char want[] = {'0', '9', 'A', 'F'};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(utils::digittochar(vals[i]), want[i]);
}

TEST(TextKit, StrToCmdCases) {
  const struct {
    const char* text;
    Bytes want;
  } cases[] = {
      {"1A2BH", {0x1A, 0x2B}},
      {"1a 2b 3h", {0x1A, 0x2B, 0x03}},
      {"1234B", {0x34, 0x12}},
      {"123b", {0x23, 0x01}},
      {"200", {200}},
      {"255  \t", {0xFF}},
      {"256", {0x01, 0x00}},
      {"65535", {0xFF, 0xFF}},
      {"65536", {0x00, 0x01, 0x00, 0x00}},
      {"4294967295", {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    unsigned char* out = nullptr;
    const int n = utils::strtocmd(c.text, out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Bytes(out, out + n), c.want) << c.text;
    delete[] out;
  }
}

TEST(TextKit, BcdCases) {
  char out[4] = {0x7F, 0x7F, 0x7F, 0x7F};
  utils::asc_to_bcd(out, "1234");
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x34);
  char right[3] = {0x7F, 0x7F, 0x7F};
  utils::asc_to_bcd_right(right, "123", 3);
  EXPECT_EQ(right[0], 0x01);
  EXPECT_EQ(right[1], 0x23);
  EXPECT_EQ(right[2], 0x7F);
  char left[3] = {0x7F, 0x7F, 0x7F};
  utils::asc_to_bcd_left(left, "123", 3);
  EXPECT_EQ(left[0], 0x12);
  EXPECT_EQ(left[1], 0x30);
  EXPECT_EQ(left[2], 0x7F);  // nothing written past the packed digits

  unsigned char buf[] = {0, 9, 10, 42, 99};
  utils::hextobcd(buf, 5);
  EXPECT_EQ(Bytes(buf, buf + 5), (Bytes{0x00, 0x09, 0x10, 0x42, 0x99}));
  utils::bcdtohex(buf, 5);
  EXPECT_EQ(Bytes(buf, buf + 5), (Bytes{0, 9, 10, 42, 99}));
}

TEST(TextKit, BitReversal) {
  const struct {
    unsigned char in, out;
  } cases8[] = {{0x01, 0x80}, {0x80, 0x01}, {0xF0, 0x0F}, {0xA5, 0xA5}, {0x12, 0x48}};
  for (const auto& c : cases8) {
    unsigned char in = c.in, out = 0;
    utils::InvertUint8(&out, &in);
    EXPECT_EQ(out, c.out);
  }
  unsigned short in = 0x0001, out = 0;
  utils::InvertUint16(&out, &in);
  EXPECT_EQ(out, 0x8000);
  in = 0x1234;
  utils::InvertUint16(&out, &in);
  EXPECT_EQ(out, 0x2C48);
}

TEST(TextKit, Classifiers) {
  const struct {
    const char* text;
    bool hex, bcd, decimal, point, integer;
  } cases[] = {
      {"1AH", true, false, false, false, false},
      {"1ah  ", true, false, false, false, false},
      {"0x1f", true, false, false, false, false},
      {"0X", false, false, false, false, false},
      {"0x1g", false, false, false, false, false},
      {"H", false, false, false, false, false},
      {"12B", false, true, false, false, false},
      {"12b\t", false, true, false, false, false},
      {"1BH", true, false, false, false, false},
      {"1aB", false, false, false, false, false},
      {"B", false, false, false, false, false},
      {"12.5", false, false, true, true, false},
      {"-12", false, false, true, false, true},
      {".5", false, false, false, false, false},
      {"1.2.3", false, false, false, true, false},
      {"", false, false, false, false, false},
      {"12", false, false, true, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utils::isHexDigit(c.text), c.hex) << c.text;
    EXPECT_EQ(utils::isBCD(c.text), c.bcd) << c.text;
    bool point = false;
    EXPECT_EQ(utils::isDecimal(c.text, point), c.decimal) << c.text;
    if (c.decimal) {
      EXPECT_EQ(point, c.point) << c.text;
    }
    EXPECT_EQ(utils::isInteger(c.text), c.integer) << c.text;
  }
  EXPECT_TRUE(utils::isHexDigtal('f'));
  EXPECT_FALSE(utils::isHexDigtal('g'));
  EXPECT_TRUE(utils::isCharactor('_'));
  EXPECT_FALSE(utils::isCharactor('5'));
  EXPECT_TRUE(utils::isTerminator(' '));
  EXPECT_FALSE(utils::isTerminator('_'));
  EXPECT_FALSE(utils::isTerminator('7'));
  EXPECT_TRUE(utils::isillformat('\r'));
  EXPECT_FALSE(utils::isillformat('a'));
}

TEST(TextKit, HexPrefixHexToStrAndSplit) {
  EXPECT_EQ(utils::addHexPrefix("1a,2b", 'H'), "1aH 2bH");
  EXPECT_EQ(utils::addHexPrefix(",,1a;;2b,", 'h'), "1ah 2bh ");
  EXPECT_EQ(utils::addHexPrefix("zz", 'H'), "");

  const unsigned char in[] = {0x0A, 0xFF};
  char out[5] = {'#', '#', '#', '#', '#'};
  EXPECT_EQ(utils::hextostr(out, in, 2), 4);
  EXPECT_EQ(std::string(out, 5), "0AFF#");
  EXPECT_EQ(utils::hextostr(out, in, 0), 0);

  const struct {
    const char* text;
    const char* delims;
    std::vector<std::string> want;
  } cases[] = {
      {"a,b;;c", ",;", {"a", "b", "c"}},
      {",,a,,", ",", {"a"}},
      {"", ",", {}},
      {"abc", "", {"abc"}},
      {",,,", ",", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utils::Split(c.text, c.delims), c.want) << c.text;
    EXPECT_EQ(utils::Split(std::string(c.text), std::string(c.delims)), c.want) << c.text;
  }
}

}  // namespace
