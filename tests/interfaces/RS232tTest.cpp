#include "interfaces/if_RS232t.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "interfaces/If_PP.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "support/ExpectRaises.h"
#include "support/PPBlocks.h"
#include "support/ScriptedController.h"
#include "support/TempDir.h"

namespace {

using testsupport::ScriptedController;
using Reply = ScriptedController::Reply;

using testsupport::ExpectRaises;

TEST(RS232StatusLine, TellsStatusLinesFromAnswers) {
  struct Row {
    std::string line;
    bool status;
  } rows[] = {
      {"@@@@\r", true},   {"-@AC\r", true},     {"DFJS\r", true},  {"TT@@x\r", true},
      {":MMMM\r", true},  {":-@M-\r", true},    {":MMM\r", false}, {"@@@\r", false},
      {"@@@@", false},    {"12 34\r", false},   {"@@X@\r", false}, {":AAAA\r", false},
      {"", false},        {":", false},         {"M@@@\r", false}, {std::string("@@@\0\r", 5), false},
  };
  for (const Row& r : rows) EXPECT_EQ(IsRS232StatusLine(r.line), r.status) << r.line;
}

TEST(RS232LineCutter, CutsAtCrKeepsTheRestAndRefusesOverlongLines) {
  struct Row {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;  // "" = a refused line
    size_t pending;
  } rows[] = {
      {{"ab\r"}, {"ab\r"}, 0},
      {{"a", "b", "\r"}, {"ab\r"}, 0},
      {{"one\rtwo\rthr"}, {"one\r", "two\r"}, 3},
      {{"\r\r"}, {"\r", "\r"}, 0},
      {{std::string("\0\n\x1b\r", 4)}, {std::string("\0\n\x1b\r", 4)}, 0},
      {{"12345678\rok\r"}, {"", "ok\r"}, 0},          // 9 bytes with the CR: too long
      {{"1234567\r"}, {"1234567\r"}, 0},               // exactly the limit
      {{"123456789", "abc", "\rok\r"}, {"", "ok\r"}, 0}, // refused while it grows
  };
  for (const Row& r : rows) {
    TRS232LineCutter cutter(8);
    std::vector<std::string> got;
    for (const std::string& c : r.chunks) cutter.Feed(c, [&](std::string l) { got.push_back(std::move(l)); });
    EXPECT_EQ(got, r.lines) << r.chunks[0];
    EXPECT_EQ(cutter.Pending(), r.pending) << r.chunks[0];
  }
}

TEST(RS232Init, RefusesWhatCannotServeAsAPort) {
  testsupport::TempDir dir;
  ScriptedController ctl;
  struct Row {
    std::string port;
    uint32_t baud;
    const char* text;
  } rows[] = {
      {(dir / "none").string(), 9600, rs232text::kOpen},
      {dir.Write("file", "").string(), 9600, rs232text::kNotComm},
      {ctl.Path(), 0, rs232text::kInit},
  };
  for (const Row& r : rows) {
    TIFACE_RS232T iface(nullptr);
    ExpectRaises<EInitIFACE>([&] { iface.Init(r.port, r.baud, false); }, r.text);
  }
  // Exclusive: a second interface cannot take a port in use.
  TIFACE_RS232T first(nullptr);
  first.Init(ctl.Path(), 9600, false);
  TIFACE_RS232T second(nullptr);
  ExpectRaises<EInitIFACE>([&] { second.Init(ctl.Path(), 9600, false); }, rs232text::kOpen);
}

TEST(RS232Init, SendsTheHandshakeLineOfItsMode) {
  // 14400 is no rate of the fixed list; adapters take it all the same.
  for (auto [rtscts, baud] : {std::pair{false, 14400u}, std::pair{true, 115200u}}) {
    ScriptedController ctl;
    TIFACE_RS232T iface(nullptr);
    iface.Init(ctl.Path(), baud, rtscts);
    ASSERT_TRUE(ctl.WaitForLines(1));
    EXPECT_EQ(ctl.Received()[0], rtscts ? "!cts 1" : "!cts 0");
    EXPECT_EQ(iface.ReadWaitTimeRS232, 5000u);
  }
}

// An interface on a fresh scripted controller, with the protocol recorded.
struct Serial : ::testing::Test {
  ScriptedController ctl;
  TIFACE_RS232T iface{nullptr};
  std::mutex protLock;
  std::vector<std::pair<int, std::string>> prot;

  void SetUp() override {
    iface.Init(ctl.Path(), 115200, false);
    ASSERT_TRUE(ctl.WaitForLines(1));  // "!cts 0"
    iface.SetOnAddProtStr([this](TIFACE_GER*, int mode, const std::string& s) {
      std::lock_guard<std::mutex> g(protLock);
      prot.emplace_back(mode, s);
    });
    iface.ReadWaitTimeRS232 = 10000;
  }
  // Waits until n answer lines wait in the interface's queue.
  bool WaitQueued(size_t n) {
    return WaitUntil([&] { return iface.QueuedLineCount() >= n; });
  }
  // Until every reply owed after an early end has come (and was dropped).
  bool WaitOwedNothing() {
    return WaitUntil([&] { return iface.OwedLineCount() == 0; });
  }
  template <class Done>
  static bool WaitUntil(Done done) {
    uint32_t t0 = platform::TickCount();
    while (!done()) {
      if (platform::TicksSince(t0) > 10000) return false;
      std::this_thread::yield();
    }
    return true;
  }
  std::string Query(const std::string& line) {
    iface.WriteString(line, false);
    std::string s;
    iface.ReadString(s);
    return s;
  }
};

TEST_F(Serial, QueryAndAnswerAreReportedToTheProtocol) {
  ctl.On("?pos", "1.5 2.5\r");
  EXPECT_EQ(Query("?pos\r"), "1.5 2.5\r");
  EXPECT_EQ(prot, (std::vector<std::pair<int, std::string>>{{1, "?pos\r"}, {0, "1.5 2.5\r"}}));
}

TEST_F(Serial, ReplySplitAcrossChunksIsJoined) {
  ctl.On("?ver", Reply{{"Zel", "vo 4.", "2", "\r"}, 0, 30});
  EXPECT_EQ(Query("?ver\r"), "Zelvo 4.2\r");
}

TEST_F(Serial, TwoRepliesInOneChunkAreBothDeliveredInOrder) {
  ctl.On("?det", "first\rsecond\rthi");
  iface.WriteString("?det\r", false);
  std::string a, b;
  iface.ReadString(a);
  iface.ReadString(b);
  EXPECT_EQ(a, "first\r");
  EXPECT_EQ(b, "second\r");
  ctl.Send("rd\r");
  iface.ReadString(a);
  EXPECT_EQ(a, "third\r");
}

TEST_F(Serial, StatusLineWhileAQueryWaitsGoesToTheMove) {
  // A move is armed; a query runs meanwhile, and the status line comes in
  // the same chunk as the query's answer.
  iface.InitWaitPosCmd();
  iface.WriteString("!moa 1 2\r", true);
  ctl.On("?pos", "@@@@\r1 2\r");
  EXPECT_EQ(Query("?pos\r"), "1 2\r");
  std::string status;
  iface.WaitForPosCmd(status);
  EXPECT_EQ(status, "@@@@\r");
  EXPECT_FALSE(iface.WaitForAdStr->GetFlag());
}

TEST_F(Serial, StatusLineWithoutAnArmedMoveIsAnAnswer) {
  ctl.On("?status", "@@@@\r");
  EXPECT_EQ(Query("?status\r"), "@@@@\r");
  ctl.On("?x", ":MMM\r");
  iface.InitWaitPosCmd();
  EXPECT_EQ(Query("?x\r"), ":MMM\r");  // too short for a status line
}

TEST_F(Serial, ReadTimesOutWithTheFixedText) {
  ctl.FallSilent();
  iface.WriteString("?pos\r", false);
  iface.ReadWaitTimeRS232 = 100;
  uint32_t t0 = platform::TickCount();
  std::string s = "x";
  ExpectRaises<EReadIFACE>([&] { iface.ReadString(s); }, rs232text::kReadTimeout);
  EXPECT_GE(platform::TicksSince(t0), 100u);
  EXPECT_EQ(s, "");
}

TEST_F(Serial, LateAnswerOfATimedOutQueryIsNotTheNextQuerysAnswer) {
  ctl.On("?b", "b\r");
  iface.WriteString("?a\r", false);
  iface.ReadWaitTimeRS232 = 50;
  std::string s;
  EXPECT_THROW(iface.ReadString(s), EReadIFACE);
  EXPECT_EQ(iface.OwedLineCount(), 1u);
  ctl.Send("late a\r");
  // Owed, so dropped as it comes, and never queued as an answer.
  ASSERT_TRUE(WaitOwedNothing());
  EXPECT_EQ(iface.QueuedLineCount(), 0u);
  iface.ReadWaitTimeRS232 = 10000;
  EXPECT_EQ(Query("?b\r"), "b\r");
}

TEST_F(Serial, StrayExtraAndLateLinesNeverPutTheAnswersOneBehind) {
  // "?qN" is answered "aN"; each disturbance leaves a line nobody asked for
  // (received and queued before the next query goes out).
  ctl.Otherwise([](const std::string& line) -> std::optional<Reply> {
    if (line.rfind("?q", 0) != 0) return std::nullopt;
    return Reply{{"a" + line.substr(2) + "\r"}, 0, 0};
  });
  ctl.On("?two", "first\rextra\r");
  // Each with what shows that its line has come: a line nobody owes is
  // queued (and dropped by the next exchange), an owed one is dropped as it
  // comes.
  struct Disturbance {
    std::function<void()> run;
    bool owed;
  };
  const Disturbance disturbances[] = {
      {[&] { ctl.Send("stray\r"); }, false},
      {[&] { EXPECT_EQ(Query("?two\r"), "first\r"); }, false},
      {[&] {
        ctl.FallSilent();
        iface.WriteString("?slow\r", false);
        iface.ReadWaitTimeRS232 = 50;
        std::string s;
        EXPECT_THROW(iface.ReadString(s), EReadIFACE);
        iface.ReadWaitTimeRS232 = 10000;
        ctl.FallSilent(false);
        ctl.Send("late\r");
      }, true},
  };
  int n = 0;
  for (const auto& disturb : disturbances) {
    disturb.run();
    ASSERT_TRUE(disturb.owed ? WaitOwedNothing() : WaitQueued(1));
    for (int i = 0; i < 3; ++i) {
      ++n;
      EXPECT_EQ(Query("?q" + std::to_string(n) + "\r"), "a" + std::to_string(n) + "\r");
    }
  }
}

// The controller's side of a raw pseudo-terminal, played by the test's own
// thread: whatever it puts on the line has been written before the host's
// next line goes out, however soon that follows.
class HandPlayedLine {
 public:
  HandPlayedLine() { ok_ = platform::OpenRawPseudoTerminal(master_, slave_, path_); }
  ~HandPlayedLine() {
    if (!ok_) return;
    ::close(master_);
    ::close(slave_);
  }
  HandPlayedLine(const HandPlayedLine&) = delete;
  HandPlayedLine& operator=(const HandPlayedLine&) = delete;
  bool ok() const { return ok_; }
  const std::string& Path() const { return path_; }
  bool Put(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      pollfd p{master_, POLLOUT, 0};
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || ::poll(&p, 1, 20000) != 1) return false;
    }
    return true;
  }
  // Waits until the host has sent line (what came before it is skipped).
  bool Take(const std::string& line) {
    for (;;) {
      if (const size_t at = received_.find(line); at != std::string::npos) {
        received_.erase(0, at + line.size());
        return true;
      }
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20000) != 1) return false;
      char buf[256];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) received_.append(buf, static_cast<size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
    }
  }

 private:
  bool ok_ = false;
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::string received_;
};

// A controller that sends a second line right after each answer: that line
// is on the line before the next query goes out, though the port may not
// count it as waiting yet, and it never becomes the next answer, whether it
// still sits in the port, half of it in the line being cut, or the receive
// thread has queued it.  A cutter of its own (the PP line's) still cuts the
// data block that came with it.
TEST(RS232Exchange, ALineSentRightAfterAnAnswerIsNeverTheNextAnswer) {
  // The extra line alone, or with a line begun after it (which ends before
  // the next answer comes).
  const std::string extras[] = {"777777\r", "777777\r77"};
  // The PP line's data blocks: a short one, and one longer than the driver
  // hands on to a reader at a time.
  std::string longData;
  for (uint64_t i = 0; i < 1600; ++i) longData += testsupport::Field(i, 5);
  const std::string blocks[] = {testsupport::Block(2, 1, {5}, testsupport::Field(1, 5)),
                                testsupport::Block(2, 1, {5}, longData)};
  for (const bool pp : {false, true}) {
    SCOPED_TRACE(pp ? "PP line" : "serial line");
    HandPlayedLine line;
    ASSERT_TRUE(line.ok());
    std::unique_ptr<TIFACE_RS232T> iface;
    if (pp) iface = std::make_unique<TIFACE_PP>(nullptr);
    else iface = std::make_unique<TIFACE_RS232T>(nullptr);
    iface->Init(line.Path(), 115200, false);
    iface->ReadWaitTimeRS232 = 20000;
    int cut = 0;
    for (int n = 1; n <= 200; ++n) {
      ASSERT_TRUE(line.Put((pp ? blocks[n / 2 % 2] : std::string()) + extras[n % std::size(extras)]));
      if (pp) ++cut;
      // Now and then the port goes back to the receive thread first (the
      // command thread has not used it for a while).
      if (n % 25 == 0) {
        const uint32_t t0 = platform::TickCount();
        while (iface->QueuedLineCount() == 0 && platform::TicksSince(t0) < 20000) std::this_thread::yield();
        ASSERT_EQ(iface->QueuedLineCount(), 1u) << n;
      }
      const std::string query = "?q" + std::to_string(n) + "\r";
      iface->WriteString(query, false);
      ASSERT_TRUE(line.Take(query)) << n;
      // A line begun before the query went out ends before the answer: it
      // is dropped whole, never cut into the answer's head.
      const bool begun = extras[n % std::size(extras)].back() != '\r';
      ASSERT_TRUE(line.Put((begun ? "7\r" : "") + ("a" + std::to_string(n) + "\r")));
      std::string s;
      iface->ReadString(s);
      ASSERT_EQ(s, "a" + std::to_string(n) + "\r") << "round " << n;
    }
    if (pp) {
      EXPECT_EQ(static_cast<TIFACE_PP&>(*iface).Counter(), cut) << "every block was cut";
    }
  }
}

TEST_F(Serial, AnIdleFloodIsCappedAndTheDropIsReported) {
  const size_t cap = TIFACE_RS232T::kMaxQueuedLines;
  std::string flood;
  for (size_t i = 0; i < 3 * cap; ++i) flood += std::to_string(i) + "\r";
  ctl.Send(flood);
  uint32_t t0 = platform::TickCount();
  while (iface.QueuedLineCount() + iface.DroppedLineCount() < 3 * cap && platform::TicksSince(t0) < 10000)
    std::this_thread::yield();
  EXPECT_EQ(iface.QueuedLineCount(), cap);
  EXPECT_EQ(iface.DroppedLineCount(), 2 * cap);

  ctl.On("?pos", "1\r");
  EXPECT_EQ(Query("?pos\r"), "1\r");
  EXPECT_EQ(prot, (std::vector<std::pair<int, std::string>>{
                      {0, "[" + std::to_string(2 * cap) + " older received lines dropped]"},
                      {1, "?pos\r"},
                      {0, "1\r"}}));
  EXPECT_EQ(iface.DroppedLineCount(), 0u);
}

TEST_F(Serial, WriteTimesOutWhenTheControllerStopsReading) {
  ctl.StopReading();
  const std::string line(120, 'x');
  bool timedOut = false;
  for (int i = 0; i < 100000 && !timedOut; ++i) {
    try {
      iface.WriteString(line + "\r", false);
    } catch (const EWriteIFACE& e) {
      EXPECT_STREQ(e.what(), rs232text::kWriteTimeout);
      timedOut = true;
    }
  }
  EXPECT_TRUE(timedOut);
}

TEST_F(Serial, LinesLongerThanTheBuffersAreRefused) {
  ExpectRaises<EWriteIFACE>([&] { iface.WriteString(std::string(129, 'x'), false); }, rs232text::kWriteTooLong);
  iface.WriteString(std::string(127, 'y') + "\r", false);  // exactly the buffer

  ctl.Send(std::string(TIFACE_RS232T::kMaxLineLength + 10, 'z') + "\rok\r");
  std::string s;
  ExpectRaises<EReadIFACE>([&] { iface.ReadString(s); }, rs232text::kReadTooLong);
  iface.ReadString(s);
  EXPECT_EQ(s, "ok\r");
}

TEST_F(Serial, ControlBytesAndNulPassUnchanged) {
  const std::string cmd("!x \0\x01\x7f\xff\n\r", 9);
  const std::string answer("a\0\n\x1b\xfe\r", 6);
  ctl.On(cmd.substr(0, cmd.size() - 1), answer);
  EXPECT_EQ(Query(cmd), answer);
  EXPECT_EQ(ctl.ReceivedBytes().substr(std::string("!cts 0\r").size()), cmd);
}

TEST_F(Serial, AbortWakesAWaitingPositionWait) {
  iface.InitWaitPosCmd();
  iface.WriteString("!moa 5\r", true);
  ctl.WaitForLines(2);
  std::thread aborter([&] {
    platform::SleepMs(30);
    iface.SetAbortFlag(true);
  });
  uint32_t t0 = platform::TickCount();
  std::string s;
  EXPECT_THROW(iface.WaitForPosCmd(s), EAbort);
  EXPECT_LT(platform::TicksSince(t0), 5000u);
  aborter.join();
  EXPECT_FALSE(iface.WaitForAdStr->GetFlag());
}

TEST_F(Serial, AbortBetweenTheMoveLineAndItsWaitIsNotLost) {
  iface.InitWaitPosCmd();
  iface.WriteString("!moa 5\r", true);
  iface.SetAbortFlag(true);  // before the wait begins
  std::string s;
  uint32_t t0 = platform::TickCount();
  EXPECT_THROW(iface.WaitForPosCmd(s), EAbort);
  EXPECT_LT(platform::TicksSince(t0), 5000u);
}

TEST_F(Serial, AbortAimedAtNothingDoesNotEndTheNextCommand) {
  iface.SetAbortFlag(true);  // idle line
  ctl.On("?pos", "1\r");
  EXPECT_EQ(Query("?pos\r"), "1\r");
}

TEST_F(Serial, PendingAbortEndsEveryWaitUntilFlushBuffer) {
  ctl.On("?a", "1\r");  // owed once the read has ended, and dropped as it comes
  iface.SetAbortFlag(false);
  std::string s;
  iface.WriteString("?a\r", false);
  EXPECT_THROW(iface.ReadString(s), EAbort);
  iface.InitWaitPosCmd();
  EXPECT_THROW(iface.WaitForPosCmd(s), EAbort);
  iface.FlushBuffer(0);
  ctl.On("?pos", "2\r");
  iface.ReadWaitTimeRS232 = 10000;
  EXPECT_EQ(Query("?pos\r"), "2\r");
}

TEST_F(Serial, AbortDuringANestedQueryEndsTheMoveNotTheQuery) {
  platform::Event command;
  iface.CommandEventHandle = &command;
  ctl.On("?pos", Reply{{"7 8\r"}, 200, 0});
  std::string nestedAnswer;
  iface.WaitForPosCmdProc = [&] { nestedAnswer = Query("?pos\r"); };
  iface.InitWaitPosCmd();
  iface.WriteString("!moa 5\r", true);
  std::thread host([&] {
    command.Set();
    ctl.WaitForLines(3);  // "!cts", "!moa", "?pos"
    iface.SetAbortFlag(true);
  });
  std::string s;
  EXPECT_THROW(iface.WaitForPosCmd(s), EAbort);
  host.join();
  EXPECT_EQ(nestedAnswer, "7 8\r");
}

TEST_F(Serial, NestedQueryKeepsTheHalfOfTheMovesStatusLineThatIsIn) {
  platform::Event command;
  iface.CommandEventHandle = &command;
  ctl.On("?pos", "@@\r7 8\r");
  std::string nestedAnswer;
  iface.WaitForPosCmdProc = [&] { nestedAnswer = Query("?pos\r"); };
  iface.InitWaitPosCmd();
  iface.WriteString("!moa 5\r", true);
  ctl.Send("@@");
  uint32_t t0 = platform::TickCount();
  while (iface.PendingBytes() < 2 && platform::TicksSince(t0) < 10000) std::this_thread::yield();
  ASSERT_EQ(iface.PendingBytes(), 2u);
  command.Set();
  std::string s;
  iface.WaitForPosCmd(s);
  EXPECT_EQ(s, "@@@@\r");
  EXPECT_EQ(nestedAnswer, "7 8\r");
}

TEST_F(Serial, ClearInputBufferDropsWhatWaitsAndLeaves500ms) {
  ctl.Send("old 1\rold 2\rold 3\r");
  ASSERT_TRUE(WaitQueued(3));
  iface.ClearInputBuffer();
  EXPECT_EQ(iface.QueuedLineCount(), 0u);
  EXPECT_EQ(iface.ReadWaitTimeRS232, 500u);
  // With nothing waiting it gives up after its 500 ms.
  iface.ReadWaitTimeRS232 = 10000;
  uint32_t t0 = platform::TickCount();
  iface.ClearInputBuffer();
  EXPECT_GE(platform::TicksSince(t0), 500u);
  EXPECT_LT(platform::TicksSince(t0), 5000u);
  iface.ReadWaitTimeRS232 = 10000;
  ctl.On("?pos", "new\r");
  EXPECT_EQ(Query("?pos\r"), "new\r");
}

TEST_F(Serial, HangUpEndsAWaitingReadAtOnce) {
  ctl.Send("before\r");
  auto reader = std::async(std::launch::async, [&] {
    std::string a, b;
    iface.ReadString(a);
    try {
      iface.ReadString(b);
    } catch (const EReadIFACE& e) {
      return a + "|" + e.what();
    }
    return a + "|no error";
  });
  platform::SleepMs(50);
  uint32_t t0 = platform::TickCount();
  ctl.HangUp();
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reader.get(), std::string("before\r|") + rs232text::kReadHungUp);
  EXPECT_LT(platform::TicksSince(t0), 5000u);
  ExpectRaises<EWriteIFACE>([&] { iface.WriteString("?x\r", false); }, rs232text::kWriteErrors);
}

TEST_F(Serial, ClosingWhileTheReaderWaitsNeverHangs) {
  auto reader = std::async(std::launch::async, [&] {
    std::string s;
    try {
      iface.ReadString(s);
    } catch (const EReadIFACE& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  });
  platform::SleepMs(30);
  iface.ClosehCommFile();
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reader.get(), rs232text::kReadClosed);
  EXPECT_EQ(iface.InQueLen(), -1);
  ExpectRaises<EWriteIFACE>([&] { iface.WriteString("?x\r", false); }, rs232text::kWriteErrors);
  // The port is free again at once.
  TIFACE_RS232T again(nullptr);
  again.Init(ctl.Path(), 9600, false);
}

TEST(RS232Lifetime, DestroyingARunningInterfaceIsQuickAndFreesThePort) {
  ScriptedController ctl;
  for (int i = 0; i < 3; ++i) {
    uint32_t t0 = platform::TickCount();
    {
      TIFACE_RS232T iface(nullptr);
      iface.Init(ctl.Path(), 9600, false);
      ctl.Send("unread\r");
    }
    EXPECT_LT(platform::TicksSince(t0), 2000u);
  }
}

}  // namespace
