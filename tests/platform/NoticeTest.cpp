#include "platform/Notice.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Installs a sink for one test and restores the previous one.
class NoticeTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::SetNoticeSink([this](const std::string& caption, const std::string& text) {
      seen_.push_back(caption + "|" + text);
    });
  }
  void TearDown() override { platform::SetNoticeSink(previous_); }
  std::vector<std::string> seen_;
  platform::NoticeSink previous_;
};

TEST_F(NoticeTest, GoesToTheSinkAndReturns) {
  platform::ShowNotice("Zelvo4", "Port COM3 not found");
  platform::ShowNotice("", std::string("nul\0inside", 10));
  EXPECT_EQ(seen_, (std::vector<std::string>{"Zelvo4|Port COM3 not found", std::string("|nul\0inside", 11)}));
}

TEST_F(NoticeTest, SinkMayRaiseANoticeItself) {
  platform::SetNoticeSink([this](const std::string& caption, const std::string& text) {
    seen_.push_back(text);
    if (caption == "outer") platform::ShowNotice("inner", "from the sink");
  });
  platform::ShowNotice("outer", "first");
  EXPECT_EQ(seen_, (std::vector<std::string>{"first", "from the sink"}));
}

TEST_F(NoticeTest, FailingSinkDoesNotReachTheCaller) {
  platform::SetNoticeSink([](const std::string&, const std::string&) { throw std::runtime_error("x"); });
  EXPECT_NO_THROW(platform::ShowNotice("a", "b"));
}

TEST_F(NoticeTest, SetReturnsTheReplacedSink) {
  auto mine = platform::SetNoticeSink({});  // back to standard error
  ASSERT_TRUE(mine);
  mine("c", "t");
  EXPECT_EQ(seen_, std::vector<std::string>{"c|t"});
  EXPECT_FALSE(platform::SetNoticeSink(mine));
}

}  // namespace
