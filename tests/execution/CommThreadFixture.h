// A fake device and a small command table for driving TZelvoCommThread
// without a controller: a move that waits like an interface's position wait,
// queries that trace their order, and commands that fail on request.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include "commandsets/zv_St_ger.h"
#include "execution/ZVThread.h"
#include "interfaces/if_Ger.h"
#include "interfaces/if_RS232t.h"
#include "platform/Clock.h"
#include "platform/ThreadId.h"

namespace zvtest {

inline constexpr uint32_t kBound = 10000;  // every wait of a test ends by then

class FakeDevice : public TZVCommDevice {
 public:
  void SetAbortFlag() override {
    ++abortCalls;
    abort.Set();
  }
  void AbortInterface() override { ++ifaceAborts; }
  bool HasInterface() const override { return true; }
  void ClearInputBuffer() override { ++clearCalls; }
  int32_t ReadTimeout() const override { return toRead; }
  void SetReadTimeout(int32_t ms) override { toRead = ms; }
  int32_t GetError() override {
    ++getErrorCalls;
    toReadDuringGetError = toRead.load();
    if (errorNumber < 0) throw EReadIFACE("no answer");
    return errorNumber;
  }
  void SetNestedExecution(platform::Event* ev, std::function<void()> proc) override {
    commandEvent = ev;
    nested = std::move(proc);
  }
  void CloseSerialPort() override { ++closeCalls; }
  void FreeInterface() override { ++freeCalls; }
  Tst_ger* CommandSet() override { return commandSet; }

  // An interface's position wait: a queued command wakes it and runs nested.
  void WaitForPos() {
    for (;;) {
      int r = platform::WaitAny({&moveDone, &abort, commandEvent}, kBound);
      if (r == 0) return;
      if (r == 1) throw EAbort("aborted");
      if (r == 2) {
        ++nestedCalls;
        nested();
        continue;
      }
      throw EReadIFACE("position wait timed out");
    }
  }

  void Trace(std::string s) {
    std::lock_guard<std::mutex> g(lock);
    trace.push_back(std::move(s));
  }
  std::vector<std::string> Traced() {
    std::lock_guard<std::mutex> g(lock);
    return trace;
  }

  platform::Event abort{platform::Event::Mode::AutoReset};
  platform::Event moveDone{platform::Event::Mode::AutoReset};
  platform::Event busy{platform::Event::Mode::ManualReset};     // a blocking command has started
  platform::Event release{platform::Event::Mode::ManualReset};  // lets a blocking command end
  platform::Event* commandEvent = nullptr;
  std::function<void()> nested;
  std::atomic<int> abortCalls{0}, ifaceAborts{0}, clearCalls{0}, getErrorCalls{0}, closeCalls{0}, freeCalls{0};
  std::atomic<int> nestedCalls{0};
  std::atomic<int32_t> toRead{1000};
  std::atomic<int32_t> toReadDuringGetError{0};
  std::atomic<int32_t> errorNumber{0};  // what GetError answers; < 0 raises
  std::atomic<int> failRuns{0};         // runs of a failing command that still fail
  std::atomic<Tst_ger*> commandSet{nullptr};  // what the library's own handlers call

 private:
  std::mutex lock;
  std::vector<std::string> trace;
};

inline FakeDevice& Dev(TZVHandlerHost& h) {
  return static_cast<FakeDevice&>(*static_cast<TZelvoCommThread&>(h).Strg());
}

// Kinds of failure that command 410 (a query) and 10 (a set command) raise,
// chosen by IntValue.
inline void Raise(int kind) {
  switch (kind) {
    case 1: throw EReadIFACE("read timeout");
    case 2: throw EWriteIFACE("write failed");
    case 3: throw EZVCmdError("limit", 4015);
    case 4: throw EAbort("stop");
    case 5: throw EWrongParaValue("bad");
    case 6: throw EConvertError("'x' is no number");
    case 7: throw std::runtime_error("plain");
    // A line the library refuses itself, before anything goes out.
    case 8: throw EWriteIFACE(rs232text::kWriteTooLong);
    // A controller's reply (8-bit code page) inside the message.
    case 9: throw EConvertError("'\xE4\xB0' is no number");
    // A library text (UTF-8) stays as it is.
    case 10: throw EZVCmdError("Endschalter in Verfahrrichtung bet\xC3\xA4tigt!!", 4015);
    // A check that waited out its own bound.
    case 11: throw EReadGaveUp("gave up");
    default: break;
  }
}

inline void FakeMove(TZVHandlerHost& t, TZV_CommandPar&) {
  Dev(t).Trace("move");
  Dev(t).busy.Set();
  Dev(t).WaitForPos();
  Dev(t).Trace("move-end");
}
inline void FakeMoveRel(TZVHandlerHost& t, TZV_CommandPar&) { Dev(t).Trace("moverel"); }
inline void FakeStop(TZVHandlerHost& t, TZV_CommandPar&) { Dev(t).Trace("stop"); }
inline void FakeStatusAxis(TZVHandlerHost& t, TZV_CommandPar&) { Dev(t).Trace("statusaxis"); }
inline void FakeQuery(TZVHandlerHost& t, TZV_CommandPar& r) {
  Dev(t).Trace("q" + std::to_string(r.IntValue));
  r.IntArray[0] = r.IntValue * 2;
}
// Holds the thread until released; an abort ends it.
inline void FakeBlock(TZVHandlerHost& t, TZV_CommandPar&) {
  Dev(t).busy.Set();
  if (platform::WaitAny({&Dev(t).release, &Dev(t).abort}, kBound) != 0) throw EAbort("aborted");
}
// Holds the thread until released, whatever the abort says.
inline void FakeStuck(TZVHandlerHost& t, TZV_CommandPar&) {
  Dev(t).busy.Set();
  Dev(t).release.Wait(kBound);
}
// Raises something that is no exception class.
inline void FakeThrowInt(TZVHandlerHost&, TZV_CommandPar&) { throw 42; }
inline void FakeFail(TZVHandlerHost& t, TZV_CommandPar& r) {
  Dev(t).Trace("fail");
  if (Dev(t).failRuns.load() != 0) {
    --Dev(t).failRuns;
    Raise(r.IntValue);
  }
  r.IntArray[0] = 77;
}

inline const TZVHandlerTable& TestTable() {
  static const TZVHandlerTable table = [] {
    TZVHandlerTable t{};
    t[1] = {"MoveAbs", FakeMove};
    t[2] = {"MoveRel", FakeMoveRel};
    t[10] = {"SetFail", FakeFail};
    t[26] = {"StopAxes", FakeStop};
    t[96] = {"SendStringPosCmd", FakeMove};  // waits like a move, but may run nested and is no move
    t[102] = {"SetExtValue", ZVCommandInfo(102)->Handler};  // the library's own handler
    t[401] = {"GetQuery", FakeQuery};
    t[402] = {"GetBlock", FakeBlock};
    t[403] = {"GetStuck", FakeStuck};
    t[404] = {"", FakeThrowInt};
    t[407] = {"GetStatusAxis", FakeStatusAxis};
    t[410] = {"GetFail", FakeFail};
    t[591] = {"ValidConfig", ZVCommandInfo(591)->Handler};  // the library's own handler
    return t;
  }();
  return table;
}

// A record as the controller object prepares it.
inline TZV_CommandPar Cmd(int32_t number, int32_t intValue = 0) {
  TZV_CommandPar r;
  std::memset(&r, 0, sizeof r);
  r.Size = kCommandParSize;
  r.Command = number;
#if !defined(ZELVO_BUILD32)
  for (auto& u : r.UsedAxis) u = 1;
#endif
  r.IntValue = intValue;
  r.CallingThreadID = static_cast<uint32_t>(platform::CurrentThreadId());
  return r;
}

inline TZV_ControlInitPar InitPar() {
  TZV_ControlInitPar p;
  std::memset(&p, 0, sizeof p);
  p.Size = kControlInitParSize;
  p.InterfaceType = 1;
  return p;
}

// Lines of the protocol without their time stamps (error lines have none).
inline std::vector<std::string> Lines(TZVLog& log) {
  std::vector<std::string> out;
  for (auto& l : log.GetProtList()) {
    bool stamped = l.size() >= 13 && l[2] == ':' && l[5] == ':' && l[8] == '.' && l[12] == ' ';
    out.push_back(stamped ? l.substr(13) : l);
  }
  return out;
}

// A connected command thread over a fake device.
struct Connected {
  Connected() {
    TZV_ControlInitPar par = InitPar();
    thread = TZelvoCommThread::Create(
        par, log, nullptr, [this](TZelvoCommThread&, TZV_ControlInitPar& p) {
          p.Axes = 3;
          return std::static_pointer_cast<TZVCommDevice>(device);
        },
        &TestTable());
    EXPECT_EQ(par.ErrorCode, 0);
    EXPECT_EQ(par.Axes, 3);
  }
  ~Connected() {
    device->release.Set();
    thread->Terminate();
    thread->WaitFor();
  }
  // Runs a record on a new host thread; done is set when ExecCommand returned.
  std::thread Queue(TZV_CommandPar& r, platform::Event* done = nullptr) {
    return std::thread([this, &r, done] {
      r.CallingThreadID = static_cast<uint32_t>(platform::CurrentThreadId());
      thread->ExecCommand(r);
      if (done) done->Set();
    });
  }
  // Waits until the queue holds n records.
  bool WaitQueued(size_t n) {
    for (uint32_t start = platform::TickCount(); platform::TicksSince(start) < kBound;) {
      if (thread->QueueLength() == n) return true;
      std::this_thread::yield();
    }
    return false;
  }

  std::shared_ptr<TZVLog> log = std::make_shared<TZVLog>(1);
  std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
  std::shared_ptr<TZelvoCommThread> thread;
};

}  // namespace zvtest
