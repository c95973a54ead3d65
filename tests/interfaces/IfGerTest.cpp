/*
 * Checks what the controller interfaces have in common: the values shared between threads, the
 * exception classes, the message hook, the callbacks, the protocol reports and the wait for the
 * end of a move. Much of it runs on a bare TIFACE_GER with no connection behind it. The position
 * waits use WaitingIface, which hands its own abort event to RunPosWait. There a wait is armed,
 * told that its line was sent and offered status lines, often by a second thread while the test
 * thread sits in WaitForPosCmd. The hook and the library-wide callback are global, so the tests
 * that set them put them back to null.
 */
#include "interfaces/if_Ger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/MessageQueue.h"
#include "platform/ThreadId.h"

namespace {

using platform::Event;

TEST(SyncValues, FlagCounterAndStringKeepWhatWasWritten) {
  TSyncFlag f;
  EXPECT_FALSE(f.GetFlag());
  f.SetFlag(true);
  EXPECT_TRUE(f.GetFlag());

  TSyncRefCounter c;
  c.Increase();
  c.Increase();
  c.Decrease();
  EXPECT_EQ(c.GetCount(), 1);

  TSyncString s;
  EXPECT_EQ(s.GetString(), "");
  // The length is given because the text holds a NUL, at which a plain C string would end after
  // one character.
  s.SetString(std::string("a\0b\r", 4));
  EXPECT_EQ(s.GetString(), std::string("a\0b\r", 4));
}

// An empty queue makes GetString throw, while TryGetString just returns false. The throw must
// leave the queue able to take and return strings afterwards.
TEST(SyncValues, QueueGivesOldestFirstAndStaysUsableAfterEmptyGet) {
  TSyncStringQueue q;
  EXPECT_THROW(q.GetString(), EStringListError);
  q.SetString("one\r");
  q.SetString("two\r");
  EXPECT_EQ(q.Count(), 2u);
  EXPECT_EQ(q.GetString(), "one\r");
  EXPECT_EQ(q.GetString(), "two\r");
  EXPECT_THROW(q.GetString(), EStringListError);
  q.SetString("three\r");
  q.Clear();
  std::string s;
  EXPECT_FALSE(q.TryGetString(s));
}

// Four threads each add 1000 and take away 500, which leaves 4 * 500 = 2000. Each thread counts up
// before it counts down, so the counter does not fall below zero in whatever order they run.
TEST(SyncValues, CounterIsExactUnderConcurrentUse) {
  TSyncRefCounter c;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) c.Increase();
      for (int i = 0; i < 500; ++i) c.Decrease();
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(c.GetCount(), 2000);
}

TEST(Exceptions, InterfaceClassesHaveTheirOwnNames) {
  struct Row {
    // A reference, so that the object keeps its own class. A copy into an Exception would lose it,
    // and all rows would report the same name.
    const Exception& e;
    const char* name;
  };
  EReadIFACE r("r");
  EWriteIFACE w("w");
  EInitIFACE i("i");
  EWrongParaValue p("p");
  for (const Row& row : {Row{r, "EReadIFACE"}, Row{w, "EWriteIFACE"}, Row{i, "EInitIFACE"},
                         Row{p, "EWrongParaValue"}})
    EXPECT_STREQ(ExceptionClassName(row.e), row.name);
  // A time-out must not pass for an abort, since callers tell the two apart by the class they
  // catch.
  EXPECT_EQ(dynamic_cast<const EAbort*>(static_cast<const Exception*>(&r)), nullptr);
}

// --- process-messages hook ---------------------------------------------------

std::atomic<int> g_hookCalls{0};
void CountingHook() { ++g_hookCalls; }

// Resets the global hook however the test ends, also when an assertion leaves it early; otherwise
// later tests would call into this one's hook.
struct HookGuard {
  ~HookGuard() { ProcessMessagesProc = nullptr; }
};

// The same three messages serve all steps: they stay queued through the host procedure and both
// forms of -1, and are dispatched only once the hook is null.
TEST(DoProcessMessages, CallsTheHostProcedureOrPumpsTheOwnQueueOrDoesNothing) {
  HookGuard guard;
  // The queue has to exist before anything is posted to this thread.
  platform::EnsureMessageQueue();
  int dispatched = 0;
  auto post = [&](int n) {
    for (int i = 0; i < n; ++i) {
      platform::Message m;
      m.message = 1024;
      m.callback = [&](const platform::Message&) { ++dispatched; };
      // ASSERT_TRUE leaves only the lambda, not the test; the later checks on the counts would
      // then show that messages are missing.
      ASSERT_TRUE(platform::PostToThread(platform::CurrentThreadId(), std::move(m)));
    }
  };
  g_hookCalls = 0;
  post(3);

  ProcessMessagesProc = &CountingHook;
  DoProcessMessages();
  EXPECT_EQ(g_hookCalls, 1);
  EXPECT_EQ(dispatched, 0);

  // -1 leaves the queue alone; only the low 32 bits count, so a 32-bit
  // host's -1 widened with zeros means the same.
  for (TProcessMessagesProc minusOne :
       {kNoMessageProcessing, reinterpret_cast<TProcessMessagesProc>(uintptr_t{0xFFFFFFFFu})}) {
    ProcessMessagesProc = minusOne;
    DoProcessMessages();
  }
  EXPECT_EQ(g_hookCalls, 1);
  EXPECT_EQ(dispatched, 0);
  // Neither the hook nor -1 may have taken a message, so all three are still there for the last
  // step.
  EXPECT_EQ(platform::PendingMessageCount(), 3u);

  ProcessMessagesProc = nullptr;
  // One call empties the queue; it does not stop after the first message.
  DoProcessMessages();
  EXPECT_EQ(dispatched, 3);
  EXPECT_EQ(platform::PendingMessageCount(), 0u);
}

// --- callbacks -----------------------------------------------------------------

struct CallbackLog {
  // Static because the callbacks are plain functions and have no object of their own in which to
  // keep the calls.
  static inline std::vector<std::string> calls;
};

// The text is taken by its length, so it needs no closing zero. A null priv is logged as empty,
// and 77 is returned so that the test can recognise the value when it is passed on.
int32_t ExtCb(const char* data, int32_t len, int32_t kind, void* priv) {
  CallbackLog::calls.push_back("ext:" + std::string(data, len) + ":" + std::to_string(kind) + ":" +
                               (priv ? static_cast<const char*>(priv) : ""));
  return 77;
}
// Has no result of its own, which is why CallCallBack answers 0 when this one is used.
void OsziCb(const char* data, int32_t len, int32_t kind) {
  CallbackLog::calls.push_back("oszi:" + std::string(data, len) + ":" + std::to_string(kind));
}

// The library-wide callback stays set during the last call, yet the log ends with a single ext
// entry: the extended one replaces it and is not called in addition.
TEST(CallCallBack, PrefersTheExtendedCallbackElseTheLibraryWideOne) {
  CallbackLog::calls.clear();
  TIFACE_GER iface(nullptr);
  char priv[] = "P";
  EXPECT_EQ(iface.CallCallBack("x", 1, 5), 0);  // nothing set

  OsziCallBackFct = &OsziCb;
  EXPECT_EQ(iface.CallCallBack("ab", 2, 10000), 0);
  iface.SetExtCallBackFct(&ExtCb);
  iface.SetExtCallBackObjectPointer(priv);
  EXPECT_EQ(iface.CallCallBack("cd", 2, 4), 77);
  OsziCallBackFct = nullptr;

  EXPECT_EQ(CallbackLog::calls, (std::vector<std::string>{"oszi:ab:10000", "ext:cd:4:P"}));
}

TEST(AddProtStr, ReportsWithModeAndConvertsControllerBytes) {
  TIFACE_GER iface(nullptr);
  // With no listener set the report goes nowhere, and it must not turn up later in the list
  // either.
  iface.AddProtStr(1, "nobody listens");
  std::vector<std::pair<int, std::string>> got;
  iface.SetOnAddProtStr([&](TIFACE_GER* sender, int mode, const std::string& s) {
    EXPECT_EQ(sender, &iface);
    got.emplace_back(mode, s);
  });
  iface.AddProtStr(1, "caf\xC3\xA9");
  // AddProtStr passes its text on as it is, while AddProtLine turns controller bytes into UTF-8:
  // 0xE9 becomes two bytes and 0x80, the euro sign, three. NUL and CR stay, which makes 2 + 3 + 1
  // + 1 = 7.
  iface.AddProtLine(0, std::string("\xE9\x80\0\r", 4));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::pair<int, std::string>{1, "caf\xC3\xA9"}));
  EXPECT_EQ(got[1], (std::pair<int, std::string>{0, std::string("\xC3\xA9\xE2\x82\xAC\0\r", 7)}));
}

// --- the bare interface (demo mode) -------------------------------------------

TEST(BareInterface, DoesNothingAndAnswersEmpty) {
  TIFACE_GER iface(nullptr);
  EXPECT_EQ(iface.ReadWaitTimeRS232, 5000u);
  EXPECT_EQ(iface.SleepTime, 10);
  EXPECT_EQ(iface.CommID, -1);
  EXPECT_EQ(iface.IFACE_Typ, TIFACE_Typ::RS232);
  iface.Init("COM1", 9600, true);
  iface.WriteString("?pos\r", true);
  std::string s = "old";
  iface.ReadString(s);
  EXPECT_EQ(s, "");
  // Filled again, so that the empty result must come from WaitForPosCmd and not from the read
  // before.
  s = "old";
  uint32_t t0 = platform::TickCount();
  iface.WaitForPosCmd(s);
  EXPECT_EQ(s, "");
  // The bare wait returns at once and does not use up the 5000 ms of ReadWaitTimeRS232.
  EXPECT_LT(platform::TicksSince(t0), 1000u);
  EXPECT_TRUE(iface.CheckState());
  EXPECT_EQ(iface.InQueLen(), 0);
  EXPECT_EQ(iface.SetOsziDataUser(nullptr), 0);
  iface.SetAbortFlag(true);
  EXPECT_TRUE(iface.AktionAbbrechen);
}

// Aborts are enabled to begin with. Each call returns the old setting, so a caller can switch them
// off for a while and then restore what was there.
TEST(BareInterface, AbortEnableReturnsThePreviousValue) {
  TIFACE_GER iface(nullptr);
  EXPECT_TRUE(iface.AbortEnable(false));
  EXPECT_FALSE(iface.AbortEnable(true));
  EXPECT_TRUE(iface.AbortEnable(true));
}

// Counts calls of the overridden ClearInputBuffer: three calls with three arguments must clear
// three times.
TEST(BareInterface, FlushBufferClearsInputWhateverItsArgument) {
  struct Counting : TIFACE_GER {
    using TIFACE_GER::TIFACE_GER;
    int clears = 0;
    void ClearInputBuffer() override { ++clears; }
  } iface(nullptr);
  for (int i : {0, 1, -7}) iface.FlushBuffer(i);
  EXPECT_EQ(iface.clears, 3);
}

// --- the common position wait --------------------------------------------------

// An interface whose position wait runs on events the test drives; its
// status line arrives as the receive side hands it on.
struct WaitingIface : TIFACE_GER {
  Event abort{Event::Mode::AutoReset};
  // Kept apart from the event, whose single wake-up may be used up by someone else; the request
  // itself then still stands.
  std::atomic<bool> abortRequested{false};
  std::string line = "@@@@\r";

  WaitingIface() : TIFACE_GER(nullptr) { WaitForAdStr = std::make_shared<TStatusWaits>(); }
  // Arms the wait for the present nesting depth, which lets a move be told from one started inside
  // another's wait.
  void InitWaitPosCmd() override { WaitForAdStr->Arm(NestDepth()); }
  void WaitForPosCmd(std::string& s) override {
    RunPosWait({&abort, nullptr, [this] { return abortRequested.load(); }, nullptr, "Timeout read RS232 !"}, s);
  }
  void Arrive() { WaitForAdStr->Offer(line); }
  // The request is stored before the event is set, so that a wait woken by the event finds it.
  void Abort() {
    abortRequested = true;
    abort.Set();
  }
};

TEST(PosWait, ReturnsTheStatusLineAndReportsIt) {
  WaitingIface iface;
  std::vector<std::string> prot;
  iface.SetOnAddProtStr([&](TIFACE_GER*, int mode, const std::string& s) {
    if (mode == 0) prot.push_back(s);
  });
  iface.InitWaitPosCmd();
  // Before the move's line has gone out, a status line is no answer to it.
  EXPECT_FALSE(iface.WaitForAdStr->Offer("@@-@.\r"));
  // From here on the move's own line is out, and a status line counts as its answer.
  iface.WaitForAdStr->LineSent(0, true);
  // The line may arrive before the wait below begins or during it. Because the wait is already
  // armed, both ways end the same.
  std::thread t([&] { iface.Arrive(); });
  std::string s;
  iface.ReadWaitTimeRS232 = 10000;
  iface.WaitForPosCmd(s);
  t.join();
  EXPECT_EQ(s, "@@@@\r");
  EXPECT_EQ(prot, std::vector<std::string>{"@@@@\r"});
  EXPECT_FALSE(iface.WaitForAdStr->GetFlag());
}

// A move whose line went out while an earlier move's end line was owed:
// whichever line it has not taken yet, the newest counts; once it has taken
// one, its move's end line is its next, and the letters alone are the answer
// of the axes' query the command set sends.
TEST(PosWait, AWaitInDoubtEndsOnItsNewestLine) {
  struct Offered {
    const char* line;
    bool taken;
  };
  struct Case {
    const char* what;
    std::vector<const char*> before;  // offered before the wait takes its line
    std::vector<Offered> after;       // offered once it has taken it
    const char* taken;
    const char* last;
  };
  // With two lines offered before the wait looks, the newer replaces the older. In the last case
  // "@@@-" comes without the dot and is refused as the answer to a query, so the move's own line
  // after it still gets through.
  const Case cases[] = {
      {"one line, then its own", {"@@-@.\r"}, {{"@@@@.\r", true}}, "@@-@.\r", "@@@@.\r"},
      {"both lines before it looks", {"@@-@.\r", "@@@@.\r"}, {}, "@@@@.\r", "@@@@.\r"},
      {"no further line", {"@@-@.\r"}, {}, "@@-@.\r", "@@-@.\r"},
      {"the axes' answer, then its own", {"@@-@.\r"}, {{"@@@-\r", false}, {"@@@@.\r", true}}, "@@-@.\r",
       "@@@@.\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaitingIface iface;
    iface.InitWaitPosCmd();
    iface.WaitForAdStr->LineSent(0, true);
    iface.WaitForAdStr->Doubt(0);
    for (const char* l : c.before) EXPECT_TRUE(iface.WaitForAdStr->Offer(l));
    // Until it takes its line, a newer one is its: the move still waits.
    EXPECT_TRUE(iface.WaitForAdStr->GetFlag());
    iface.ReadWaitTimeRS232 = 10000;
    std::string s;
    iface.WaitForPosCmd(s);
    EXPECT_EQ(s, c.taken);
    EXPECT_TRUE(iface.PosLineInDoubt());
    // What Offer returns tells the receive side whether the line was used up by the wait; a
    // refused line remains for whoever else expects it.
    for (const Offered& o : c.after) EXPECT_EQ(iface.WaitForAdStr->Offer(o.line), o.taken) << o.line;
    // Replaces the text with the move's end line if one was taken since, and otherwise leaves it
    // as it is. Only now does the wait's flag go down.
    iface.EndPosWait(s, true);
    EXPECT_EQ(s, c.last);
    EXPECT_FALSE(iface.WaitForAdStr->GetFlag());
  }
}

// Still moving, the wait takes whatever status line comes next.
TEST(PosWait, AWaitInDoubtThatWaitsAgainTakesAnyStatusLine) {
  WaitingIface iface;
  iface.InitWaitPosCmd();
  iface.WaitForAdStr->LineSent(0, true);
  iface.WaitForAdStr->Doubt(0);
  ASSERT_TRUE(iface.WaitForAdStr->Offer("@@-@.\r"));
  iface.ReadWaitTimeRS232 = 10000;
  std::string s;
  iface.WaitForPosCmd(s);
  ASSERT_TRUE(iface.PosLineInDoubt());
  // "@@@@" alone, taken once the wait waits again.
  std::atomic<bool> taken{false};
  std::thread t([&] {
    const uint32_t t0 = platform::TickCount();
    // Offer is refused until the second wait has begun, so the thread tries again and again. The
    // 10 s limit ends the loop even if the line is not taken.
    while (!(taken = iface.WaitForAdStr->Offer(iface.line)) && platform::TicksSince(t0) < 10000)
      std::this_thread::yield();
  });
  iface.WaitForPosCmd(s);
  // Joined before taken is checked: the wait can return before the thread has stored the result.
  t.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(s, "@@@@\r");
  EXPECT_FALSE(iface.PosLineInDoubt());
}

TEST(PosWait, AbortFromAnotherThreadEndsTheWait) {
  WaitingIface iface;
  iface.InitWaitPosCmd();
  iface.ReadWaitTimeRS232 = 10000;
  // Whether the abort comes before the wait or in the middle of it, EAbort must result; a lost one
  // would end in EReadIFACE after 10 s.
  std::thread t([&] { iface.Abort(); });
  std::string s;
  EXPECT_THROW(iface.WaitForPosCmd(s), EAbort);
  t.join();
  EXPECT_FALSE(iface.WaitForAdStr->GetFlag());
}

TEST(PosWait, AbortBeforeTheWaitBeginsIsNotLost) {
  WaitingIface iface;
  iface.abortRequested = true;  // its wake-up already consumed elsewhere
  iface.ReadWaitTimeRS232 = 10000;
  std::string s;
  uint32_t t0 = platform::TickCount();
  // Only the flag is set and the event is not, so the wait has to ask for the request itself
  // before it goes to sleep.
  EXPECT_THROW(iface.WaitForPosCmd(s), EAbort);
  EXPECT_LT(platform::TicksSince(t0), 5000u);
}

TEST(PosWait, TimeOutRaisesTheInterfaceText) {
  WaitingIface iface;
  iface.InitWaitPosCmd();
  iface.ReadWaitTimeRS232 = 50;
  std::string s;
  try {
    iface.WaitForPosCmd(s);
    FAIL() << "no time-out";
  } catch (const EReadIFACE& e) {
    EXPECT_STREQ(e.what(), "Timeout read RS232 !");
  }
  // A time-out must take the wait down as well, or a late status line would still be taken for
  // this move.
  EXPECT_FALSE(iface.WaitForAdStr->GetFlag());
}

TEST(PosWait, CommandEventRunsOneNestedCommandPerWakeAndGoesOnWaiting) {
  WaitingIface iface;
  Event command{Event::Mode::AutoReset};
  iface.CommandEventHandle = &command;
  int nested = 0;
  // The first wake only runs the command, after which the wait must go on. The second also offers
  // the status line that ends it.
  iface.WaitForPosCmdProc = [&] {
    if (++nested == 2) iface.Arrive();  // the move ends after the second
  };
  iface.ReadWaitTimeRS232 = 10000;
  std::thread t([&] {
    command.Set();
    // The second wake comes once the first was served.
    uint32_t t0 = platform::TickCount();
    while (command.IsSet() && platform::TicksSince(t0) < 10000) std::this_thread::yield();
    // The event resets itself and does not count: set again before the wait had consumed the first
    // signal, both would merge into one wake and the second command would not run.
    command.Set();
  });
  std::string s;
  iface.WaitForPosCmd(s);
  t.join();
  EXPECT_EQ(nested, 2);
  EXPECT_EQ(s, "@@@@\r");
}

TEST(PosWait, NestedCommandPastTheDeadlineGivesTheFinalCheckAtOnce) {
  for (bool statusArrives : {true, false}) {
    WaitingIface iface;
    // Already set at the start, so the nested command runs as soon as the wait begins.
    Event command{Event::Mode::AutoReset, true};
    iface.CommandEventHandle = &command;
    iface.ReadWaitTimeRS232 = 100;
    iface.WaitForPosCmdProc = [&] {
      // Runs past the 100 ms limit. A status line that came in meanwhile must still count; without
      // one the time-out is raised, although another command is waiting.
      platform::SleepMs(150);
      if (statusArrives) iface.Arrive();
      command.Set();  // another record: must not keep the wait alive
    };
    std::string s;
    uint32_t t0 = platform::TickCount();
    if (statusArrives) {
      iface.WaitForPosCmd(s);
      EXPECT_EQ(s, "@@@@\r");
    } else {
      EXPECT_THROW(iface.WaitForPosCmd(s), EReadIFACE);
    }
    EXPECT_LT(platform::TicksSince(t0), 5000u);
  }
}

// The exception passes out through the wait with its class unchanged, and the flag is cleared on
// the way as it is after an abort or a time-out.
TEST(PosWait, ExceptionOfTheNestedCommandClearsTheWaitFlag) {
  WaitingIface iface;
  Event command{Event::Mode::AutoReset, true};
  iface.CommandEventHandle = &command;
  iface.WaitForPosCmdProc = [] { throw EWriteIFACE("nested"); };
  iface.InitWaitPosCmd();
  std::string s;
  EXPECT_THROW(iface.WaitForPosCmd(s), EWriteIFACE);
  EXPECT_FALSE(iface.WaitForAdStr->GetFlag());
}

}  // namespace
