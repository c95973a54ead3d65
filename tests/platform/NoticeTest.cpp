#include "platform/Notice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Event.h"

namespace {

constexpr uint32_t kBound = 10000;

// Installs a sink for one test and restores the previous one.
class NoticeTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::SetNoticeSink(
        [this](const std::string& caption, const std::string& text) { seen_.push_back(caption + "|" + text); });
  }
  void TearDown() override { platform::SetNoticeSink(previous_); }
  // What the sink has seen once everything raised has reached it.
  const std::vector<std::string>& Seen() {
    EXPECT_TRUE(platform::FlushNotices(kBound));
    return seen_;
  }
  std::vector<std::string> seen_;
  platform::NoticeSink previous_;
};

TEST_F(NoticeTest, GoesToTheSinkAndReturns) {
  platform::ShowNotice("Zelvo4", "Port COM3 not found");
  platform::ShowNotice("", std::string("nul\0inside", 10));
  EXPECT_EQ(Seen(), (std::vector<std::string>{"Zelvo4|Port COM3 not found", std::string("|nul\0inside", 11)}));
}

TEST_F(NoticeTest, SinkMayRaiseANoticeItself) {
  platform::SetNoticeSink([this](const std::string& caption, const std::string& text) {
    seen_.push_back(text);
    if (caption == "outer") platform::ShowNotice("inner", "from the sink");
  });
  platform::ShowNotice("outer", "first");
  EXPECT_EQ(Seen(), (std::vector<std::string>{"first", "from the sink"}));
}

TEST_F(NoticeTest, FailingSinkDoesNotReachTheCaller) {
  platform::SetNoticeSink([](const std::string&, const std::string&) { throw std::runtime_error("x"); });
  EXPECT_NO_THROW(platform::ShowNotice("a", "b"));
  EXPECT_TRUE(platform::FlushNotices(kBound));
}

TEST_F(NoticeTest, SetReturnsTheReplacedSink) {
  auto mine = platform::SetNoticeSink({});  // back to standard error
  ASSERT_TRUE(mine);
  mine("c", "t");
  EXPECT_EQ(seen_, std::vector<std::string>{"c|t"});
  EXPECT_FALSE(platform::SetNoticeSink(mine));
}

TEST_F(NoticeTest, WhatWasRaisedReachesTheSinkThatWasSetThen) {
  platform::ShowNotice("", "for the first");
  std::vector<std::string> second;
  platform::SetNoticeSink([&](const std::string&, const std::string& text) { second.push_back(text); });
  platform::ShowNotice("", "for the second");
  EXPECT_TRUE(platform::FlushNotices(kBound));
  EXPECT_EQ(seen_, std::vector<std::string>{"|for the first"});
  EXPECT_EQ(second, std::vector<std::string>{"for the second"});
}

// A sink that stops at its first notice until the test lets it go on.
struct StoppingSink {
  platform::Event entered{platform::Event::Mode::ManualReset};
  std::mutex gate;
  std::vector<std::string> texts;  // read after FlushNotices
  platform::NoticeSink Sink() {
    return [this](const std::string&, const std::string& text) {
      entered.Set();
      std::lock_guard g(gate);
      texts.push_back(text);
    };
  }
};

// The raising thread never waits for the sink, so a notice raised under a
// lock that the sink (or standard error's reader) needs holds nobody up.
TEST_F(NoticeTest, RaisingUnderALockTheSinkWaitsForReturnsAtOnce) {
  StoppingSink sink;
  platform::SetNoticeSink(sink.Sink());
  {
    std::lock_guard g(sink.gate);
    platform::ShowNotice("", "under the lock");
    ASSERT_TRUE(sink.entered.Wait(kBound));
    platform::ShowNotice("", "still under it");
  }
  EXPECT_TRUE(platform::FlushNotices(kBound));
  EXPECT_EQ(sink.texts, (std::vector<std::string>{"under the lock", "still under it"}));
}

TEST_F(NoticeTest, WhatFindsTheQueueFullIsLostAndTheNextSaysHowMany) {
  StoppingSink sink;
  platform::SetNoticeSink(sink.Sink());
  std::vector<std::string> meant;
  {
    std::unique_lock g(sink.gate);
    platform::ShowNotice("", "n0");
    ASSERT_TRUE(sink.entered.Wait(kBound));
    // Each text once, so none is held back as a flood.
    for (size_t i = 1; i <= platform::kMaxQueuedNotices + 5; ++i) {
      platform::ShowNotice("", "n" + std::to_string(i));
      if (i <= platform::kMaxQueuedNotices) meant.push_back("n" + std::to_string(i));
    }
  }
  EXPECT_TRUE(platform::FlushNotices(kBound));
  platform::ShowNotice("", "after");
  EXPECT_TRUE(platform::FlushNotices(kBound));
  meant.insert(meant.begin(), "n0");
  meant.push_back("after (5 earlier notices lost)");
  EXPECT_EQ(sink.texts, meant);
}

// ---- the rate a reader can follow

struct RateStep {
  int64_t at;
  const char* notice;            // nullptr: ask what is due
  std::vector<std::string> out;  // what passes (nothing: held) or is due
};

struct RateCase {
  const char* what;
  std::vector<RateStep> steps;
};

TEST(NoticeRate, AFloodOfOneNoticeIsHeldAndCounted) {
  const RateCase cases[] = {
      {"the first of a window pass, the rest are counted and told when it ends",
       {{0, "a", {"a"}},
        {1, "a", {"a"}},
        {2, "a", {"a"}},
        {3, "a", {}},
        {4, "a", {}},
        {999, nullptr, {}},
        {1000, nullptr, {"a (1 more)"}},
        {1001, "a", {"a"}},
        {1002, "a", {"a"}},
        {1003, "a", {}},
        {2003, nullptr, {"a"}},
        {5000, nullptr, {}}}},
      {"the next to pass after the window carries the count",
       {{0, "a", {"a"}},
        {0, "a", {"a"}},
        {0, "a", {"a"}},
        {10, "a", {}},
        {1500, "a", {"a (1 more)"}},
        {3000, nullptr, {}}}},
      {"notices are counted apart",
       {{0, "a", {"a"}},
        {0, "a", {"a"}},
        {0, "a", {"a"}},
        {0, "b", {"b"}},
        {0, "b", {"b"}},
        {0, "b", {"b"}},
        {5, "a", {}},
        {6, "b", {}},
        {6, "b", {}},
        {1000, nullptr, {"a", "b (1 more)"}}}},
      {"a slow repeat is never held",
       {{0, "a", {"a"}}, {600, "a", {"a"}}, {1200, "a", {"a"}}, {1800, "a", {"a"}}, {2400, "a", {"a"}}}},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.what);
    platform::NoticeRate rate;
    for (const RateStep& s : c.steps) {
      SCOPED_TRACE(s.at);
      std::vector<std::string> out;
      if (s.notice) {
        if (auto o = rate.Pass("cap", s.notice, s.at)) {
          EXPECT_EQ(o->caption, "cap");
          out.push_back(o->text);
        }
      } else {
        for (const auto& o : rate.Due(s.at)) out.push_back(o.text);
      }
      EXPECT_EQ(out, s.out);
    }
  }
}

TEST(NoticeRate, SaysWhenTheNextCountIsDue) {
  platform::NoticeRate rate;
  for (int i = 0; i < platform::NoticeRate::kPerWindow; ++i) rate.Pass("", "a", 100);
  EXPECT_EQ(rate.NextDue(), std::nullopt);
  EXPECT_FALSE(rate.Pass("", "a", 150));
  EXPECT_EQ(rate.NextDue(), 100 + platform::NoticeRate::kWindowMs);
}

TEST(NoticeRate, CaptionsTellNoticesApart) {
  platform::NoticeRate rate;
  for (int i = 0; i < platform::NoticeRate::kPerWindow; ++i) rate.Pass("one", "t", 0);
  EXPECT_FALSE(rate.Pass("one", "t", 0));
  EXPECT_TRUE(rate.Pass("two", "t", 0));
}

TEST(NoticeRate, AKindBeyondThoseKeptPassesUnheld) {
  platform::NoticeRate rate;
  for (size_t k = 0; k < platform::NoticeRate::kMaxKinds; ++k) {
    for (int i = 0; i <= platform::NoticeRate::kPerWindow; ++i) rate.Pass("", "k" + std::to_string(k), 0);
  }
  for (int i = 0; i <= platform::NoticeRate::kPerWindow; ++i) EXPECT_TRUE(rate.Pass("", "beyond", 0));
  // Once the held counts are said, their room is free again.
  EXPECT_EQ(rate.Due(platform::NoticeRate::kWindowMs).size(), platform::NoticeRate::kMaxKinds);
}

// Every notice of a flood is told: those that passed and the counts add up,
// in far fewer lines.
TEST_F(NoticeTest, AFloodReachesTheSinkAsAFewLinesThatCountIt) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> lines;
  size_t told = 0;
  platform::SetNoticeSink([&](const std::string&, const std::string& text) {
    std::lock_guard g(m);
    lines.push_back(text);
    size_t n = 1;
    if (const auto open = text.find(" ("); open != std::string::npos) n += std::stoul(text.substr(open + 2));
    told += n;
    cv.notify_all();
  });
  constexpr size_t kFlood = 5000;
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < kFlood; ++i) platform::ShowNotice("", "blockerror");
  const auto windows =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count() /
          platform::NoticeRate::kWindowMs +
      1;
  std::unique_lock g(m);
  // The last count is due when its window ends.
  ASSERT_TRUE(cv.wait_for(g, std::chrono::milliseconds(kBound), [&] { return told >= kFlood; })) << told;
  EXPECT_EQ(told, kFlood);
  EXPECT_LE(lines.size(), static_cast<size_t>((platform::NoticeRate::kPerWindow + 1) * (windows + 1)));
  EXPECT_EQ(lines.front(), "blockerror");
}

// ---- standard error

// Standard error on a pipe that nobody reads, filled to the brim; put back
// when the test ends.
class FullStandardError {
 public:
  FullStandardError() {
    saved_ = ::dup(STDERR_FILENO);
    int p[2];
    if (saved_ < 0 || ::pipe2(p, O_CLOEXEC) != 0) return;
    read_ = p[0];
    // Filled while it does not block, then blocking again, as most hosts
    // leave their standard error.
    const std::string chunk(4096, 'x');
    ::fcntl(p[1], F_SETFL, O_NONBLOCK);
    while (::write(p[1], chunk.data(), chunk.size()) > 0) {}
    while (::write(p[1], chunk.data(), 1) > 0) {}
    ok_ = ::fcntl(p[1], F_SETFL, 0) == 0 && ::dup2(p[1], STDERR_FILENO) == STDERR_FILENO;
    ::close(p[1]);
  }
  ~FullStandardError() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
    if (read_ >= 0) ::close(read_);
  }
  bool Ok() const { return ok_; }
  // Empties the pipe; returns what it held after the filling.
  std::string Drain() {
    std::string got;
    char buf[4096];
    const int flags = ::fcntl(read_, F_GETFL);
    ::fcntl(read_, F_SETFL, flags | O_NONBLOCK);
    for (ssize_t n; (n = ::read(read_, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::fcntl(read_, F_SETFL, flags);
    got.erase(0, got.find_first_not_of('x'));
    return got;
  }

 private:
  int saved_ = -1;
  int read_ = -1;
  bool ok_ = false;
};

TEST(NoticeToStandardError, AFullPipeLosesTheLineAndTheNextSaysSo) {
  auto previous = platform::SetNoticeSink({});
  {
    FullStandardError full;
    ASSERT_TRUE(full.Ok());
    platform::ShowNotice("Zelvo4", "one");
    platform::ShowNotice("Zelvo4", "two");
    // Handed on (and lost) without waiting for a reader.
    EXPECT_TRUE(platform::FlushNotices(kBound));
    EXPECT_FALSE(::fcntl(STDERR_FILENO, F_GETFL) & O_NONBLOCK);  // the host's descriptor as it was
    EXPECT_EQ(full.Drain(), "");
    platform::ShowNotice("Zelvo4", "three");
    EXPECT_TRUE(platform::FlushNotices(kBound));
    EXPECT_EQ(full.Drain(), "Zelvo4: three (2 earlier notices lost)\n");
  }
  platform::SetNoticeSink(previous);
}

}  // namespace
