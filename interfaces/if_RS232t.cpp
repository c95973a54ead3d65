#include "interfaces/if_RS232t.h"


#include "platform/Clock.h"

using platform::SerialPort;

bool IsRS232StatusLine(std::string_view s) {
  auto allOf = [&](size_t from, std::string_view letters) {
    for (size_t i = from; i < from + 4; ++i)
      if (letters.find(s[i]) == std::string_view::npos) return false;
    return true;
  };
  if (s.empty()) return false;
  if (s[0] == ':') return s.size() > 5 && allOf(1, "-@M");
  return s.size() > 4 && allOf(0, "-@ACDFJST");
}

TIFACE_RS232T::TIFACE_RS232T(TZelvoGer* AControl) : TIFACE_GER(AControl), sh_(std::make_shared<Shared>()) {
  IFACE_Typ = TIFACE_Typ::RS232;
  WaitForAdStr = std::make_shared<TSyncFlag>();
  sh_->waitForAdStr = WaitForAdStr;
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

void TIFACE_RS232T::Init(const std::string& ComStr, uint32_t BR, bool fRTSCTS) {
  if (receiveThread_.Started()) {
    // A second Init starts over on a fresh line.
    sh_->Terminated = true;
    sh_->port.WakeReader();
    if (!receiveThread_.Join(500)) receiveThread_.Abandon();
    sh_->port.Close();
    auto fresh = std::make_shared<Shared>();
    fresh->waitForAdStr = WaitForAdStr;
    sh_ = std::move(fresh);
  }
  switch (sh_->port.Open(SerialPort::DevicePath(ComStr))) {
    case SerialPort::OpenResult::Ok: break;
    case SerialPort::OpenResult::NotATerminal: throw EInitIFACE(rs232text::kNotComm);
    case SerialPort::OpenResult::CannotOpen: throw EInitIFACE(rs232text::kOpen);
  }
  sh_->port.Purge(true, true);
  if (!sh_->port.Configure(BR, fRTSCTS)) throw EInitIFACE(rs232text::kInit);
  ComName_ = ComStr.substr(0, 7);
  sh_->port.Purge(true, true);

  std::shared_ptr<Shared> sh = sh_;
  receiveThread_.Start([sh](const std::atomic<bool>&) { ReceiveLoop(sh); });
  SetThreadPriority(2);

  WriteString(fRTSCTS ? "!cts 1\r" : "!cts 0\r", false);
}

void TIFACE_RS232T::Shared::Deliver(std::string line) {
  if (waitForAdStr->GetFlag() && IsRS232StatusLine(line)) {
    KlammerAffenStr.SetString(std::move(line));
    KlammerAffenEvent.Set();
    return;
  }
  // An empty entry stands for a refused line: its reader gets the error.
  InputStringQueue.SetString(std::move(line));
  if (readerWaiting) readerWake.Signal();
}

void TIFACE_RS232T::Shared::LineDown(bool byClose) {
  if (byClose) closed = true;
  else hungUp = true;
  LineDownEvent.Set();
  readerWake.Signal();
}

SerialPort::Status TIFACE_RS232T::Shared::PumpLocked() {
  chunk.clear();
  const SerialPort::Status rs = port.ReadAvailable(chunk, 1 << 16);
  cutter.Feed(chunk, [this](std::string line) { Deliver(std::move(line)); });
  if (rs != SerialPort::Status::Ok) LineDown(rs == SerialPort::Status::Closed);
  return rs;
}

SerialPort::Status TIFACE_RS232T::Shared::Pump() {
  std::lock_guard<std::mutex> g(rxLock);
  return PumpLocked();
}

void TIFACE_RS232T::ReceiveLoop(const std::shared_ptr<Shared>& sh) {
  while (!sh->Terminated) {
    SerialPort::Status st = sh->port.WaitReadable(platform::kInfinite);
    if (sh->Terminated) break;
    if (st == SerialPort::Status::Woken || st == SerialPort::Status::TimedOut) continue;
    if (st != SerialPort::Status::Ok) {
      sh->LineDown(st == SerialPort::Status::Closed);
      break;
    }
    if (sh->Pump() != SerialPort::Status::Ok) break;
  }
}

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

void TIFACE_RS232T::StartExchange() {
  Shared& sh = *sh_;
  {
    std::lock_guard<std::mutex> g(sh.rxLock);
    // Nested inside a move's wait, the bytes on their way and the unfinished
    // line may be the move's status line: only the queued answers go.
    if (!InNestedExec()) {
      // Asking first is cheaper than a read that finds nothing.
      if (sh.port.InQueueBytes() != 0) {
        sh.chunk.clear();
        (void)sh.port.ReadAvailable(sh.chunk, 1 << 16);
      }
      sh.cutter.Reset();
      // The move whose line goes out now has not answered yet.
      if (WaitForAdStr->GetFlag()) sh.KlammerAffenEvent.Reset();
    }
    sh.InputStringQueue.Clear();
  }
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

void TIFACE_RS232T::ReadString(std::string& s) {
  s.clear();
  Shared& sh = *sh_;
  const uint32_t total = ReadWaitTimeRS232;
  const uint32_t start = platform::TickCount();
  auto takeQueued = [&] {
    std::string line;
    if (!sh.InputStringQueue.TryGetString(line)) return false;
    ReportDroppedLines();
    if (line.empty()) throw EReadIFACE(rs232text::kReadTooLong);
    s = std::move(line);
    AddProtLine(kProtReceived, s);
    return true;
  };
  for (;;) {
    // Whatever is queued is delivered, in order, before anything else counts.
    if (takeQueued()) return;
    // A pulse during a nested command belongs to the move that waits.
    if (abortPending_ || (!InNestedExec() && abortCount_.load() != exchangeBaseline_))
      throw EAbort("Operation aborted");
    if (sh.LineDownEvent.IsSet()) throw EReadIFACE(LineDownText());
    const uint32_t elapsed = platform::TicksSince(start);
    if (elapsed >= total) throw EReadIFACE(rs232text::kReadTimeout);
    // Wait on the port itself and read the answer here when it comes: no
    // hand-over from the receive thread on the way.  Announce the wait
    // first, so a line the receive thread queues meanwhile wakes it.
    sh.readerWaiting = true;
    if (sh.InputStringQueue.Count() == 0) {
      const SerialPort::Status st = sh.port.WaitReadableOr(sh.readerWake.fd(), total - elapsed);
      sh.readerWaiting = false;
      if (st == SerialPort::Status::Ok) {
        sh.Pump();
      } else if (st == SerialPort::Status::Woken) {
        sh.readerWake.Drain();
      } else if (st != SerialPort::Status::TimedOut) {
        sh.LineDown(st == SerialPort::Status::Closed);
      }
    }
    sh.readerWaiting = false;
  }
}

void TIFACE_RS232T::WriteString(const std::string& s, bool waitPos) {
  (void)waitPos;
  if (s.size() > kSendBufferSize) throw EWriteIFACE(rs232text::kWriteTooLong);
  // A line that went down stays down, also on a port without error counters.
  if (sh_->hungUp || sh_->closed || !sh_->port.TakeLineErrors()) throw EWriteIFACE(rs232text::kWriteErrors);
  // A move's exchange began at InitWaitPosCmd, so an abort in between is kept.
  if (!InNestedExec() && !WaitForAdStr->GetFlag()) exchangeBaseline_ = abortCount_.load();
  StartExchange();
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
  const uint32_t baseline = exchangeBaseline_;
  RunPosWait({&sh.KlammerAffenEvent, &sh.AbortIFEvent, &sh.LineDownEvent,
              [this, baseline] { return AbortedSince(baseline); }, [&sh] { return sh.KlammerAffenStr.GetString(); },
              [this] { return LineDownText(); }, rs232text::kReadTimeout},
             s);
}

void TIFACE_RS232T::InitWaitPosCmd() {
  // A status line left over from an earlier move must not end this one.
  sh_->KlammerAffenEvent.Reset();
  sh_->KlammerAffenStr.SetString(std::string());
  if (!InNestedExec()) exchangeBaseline_ = abortCount_.load();
  WaitForAdStr->SetFlag(true);
}

void TIFACE_RS232T::ClearInputBuffer() {
  ReadWaitTimeRS232 = 500;
  try {
    std::string s;
    ReadString(s);
  } catch (...) {
  }
  Shared& sh = *sh_;
  {
    std::lock_guard<std::mutex> g(sh.rxLock);
    if (WaitForAdStr->GetFlag()) {
      // A move waits (this runs nested inside its wait): its status line may
      // be among the bytes, so they are cut and sorted, not thrown away.
      sh.PumpLocked();
    } else {
      sh.port.Purge(true, false);
      sh.cutter.Reset();
    }
    sh.InputStringQueue.Clear();
  }
  ReportDroppedLines();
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
