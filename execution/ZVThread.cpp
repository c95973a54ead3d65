#include "execution/ZVThread.h"

#include <algorithm>

#include "build32/ThList.h"
#include "commandsets/LanguageTexts.h"
#include "commandsets/st_ZlvIpr.h"
#include "commandsets/zv_St_ger.h"
#include "execution/ZVCmds.h"
#include "execution/ZVProtocol.h"
#include "interfaces/if_Ger.h"
#include "interfaces/if_PCI64t.h"
#include "common/SysHelpers.h"
#include "platform/Clock.h"
#include "platform/MessageQueue.h"
#include "platform/TextCodec.h"
#include "platform/ThreadId.h"

// ---------------------------------------------------------------------------
// Command classes: the Classes column of the command table (ZVCmds.h).

namespace {

// Library texts are UTF-8; a message that is not carries bytes of a
// controller's reply, which are in the 8-bit code page.
std::string MessageText(const std::exception& e) {
  const std::string_view m = e.what();
  if (platform::Utf16ToUtf8(platform::Utf8ToUtf16(m)) == m) return std::string(m);
  return platform::Cp1252ToUtf8(m);
}

}  // namespace

TZVCommandEntry TZelvoCommThread::CommandEntry(int32_t number) const {
  if (FHandlers)
    return number >= 0 && number <= kLastCommandNumber ? (*FHandlers)[number] : TZVCommandEntry{};
  const TZVCommandInfo* info = ZVCommandInfo(number);
  return info ? TZVCommandEntry{info->ProtName, info->Handler} : TZVCommandEntry{};
}

void TZelvoCommThread::SetCommandThreadPriority(int32_t level) { SetOsThreadPriority(ThreadId(), level); }

// ---------------------------------------------------------------------------
// The device object over a command set.

TZVStrgDevice::TZVStrgDevice(std::unique_ptr<Tst_ger> strg, std::unique_ptr<TIFACE_GER> iface,
                             std::function<void()> close)
    : FStrg(std::move(strg)), FIface(std::move(iface)), FClose(std::move(close)) {
  if (FStrg) FStrg->IFACE = FIface.get();
}

TZVStrgDevice::~TZVStrgDevice() {
  // The interface first (its threads may report into the command set's
  // controller), then the command set.
  if (FStrg) FStrg->IFACE = nullptr;
  FIface.reset();
  FStrg.reset();
}

void TZVStrgDevice::SetAbortFlag() {
  if (FStrg) FStrg->SetAbortFlag();
}

void TZVStrgDevice::AbortInterface() {
  if (FIface) FIface->SetAbortFlag(false);
}

void TZVStrgDevice::ClearInputBuffer() {
  if (FIface) FIface->ClearInputBuffer();
}

int32_t TZVStrgDevice::ReadTimeout() const { return FStrg ? FStrg->toRead : 0; }

void TZVStrgDevice::SetReadTimeout(int32_t ms) {
  if (FStrg) FStrg->toRead = ms;
}

int32_t TZVStrgDevice::GetError() { return FStrg ? FStrg->GetError() : 0; }

void TZVStrgDevice::SetNestedExecution(platform::Event* commandEvent, std::function<void()> proc) {
  if (!FIface) return;
  FIface->CommandEventHandle = commandEvent;
  FIface->WaitForPosCmdProc = std::move(proc);
}

bool TZVStrgDevice::PollsDigitalInputs() const { return dynamic_cast<TIFACE_PCI64T*>(FIface.get()) != nullptr; }

void TZVStrgDevice::ReadDigitalInputsForCallback() {
  if (auto* card = dynamic_cast<TIFACE_PCI64T*>(FIface.get())) card->ReadDigitalInputsForCallback();
}

void TZVStrgDevice::CloseSerialPort() {
  std::call_once(FClosed, [this] {
    if (FClose) FClose();
  });
}

void TZVStrgDevice::SetExtCallBack(TExtCallBackFct fct, void* privateData) {
  if (!FIface) return;
  FIface->SetExtCallBack({fct, privateData});
}

void TZVStrgDevice::FreeInterface() {
  // The port or card goes at once; the objects go with the last user.
  CloseSerialPort();
  AbortInterface();
}

// ---------------------------------------------------------------------------
// Start and end.

TZelvoCommThread::TZelvoCommThread(const TZV_ControlInitPar& par, std::shared_ptr<TZVLog> log, TZelvoGer* control,
                                   TZVConnectStep connect, const TZVHandlerTable* handlers)
    : FControlInitPar(par),
      FLogHandler(std::move(log)),
      FShowProt(par.ShowProt != 0),
      FShowCmdList(par.ShowCmdList != 0),
      FZVControl(control),
      FConnect(std::move(connect)),
      FHandlers(handlers) {}

std::shared_ptr<TZelvoCommThread> TZelvoCommThread::Create(TZV_ControlInitPar& AControlInitPar,
                                                           std::shared_ptr<TZVLog> ALogHandler, TZelvoGer* AControl,
                                                           TZVConnectStep AConnect,
                                                           const TZVHandlerTable* AHandlers) {
  if (!ALogHandler) ALogHandler = std::make_shared<TZVLog>(0);
  std::shared_ptr<TZelvoCommThread> t(
      new TZelvoCommThread(AControlInitPar, std::move(ALogHandler), AControl, std::move(AConnect), AHandlers));
  const uint32_t start = platform::TickCount();
  // The thread holds the object while it runs, and lets go before it ends,
  // so the last owner never joins the thread from inside it.
  t->FThread.Start([self = t](const std::atomic<bool>&) mutable {
    std::shared_ptr<TZelvoCommThread> keep = std::move(self);
    keep->Execute();
  });
  if constexpr (kBuild.threadLists) RegisterThread(AControl, t->FThread);

  // Wait for the connect, keeping the loader thread's messages flowing.
  for (;;) {
    if (t->FInitialized.load(std::memory_order_acquire)) break;
    const uint32_t spent = platform::TicksSince(start);
    if (spent >= kStartTimeoutMs) break;
    const uint32_t slice = std::min<uint32_t>(kStartTimeoutMs - spent, 50);
    if (platform::IsLoaderThread())
      platform::WaitAny({&t->FInitEvent, &platform::MessageArrivedEvent()}, slice);
    else
      t->FInitEvent.Wait(slice);
    DoProcessMessages();
  }
  {
    std::lock_guard<std::mutex> g(t->FStateLock);
    if (!t->FInitialized.load(std::memory_order_acquire)) {
      t->FStartTimedOut = true;
      t->FControlInitPar.ErrorCode = kZvErrIfaceStart;
    }
    AControlInitPar = t->FControlInitPar;
  }
  AControlInitPar.ShowProt = t->FShowProt ? -1 : 0;
  AControlInitPar.ShowCmdList = t->FShowCmdList ? -1 : 0;
  if (AControlInitPar.ErrorCode == kZvErrIfaceStart && !t->FInitialized.load())
    t->Log().AddErrorStr(GetLanguageText(ltError) + " IFACE Initialisation timed out");
  return t;
}

TZelvoCommThread::~TZelvoCommThread() = default;

void TZelvoCommThread::Execute() {
  TZV_ControlInitPar par = ControlInitPar();
  std::shared_ptr<TZVCommDevice> device;
  FReturnValues = false;
  try {
    if (FConnect) device = FConnect(*this, par);
    if (!device && par.ErrorCode == 0) par.ErrorCode = kZvErrIfaceStart;
  } catch (const std::exception& e) {
    par.ErrorCode = kZvErrIfaceStart;
    Log().AddErrorStr(GetLanguageText(ltError) + " " + e.what());
  } catch (...) {
    // Nothing to log for a throw that is no exception class: the code tells
    // the connecting caller.
    par.ErrorCode = kZvErrIfaceStart;
  }
  {
    std::lock_guard<std::mutex> g(FStateLock);
    // An owner that gave up waiting has reported 4005 and will stop us.
    if (FStartTimedOut && par.ErrorCode == 0) par.ErrorCode = kZvErrIfaceStart;
    par.ShowProt = FControlInitPar.ShowProt;
    par.ShowCmdList = FControlInitPar.ShowCmdList;
    FControlInitPar = par;
    if (par.ErrorCode == 0) FStrg = device;
  }
  FInitialized.store(true, std::memory_order_release);
  FInitEvent.Set();

  bool endedByStop = par.ErrorCode != 0;
  if (par.ErrorCode != 0) {
    if (device) device->FreeInterface();
  } else {
    try {
      ServeQueue(*device);
      endedByStop = true;
      FReturnValues = false;
      WriteProtLine("Disconnect", {});
    } catch (...) {
      // Something that is no exception class left a command: the thread ends.
    }
    FreeDevice();
  }
  {
    std::lock_guard<std::mutex> g(FQueueLock);
    FStopped = true;
  }
  FStopEvent.Set();
  FThread.SetExitCode(endedByStop || FTerminated ? 0 : 1);
}

void TZelvoCommThread::ServeQueue(TZVCommDevice& device) {
  device.SetNestedExecution(&CommandEvent, [this] { ExecNextWhileWaiting(); });
  // A notice of the XY grid correction goes to the error list as well.
  if (auto* ipr = dynamic_cast<Tst_ZelvoIPR*>(device.CommandSet())) {
    ipr->OnNotice = [weak = weak_from_this()](const std::string& text) {
      if (auto t = weak.lock()) t->Log().AddErrorStr(text);
    };
  }
  const bool poll = device.PollsDigitalInputs();
  while (!Terminated()) {
    CommandEvent.Wait(poll ? kPciPollMs : kCommandWaitMs);
    if (poll) device.ReadDigitalInputsForCallback();
    while (!Terminated()) {
      QueueEntry entry;
      {
        std::lock_guard<std::mutex> g(FQueueLock);
        if (CommandList.empty()) break;
        entry = std::move(CommandList.front());
        CommandList.pop_front();
      }
      if (ProtMoveOnly()) FProtMoveAllowed = IsMoveCommand(*entry.rec);
      try {
        ExecWithRetry(*entry.rec);
      } catch (...) {
        // Its caller must not wait for ever: the record ends, then the thread.
        entry.rec->ErrorCode = kZvErrUnexpected;
        FProtMoveAllowed = false;
        Finish(entry);
        throw;
      }
      FProtMoveAllowed = false;
      Finish(entry);
    }
  }
}

void TZelvoCommThread::Finish(QueueEntry& entry) {
  // Finished before the signal.  Its caller leaves once it has taken the
  // signal, so the Set is the last touch of the record and of its event.
  std::atomic_ref<uint8_t>(entry.rec->Finished).store(1, std::memory_order_release);
  platform::Event* finished = entry.finished;
  entry = {};
  finished->Set();
}

void TZelvoCommThread::FreeDevice() {
  std::shared_ptr<TZVCommDevice> dev;
  {
    std::lock_guard<std::mutex> g(FStateLock);
    dev = std::move(FStrg);
    FStrg.reset();
  }
  if (dev) dev->FreeInterface();
}

void TZelvoCommThread::Terminate() {
  // Take the device before the thread is woken: once woken it may end and
  // let go of the device, and the abort must still reach a running command.
  auto dev = Strg();
  FTerminated.store(true, std::memory_order_release);
  CommandEvent.Set();
  FStopEvent.Set();
  if (dev) {
    dev->SetAbortFlag();
    dev->AbortInterface();
  }
}

bool TZelvoCommThread::WaitForEnd(uint32_t ms) {
  if (!FThread.Started() || FThread.IsCurrent()) return !FThread.Running();
  return FThread.Join(ms);
}

void TZelvoCommThread::WaitFor() {
  if (!FThread.Started() || FThread.IsCurrent()) return;
  KillThread(FThread, kWaitForMs);
  if (!FThread.Running()) return;
  // It did not end and goes on alone with what it holds; the port or card is
  // released now, so a new connect can open it.
  if (auto dev = Strg()) dev->FreeInterface();
}

// ---------------------------------------------------------------------------
// The caller's side.

void TZelvoCommThread::ExecCommand(TZV_CommandPar& CommandPar) {
  auto keep = shared_from_this();
  const bool loader = platform::IsLoaderThread();
  // The record's event lives here, beside the record.  The thread signals it
  // as the last thing it does with the record, and we leave only once we have
  // taken that signal (or taken the record back unrun), so neither is touched
  // after we are gone.
  platform::Event finished(platform::Event::Mode::AutoReset);
  std::atomic_ref<uint8_t>(CommandPar.Finished).store(0, std::memory_order_relaxed);
  CommandPar.FinishedEvent = reinterpret_cast<uintptr_t>(&finished);
  {
    std::lock_guard<std::mutex> g(FQueueLock);
    if (FStopped || Terminated()) {
      CommandPar.FinishedEvent = 0;
      CommandPar.ErrorCode = kZvErrNotConnected;
      return;
    }
    CommandList.push_back({&CommandPar, &finished});
  }
  CommandEvent.Set();

  // One wait slice; the loader thread also wakes for its messages.
  bool done = false;
  auto waitSlice = [&](bool withStop) {
    platform::Event* events[3] = {&finished, nullptr, nullptr};
    size_t n = 1;
    if (withStop) events[n++] = &FStopEvent;
    platform::Event* msg = loader ? &platform::MessageArrivedEvent() : nullptr;
    if (msg) events[n++] = msg;
    int r = platform::WaitAny(std::span<platform::Event* const>(events, n), kCallerSliceMs);
    if (r == 0) done = true;
    if (loader && (r == platform::kWaitTimeout || events[r] == msg)) DoProcessMessages();
  };

  while (!done) {
    if (Terminated() || FStopped) {
      bool takenBack = false;
      {
        std::lock_guard<std::mutex> g(FQueueLock);
        auto it = std::find_if(CommandList.begin(), CommandList.end(),
                               [&](const QueueEntry& e) { return e.rec == &CommandPar; });
        if (it != CommandList.end()) {
          CommandList.erase(it);
          takenBack = true;
        }
      }
      if (takenBack) {
        CommandPar.ErrorCode = kZvErrNotConnected;  // it never ran
        break;
      }
      // The thread is running it: the abort of the stop ends it soon.
      while (!done) waitSlice(false);
      break;
    }
    waitSlice(true);
  }
  CommandPar.FinishedEvent = 0;
}

size_t TZelvoCommThread::QueueLength() {
  std::lock_guard<std::mutex> g(FQueueLock);
  return CommandList.size();
}

void TZelvoCommThread::DoSetAbortFlag() {
  LogCallingThread(static_cast<uint32_t>(platform::CurrentThreadId()));
  Log().AddProtStr("SetAbortFlag();");
  if (auto dev = Strg()) dev->SetAbortFlag();
}

void TZelvoCommThread::DoSetShowProt(bool AShowProt) {
  FShowProt = AShowProt;
  std::lock_guard<std::mutex> g(FStateLock);
  FControlInitPar.ShowProt = AShowProt ? -1 : 0;
}

void TZelvoCommThread::DoSetShowCmdList(bool AShowCmdList) {
  FShowCmdList = AShowCmdList;
  std::lock_guard<std::mutex> g(FStateLock);
  FControlInitPar.ShowCmdList = AShowCmdList ? -1 : 0;
}

void TZelvoCommThread::CloseRS232IF() {
  if (auto dev = Strg()) dev->CloseSerialPort();
}

void TZelvoCommThread::SetExtCallBackFCT(TExtCallBackFct afct, void* aPrivateData) {
  if (auto dev = Strg()) dev->SetExtCallBack(afct, aPrivateData);
}

void TZelvoCommThread::SetCallBackFCT(TOsziCallBackFct afct) { OsziCallBackFct.store(afct); }

TZV_ControlInitPar TZelvoCommThread::ControlInitPar() const {
  std::lock_guard<std::mutex> g(FStateLock);
  return FControlInitPar;
}

std::shared_ptr<TZVCommDevice> TZelvoCommThread::Strg() const {
  std::lock_guard<std::mutex> g(FStateLock);
  return FStrg;
}

Tst_ger* TZelvoCommThread::CommandSet() const {
  auto dev = Strg();
  return dev ? dev->CommandSet() : nullptr;
}

// ---------------------------------------------------------------------------
// Running commands.

bool TZelvoCommThread::IsGetCommand(const TZV_CommandPar& CommandPar) { return CommandPar.Command > 400; }

bool TZelvoCommThread::IsMoveCommand(const TZV_CommandPar& CommandPar) {
  return (ZVCommandClasses(CommandPar.Command) & zvcmdclass::Move) != 0;
}

bool TZelvoCommThread::MayRunNested(const TZV_CommandPar& CommandPar) {
  return (ZVCommandClasses(CommandPar.Command) & zvcmdclass::NotNested) == 0;
}

bool TZelvoCommThread::IsNoPosStatusLine(std::string_view Answer) {
  if (Answer.size() <= 4) return true;
  constexpr std::string_view kStatusChars = "-@ACDFJST";
  for (size_t i = 0; i < 4; ++i)
    if (kStatusChars.find(Answer[i]) == std::string_view::npos) return true;
  return false;
}

void TZelvoCommThread::ExecWithRetry(TZV_CommandPar& CommandPar) {
  const bool mayRetry = DispatchCommand(CommandPar);
  const int32_t e = CommandPar.ErrorCode;
  if (mayRetry && CommandRetry() && (ZVCommandClasses(CommandPar.Command) & zvcmdclass::Retried) != 0 &&
      (e == kZvErrUnexpected || e == kZvErrRead || e == kZvErrWrite)) {
    CommandPar.ErrorCode = 0;
    Log().AddProtStr("Retrying command:");
    DispatchCommand(CommandPar);
  }
}

namespace {

// How the dispatch turns an exception into the record's error code, tested
// in this order; the last row takes every other exception.
enum class ErrorLine { Message, Abort, WrongPara, WithClass };
struct ExceptionRule {
  bool (*matches)(const std::exception&);
  int32_t code;  // 0: the exception's own code
  ErrorLine line;
  bool askController;
  bool mayRetry = true;
};
template <class E>
bool Is(const std::exception& e) {
  return dynamic_cast<const E*>(&e) != nullptr;
}
bool Any(const std::exception&) { return true; }
constexpr ExceptionRule kExceptionRules[] = {
    {Is<EReadGaveUp>, kZvErrRead, ErrorLine::Message, true, false},
    {Is<EReadIFACE>, kZvErrRead, ErrorLine::Message, true},
    {Is<EWriteIFACE>, kZvErrWrite, ErrorLine::Message, true},
    {Is<EZVCmdError>, 0, ErrorLine::Message, false},
    {Is<EAbort>, kZvErrAborted, ErrorLine::Abort, false},
    // No wrong-value error in the 32-bit build: the few refusals it keeps
    // (values that would corrupt the line) are unexpected there; nothing
    // was sent, so the controller is not asked.
    kBuild.wrongValueError ? ExceptionRule{Is<EWrongParaValue>, kZvErrWrongParaValue, ErrorLine::WrongPara, false}
                           : ExceptionRule{Is<EWrongParaValue>, kZvErrUnexpected, ErrorLine::WithClass, false},
    {Any, kZvErrUnexpected, ErrorLine::WithClass, true},
};

}  // namespace

bool TZelvoCommThread::DispatchCommand(TZV_CommandPar& CommandPar) {
  CommandPar.ErrorCode = 0;
  if (CommandPar.Size != kCommandParSize) {
    CommandPar.ErrorCode = kZvErrRecordSize;
    return true;
  }
  if (CommandPar.Command <= 0) {
    CommandPar.ErrorCode = kZvErrCommandNumber;
    return true;
  }
  // Asked before the call line and again before the result line: the
  // command itself (the move-only switch) or a command run nested while it
  // waited may have changed the answer.
  auto protocol = [this] { return !ProtMoveOnly() || FProtMoveAllowed; };
  bool askController = false;
  bool mayRetry = true;
  try {
    FReturnValues = false;
    if (protocol()) ProtocolCommand(CommandPar);
    if (TZVHandler h = CommandEntry(CommandPar.Command).Handler) h(*this, CommandPar);
    FReturnValues = true;
    if (protocol()) ProtocolCommand(CommandPar);
  } catch (const std::exception& e) {
    for (const ExceptionRule& rule : kExceptionRules) {
      if (!rule.matches(e)) continue;
      CommandPar.ErrorCode = rule.code ? rule.code : static_cast<const EZVCmdError&>(e).ErrorCode;
      switch (rule.line) {
        case ErrorLine::Message:
          Log().AddErrorStr(GetLanguageText(ltError) + " " + MessageText(e));
          break;
        case ErrorLine::Abort:
          Log().AddErrorStr(ZvErrorText(kZvErrAborted));
          break;
        case ErrorLine::WrongPara:
          Log().AddErrorStr(ZvErrorText(kZvErrWrongParaValue));
          break;
        case ErrorLine::WithClass:
          Log().AddErrorStr(GetLanguageText(ltError) + " " + MessageText(e) + " (" + ExceptionClassName(e) + ")");
          break;
      }
      // A line refused before it went out leaves the controller's error
      // number to an earlier command: asking would report that one.
      askController = rule.askController && !ZVIsRefusedLine(e);
      mayRetry = rule.mayRetry;
      break;
    }
  }
  if (askController) ReadControllerError(CommandPar);
  return mayRetry;
}

void TZelvoCommThread::ReadControllerError(TZV_CommandPar& CommandPar) {
  auto dev = Strg();
  if (!dev) return;
  try {
    if (dev->HasInterface()) dev->ClearInputBuffer();
    const int32_t saved = dev->ReadTimeout();
    dev->SetReadTimeout(kErrorQueryTimeoutMs);
    int32_t n = 0;
    try {
      n = dev->GetError();
    } catch (...) {
      dev->SetReadTimeout(saved);
      throw;
    }
    dev->SetReadTimeout(saved);
    if (n >= 1) {
      CommandPar.ErrorCode = n;
      Log().AddErrorStr(GetLanguageText(ltZelvoErrorMsg) + " " +
                        GetLanguageErrorText(n, ControllerErrorDefault(n)));
    }
  } catch (...) {
    // The code of the mapping stays.
  }
}

void TZelvoCommThread::ExecNextWhileWaiting() {
  QueueEntry entry;
  {
    std::lock_guard<std::mutex> g(FQueueLock);
    auto it = std::find_if(CommandList.begin(), CommandList.end(),
                           [](const QueueEntry& e) { return MayRunNested(*e.rec); });
    // Nothing may run now: the rest waits for the move's end, and the command
    // event is not set again, so the wait does not spin.
    if (it == CommandList.end()) return;
    entry = std::move(*it);
    CommandList.erase(it);
    if (!CommandList.empty()) CommandEvent.Set();
  }
  FProtMoveAllowed = false;
  try {
    ExecWithRetry(*entry.rec);
  } catch (...) {
    // The move that waits below this command goes on; only this record
    // fails.
    entry.rec->ErrorCode = kZvErrUnexpected;
  }
  FProtMoveAllowed = true;
  Finish(entry);
}

// ---------------------------------------------------------------------------
// Protocol.

void TZelvoCommThread::LogCallingThread(uint32_t ThreadID) {
  if (ThreadID == FLastCallingThreadID.load(std::memory_order_relaxed) || ReturnValues()) return;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  for (uint32_t v = ThreadID; v != 0 || digits.size() < 4; v >>= 4) digits.insert(digits.begin(), kHex[v & 0xF]);
  Log().AddProtStr("CallingThreadID=$" + digits);
  FLastCallingThreadID.store(ThreadID, std::memory_order_relaxed);
}

std::string TZelvoCommThread::FormatIfaceProtLine(int Mode, std::string_view Str) {
  std::string out = (Mode & 0xFF) != 0 ? "Out " : "In   ";
  for (char ch : Str) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32) {
      out += ch;
    } else if (c == 13) {
      out += "\\r";
    } else {
      out += '(';
      if (c >= 10) out += static_cast<char>('0' + c / 10);
      out += static_cast<char>('0' + c % 10);
      out += ')';
    }
  }
  return out;
}

void TZelvoCommThread::OnIfaceProt(int Mode, const std::string& Str) {
  switch (Mode) {
    case kProtReceived:
    case kProtSent:
      if (!ProtMoveOnly() || FProtMoveAllowed) Log().AddProtStr("    " + FormatIfaceProtLine(Mode, Str));
      break;
    case kProtAsync:
      if constexpr (kBuild.asyncErrorLines) {
        Log().AddAsyncErrorStr(Str);
      } else if (!ProtMoveOnly() || FProtMoveAllowed) {
        // No asynchronous error lines in the 32-bit build: a protocol line
        // of what came in.
        Log().AddProtStr("    " + FormatIfaceProtLine(kProtReceived, Str));
      }
      break;
    default:
      break;
  }
}

TProtEvent TZelvoCommThread::IfaceProtCallback() {
  std::weak_ptr<TZelvoCommThread> weak = weak_from_this();
  return [weak](TIFACE_GER*, int Mode, const std::string& Str) {
    if (auto t = weak.lock()) t->OnIfaceProt(Mode, Str);
  };
}

void TZelvoCommThread::ProtocolCommand(const TZV_CommandPar& CommandPar) {
  LogCallingThread(CommandPar.CallingThreadID);
  if (!FHandlers) {
    // The library's table: each number's name and argument list.
    TZVProtLine line;
    if (ZVProtocolLine(CommandPar, ReturnValues(), line)) WriteProtLine(line.Name, line.Args);
    return;
  }
  std::string_view name = CommandEntry(CommandPar.Command).Name;
  if (!name.empty()) WriteProtLine(name, {});
}

std::string TZelvoCommThread::WriteProtLine(std::string_view Name, const std::vector<std::string>& Args) {
  const std::string line = ZVJoinProtLine(Name, Args);
  if (!ReturnValues()) {
    Log().AddProtStr(line);
  } else {
    if (line.compare(0, 3, "Get") == 0) Log().AddProtStr("    --> " + line);
    if (ShowCmdList()) Log().AddCmdStr(line);
  }
  return line;
}
