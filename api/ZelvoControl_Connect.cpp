// Connecting and disconnecting one controller: the command thread is started
// with the stored connection record and stopped again, in the calling thread.
#include <exception>
#include <memory>
#include <utility>

#include "api/ZelvoControl.h"
#include "commandsets/LanguageTexts.h"
#include "common/ConvRoutines.h"
#include "common/Exceptions.h"
#include "common/SysHelpers.h"
#include "common/ZvInterfaces.h"
#include "execution/ControlWindows32.h"
#include "execution/GUIHandler.h"
#include "execution/ZVConnect.h"
#include "execution/ZVLog.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

namespace {

// The controller clock query of interface type 5 and its answer's bound.
constexpr int32_t kClockQueryTimeoutMs = 1000;
// DisconnectB's one bound, and how often it looks at the thread meanwhile.
constexpr uint32_t kDisconnectBWaitMs = 1000;
constexpr uint32_t kPumpSliceMs = 20;
// Messages handled per slice, as DelayProcessMessages does.
constexpr uint32_t kPumpCount = 10000;

// Blanks and control characters off both ends.
std::string TrimControls(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// What a connect found out, the fields after the host's inputs.
void CopyConnectResults(TZV_ControlInitPar& to, const TZV_ControlInitPar& from) {
  to.ControlType = from.ControlType;
  to.VersionStr = from.VersionStr;
  to.Axes = from.Axes;
  to.ErrorCode = from.ErrorCode;
  to.NewCmds = from.NewCmds;
  to.Encoder = from.Encoder;
  to.Display = from.Display;
  to.SpeedPoti = from.SpeedPoti;
  to.HandWheel = from.HandWheel;
  to.Snapshot = from.Snapshot;
  to.TVR = from.TVR;
  to.TriggerOut = from.TriggerOut;
}

}  // namespace

void TZelvoControl::Connect() {
  // The earlier connections' callbacks end first.
  WithCallbacksEnded([&](bool fromCallback) {
    if (ConnectedRead()) DisconnectLocked(fromCallback);
    // The stored record, taken once: a configuration loaded from now on is
    // for the next connect.
    TZV_ControlInitPar par = ControlInitParRead();
    ConnectWith(par);
  });
}

void TZelvoControl::ConnectWith(TZV_ControlInitPar& par) {
  // This connection's callbacks pass a gate of their own.
  const std::shared_ptr<THostCallGate> gate = FCallGates.Open();
#if defined(ZELVO_BUILD32)
  // The timer runs from here on, also when the connect fails, so that its
  // error line reaches the windows and the host.
  FWindows->ShowForConnect(par.ShowProt != 0, par.ShowCmdList != 0);
  FWindows->SetTimerEnabled(true);
#else
  if (TGUIHandler* gui = GUI()) {
    gui->ShowProtocol(FGUIID, par.ShowProt != 0);
    gui->ShowCommandList(FGUIID, par.ShowCmdList != 0);
  }
#endif
  std::string version;
  GetAPIVersion(version);

  // A connect after a failed one starts from a clean error code.
  par.ErrorCode = kZvOk;
  const int32_t showProt = par.ShowProt;
  const int32_t showCmdList = par.ShowCmdList;
  std::shared_ptr<TZelvoCommThread> thread;
  try {
    // The handshake gets the extended callback by value and in the cell it
    // shares with the interface, never the object: a handshake thread left
    // running past its start bound must not read the object.
    TZVExtCallBack ext = ExtCallBackPair();
    ext.Gate = gate;
    ext.Cell = FExtCallBackCell;
    auto extCallBack = [ext] { return ext; };
    thread = TZelvoCommThread::Create(par, FLogHandler, this,
                                      FConnectStep ? FConnectStep : ZVConnectStep({}, extCallBack), FHandlers);
  } catch (const std::exception& e) {
    // The thread could not even be started: reported like every other
    // failed connect, through the record.
    FLogHandler->AddErrorStr(GetLanguageText(ltError) + " " + e.what() + " (" + ExceptionClassName(e) + ")");
    par.ErrorCode = kZvErrUnexpected;
  }
  // The window switches are the caller's inputs and stay as given (the
  // thread keeps them as flags of its own).
  par.ShowProt = showProt;
  par.ShowCmdList = showCmdList;
  {
    // Only the results: the stored inputs are this connect's, or those of a
    // configuration loaded meanwhile, which stay for the next connect.
    std::lock_guard<std::mutex> lock(FRecordLock);
    CopyConnectResults(FControlInitPar, par);
  }
  if (par.ErrorCode != kZvOk) {
    // No callback of a connection that failed starts; one of a thread left
    // running is waited for by the index's next end.
    gate->Close();
    if (thread) {
      thread->Terminate();
      thread->WaitFor();
    }
    return;
  }
  std::shared_ptr<TZelvoCommThread> nested;
  {
    std::lock_guard<std::mutex> lock(FThreadLock);
    nested = std::exchange(ZVCommThread, thread);
  }
  if (nested) {
    // A connect run by a host procedure while this one waited: this one's
    // thread replaces it, and it must not go on running unowned.
    nested->Terminate();
    nested->WaitFor();
  }
  // An interface that does not share the object's extended callback (a
  // connect step of its own) took it as the handshake began; a
  // SetExtCallBackFct since then found no thread yet and reaches it here,
  // under its lock, so that a later one is not undone.
  {
    std::lock_guard<std::mutex> lock(FExtCallBackLock);
    thread->SetExtCallBackFCT(ExtCallBackFctRead(), ExtCallBackObjectPointerRead());
  }
  AxesWrite(par.Axes);
  FConnected.store(true);
  if (par.InterfaceType == kZvIfacePPSerial) {
    std::string answer;
    SendString("?rtime\r", answer, true, kClockQueryTimeoutMs);
    // An answer that does not fit reads as 0: the offset is then the current
    // date and time.
    TDateTime controllerTime = 0.0;
    try {
      controllerTime = StrToDateTimeByFormat(TrimControls(answer), "hh:nn:ss.zzz");
    } catch (const Exception&) {
      controllerTime = 0.0;
    }
    TimeOffset.store(datetime::Now() - controllerTime);
  }
}

void TZelvoControl::ConnectEx(TZV_ControlInitPar& AControlInitPar) {
  if (AControlInitPar.Size != kControlInitParSize) {
    AControlInitPar.ErrorCode = kZvErrRecordSize;
    return;
  }
  WithCallbacksEnded([&](bool fromCallback) {
    // The caller's record is stored, but the connect runs on the caller's
    // own copy: a configuration loaded into the object meanwhile never
    // changes what it connects to, nor what it hands back.
    TZV_ControlInitPar par = AControlInitPar;
    ControlInitParWrite(par);
    if (ConnectedRead()) DisconnectLocked(fromCallback);
    ConnectWith(par);
    AControlInitPar = par;
  });
}

int32_t TZelvoControl::ConnectSimple(int32_t, const char*, int32_t, int32_t) {
  // The exported function builds the record itself and calls Connect.
  return -1;
}

void TZelvoControl::StopThread(bool forced, bool fromCallback) {
  // Out of the object first: a command from now on answers 4006, while the
  // ones already inside hold the thread until they have returned.
  std::shared_ptr<TZelvoCommThread> thread;
  {
    std::lock_guard<std::mutex> lock(FThreadLock);
    thread.swap(ZVCommThread);
  }
  if (!thread) return;
  thread->Terminate();
  // The thread's end may wait for the callback we are called from: it ends
  // alone once the callback has returned, and lets go of its port then.
  if (fromCallback) return;
  if (!forced) {
    // Bounded; a thread that still runs is left to end alone with what it
    // holds, and its port or card is released.
    thread->WaitFor();
    return;
  }
  // One bound in all, with this thread's messages handled meanwhile; over as
  // soon as the thread has ended.
  const uint32_t start = platform::TickCount();
  for (;;) {
    PumpMessages(kPumpCount);
    if (thread->WaitForEnd(kPumpSliceMs)) return;
    if (platform::TicksSince(start) >= kDisconnectBWaitMs) break;
  }
  // Still running: the serial port is closed so a blocked read returns, the
  // port or card is released, and the thread is left to end alone.
  thread->CloseRS232IF();
  if (auto device = thread->Strg()) device->FreeInterface();
}

void TZelvoControl::Disconnect() {
  WithCallbacksEnded([&](bool fromCallback) { DisconnectLocked(fromCallback); });
}

void TZelvoControl::DisconnectLocked(bool fromCallback) {
  StopThread(false, fromCallback);
  FConnected.store(false);
  TimeOffset.store(0.0);
#if defined(ZELVO_BUILD32)
  // Lines gathered from now on wait in the log for the next connect.
  FWindows->SetTimerEnabled(false);
  FWindows->HideForDisconnect();
  // Whatever this controller's threads left running is ended last.
  fThList->KillEntries();
#else
  if (TGUIHandler* gui = GUI()) {
    gui->SaveParameter(FGUIID);
    gui->ShowProtocol(FGUIID, false);
    gui->ShowCommandList(FGUIID, false);
  }
#endif
}

void TZelvoControl::DisconnectB() {
  WithCallbacksEnded([&](bool fromCallback) {
    StopThread(true, fromCallback);
    FConnected.store(false);
    TimeOffset.store(0.0);
  });
}

void TZelvoControl::WithCallbacksEnded(const std::function<void(bool fromCallback)>& body) {
  for (;;) {
    const TCallbacksEnded ended = EndCallbacks();
    TConnectLockHold connecting(*this);
    // A connect that came in between made a connection whose callbacks may
    // run now: they end too before the body runs.
    if (FCallGates.Opened() != ended.opened) continue;
    body(ended.fromCallback);
    return;
  }
}

namespace {
// The connect locks this thread holds, of any controller object, and the
// waits for callbacks it put off meanwhile.  No thread_local with a
// destructor: it would keep a loaded copy of the library pinned.
thread_local int tConnectLocksHeld = 0;
thread_local THostCallGate::Gates* tPutOffWaits = nullptr;
}  // namespace

TZelvoControl::TConnectLockHold::TConnectLockHold(TZelvoControl& control) : lock_(control.FConnectLock) {
  ++tConnectLocksHeld;
}

TZelvoControl::TConnectLockHold::~TConnectLockHold() {
  lock_.unlock();
  if (--tConnectLocksHeld > 0 || !tPutOffWaits) return;
  const std::unique_ptr<THostCallGate::Gates> gates(std::exchange(tPutOffWaits, nullptr));
  AwaitCallbacks(*gates);
}

void TZelvoControl::AwaitCallbacks(const THostCallGate::Gates& gates) {
  if (gates.empty()) return;
  if (tConnectLocksHeld > 0) {
    if (!tPutOffWaits) tPutOffWaits = new THostCallGate::Gates;
    tPutOffWaits->insert(tPutOffWaits->end(), gates.begin(), gates.end());
    return;
  }
  // At the process's exit the host's threads are ending too: a callback that
  // never returns must not hold the exit, which has one bound for them all.
  THostCallGate::Wait(gates, platform::ProcessExiting() ? platform::ExitWaitLeftMs() : platform::kInfinite);
}
