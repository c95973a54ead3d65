// The 32-bit controller object's own windows and log timer: each tick moves
// the log's lines into the windows and sends the newest error line to the
// host's main window; the timer runs from connect to disconnect, and it is
// stopped before its object goes, also when the host frees the object from
// its own window procedure.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/ZelvoControl.h"
#include "commandsets/LanguageTexts.h"
#include "common/ZvErrors.h"
#include "execution/CmdListFrm.h"
#include "execution/ControlWindows32.h"
#include "execution/Protu.h"
#include "execution/ZVLog.h"
#include "platform/HostWindow.h"
#include "platform/TextCodec.h"
#include "support/SerialRecord.h"
#include "support/WindowSandbox.h"
#include "tools/SimController.h"

namespace {

constexpr uint32_t kBound = 10000;

// Records what reaches the host's main window, the text copied during the
// call (the pointer is valid only then).
class SinkRecorder {
 public:
  struct Message {
    uintptr_t wnd;
    uint32_t msg;
    std::u16string text;
    intptr_t lParam;
  };
  SinkRecorder() {
    platform::SetHostWindowSink([this](uintptr_t wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
      Message m{wnd, msg, reinterpret_cast<const char16_t*>(wParam), lParam};
      if (onMessage) onMessage();
      // Notified under the lock: a test may end (and free this) as soon as
      // it sees the message, while the sending thread is still here.
      std::lock_guard<std::mutex> g(lock_);
      messages_.push_back(std::move(m));
      changed_.notify_all();
    });
  }
  ~SinkRecorder() { platform::SetHostWindowSink({}); }

  bool WaitFor(size_t n) {
    return WaitUntil([&](const std::vector<Message>& ms) { return ms.size() >= n; });
  }
  bool WaitUntil(const std::function<bool(const std::vector<Message>&)>& done) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(kBound), [&] { return done(messages_); });
  }
  std::vector<Message> Messages() {
    std::lock_guard<std::mutex> g(lock_);
    return messages_;
  }
  // Runs on the timer's thread inside the call, before the message counts
  // as received; set before the timer runs.
  std::function<void()> onMessage;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Message> messages_;
};

std::vector<std::string> ProtLines(TControlWindows& w) {
  std::vector<std::string> lines;
  w.WithWindowsForTest([&](TProt& p, TCmdListForm&) { lines = p.lbx_Protokoll.Lines(); });
  return lines;
}

TEST(LogTimer, TickMovesLinesAndSendsOnlyTheNewestError) {
  SinkRecorder sink;
  auto log = std::make_shared<TZVLog>(7);
  TControlWindows w(log, 7);
  w.SetMainWnd(0x1234);
  // Gathered while the timer is off: one tick takes them all.
  log->AddCmdStr("cmd line");
  log->AddErrorStr("first error");
  log->AddErrorStr("second error");
  w.SetTimerEnabled(true);
  ASSERT_TRUE(sink.WaitFor(1));
  // One further tick: the first error was never sent.
  ASSERT_TRUE(w.WaitForTicksForTest(1, kBound));
  const auto messages = sink.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].wnd, 0x1234u);
  EXPECT_EQ(messages[0].msg, 5147u);
  EXPECT_EQ(messages[0].text, u"second error");
  EXPECT_EQ(messages[0].lParam, 0);

  EXPECT_EQ(ProtLines(w), (std::vector<std::string>{"first error", "second error"}));
  w.WithWindowsForTest([](TProt& p, TCmdListForm& c) {
    EXPECT_FALSE(p.Visible()) << "hidden windows fill as well";
    EXPECT_EQ(c.lbx_Protokoll.Lines(), std::vector<std::string>{"cmd line"});
  });
  EXPECT_TRUE(log->GetProtList().empty());
}

TEST(LogTimer, WithoutMainWindowErrorsAreTakenAndDropped) {
  SinkRecorder sink;
  auto log = std::make_shared<TZVLog>(1);
  TControlWindows w(log, 1);
  log->AddErrorStr("dropped");
  w.SetTimerEnabled(true);
  ASSERT_TRUE(w.WaitForTicksForTest(1, kBound));
  w.SetMainWnd(99);
  ASSERT_TRUE(w.WaitForTicksForTest(1, kBound));
  EXPECT_TRUE(sink.Messages().empty());
  log->AddErrorStr("sent");
  ASSERT_TRUE(sink.WaitFor(1));
  EXPECT_EQ(sink.Messages()[0].text, u"sent");
}

// With nobody to take the host window's messages, the protocol keeps the
// event; it reaches the window at a later tick.
TEST(LogTimer, WithoutReceiverTheMessageBecomesAProtocolLine) {
  auto log = std::make_shared<TZVLog>(1);
  TControlWindows w(log, 1);
  w.SetMainWnd(0x1234);
  log->AddErrorStr("no receiver");
  w.SetTimerEnabled(true);
  std::vector<std::string> lines;
  for (int tick = 0; tick < 40 && lines.size() < 2; ++tick) {
    ASSERT_TRUE(w.WaitForTicksForTest(1, kBound));
    lines = ProtLines(w);
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "no receiver");
  // After the protocol's time stamp.
  EXPECT_TRUE(lines[1].ends_with(std::string(" ") + kNewErrorProtText + "no receiver")) << lines[1];
}

TEST(LogTimer, SwitchedOffMovesNothing) {
  auto log = std::make_shared<TZVLog>(1);
  TControlWindows w(log, 1);
  w.SetTimerEnabled(true);
  ASSERT_TRUE(w.WaitForTicksForTest(1, kBound));
  w.SetTimerEnabled(false);
  EXPECT_FALSE(w.TimerEnabled());
  log->AddErrorStr("waits for the next connect");
  EXPECT_FALSE(w.WaitForTicksForTest(1, 3 * TControlWindows::kTickMs));
  EXPECT_TRUE(ProtLines(w).empty());
  EXPECT_EQ(log->GetProtList(), std::vector<std::string>{"waits for the next connect"});
}

// The host's window procedure frees the object while the tick calls it: the
// tick's thread ends on its own afterwards, touching nothing of the object.
TEST(LogTimer, HostFreesTheObjectFromItsWindowProcedure) {
  SinkRecorder sink;
  auto log = std::make_shared<TZVLog>(1);
  auto w = std::make_unique<TControlWindows>(log, 1);
  sink.onMessage = [&] { w.reset(); };
  w->SetMainWnd(5);
  log->AddErrorStr("free me");
  w->SetTimerEnabled(true);
  ASSERT_TRUE(sink.WaitFor(1));  // after the call has freed it
  EXPECT_EQ(w, nullptr);
}

// ---- The controller object

class ControllerWindows : public ::testing::Test {
 protected:
  testsupport::WindowSandbox sandbox;
  SinkRecorder sink;
};

TEST_F(ControllerWindows, ShowingWhileNotConnectedShowsAndAnswers4006) {
  TZelvoControl ctl(nullptr);
  EXPECT_EQ(ctl.SetShowProt(true), kZvErrNotConnected);
  EXPECT_EQ(ctl.SetShowCmdList(true), kZvErrNotConnected);
  ctl.Windows().WithWindowsForTest([](TProt& p, TCmdListForm& c) {
    EXPECT_TRUE(p.Visible());
    EXPECT_TRUE(p.Initialized) << "settings loaded before the window shows";
    EXPECT_TRUE(c.Visible());
  });
  uint64_t prot = 0, cmdList = 0;
  EXPECT_EQ(ctl.GetProtWnd(prot), 0);
  EXPECT_EQ(ctl.GetCmdListWnd(cmdList), 0);
  EXPECT_NE(prot, 0u);
  EXPECT_NE(cmdList, 0u);
  EXPECT_NE(prot, cmdList);
}

TEST_F(ControllerWindows, TitlesCarryEachObjectsRunningNumber) {
  TZelvoControl first(nullptr);
  TZelvoControl second(nullptr);
  first.SetLanguage("ENG");
  second.SetLanguage("ENG");
  first.SetLanguage("ENG");
  for (TZelvoControl* c : {&first, &second}) {
    const std::string number = " - " + std::to_string(c->LogNumber());
    c->Windows().WithWindowsForTest([&](TProt& p, TCmdListForm& l) {
      EXPECT_EQ(p.Caption(), GetLanguageText(ltProtCaption) + number);
      EXPECT_EQ(l.Caption(), GetLanguageText(ltCmdListCaption) + number);
    });
  }
  EXPECT_EQ(second.LogNumber(), first.LogNumber() + 1);
}

// A failed connect leaves the timer running: its error line reaches the
// protocol window and the host's main window; the disconnect stops it.
TEST_F(ControllerWindows, FailedConnectReportsThroughTheTimer) {
  TZelvoControl ctl(nullptr);
  ctl.SetMainWnd(0x77);
  TZV_ControlInitPar par = testsupport::SerialRecord((sandbox.Root() / "no-such-port").string());
  par.ShowProt = -1;
  ctl.ConnectEx(par);
  EXPECT_EQ(par.ErrorCode, kZvErrIfaceStart);
  EXPECT_TRUE(ctl.Windows().TimerEnabled());
  // A tick that starts after the connect returned holds every line of it.
  ASSERT_TRUE(ctl.Windows().WaitForTicksForTest(1, kBound));
  // The error line and the system's reason after it.  A tick may fall
  // between the two, and the reason then comes in a message of its own: the
  // newest line is the last one sent.
  const std::vector<std::string> lines = ProtLines(ctl.Windows());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].rfind("Fehler:", 0), 0u);
  const std::u16string newest = platform::Utf8ToUtf16(lines.back());
  EXPECT_TRUE(sink.WaitUntil([&](const auto& ms) { return !ms.empty() && ms.back().text == newest; }));
  for (const auto& m : sink.Messages()) EXPECT_EQ(m.wnd, 0x77u);

  ctl.Disconnect();
  EXPECT_FALSE(ctl.Windows().TimerEnabled());
  ctl.Windows().WithWindowsForTest([](TProt& p, TCmdListForm& c) {
    EXPECT_FALSE(p.Visible());
    EXPECT_FALSE(c.Visible());
  });
}

// Connected to the simulated controller over a pseudo-terminal: the windows
// show as the record says, and a disconnect ends while the host's window
// procedure still holds a tick's message (it never waits for the host).
TEST_F(ControllerWindows, DisconnectDoesNotWaitForTheHostsWindowProcedure) {
  simctl::PtyServer sim(*simctl::FindModel("zv4"), 100);
  TZelvoControl ctl(nullptr);
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first{true};
  sink.onMessage = [&] {
    if (!first.exchange(false)) return;
    entered.set_value();
    released.wait();
  };
  TZV_ControlInitPar par = testsupport::SerialRecord(sim.Path());
  par.ShowProt = -1;
  ctl.ConnectEx(par);
  ASSERT_EQ(par.ErrorCode, 0);
  EXPECT_EQ(par.ControlType, 6);
  ctl.Windows().WithWindowsForTest([](TProt& p, TCmdListForm& c) {
    EXPECT_TRUE(p.Visible());
    EXPECT_FALSE(c.Visible());
  });
  ctl.SetMainWnd(1);
  ctl.Log().AddErrorStr("held by the host");
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);

  auto disconnect = std::async(std::launch::async, [&] { ctl.Disconnect(); });
  const bool ended = disconnect.wait_for(std::chrono::milliseconds(kBound)) == std::future_status::ready;
  release.set_value();
  EXPECT_TRUE(ended);
  disconnect.get();
  EXPECT_FALSE(ctl.Windows().TimerEnabled());
  EXPECT_FALSE(ctl.ConnectedRead());
}

}  // namespace
