#include "execution/GUIHandler.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "execution/CmdListFrm.h"
#include "execution/Protu.h"
#include "execution/ZVLog.h"
#include "interfaces/if_Ger.h"
#include "platform/Event.h"
#include "platform/ThreadId.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Display.h"

namespace {

bool ValidSlot(int ID) { return ID >= 1 && ID <= TGUIHandler::kSlots; }

}  // namespace

// One request.  Posting thread and GUI thread share it, so a poster that
// gives up can leave while the GUI thread still holds the record.
struct TGUIHandler::TCommandPar {
  enum class State { Queued, Running, Done, Withdrawn };

  int ID = -1;
  TCommand Command = CMD_CREATE;
  platform::Event FinishedEvent{platform::Event::Mode::ManualReset};
  PZVLog pZVLog = nullptr;
  bool Show = false;
  int Index = 0;
  std::string Workpath;
  uintptr_t Handle = 0;
  State state = State::Queued;  // guarded by Shared::listLock
};

struct TGUIHandler::Shared {
  struct Slot {
    std::unique_ptr<TProt> prot;
    std::unique_ptr<TCmdListForm> cmdList;
    PZVLog log = nullptr;  // guarded by logLock
    std::atomic<bool> logging{true};
    bool Free() const { return !prot && !cmdList && !log; }
  };

  std::mutex listLock;
  std::deque<std::shared_ptr<TCommandPar>> fCommandList;
  platform::Event fCommandEvent{platform::Event::Mode::AutoReset};
  // Set when the handler is going: releases every posting thread at once.
  platform::Event abortRequests{platform::Event::Mode::ManualReset};
  platform::Event threadEnded{platform::Event::Mode::ManualReset};
  std::atomic<bool> fTerminated{false};
  std::atomic<int> threadId{0};

  // Keeps the GUI thread from reading a log that its owner is about to free
  // after a request that timed out.
  std::mutex logLock;
  std::array<Slot, kSlots + 1> fGUIs;  // index 0 unused

  std::mutex passLock;
  std::condition_variable passDone;
  uint64_t passes = 0;

  bool OnGuiThread() const { return threadId.load() == platform::CurrentThreadId(); }

  void Run();
  void Execute(TCommandPar& r);
  void CopyLogLines();
  void AddErrorToLog(int ID, const std::string& text);
  void ClearLog(int ID) {
    std::lock_guard lock(logLock);
    fGUIs[static_cast<size_t>(ID)].log = nullptr;
  }
};

void TGUIHandler::Shared::Run() {
  threadId = platform::CurrentThreadId();
  // The windows of this thread are drawn when the process wants a display
  // and one answers; the windows outlive it headless.
  platform::ui::GuiThreadDisplay display;
  while (!fTerminated.load()) {
    try {
      if (fCommandEvent.Wait(kPassIntervalMs)) {
        while (!fTerminated.load()) {
          std::shared_ptr<TCommandPar> r;
          {
            std::lock_guard lock(listLock);
            if (fCommandList.empty()) break;
            r = std::move(fCommandList.front());
            fCommandList.pop_front();
            r->state = TCommandPar::State::Running;
          }
          try {
            Execute(*r);
          } catch (...) {
            // A failed request still releases its poster.
          }
          {
            std::lock_guard lock(listLock);
            r->state = TCommandPar::State::Done;
          }
          r->FinishedEvent.Set();
        }
      }
      if (!fTerminated.load()) {
        CopyLogLines();
        DoProcessMessages();
        // Drawn windows are served even when the host's procedure, not the
        // library, pumps this thread's messages.
        platform::ui::ServiceWindows();
      }
    } catch (...) {
      // The next pass follows.
    }
    {
      std::lock_guard lock(passLock);
      ++passes;
    }
    passDone.notify_all();
  }
}

void TGUIHandler::Shared::Execute(TCommandPar& r) {
  if (r.Command == CMD_CREATE) {
    int id = -1;
    {
      std::lock_guard lock(logLock);
      for (int i = 1; i <= kSlots && id < 0; ++i) {
        if (fGUIs[static_cast<size_t>(i)].Free()) id = i;
      }
    }
    if (id < 0) return;
    Slot& slot = fGUIs[static_cast<size_t>(id)];
    slot.prot = std::make_unique<TProt>();
    slot.cmdList = std::make_unique<TCmdListForm>();
    // The protocol window's message boxes also reach the controller's error list.
    slot.prot->OnMessage = [this, id](const std::string& text) { AddErrorToLog(id, text); };
    {
      std::lock_guard lock(logLock);
      slot.log = r.pZVLog;
    }
    r.ID = id;
    return;
  }
  if (!ValidSlot(r.ID)) return;
  Slot& slot = fGUIs[static_cast<size_t>(r.ID)];
  switch (r.Command) {
    case CMD_CREATE:
      break;
    case CMD_DESTROY:
      slot.prot.reset();
      slot.cmdList.reset();
      ClearLog(r.ID);
      break;
    case CMD_SHOW_PROT:
      if (!slot.prot) break;
      if (!slot.prot->Initialized) slot.prot->LoadFormSettings("");
      slot.prot->SetVisible(r.Show);
      if (r.Show) slot.prot->BringToFront();
      break;
    case CMD_SHOW_CMD:
      if (!slot.cmdList) break;
      slot.cmdList->SetVisible(r.Show);
      if (r.Show) slot.cmdList->BringToFront();
      break;
    case CMD_SET_LANGUAGE:
      if (slot.prot) slot.prot->ApplyLanguage(r.Index);
      if (slot.cmdList) slot.cmdList->ApplyLanguage(r.Index);
      break;
    case CMD_LOAD_PARAMETER:
      if (slot.prot && !slot.prot->Initialized) slot.prot->LoadFormSettings(r.Workpath);
      break;
    case CMD_SAVE_PARAMETER:
      if (slot.prot) slot.prot->SaveParam();
      break;
    case CMD_GET_PROT_HANDLE:
      if (!slot.prot) break;
      try {
        if (!slot.prot->Initialized) slot.prot->LoadFormSettings("");
        r.Handle = slot.prot->Handle();
      } catch (...) {
        // A window whose settings folder cannot be made, or that gets no
        // handle: the host gets 0.
        r.Handle = 0;
      }
      break;
    case CMD_GET_CMD_HANDLE:
      try {
        r.Handle = slot.cmdList ? slot.cmdList->Handle() : 0;
      } catch (...) {
        // No handle to give: the host gets 0.
        r.Handle = 0;
      }
      break;
  }
}

void TGUIHandler::Shared::CopyLogLines() {
  for (int i = 1; i <= kSlots; ++i) {
    Slot& slot = fGUIs[static_cast<size_t>(i)];
    if (!slot.prot || !slot.cmdList) continue;
    std::vector<std::string> protLines;
    std::vector<std::string> cmdLines;
    {
      // The switch is looked at under the lock it is changed under: a line
      // logged once logging is off stays in the log.
      std::lock_guard lock(logLock);
      if (!slot.logging.load() || !slot.log || !*slot.log) continue;
      TZVLog* log = *slot.log;
      protLines = log->GetProtList();
      cmdLines = log->GetCmdList();
    }
    for (const auto& line : protLines) slot.prot->Add(line);
    for (const auto& line : cmdLines) slot.cmdList->Add(line);
  }
}

void TGUIHandler::Shared::AddErrorToLog(int ID, const std::string& text) {
  std::lock_guard lock(logLock);
  const Slot& slot = fGUIs[static_cast<size_t>(ID)];
  if (slot.log && *slot.log) (*slot.log)->AddErrorStr(text);
}

// ---- TGUIHandler

TGUIHandler::TGUIHandler() : shared_(std::make_shared<Shared>()) {
  std::shared_ptr<Shared> shared = shared_;
  thread_.Start([shared](const std::atomic<bool>&) {
    try {
      shared->Run();
    } catch (...) {
      // Whatever ended the loop, posters wait on threadEnded: it must be set.
    }
    shared->threadEnded.Set();
  });
  // The thread id is known before the first request can be posted.
  shared_->threadId = thread_.Tid();
}

TGUIHandler::~TGUIHandler() {
  shared_->fTerminated = true;
  shared_->abortRequests.Set();
  shared_->fCommandEvent.Set();
  // From inside the GUI thread (a host procedure called by its pass) the
  // thread cannot wait for itself; it ends when that procedure returns.
  if (!shared_->OnGuiThread() && !thread_.Join(stopTimeoutMs_)) thread_.Abandon();
  if (shared_->OnGuiThread()) thread_.Abandon();
  // No log is read any more, whatever the thread still does.
  for (int i = 1; i <= kSlots; ++i) shared_->ClearLog(i);
  // The windows go with the last owner of the shared state: here when the
  // thread has ended, else on the GUI thread when it does.
}

std::shared_ptr<TGUIHandler::TCommandPar> TGUIHandler::NewRequest(TCommand command, int ID) {
  auto r = std::make_shared<TCommandPar>();
  r->Command = command;
  r->ID = ID;
  return r;
}

bool TGUIHandler::Post(const std::shared_ptr<TCommandPar>& r) {
  // Nothing of this object is touched after the wait: the handler may be
  // freed while a poster waits.
  std::shared_ptr<Shared> shared = shared_;
  const uint32_t bound = requestTimeoutMs_.load();
  if (shared->OnGuiThread()) {
    // A request of the GUI thread itself (a host procedure called from its
    // pass) would wait for its own thread: carry it out at once.
    try {
      shared->Execute(*r);
    } catch (...) {
      // As on the queue: a failed request still counts as done, and its
      // poster finds its results unset.
    }
    return true;
  }
  {
    std::lock_guard lock(shared->listLock);
    if (shared->fTerminated.load() || shared->threadEnded.IsSet()) return false;
    shared->fCommandList.push_back(r);
  }
  shared->fCommandEvent.Set();
  if (platform::WaitAny({&r->FinishedEvent, &shared->threadEnded, &shared->abortRequests}, bound) == 0) {
    return true;
  }
  // Given up: a queued request is taken back, except a removal, which must
  // still free its windows later; the log of a removed slot is dropped now,
  // because its owner frees it next.
  bool running = false;
  {
    std::lock_guard lock(shared->listLock);
    if (r->state == TCommandPar::State::Queued && r->Command != CMD_DESTROY) {
      std::erase(shared->fCommandList, r);
      r->state = TCommandPar::State::Withdrawn;
    }
    running = r->state == TCommandPar::State::Running;
  }
  if (r->Command == CMD_DESTROY && ValidSlot(r->ID)) shared->ClearLog(r->ID);
  // A request already under way finishes quickly; its results (a slot that
  // now holds the caller's log) must not be lost.
  if (running) platform::WaitAny({&r->FinishedEvent, &shared->threadEnded}, platform::kInfinite);
  std::lock_guard lock(shared->listLock);
  return r->state == TCommandPar::State::Done;
}

int TGUIHandler::Add(PZVLog pZVLog) {
  auto r = NewRequest(CMD_CREATE, -1);
  r->pZVLog = pZVLog;
  return Post(r) ? r->ID : -1;
}

void TGUIHandler::Remove(int ID) {
  auto r = NewRequest(CMD_DESTROY, ID);
  Post(r);
}

void TGUIHandler::ShowProtocol(int ID, bool show) {
  auto r = NewRequest(CMD_SHOW_PROT, ID);
  r->Show = show;
  Post(r);
}

void TGUIHandler::ShowCommandList(int ID, bool show) {
  auto r = NewRequest(CMD_SHOW_CMD, ID);
  r->Show = show;
  Post(r);
}

void TGUIHandler::UpdateLanguage(int ID, int Index) {
  auto r = NewRequest(CMD_SET_LANGUAGE, ID);
  r->Index = Index;
  Post(r);
}

void TGUIHandler::LoadParameter(int ID, const std::string& Workpath) {
  auto r = NewRequest(CMD_LOAD_PARAMETER, ID);
  r->Workpath = Workpath;
  Post(r);
}

void TGUIHandler::SaveParameter(int ID) {
  auto r = NewRequest(CMD_SAVE_PARAMETER, ID);
  Post(r);
}

uintptr_t TGUIHandler::GetProtocolHandle(int ID) {
  auto r = NewRequest(CMD_GET_PROT_HANDLE, ID);
  return Post(r) ? r->Handle : 0;
}

uintptr_t TGUIHandler::GetCommandListHandle(int ID) {
  auto r = NewRequest(CMD_GET_CMD_HANDLE, ID);
  return Post(r) ? r->Handle : 0;
}

void TGUIHandler::LoggingIntoGuiWindow(int ID, bool enabled) {
  if (!ValidSlot(ID)) return;
  std::lock_guard lock(shared_->logLock);
  shared_->fGUIs[static_cast<size_t>(ID)].logging = enabled;
}

bool TGUIHandler::IsLoggingIntoGuiWindow(int ID) const {
  return !ValidSlot(ID) || shared_->fGUIs[static_cast<size_t>(ID)].logging.load();
}

bool TGUIHandler::WaitForPassesForTest(int passes, uint32_t timeoutMs) {
  std::unique_lock lock(shared_->passLock);
  const uint64_t target = shared_->passes + static_cast<uint64_t>(passes);
  return shared_->passDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return shared_->passes >= target; });
}

TProt* TGUIHandler::ProtWindowForTest(int ID) const {
  return ValidSlot(ID) ? shared_->fGUIs[static_cast<size_t>(ID)].prot.get() : nullptr;
}

TCmdListForm* TGUIHandler::CmdListWindowForTest(int ID) const {
  return ValidSlot(ID) ? shared_->fGUIs[static_cast<size_t>(ID)].cmdList.get() : nullptr;
}

int TGUIHandler::GuiThreadIdForTest() const { return shared_->threadId.load(); }

void TGUIHandler::SetTimeoutsForTest(uint32_t requestMs, uint32_t stopMs) {
  requestTimeoutMs_ = requestMs;
  stopTimeoutMs_ = stopMs;
}
