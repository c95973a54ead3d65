// The command thread of one connected controller: host threads queue command
// records to it, it runs them one at a time through the handler of each
// command number, maps failures to error codes and writes the protocol.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/BuildProfile.h"
#include "execution/ZVHandlers.h"
#include "execution/ZVLog.h"
#include "execution/ZelvoDef.h"
#include "interfaces/if_Ger.h"
#include "platform/Event.h"
#include "platform/Thread.h"

class Tst_ger;
class TZelvoGer;
class TZelvoCommThread;

// The device object as the command thread drives it: the command set with its
// interface object.  The connect step builds one over the real command set;
// tests drive the thread through a fake.  Every operation but the ones marked
// may be called only on the command thread.
class TZVCommDevice {
 public:
  virtual ~TZVCommDevice() = default;
  // The command set for the handlers (null in fakes that serve no handler).
  virtual Tst_ger* CommandSet() { return nullptr; }
  // Any thread: the command set's abort, a pulse that wakes a wait in progress.
  virtual void SetAbortFlag() = 0;
  // Any thread: the interface's abort left pending, so that a wait that
  // starts later ends at once as well.
  virtual void AbortInterface() = 0;
  virtual bool HasInterface() const = 0;
  virtual void ClearInputBuffer() = 0;
  // The command set's read time-out (ms).
  virtual int32_t ReadTimeout() const = 0;
  virtual void SetReadTimeout(int32_t ms) = 0;
  // The controller's own error number.
  virtual int32_t GetError() = 0;
  // Makes a position wait also wake on commandEvent and then call proc.
  virtual void SetNestedExecution(platform::Event* commandEvent, std::function<void()> proc) = 0;
  // True for the PCI card interface whose digital inputs are polled.
  virtual bool PollsDigitalInputs() const { return false; }
  virtual void ReadDigitalInputsForCallback() {}
  // Any thread: closes a serial port so blocked I/O ends.
  virtual void CloseSerialPort() {}
  // Any thread: the interface's extended callback and its private data.
  virtual void SetExtCallBack(TExtCallBackFct fct, void* privateData) {
    (void)fct;
    (void)privateData;
  }
  // Any thread: releases the port or card at once; the object itself stays
  // usable (every call failing) while the command thread may still run.
  virtual void FreeInterface() = 0;
};

// The device object over a real command set and its interface object, which
// it owns (the command set only points at it).  Both are freed together when
// the last user lets go, so a thread that still runs never meets freed ones.
class TZVStrgDevice : public TZVCommDevice {
 public:
  // close releases the port or card at once (a serial port's ClosehCommFile);
  // it may be empty.
  TZVStrgDevice(std::unique_ptr<Tst_ger> strg, std::unique_ptr<TIFACE_GER> iface,
                std::function<void()> close = {});
  ~TZVStrgDevice() override;
  Tst_ger* CommandSet() override { return FStrg.get(); }
  TIFACE_GER* Iface() const { return FIface.get(); }
  void SetAbortFlag() override;
  void AbortInterface() override;
  bool HasInterface() const override { return FIface != nullptr; }
  void ClearInputBuffer() override;
  int32_t ReadTimeout() const override;
  void SetReadTimeout(int32_t ms) override;
  int32_t GetError() override;
  void SetNestedExecution(platform::Event* commandEvent, std::function<void()> proc) override;
  // The card driver's PCI interface: its inputs are read after each wait.
  bool PollsDigitalInputs() const override;
  void ReadDigitalInputsForCallback() override;
  void CloseSerialPort() override;
  void SetExtCallBack(TExtCallBackFct fct, void* privateData) override;
  void FreeInterface() override;

 private:
  std::unique_ptr<Tst_ger> FStrg;
  std::unique_ptr<TIFACE_GER> FIface;
  std::function<void()> FClose;
  std::once_flag FClosed;
};

// The connect handshake, run on the command thread before it serves: builds
// the device object for par's interface type and writes the out fields of
// par.  A non-zero par.ErrorCode means the connect failed.
using TZVConnectStep =
    std::function<std::shared_ptr<TZVCommDevice>(TZelvoCommThread& thread, TZV_ControlInitPar& par)>;

// A command number's protocol name and handler as the dispatch sees them.
struct TZVCommandEntry {
  std::string_view Name;  // protocol name; empty: no protocol line
  TZVHandler Handler;     // null: the command does nothing
};
// A replacement for the library's command table (ZVCmdTable.def), indexed by
// command number; tests run the thread with small tables of their own.
using TZVHandlerTable = std::array<TZVCommandEntry, kLastCommandNumber + 1>;

class TZelvoCommThread : public TZVHandlerHost, public std::enable_shared_from_this<TZelvoCommThread> {
 public:
  static constexpr uint32_t kStartTimeoutMs = 10000;
  static constexpr uint32_t kCommandWaitMs = 5000;
  static constexpr uint32_t kPciPollMs = 20;
  static constexpr uint32_t kCallerSliceMs = 20000;
  static constexpr uint32_t kWaitForMs = kBuild.threadEndWaitMs;  // the 32-bit build waits longer
  static constexpr int32_t kErrorQueryTimeoutMs = 2000;

  // Starts the thread, which runs the connect step and then serves, and waits
  // for the connect's end at most kStartTimeoutMs (4005 after that).  Copies
  // the connection record in and, with the results, back out.  The thread
  // keeps the object and the log alive while it runs, so an owner that gives
  // up on a thread that does not end never frees what it still uses.
  static std::shared_ptr<TZelvoCommThread> Create(TZV_ControlInitPar& AControlInitPar,
                                                  std::shared_ptr<TZVLog> ALogHandler, TZelvoGer* AControl,
                                                  TZVConnectStep AConnect,
                                                  const TZVHandlerTable* AHandlers = nullptr);
  virtual ~TZelvoCommThread();
  TZelvoCommThread(const TZelvoCommThread&) = delete;
  TZelvoCommThread& operator=(const TZelvoCommThread&) = delete;

  // Queues the record and returns when it is finished.  When the thread stops
  // first, a record it never took comes back out of the queue with 4006; a
  // record it is running is waited for.
  void ExecCommand(TZV_CommandPar& CommandPar);
  // Stop request: wakes the thread and every waiting caller, aborts the
  // running command.
  void Terminate();
  // After Terminate: waits kWaitForMs for the thread; when it still runs, the
  // port or card is released and the thread is left to end alone.
  virtual void WaitFor();
  // Waits at most ms for the thread to end; true when it has.
  bool WaitForEnd(uint32_t ms);
  uint32_t ExitCode() const { return FThread.ExitCode(); }
  int ThreadId() const { return FThread.Tid(); }
  // Records queued and not yet taken.
  size_t QueueLength();

  // From the caller's thread, bypassing the queue.
  void DoSetAbortFlag();
  void DoSetShowProt(bool AShowProt);
  void DoSetShowCmdList(bool AShowCmdList);
  void CloseRS232IF();
  void SetExtCallBackFCT(TExtCallBackFct afct, void* aPrivateData);
  // The library-wide data callback of every interface without its own.
  static void SetCallBackFCT(TOsziCallBackFct afct);

  // The thread's copy of the connection record.
  TZV_ControlInitPar ControlInitPar() const;
  bool ShowCmdList() const { return FShowCmdList.load(std::memory_order_relaxed); }

  // For the handlers and the connect step.
  std::shared_ptr<TZVCommDevice> Strg() const;
  Tst_ger* CommandSet() const;
  TZVLog& Log() const { return *FLogHandler; }
  TZelvoGer* ZVControl() const { return FZVControl; }
  bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
  bool CommandRetry() const { return FCommandRetry.load(std::memory_order_relaxed); }
  bool ProtMoveOnly() const { return FProtMoveOnly.load(std::memory_order_relaxed); }

  // What the handlers use of the thread (TZVHandlerHost).
  Tst_ger* HandlerStrg() override { return CommandSet(); }
  void SetCommandRetry(bool on) override { FCommandRetry.store(on, std::memory_order_relaxed); }
  void SetProtMoveOnly(bool on) override { FProtMoveOnly.store(on, std::memory_order_relaxed); }
  void SetCommandThreadPriority(int32_t level) override;
  bool ReturnValues() const { return FReturnValues.load(std::memory_order_relaxed); }
  // Call line (false) or result line (true) for WriteProtLine; command thread only.
  void SetReturnValues(bool on) { FReturnValues.store(on, std::memory_order_relaxed); }

  // Command classes.
  static bool IsGetCommand(const TZV_CommandPar& CommandPar);
  static bool IsMoveCommand(const TZV_CommandPar& CommandPar);
  static bool MayRunNested(const TZV_CommandPar& CommandPar);
  // False for a position status line: longer than 4 characters, the first
  // four all from "-@ACDFJST".
  static bool IsNoPosStatusLine(std::string_view Answer);
  // "Out " or "In   " and the line, CR as \r, other control bytes as (n).
  static std::string FormatIfaceProtLine(int Mode, std::string_view Str);

  // Command-thread services.
  void ExecWithRetry(TZV_CommandPar& CommandPar);
  // False when the command failed in a way that running it once more would
  // only repeat.
  bool DispatchCommand(TZV_CommandPar& CommandPar);
  // Runs one queued command that may run while a move waits.
  void ExecNextWhileWaiting();
  void LogCallingThread(uint32_t ThreadID);
  // The interface's protocol callback; Str is UTF-8, any thread.
  void OnIfaceProt(int Mode, const std::string& Str);
  // OnIfaceProt for an interface's OnAddProtStr; it holds the thread object
  // only weakly, so an interface that outlives it reports into nothing.
  TProtEvent IfaceProtCallback();
  // The table entry of a command number (empty outside the table).
  TZVCommandEntry CommandEntry(int32_t number) const;
  // The protocol writer: call line before, result line after a command.
  void ProtocolCommand(const TZV_CommandPar& CommandPar);
  // Name "(" arguments joined by ", " ");" routed by ReturnValues; returns it.
  std::string WriteProtLine(std::string_view Name, const std::vector<std::string>& Args);

 private:
  // A queued record and its finished event, both on the caller's stack.
  struct QueueEntry {
    TZV_CommandPar* rec = nullptr;
    platform::Event* finished = nullptr;
  };
  // Few records wait at a time: a vector that keeps its storage queues them
  // without an allocation per command.
  struct RecordQueue : std::vector<QueueEntry> {
    void pop_front() { erase(begin()); }
  };

  TZelvoCommThread(const TZV_ControlInitPar& par, std::shared_ptr<TZVLog> log, TZelvoGer* control,
                   TZVConnectStep connect, const TZVHandlerTable* handlers);
  void Execute();
  void ServeQueue(TZVCommDevice& device);
  void Finish(QueueEntry& entry);
  void ReadControllerError(TZV_CommandPar& CommandPar);
  void FreeDevice();

  // The connection record, guarded by FStateLock (ShowProt and ShowCmdList
  // live in the atomics below).
  TZV_ControlInitPar FControlInitPar;
  std::shared_ptr<TZVCommDevice> FStrg;
  mutable std::mutex FStateLock;
  std::shared_ptr<TZVLog> FLogHandler;
  std::atomic<bool> FProtMoveOnly{false};
  std::atomic<bool> FProtMoveAllowed{false};
  std::atomic<bool> FCommandRetry{true};
  std::atomic<bool> FShowProt{false};
  std::atomic<bool> FShowCmdList{false};
  TZelvoGer* FZVControl;
  TZVConnectStep FConnect;
  const TZVHandlerTable* FHandlers;

  std::mutex FQueueLock;
  RecordQueue CommandList;
  platform::Event CommandEvent{platform::Event::Mode::AutoReset};
  // Set once by Terminate or when the thread ends: releases every caller.
  platform::Event FStopEvent{platform::Event::Mode::ManualReset};
  platform::Event FInitEvent{platform::Event::Mode::ManualReset};
  std::atomic<bool> FInitialized{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FStopped{false};  // the thread no longer takes records
  bool FStartTimedOut = false;        // under FStateLock
  std::atomic<bool> FReturnValues{false};
  std::atomic<uint32_t> FLastCallingThreadID{0};
  platform::Thread FThread;
};

