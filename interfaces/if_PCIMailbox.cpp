#include "interfaces/if_PCIMailbox.h"

#include <algorithm>
#include <optional>

#include "common/NumberText.h"
#include "platform/Clock.h"

using namespace pcimailbox;

bool IsPCIStatusLine(std::string_view s) {
  if (s.size() <= 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (std::string_view("-@ACDFJST").find(s[i]) == std::string_view::npos) return false;
  return true;
}

std::string BitChars16(uint16_t bits) {
  std::string s(16, '0');
  for (int i = 0; i < 16; ++i)
    if ((bits >> i) & 1) s[static_cast<size_t>(i)] = '1';
  return s;
}

namespace {
// How often a stop that waits for the input watch looks whether the watch is
// inside a callback of a connection that has ended.
constexpr uint32_t kWatchLookMs = 20;

// "%x": lower-case hexadecimal without leading zeros.
std::string LowerHex(uint16_t v) {
  std::string s = numtext::Hex(v);
  for (char& c : s)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
}  // namespace

TPciMailboxIface::TPciMailboxIface(TZelvoGer* AControl, const Style& style) : TIFACE_GER(AControl), style_(style) {
  IFACE_Typ = TIFACE_Typ::PCI;
  ReadWaitTimeRS232 = 500;
  WaitForAdStr = std::make_shared<TStatusWaits>();
}

TPciMailboxIface::~TPciMailboxIface() { StopThreads(); }

// ---------------------------------------------------------------------------
// Start and end

void TPciMailboxIface::TakeCardLock(const std::string& name) {
  if (cardLock_.TryAcquire(name)) return;
  // A lock that could not even be made is no sign of another holder.
  const std::string& why = cardLock_.Why();
  throw EInitIFACE(pcitext::kMutexHead + name + (why.empty() ? pcitext::kMutexTail : " !! (" + why + ")"));
}

void TPciMailboxIface::StartThreads() {
  if (reader_.Started()) return;
  reader_.Start([this](const std::atomic<bool>&) { ReaderLoop(); });
  SetThreadPriority(2);
  watch_.Start([this, state = watchState_](const std::atomic<bool>&) { WatchLoop(*state); });
}

void TPciMailboxIface::GreetCard() {
  SetDPRAM(kAnswerFlag, 0);
  WriteString("!intcom 1\r", false);
  ReadWaitTimeRS232 = 500;
  std::string answer;
  try {
    WriteString("?ver\r", false);
    ReadString(answer);
  } catch (...) {
    throw EInitIFACE(FCardName + pcitext::kNoResponse);
  }
  if (answer.empty() || answer[0] != 'V') throw EInitIFACE(FCardName + pcitext::kNoResponse);
}

void TPciMailboxIface::StopThreads() {
  stopEvent_.Set();
  SetAbortFlag(true);
  WakeCard();
  // Every wait of both threads watches the stop, so both end at once; the
  // one thing that can hold them is a host callback that does not return.
  if (reader_.Started()) reader_.Join(platform::kInfinite);
  if (!watch_.Started()) return;
  // Freed from inside the host's callback on the watch itself (the host ended
  // its connection there), or while the watch runs a callback of a
  // connection that has ended, which that connection's end waits for (at the
  // process's exit, within its bound): the watch goes on alone, touching
  // nothing of this object once the callback has returned.
  const std::shared_ptr<THostCallGate> gate = CallGate();
  auto leave = [&](bool now) {
    std::lock_guard<std::mutex> g(watchState_->lock);
    watchState_->ended = now || (watchState_->inHostCall && gate && gate->Closed());
    return watchState_->ended;
  };
  if (leave(watch_.IsCurrent())) return watch_.Abandon();
  while (!watch_.Join(kWatchLookMs)) {
    if (leave(false)) return watch_.Abandon();
  }
}

void TPciMailboxIface::CloseCard() {
  closed_ = true;
  LineDown();
  ReleaseCard();
  cardLock_.Release();
}

void TPciMailboxIface::LineDown() {
  DownEvent.Set();
}

bool TPciMailboxIface::Down() {
  if (DownEvent.IsSet()) return true;
  if (!CardGone()) return false;
  LineDown();
  return true;
}

// ---------------------------------------------------------------------------
// Threads

void TPciMailboxIface::ReaderLoop() {
  try {
    while (!stopEvent_.IsSet()) {
      while (Awaited() && !stopEvent_.IsSet()) {
        const bool got = LookForAnswer();
        // Another answer may follow at once; else wait for the card.
        if (!got && Awaited()) WaitForCard(static_cast<uint32_t>(std::max<int32_t>(SleepTime, 1)));
      }
      // Nobody waits: the card may still send (a second answer line, a late
      // status line).  Such a line is taken now and then, as the serial
      // line's receiver takes every line, so it neither blocks the card's
      // next answer nor answers the next query.
      const int r = platform::WaitAny({&RequestEvent, &RequestMaskEvent, &stopEvent_}, kIdleLookMs);
      if (r == 2) break;
      if (r == platform::kWaitTimeout) {
        (void)LookForAnswer();
        continue;
      }
      WaitAfterRequest();
    }
  } catch (...) {
    // The card failed under the reader or has gone: the waits learn it at
    // once.  An abort never reaches here; the reader takes whole answers and
    // ignores it.
    LineDown();
  }
}

bool TPciMailboxIface::LookForAnswer() {
  // The memory of a card that has gone may still be there, but nothing in it
  // answers any more.
  if (CardGone()) throw EReadIFACE(pcitext::kReadError);
  std::lock_guard<std::mutex> g(answerLock_);
  std::string text;
  if (!PollAnswer(text)) return false;
  Dispatch(std::move(text));
  return true;
}

void TPciMailboxIface::Dispatch(std::string text) {
  if (text.empty()) return;
  lastInput_.store(platform::TickCount(), std::memory_order_relaxed);
  hadInput_.store(true, std::memory_order_release);
  // Decided and handed on under the account's lock, so that a wait that
  // ends meanwhile knows whether its line came.
  std::lock_guard<std::mutex> g(owedLock_);
  std::optional<TReplyKind> read;
  if (reading_) read = readKind_;
  const TLineRoute route = RouteLine(account_, *WaitForAdStr, text, IsPCIStatusLine(text), read);
  if (route == TLineRoute::Wait || route == TLineRoute::Owed) return;
  // A line while only a move waits answers nobody; any other is kept for
  // the read of the query that is open, and the next exchange lets it go.
  if (answerWaiters_.load() <= 0 && !queryOpen_.load()) return;
  if (InputStringQueue.Count() >= kMaxQueuedLines) {
    std::string oldest;
    InputStringQueue.TryGetString(oldest);
  }
  InputStringQueue.SetString(std::move(text));
  ReadEvent.Set();
}

void TPciMailboxIface::WatchLoop(HostCallState& state) {
  // The first report compares with the word of all ones.
  uint16_t last = 0xFFFF;
  while (!stopEvent_.Wait(20)) {
    if (ExtCallBackFct() == nullptr && OsziCallBackFct.load() == nullptr) continue;
    uint16_t bits = 0;
    if (!WatchedInputs(bits) || bits == last) continue;
    last = bits;
    AddProtStr(kProtReceived, "CALLBACK digin " + WordText(bits));
    const std::string data = "0 " + BitChars16(bits);
    CallCallBack(data.c_str(), static_cast<int>(data.size()), kCallBackDigitalInputs, &state);
    std::lock_guard<std::mutex> g(state.lock);
    if (state.ended) return;  // this object is gone
  }
}

std::string TPciMailboxIface::WordText(uint16_t bits) const {
  return style_.hexReports ? LowerHex(bits) : BitChars16(bits);
}

// ---------------------------------------------------------------------------
// Exchanges

bool TPciMailboxIface::Aborted() const {
  // A pulse during a nested command belongs to the move that waits.
  return abortPending_.load() || (!InNestedExec() && abortCount_.load() != exchangeBaseline_);
}

bool TPciMailboxIface::AbortedSince(uint32_t baseline) const {
  return abortPending_.load() || abortCount_.load() != baseline;
}

void TPciMailboxIface::Reset() { AktionAbbrechen = true; }

void TPciMailboxIface::SetAbortFlag(bool OnlyPulse) {
  // State first, then the wake-up: a wait that wakes looks at the state.
  AktionAbbrechen = true;
  if (!OnlyPulse) abortPending_ = true;
  abortCount_.fetch_add(1);
  AbortIFEvent.Set();
}

bool TPciMailboxIface::TakeQueuedLocked(std::string& line, TReplyKind kind) {
  return InputStringQueue.TakeFirst(
      line, [&](const std::string& l) { return TakesQueuedLine(ShapeOf(l, IsPCIStatusLine(l)), kind); });
}

void TPciMailboxIface::DropQueued() { InputStringQueue.Clear(); }

void TPciMailboxIface::WithAccount(const std::function<void(TReplyAccount&)>& fn) {
  std::lock_guard<std::mutex> g(owedLock_);
  fn(account_);
}

TIFACE_GER::TNextLine TPciMailboxIface::NextQuietLine(std::string& s, uint32_t ms) {
  return NextLine(s, TReplyKind::Probe, ms);
}

uint32_t TPciMailboxIface::MsSinceInput() {
  if (!hadInput_.load(std::memory_order_acquire)) return platform::kInfinite;
  return platform::TicksSince(lastInput_.load(std::memory_order_relaxed));
}

void TPciMailboxIface::NoteReadTimeout() {
  Passiert = true;
  if (style_.dumpOnReadTimeout) DenGanzenDPRAM("Read");
}

TIFACE_GER::TNextLine TPciMailboxIface::NextLine(std::string& s, TReplyKind kind, uint32_t total) {
  s.clear();
  {
    std::lock_guard<std::mutex> g(owedLock_);
    reading_ = true;
    readKind_ = kind;
  }
  answerWaiters_.fetch_add(1);
  struct Leave {
    TPciMailboxIface& iface;
    ~Leave() {
      iface.answerWaiters_.fetch_sub(1);
      std::lock_guard<std::mutex> g(iface.owedLock_);
      iface.reading_ = false;
    }
  } leave{*this};
  RequestEvent.Set();

  const uint32_t start = platform::TickCount();
  for (;;) {
    uint32_t left = 0;
    {
      // A read that ends without its line notes what it leaves owed in the
      // same step as its last look, so that no line comes in between unseen
      // and unpaid.
      std::lock_guard<std::mutex> g(owedLock_);
      std::optional<TNextLine> ended;
      // An abort that stays until the next flush ends every exchange, even
      // one whose answer came before this read looked.  Otherwise whatever
      // is queued is delivered, in order, before anything else counts.
      if (abortPending_.load()) ended = TNextLine::Aborted;
      else if (TakeQueuedLocked(s, kind)) ended = TNextLine::Line;
      else if (Aborted()) ended = TNextLine::Aborted;
      else if (Down()) ended = TNextLine::Down;
      else if (const uint32_t elapsed = platform::TicksSince(start); elapsed >= total) ended = TNextLine::TimedOut;
      else left = total - elapsed;
      if (ended == TNextLine::Aborted || ended == TNextLine::TimedOut)
        account_.ReadEnded(kind, ended == TNextLine::Aborted, total);
      if (ended) return *ended;
    }
    platform::WaitAny({&ReadEvent, &AbortIFEvent, &DownEvent}, left);
  }
}

void TPciMailboxIface::ReadString(std::string& s) {
  const TNextLine r = NextLine(s, ReplyKind(), ReadWaitTimeRS232);
  if (r == TNextLine::TimedOut) NoteReadTimeout();
  EndRead(r, s, pcitext::kReadError, style_.readTimeout);
}

void TPciMailboxIface::StartExchange(bool moveLine) {
  if (InNestedExec()) {
    if (moveLine) WaitForAdStr->LineSent(NestDepth(), false);
    std::lock_guard<std::mutex> o(owedLock_);
    DropQueued();
    return;
  }
  std::lock_guard<std::mutex> g(answerLock_);
  // Taken and handed back to the card, so its next answer can come; it came
  // before this exchange's line, so it answers no read: it is owed, or a
  // status line of a move whose wait stays armed across this exchange (its
  // first line was in doubt), or it answers nothing.
  std::string stale;
  const bool got = PollAnswer(stale);
  std::lock_guard<std::mutex> o(owedLock_);
  DropQueued();
  if (got && !stale.empty()) (void)RouteLine(account_, *WaitForAdStr, stale, IsPCIStatusLine(stale), std::nullopt);
  if (moveLine) {
    // The move whose line goes out now has not answered yet, and its status
    // line ends any earlier move the card still runs.
    WaitForAdStr->LineSent(NestDepth(), true);
    if (account_.ActionLineSent()) WaitForAdStr->Doubt(NestDepth());
  }
}

void TPciMailboxIface::PutCommandText(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) SetDPRAM(kCommandText + static_cast<int>(i), static_cast<uint8_t>(s[i]));
  SetDPRAM(kCommandText + static_cast<int>(s.size()), 0);
}

void TPciMailboxIface::WriteString(const std::string& s, bool waitPos) {
  (void)waitPos;
  // The text and its zero must end before the doorbell.
  if (s.size() > kMaxCommandLength) throw EWriteIFACE(pcitext::kWriteTooLong);
  // A line that went down stays down.
  if (Closed() || Down()) throw EWriteIFACE(pcitext::kWriteError);
  // A new exchange begins here; a move's line continues the one that
  // InitWaitPosCmd began, so an abort in between is kept.
  const bool moveLine = WaitForAdStr->LineDue(NestDepth());
  if (!moveLine && !InNestedExec()) exchangeBaseline_ = abortCount_.load();
  switch (SettleOwed()) {
    case TNextLine::Aborted: throw EAbort("Operation aborted");
    case TNextLine::Down: throw EWriteIFACE(pcitext::kWriteError);
    default: break;
  }
  StartExchange(moveLine);
  if (!moveLine) queryOpen_ = true;

  const uint32_t start = platform::TickCount();
  while (GetDPRAM(kCommandFlag) != 0xFF) {
    if (platform::TicksSince(start) > kFlagWaitMs) {
      // The card never gave the flag back: take it and note it.
      SetDPRAM(kCommandFlag, 0xFF);
      Passiert = true;
      AddProtStr(kProtSent, style_.writeFlagNote);
      break;
    }
    Pause(static_cast<uint32_t>(std::max<int32_t>(SleepTime, 1)));
    if (Closed() || Down()) throw EWriteIFACE(pcitext::kWriteError);
  }
  PutCommandText(s);
  SetDPRAM(kCommandFlag, 0);
  SetDPRAM(kDoorbell, 0xFF);
  AddProtLine(kProtSent, s);
}

void TPciMailboxIface::WaitForPosCmd(std::string& s) {
  posWaiters_.fetch_add(1);
  struct Leave {
    std::atomic<int32_t>& n;
    ~Leave() { n.fetch_sub(1); }
  } leave{posWaiters_};
  RequestMaskEvent.Set();
  const uint32_t baseline = exchangeBaseline_;
  try {
    RunPosWait({&AbortIFEvent, &DownEvent, [this, baseline] { return AbortedSince(baseline); },
                [] { return pcitext::kReadError; }, style_.posTimeout},
               s);
  } catch (const EReadIFACE& e) {
    if (std::string_view(e.what()) == style_.posTimeout) Passiert = true;
    throw;
  }
}

void TPciMailboxIface::InitWaitPosCmd() {
  // A status line left from an earlier move must not end this one.
  WaitForAdStr->Arm(NestDepth());
  if (!InNestedExec()) exchangeBaseline_ = abortCount_.load();
  queryOpen_ = false;
}

void TPciMailboxIface::ClearInputBuffer() {
  const uint32_t saved = ReadWaitTimeRS232;
  ReadWaitTimeRS232 = kClearWaitMs;
  // Lines until the card has been quiet for the drain's time: this is where
  // the error query waits, and what an exchange that timed out may still
  // send is settled here.  A card that failed shows at the next call, and an
  // abort stays pending for its wait.
  if (DropUntilQuiet(kClearWaitMs, 2 * kClearWaitMs, platform::TickCount(), false) == TNextLine::TimedOut)
    NoteReadTimeout();
  {
    std::lock_guard<std::mutex> g(owedLock_);
    DropQueued();
  }
  if (style_.clearRestoresTime) ReadWaitTimeRS232 = saved;
}

void TPciMailboxIface::BeginWaitExchange() {
  if (!InNestedExec()) exchangeBaseline_ = abortCount_.load();
}

void TPciMailboxIface::FlushBuffer(int) {
  Pause(500);
  ClearInputBuffer();
  AbortIFEvent.Reset();
  AktionAbbrechen = false;
  abortPending_ = false;
  exchangeBaseline_ = abortCount_.load();
}

void TPciMailboxIface::SetThreadPriority(int tp) { SetOsThreadPriority(reader_.Tid(), tp); }

// ---------------------------------------------------------------------------
// Inputs and outputs

void TPciMailboxIface::WaitAnalogReady(const char* timeoutText) {
  const uint32_t start = platform::TickCount();
  for (;;) {
    if (Down()) throw EReadIFACE(pcitext::kReadError);
    if (GetDPRAM(kAnalogReady) == 0xFF) return;
    if (platform::TicksSince(start) > kFlagWaitMs) {
      Passiert = true;
      throw EReadIFACE(timeoutText);
    }
    Pause(static_cast<uint32_t>(std::max<int32_t>(SleepTime, 1)));
  }
}

int32_t TPciMailboxIface::ReadAnalogInput(int32_t Index) {
  if (Index < 0 || Index > style_.lastAnalog) return 0;
  ReadWaitTimeRS232 = 500;
  WaitAnalogReady(style_.analogTimeout);
  const int32_t value = GetDPRAM_W(kAnalogBase + 2 * Index);
  SetDPRAM(kAnalogReady, 0);
  if (style_.reportAnalog)
    AddProtStr(kProtReceived, "DPRAM anain c" + numtext::Int(Index) + " " + numtext::Int(value));
  return value;
}

uint16_t TPciMailboxIface::ReadDigitalInputs() {
  // The memory of a card that has gone would still show its last inputs.
  if (Down()) throw EReadIFACE(pcitext::kReadError);
  const uint16_t bits = ReadInputWord();
  AddProtStr(kProtReceived, "DPRAM digin " + WordText(bits));
  return bits;
}

void TPciMailboxIface::WriteDigitalOutputs(uint16_t bits) {
  if (Down()) throw EWriteIFACE(pcitext::kWriteError);
  SetDPRAM_W(kDigOut, bits);
  AddProtStr(kProtSent, "DPRAM digout " + WordText(bits));
}

void TPciMailboxIface::ReadInputs2(uint16_t& pt100, uint16_t& mv, uint16_t& v24) {
  ReadWaitTimeRS232 = 500;
  WaitAnalogReady(style_.inputs2Timeout);
  pt100 = GetDPRAM_W(kPt100);
  mv = GetDPRAM_W(kMilliVolt);
  v24 = GetDPRAM_W(kVolt24);
  SetDPRAM(kAnalogReady, 0);
  if (style_.reportAnalog)
    AddProtStr(kProtReceived, "DPRAM An " + numtext::Int(pt100) + " " + numtext::Int(mv) + " " + numtext::Int(v24));
}

void TPciMailboxIface::WriteDigitalOutput(int32_t Index, bool Value) {
  // The card has 16 outputs; a bit beyond them would change nothing.
  if (Index < 0 || Index > 15) throw EWrongParaValue("Wrong parameter value");
  if (Down()) throw EWriteIFACE(pcitext::kWriteError);
  uint16_t bits = GetDPRAM_W(kDigOut);
  const uint16_t bit = static_cast<uint16_t>(1u << Index);
  bits = Value ? static_cast<uint16_t>(bits | bit) : static_cast<uint16_t>(bits & ~bit);
  SetDPRAM_W(kDigOut, bits);
  AddProtStr(kProtSent, "DPRAM digout " + WordText(bits));
}

void TPciMailboxIface::DenGanzenDPRAM(const std::string& Commentar) {
  std::string dump = Commentar + ": ";
  try {
    for (int i = 31; i <= 97; ++i) dump += static_cast<char>(GetDPRAM(i));
    dump += " Interrupt:";
    dump += static_cast<char>(GetDPRAM(kDoorbell));
  } catch (const Exception&) {
    dump += " (card not readable)";
  }
  AddProtLine(kProtSent, dump);
}
