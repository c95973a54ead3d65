// Connecting and disconnecting a controller object: on the simulated
// controller and in demo mode, repeated, after failed attempts, from several
// threads at once, and while other threads' commands wait.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ControlProbe.h"
#include "SimConnected.h"
#include "common/DateTime.h"
#include "execution/ZVLog.h"
#include "platform/ThreadId.h"
#include "support/TempDir.h"

namespace {

using apitest::ControlProbe;
using apitest::kBoundMs;

// The tests run over both kinds of line and both ways to stop, since each combination has to leave
// the object in the same state.
enum class Line { Sim, Demo };
enum class Stop { Disconnect, DisconnectB };

const char* Name(Line l) { return l == Line::Sim ? "simulated controller" : "demo mode"; }
const char* Name(Stop s) { return s == Stop::Disconnect ? "Disconnect" : "DisconnectB"; }

// What one controller object connects to: a simulated controller on its own
// pseudo-terminal, or demo mode.
struct Target {
  // The default speed lets simulated moves finish quickly. Only the test of a waiting move passes
  // 1.0, to keep a move running.
  explicit Target(Line line, double speed = 1000.0) : line(line) {
    if (line == Line::Sim) server = std::make_unique<simctl::PtyServer>(*simctl::FindModel("zv4"), speed);
  }
  TZV_ControlInitPar Record() const {
    return line == Line::Sim ? apitest::SerialRecord(server->Path()) : apitest::DemoRecord();
  }
  Line line;
  // Null in demo mode, so only tests on the simulated line may use it. The tests declare the
  // target before the controller object, which is then destroyed first, while the pseudo-terminal
  // still exists.
  std::unique_ptr<simctl::PtyServer> server;
};

void StopIt(TZelvoControl& c, Stop s) {
  if (s == Stop::Disconnect)
    c.Disconnect();
  else
    c.DisconnectB();
}

// Command 403 serves as a probe: the position is dropped and only the result code counts, 0 when a
// connected controller answered and kZvErrNotConnected when there is none.
int32_t ReadPos(TZelvoControl& c) {
  TDV4 pos{};
  return c.CommandRoutineGet(403, pos);
}

// --- Repeated connect and disconnect --------------------------------------

TEST(ControlConnect, RepeatedConnectAndDisconnectLeaveAConsistentObject) {
  for (Line line : {Line::Sim, Line::Demo}) {
    for (Stop stop : {Stop::Disconnect, Stop::DisconnectB}) {
      SCOPED_TRACE(std::string(Name(line)) + ", " + Name(stop));
      Target target(line);
      ControlProbe c(nullptr);
      // The same object goes through all cycles, so anything a disconnect leaves behind meets the
      // next connect.
      for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        // A new record is built for each cycle because ConnectEx writes its results into the one
        // it gets. The checks on ErrorCode and Axes then cannot be met by values of the cycle
        // before.
        TZV_ControlInitPar par = target.Record();
        c.ConnectEx(par);
        ASSERT_EQ(par.ErrorCode, 0);
        EXPECT_TRUE(c.ConnectedRead());
        EXPECT_NE(c.CommThread(), nullptr);
        EXPECT_EQ(c.AxesRead(), 4);
        EXPECT_EQ(par.Axes, 4);
        if (line == Line::Sim) {
          EXPECT_TRUE(par.VersionStr.Get().starts_with("Vers:ZV4 1.46")) << par.VersionStr.Get();
        }
        EXPECT_EQ(c.GetTimeOffset(), 0.0);  // no controller clock but over type 5
        EXPECT_TRUE(apitest::HasProtLine(c.Log().GetProtList(), "ZelvoAPI Version = " + apitest::HeaderVersion()));
        EXPECT_EQ(ReadPos(c), 0);

        StopIt(c, stop);
        EXPECT_FALSE(c.ConnectedRead());
        EXPECT_EQ(c.CommThread(), nullptr);
        // After the stop both a command and an abort must return the error code at once, although
        // there is no communication thread left to serve them.
        EXPECT_EQ(ReadPos(c), kZvErrNotConnected);
        EXPECT_EQ(c.SetAbortFlag(), kZvErrNotConnected);
        // The record keeps what the last connect found.
        EXPECT_EQ(c.ControlInitParRead().Axes, 4);
      }
    }
  }
}

TEST(ControlConnect, ConnectOnAConnectedControllerStartsANewThread) {
  Target target(Line::Sim);
  ControlProbe c(nullptr);
  TZV_ControlInitPar par = target.Record();
  c.ConnectEx(par);
  ASSERT_EQ(par.ErrorCode, 0);
  // The pointer keeps the first thread object alive past the reconnect. It can then be waited for,
  // and its address cannot be reused by the new thread, which would make the comparison below
  // fail.
  const auto first = c.CommThread();
  c.Log().GetProtList();
  // Connect takes no record and uses the stored one, which ConnectEx has just filled in. It has to
  // stop the running thread before it starts another, as both would use the same port.
  c.Connect();
  EXPECT_EQ(c.ControlInitParRead().ErrorCode, 0);
  EXPECT_TRUE(c.ConnectedRead());
  EXPECT_NE(c.CommThread(), first);
  EXPECT_TRUE(first->WaitForEnd(kBoundMs)) << "the first thread was stopped";
  EXPECT_TRUE(apitest::HasProtLine(c.Log().GetProtList(), "Disconnect();"));
  EXPECT_EQ(ReadPos(c), 0);
  c.DisconnectB();
}

// --- Failed connects ---------------------------------------------------------

struct FailCase {
  const char* what;
  // Makes the connect fail by changing either the record or the behaviour of the simulated
  // controller. It runs before the connect.
  std::function<void(TZV_ControlInitPar&, simctl::PtyServer&)> spoil;
  int32_t code;
};

TEST(ControlConnect, FailedConnectLeavesNoThreadAndTheNextConnectStartsClean) {
  const FailCase cases[] = {
      {"controller does not answer", [](TZV_ControlInitPar&, simctl::PtyServer& s) { s.SetSilent(true); },
       kZvErrIfaceStart},
      {"interface type not served", [](TZV_ControlInitPar& p, simctl::PtyServer&) { p.InterfaceType = 2; },
       kZvErrIfaceType},
      {"ISA card refused on this build", [](TZV_ControlInitPar& p, simctl::PtyServer&) { p.InterfaceType = 3; },
       kZvErrIfaceStart},
      {"no such serial port",
       [](TZV_ControlInitPar& p, simctl::PtyServer&) { p.ComName.Set("/nonexistent/zelvo-port"); },
       kZvErrIfaceStart},
  };
  for (const FailCase& fc : cases) {
    SCOPED_TRACE(fc.what);
    Target target(Line::Sim);
    ControlProbe c(nullptr);
    TZV_ControlInitPar bad = target.Record();
    fc.spoil(bad, *target.server);
    c.ConnectEx(bad);
    EXPECT_EQ(bad.ErrorCode, fc.code);
    // The code has to arrive in both places, the caller's record and the one stored in the object.
    EXPECT_EQ(c.ControlInitParRead().ErrorCode, fc.code);
    EXPECT_FALSE(c.ConnectedRead());
    EXPECT_EQ(c.CommThread(), nullptr);
    EXPECT_EQ(ReadPos(c), kZvErrNotConnected);

    // Undoes the first case; the others never silenced the controller. A new record is taken below
    // because the old one still holds the spoiled port or type.
    target.server->SetSilent(false);
    TZV_ControlInitPar good = target.Record();
    c.ConnectEx(good);
    EXPECT_EQ(good.ErrorCode, 0);
    EXPECT_TRUE(c.ConnectedRead());
    EXPECT_EQ(ReadPos(c), 0);
    c.Disconnect();
  }
}

TEST(ControlConnect, ConnectExWithAWrongSizeOnlySetsTheErrorCode) {
  ControlProbe c(nullptr);
  const TZV_ControlInitPar stored = apitest::DemoRecord();
  c.ControlInitParWrite(stored);
  TZV_ControlInitPar bad = apitest::DemoRecord();
  // One byte less than the 174 of a valid record, the smallest mismatch there is.
  bad.Size = 173;
  // The expectation is a copy that differs in ErrorCode alone. Comparing all bytes shows that
  // ConnectEx changed nothing else in a record whose size it does not accept.
  TZV_ControlInitPar expected = bad;
  expected.ErrorCode = kZvErrRecordSize;
  c.ConnectEx(bad);
  EXPECT_EQ(std::memcmp(&bad, &expected, sizeof bad), 0);
  const TZV_ControlInitPar after = c.ControlInitParRead();
  // The stored record must not change either, not even in its error code, so a later Connect still
  // works with the record written before.
  EXPECT_EQ(std::memcmp(&after, &stored, sizeof after), 0);
  EXPECT_FALSE(c.ConnectedRead());
  EXPECT_EQ(c.ConnectSimple(1, "COM1", 9600, 0), -1);
}

// The window switches are inputs: a connect, whatever its outcome, keeps the
// caller's values in the record it stores and hands back.
TEST(ControlConnect, ConnectKeepsTheWindowSwitchesAsGiven) {
  struct Case {
    int32_t showProt, showCmdList;
    bool fails;
  };
  // Values such as 7, 2 and 5 are neither of the usual codes for false and true. A connect that
  // reduced them to 0, 1 or -1 would be noticed. The last case does the same for a connect that
  // fails.
  for (const Case& tc : {Case{1, 0, false}, Case{7, -1, false}, Case{0, 2, false}, Case{1, 5, true}}) {
    SCOPED_TRACE(::testing::Message() << tc.showProt << " " << tc.showCmdList << (tc.fails ? " failing" : ""));
    ControlProbe c(nullptr);
    TZV_ControlInitPar par = apitest::DemoRecord();
    par.ShowProt = tc.showProt;
    par.ShowCmdList = tc.showCmdList;
    if (tc.fails) {
      // Demo mode has to be switched off first, because the interface type decides the outcome
      // only for a real connect. Type 2 is not served and gives the failure.
      par.DemoMode = 0;
      par.InterfaceType = 2;
    }
    c.ConnectEx(par);
    EXPECT_EQ(par.ErrorCode == 0, !tc.fails);
    EXPECT_EQ(+par.ShowProt, tc.showProt);
    EXPECT_EQ(+par.ShowCmdList, tc.showCmdList);
    const TZV_ControlInitPar stored = c.ControlInitParRead();
    EXPECT_EQ(+stored.ShowProt, tc.showProt);
    EXPECT_EQ(+stored.ShowCmdList, tc.showCmdList);
    c.DisconnectB();
  }
}

// --- Several threads ---------------------------------------------------------

// Results a worker thread saw that it should not have.
struct Unexpected {
  // Worker threads add text under the lock, and the main thread checks the list once they are
  // joined. By then no one writes any more, so it reads the list without the lock.
  std::mutex lock;
  std::vector<std::string> seen;
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> g(lock);
    seen.push_back(s);
  }
};

TEST(ControlConnect, SeveralControllerObjectsConnectAndDisconnectInParallel) {
  const Line lines[] = {Line::Sim, Line::Sim, Line::Sim, Line::Sim, Line::Demo, Line::Demo};
  Unexpected bad;
  std::vector<std::thread> workers;
  for (size_t i = 0; i < std::size(lines); ++i) {
    // The index and the line are captured by value, since the loop variable moves on while the
    // thread starts. The list is captured by reference and outlives the threads, which are joined
    // before the test ends.
    workers.emplace_back([&bad, line = lines[i], i] {
      // Each worker has its own line and its own object, so only state shared by the whole process
      // can make them disturb each other.
      Target target(line);
      TZelvoControl c(nullptr);
      for (int cycle = 0; cycle < 3; ++cycle) {
        const std::string where = "object " + std::to_string(i) + " cycle " + std::to_string(cycle);
        TZV_ControlInitPar par = target.Record();
        c.ConnectEx(par);
        if (par.ErrorCode != 0) bad.Add(where + ": connect " + std::to_string(par.ErrorCode));
        if (const int32_t r = ReadPos(c); r != 0) bad.Add(where + ": command " + std::to_string(r));
        StopIt(c, cycle % 2 ? Stop::DisconnectB : Stop::Disconnect);
        if (c.ConnectedRead()) bad.Add(where + ": still connected");
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_TRUE(bad.seen.empty()) << ::testing::PrintToString(bad.seen);
}

TEST(ControlConnect, OneObjectServesConnectsDisconnectsAndCommandsFromSeveralThreads) {
  for (Line line : {Line::Sim, Line::Demo}) {
    SCOPED_TRACE(Name(line));
    Target target(line);
    ControlProbe c(nullptr);
    Unexpected bad;
    std::atomic<bool> done{false};
    // A command meets a connected controller, none, or one being stopped
    // (then it was aborted or never ran); an abort aims at whatever runs.
    const std::set<int32_t> allowed = {0, kZvErrNotConnected, kZvErrAborted};
    std::vector<std::thread> commanders;
    for (int t = 0; t < 3; ++t) {
      commanders.emplace_back([&, t] {
        while (!done.load()) {
          if (const int32_t r = ReadPos(c); !allowed.contains(r)) bad.Add("command " + std::to_string(r));
          // The first commander also aborts. The abort may hit a command of another commander,
          // which is why kZvErrAborted is an allowed result for all of them.
          if (t == 0) {
            if (const int32_t r = c.SetAbortFlag(); r != 0 && r != kZvErrNotConnected)
              bad.Add("abort " + std::to_string(r));
          }
          if (t == 1) {
            if (const int32_t r = c.SetShowCmdList(false); r != 0 && r != kZvErrNotConnected)
              bad.Add("show " + std::to_string(r));
            // The text is not checked, as it depends on whether a controller is connected at that
            // moment. The call only has to run alongside the connects.
            c.GetUnitStr(1);
          }
        }
      });
    }
    std::thread connector([&] {
      for (int cycle = 0; cycle < 6; ++cycle) {
        // Every connect here has to report success in its own record, even when the second thread
        // stops the object right afterwards.
        TZV_ControlInitPar par = target.Record();
        c.ConnectEx(par);
        if (par.ErrorCode != 0) bad.Add("connect " + std::to_string(par.ErrorCode));
        StopIt(c, cycle % 2 ? Stop::DisconnectB : Stop::Disconnect);
      }
    });
    // A second thread that connects and disconnects the same object.
    std::thread second([&] {
      for (int cycle = 0; cycle < 3; ++cycle) {
        // The outcome is not checked. This thread may come first, before the other one has stored
        // any record to connect with.
        c.Connect();
        c.Disconnect();
      }
    });
    connector.join();
    second.join();
    // The commanders are told to stop only after both connecting threads have ended, so commands
    // arrive during every connect and disconnect.
    done = true;
    for (auto& t : commanders) t.join();
    EXPECT_TRUE(bad.seen.empty()) << ::testing::PrintToString(bad.seen);

    // After all the overlap, one more connect and one command show that the object is still
    // usable.
    TZV_ControlInitPar par = target.Record();
    c.ConnectEx(par);
    EXPECT_EQ(par.ErrorCode, 0);
    EXPECT_EQ(ReadPos(c), 0);
    c.DisconnectB();
  }
}

// --- Commands that wait while the controller is disconnected ---------------

TEST(ControlConnect, DisconnectEndsAWaitingMoveAndACommandQueuedBehindIt) {
  for (Stop stop : {Stop::Disconnect, Stop::DisconnectB}) {
    SCOPED_TRACE(Name(stop));
    // One unit per second: the move to 1000 would take a quarter of an hour.
    Target target(Line::Sim, 1.0);
    ControlProbe c(nullptr);
    TZV_ControlInitPar par = target.Record();
    c.ConnectEx(par);
    ASSERT_EQ(par.ErrorCode, 0);
    ASSERT_TRUE(target.server->Sync());
    // Drops what the handshake sent. The wait for "!moa" below then reacts to the move alone.
    target.server->TakeReceived();

    auto moving = std::async(std::launch::async, [&] { return c.MoveAbsX(1000.0, true); });
    ASSERT_TRUE(apitest::AwaitReceived(*target.server, "!moa")) << "the move reached the controller";
    // A second move may not run while the first waits: it stays queued.
    auto queued = std::async(std::launch::async, [&] { return c.MoveAbsX(5.0, true); });
    // Taken before the stop, because CommThread returns null afterwards. The pointer is needed to
    // watch the queue and later the end of the thread.
    auto thread = c.CommThread();
    ASSERT_NE(thread, nullptr);
    // Starting the async call does not mean that its command is queued yet, so the queue is polled
    // within a time limit. Stopping earlier could find no second command, and its expected result
    // would not be tested.
    const uint32_t start = platform::TickCount();
    while (thread->QueueLength() == 0 && platform::TicksSince(start) < kBoundMs) platform::SleepMs(1);
    ASSERT_EQ(thread->QueueLength(), 1u);

    StopIt(c, stop);
    // Both futures are waited for with a limit before get is called, so a command that never ends
    // is reported as a failed check.
    ASSERT_EQ(moving.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
    ASSERT_EQ(queued.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
    EXPECT_EQ(moving.get(), kZvErrAborted);        // it was running: the stop's abort ended it
    EXPECT_EQ(queued.get(), kZvErrNotConnected);   // it never ran
    EXPECT_FALSE(c.ConnectedRead());
    EXPECT_TRUE(thread->WaitForEnd(kBoundMs));
  }
}

// --- The host's error procedure ------------------------------------------------

std::mutex gProcLock;
// Filled from whichever thread's command failed, so access to it goes through gProcLock.
std::vector<std::pair<int32_t, int>> gProcCalls;  // code, thread
void RecordingProc(int32_t code) {
  std::lock_guard<std::mutex> g(gProcLock);
  gProcCalls.emplace_back(code, platform::CurrentThreadId());
}

TEST(ControlConnect, ErrorProcedureRunsInTheThreadWhoseCommandFailed) {
  Target target(Line::Sim);
  ControlProbe c(nullptr);
  c.SetExceptionProc(reinterpret_cast<void*>(&RecordingProc));
  // Even with this switched on, the failing call returns its code in the worker thread. An
  // exception leaving the worker's function would end the whole test program.
  c.SetRaiseExceptions(true);
  gProcCalls.clear();

  // Not connected, then a command number that is not positive.
  struct Case {
    bool connected;
    int32_t code;
  };
  // The order matters, because the second case connects the object and it stays connected. The
  // first case therefore has to run before it.
  for (const Case& tc : {Case{false, kZvErrNotConnected}, Case{true, kZvErrCommandNumber}}) {
    if (tc.connected) {
      TZV_ControlInitPar par = target.Record();
      c.ConnectEx(par);
      ASSERT_EQ(par.ErrorCode, 0);
    }
    int failingThread = 0;
    int32_t result = 0;
    std::thread worker([&] {
      failingThread = platform::CurrentThreadId();
      int32_t v = 7;
      // Command number 0 fails in both cases, first because there is no controller and then
      // because the number is not positive.
      result = c.CommandRoutineGet(0, v);
    });
    worker.join();
    EXPECT_EQ(result, tc.code);
    std::lock_guard<std::mutex> g(gProcLock);
    // Exactly one call is expected. Without this stop the checks below could read an element that
    // does not exist.
    ASSERT_EQ(gProcCalls.size(), 1u);
    EXPECT_EQ(gProcCalls[0].first, tc.code);
    EXPECT_EQ(gProcCalls[0].second, failingThread);
    gProcCalls.clear();
  }
  // A command that succeeds calls nothing.
  EXPECT_EQ(ReadPos(c), 0);
  EXPECT_TRUE(gProcCalls.empty());
  c.DisconnectB();
}

// --- The extended callback -------------------------------------------------------

int32_t ExtCallBackA(const char*, int32_t, int32_t, void*) { return 0; }
// The return value differs from that of ExtCallBackA, so a linker that merges identical functions
// cannot give both the same address. The test tells them apart by address only.
int32_t ExtCallBackB(const char*, int32_t, int32_t, void*) { return 1; }

TEST(ControlConnect, ExtendedCallbackReachesTheInterfaceSetBeforeOrAfterTheConnect) {
  Target target(Line::Sim);
  ControlProbe c(nullptr);
  // Only the addresses are used, as two distinct private pointers to hand through.
  int privateA = 0, privateB = 0;
  c.SetExtCallBackFct(reinterpret_cast<void*>(&ExtCallBackA), &privateA);
  EXPECT_EQ(c.ExtCallBackFctRead(), &ExtCallBackA);
  EXPECT_EQ(c.ExtCallBackObjectPointerRead(), &privateA);
  TZV_ControlInitPar par = target.Record();
  c.ConnectEx(par);
  ASSERT_EQ(par.ErrorCode, 0);
  // The interface belongs to the connected controller, so the pointer may be used only until the
  // disconnect at the end.
  TIFACE_GER* iface = c.Interface();
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->ExtCallBackFct(), &ExtCallBackA);
  EXPECT_EQ(iface->ExtCallBackObjectPointer(), &privateA);

  // The object is connected now, so the new pair has to reach the interface in use and not wait
  // for the next connect.
  c.SetExtCallBackFct(reinterpret_cast<void*>(&ExtCallBackB), &privateB);
  EXPECT_EQ(iface->ExtCallBackFct(), &ExtCallBackB);
  EXPECT_EQ(iface->ExtCallBackObjectPointer(), &privateB);
  c.DisconnectB();
}

// --- Over a device of the test's own -------------------------------------------

// A device without a line: the tests' handler tables answer for it.
class QuietDevice : public TZVCommDevice {
 public:
  void SetAbortFlag() override { ++aborts; }
  void AbortInterface() override {}
  bool HasInterface() const override { return true; }
  void ClearInputBuffer() override {}
  int32_t ReadTimeout() const override { return 0; }
  void SetReadTimeout(int32_t) override {}
  int32_t GetError() override { return 0; }
  void SetNestedExecution(platform::Event*, std::function<void()>) override {}
  // Closing the port and freeing the interface are counted separately, because the tests tell a
  // thread that ended by itself, with no close, from one whose port was taken away.
  void CloseSerialPort() override { ++closes; }
  void FreeInterface() override { ++frees; }
  // Atomic because the communication thread and the thread that disconnects can both call the
  // device.
  std::atomic<int> aborts{0}, closes{0}, frees{0};
};

// A connect step that hands out device.
TZVConnectStep StepWith(std::shared_ptr<QuietDevice> device) {
  // The step holds a shared pointer to the device, so the device lives as long as the step does,
  // and the test can read its counters after the disconnect. Setting Axes stands in for what a
  // handshake would find.
  return [device](TZelvoCommThread&, TZV_ControlInitPar& par) -> std::shared_ptr<TZVCommDevice> {
    par.Axes = 2;
    return device;
  };
}

// A command that ignores the abort and ends only when the test lets it.
platform::Event gRelease{platform::Event::Mode::ManualReset};
// Both events stay set until they are reset. A Set that comes before the Wait is therefore not
// lost, but a test has to reset them before it uses them.
platform::Event gEntered{platform::Event::Mode::ManualReset};
void Stubborn(TZVHandlerHost&, TZV_CommandPar&) {
  gEntered.Set();
  // The wait is limited, so the thread ends even when a test stops early and never sets the event.
  gRelease.Wait(kBoundMs);
}

TEST(ControlConnect, DisconnectBOfAThreadThatEndsInTimeForcesNothing) {
  auto device = std::make_shared<QuietDevice>();
  ControlProbe c(nullptr);
  c.SetConnectStep(StepWith(device));
  // The port name is never opened, since the connect step returns the device itself.
  TZV_ControlInitPar par = apitest::SerialRecord("unused");
  c.ConnectEx(par);
  ASSERT_EQ(par.ErrorCode, 0);
  auto thread = c.CommThread();
  c.DisconnectB();
  // A limit of 0 only asks for the state, so this holds only if the thread had already ended.
  EXPECT_TRUE(thread->WaitForEnd(0)) << "ended before DisconnectB returned";
  EXPECT_EQ(device->closes.load(), 0);
  EXPECT_EQ(device->frees.load(), 1);  // by the thread itself, at its end
}

TEST(ControlConnect, DisconnectBGivesUpOnAThreadThatDoesNotEndAndReleasesItsPort) {
  // Static, because the table is passed by address and the thread that uses it goes on running
  // after DisconnectB has given up on it.
  static const TZVHandlerTable table = [] {
    TZVHandlerTable t{};
    t[500] = {"Stubborn", &Stubborn};
    return t;
  }();
  gRelease.Reset();
  gEntered.Reset();
  auto device = std::make_shared<QuietDevice>();
  ControlProbe c(nullptr);
  c.SetConnectStep(StepWith(device), &table);
  TZV_ControlInitPar par = apitest::SerialRecord("unused");
  c.ConnectEx(par);
  ASSERT_EQ(par.ErrorCode, 0);
  // Keeps the thread object reachable after the controller has let go of it, so that its end can
  // be checked in the last line.
  auto thread = c.CommThread();
  auto running = std::async(std::launch::async, [&] {
    int32_t v = 0;
    return c.CommandRoutineGet(500, v);
  });
  // The handler must be running before the stop. A command still in the queue would be ended
  // without running, and the stop would have nothing to wait for.
  ASSERT_TRUE(gEntered.Wait(kBoundMs));

  c.DisconnectB();  // returns after its bound, the command still running
  EXPECT_FALSE(c.ConnectedRead());
  EXPECT_EQ(c.CommThread(), nullptr);
  EXPECT_GE(device->aborts.load(), 1);
  // The port is closed once, by the disconnect, although the handler still runs. The frees are
  // checked as at least one, because the thread may free the interface again when it ends.
  EXPECT_EQ(device->closes.load(), 1);
  EXPECT_GE(device->frees.load(), 1);
  // A limit of 0 again only asks for the state: the caller of the command is still waiting at this
  // point.
  EXPECT_EQ(running.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(ReadPos(c), kZvErrNotConnected);

  // The command keeps what it uses and finishes with its own result.
  gRelease.Set();
  ASSERT_EQ(running.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
  EXPECT_EQ(running.get(), 0);
  EXPECT_TRUE(thread->WaitForEnd(kBoundMs));
}

// A host procedure that connects the same object again while its first
// connect waits for the handshake.
ControlProbe* gNestedTarget = nullptr;
std::atomic<int> gHookCalls{0};
platform::Event gHookDone{platform::Event::Mode::ManualReset};
void ConnectFromTheHook() {
  // Only the first call goes on. The nested Connect waits as well and may call this procedure
  // again, and without the counter each call would start another connect.
  if (gHookCalls++ != 0) return;
  gNestedTarget->Connect();
  // Lets the first handshake finish. It comes after the nested Connect has returned, so that one
  // is complete before the outer one is.
  gHookDone.Set();
}

TEST(ControlConnect, AConnectNestedInAnotherLeavesOneThreadRunning) {
  // Weak pointers record the threads without keeping them alive, so the test does not change how
  // long they live.
  std::vector<std::weak_ptr<TZelvoCommThread>> threads;
  std::mutex threadsLock;
  ControlProbe c(nullptr);
  c.SetConnectStep([&](TZelvoCommThread& t, TZV_ControlInitPar& par) -> std::shared_ptr<TZVCommDevice> {
    size_t n;
    {
      std::lock_guard<std::mutex> g(threadsLock);
      threads.push_back(t.weak_from_this());
      // The number is copied under the lock and the wait comes after the lock is released. The
      // nested connect's step needs the same lock, so waiting with it held would block that step
      // until the limit runs out.
      n = threads.size();
    }
    // The first handshake lasts until the host procedure has connected.
    if (n == 1) gHookDone.Wait(kBoundMs);
    par.Axes = 2;
    return std::make_shared<QuietDevice>();
  });
  gNestedTarget = &c;
  gHookCalls = 0;
  gHookDone.Reset();
  c.SetProcessMessagesProc(reinterpret_cast<void*>(&ConnectFromTheHook));
  // Connect and the nested Connect both work from the stored record, so it has to be written
  // first.
  c.ControlInitParWrite(apitest::SerialRecord("unused"));
  c.Connect();
  c.SetProcessMessagesProc(nullptr);

  ASSERT_GE(gHookCalls.load(), 1);
  std::lock_guard<std::mutex> g(threadsLock);
  // One thread belongs to the outer connect and one to the nested one. Their order is certain,
  // because the nested connect starts only while the first handshake waits.
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_TRUE(c.ConnectedRead());
  EXPECT_EQ(c.CommThread(), threads[0].lock()) << "the outer connect's thread serves";
  // A null pointer means that the nested thread object is already gone, which is as good as
  // stopped, so only an existing one is waited for.
  if (auto inner = threads[1].lock()) {
    EXPECT_TRUE(inner->WaitForEnd(kBoundMs)) << "the nested one was stopped";
  }
  c.Disconnect();
}

// --- A configuration loaded while a connect runs ------------------------------

// The load comes while the handshake runs: the handshake keeps the record the
// connect took, the caller gets its own record back with the results, and the
// stored record keeps the loaded inputs with the connect's results.
TEST(ControlConnect, AConfigurationLoadedDuringTheHandshakeStaysForTheNextConnect) {
  testsupport::TempDir dir;
  const std::string config =
      dir.Write("stage.ini", "[Zelvo]\r\nInterfaceType=11\r\nComName=loaded-port\r\nBaudRate=57600\r\n").string();
  struct Case {
    const char* name;
    // Connects with own; true when it hands a record back into own.
    std::function<bool(ControlProbe&, TZV_ControlInitPar&)> connect;
  };
  const Case cases[] = {
      {"Connect with the stored record",
       [](ControlProbe& c, TZV_ControlInitPar& own) {
         c.ControlInitParWrite(own);
         c.Connect();
         return false;
       }},
      {"ConnectEx",
       [](ControlProbe& c, TZV_ControlInitPar& own) {
         c.ConnectEx(own);
         return true;
       }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    platform::Event entered{platform::Event::Mode::ManualReset};
    platform::Event loaded{platform::Event::Mode::ManualReset};
    std::string handshakePort;
    ControlProbe c(nullptr);
    // The two events place the load exactly inside the handshake: the step reports that it has
    // begun and goes on only when the configuration is loaded.
    c.SetConnectStep([&](TZelvoCommThread&, TZV_ControlInitPar& par) -> std::shared_ptr<TZVCommDevice> {
      entered.Set();
      loaded.Wait(kBoundMs);
      // Read after the load on purpose. If the handshake shared the stored record, the name would
      // now be "loaded-port".
      handshakePort = par.ComName.Get();
      par.Axes = 2;
      return std::make_shared<QuietDevice>();
    });
    TZV_ControlInitPar own = apitest::SerialRecord("own-port");
    // The configuration file has no key for this switch, so the load sets the stored value to the
    // default 0. The caller's record must still come back with 3.
    own.ShowCmdList = 3;
    auto connecting = std::async(std::launch::async, [&] { return tc.connect(c, own); });
    ASSERT_TRUE(entered.Wait(kBoundMs));
    c.LoadConfig(config);
    loaded.Set();
    // Twice the usual limit, because the step itself may already wait for up to one limit.
    ASSERT_EQ(connecting.wait_for(std::chrono::milliseconds(2 * kBoundMs)), std::future_status::ready);
    const bool handsBack = connecting.get();

    EXPECT_EQ(handshakePort, "own-port");
    EXPECT_TRUE(c.ConnectedRead());
    EXPECT_EQ(c.AxesRead(), 2);
    if (handsBack) {
      EXPECT_EQ(own.ComName.Get(), "own-port");
      EXPECT_EQ(+own.InterfaceType, 1);
      EXPECT_EQ(+own.ShowCmdList, 3);
      EXPECT_EQ(+own.ErrorCode, 0);
      EXPECT_EQ(+own.Axes, 2);
    }
    const TZV_ControlInitPar stored = c.ControlInitParRead();
    EXPECT_EQ(stored.ComName.Get(), "loaded-port");
    EXPECT_EQ(+stored.InterfaceType, 11);
    EXPECT_EQ(+stored.BaudRate, 57600);
    // The stored record mixes two sources: the port, type, rate and this switch come from the
    // load, while ErrorCode and Axes below come from the connect that was running.
    EXPECT_EQ(+stored.ShowCmdList, 0);
    EXPECT_EQ(+stored.ErrorCode, 0);
    EXPECT_EQ(+stored.Axes, 2);
    c.Disconnect();
  }
}

// --- The controller clock of interface type 5 --------------------------------

// What the controller answers to "?rtime"; written before the connect that
// starts the thread reading it.
std::string gClockAnswer;
std::string gClockQuery;

void AnswerClock(TZVHandlerHost&, TZV_CommandPar& rec) {
  // Joins the text, the integer and the Boolean of the command into one string, so that a single
  // comparison with "?rtime\r|1000|1" checks all three.
  gClockQuery = rec.StrValue.Get() + "|" + std::to_string(rec.IntValue) + "|" + std::to_string(rec.BoolValue);
  // The answer goes back in the same field that brought the query, so the query has to be saved
  // first.
  rec.StrValue.Set(gClockAnswer);
}

TEST(ControlConnect, ControllerClockOfInterfaceType5GivesTheTimeOffset) {
  static const TZVHandlerTable table = [] {
    TZVHandlerTable t{};
    // The clock query arrives as command 36, the only one this table answers.
    t[36] = {"SendString", &AnswerClock};
    return t;
  }();
  struct Case {
    const char* answer;
    double clock;  // the answer as a fraction of a day
  };
  // The clock is the time as a part of a day: 12:00 gives 0.5, and 01:30:00.500 is 5400.5 s of
  // 86400, about 0.0625. Blanks before the time and line ends after it do not matter.
  const Case cases[] = {
      {"12:00:00.000\r", 0.5},
      {" 01:30:00.500\r\n", (1.5 * 3600 + 0.5) / 86400},
      {"no clock here\r", 0.0},  // does not fit: reads as 0
      {"", 0.0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.answer);
    ControlProbe c(nullptr);
    c.SetConnectStep(StepWith(std::make_shared<QuietDevice>()), &table);
    gClockAnswer = tc.answer;
    TZV_ControlInitPar par = apitest::SerialRecord("unused");
    par.InterfaceType = 5;
    // The offset is the host time at the query minus the controller's clock. That moment is
    // unknown but lies between the two readings, so the offset is checked against both.
    const TDateTime before = datetime::Now();
    c.ConnectEx(par);
    const TDateTime after = datetime::Now();
    ASSERT_EQ(par.ErrorCode, 0);
    EXPECT_EQ(gClockQuery, "?rtime\r|1000|1");
    // The margin of 1e-9 days is about 0.09 ms and covers the rounding of the subtraction.
    EXPECT_GE(c.GetTimeOffset(), before - tc.clock - 1e-9);
    EXPECT_LE(c.GetTimeOffset(), after - tc.clock + 1e-9);
    c.Disconnect();
    // A disconnect clears the offset, so it cannot be applied to a later controller that has no
    // clock.
    EXPECT_EQ(c.GetTimeOffset(), 0.0);
  }
}

}  // namespace
