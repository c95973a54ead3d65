// The device-interface contract: the one class through which a command set
// reaches its controller (send a line, read an answer, wait for the position
// status line of a move, abort, clear input), with the exceptions, callbacks,
// lock-guarded values and library-wide hooks that every interface shares.
// A bare TIFACE_GER serves the demo mode: every operation does nothing.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/Exceptions.h"
#include "interfaces/ReplyAccount.h"
#include "platform/Event.h"

class TZelvoGer;  // the controller object; interfaces only hold it and test it for nil
class TIFACE_GER;

// ---------------------------------------------------------------------------
// Exceptions.  Each carries only its message text; the interfaces' texts are
// fixed English texts that no language file replaces.

// An interface cannot be opened or does not answer while it starts.
ZV_DECLARE_EXCEPTION(EInitIFACE, Exception);
// EInitIFACE for a device the system would not open, with the system's
// reason: the connect writes it as a line of its own after the error line,
// which keeps the interface's fixed text.
class EInitIFACEDevice : public EInitIFACE {
 public:
  EInitIFACEDevice(std::string message, std::string reason)
      : EInitIFACE(std::move(message)), reason_(std::move(reason)) {}
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};
// A read or position wait timed out, or a card read failed (error 4007).
ZV_DECLARE_EXCEPTION(EReadIFACE, Exception);
// A check that waited out its own bound without the controller reporting
// success (error 4007, as a read time-out): a second run would only wait as
// long again, so a failed command is not run once more for it.
ZV_DECLARE_EXCEPTION(EReadGaveUp, EReadIFACE);
// A write failed or timed out (error 4008).
ZV_DECLARE_EXCEPTION(EWriteIFACE, Exception);
// A command set refused a parameter value (error 4017).
ZV_DECLARE_EXCEPTION(EWrongParaValue, Exception);
// Taking a line out of an empty TSyncStringQueue.
ZV_DECLARE_EXCEPTION(EStringListError, Exception);

// ---------------------------------------------------------------------------
// Kinds and callbacks.

enum class TIFACE_Typ : int32_t { RS232 = 0, ARCNET = 1, DPRAM = 2, PCI = 3, PP = 4 };

// Modes of the protocol callback.
inline constexpr int kProtReceived = 0;  // a line received from the controller
inline constexpr int kProtSent = 1;      // a line sent, or a note on the sending side
inline constexpr int kProtAsync = 2;     // an asynchronous message line

// Kinds handed to CallCallBack besides a data block's own number.
inline constexpr int kCallBackDigitalInputs = 4;
inline constexpr int kCallBackPosStatusLine = 10000;

// Protocol callback: Str is UTF-8 (controller lines are converted from the
// 8-bit code page before they get here).  Called on whatever thread reports.
using TProtEvent = std::function<void(TIFACE_GER* Sender, int Mode, const std::string& Str)>;
// The host's extended callback of one controller.
using TExtCallBackFct = int32_t (*)(const char* Data, int32_t Len, int32_t Kind, void* PrivateData);
// The host's library-wide oscilloscope/data callback.
using TOsziCallBackFct = void (*)(const char* Data, int32_t MaxLen, int32_t ChannelID);
// Consumer of oscilloscope data lines (SetOsziDataUser).
using TNotifyFct = std::function<bool(const std::string& Workstring)>;
// The command thread's nested execution, called while a position wait runs.
using TNestedExecProc = std::function<void()>;
// The host's process-messages procedure.
using TProcessMessagesProc = void (*)();

// ---------------------------------------------------------------------------
// Values guarded by their own lock.

class TSyncFlag {
 public:
  void SetFlag(bool f);
  bool GetFlag() const { return FFlag.load(std::memory_order_acquire); }

 private:
  std::mutex lock_;
  std::atomic<bool> FFlag{false};
};

class TSyncRefCounter {
 public:
  void Increase();
  void Decrease();
  int32_t GetCount() const { return FCounter.load(std::memory_order_acquire); }

 private:
  std::mutex lock_;
  std::atomic<int32_t> FCounter{0};
};

class TSyncString {
 public:
  void SetString(std::string s);
  std::string GetString() const;

 private:
  mutable std::mutex lock_;
  std::string FString;
};

// Lines oldest first.  GetString on an empty queue raises EStringListError and
// leaves the queue usable; TryGetString is the form that cannot fail.  A queue
// that outside input fills has a bound: when it is full, the oldest line goes
// and is counted until TakeDropped is asked.
class TSyncStringQueue {
 public:
  explicit TSyncStringQueue(size_t maxLines = SIZE_MAX) : maxLines_(maxLines == 0 ? 1 : maxLines) {}
  void SetString(std::string s);
  std::string GetString();
  bool TryGetString(std::string& s);
  // The oldest line that takes accepts, out of the queue; the lines before
  // it stay.
  bool TakeFirst(std::string& s, const std::function<bool(const std::string&)>& takes);
  void Clear();
  size_t Count() const;
  // Lines dropped for the bound since the last call; the count starts again.
  size_t TakeDropped();
  size_t Dropped() const;

 private:
  mutable std::mutex lock_;
  std::deque<std::string> FStringList;
  const size_t maxLines_;
  // Written under the lock; read without it to spare the lock when 0.
  std::atomic<size_t> dropped_{0};
};

// ---------------------------------------------------------------------------
// Waits for a controller's position status line.

// The waits for a position status line, one per depth of the command
// thread's nesting: a command run nested inside a move's wait may wait for a
// status line of its own.  A status line goes to the innermost wait still
// waiting; a nested wait that ends leaves the outer ones as they were.
// Shared with the receive side, which may outlive the interface object.
class TStatusWaits {
 public:
  // Arms the wait of depth: a status line from now on may be its.  Waits
  // left over at depth or deeper go.
  void Arm(size_t depth);
  // Arms the wait of depth unless it is armed already; a wait that asked the
  // axes (below) takes any status line again.
  void Ensure(size_t depth);
  // Whether the wait of depth is armed and its move's line has not gone out.
  bool LineDue(size_t depth) const;
  // The move's line of depth's wait goes out now; forget: a line the wait
  // has already is no answer to it.
  void LineSent(size_t depth, bool forget);
  // Gives a status line to the innermost wait whose move's line has gone
  // out and that still waits, or is in doubt (a newer line replaces the one
  // it has not taken yet); false when none waits.
  bool Offer(const std::string& line);
  // The line of depth's wait, once it has come.  With doubtful: a wait in
  // doubt is armed afresh for the next line (its move's line sent) in the
  // same step, so a line that comes meanwhile is its, and *doubtful is set.
  // Until it waits again, the command set asks the axes: the letters alone
  // are that answer, and only a move's end line is the wait's.
  bool Take(size_t depth, std::string& line, bool* doubtful = nullptr);
  // The line of depth's wait may be an earlier move's: that move ended as
  // this one's line went out, and its end line may still have been on its
  // way.
  void Doubt(size_t depth);
  // Ends the waits of depth and deeper; true when the wait of depth had got
  // a line.
  bool EndFrom(size_t depth);
  // Some wait still waits for its line, or is in doubt and takes a newer one.
  bool GetFlag() const;
  // Set whenever a wait gets its line.
  platform::Event& Arrived() { return arrived_; }

 private:
  struct Wait {
    size_t depth;
    bool sent = false;  // its move's line has gone out
    bool got = false;
    bool doubtful = false;
    bool asking = false;  // taken in doubt: the axes are asked
    std::string line;
    // A status line offered now may be its.
    bool Open() const { return !got || doubtful; }
  };
  mutable std::mutex lock_;
  std::vector<Wait> waits_;  // outermost first
  platform::Event arrived_{platform::Event::Mode::AutoReset};
};

// ---------------------------------------------------------------------------
// Library-wide values of the interface unit (one for all controllers).

// nil: DoProcessMessages pumps the calling thread's messages itself;
// kNoMessageProcessing (-1): nothing; anything else: the host's procedure.
extern std::atomic<TProcessMessagesProc> ProcessMessagesProc;
inline const TProcessMessagesProc kNoMessageProcessing =
    reinterpret_cast<TProcessMessagesProc>(~uintptr_t{0});
// The host's data callback, used for interfaces without an extended callback.
extern std::atomic<TOsziCallBackFct> OsziCallBackFct;
// The host's main window; the PP interface posts to it when its line fails.
extern std::atomic<uintptr_t> MainWndHandle;

// Keeps window messages flowing while library code waits (see
// ProcessMessagesProc).
void DoProcessMessages();
// Sleeps ms milliseconds.
void SleepMs(uint32_t ms);
// Sets the scheduling priority of a thread (kernel id) from a Windows-style
// level (-2 lowest .. 2 highest, 15 time-critical, -15 idle).  Raising a
// priority needs privileges; without them the thread keeps its priority.
void SetOsThreadPriority(int tid, int tp);

// ---------------------------------------------------------------------------
// The host's code of one connection: callbacks go through its gate, so the
// connection's end can wait for them.  Once Close has been called, no
// callback through the gate starts; Wait waits for those still running on
// other threads, however long (they are the host's code), but not for one on
// the calling thread: a callback that ends its own connection returns at
// once and the rest of the teardown happens when it returns.  Closing never
// waits, so it may happen under a lock; waiting happens with no lock of the
// library held, and no lock of the library is held while a callback runs.

class THostCallGate {
 public:
  struct Registry;  // what all gates share
  using Gates = std::vector<std::shared_ptr<THostCallGate>>;

  // True when a callback may run now; Leave must follow it.
  bool Enter();
  void Leave();
  // No callback starts through the gate from now on.  Never waits.
  void Close();
  bool Closed() const;
  // A callback through this gate runs on the calling thread.
  bool InsideHere() const;
  // No callback runs through the gate.
  bool Idle() const;

  // Waits at most boundMs (kInfinite by default) until the callbacks that
  // run through any of gates on other threads as the wait begins have
  // returned; those that start later are not waited for.  A callback that
  // itself waits, directly or through others, for one running on this
  // thread is not waited for: two connections that end each other from
  // their callbacks must not wait for ever.  True when none is left.
  static bool Wait(const Gates& gates, uint32_t boundMs = 0xFFFFFFFFu);

  // Enters on construction; Entered() says whether the callback may run.
  class Pass {
   public:
    explicit Pass(THostCallGate* gate) : gate_(gate && gate->Enter() ? gate : nullptr), open_(!gate || gate_) {}
    ~Pass() {
      if (gate_) gate_->Leave();
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    bool Entered() const { return open_; }

   private:
    THostCallGate* gate_;
    bool open_;
  };

 private:
  // A thread in a callback, with the number of its entry, counted across
  // all gates: a wait knows which callbacks began before it.
  struct Inside {
    int tid;
    uint64_t entry;
  };
  static Registry& Reg();
  static bool WaitsFor(Registry& reg, int waiter, int self);
  // Both under the registry's lock, which all gates share so that a wait
  // can see what the threads it waits for are waiting for.
  bool closed_ = false;
  std::vector<Inside> inside_;
};

// The gates of one controller index: its current connection's, and those of
// its earlier connections while a callback may still run through them (a
// callback that connected its own index again, a connect that failed).
class THostCallGates {
 public:
  // The gate of a new connection; the earlier ones are closed.
  std::shared_ptr<THostCallGate> Open();
  // Closes every gate of the index, never waiting, and gives them back for
  // the wait, with the count of gates opened so far: a connect since then
  // shows as a higher count.
  struct Closing {
    THostCallGate::Gates gates;
    uint64_t opened = 0;
  };
  Closing CloseAll();
  // Every gate of the index, left as it is.
  THostCallGate::Gates All() const;
  uint64_t Opened() const;

 private:
  // Under lock_: a closed gate nobody is inside is done with.
  void DropIdle();
  mutable std::mutex lock_;
  THostCallGate::Gates gates_;
  uint64_t opened_ = 0;
};

// The host's extended callback with its data: always taken and stored as
// one pair, so the function never sees another function's data.
struct TExtCallBack {
  TExtCallBackFct Fct = nullptr;
  void* Data = nullptr;
};

// The extended callback of one controller, which its controller object and
// the interface of its connection share: a change reaches a connection that
// is still being made, whose interface may already report.
class TExtCallBackCell {
 public:
  TExtCallBack Get() const;
  void Set(TExtCallBack cb);
  void SetFct(TExtCallBackFct fct);
  void SetData(void* data);

 private:
  mutable std::mutex lock_;
  TExtCallBack pair_;
};

class TIFACE_GER {
 public:
  // Create
  explicit TIFACE_GER(TZelvoGer* AControl);
  virtual ~TIFACE_GER();
  TIFACE_GER(const TIFACE_GER&) = delete;
  TIFACE_GER& operator=(const TIFACE_GER&) = delete;

  // Slots 1..15 of the contract with the command sets.
  virtual void Init(const std::string& ComStr, uint32_t BR);
  virtual void Init(const std::string& ComStr, uint32_t BR, bool fRTSCTS);
  virtual void Reset();
  // OnlyPulse false: the abort stays pending, so a wait that starts later ends
  // at once too.  OnlyPulse true: ends the wait of the exchange in progress.
  virtual void SetAbortFlag(bool OnlyPulse);
  virtual int InQueLen();
  virtual int OutQueLen();
  virtual bool CheckState();
  virtual void ReadString(std::string& s);
  virtual void WriteString(const std::string& s, bool waitPos);
  virtual void WaitForPosCmd(std::string& s);
  virtual void InitWaitPosCmd();
  virtual void ClearInputBuffer();
  virtual void FlushBuffer(int i);
  virtual void SetThreadPriority(int tp);
  virtual int SetOsziDataUser(TNotifyFct User);

  // ReadString for a reply of the kind given: what stays owed when the read
  // ends without its line.  ReadString itself reads an answer.
  void ReadReply(std::string& s, TReplyKind kind);
  // WaitForPosCmd for a position status line of the kind given: a typed
  // move's (Report: an early end owes the move's end) or the host's own
  // command's (AnyLine: a time-out may have no line coming, and the quiet
  // line settles it).  WaitForPosCmd itself waits for a move's.
  void WaitForPosReply(std::string& s, TReplyKind kind);
  // The line about to go out ends every move the controller runs (a stop):
  // the ends owed may come as one with its report.
  void LineEndsMoves();
  // Drops what the controller sends until the line has been quiet for
  // quietMs (its quiet counting from now at the earliest), at most boundMs
  // in all.  A quiet line settles what only quiet settles.  False when the
  // line went down or an abort came.
  bool AwaitQuiet(uint32_t quietMs, uint32_t boundMs);
  // Whether the status line the last position wait returned may be an
  // earlier move's: one owed or in doubt when this move's line went out.
  // The wait then stays armed: WaitForPosCmd takes the next line,
  // EndPosWait ends it.
  bool PosLineInDoubt() const { return posLineInDoubt_.load(); }
  // Ends the wait that stayed armed; a line it got meanwhile replaces s (the
  // controller sends a move's end line before it answers a later query).
  // atRest: the axes were found at rest, so every end line has come.
  void EndPosWait(std::string& s, bool atRest);
  // An exchange begins that writes nothing yet (a legacy controller's reply
  // to an earlier action, which the protocol waits for before the next
  // line): an abort from now on is this one's.
  virtual void BeginWaitExchange() {}

  // Sets AktionAbbrechenErlaubt and returns its previous value.
  bool AbortEnable(bool flag);
  // Reports a UTF-8 text to the protocol callback, when one is set.
  void AddProtStr(int i, const std::string& s);
  // Reports an 8-bit controller line (code page 1252) to the protocol callback.
  void AddProtLine(int i, std::string_view line);
  // What a thread that calls the host for an interface shares with the
  // interface's end.  inHostCall: the host's code runs, and the thread
  // touches nothing of the interface until it has returned, so the end may
  // leave the thread to finish alone; ended: the interface has gone.
  struct HostCallState {
    std::mutex lock;
    bool inHostCall = false;
    bool ended = false;
  };
  // The extended callback when set (its result), else the library-wide data
  // callback when set (0), else 0; through the call gate, so 0 too once the
  // connection has ended.  With state, nothing is called once it has ended.
  int CallCallBack(const char* Data, int Len, int Kind, HostCallState* state = nullptr);

  // Properties.  The callbacks may be replaced while the interface's own
  // threads report, so they sit behind a lock.
  TProtEvent OnAddProtStr() const;
  void SetOnAddProtStr(TProtEvent ev);
  TExtCallBackFct ExtCallBackFct() const;
  void SetExtCallBackFct(TExtCallBackFct fct);
  void* ExtCallBackObjectPointer() const;
  void SetExtCallBackObjectPointer(void* p);
  TExtCallBack ExtCallBack() const;
  void SetExtCallBack(TExtCallBack cb);
  // The extended callback from now on is the cell's (each interface has one
  // of its own until then).  Set once, before the interface starts.
  void ShareExtCallBack(std::shared_ptr<TExtCallBackCell> cell);
  // The gate of the host's callbacks (none: they always run).  Set once,
  // before the interface starts.
  std::shared_ptr<THostCallGate> CallGate() const;
  void SetCallGate(std::shared_ptr<THostCallGate> gate);
  uintptr_t mainwnd() const { return fmainwnd; }
  void setMainwnd(uintptr_t h) { fmainwnd = h; }

  TZelvoGer* myControl;
  TIFACE_Typ IFACE_Typ = TIFACE_Typ::RS232;
  std::atomic<bool> AktionAbbrechen{false};
  std::atomic<bool> AktionAbbrechenErlaubt{true};
  int32_t CommID = -1;
  // Time-out in ms of the next read or position wait.
  std::atomic<uint32_t> ReadWaitTimeRS232{5000};
  // Poll interval in ms of polling loops.
  std::atomic<int32_t> SleepTime{10};
  // Set by the command thread before it serves commands; both are used only
  // on the command thread.
  TNestedExecProc WaitForPosCmdProc;
  platform::Event* CommandEventHandle = nullptr;
  // The waits for a position status line (GetFlag: one is awaited); the
  // subclasses create it.
  std::shared_ptr<TStatusWaits> WaitForAdStr;

 protected:
  // The common position wait, for the wait of this nesting depth in
  // WaitForAdStr (armed here unless InitWaitPosCmd armed it).  Waits until the
  // deadline for its status line (reported and returned), an abort (aborted
  // says whether one is aimed at this wait; EAbort), a down line (downText
  // gives the text of the EReadIFACE), or the command event
  // (WaitForPosCmdProc runs, then the wait goes on; what the nested command
  // left armed goes).  The time-out raises EReadIFACE with timeoutText.  The
  // wait, and those deeper, end on every way out; one that ends without its
  // line while the line is up leaves what its kind owes (WaitForPosReply).
  struct PosWait {
    platform::Event* abortEvent;
    platform::Event* downEvent;  // may be null
    std::function<bool()> aborted;
    std::function<const char*()> downText;
    const char* timeoutText;
  };
  void RunPosWait(const PosWait& w, std::string& s);
  // True while WaitForPosCmdProc runs a nested command inside a position wait:
  // an abort pulse then belongs to the waiting move, not to the nested query.
  bool InNestedExec() const { return nestedDepth_ > 0; }
  // How many position waits the running command is nested in.
  size_t NestDepth() const { return static_cast<size_t>(nestedDepth_); }
  // How a wait for the next line of an exchange ended (a refused line
  // counts as a line).
  enum class TNextLine { Line, Aborted, Down, TimedOut };
  // Runs fn on the account of owed replies under the lock that guards it
  // (the bare base owes nothing and never calls fn).
  virtual void WithAccount(const std::function<void(TReplyAccount& account)>& fn);
  // Waits at most ms for the next line, owing nothing (AwaitQuiet's step).
  virtual TNextLine NextQuietLine(std::string& s, uint32_t ms);
  // Milliseconds since the controller last sent a line or a byte of one
  // (data blocks aside); platform::kInfinite when never.
  virtual uint32_t MsSinceInput() { return 0xFFFFFFFFu; }
  // Before an exchange writes: what the controller may never send (a
  // timed-out exchange's reply, the rest of a block) is settled by a quiet
  // line, or by its lines as they come.  Aborted or Down end it early, and
  // what was unsettled stays so.
  TNextLine SettleOwed();
  // Drops lines until quiet (see AwaitQuiet); the quiet counts from since at
  // the earliest.  whileUnsettled: ends as soon as nothing only quiet
  // settles is owed.  TimedOut: the line was quiet, or boundMs passed.
  TNextLine DropUntilQuiet(uint32_t quietMs, uint32_t boundMs, uint32_t since, bool whileUnsettled);
  // The end r of a read: the line s reported, else the error raised (what
  // the line still owes was noted as the read ended).
  void EndRead(TNextLine r, const std::string& s, const char* downText, const char* timeoutText);
  // The kind of the read in progress (ReadReply's; else an answer).
  TReplyKind ReplyKind() const { return replyKind_; }

 private:
  int nestedDepth_ = 0;
  TReplyKind replyKind_ = TReplyKind::Answer;
  TReplyKind posKind_ = TReplyKind::Report;
  std::atomic<bool> posLineInDoubt_{false};
  uintptr_t fmainwnd = 0;
  mutable std::mutex cbLock_;
  std::shared_ptr<const TProtEvent> FOnAddProtStr;
  std::shared_ptr<TExtCallBackCell> extCallBack_ = std::make_shared<TExtCallBackCell>();
  std::shared_ptr<THostCallGate> callGate_;
};
