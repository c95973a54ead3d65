#include "interfaces/If_PP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "platform/HostWindow.h"
#include "platform/Notice.h"
#include "support/PPBlocks.h"
#include "support/ScriptedController.h"

namespace {

using testsupport::Block;
using testsupport::Field;
using testsupport::ScriptedController;

constexpr uint32_t kBound = 10000;

// What the host's extended callback saw; it answers `answer` for status lines.
struct HostCallback {
  std::mutex lock;
  std::condition_variable cv;
  struct Call {
    std::string data;
    int32_t kind;
    std::thread::id thread;
  };
  std::vector<Call> calls;
  int32_t answer = 0;

  static int32_t Fct(const char* data, int32_t len, int32_t kind, void* self) {
    auto* me = static_cast<HostCallback*>(self);
    std::lock_guard<std::mutex> g(me->lock);
    me->calls.push_back({std::string(data, static_cast<size_t>(len)), kind, std::this_thread::get_id()});
    me->cv.notify_all();
    return kind == kCallBackPosStatusLine ? me->answer : 0;
  }
  bool WaitCalls(size_t n) {
    std::unique_lock<std::mutex> g(lock);
    return cv.wait_for(g, std::chrono::milliseconds(kBound), [&] { return calls.size() >= n; });
  }
};

// A line whose host callback is Host::Fct.
template <class Host>
struct PPLineOf : ::testing::Test {
  ScriptedController ctl;
  // Outlives the interface, whose delivery thread may still be calling it.
  Host host;
  TIFACE_PP iface{nullptr};

  void SetUp() override {
    iface.SetExtCallBackFct(&Host::Fct);
    iface.SetExtCallBackObjectPointer(&host);
    iface.Init(ctl.Path(), 115200);
  }
  // Waits until n unasked lines are queued.
  bool WaitQueued(size_t n) {
    for (int i = 0; i < 1000; ++i) {
      if (iface.QueuedLineCount() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};
using PPLine = PPLineOf<HostCallback>;

TEST_F(PPLine, ABlockReachesTheHostCallbackOnTheReceiveThread) {
  ctl.Send(Block(2, 2, {5, 0x8005},
                 Field(7, 5) + Field(std::bit_cast<uint32_t>(1.5f), 5) + Field(static_cast<uint32_t>(-3), 5) +
                     Field(std::bit_cast<uint32_t>(0.25f), 5)));
  ASSERT_TRUE(host.WaitCalls(1));
  std::lock_guard<std::mutex> g(host.lock);
  EXPECT_EQ(host.calls[0].data, "7\t1.5 \r\n-3\t0.25 \r\n");
  EXPECT_EQ(host.calls[0].kind, 2);
  EXPECT_NE(host.calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(iface.Counter(), 1);
}

// A host that sends the controller a command from its data callback and
// waits until it is out, as a host does through the command thread: the
// callback runs outside the receive side's lock, so the write goes through.
// (An answer cannot come while the callback holds the receive thread.)
struct SendingHost {
  TIFACE_PP* iface = nullptr;
  std::mutex lock;
  std::condition_variable cv;
  std::string outcome;
  static int32_t Fct(const char*, int32_t, int32_t kind, void* self) {
    auto* me = static_cast<SendingHost*>(self);
    if (kind != 1) return 0;
    std::string s = "sent";
    std::thread command([&] {
      try {
        me->iface->WriteString("!joy 0\r", false);
      } catch (const std::exception& e) {
        s = e.what();
      }
    });
    command.join();
    std::lock_guard<std::mutex> g(me->lock);
    me->outcome = s;
    me->cv.notify_all();
    return 0;
  }
};

TEST(PPLineHost, TheDataCallbackMayWaitForACommandOfTheSameLine) {
  ScriptedController ctl;
  TIFACE_PP iface(nullptr);
  SendingHost host;
  host.iface = &iface;
  iface.SetExtCallBackFct(&SendingHost::Fct);
  iface.SetExtCallBackObjectPointer(&host);
  iface.Init(ctl.Path(), 115200);
  ctl.Send(Block(1, 1, {5}, Field(1, 5)));
  {
    std::unique_lock<std::mutex> g(host.lock);
    ASSERT_TRUE(host.cv.wait_for(g, std::chrono::milliseconds(kBound), [&] { return !host.outcome.empty(); }));
    EXPECT_EQ(host.outcome, "sent");
  }
  ASSERT_TRUE(ctl.WaitForLines(1));
  EXPECT_EQ(ctl.Received(), std::vector<std::string>{"!joy 0"});
}

TEST_F(PPLine, ABlockOfKindZeroReachesNobodyAndAnswersStillFlow) {
  ctl.On("?x", Block(0, 1, {5}, Field(1, 5)) + "42\r");
  iface.WriteString("?x\r", false);
  iface.ReadWaitTimeRS232 = kBound;
  std::string s;
  iface.ReadString(s);
  EXPECT_EQ(s, "42\r");
  std::lock_guard<std::mutex> g(host.lock);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(iface.Counter(), 0);
}

TEST_F(PPLine, ABadBlockIsDroppedWithANoticeAndReceptionGoesOn) {
  std::mutex m;
  std::vector<std::string> notices;
  platform::SetNoticeSink([&](const std::string&, const std::string& text) {
    std::lock_guard<std::mutex> g(m);
    notices.push_back(text);
  });
  ctl.On("?x", Block(2, 1, {5}, Field(1, 5), 1) + "42\r");
  iface.WriteString("?x\r", false);
  iface.ReadWaitTimeRS232 = kBound;
  std::string s;
  iface.ReadString(s);
  platform::SetNoticeSink({});
  EXPECT_EQ(s, "42\r");
  std::lock_guard<std::mutex> g(m);
  EXPECT_EQ(notices, std::vector<std::string>{"blockerror"});
}

TEST_F(PPLine, AStatusLineIsSwallowedOrQueuedByTheCallbacksAnswer) {
  // The callback runs on the delivery thread, so a status line it leaves is
  // queued once it has returned: after the answers cut meanwhile.
  struct Row {
    int32_t answer;
    std::multiset<std::string> queued;
  } rows[] = {{TIFACE_PP::kStatusLineTaken, {"ok\r"}}, {0, {"@@@@@\r", "ok\r"}}};
  size_t calls = 0;
  for (const Row& r : rows) {
    {
      std::lock_guard<std::mutex> g(host.lock);
      host.answer = r.answer;
    }
    ctl.Send("@@@@@\rok\r");
    ASSERT_TRUE(host.WaitCalls(++calls));
    ASSERT_TRUE(WaitQueued(r.queued.size()));
    iface.ReadWaitTimeRS232 = kBound;
    std::multiset<std::string> read;
    std::string s;
    while (iface.QueuedLineCount() > 0) {
      iface.ReadString(s);
      read.insert(s);
    }
    EXPECT_EQ(read, r.queued) << r.answer;
    std::lock_guard<std::mutex> g(host.lock);
    EXPECT_EQ(host.calls.back().kind, kCallBackPosStatusLine);
    EXPECT_EQ(host.calls.back().data, "@@@@@\r");
  }
}

TEST_F(PPLine, AMoveGetsItsStatusLineWhateverTheCallbackSays) {
  host.answer = TIFACE_PP::kStatusLineTaken;
  ctl.On("!moa 1", "@@@@@\r");
  iface.InitWaitPosCmd();
  iface.WriteString("!moa 1\r", true);
  iface.ReadWaitTimeRS232 = kBound;
  std::string s;
  iface.WaitForPosCmd(s);
  EXPECT_EQ(s, "@@@@@\r");
}

struct LineFailures {
  std::mutex lock;
  std::condition_variable cv;
  std::vector<uint32_t> messages;
  LineFailures() {
    platform::SetHostWindowSink([this](uintptr_t, uint32_t msg, uintptr_t, intptr_t) {
      std::lock_guard<std::mutex> g(lock);
      messages.push_back(msg);
      cv.notify_all();
    });
  }
  ~LineFailures() { platform::SetHostWindowSink({}); }
  size_t Count() {
    std::lock_guard<std::mutex> g(lock);
    return messages.size();
  }
};

TEST_F(PPLine, AHangUpPostsTheLineFailureAndAnAbortDoesNot) {
  LineFailures posted;
  iface.SetAbortFlag(true);
  iface.SetAbortFlag(false);
  iface.FlushBuffer(0);
  // The line still works after the aborts.
  ctl.On("?x", "1\r");
  iface.WriteString("?x\r", false);
  iface.ReadWaitTimeRS232 = kBound;
  std::string s;
  iface.ReadString(s);
  EXPECT_EQ(s, "1\r");
  EXPECT_EQ(posted.Count(), 0u);

  ctl.HangUp();
  std::unique_lock<std::mutex> g(posted.lock);
  ASSERT_TRUE(posted.cv.wait_for(g, std::chrono::milliseconds(kBound), [&] { return !posted.messages.empty(); }));
  EXPECT_EQ(posted.messages, std::vector<uint32_t>{1438});
}

TEST_F(PPLine, InitSendsNothingAndWritesAreReported) {
  std::mutex m;
  std::vector<std::pair<int, std::string>> prot;
  iface.SetOnAddProtStr([&](TIFACE_GER*, int mode, const std::string& str) {
    std::lock_guard<std::mutex> g(m);
    prot.emplace_back(mode, str);
  });
  iface.WriteString("?ver\r", false);
  ASSERT_TRUE(ctl.WaitForLines(1));
  EXPECT_EQ(ctl.Received(), std::vector<std::string>{"?ver"});
  std::lock_guard<std::mutex> g(m);
  ASSERT_FALSE(prot.empty());
  EXPECT_EQ(prot.back().first, kProtSent);
}

// The controller answers "?q<n>" with "<n>" (and what wrap adds around it).
void AnswerNumbered(ScriptedController& ctl, std::function<std::string(const std::string&)> wrap) {
  ctl.Otherwise([wrap = std::move(wrap)](const std::string& line) -> std::optional<ScriptedController::Reply> {
    if (line.rfind("?q", 0) != 0) return std::nullopt;
    ScriptedController::Reply r;
    r.chunks = {wrap(line.substr(2) + "\r")};
    return r;
  });
}

// Writes a query and reads its answer within a generous bound: the answer,
// or the text of the error that came instead.
std::string Ask(TIFACE_PP& iface, const std::string& query, uint32_t readMs = 5000) {
  std::string s;
  try {
    iface.WriteString(query + "\r", false);
    iface.ReadWaitTimeRS232 = readMs;
    iface.ReadString(s);
  } catch (const std::exception& e) {
    s = e.what();
  }
  return s;
}

struct Notices {
  std::mutex lock;
  std::condition_variable cv;
  std::vector<std::string> texts;
  Notices() {
    platform::SetNoticeSink([this](const std::string&, const std::string& text) {
      std::lock_guard<std::mutex> g(lock);
      texts.push_back(text);
      cv.notify_all();
    });
  }
  ~Notices() { platform::SetNoticeSink({}); }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> g(lock);
    return cv.wait_for(g, std::chrono::milliseconds(kBound), [&] { return texts.size() >= n; });
  }
};

// Line noise and a block that never ends: the answers after them still come.
TEST_F(PPLine, AStrayENQOrAShortBlockNeverHoldsUpTheAnswersAfterIt) {
  std::string shortBlock = Block(1, 1, {5}, std::string(3000, '\x02'));
  shortBlock = shortBlock.substr(0, shortBlock.size() - 3001) + "\x02\x02\x02" + std::string(1, kPPBlockEnd);
  struct Row {
    const char* what;
    std::string noise;
  } rows[] = {{"a stray ENQ", std::string(1, kPPBlockStart)}, {"a short block", shortBlock}};
  AnswerNumbered(ctl, [](const std::string& answer) { return answer; });
  for (const Row& r : rows) {
    Notices notices;
    ctl.Send(r.noise);
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(Ask(iface, "?q" + std::to_string(n)), std::to_string(n) + "\r") << r.what;
    ASSERT_TRUE(notices.WaitFor(1)) << r.what;
    std::lock_guard<std::mutex> g(notices.lock);
    EXPECT_EQ(notices.texts, std::vector<std::string>{"blockerror"}) << r.what;
  }
  std::lock_guard<std::mutex> g(host.lock);
  EXPECT_TRUE(host.calls.empty());
}

// One command at a time, as the controller's command thread runs them; a
// caller waits for its command with a bound.
class OneAtATime {
 public:
  OneAtATime() : worker_([this] { Serve(); }) {}
  ~OneAtATime() {
    {
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
    }
    cv_.notify_all();
    worker_.join();
  }
  // True when fn ran to its end within the bound.
  bool Run(std::function<void()> fn) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    {
      std::lock_guard<std::mutex> g(lock_);
      jobs_.push_back([fn = std::move(fn), done] {
        fn();
        done->set_value();
      });
    }
    cv_.notify_all();
    return f.wait_for(std::chrono::milliseconds(kBound)) == std::future_status::ready;
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
      cv_.wait(g, [&] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      g.unlock();
      job();
      g.lock();
    }
  }
  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread worker_;
};

// A host that asks the controller for its position from the data callback
// (to plot it beside the data), through the one command thread.
struct AskingHost {
  TIFACE_PP* iface = nullptr;
  OneAtATime* commands = nullptr;
  std::mutex lock;
  std::condition_variable cv;
  int blocks = 0;
  std::string innerAnswer;
  bool innerEnded = false;

  static int32_t Fct(const char*, int32_t, int32_t kind, void* self) {
    auto* me = static_cast<AskingHost*>(self);
    if (kind != 1) return 0;
    {
      std::lock_guard<std::mutex> g(me->lock);
      if (me->blocks++ != 0) return 0;  // the first block asks once
    }
    auto answer = std::make_shared<std::string>();
    const bool ended = me->commands->Run([me, answer] { *answer = Ask(*me->iface, "?pos"); });
    std::lock_guard<std::mutex> g(me->lock);
    me->innerAnswer = ended ? *answer : "no end";
    me->innerEnded = ended;
    me->cv.notify_all();
    return 0;
  }
};

TEST(PPLineHost, ACallbackThatAsksTheSameControllerNeitherDeadlocksNorLosesAnAnswer) {
  ScriptedController ctl;
  OneAtATime commands;
  TIFACE_PP iface(nullptr);
  AskingHost host;
  host.iface = &iface;
  host.commands = &commands;
  iface.SetExtCallBackFct(&AskingHost::Fct);
  iface.SetExtCallBackObjectPointer(&host);
  iface.Init(ctl.Path(), 115200);
  // The answer and a block in one write.
  ctl.On("?pos", "1 2\r" + Block(1, 1, {5}, Field(7, 5)));
  std::string outer;
  EXPECT_TRUE(commands.Run([&] { outer = Ask(iface, "?pos"); }));
  EXPECT_EQ(outer, "1 2\r");
  {
    std::unique_lock<std::mutex> g(host.lock);
    ASSERT_TRUE(
        host.cv.wait_for(g, std::chrono::milliseconds(kBound), [&] { return host.blocks > 0 && host.innerEnded; }));
    EXPECT_EQ(host.innerAnswer, "1 2\r");
  }
  // And the line still serves the next caller.
  std::string later;
  EXPECT_TRUE(commands.Run([&] { later = Ask(iface, "?pos"); }));
  EXPECT_EQ(later, "1 2\r");
}

// A host whose data callback stops until the test lets it go on.
struct StalledHost {
  platform::Event release{platform::Event::Mode::ManualReset};
  std::atomic<int> calls{0};
  static int32_t Fct(const char*, int32_t, int32_t, void* self) {
    auto* me = static_cast<StalledHost*>(self);
    me->calls.fetch_add(1);
    me->release.Wait(20000);
    return 0;
  }
};

// n small blocks, each costing the courier its overhead more than its text:
// more of them than the bound holds when n is kFlood.
std::string SmallBlocks(size_t n) {
  const std::string one = Block(1, 1, {5}, Field(7, 5));
  std::string s;
  for (size_t i = 0; i < n; ++i) s += one;
  return s;
}
constexpr size_t kFlood = TIFACE_PP::kMaxPendingBytes / TIFACE_PP::kPendingItemBytes + 2000;
// The bound of a wait behind a flood: cutting and handing on so many blocks
// takes a while under the sanitizers.
constexpr uint32_t kFloodBound = 60000;

// A flood of blocks while the callback is stuck: what waits for it stays
// within its bytes, the oldest blocks going, and the answers among them come
// all the same.
TEST(PPLineHost, AFloodOfBlocksWithAStuckCallbackIsBoundedAndAnswersStillCome) {
  ScriptedController ctl;
  TIFACE_PP iface(nullptr);
  StalledHost host;
  std::mutex m;
  std::vector<std::string> prot;
  iface.SetOnAddProtStr([&](TIFACE_GER*, int mode, const std::string& str) {
    std::lock_guard<std::mutex> g(m);
    if (mode == kProtReceived) prot.push_back(str);
  });
  iface.SetExtCallBackFct(&StalledHost::Fct);
  iface.SetExtCallBackObjectPointer(&host);
  iface.Init(ctl.Path(), 115200);
  // Ten answers among blocks, more of them than the bound holds.
  const std::string some = SmallBlocks(kFlood / 20);
  AnswerNumbered(ctl, [some](const std::string& answer) { return some + answer + some; });
  size_t most = 0;
  for (int n = 1; n <= 10; ++n) {
    EXPECT_EQ(Ask(iface, "?q" + std::to_string(n), kFloodBound), std::to_string(n) + "\r");
    most = std::max(most, iface.PendingBlockBytes());
  }
  EXPECT_LE(most, TIFACE_PP::kMaxPendingBytes);
  EXPECT_GT(iface.DroppedBlockCount(), 0u);
  host.release.Set();
  for (uint32_t i = 0; i < kFloodBound / 10 && iface.PendingBlockCount() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(iface.PendingBlockCount(), 0u);
  std::lock_guard<std::mutex> g(m);
  bool told = false;
  for (const std::string& line : prot) told = told || line.find("older data blocks dropped]") != std::string::npos;
  EXPECT_TRUE(told);
}

// A burst of small blocks and status lines, far more than a callback that
// returns at once takes while they come: every one reaches it, in order.
TEST_F(PPLine, ABurstReachesAFastCallbackWhole) {
  std::string burst;
  std::vector<std::pair<int32_t, std::string>> sent;
  for (int i = 0; i < 50; ++i) {
    burst += Block(1, 1, {5}, Field(static_cast<uint64_t>(i), 5));
    sent.emplace_back(1, std::to_string(i) + " \r\n");
    burst += "@@@@" + std::to_string(i) + "\r";
    sent.emplace_back(kCallBackPosStatusLine, "@@@@" + std::to_string(i) + "\r");
  }
  ctl.Send(burst);
  ASSERT_TRUE(host.WaitCalls(sent.size()));
  std::lock_guard<std::mutex> g(host.lock);
  std::vector<std::pair<int32_t, std::string>> seen;
  for (const HostCallback::Call& c : host.calls) seen.emplace_back(c.kind, c.data);
  EXPECT_EQ(seen, sent);
  EXPECT_EQ(iface.DroppedBlockCount(), 0u);
}

// A host whose callback records what it gets and stops at the first call
// until the test lets it go on; it takes the status lines.
struct HeldHost {
  platform::Event release{platform::Event::Mode::ManualReset};
  std::mutex lock;
  std::condition_variable cv;
  std::vector<std::string> lines;  // the status lines, in order
  size_t calls = 0;
  static int32_t Fct(const char* data, int32_t len, int32_t kind, void* self) {
    auto* me = static_cast<HeldHost*>(self);
    {
      std::lock_guard<std::mutex> g(me->lock);
      if (kind == kCallBackPosStatusLine) me->lines.emplace_back(data, static_cast<size_t>(len));
      ++me->calls;
      me->cv.notify_all();
    }
    me->release.Wait(20000);
    return kind == kCallBackPosStatusLine ? TIFACE_PP::kStatusLineTaken : 0;
  }
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> g(lock);
    return cv.wait_for(g, std::chrono::milliseconds(kFloodBound), done);
  }
};

using PPLineHeld = PPLineOf<HeldHost>;

// Status lines may be answers: among blocks beyond the bound, with the
// callback stuck, every one still reaches it, in order.
TEST_F(PPLineHeld, StatusLinesAmongAFloodOfBlocksAreNeverDropped) {
  ctl.Send(SmallBlocks(1));
  ASSERT_TRUE(host.WaitFor([&] { return host.calls == 1; }));
  std::string flood;
  std::vector<std::string> sent;
  for (int i = 0; i < 40; ++i) {
    flood += SmallBlocks(kFlood / 40);
    sent.push_back("@@@@" + std::to_string(i) + "\r");
    flood += sent.back();
  }
  // The answer after the flood tells that all of it has been cut.
  AnswerNumbered(ctl, [flood](const std::string& answer) { return flood + answer; });
  EXPECT_EQ(Ask(iface, "?q1", kFloodBound), "1\r");
  EXPECT_GT(iface.DroppedBlockCount(), 0u);
  EXPECT_LE(iface.PendingBlockBytes(), TIFACE_PP::kMaxPendingBytes);
  host.release.Set();
  ASSERT_TRUE(host.WaitFor([&] { return host.lines.size() >= sent.size(); }));
  std::lock_guard<std::mutex> g(host.lock);
  EXPECT_EQ(host.lines, sent);
}

// Status lines beyond the bound, with the callback stuck: those that find no
// room go to the answers at once, and none is lost.
TEST_F(PPLineHeld, StatusLinesBeyondTheBoundGoToTheAnswers) {
  // Lines of 4000 bytes: the bound holds about 2000 of them.
  const std::string tail(3995, 'x');
  const size_t n = TIFACE_PP::kMaxPendingBytes / 4000 + 100;
  std::string flood;
  for (size_t i = 0; i < n; ++i) flood += "@@@@" + tail + "\r";
  ctl.Send(flood);
  // One is in the callback; the others wait for it or were queued.
  bool all = false;
  for (uint32_t i = 0; i < kFloodBound / 10 && !all; ++i) {
    all = iface.PendingBlockCount() + iface.QueuedLineCount() + 1 == n;
    if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(all);
  EXPECT_GT(iface.QueuedLineCount(), 0u);
  EXPECT_LE(iface.PendingBlockBytes(), TIFACE_PP::kMaxPendingBytes);
  const size_t queued = iface.QueuedLineCount();
  host.release.Set();
  ASSERT_TRUE(host.WaitFor([&] { return host.calls + queued == n; }));
  EXPECT_EQ(iface.DroppedBlockCount(), 0u);
  EXPECT_EQ(iface.DroppedLineCount(), 0u);
}

}  // namespace
