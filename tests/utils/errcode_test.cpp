#include "utils/errcode.h"

#include <gtest/gtest.h>

namespace {

void drainQueue() {
  ErrCode::ErrMsg msg;
  while (ErrCode::dequeMsg(msg)) {
  }
}

class ErrCodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drainQueue();
    ErrCode::initErr();
  }
};

TEST_F(ErrCodeTest, RoutesByTheOperatorBit) {
  const struct {
    unsigned short code;
    bool queued;
    int currentAfter;        // current error code afterwards
    unsigned short queuedAs; // code of the queued message
    bool kept;               // the operator's log keeps it (kKeep)
  } cases[] = {
      {1, false, 1, 0, false},    {2, false, 2, 0, false},    {4, false, 4, 0, false},
      {0x81, true, 0, 1, false},  {0x83, true, 0, 3, false},  {0x84, true, 0, 4, false},
      {ErrCode::kToUi | ErrCode::kKeep | 1, true, 0, 1, true},
  };
  for (const auto& c : cases) {
    ErrCode::initErr();
    ErrCode::setErr(c.code, "Mod", "text");
    EXPECT_EQ(ErrCode::getErr(), c.currentAfter) << c.code;
    ErrCode::ErrMsg msg;
    EXPECT_EQ(ErrCode::dequeMsg(msg), c.queued) << c.code;
    if (c.queued) {
      EXPECT_EQ(msg.code, c.queuedAs);
      EXPECT_EQ(msg.keep, c.kept) << c.code;
      EXPECT_EQ(msg.module, "Mod");
      EXPECT_EQ(msg.text, "text");
      EXPECT_EQ(ErrCode::getModule(), "");
    } else {
      EXPECT_EQ(ErrCode::getModule(), "Mod");
      EXPECT_EQ(ErrCode::getErrString(), "text");
    }
  }
}

TEST_F(ErrCodeTest, TextOnlySetterIsAnErrorWithoutModule) {
  ErrCode::setErr(3, "Earlier", "earlier");
  ErrCode::setErr("plain failure");
  const ErrCode::ErrMsg cur = ErrCode::currentErr();
  EXPECT_EQ(cur.code, 4);
  EXPECT_EQ(cur.module, "");
  EXPECT_EQ(cur.text, "plain failure");
}

TEST_F(ErrCodeTest, InitClearsTheSlot) {
  ErrCode::setErr(2, "M", "t");
  ErrCode::initErr();
  EXPECT_EQ(ErrCode::getErr(), 0);
  EXPECT_EQ(ErrCode::getModule(), "");
  EXPECT_EQ(ErrCode::getErrString(), "");
}

TEST_F(ErrCodeTest, QueueIsFirstInFirstOutAndDropsNothing) {
  const int n = 1000;
  for (int i = 0; i < n; ++i) ErrCode::setErr(0x81, "Q", std::to_string(i));
  EXPECT_EQ(ErrCode::queuedCount(), static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    ErrCode::ErrMsg msg;
    ASSERT_TRUE(ErrCode::dequeMsg(msg));
    EXPECT_EQ(msg.text, std::to_string(i));
  }
}

TEST_F(ErrCodeTest, EmptyQueueLeavesTheArgumentUntouched) {
  ErrCode::ErrMsg msg;
  msg.code = 9;
  msg.module = "keep";
  msg.text = "me";
  EXPECT_FALSE(ErrCode::dequeMsg(msg));
  EXPECT_EQ(msg.code, 9);
  EXPECT_EQ(msg.module, "keep");
  EXPECT_EQ(msg.text, "me");
}

}  // namespace
