#include "utils/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
