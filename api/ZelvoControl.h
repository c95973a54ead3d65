// The API object of one controller: it keeps the controller's records, log,
// command thread and window slot, and turns every interface operation into
// a command record that its command thread runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/ZelvoGer.h"
#include "build32/ThList.h"
#include "common/DateTime.h"
#include "execution/ZVConnect.h"
#include "execution/ZVThread.h"

class TGUIHandler;
class TZVLog;
#if defined(ZELVO_BUILD32)
class TControlWindows;
#endif

// The host's error procedure.
using TZV_ExceptionProc = void (*)(int32_t ErrorCode);

class TZelvoControl : public TZelvoGer {
 public:
  // The object registers with the GUI handler and holds it as long as it
  // lives, so its windows never outlast the handler and no call of it meets
  // a freed one; without a handler the object has no windows.
  explicit TZelvoControl(std::shared_ptr<TGUIHandler> GUIHandler);
  // Does not disconnect: whoever frees a connected object calls DisconnectB.
  ~TZelvoControl() override;
  TZelvoControl(const TZelvoControl&) = delete;
  TZelvoControl& operator=(const TZelvoControl&) = delete;

#define ZG_OP(Id, Name, Shape) ZG_RET(Shape) Name ZG_PARAMS(Shape) override;
#include "api/ZelvoGer.def"
#undef ZG_OP

  // The library-wide count of controller objects created so far.
  static int32_t CreatedCount();

  // What ending the index's callbacks found: whether the caller runs inside
  // one of them, and how many connections the index had had by then.
  struct TCallbacksEnded {
    bool fromCallback = false;
    uint64_t opened = 0;
  };
  // Ends the host's callbacks of every connection of the index: none starts
  // from now on, and those running on other threads are waited for, however
  // long, with no lock of the library held (see AwaitCallbacks).
  TCallbacksEnded EndCallbacks();

  TZVLog& Log() const { return *FLogHandler; }
  int32_t LogNumber() const { return FLogNumber; }
  int GUIID() const { return FGUIID; }
#if defined(ZELVO_BUILD32)
  // The object's own windows and log timer (this build has no GUI thread).
  TControlWindows& Windows() const { return *FWindows; }
#endif
  TDateTime GetTimeOffset() const { return TimeOffset.load(std::memory_order_relaxed); }
  // The work folder last set by Initialize.
  std::string Workpath() const;
  bool CalibRMIfRequired() const { return FCalibRMIfReguired.load(std::memory_order_relaxed); }
  void SetCalibRMIfRequired(bool on) { FCalibRMIfReguired.store(on, std::memory_order_relaxed); }

  // Tests start the command thread with a connect step and handler table of
  // their own; by default the real handshake and the library's command table.
  void SetConnectStep(TZVConnectStep step, const TZVHandlerTable* handlers = nullptr);

  // The asynchronous-error handler installed in the log: one protocol line
  // per input line, up to the first line that does not translate (whose
  // code it returns).
  int32_t TranslateAsyncErrorList(const std::vector<std::string>& input, std::vector<std::string>& output);

 protected:
  // Fills the whole record with zeros, then Size, Command and all four
  // UsedAxis flags.
  static void InitCommandPar(TZV_CommandPar& Par, int32_t Command);
  // The only way a command reaches the command thread.
  int32_t ExecCmd(TZV_CommandPar& Par);
  // One command by its number: fill sets the fields before it runs, take
  // reads them after it, whatever the result.
  int32_t RunByNumber(int32_t Konstante, const std::function<void(TZV_CommandPar&)>& fill,
                      const std::function<void(const TZV_CommandPar&)>& take);
  // The command thread, held for the caller, so that a disconnect never
  // frees it under a command that still runs.
  std::shared_ptr<TZelvoCommThread> CommThread() const;
  TGUIHandler* GUI() const { return FGUIHandler.get(); }

 private:
#if defined(ZELVO_BUILD32)
  TControlThList fThList{this};  // first: the threads of every later step register here
#endif
  // The log's way back into this object: a thread that outlives the object
  // (one left running after its bound) may still hand the log an
  // asynchronous line, and then finds no owner instead of a freed one.
  struct TAsyncTranslator {
    std::mutex Lock;
    TZelvoControl* Owner = nullptr;
  };

  // SaveConfig and SaveConfigW: the records into the file, in the 8-bit
  // code page, or (keepUnicode) as UTF-16 when the file was read as Unicode.
  void SaveConfigFile(const std::string& FileName, bool keepUnicode);

  // Connect and ConnectEx: connects with par, the one record this connect
  // uses throughout, and writes the results into it and into the stored
  // record.  Under FConnectLock, after a running connection was ended.
  void ConnectWith(TZV_ControlInitPar& par);

  // Takes the command thread out of the object and ends it: Disconnect's
  // orderly stop, or DisconnectB's (forced) with its one bound of 1000 ms.
  // fromCallback: called from inside a callback of this connection, which
  // the thread's end may have to wait for: the thread is only told to stop,
  // and ends (with its port or card) once the callback has returned.
  void StopThread(bool forced, bool fromCallback = false);
  // Disconnect's part under the connect lock.
  void DisconnectLocked(bool fromCallback);

  // Runs body under the connect lock once every callback of the index has
  // ended.  The waits happen before the lock is taken, and again when a
  // connect came in between: a callback may need the lock, or end an index.
  void WithCallbacksEnded(const std::function<void(bool fromCallback)>& body);
  // Waits for the callbacks still running through gates on other threads,
  // however long; at the process's exit for what is left of one bound that
  // all such waits share.  A thread that holds a connect lock (a host
  // procedure called while a connect waits ends an index) puts the wait off
  // until it has let go of its last one.
  static void AwaitCallbacks(const THostCallGate::Gates& gates);
  // FConnectLock, held so that AwaitCallbacks knows.
  class TConnectLockHold {
   public:
    explicit TConnectLockHold(TZelvoControl& control);
    ~TConnectLockHold();
    TConnectLockHold(const TConnectLockHold&) = delete;
    TConnectLockHold& operator=(const TConnectLockHold&) = delete;

   private:
    std::unique_lock<std::recursive_mutex> lock_;
  };

  // The extended callback with its data, as one pair.
  TZVExtCallBack ExtCallBackPair();

  std::shared_ptr<TAsyncTranslator> FAsyncTranslator;
  std::shared_ptr<TZVLog> FLogHandler;
  TZVLog* FLogRaw = nullptr;  // the variable the GUI thread reads the log through
  int32_t FLogNumber = 0;
  std::atomic<bool> FRaiseExceptions{false};
  std::atomic<TZV_ExceptionProc> FExceptionProc{nullptr};
  std::atomic<uint64_t> FMainWnd{0};
  mutable std::mutex FThreadLock;  // guards ZVCommThread (the pointer only)
  std::shared_ptr<TZelvoCommThread> ZVCommThread;
  const std::shared_ptr<TGUIHandler> FGUIHandler;
  int FGUIID = -1;
#if defined(ZELVO_BUILD32)
  std::unique_ptr<TControlWindows> FWindows;
#endif
  std::atomic<int32_t> FAxes{0};
  std::atomic<bool> FConnected{false};
  mutable std::mutex FRecordLock;  // guards the three records
  TZV_ControlInitPar FControlInitPar{};
  TZV_ControlPars FControlPars{};
  TZV_CalibPar FCalibPar{};
  std::atomic<bool> FCalibRMIfReguired{false};
  std::string FWorkpath;  // under FRecordLock
  std::vector<std::string> FSettingsLst;  // under FRecordLock
  std::atomic<TDateTime> TimeOffset{0.0};
  std::atomic<void*> m_ExtCallBackObjectPointer{nullptr};
  std::atomic<TExtCallBackFct> m_ExtCallBackFunct{nullptr};
  // SetExtCallBackFct's pair is written and read under it as one.
  std::mutex FExtCallBackLock;
  // The same pair, shared with the interface of each connection.
  const std::shared_ptr<TExtCallBackCell> FExtCallBackCell = std::make_shared<TExtCallBackCell>();
  // The gates of the host's callbacks: each connect makes a new one, so a
  // callback of an earlier connection never starts again, and the earlier
  // ones stay while a callback still runs through them.
  THostCallGates FCallGates;
  std::atomic<bool> fProtfileIni{false};
  // Connect and disconnect of one object run one at a time (recursive: a
  // host procedure called while Connect waits may connect or disconnect).
  std::recursive_mutex FConnectLock;
  // The two logging switches: each test-and-change with its line is one step.
  std::mutex FSwitchLock;
  TZVConnectStep FConnectStep;
  const TZVHandlerTable* FHandlers = nullptr;
};
