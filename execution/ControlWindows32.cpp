#if defined(ZELVO_BUILD32)
#include "execution/ControlWindows32.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "execution/CmdListFrm.h"
#include "execution/Protu.h"
#include "execution/ZVLog.h"
#include "platform/HostWindow.h"
#include "platform/TextCodec.h"

struct TControlWindows::Shared {
  // Lock order: timerLock, then windowLock, then the log's own lock.
  std::mutex timerLock;
  std::condition_variable changed;
  bool enabled = false;   // under timerLock
  bool stop = false;      // under timerLock
  uint64_t ticks = 0;     // under timerLock

  std::atomic<uintptr_t> mainWnd{0};
  const std::shared_ptr<TZVLog> log;
  const int number;

  std::mutex windowLock;
  // After the log: the protocol window's messages go into it.
  std::unique_ptr<TProt> prot;
  std::unique_ptr<TCmdListForm> cmdList;

  Shared(std::shared_ptr<TZVLog> l, int n) : log(std::move(l)), number(n) {}

  void Run();
  // Moves the pending lines into the windows and takes the newest error.
  std::string Feed();
  // Without a settings folder the window keeps its design placement.
  void LoadProtLocked(const std::string& folder) {
    try {
      if (!prot->Initialized) prot->LoadFormSettings(folder);
    } catch (const std::exception&) {
    }
  }
};

void TControlWindows::Shared::Run() {
  std::unique_lock<std::mutex> lock(timerLock);
  while (!stop) {
    if (!enabled) {
      changed.wait(lock, [&] { return stop || enabled; });
      continue;
    }
    if (changed.wait_for(lock, std::chrono::milliseconds(kTickMs), [&] { return stop || !enabled; })) continue;
    std::string error;
    try {
      error = Feed();
    } catch (...) {
      // A window that fails to take a line is no reason to stop the timer.
    }
    ++ticks;
    changed.notify_all();
    const uintptr_t wnd = mainWnd.load();
    if (wnd == 0 || error.empty()) continue;
    // Sent without the lock: the host's window procedure may call back into
    // the library, also to switch this timer off or free its object.
    lock.unlock();
    const std::u16string text = platform::Utf8ToUtf16(error);
    // Nobody takes the host window's messages: the controller's protocol
    // keeps the event, as for the line failure of the data-block interface.
    if (!platform::PostHostWindowMessage(wnd, kWmNewError, reinterpret_cast<uintptr_t>(text.c_str()), 0))
      log->AddProtStr(kNewErrorProtText + error);
    lock.lock();
  }
}

std::string TControlWindows::Shared::Feed() {
  // Taken from the log in every tick, so hidden windows keep filling.
  const std::vector<std::string> protLines = log->GetProtList();
  const std::vector<std::string> cmdLines = log->GetCmdList();
  {
    std::lock_guard<std::mutex> windows(windowLock);
    for (const std::string& line : protLines) prot->Add(line);
    for (const std::string& line : cmdLines) cmdList->Add(line);
  }
  return log->GetErrorStr();
}

TControlWindows::TControlWindows(std::shared_ptr<TZVLog> log, int number)
    : shared_(std::make_shared<Shared>(std::move(log), number)) {
  shared_->prot = std::make_unique<TProt>();
  shared_->cmdList = std::make_unique<TCmdListForm>();
  // The protocol window's message boxes reach the controller's error list.
  TZVLog* errors = shared_->log.get();
  shared_->prot->OnMessage = [errors](const std::string& text) { errors->AddErrorStr(text); };
}

TControlWindows::~TControlWindows() {
  {
    std::lock_guard<std::mutex> lock(shared_->timerLock);
    shared_->stop = true;
  }
  shared_->changed.notify_all();
  if (!thread_.Started()) return;
  // A tick that frees this object through the host's window procedure
  // cannot wait for itself; it ends when that procedure returns.
  if (thread_.IsCurrent() || !thread_.Join(kStopBoundMs)) thread_.Abandon();
}

void TControlWindows::SetTimerEnabled(bool enabled) {
  {
    std::lock_guard<std::mutex> lock(shared_->timerLock);
    shared_->enabled = enabled;
    if (enabled && !thread_.Started()) {
      std::shared_ptr<Shared> shared = shared_;
      thread_.Start([shared](const std::atomic<bool>&) { shared->Run(); });
    }
  }
  shared_->changed.notify_all();
}

bool TControlWindows::TimerEnabled() const {
  std::lock_guard<std::mutex> lock(shared_->timerLock);
  return shared_->enabled;
}

void TControlWindows::SetMainWnd(uintptr_t wnd) { shared_->mainWnd.store(wnd); }

void TControlWindows::ShowForConnect(bool showProt, bool showCmdList) {
  std::lock_guard<std::mutex> lock(shared_->windowLock);
  shared_->LoadProtLocked("");
  shared_->prot->SetVisible(showProt);
  shared_->cmdList->SetVisible(showCmdList);
}

void TControlWindows::HideForDisconnect() {
  std::lock_guard<std::mutex> lock(shared_->windowLock);
  if (shared_->prot->Initialized && shared_->prot->Visible()) {
    shared_->prot->SaveParam();
    shared_->prot->Hide();
  }
  shared_->cmdList->Hide();
}

void TControlWindows::ShowProt(bool show) {
  std::lock_guard<std::mutex> lock(shared_->windowLock);
  shared_->LoadProtLocked("");
  shared_->prot->SetVisible(show);
  if (show) shared_->prot->BringToFront();
}

void TControlWindows::ShowCmdList(bool show) {
  std::lock_guard<std::mutex> lock(shared_->windowLock);
  shared_->cmdList->SetVisible(show);
  if (show) shared_->cmdList->BringToFront();
}

void TControlWindows::LoadProtSettings(const std::string& folder) {
  std::lock_guard<std::mutex> lock(shared_->windowLock);
  shared_->LoadProtLocked(folder);
}

uintptr_t TControlWindows::ProtHandle() {
  std::lock_guard<std::mutex> lock(shared_->windowLock);
  shared_->LoadProtLocked("");
  try {
    return shared_->prot->Handle();
  } catch (...) {
    // No handle to give: the host gets 0.
    return 0;
  }
}

uintptr_t TControlWindows::CmdListHandle() {
  std::lock_guard<std::mutex> lock(shared_->windowLock);
  try {
    return shared_->cmdList->Handle();
  } catch (...) {
    // No handle to give: the host gets 0.
    return 0;
  }
}

void TControlWindows::UpdateLanguage() {
  std::lock_guard<std::mutex> lock(shared_->windowLock);
  shared_->prot->ApplyLanguage(shared_->number);
  shared_->cmdList->ApplyLanguage(shared_->number);
}

bool TControlWindows::WaitForTicksForTest(int ticks, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(shared_->timerLock);
  const uint64_t target = shared_->ticks + static_cast<uint64_t>(ticks);
  return shared_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return shared_->ticks >= target; });
}

void TControlWindows::WithWindowsForTest(const std::function<void(TProt&, TCmdListForm&)>& f) {
  std::lock_guard<std::mutex> lock(shared_->windowLock);
  f(*shared_->prot, *shared_->cmdList);
}

#endif
