#include "utils/log.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "utils/errcode.h"
#include "utils_tempdir.h"

namespace {

const utils::Logger logger("TestLog");

void drainQueue() {
  ErrCode::ErrMsg msg;
  while (ErrCode::dequeMsg(msg)) {
  }
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

long long fileSize(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 ? st.st_size : -1;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    utils::LogFile::instance();  // the fresh-file reset is done; lines now append
    drainQueue();
    ErrCode::initErr();
  }
  InTempDir cwd_;
};

TEST_F(LogTest, LineFormatHasTimeNameLevelPlaceAndText) {
  const int line = __LINE__ + 1;
  LOG_WARN(logger) << "hello " << 42;
  const std::string text = readFile("log.txt");
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n');
  const std::regex re(
      "^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}  TestLog\\[WARN\\]log_test\\.cpp,TestBody,(\\d+):  "
      "hello 42\n$");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, re)) << text;
  EXPECT_EQ(std::stoi(m[1].str()), line);
}

TEST_F(LogTest, EveryLevelIsWrittenWithItsText) {
  LOG_DEBUG(logger) << "d";
  LOG_INFO(logger) << "i";
  LOG_WARN(logger) << "w";
  LOG_ERROR(logger) << "e";
  const std::vector<std::string> got = lines(readFile("log.txt"));
  ASSERT_EQ(got.size(), 4u);
  const char* want[] = {"[DEBUG]", "[INFO]", "[WARN]", "[ERROR]"};
  const char* text[] = {":  d", ":  i", ":  w", ":  e"};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NE(got[i].find(std::string("TestLog") + want[i]), std::string::npos) << got[i];
    EXPECT_EQ(got[i].substr(got[i].size() - 4), text[i]) << got[i];
  }
}

TEST_F(LogTest, LevelTextTable) {
  const struct {
    int level;
    const char* text;
  } cases[] = {{1, "INFO"}, {2, "DEBUG"}, {3, "WARN"}, {4, "ERROR"},
               {0, "INFO"}, {5, "INFO"}, {-1, "INFO"}, {0x81, "INFO"}};
  for (const auto& c : cases) {
    utils::Log log("L", c.level, "f.cpp", "fn", 1, true);  // toUi: nothing reaches the file
    EXPECT_STREQ(log.levelStr(), c.text) << c.level;
  }
  drainQueue();
}

TEST_F(LogTest, EmptyTextKeepsThePrefixAndNewline) {
  LOG_INFO(logger);
  utils::LogFile::flush();
  const std::string text = readFile("log.txt");
  const std::regex re("^\\S+ \\S+  TestLog\\[INFO\\]log_test\\.cpp,TestBody,\\d+:  \n$");
  EXPECT_TRUE(std::regex_match(text, re)) << text;
}

TEST_F(LogTest, FileLineBecomesTheCurrentError) {
  LOG_ERROR(logger) << "disk " << 7;
  EXPECT_EQ(ErrCode::getErr(), 4);
  EXPECT_EQ(ErrCode::getModule(), "TestLog");
  EXPECT_EQ(ErrCode::getErrString(), "disk 7");
  EXPECT_EQ(ErrCode::queuedCount(), 0u);
}

TEST_F(LogTest, ADebugLineDoesNotHideTheOutcomeBeforeIt) {
  LOG_INFO(logger) << "started";
  LOG_DEBUG(logger) << "timer made";
  EXPECT_EQ(ErrCode::getErr(), 1);
  EXPECT_EQ(ErrCode::getErrString(), "started");
  utils::LogFile::flush();
  EXPECT_NE(readFile("log.txt").find(":  timer made"), std::string::npos) << "still written";
}

TEST_F(LogTest, OperatorLinesAreQueuedInOrderAndNotWritten) {
  LOG_INFO(logger) << "to file";
  LOG_INFO_UI(logger) << "first";
  LOG_WARN_UI(logger) << "second " << 2;
  LOG_ERROR_UI(logger) << "third";
  utils::LogFile::flush();
  const std::string text = readFile("log.txt");
  EXPECT_EQ(lines(text).size(), 1u) << text;
  EXPECT_EQ(text.find("first"), std::string::npos);
  EXPECT_EQ(text.find("second"), std::string::npos);
  // The operator lines left the current error at the file line.
  EXPECT_EQ(ErrCode::getErr(), 1);
  EXPECT_EQ(ErrCode::getErrString(), "to file");

  const struct {
    unsigned short code;
    const char* text;
  } want[] = {{1, "first"}, {3, "second 2"}, {4, "third"}};
  for (const auto& w : want) {
    ErrCode::ErrMsg msg;
    ASSERT_TRUE(ErrCode::dequeMsg(msg));
    EXPECT_EQ(msg.code, w.code);
    EXPECT_EQ(msg.module, "TestLog");
    EXPECT_EQ(msg.text, w.text);
  }
  ErrCode::ErrMsg none;
  EXPECT_FALSE(ErrCode::dequeMsg(none));
}

TEST_F(LogTest, CopyCarriesTheTextSoFar) {
  utils::Log a("L", 1, "f.cpp", "fn", 3, true);
  a << "abc" << 5;
  utils::Log b(a);
  EXPECT_EQ(b.getStr(), "abc5");
  utils::Log c("M", 2, "g.cpp", "gn", 4, true);
  c << "zzz";
  c = a;
  EXPECT_EQ(c.getStr(), "abc5");
  EXPECT_STREQ(c.levelStr(), "INFO");
  drainQueue();
}

TEST_F(LogTest, RotationBoundary) {
  const struct {
    long long before;
    long long after;
  } cases[] = {
      {utils::LogFile::kMaxSize, utils::LogFile::kMaxSize + 4},  // exactly the limit: appended
      {utils::LogFile::kMaxSize + 1, 4},                         // one byte over: started anew
      {-1, 4},                                                   // missing: created
  };
  for (const auto& c : cases) {
    ::unlink("log.txt");
    if (c.before >= 0) {
      FILE* f = std::fopen("log.txt", "w");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
      ASSERT_EQ(::truncate("log.txt", c.before), 0);
    }
    utils::LogFile::writeOut("abc\n");
    EXPECT_EQ(fileSize("log.txt"), c.after) << c.before;
  }
}

TEST_F(LogTest, WriteOutAppendsTextUnchanged) {
  utils::LogFile::writeOut("one");
  utils::LogFile::writeOut(" two\n");
  EXPECT_EQ(readFile("log.txt"), "one two\n");
}

TEST_F(LogTest, AWarningIsOnDiskWithEverythingBeforeItWhenTheStatementReturns) {
  LOG_INFO(logger) << "first";
  LOG_DEBUG(logger) << "second";
  LOG_WARN(logger) << "third";
  const std::vector<std::string> got = lines(readFile("log.txt"));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_NE(got[0].find(":  first"), std::string::npos);
  EXPECT_NE(got[1].find(":  second"), std::string::npos);
  EXPECT_NE(got[2].find(":  third"), std::string::npos);
}

TEST_F(LogTest, ControlCharactersInTheTextCannotForgeLines) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"a\n2026-01-01 00:00:00  Admin[ERROR]x,y,1:  forged", "a\\n2026-01-01 00:00:00  Admin[ERROR]x,y,1:  forged"},
      {"cr\rtab\tnul" + std::string(1, '\0') + "end", "cr\\rtab\\tnul\\x00end"},
      {"bell\x07" "del\x7f", "bell\\x07del\\x7f"},
      {"端口 eth0 正常", "端口 eth0 正常"},
  };
  for (const auto& c : cases) {
    ::unlink("log.txt");
    LOG_ERROR(logger) << c.text;
    const std::vector<std::string> got = lines(readFile("log.txt"));
    ASSERT_EQ(got.size(), 1u) << c.written;
    const size_t at = got[0].find(":  ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(got[0].substr(at + 3), c.written);
    // The operator's own copy keeps the text as it was.
    EXPECT_EQ(ErrCode::getErrString(), c.text);
  }
}

TEST_F(LogTest, ANameTakenOverByAnotherFileIsReplacedNotFollowed) {
  const struct {
    const char* what;
    bool hardLink;
  } cases[] = {{"symlink", false}, {"hard link", true}};
  for (const auto& c : cases) {
    const std::string victim = "victim.txt";
    {
      FILE* f = std::fopen(victim.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs("keep me\n", f);
      std::fclose(f);
    }
    ::unlink("log.txt");
    if (c.hardLink)
      ASSERT_EQ(::link(victim.c_str(), "log.txt"), 0);
    else
      ASSERT_EQ(::symlink(victim.c_str(), "log.txt"), 0);
    LOG_ERROR(logger) << "after the plant";
    EXPECT_EQ(readFile(victim), "keep me\n") << c.what;
    struct stat st;
    ASSERT_EQ(::lstat("log.txt", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
    EXPECT_NE(readFile("log.txt").find("after the plant"), std::string::npos) << c.what;
    ::unlink(victim.c_str());
  }
}

// With detail lines on, the log dumps packets (a PAP password among them): it is its
// owner's only whatever the umask, and an older log left open to others is closed.
TEST_F(LogTest, TheLogIsReadableByItsOwnerOnlyWhateverTheUmask) {
  const mode_t before = ::umask(0);
  const struct {
    const char* what;
    mode_t left;  // 0: no log there before
  } cases[] = {{"no log yet", 0}, {"an older log open to all", 0666}, {"an older log of the group", 0640}};
  for (const auto& c : cases) {
    ::unlink("log.txt");
    if (c.left != 0) {
      FILE* f = std::fopen("log.txt", "w");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
      ASSERT_EQ(::chmod("log.txt", c.left), 0);
    }
    LOG_ERROR(logger) << "a line";
    struct stat st;
    ASSERT_EQ(::lstat("log.txt", &st), 0) << c.what;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;
    EXPECT_NE(readFile("log.txt").find("a line"), std::string::npos) << c.what;
  }
  ::umask(before);
}

TEST_F(LogTest, ALogRemovedByTheOperatorIsStartedAgain) {
  LOG_ERROR(logger) << "before";
  ASSERT_EQ(::rename("log.txt", "moved.txt"), 0);
  LOG_ERROR(logger) << "after";
  EXPECT_EQ(readFile("moved.txt").find("after"), std::string::npos);
  const std::vector<std::string> got = lines(readFile("log.txt"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find(":  after"), std::string::npos);
}

// The working folder may be one that another user can write. Whatever that user puts
// at the log's name stays theirs: root never writes, empties or removes it, and its
// lines go to a private file beside it instead.
constexpr uid_t kOther = 65534;
constexpr const char* kPlanted = "planted by another user\n";

bool needRoot() {
  if (::geteuid() == 0) return true;
  const char* ci = std::getenv("CI");
  if (ci && std::string(ci) == "true") ADD_FAILURE() << "root required under CI=true";
  return false;
}

// Runs steps as uid and gid 65534 in a child: true when they all worked.
bool asOtherUser(bool (*steps)()) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const bool ok = ::setgroups(0, nullptr) == 0 && ::setgid(kOther) == 0 && ::setuid(kOther) == 0 && steps();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The other user's plants at log.txt: a file open to all, a link to a file of root's.
bool plantFile() {
  const int fd = ::open("log.txt", O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return false;
  const bool ok = ::fchmod(fd, 0666) == 0 && ::write(fd, kPlanted, std::strlen(kPlanted)) > 0;
  ::close(fd);
  return ok;
}
bool plantLink() { return ::symlink("victim.txt", "log.txt") == 0; }
// ... put in place of root's log while the program runs.
bool replaceWithFile() { return ::rename("log.txt", "roots.txt") == 0 && plantFile(); }
bool replaceWithLink() { return ::rename("log.txt", "roots.txt") == 0 && plantLink(); }

struct Entry {
  bool exists = false, link = false;
  uid_t uid = 0;
  mode_t mode = 0;
  std::string text;
};

Entry entry(const std::string& path) {
  Entry e;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return e;
  e.exists = true;
  e.link = S_ISLNK(st.st_mode);
  e.uid = st.st_uid;
  e.mode = st.st_mode & 07777;
  if (!e.link) e.text = readFile(path);
  return e;
}

// The private logs beside log.txt ("log.txt.XXXXXX").
std::vector<std::string> privateLogs() {
  std::vector<std::string> out;
  DIR* d = ::opendir(".");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() == 14 && name.compare(0, 8, "log.txt.") == 0) out.push_back(name);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

const char kNotice[] = "log.txt 属于其他用户 (uid 65534)，不写入也不删除";

class ForeignLogTest : public LogTest {
 protected:
  void SetUp() override {
    if (!needRoot()) GTEST_SKIP() << "needs root (files of another user)";
    LogTest::SetUp();
    ASSERT_EQ(::chmod(".", 0777), 0);
    std::FILE* f = std::fopen("victim.txt", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("root only\n", f);
    std::fclose(f);
    ASSERT_EQ(::chmod("victim.txt", 0600), 0);
  }
};

// Replaced while the program runs (renamed away, another user's put in its place): the
// planted file or link stays as it was, the lines after it go to one private file, and
// that file rolls over past the limit as log.txt does.
TEST_F(ForeignLogTest, ALogReplacedByAnotherUsersFileIsLeftAloneAndTheLinesGoBesideIt) {
  const struct {
    const char* what;
    bool (*replace)();
    bool link;
  } cases[] = {{"a file open to all", replaceWithFile, false}, {"a link to root's file", replaceWithLink, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LOG_ERROR(logger) << "before";
    ASSERT_TRUE(asOtherUser(c.replace));
    LOG_ERROR(logger) << "after";
    LOG_ERROR(logger) << "again";

    auto plantUnchanged = [&] {
      const Entry planted = entry("log.txt");
      EXPECT_EQ(planted.uid, kOther);
      EXPECT_EQ(planted.link, c.link);
      if (!c.link) {
        EXPECT_EQ(planted.text, kPlanted);
        EXPECT_EQ(planted.mode, 0666u);
      }
      EXPECT_EQ(readFile("victim.txt"), "root only\n");
    };
    plantUnchanged();
    EXPECT_EQ(readFile("roots.txt").find("after"), std::string::npos) << "the renamed log is not ours any more";
    std::vector<std::string> logs = privateLogs();
    ASSERT_EQ(logs.size(), 1u);
    Entry own = entry(logs[0]);
    EXPECT_EQ(own.uid, ::geteuid());
    EXPECT_EQ(own.mode, 0600u);
    EXPECT_EQ(count(own.text, kNotice), 1u) << own.text;
    EXPECT_NE(own.text.find(logs[0]), std::string::npos) << "the line names the file";
    EXPECT_NE(own.text.find(":  after\n"), std::string::npos) << own.text;
    EXPECT_NE(own.text.find(":  again\n"), std::string::npos) << own.text;

    // Past the limit the private file is started over; the planted one still stays.
    LOG_ERROR(logger) << std::string(size_t(utils::LogFile::kMaxSize), 'x');
    LOG_ERROR(logger) << "rolled";
    plantUnchanged();
    logs = privateLogs();
    ASSERT_EQ(logs.size(), 1u) << "the full one went";
    own = entry(logs[0]);
    EXPECT_EQ(own.mode, 0600u);
    EXPECT_EQ(count(own.text, kNotice), 1u) << own.text;
    EXPECT_NE(own.text.find(":  rolled\n"), std::string::npos) << own.text;
    EXPECT_LT(own.text.size(), 1000u) << "started over";

    for (const std::string& name : {std::string("log.txt"), std::string("roots.txt"), logs[0]})
      ::unlink(name.c_str());
  }
}

// At the start of a run the log of the last one is removed: another user's file at the
// name is not, nor written; the run's lines go beside it.
TEST(ForeignLogAtStart, AnotherUsersFileAtTheNameIsLeftAloneAndTheRunLogsBesideIt) {
  if (!needRoot()) GTEST_SKIP() << "needs root (files of another user)";
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        std::string fault = "cannot set up";
        {
          InTempDir cwd;
          if (::chmod(".", 0777) == 0 && asOtherUser(plantFile)) {
            LOG_INFO(logger) << "new run";
            utils::LogFile::flush();
            const Entry planted = entry("log.txt");
            const std::vector<std::string> logs = privateLogs();
            const Entry own = logs.size() == 1 ? entry(logs[0]) : Entry();
            if (planted.text != kPlanted || planted.uid != kOther || planted.mode != 0666)
              fault = "the planted file changed: " + planted.text;
            else if (logs.size() != 1)
              fault = std::to_string(logs.size()) + " private logs";
            else if (own.uid != ::geteuid() || own.mode != 0600 || count(own.text, kNotice) != 1 ||
                     own.text.find(":  new run\n") == std::string::npos)
              fault = "the private log: " + own.text;
            else
              fault.clear();
          }
        }
        if (!fault.empty()) std::fprintf(stderr, "%s\n", fault.c_str());
        std::exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LogDebugSwitch, DetailLinesOnlyWhenSwitchedOn) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  const struct {
    const char* value;  // null: not set
    bool written;
  } cases[] = {{nullptr, false}, {"0", false}, {"1", true}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          if (c.value)
            ::setenv("ZORTA_LOG_DEBUG", c.value, 1);
          else
            ::unsetenv("ZORTA_LOG_DEBUG");
          int rc = 1;
          {
            InTempDir cwd;
            int formatted = 0;
            LOG_TRACE(logger) << "detail " << ++formatted;
            LOG_ERROR(logger) << "marker";
            const std::string text = readFile("log.txt");
            const bool seen = text.find("[DEBUG]") != std::string::npos &&
                              text.find("detail 1") != std::string::npos;
            // Off: the statement's text is not even formatted.
            if (seen == c.written && (formatted == 1) == c.written) rc = 0;
          }
          std::exit(rc);
        },
        ::testing::ExitedWithCode(0), "")
        << (c.value ? c.value : "unset");
  }
}

TEST(LogFreshRun, FirstLineOfARunStartsAFreshFile) {
  // A new process: the log-file singleton does not exist yet there.
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        int rc = 1;
        {
          InTempDir cwd;
          FILE* f = std::fopen("log.txt", "w");
          std::fputs("previous run\n", f);
          std::fclose(f);
          LOG_INFO(logger) << "new run";
          utils::LogFile::flush();
          const std::string text = readFile("log.txt");
          if (text.find("previous run") == std::string::npos &&
              text.find("new run") != std::string::npos)
            rc = 0;
        }
        std::exit(rc);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
