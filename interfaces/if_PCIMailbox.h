// What both PCI card interfaces share: the card's mailbox (command and answer
// areas with their flags, doorbell, interrupt flags, digital and analog I/O
// words), the reader thread that polls the answer flag while someone waits,
// the 20 ms input watch that reports digital-input changes to the host, and
// the waits, aborts and stale-answer rules of the serial interface.  The two
// interfaces differ in how they reach the memory and in a few texts.
#pragma once
#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "interfaces/if_Ger.h"
#include "platform/CardLock.h"
#include "platform/Event.h"
#include "platform/Thread.h"

// The mailbox: 256 bytes, words low byte first.
namespace pcimailbox {
inline constexpr int kDigIn = 0;          // card -> host, 16 inputs
inline constexpr int kDigOut = 2;         // host -> card, 16 outputs
inline constexpr int kAnalogReady = 4;    // 0xFF: analog values ready; the host gives back 0
inline constexpr int kAnalogBase = 5;     // analog input k at 5 + 2k
inline constexpr int kPt100 = 13;
inline constexpr int kMilliVolt = 15;
inline constexpr int kVolt24 = 17;
inline constexpr int kCommandFlag = 32;   // 0xFF: the card takes a command; the host writes 0 after it
inline constexpr int kCommandText = 33;   // command text and its zero
inline constexpr int kAnswerFlag = 64;    // 0xFF: an answer is ready; the host writes 0 after it
inline constexpr int kAnswerText = 65;    // up to its CR, at most kAnswerRoom bytes
inline constexpr int kAnswerRoom = 33;
inline constexpr int kInterruptsOn = 220; // 0xFF: the card raises interrupts
inline constexpr int kInterruptFlags = 254;
inline constexpr int kDoorbell = 255;     // the host writes 0xFF after each command
inline constexpr int kSize = 256;
// The command text and its zero end before the doorbell.
inline constexpr size_t kCommandRoom = kDoorbell - kCommandText;
inline constexpr size_t kMaxCommandLength = kCommandRoom - 1;
// How long the host waits for the command flag and for analog values (ms).
inline constexpr uint32_t kFlagWaitMs = 500;
// Answers kept for a read, beyond which the oldest goes.
inline constexpr size_t kMaxQueuedLines = 1000;
// How long ClearInputBuffer waits for the card to be quiet (ms).
inline constexpr uint32_t kClearWaitMs = 2000;
// While nobody waits, the reader looks at the answer flag this often (ms).
inline constexpr uint32_t kIdleLookMs = 20;
}  // namespace pcimailbox

// The fixed texts the two interfaces share.
namespace pcitext {
inline constexpr const char* kReadError = "PCI read error!!";
inline constexpr const char* kWriteError = "PCI write error!!";
inline constexpr const char* kWriteTooLong = "PCI write error!! (command longer than 221 bytes)";
inline constexpr const char* kMutexHead = "Failed to create mutex for ";
inline constexpr const char* kMutexTail = " !! (Card is in use. Maybe by an other application?)";
inline constexpr const char* kNoResponse = " does not respond!!";
}  // namespace pcitext

// A position status line of the card: longer than 4 characters, the first
// four each one of "-@ACDFJST" (a ":" first is no status line here).
bool IsPCIStatusLine(std::string_view s);
// The 16 characters "0"/"1" of a bit word, bit 0 first.
std::string BitChars16(uint16_t bits);

class TPciMailboxIface : public TIFACE_GER {
 public:
  // What the two interfaces word differently.
  struct Style {
    const char* readTimeout;     // ReadString ran out of time
    const char* posTimeout;      // WaitForPosCmd ran out of time
    const char* writeFlagNote;   // the command flag did not come
    const char* analogTimeout;   // ReadAnalogInput's wait for the values
    const char* inputs2Timeout;  // ReadInputs2's wait
    int32_t lastAnalog;          // highest analog index served
    bool reportAnalog;           // analog reads go to the protocol
    bool hexReports;             // "%x" instead of 16 bit characters
    bool dumpOnReadTimeout;      // the mailbox dump "Read" before the error
    bool clearRestoresTime;      // ClearInputBuffer restores the read time-out
  };
  ~TPciMailboxIface() override;

  void Reset() override;
  void SetAbortFlag(bool OnlyPulse) override;
  void ReadString(std::string& s) override;
  void WriteString(const std::string& s, bool waitPos) override;
  void WaitForPosCmd(std::string& s) override;
  void InitWaitPosCmd() override;
  void ClearInputBuffer() override;
  void FlushBuffer(int i) override;
  void BeginWaitExchange() override;
  void SetThreadPriority(int tp) override;

  // One byte or word of the mailbox.  An offset outside 0..255 or a failed
  // access: EReadIFACE "PCI read error!!" / EWriteIFACE "PCI write error!!".
  virtual uint8_t GetDPRAM(int Offset) = 0;
  virtual void SetDPRAM(int Offset, uint8_t Value) = 0;
  virtual uint16_t GetDPRAM_W(int Offset) = 0;
  virtual void SetDPRAM_W(int Offset, uint16_t Value) = 0;

  // The card's inputs and outputs, read and written in the mailbox.
  // Analog input Index (0 .. the interface's last); any other index gives 0
  // without touching the card.
  int32_t ReadAnalogInput(int32_t Index);
  uint16_t ReadDigitalInputs();
  void WriteDigitalOutputs(uint16_t bits);
  void ReadInputs2(uint16_t& pt100, uint16_t& mv, uint16_t& v24);
  // Output Index 0..15 on or off (others: EWrongParaValue).
  void WriteDigitalOutput(int32_t Index, bool Value);
  // A mailbox dump for diagnosis: offsets 31 to 97 and the doorbell.
  void DenGanzenDPRAM(const std::string& Commentar);

  // Releases the card and its lock at once (any thread): waits end with
  // "PCI read error!!", later accesses fail.  The object stays valid.
  void CloseCard();
  // Whether the line is down: the card failed under the reader, was closed,
  // or has gone.  A line that went down stays down: every wait ends at once
  // with "PCI read error!!", writes fail with "PCI write error!!", and the
  // card's I/O words fail too, until a new interface starts.
  bool Down();

  // Answer lines received and not yet taken.
  size_t QueuedLineCount() const { return InputStringQueue.Count(); }

  bool ISREnabled = false;
  // Set on every mailbox time-out (a note for diagnosis).
  std::atomic<bool> Passiert{false};
  int32_t ProtCount = 50;
  int32_t FCardIndex = 0;
  std::string FCardName;

 protected:
  TPciMailboxIface(TZelvoGer* AControl, const Style& style);

  // Init's steps shared by both: the card's system-wide lock (EInitIFACE
  // with the mutex text; when the lock could not be made at all, the reason
  // takes the place of "Card is in use"), and after the card is open: the
  // threads, byte 64 cleared, "!intcom 1", and the "?ver" test (EInitIFACE
  // name + " does not respond!!").
  void TakeCardLock(const std::string& name);
  void StartThreads();
  void GreetCard();
  // Ends both threads; every subclass calls it first in its destructor.
  void StopThreads();

  // The reader thread's look at the answer flag: true with the answer text
  // when one was there (taken and handed back to the card).  Raises on a
  // failed access.
  virtual bool PollAnswer(std::string& text) = 0;
  // The reader's wait after a poll found nothing while someone waits, and
  // after a request (before it polls).  Both end at the stop.
  virtual void WaitForCard(uint32_t ms) = 0;
  virtual void WaitAfterRequest() {}
  // Ends a WaitForCard in progress (at the stop).
  virtual void WakeCard() {}
  // Closes the device at once (CloseCard); the memory of the driver kit stays
  // until the destructor.
  virtual void ReleaseCard() {}
  // Whether the card has gone (its program ended, its device went away): a
  // look without waiting, from any thread.  A card that has gone stays gone.
  virtual bool CardGone() { return false; }
  // The command text and its zero, at offset 33.
  virtual void PutCommandText(const std::string& s);
  // The inputs word for this pass of the input watch; false: none to report.
  virtual bool WatchedInputs(uint16_t& bits) = 0;
  // A digital word as the protocol lines show it.
  std::string WordText(uint16_t bits) const;
  // The reads of the digital inputs (the driver-kit interface guards them).
  virtual uint16_t ReadInputWord() { return GetDPRAM_W(pcimailbox::kDigIn); }

  bool Closed() const { return closed_.load(); }
  // Sleeps up to ms, ending early at the stop.
  void Pause(uint32_t ms) { stopEvent_.Wait(ms); }

  // Ends every thread of the interface (manual reset: each of them sees it).
  platform::Event stopEvent_{platform::Event::Mode::ManualReset};

 private:
  void ReaderLoop();
  // One look at the answer flag, taking and handing on an answer that is
  // there; false when none was.  Raises when the card has gone or failed.
  bool LookForAnswer();
  void WatchLoop(HostCallState& state);
  // An answer taken by the reader: the move's status line, a queued answer
  // for a read that waits, a line an exchange that ended early owed, or
  // dropped.
  void Dispatch(std::string text);
  // Waits at most total ms for the next line of the exchange in progress; a
  // status line owed by a move nobody waits for any more is taken as that
  // move's end, unless the read is for a status line itself.
  TNextLine NextLine(std::string& s, TReplyKind kind, uint32_t total);
  // The oldest queued line that a read of kind takes, as NextLine takes it.
  // Under owedLock_.
  bool TakeQueuedLocked(std::string& line, TReplyKind kind);
  // Drops the queued lines.  Under owedLock_.
  void DropQueued();
  void WithAccount(const std::function<void(TReplyAccount& account)>& fn) override;
  TNextLine NextQuietLine(std::string& s, uint32_t ms) override;
  uint32_t MsSinceInput() override;
  // A read ran out of time: noted, and the mailbox dumped where the
  // interface does that.
  void NoteReadTimeout();
  bool Awaited() const { return answerWaiters_.load() > 0 || posWaiters_.load() > 0; }
  bool Aborted() const;
  bool AbortedSince(uint32_t baseline) const;
  // The card failed, was closed or has gone: waits end with the read error.
  void LineDown();
  // A new exchange: what came before its line goes out answers nothing.
  // Outside a move's wait the queue and an answer still in the mailbox go;
  // nested inside one, only the queue (the mailbox may hold the move's
  // status line, which the reader hands on).  moveLine: the line is the
  // move's whose wait is armed at this depth.
  void StartExchange(bool moveLine);
  // Waits for byte 4 = 0xFF, at most kFlagWaitMs.
  void WaitAnalogReady(const char* timeoutText);

  const Style& style_;
  platform::CardLock cardLock_;
  platform::Thread reader_;
  platform::Thread watch_;
  // Ended when the object goes while its watch runs the host's callback; the
  // watch co-owns it.
  std::shared_ptr<HostCallState> watchState_ = std::make_shared<HostCallState>();

  platform::Event ReadEvent{platform::Event::Mode::AutoReset};
  platform::Event AbortIFEvent{platform::Event::Mode::AutoReset};
  platform::Event RequestEvent{platform::Event::Mode::AutoReset};
  platform::Event RequestMaskEvent{platform::Event::Mode::AutoReset};
  platform::Event DownEvent{platform::Event::Mode::ManualReset};
  TSyncStringQueue InputStringQueue;
  // What exchanges that ended early still await, and the read in progress;
  // the queue is taken and the status waits are offered lines under it too.
  std::mutex owedLock_;
  TReplyAccount account_;
  bool reading_ = false;
  TReplyKind readKind_ = TReplyKind::Answer;
  // Reads and position waits in progress; the reader polls while any is.
  std::atomic<int32_t> answerWaiters_{0};
  std::atomic<int32_t> posWaiters_{0};
  // Held by the reader while it takes an answer, and while stale answers go.
  std::mutex answerLock_;
  // A query went out since the last move was armed: its answers are queued
  // even before its read begins.  Lines while only a move waits are not.
  std::atomic<bool> queryOpen_{false};

  // The tick of the last answer the card gave, once it gave one.
  std::atomic<uint32_t> lastInput_{0};
  std::atomic<bool> hadInput_{false};

  std::atomic<bool> closed_{false};
  std::atomic<uint32_t> abortCount_{0};
  uint32_t exchangeBaseline_ = 0;
  std::atomic<bool> abortPending_{false};
};
