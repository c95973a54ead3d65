// The serial-port interface, the main road to a controller: it opens the
// port, runs one receive thread that cuts the incoming bytes into lines at CR
// and sets aside the position status lines that end a waiting move, and
// offers writes, answer reads, the position wait, abort and input clearing.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "interfaces/if_Ger.h"
#include "platform/Event.h"
#include "platform/SerialPort.h"
#include "platform/Thread.h"

// The fixed texts of this interface's exceptions.
namespace rs232text {
inline constexpr const char* kOpen = "Error opening com port";
inline constexpr const char* kNotComm = "File handle is not a comm handle. ";
inline constexpr const char* kInit = "Error: init RS232 !";
inline constexpr const char* kReadTimeout = "Timeout read RS232 !";
inline constexpr const char* kReadWaitFailed = "Error read RS232, WaitForMultipleObjects failed!";
inline constexpr const char* kReadHungUp = "Error read RS232, line hung up !";
inline constexpr const char* kReadClosed = "Error read RS232, port closed !";
inline constexpr const char* kReadTooLong = "Error read RS232, line longer than 4096 bytes !";
inline constexpr const char* kWriteErrors = "Error: write RS232 ! (ClearCommError)";
inline constexpr const char* kWriteTimeout = "Error: write RS232 ! (TimeOut)";
inline constexpr const char* kWriteCount = "Error: write RS232 ! (CharsWritten)";
inline constexpr const char* kWriteTooLong = "Error: write RS232 ! (line longer than 128 bytes)";
}  // namespace rs232text

// A position status line: ":" and four of "-@M" after it (longer than 5
// characters), or four of "-@ACDFJST" first (longer than 4 characters).
bool IsRS232StatusLine(std::string_view s);

// Cuts received bytes into lines at CR (each line keeps its CR) and keeps
// the bytes after the last CR for the next chunk.  A line longer than
// maxLine is handed on as an empty text, which stands for a refused line.
class TRS232LineCutter {
 public:
  explicit TRS232LineCutter(size_t maxLine) : maxLine_(maxLine) {}
  template <class Deliver>
  void Feed(std::string_view bytes, Deliver&& deliver);
  // Forgets the unfinished line.
  void Reset() {
    text_.clear();
    refusing_ = false;
  }
  size_t Pending() const { return text_.size(); }
  bool Refusing() const { return refusing_; }

 private:
  size_t maxLine_;
  std::string text_;
  bool refusing_ = false;  // inside a line that outgrew maxLine_
};

template <class Deliver>
void TRS232LineCutter::Feed(std::string_view bytes, Deliver&& deliver) {
  size_t from = text_.size();
  text_.append(bytes);
  size_t lineStart = 0;
  for (size_t cr; (cr = text_.find('\r', from)) != std::string::npos; from = lineStart) {
    const size_t end = cr + 1;
    if (refusing_ || end - lineStart > maxLine_) {
      deliver(std::string());
      refusing_ = false;
    } else {
      deliver(text_.substr(lineStart, end - lineStart));
    }
    lineStart = end;
  }
  text_.erase(0, lineStart);
  if (text_.size() > maxLine_) {
    refusing_ = true;
    text_.clear();
  }
}

class TIFACE_RS232T : public TIFACE_GER {
 public:
  // The send buffer: longer command lines are refused.
  static constexpr size_t kSendBufferSize = 128;
  // The longest answer line the receive side keeps; longer ones are refused.
  static constexpr size_t kMaxLineLength = 4096;
  // Write time-out in ms.
  static constexpr uint32_t kWriteTimeoutMs = 1000;
  // Answer lines kept while nobody takes them; the oldest go first.
  static constexpr size_t kMaxQueuedLines = 1000;
  // How long the port stays with the command thread after its last use
  // (ms, up to twice as long) before the receive thread takes it back;
  // queries in a row pass no port between threads.
  static constexpr uint32_t kHoldMs = 20;
  // How long ClearInputBuffer waits for the line to be quiet (ms).
  static constexpr uint32_t kClearWaitMs = 500;

  explicit TIFACE_RS232T(TZelvoGer* AControl);
  ~TIFACE_RS232T() override;

  using TIFACE_GER::Init;
  void Init(const std::string& ComStr, uint32_t BR, bool fRTSCTS) override;
  void Reset() override;
  void SetAbortFlag(bool OnlyPulse) override;
  int InQueLen() override;
  int OutQueLen() override;
  void ReadString(std::string& s) override;
  void WriteString(const std::string& s, bool waitPos) override;
  void WaitForPosCmd(std::string& s) override;
  void InitWaitPosCmd() override;
  void ClearInputBuffer() override;
  void FlushBuffer(int i) override;
  void BeginWaitExchange() override;
  void SetThreadPriority(int tp) override;

  // Closes the port at once; waits in progress end with a read error, the
  // receive thread ends, and the port can be opened again.
  void ClosehCommFile();

  // Answer lines received and not yet taken.
  size_t QueuedLineCount() const { return sh_->InputStringQueue.Count(); }
  // Answer lines dropped for the bound and not yet reported to the protocol.
  size_t DroppedLineCount() const { return sh_->InputStringQueue.Dropped(); }
  // Replies and move end lines still owed to exchanges that ended early.
  size_t OwedLineCount() const {
    std::lock_guard<std::mutex> g(sh_->rxLock);
    return sh_->account.OwedReplies() + sh_->account.OwedEnds();
  }
  // Bytes of a line whose CR has not come yet.
  size_t PendingBytes() const {
    std::lock_guard<std::mutex> g(sh_->rxLock);
    return sh_->cutter.Pending();
  }

  // The port name given to Init (at most 7 characters kept, as it always was).
  const std::string& ComName() const { return ComName_; }

 protected:
  // A line that carries more than CR-ended lines: the receive cutter of a
  // subclass cuts the received bytes itself, and may take status lines that
  // no move awaits.  Shared with the receive thread, which may outlive the
  // interface object.
  class TReceiveCutter {
   public:
    virtual ~TReceiveCutter() = default;
    // Cuts received bytes; deliver gets each line (an empty one: refused).
    virtual void Feed(std::string_view bytes, const std::function<void(std::string)>& deliver) = 0;
    // Forgets the unfinished line (a new line starts afresh).
    virtual void ResetLine() = 0;
    // A line has begun to come and not ended.
    virtual bool PendingLine() const = 0;
    virtual bool IsStatusLine(std::string_view line) const { return IsRS232StatusLine(line); }
    // Offers a status line that no exchange awaits to the host, who may take
    // it.  keep is empty when a move has the line already (the host only
    // learns of it); else true means the line is the cutter's now: keep gets
    // it back later, from another thread, unless the host takes it.
    virtual bool OfferStatusLine(const std::string& line, std::function<void(std::string)> keep) {
      (void)line;
      (void)keep;
      return false;
    }
    // Called after each Feed once the receive lock is released: what may
    // call into the host (which may call back into this interface) runs here.
    virtual void AfterFeed() {}
    // Milliseconds until something held back is overdue (platform::kInfinite:
    // nothing is), and the giving up of what is; deliver gets the lines that
    // come free.  Both run under the receive lock.
    virtual uint32_t MsUntilDue() { return platform::kInfinite; }
    virtual void Expire(const std::function<void(std::string)>& deliver) { (void)deliver; }
    // The line was hung up or closed; told once.
    virtual void LineDown(bool byClose) { (void)byClose; }
  };
  struct TLineSettings {
    bool rtscts;
    int stopBits;
    bool sendCtsLine;  // the "!cts" line that starts the exchange
  };
  TIFACE_RS232T(TZelvoGer* AControl, std::shared_ptr<TReceiveCutter> cutter);
  // Opens and starts the line with the given settings.
  void InitLine(const std::string& ComStr, uint32_t BR, const TLineSettings& settings);
  // WriteString in two steps, so that a subclass may hold a lock around the
  // second only.  The first checks the line and takes the port for a
  // query's answers; the second starts the exchange and writes the line.
  void BeginExchange(const std::string& s);
  void SendExchangeLine(const std::string& s);

 private:
  // Wakes the command thread's wait in ReadString.  A signal is given only
  // while a wait is armed and is drained when the wait ends, so no wake is
  // ever left over for the next read.
  class ReaderWake {
   public:
    void Arm() { state_.store(kArmed); }
    void Disarm();
    void Signal();
    int fd() const { return fd_.fd(); }

   private:
    static constexpr int kIdle = 0, kArmed = 1, kSignalled = 2;
    std::atomic<int> state_{kIdle};
    platform::WakeDescriptor fd_;
  };

  // Who reads the port: the receive thread, or the command thread while it
  // holds the port for its answers (from a query's WriteString through its
  // ReadStrings).  The receive thread steps aside while the port is held and
  // takes it back kHoldMs after its last use, or at once when it is given
  // back (a move's status line is the receive thread's to catch).
  struct PortOwnership {
    std::mutex lock;
    bool callerHolds = false;
    bool readerActive = false;   // a ReadString waits on the port
    bool receiverAway = true;    // the receive thread does not watch the port
    bool used = false;           // the holder used the port since the receive thread looked
    // Holds the port; true when the receive thread is still at it and has
    // to be asked to leave.
    bool Hold();
    // Gives the port back; whether the receive thread has to be woken.
    bool Release();
  };

  // What the receive thread and the waits share.  Owned jointly with the
  // receive thread, so that a thread that has to be abandoned never touches
  // freed memory.
  struct Shared : std::enable_shared_from_this<Shared> {
    platform::SerialPort port;
    TSyncStringQueue InputStringQueue{kMaxQueuedLines};
    std::shared_ptr<TStatusWaits> waits;
    platform::Event AbortIFEvent{platform::Event::Mode::AutoReset};
    // Manual reset: the line is gone (hung up or closed); waits end at once.
    platform::Event LineDownEvent{platform::Event::Mode::ManualReset};
    // A line was queued, the receive thread left the port, an abort came, or
    // the line went down.
    ReaderWake readerWake;
    // One reader of the port at a time.
    PortOwnership own;
    std::atomic<bool> Terminated{false};
    std::atomic<bool> hungUp{false};
    std::atomic<bool> closed{false};
    // Whoever reads the port holds rxLock while it reads and cuts.
    std::mutex rxLock;
    std::string chunk;
    // Counts the exchanges begun (under rxLock): a line handed back late
    // (a status line the host did not take) is kept only within its own.
    uint64_t exchange = 0;
    // What exchanges that ended early still await (under rxLock).
    TReplyAccount account;
    // What the port held before a new exchange's line goes out is cut now.
    bool draining = false;
    // A line had begun to come when the exchange in progress began: it
    // answers nothing, though it ends after the exchange's line went out.
    bool staleLine = false;
    // The read in progress on the command thread, and what it waits for.
    bool reading = false;
    TReplyKind readKind = TReplyKind::Answer;
    // The tick of the last line, or bytes of a line, that came, once any
    // came (data blocks do not count).
    std::atomic<uint32_t> lastInput{0};
    std::atomic<bool> hadInput{false};
    void NoteLineInput();
    TRS232LineCutter cutter{kMaxLineLength};
    std::shared_ptr<TReceiveCutter> custom;  // cuts in place of cutter when set
    std::atomic<bool> downTold{false};

    void Feed(std::string_view bytes);
    void ResetLine();
    // A line has begun to come and not ended.
    bool PendingLine() const;
    // The custom cutter's wait bound, and its giving up of what is overdue.
    uint32_t DueIn();
    void ExpireDue();

    bool IsStatus(std::string_view line) const {
      return custom ? custom->IsStatusLine(line) : IsRS232StatusLine(line);
    }
    void Deliver(std::string line);
    // Queues a line that was received while exchange was the current one.
    void DeliverLate(std::string line, uint64_t received);
    // The oldest queued line that a read of kind takes; a move's end line
    // stays for a read that awaits a report.  Under rxLock.
    bool TakeQueuedLocked(std::string& line, TReplyKind kind);
    // Drops the queued lines (a new exchange begins).  Under rxLock.
    void DropQueuedLocked() { InputStringQueue.Clear(); }
    // Empties the port's input by whole lines: what is owed among them is
    // paid, the rest answers nothing; a line still on its way is kept whole
    // and dropped whole when it ends.  Under rxLock.
    void DrainPortLocked();
    void LineDown(bool byClose);
    // Reads what the port holds and cuts it into lines; the port's status.
    platform::SerialPort::Status Pump();
    platform::SerialPort::Status PumpLocked();
  };

  // One ReadString's use of the port; gives it back to the receive thread at
  // once when releaseAtEnd (nested in a move's wait, or a move is armed).
  class ReaderSession {
   public:
    ReaderSession(Shared& sh, bool releaseAtEnd) : sh_(sh), releaseAtEnd_(releaseAtEnd) {}
    ~ReaderSession();
    ReaderSession(const ReaderSession&) = delete;
    ReaderSession& operator=(const ReaderSession&) = delete;
    // Holds the port; true when this reader may read it (the receive thread
    // has left it).
    bool Hold();

   private:
    Shared& sh_;
    bool releaseAtEnd_;
    bool active_ = false;
  };

  static void ReceiveLoop(const std::shared_ptr<Shared>& sh);
  // Abort state of a wait: a pending abort, or an abort pulse since baseline.
  bool AbortedSince(uint32_t baseline) const;
  const char* LineDownText() const;
  // Waits at most total ms for the next line of the exchange in progress,
  // for a reply of kind; refused: the line was longer than kMaxLineLength.
  // A read that ends without its line (aborted, timed out) notes what it
  // leaves owed in the same step as it last looked at the queue.
  TNextLine NextLine(std::string& s, TReplyKind kind, uint32_t total, bool* refused = nullptr);
  void WithAccount(const std::function<void(TReplyAccount& account)>& fn) override;
  TNextLine NextQuietLine(std::string& s, uint32_t ms) override;
  uint32_t MsSinceInput() override;
  // The line about to go out is the move's whose wait is armed at this
  // depth.
  bool MoveLineHere() const;
  // A new exchange: what was received before its line goes out answers
  // nothing and is dropped.
  void StartExchange(bool moveLine);
  // Writes the protocol line for answer lines the queue's bound dropped.
  void ReportDroppedLines();
  // Gives the port back to the receive thread now.
  void ReleasePort();

  std::shared_ptr<Shared> sh_;
  platform::Thread receiveThread_;
  std::string ComName_;
  // Abort pulses so far; a wait ends when it moved past the count seen when
  // its exchange began (its WriteString or InitWaitPosCmd).
  std::atomic<uint32_t> abortCount_{0};
  uint32_t exchangeBaseline_ = 0;
  // SetAbortFlag(false) or Reset: every wait ends until FlushBuffer.
  std::atomic<bool> abortPending_{false};
};
