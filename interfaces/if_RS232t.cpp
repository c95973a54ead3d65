#include "interfaces/if_RS232t.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "build32/ThList.h"
#include "common/BuildProfile.h"
#include "platform/Clock.h"

using platform::SerialPort;

namespace {

// More than a port's driver keeps for a reader, and a bound for a controller
// that never stops sending.
constexpr size_t kDrainBytes = size_t{1} << 20;

}  // namespace

bool IsRS232StatusLine(std::string_view s) {
  auto allOf = [&](size_t from, std::string_view letters) {
    for (size_t i = from; i < from + 4; ++i)
      if (letters.find(s[i]) == std::string_view::npos) return false;
    return true;
  };
  if (s.empty()) return false;
  // The newer controllers' form: ":" and four axis letters.
  if (kBuild.colonStatusLine && s[0] == ':') return s.size() > 5 && allOf(1, "-@M");
  return s.size() > 4 && allOf(0, "-@ACDFJST");
}

TIFACE_RS232T::TIFACE_RS232T(TZelvoGer* AControl) : TIFACE_GER(AControl), sh_(std::make_shared<Shared>()) {
  IFACE_Typ = TIFACE_Typ::RS232;
  WaitForAdStr = std::make_shared<TStatusWaits>();
  sh_->waits = WaitForAdStr;
}

TIFACE_RS232T::~TIFACE_RS232T() {
  sh_->Terminated = true;
  SetAbortFlag(true);
  sh_->port.WakeReader();
  // The receive thread only ever waits on the port with its wake descriptor,
  // so it ends at once; should it not, it goes on alone with its share.
  if (receiveThread_.Started() && !receiveThread_.Join(500)) receiveThread_.Abandon();
  sh_->port.Close();
}

TIFACE_RS232T::TIFACE_RS232T(TZelvoGer* AControl, std::shared_ptr<TReceiveCutter> cutter)
    : TIFACE_RS232T(AControl) {
  sh_->custom = std::move(cutter);
}

void TIFACE_RS232T::Init(const std::string& ComStr, uint32_t BR, bool fRTSCTS) {
  InitLine(ComStr, BR, {fRTSCTS, 2, true});
}

void TIFACE_RS232T::InitLine(const std::string& ComStr, uint32_t BR, const TLineSettings& settings) {
  const bool fRTSCTS = settings.rtscts;
  if (receiveThread_.Started()) {
    // A second Init starts over on a fresh line.
    sh_->Terminated = true;
    sh_->port.WakeReader();
    if (!receiveThread_.Join(500)) receiveThread_.Abandon();
    sh_->port.Close();
    auto fresh = std::make_shared<Shared>();
    fresh->waits = WaitForAdStr;
    fresh->custom = sh_->custom;
    if (fresh->custom) fresh->custom->ResetLine();
    sh_ = std::move(fresh);
  }
  const std::string path = SerialPort::DevicePath(ComStr);
  switch (sh_->port.Open(path)) {
    case SerialPort::OpenResult::Ok: break;
    case SerialPort::OpenResult::NotATerminal:
      throw EInitIFACEDevice(rs232text::kNotComm, SerialPort::OpenErrorLine(path, sh_->port.OpenError()));
    case SerialPort::OpenResult::CannotOpen:
      throw EInitIFACEDevice(rs232text::kOpen, SerialPort::OpenErrorLine(path, sh_->port.OpenError()));
  }
  sh_->port.Purge(true, true);
  if (!sh_->port.Configure(BR, fRTSCTS, settings.stopBits)) throw EInitIFACE(rs232text::kInit);
  ComName_ = ComStr.substr(0, 7);
  sh_->port.Purge(true, true);

  std::shared_ptr<Shared> sh = sh_;
  receiveThread_.Start([sh](const std::atomic<bool>&) { ReceiveLoop(sh); });
  if constexpr (kBuild.threadLists) RegisterThread(myControl, receiveThread_);
  SetThreadPriority(2);

  if (settings.sendCtsLine) WriteString(fRTSCTS ? "!cts 1\r" : "!cts 0\r", false);
}

// ---------------------------------------------------------------------------
// The reader's wake and the hold on the port.

void TIFACE_RS232T::ReaderWake::Disarm() {
  if (state_.exchange(kIdle) != kSignalled) return;
  // The signaller's write may still be on its way: wait for it, so that it
  // cannot wake the next read.
  fd_.AwaitAndDrain(10000);
}

void TIFACE_RS232T::ReaderWake::Signal() {
  int armed = kArmed;
  if (state_.compare_exchange_strong(armed, kSignalled)) fd_.Signal();
}

bool TIFACE_RS232T::PortOwnership::Hold() {
  std::lock_guard<std::mutex> g(lock);
  callerHolds = true;
  used = true;
  return !receiverAway;
}

bool TIFACE_RS232T::PortOwnership::Release() {
  std::lock_guard<std::mutex> g(lock);
  callerHolds = false;
  return receiverAway;
}

TIFACE_RS232T::ReaderSession::~ReaderSession() {
  if (!active_) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> g(sh_.own.lock);
    sh_.own.readerActive = false;
    sh_.own.used = true;
    if (releaseAtEnd_) {
      sh_.own.callerHolds = false;
      wake = sh_.own.receiverAway;
    }
  }
  if (wake) sh_.port.WakeReader();
}

bool TIFACE_RS232T::ReaderSession::Hold() {
  bool atPort;
  {
    std::lock_guard<std::mutex> g(sh_.own.lock);
    sh_.own.callerHolds = true;
    sh_.own.readerActive = true;
    sh_.own.used = true;
    atPort = !sh_.own.receiverAway;
  }
  active_ = true;
  // Still at the port: ask it to leave; its leaving wakes this reader.
  if (atPort) sh_.port.WakeReader();
  return !atPort;
}

// ---------------------------------------------------------------------------
// Receiving.

void TIFACE_RS232T::Shared::Feed(std::string_view bytes) {
  if (custom) custom->Feed(bytes, [this](std::string line) { Deliver(std::move(line)); });
  else cutter.Feed(bytes, [this](std::string line) { Deliver(std::move(line)); });
  // A line on its way keeps the line from being quiet; a data block does
  // not, so a controller that streams blocks still settles what it owes.
  if (!bytes.empty() && PendingLine()) NoteLineInput();
}

void TIFACE_RS232T::Shared::NoteLineInput() {
  lastInput.store(platform::TickCount(), std::memory_order_relaxed);
  hadInput.store(true, std::memory_order_release);
}

void TIFACE_RS232T::Shared::ResetLine() {
  if (custom) custom->ResetLine();
  else cutter.Reset();
  staleLine = false;
}

bool TIFACE_RS232T::Shared::PendingLine() const {
  return custom ? custom->PendingLine() : cutter.Pending() > 0 || cutter.Refusing();
}

uint32_t TIFACE_RS232T::Shared::DueIn() {
  if (!custom) return platform::kInfinite;
  std::lock_guard<std::mutex> g(rxLock);
  return custom->MsUntilDue();
}

void TIFACE_RS232T::Shared::ExpireDue() {
  if (!custom) return;
  {
    std::lock_guard<std::mutex> g(rxLock);
    // Bytes still unread may be what was waited for: they are cut first.
    if (custom->MsUntilDue() != 0 || port.InQueueBytes() > 0) return;
    custom->Expire([this](std::string line) { Deliver(std::move(line)); });
  }
  custom->AfterFeed();
}

void TIFACE_RS232T::Shared::Deliver(std::string line) {
  NoteLineInput();
  // An empty entry stands for a refused line: a reply all the same.
  const bool status = !line.empty() && IsStatus(line);
  // A line that began before the exchange's own line went out answers no
  // read: a wait may take it, or it pays what is owed, else it goes.
  const bool before = draining || std::exchange(staleLine, false);
  std::optional<TReplyKind> read;
  if (reading && !before) read = readKind;
  switch (RouteLine(account, *waits, line, status, read)) {
    case TLineRoute::Wait:
      // The move has it; the host only learns of it.
      if (custom) (void)custom->OfferStatusLine(line, {});
      return;
    case TLineRoute::Owed:
      return;
    case TLineRoute::Read:
      break;
    case TLineRoute::Unclaimed:
      // Only a status line that nobody awaits or is owed is the host's to
      // take, also one that came before an exchange began.
      if (status && custom && !account.Owes()) {
        std::weak_ptr<Shared> self = weak_from_this();
        auto keep = [self, received = exchange](std::string late) {
          if (auto sh = self.lock()) sh->DeliverLate(std::move(late), received);
        };
        if (custom->OfferStatusLine(line, std::move(keep))) return;
      }
      if (before) return;
      break;
  }
  InputStringQueue.SetString(std::move(line));
  readerWake.Signal();
}

bool TIFACE_RS232T::Shared::TakeQueuedLocked(std::string& line, TReplyKind kind) {
  return InputStringQueue.TakeFirst(line, [&](const std::string& l) {
    return TakesQueuedLine(ShapeOf(l, !l.empty() && IsStatus(l)), kind);
  });
}

void TIFACE_RS232T::Shared::DrainPortLocked() {
  // Everything the port holds is read, also bytes that came before this
  // line but that the driver hands on to readers only a moment later (its
  // count of waiting bytes may still say none): read until a read finds
  // nothing.  The bytes are cut into whole lines, never thrown away raw: a
  // purge would cut a line on its way, and its rest would look like the
  // next answer.  A cutter of its own may find the controller's own data in
  // them too.
  chunk.clear();
  for (size_t had = SIZE_MAX; chunk.size() != had && chunk.size() < kDrainBytes;) {
    had = chunk.size();
    if (port.ReadAvailable(chunk, kDrainBytes - had) != SerialPort::Status::Ok) break;
  }
  // They came before the new exchange's line: no exchange awaits them.
  draining = true;
  Feed(chunk);
  draining = false;
  // A line on its way is kept whole, to be dropped whole when it ends: its
  // first bytes thrown away, its rest would look like the next answer.
  staleLine = PendingLine();
}

void TIFACE_RS232T::Shared::DeliverLate(std::string line, uint64_t received) {
  {
    std::lock_guard<std::mutex> g(rxLock);
    // An exchange begun since would have dropped it as stale.
    if (exchange != received || Terminated) return;
    InputStringQueue.SetString(std::move(line));
  }
  readerWake.Signal();
}

void TIFACE_RS232T::Shared::LineDown(bool byClose) {
  if (byClose) closed = true;
  else hungUp = true;
  LineDownEvent.Set();
  readerWake.Signal();
  if (custom && !downTold.exchange(true)) custom->LineDown(byClose);
}

SerialPort::Status TIFACE_RS232T::Shared::PumpLocked() {
  chunk.clear();
  const SerialPort::Status rs = port.ReadAvailable(chunk, 1 << 16);
  Feed(chunk);
  if (rs != SerialPort::Status::Ok) LineDown(rs == SerialPort::Status::Closed);
  return rs;
}

SerialPort::Status TIFACE_RS232T::Shared::Pump() {
  SerialPort::Status st;
  {
    std::lock_guard<std::mutex> g(rxLock);
    st = PumpLocked();
  }
  if (custom) custom->AfterFeed();
  return st;
}

void TIFACE_RS232T::ReceiveLoop(const std::shared_ptr<Shared>& sh) {
  PortOwnership& own = sh->own;
  while (!sh->Terminated) {
    bool park;
    {
      std::lock_guard<std::mutex> g(own.lock);
      // Not used since the last look, and no read waits: back to the port.
      if (own.callerHolds && !own.used && !own.readerActive) own.callerHolds = false;
      own.used = false;
      park = own.callerHolds;
      own.receiverAway = park;
    }
    if (park) {
      sh->readerWake.Signal();  // a reader waiting for the port may go on
      const SerialPort::Status st = sh->port.WaitWakeReader(kHoldMs);
      if (st == SerialPort::Status::Closed || st == SerialPort::Status::Failed) break;
      // What the reader's bytes left held back ends on time all the same.
      sh->ExpireDue();
      continue;
    }
    const SerialPort::Status st = sh->port.WaitReadable(sh->DueIn());
    if (sh->Terminated) break;
    if (st == SerialPort::Status::TimedOut) sh->ExpireDue();
    if (st == SerialPort::Status::Woken || st == SerialPort::Status::TimedOut) continue;
    if (st != SerialPort::Status::Ok) {
      sh->LineDown(st == SerialPort::Status::Closed);
      break;
    }
    if (sh->Pump() != SerialPort::Status::Ok) break;
  }
  // Gone for good: a reader may use the port (and find it down) itself.
  {
    std::lock_guard<std::mutex> g(own.lock);
    own.receiverAway = true;
  }
  sh->readerWake.Signal();
}

// ---------------------------------------------------------------------------
// Operations.

bool TIFACE_RS232T::AbortedSince(uint32_t baseline) const {
  return abortPending_.load() || abortCount_.load() != baseline;
}

const char* TIFACE_RS232T::LineDownText() const {
  return sh_->closed ? rs232text::kReadClosed : rs232text::kReadHungUp;
}

void TIFACE_RS232T::ReportDroppedLines() {
  if (const size_t n = sh_->InputStringQueue.TakeDropped())
    AddProtStr(kProtReceived, "[" + std::to_string(n) + " older received lines dropped]");
}

void TIFACE_RS232T::ReleasePort() {
  if (sh_->own.Release()) sh_->port.WakeReader();
}

bool TIFACE_RS232T::MoveLineHere() const { return WaitForAdStr->LineDue(NestDepth()); }

void TIFACE_RS232T::WithAccount(const std::function<void(TReplyAccount&)>& fn) {
  std::lock_guard<std::mutex> g(sh_->rxLock);
  fn(sh_->account);
}

TIFACE_GER::TNextLine TIFACE_RS232T::NextQuietLine(std::string& s, uint32_t ms) {
  return NextLine(s, TReplyKind::Probe, ms);
}

uint32_t TIFACE_RS232T::MsSinceInput() {
  if (!sh_->hadInput.load(std::memory_order_acquire)) return platform::kInfinite;
  return platform::TicksSince(sh_->lastInput.load(std::memory_order_relaxed));
}

void TIFACE_RS232T::StartExchange(bool moveLine) {
  Shared& sh = *sh_;
  {
    std::lock_guard<std::mutex> g(sh.rxLock);
    // Nested inside a move's wait, the bytes on their way and the unfinished
    // line may be the move's status line: only the queued answers go.
    if (!InNestedExec()) {
      sh.DrainPortLocked();
      if (moveLine) {
        // The move whose line goes out now has not answered yet, and its
        // status line ends any earlier move the controller still runs.
        sh.waits->LineSent(NestDepth(), true);
        if (sh.account.ActionLineSent()) sh.waits->Doubt(NestDepth());
      }
    } else if (moveLine) {
      sh.waits->LineSent(NestDepth(), false);
    }
    sh.DropQueuedLocked();
    ++sh.exchange;
  }
  if (sh.custom) sh.custom->AfterFeed();
  ReportDroppedLines();
}

void TIFACE_RS232T::Reset() {
  abortCount_.fetch_add(1);
  sh_->AbortIFEvent.Set();
  sh_->readerWake.Signal();
  sh_->port.InterruptWrite();
  sh_->port.Purge(true, true);
}

void TIFACE_RS232T::SetAbortFlag(bool OnlyPulse) {
  // State first, then the wake-ups: a wait that wakes for nothing looks at
  // the state and goes on; one that starts later sees the state.
  if (!OnlyPulse) abortPending_ = true;
  abortCount_.fetch_add(1);
  sh_->AbortIFEvent.Set();
  sh_->readerWake.Signal();
  sh_->port.InterruptWrite();
}

int TIFACE_RS232T::InQueLen() { return sh_->port.InQueueBytes(); }

int TIFACE_RS232T::OutQueLen() { return sh_->port.OutQueueBytes(); }

TIFACE_GER::TNextLine TIFACE_RS232T::NextLine(std::string& s, TReplyKind kind, uint32_t total, bool* refused) {
  s.clear();
  Shared& sh = *sh_;
  const uint32_t start = platform::TickCount();
  {
    std::lock_guard<std::mutex> g(sh.rxLock);
    sh.reading = true;
    sh.readKind = kind;
  }
  struct Done {
    Shared& sh;
    ~Done() {
      std::lock_guard<std::mutex> g(sh.rxLock);
      sh.reading = false;
    }
  } done{sh};
  // The port is read here, by this thread alone, so an answer needs no
  // hand-over; a line the receive thread read before is queued.
  ReaderSession session(sh, InNestedExec() || sh.waits->GetFlag());
  for (;;) {
    SerialPort::Status st;
    bool mayRead;
    {
      // Armed before the look, so that whatever changes after it wakes the
      // wait; disarmed before the port is read, so that reading gives no wake.
      sh.readerWake.Arm();
      struct DisarmOnExit {
        ReaderWake& w;
        ~DisarmOnExit() { w.Disarm(); }
      } disarm{sh.readerWake};

      // Whatever is queued is delivered, in order, before anything else
      // counts.  A read that ends without its line notes what it leaves
      // owed in the same step as its last look, so that no line comes in
      // between unseen and unpaid.
      std::string line;
      std::optional<TNextLine> ended;
      uint32_t left = 0;
      {
        std::lock_guard<std::mutex> g(sh.rxLock);
        if (sh.TakeQueuedLocked(line, kind)) {
          ended = TNextLine::Line;
        } else {
          const uint32_t elapsed = platform::TicksSince(start);
          // A pulse during a nested command belongs to the move that waits.
          if (abortPending_ || (!InNestedExec() && abortCount_.load() != exchangeBaseline_))
            ended = TNextLine::Aborted;
          else if (sh.hungUp || sh.closed)
            ended = TNextLine::Down;
          else if (elapsed >= total)
            ended = TNextLine::TimedOut;
          else
            left = total - elapsed;
          if (ended == TNextLine::Aborted || ended == TNextLine::TimedOut)
            sh.account.ReadEnded(kind, ended == TNextLine::Aborted, total);
        }
      }
      if (ended == TNextLine::Line) {
        ReportDroppedLines();
        if (refused) *refused = line.empty();
        s = std::move(line);
      }
      if (ended) return *ended;
      // While the receive thread is still at the port, wait for it to leave
      // (or for the line it read meanwhile).
      mayRead = session.Hold();
      st = sh.port.WaitReadableOr(sh.readerWake.fd(), left, mayRead);
    }
    if (st == SerialPort::Status::Ok) {
      if (mayRead) sh.Pump();
    } else if (st != SerialPort::Status::Woken && st != SerialPort::Status::TimedOut) {
      sh.LineDown(st == SerialPort::Status::Closed);
    }
  }
}

void TIFACE_RS232T::ReadString(std::string& s) {
  bool refused = false;
  const TNextLine r = NextLine(s, ReplyKind(), ReadWaitTimeRS232, &refused);
  if (refused) throw EReadIFACE(rs232text::kReadTooLong);
  EndRead(r, s, LineDownText(), rs232text::kReadTimeout);
}

void TIFACE_RS232T::WriteString(const std::string& s, bool waitPos) {
  (void)waitPos;
  BeginExchange(s);
  SendExchangeLine(s);
}

void TIFACE_RS232T::BeginExchange(const std::string& s) {
  if (s.size() > kSendBufferSize) throw EWriteIFACE(rs232text::kWriteTooLong);
  // A line that went down stays down, also on a port without error counters.
  if (sh_->hungUp || sh_->closed || !sh_->port.TakeLineErrors()) throw EWriteIFACE(rs232text::kWriteErrors);
  const bool moveLine = MoveLineHere();
  if (!InNestedExec() && !moveLine) {
    // A move's exchange began at InitWaitPosCmd, so an abort in between is
    // kept.
    exchangeBaseline_ = abortCount_.load();
    // A query: its answers are read by this thread.  A move's lines leave
    // the port to the receive thread, which hands on its status line.
    if (sh_->own.Hold()) sh_->port.WakeReader();
  }
  switch (SettleOwed()) {
    case TNextLine::Aborted: throw EAbort("Operation aborted");
    case TNextLine::Down: throw EWriteIFACE(rs232text::kWriteErrors);
    default: break;
  }
}

void TIFACE_RS232T::SendExchangeLine(const std::string& s) {
  // Another thread's write (PP) may have seen the line go down meanwhile.
  if (sh_->hungUp || sh_->closed) throw EWriteIFACE(rs232text::kWriteErrors);
  StartExchange(MoveLineHere());
  size_t written = 0;
  switch (sh_->port.Write(s, kWriteTimeoutMs, &written)) {
    case SerialPort::Status::Ok:
      AddProtLine(kProtSent, s);
      return;
    case SerialPort::Status::TimedOut:
      // Drop the unsent rest, so no half line goes out with the next one.
      sh_->port.Purge(false, true);
      throw EWriteIFACE(rs232text::kWriteTimeout);
    case SerialPort::Status::Woken:
      sh_->port.Purge(false, true);
      throw EAbort("Operation aborted");
    default:
      throw EWriteIFACE(rs232text::kWriteCount);
  }
}

void TIFACE_RS232T::WaitForPosCmd(std::string& s) {
  Shared& sh = *sh_;
  ReleasePort();  // the status line is the receive thread's to catch
  const uint32_t baseline = exchangeBaseline_;
  RunPosWait({&sh.AbortIFEvent, &sh.LineDownEvent, [this, baseline] { return AbortedSince(baseline); },
              [this] { return LineDownText(); }, rs232text::kReadTimeout},
             s);
}

void TIFACE_RS232T::InitWaitPosCmd() {
  // A status line left over from an earlier move must not end this one.
  WaitForAdStr->Arm(NestDepth());
  if (!InNestedExec()) exchangeBaseline_ = abortCount_.load();
  ReleasePort();
}

void TIFACE_RS232T::ClearInputBuffer() {
  ReadWaitTimeRS232 = kClearWaitMs;
  // Lines until the line has been quiet for the drain's time: this is where
  // the error query waits, and what an exchange that timed out may still
  // send is settled here.  An abort stays pending for the wait it is aimed
  // at, and a line down shows at the next call.
  (void)DropUntilQuiet(kClearWaitMs, 2 * kClearWaitMs, platform::TickCount(), false);
  Shared& sh = *sh_;
  {
    std::lock_guard<std::mutex> g(sh.rxLock);
    if (sh.waits->GetFlag()) {
      // A move waits (this runs nested inside its wait): its status line may
      // be among the bytes, so they are cut and sorted, not thrown away.
      sh.PumpLocked();
    } else {
      sh.DrainPortLocked();
    }
    sh.DropQueuedLocked();
    ++sh.exchange;
  }
  if (sh.custom) sh.custom->AfterFeed();
  ReportDroppedLines();
}

void TIFACE_RS232T::BeginWaitExchange() {
  if (!InNestedExec()) exchangeBaseline_ = abortCount_.load();
}

void TIFACE_RS232T::FlushBuffer(int i) {
  TIFACE_GER::FlushBuffer(i);
  abortPending_ = false;
  exchangeBaseline_ = abortCount_.load();
}

void TIFACE_RS232T::SetThreadPriority(int tp) { SetOsThreadPriority(receiveThread_.Tid(), tp); }

void TIFACE_RS232T::ClosehCommFile() {
  sh_->LineDown(true);
  sh_->port.Close();
}
