// Connecting and disconnecting one controller: the command thread is started
// with the stored connection record and stopped again, in the calling thread.
#include <chrono>

#include "api/ZelvoControl.h"
#include "common/ConvRoutines.h"
#include "common/SysHelpers.h"
#include "execution/GUIHandler.h"
#include "execution/ZVConnect.h"
#include "platform/Clock.h"

namespace {

// The controller clock query of interface type 5 and its answer's bound.
constexpr int32_t kClockQueryTimeoutMs = 1000;
constexpr uint32_t kDisconnectBWaitMs = 1000;
constexpr uint32_t kPumpSliceMs = 20;

std::string TrimControls(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

void TZelvoControl::Connect() {
  std::lock_guard<std::recursive_mutex> connecting(FConnectLock);
  if (ConnectedRead()) Disconnect();

  TZV_ControlInitPar par = ControlInitParRead();
  if (TGUIHandler* gui = GUI()) {
    gui->ShowProtocol(FGUIID, par.ShowProt != 0);
    gui->ShowCommandList(FGUIID, par.ShowCmdList != 0);
  }
  std::string version;
  GetAPIVersion(version);

  // A connect after a failed one starts from a clean error code.
  par.ErrorCode = kZvOk;
  std::shared_ptr<TZelvoCommThread> thread = TZelvoCommThread::Create(
      par, FLogHandler, this, FConnectStep ? FConnectStep : ZVConnectStep(), FHandlers);
  {
    std::lock_guard<std::mutex> lock(FRecordLock);
    FControlInitPar = par;
  }
  if (par.ErrorCode != kZvOk) {
    thread->Terminate();
    thread->WaitFor();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(FThreadLock);
    ZVCommThread = thread;
  }
  AxesWrite(par.Axes);
  FConnected.store(true);
  if (par.InterfaceType == 5) {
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
  std::lock_guard<std::recursive_mutex> connecting(FConnectLock);
  ControlInitParWrite(AControlInitPar);
  Connect();
  AControlInitPar = ControlInitParRead();
}

int32_t TZelvoControl::ConnectSimple(int32_t, const char*, int32_t, int32_t) {
  // The exported function builds the record itself and calls Connect.
  return -1;
}

void TZelvoControl::StopThread(bool forced) {
  std::shared_ptr<TZelvoCommThread> thread;
  {
    std::lock_guard<std::mutex> lock(FThreadLock);
    thread.swap(ZVCommThread);
  }
  if (!thread) return;
  thread->Terminate();
  if (forced) {
    // Waits while this thread's messages are processed, but no longer than
    // the thread needs to end.
    const uint32_t start = platform::TickCount();
    while (!thread->WaitForEnd(kPumpSliceMs) && platform::TicksSince(start) < kDisconnectBWaitMs) {
      PumpMessages(0);
    }
    if (thread->ExitCode() == platform::kStillActive) thread->CloseRS232IF();
  }
  // Waits a bounded time; a thread that still runs is left to end alone and
  // keeps alive what it uses (callers still inside ExecCommand hold it too).
  thread->WaitFor();
}

void TZelvoControl::Disconnect() {
  std::lock_guard<std::recursive_mutex> connecting(FConnectLock);
  StopThread(false);
  FConnected.store(false);
  TimeOffset.store(0.0);
  if (TGUIHandler* gui = GUI()) {
    gui->SaveParameter(FGUIID);
    gui->ShowProtocol(FGUIID, false);
    gui->ShowCommandList(FGUIID, false);
  }
}

void TZelvoControl::DisconnectB() {
  std::lock_guard<std::recursive_mutex> connecting(FConnectLock);
  StopThread(true);
  FConnected.store(false);
  TimeOffset.store(0.0);
}
