#include "interfaces/if_Ger.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "common/VDef.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/NeverDestroyed.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "platform/ThreadId.h"

// ---------------------------------------------------------------------------
// Lock-guarded values.

void TSyncFlag::SetFlag(bool f) {
  std::lock_guard<std::mutex> g(lock_);
  FFlag.store(f, std::memory_order_release);
}

void TSyncRefCounter::Increase() {
  std::lock_guard<std::mutex> g(lock_);
  FCounter.fetch_add(1, std::memory_order_acq_rel);
}

void TSyncRefCounter::Decrease() {
  std::lock_guard<std::mutex> g(lock_);
  FCounter.fetch_sub(1, std::memory_order_acq_rel);
}

void TSyncString::SetString(std::string s) {
  std::lock_guard<std::mutex> g(lock_);
  FString = std::move(s);
}

std::string TSyncString::GetString() const {
  std::lock_guard<std::mutex> g(lock_);
  return FString;
}

void TSyncStringQueue::SetString(std::string s) {
  std::lock_guard<std::mutex> g(lock_);
  if (FStringList.size() >= maxLines_) {
    FStringList.pop_front();
    dropped_.fetch_add(1, std::memory_order_relaxed);
  }
  FStringList.push_back(std::move(s));
}

std::string TSyncStringQueue::GetString() {
  std::string s;
  if (!TryGetString(s)) throw EStringListError("List index out of bounds (0)");
  return s;
}

bool TSyncStringQueue::TryGetString(std::string& s) {
  std::lock_guard<std::mutex> g(lock_);
  if (FStringList.empty()) return false;
  s = std::move(FStringList.front());
  FStringList.pop_front();
  return true;
}

bool TSyncStringQueue::TakeFirst(std::string& s, const std::function<bool(const std::string&)>& takes) {
  std::lock_guard<std::mutex> g(lock_);
  const auto it = std::find_if(FStringList.begin(), FStringList.end(), takes);
  if (it == FStringList.end()) return false;
  s = std::move(*it);
  FStringList.erase(it);
  return true;
}

void TSyncStringQueue::Clear() {
  std::lock_guard<std::mutex> g(lock_);
  FStringList.clear();
}

size_t TSyncStringQueue::Count() const {
  std::lock_guard<std::mutex> g(lock_);
  return FStringList.size();
}

size_t TSyncStringQueue::TakeDropped() {
  if (dropped_.load(std::memory_order_relaxed) == 0) return 0;
  std::lock_guard<std::mutex> g(lock_);
  return dropped_.exchange(0, std::memory_order_relaxed);
}

size_t TSyncStringQueue::Dropped() const { return dropped_.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// Status-line waits.

void TStatusWaits::Arm(size_t depth) {
  std::lock_guard<std::mutex> g(lock_);
  while (!waits_.empty() && waits_.back().depth >= depth) waits_.pop_back();
  waits_.push_back(Wait{depth});
}

void TStatusWaits::Ensure(size_t depth) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!waits_.empty() && waits_.back().depth == depth) {
      waits_.back().asking = false;
      return;
    }
  }
  Arm(depth);
}

bool TStatusWaits::LineDue(size_t depth) const {
  std::lock_guard<std::mutex> g(lock_);
  return !waits_.empty() && waits_.back().depth == depth && !waits_.back().sent;
}

void TStatusWaits::LineSent(size_t depth, bool forget) {
  std::lock_guard<std::mutex> g(lock_);
  if (waits_.empty() || waits_.back().depth != depth) return;
  Wait& w = waits_.back();
  w.sent = true;
  if (!forget) return;
  w.got = false;
  w.line.clear();
}

bool TStatusWaits::Offer(const std::string& line) {
  {
    std::lock_guard<std::mutex> g(lock_);
    const bool endShape = IsMoveEndShape(line);
    auto it = std::find_if(waits_.rbegin(), waits_.rend(),
                           [&](const Wait& w) { return w.sent && w.Open() && (endShape || !w.asking); });
    if (it == waits_.rend()) return false;
    it->got = true;
    it->line = line;
  }
  arrived_.Set();
  return true;
}

bool TStatusWaits::Take(size_t depth, std::string& line, bool* doubtful) {
  std::lock_guard<std::mutex> g(lock_);
  for (Wait& w : waits_) {
    if (w.depth != depth) continue;
    if (!w.got) return false;
    line = w.line;
    if (doubtful && w.doubtful) {
      *doubtful = true;
      w = Wait{depth};
      w.sent = true;
      w.asking = true;
    }
    return true;
  }
  return false;
}

void TStatusWaits::Doubt(size_t depth) {
  std::lock_guard<std::mutex> g(lock_);
  if (!waits_.empty() && waits_.back().depth == depth) waits_.back().doubtful = true;
}

bool TStatusWaits::EndFrom(size_t depth) {
  std::lock_guard<std::mutex> g(lock_);
  bool got = false;
  while (!waits_.empty() && waits_.back().depth >= depth) {
    if (waits_.back().depth == depth) got = waits_.back().got;
    waits_.pop_back();
  }
  return got;
}

bool TStatusWaits::GetFlag() const {
  std::lock_guard<std::mutex> g(lock_);
  return std::any_of(waits_.begin(), waits_.end(), [](const Wait& w) { return w.Open(); });
}

// ---------------------------------------------------------------------------
// Library-wide values and routines.

std::atomic<TProcessMessagesProc> ProcessMessagesProc{nullptr};
std::atomic<TOsziCallBackFct> OsziCallBackFct{nullptr};
std::atomic<uintptr_t> MainWndHandle{0};

void DoProcessMessages() {
  TProcessMessagesProc proc = ProcessMessagesProc.load(std::memory_order_acquire);
  // Hosts pass -1 from 32- or 64-bit code; only the low 32 bits are sure.
  if ((reinterpret_cast<uintptr_t>(proc) & 0xFFFFFFFFu) == 0xFFFFFFFFu) return;
  if (proc != nullptr) {
    proc();
    return;
  }
  PumpPendingMessages(10000);
}

void SleepMs(uint32_t ms) { platform::SleepMs(ms); }

// A refused raise (it needs privileges) leaves the thread as it was.
void SetOsThreadPriority(int tid, int tp) { (void)platform::SetThreadPriority(tid, tp); }

// ---------------------------------------------------------------------------
// TIFACE_GER

TIFACE_GER::TIFACE_GER(TZelvoGer* AControl) : myControl(AControl) {}

TIFACE_GER::~TIFACE_GER() = default;

void TIFACE_GER::Init(const std::string&, uint32_t) {}
void TIFACE_GER::Init(const std::string&, uint32_t, bool) {}
void TIFACE_GER::Reset() {}
void TIFACE_GER::SetAbortFlag(bool) { AktionAbbrechen = true; }
int TIFACE_GER::InQueLen() { return 0; }
int TIFACE_GER::OutQueLen() { return 0; }
bool TIFACE_GER::CheckState() { return true; }
void TIFACE_GER::ReadString(std::string& s) { s.clear(); }
void TIFACE_GER::WriteString(const std::string&, bool) {}
void TIFACE_GER::WaitForPosCmd(std::string& s) { ReadString(s); }
void TIFACE_GER::InitWaitPosCmd() {}
void TIFACE_GER::ClearInputBuffer() {}
void TIFACE_GER::FlushBuffer(int) { ClearInputBuffer(); }
void TIFACE_GER::SetThreadPriority(int) {}
int TIFACE_GER::SetOsziDataUser(TNotifyFct) { return 0; }

void TIFACE_GER::ReadReply(std::string& s, TReplyKind kind) {
  struct Restore {
    TReplyKind& kind;
    ~Restore() { kind = TReplyKind::Answer; }
  } restore{replyKind_};
  replyKind_ = kind;
  ReadString(s);
}

void TIFACE_GER::WaitForPosReply(std::string& s, TReplyKind kind) {
  struct Restore {
    TReplyKind& kind;
    ~Restore() { kind = TReplyKind::Report; }
  } restore{posKind_};
  posKind_ = kind;
  WaitForPosCmd(s);
}

bool TIFACE_GER::AbortEnable(bool flag) { return AktionAbbrechenErlaubt.exchange(flag); }

void TIFACE_GER::AddProtStr(int i, const std::string& s) {
  std::shared_ptr<const TProtEvent> cb;
  {
    std::lock_guard<std::mutex> g(cbLock_);
    cb = FOnAddProtStr;
  }
  if (cb && *cb) (*cb)(this, i, s);
}

void TIFACE_GER::AddProtLine(int i, std::string_view line) {
  {
    std::lock_guard<std::mutex> g(cbLock_);
    if (!FOnAddProtStr || !*FOnAddProtStr) return;  // spare the conversion
  }
  AddProtStr(i, platform::Cp1252ToUtf8(line));
}

int TIFACE_GER::CallCallBack(const char* Data, int Len, int Kind, HostCallState* state) {
  const std::shared_ptr<THostCallGate> gate = CallGate();
  THostCallGate::Pass pass(gate.get());
  if (!pass.Entered()) return 0;
  // Taken inside the gate: a function replaced before the connection ended
  // is never called after it.
  const TExtCallBack ext = ExtCallBack();
  const TOsziCallBackFct oszi = OsziCallBackFct.load(std::memory_order_acquire);
  if (state) {
    std::lock_guard<std::mutex> g(state->lock);
    if (state->ended) return 0;
    state->inHostCall = true;
  }
  // From here on nothing of this object: it may go while the host's code runs.
  int result = 0;
  if (ext.Fct != nullptr) result = ext.Fct(Data, Len, Kind, ext.Data);
  else if (oszi) oszi(Data, Len, Kind);
  if (state) {
    std::lock_guard<std::mutex> g(state->lock);
    state->inHostCall = false;
  }
  return result;
}

TExtCallBack TExtCallBackCell::Get() const {
  std::lock_guard<std::mutex> g(lock_);
  return pair_;
}

void TExtCallBackCell::Set(TExtCallBack cb) {
  std::lock_guard<std::mutex> g(lock_);
  pair_ = cb;
}

void TExtCallBackCell::SetFct(TExtCallBackFct fct) {
  std::lock_guard<std::mutex> g(lock_);
  pair_.Fct = fct;
}

void TExtCallBackCell::SetData(void* data) {
  std::lock_guard<std::mutex> g(lock_);
  pair_.Data = data;
}

TExtCallBack TIFACE_GER::ExtCallBack() const {
  std::lock_guard<std::mutex> g(cbLock_);
  return extCallBack_->Get();
}

void TIFACE_GER::SetExtCallBack(TExtCallBack cb) {
  std::lock_guard<std::mutex> g(cbLock_);
  extCallBack_->Set(cb);
}

void TIFACE_GER::ShareExtCallBack(std::shared_ptr<TExtCallBackCell> cell) {
  if (!cell) return;
  std::lock_guard<std::mutex> g(cbLock_);
  extCallBack_ = std::move(cell);
}

std::shared_ptr<THostCallGate> TIFACE_GER::CallGate() const {
  std::lock_guard<std::mutex> g(cbLock_);
  return callGate_;
}

void TIFACE_GER::SetCallGate(std::shared_ptr<THostCallGate> gate) {
  std::lock_guard<std::mutex> g(cbLock_);
  callGate_ = std::move(gate);
}

TProtEvent TIFACE_GER::OnAddProtStr() const {
  std::lock_guard<std::mutex> g(cbLock_);
  return FOnAddProtStr ? *FOnAddProtStr : TProtEvent{};
}

void TIFACE_GER::SetOnAddProtStr(TProtEvent ev) {
  auto p = std::make_shared<const TProtEvent>(std::move(ev));
  std::lock_guard<std::mutex> g(cbLock_);
  FOnAddProtStr = std::move(p);
}

TExtCallBackFct TIFACE_GER::ExtCallBackFct() const { return ExtCallBack().Fct; }

void TIFACE_GER::SetExtCallBackFct(TExtCallBackFct fct) {
  std::lock_guard<std::mutex> g(cbLock_);
  extCallBack_->SetFct(fct);
}

void* TIFACE_GER::ExtCallBackObjectPointer() const { return ExtCallBack().Data; }

void TIFACE_GER::SetExtCallBackObjectPointer(void* p) {
  std::lock_guard<std::mutex> g(cbLock_);
  extCallBack_->SetData(p);
}

void TIFACE_GER::WithAccount(const std::function<void(TReplyAccount&)>& fn) { (void)fn; }

TIFACE_GER::TNextLine TIFACE_GER::NextQuietLine(std::string& s, uint32_t) {
  s.clear();
  return TNextLine::TimedOut;
}

void TIFACE_GER::LineEndsMoves() {
  WithAccount([](TReplyAccount& account) { (void)account.ActionLineSent(); });
}

void TIFACE_GER::EndPosWait(std::string& s, bool atRest) {
  if (!WaitForAdStr) return;
  std::string line;
  if (WaitForAdStr->Take(NestDepth(), line)) {
    AddProtLine(kProtReceived, line);
    s = std::move(line);
  }
  WithAccount([&](TReplyAccount& account) {
    WaitForAdStr->EndFrom(NestDepth());
    if (atRest) account.AtRest();
  });
  // A bare interface has no account: the wait ends all the same.
  WaitForAdStr->EndFrom(NestDepth());
  posLineInDoubt_ = false;
}

bool TIFACE_GER::AwaitQuiet(uint32_t quietMs, uint32_t boundMs) {
  const TNextLine r = DropUntilQuiet(quietMs, boundMs, platform::TickCount(), false);
  return r == TNextLine::TimedOut || r == TNextLine::Line;
}

TIFACE_GER::TNextLine TIFACE_GER::SettleOwed() {
  bool unsettled = false;
  uint32_t quietMs = 0;
  WithAccount([&](TReplyAccount& account) {
    unsettled = account.Unsettled();
    quietMs = account.QuietMs();
  });
  if (!unsettled) return TNextLine::Line;
  // A late reply restarts the quiet once at most: the settle costs the next
  // exchange at most twice the quiet it needs.
  return DropUntilQuiet(quietMs, 2 * quietMs, platform::TickCount(), true);
}

TIFACE_GER::TNextLine TIFACE_GER::DropUntilQuiet(uint32_t quietMs, uint32_t boundMs, uint32_t since,
                                                 bool whileUnsettled) {
  const uint32_t start = platform::TickCount();
  auto unsettled = [&] {
    bool u = false;
    WithAccount([&](TReplyAccount& account) { u = account.Unsettled(); });
    return u;
  };
  for (;;) {
    if (whileUnsettled && !unsettled()) return TNextLine::Line;
    const uint32_t elapsed = platform::TicksSince(start);
    // Quiet since the later of since and the last byte that came.
    const uint32_t quietFor = std::min(MsSinceInput(), platform::TicksSince(since));
    if (quietFor >= quietMs) {
      WithAccount([](TReplyAccount& account) { account.Settle(); });
      return TNextLine::TimedOut;
    }
    // A line that keeps trickling is never quiet: what it may still owe
    // stays unsettled, and the exchange goes on.
    if (elapsed >= boundMs) return TNextLine::TimedOut;
    std::string s;
    const uint32_t wait = std::max<uint32_t>(1, std::min(quietMs - quietFor, boundMs - elapsed));
    switch (const TNextLine r = NextQuietLine(s, wait)) {
      case TNextLine::Line: AddProtLine(kProtReceived, s); break;
      case TNextLine::TimedOut: break;
      default: return r;
    }
  }
}

void TIFACE_GER::EndRead(TNextLine r, const std::string& s, const char* downText, const char* timeoutText) {
  switch (r) {
    case TNextLine::Line:
      AddProtLine(kProtReceived, s);
      return;
    case TNextLine::Aborted:
      throw EAbort("Operation aborted");
    case TNextLine::Down:
      throw EReadIFACE(downText);
    case TNextLine::TimedOut:
      throw EReadIFACE(timeoutText);
  }
}

void TIFACE_GER::RunPosWait(const PosWait& w, std::string& s) {
  TStatusWaits& waits = *WaitForAdStr;
  const size_t depth = NestDepth();
  waits.Ensure(depth);
  // A wait whose move's line never went out (the host sent nothing) is owed
  // nothing; its lines are those that come from now on.
  const bool sent = !waits.LineDue(depth);
  if (!sent) waits.LineSent(depth, true);
  const TReplyKind kind = posKind_;
  const uint32_t total = ReadWaitTimeRS232;
  // Every way out but its line and a line gone down leaves what the wait
  // owes noted, in the same step as the wait ends, so that a line offered
  // meanwhile is either the wait's or owed, never lost and owed.
  struct End {
    TIFACE_GER& iface;
    TStatusWaits& waits;
    size_t depth;
    bool sent;
    TReplyKind kind;
    uint32_t total;
    bool owes = true;
    bool timedOut = false;
    bool keep = false;  // stays armed: its line is in doubt
    ~End() {
      if (keep) return;
      iface.WithAccount([this](TReplyAccount& account) {
        const bool got = waits.EndFrom(depth);
        if (!owes || !sent || got) return;
        if (kind == TReplyKind::Report || !timedOut) account.OweEnd();
        else account.ReadEnded(kind, false, total);
      });
      waits.EndFrom(depth);  // a bare interface has no account
    }
  } end{*this, waits, depth, sent, kind, total};

  posLineInDoubt_ = false;
  auto take = [&] {
    bool doubtful = false;
    if (!waits.Take(depth, s, &doubtful)) return false;
    end.owes = false;
    if (doubtful) {
      end.keep = true;
      posLineInDoubt_ = true;
    }
    AddProtLine(kProtReceived, s);
    return true;
  };

  std::array<platform::Event*, 4> events{};
  size_t n = 0;
  events[n++] = &waits.Arrived();
  events[n++] = w.abortEvent;
  const int downIndex = w.downEvent ? static_cast<int>(n) : -1;
  if (w.downEvent) events[n++] = w.downEvent;
  const int cmdIndex = CommandEventHandle ? static_cast<int>(n) : -1;
  if (CommandEventHandle) events[n++] = CommandEventHandle;
  const std::span<platform::Event* const> waitSet(events.data(), n);

  const uint32_t start = platform::TickCount();
  for (;;) {
    // A status line already there wins over an abort, as it always has.  The
    // wake-up of a line for another wait is looked at here too.
    if (take()) return;
    if (w.aborted()) throw EAbort("Operation aborted");
    const uint32_t elapsed = platform::TicksSince(start);
    if (elapsed >= total) break;
    const int r = platform::WaitAny(waitSet, total - elapsed);
    if (r == platform::kWaitTimeout) break;
    if (r == downIndex) {
      end.owes = false;  // the line is gone, and with it what it owed
      throw EReadIFACE(w.downText());
    }
    if (r == cmdIndex && WaitForPosCmdProc) {
      ++nestedDepth_;
      struct Leave {
        int& nested;
        TStatusWaits& waits;
        size_t depth;
        ~Leave() {
          --nested;
          waits.EndFrom(depth + 1);
        }
      } leave{nestedDepth_, waits, depth};
      WaitForPosCmdProc();
    }
    // The abort event's wake-up and anything else: look again.
  }
  // The deadline has passed (also while a nested command ran): one last look.
  if (take()) return;
  end.timedOut = true;
  throw EReadIFACE(w.timeoutText);
}

// ---------------------------------------------------------------------------
// THostCallGate

struct THostCallGate::Registry {
  std::mutex lock;
  std::condition_variable changed;
  // Numbers the entries into all gates.
  uint64_t entries = 0;
  // Threads waiting in Wait, with the gates they wait on and the last entry
  // they wait for; each lives on its waiter's stack.
  struct Waiter {
    int tid;
    const Gates* gates;
    uint64_t upTo;
    Waiter* next;
  };
  Waiter* waiting = nullptr;
  const Waiter* WaiterOf(int tid) const {
    for (const Waiter* w = waiting; w; w = w->next)
      if (w->tid == tid) return w;
    return nullptr;
  }
};

namespace {
// Never destroyed (library threads may still leave a gate while the process
// exits) and holding no memory of its own, so an unload leaves nothing.
platform::NeverDestroyed<THostCallGate::Registry> gateRegistry;
}  // namespace

THostCallGate::Registry& THostCallGate::Reg() { return gateRegistry.value; }

bool THostCallGate::Enter() {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> g(reg.lock);
  if (closed_) return false;
  inside_.push_back({platform::CurrentThreadId(), ++reg.entries});
  return true;
}

void THostCallGate::Leave() {
  Registry& reg = Reg();
  {
    std::lock_guard<std::mutex> g(reg.lock);
    const int self = platform::CurrentThreadId();
    // The latest entry of this thread: a callback may enter another gate's
    // callback below it, never this one's again above it.
    for (auto it = inside_.rbegin(); it != inside_.rend(); ++it) {
      if (it->tid == self) {
        inside_.erase(std::next(it).base());
        break;
      }
    }
  }
  reg.changed.notify_all();
}

void THostCallGate::Close() {
  std::lock_guard<std::mutex> g(Reg().lock);
  closed_ = true;
}

// Whether waiter waits, directly or through the threads it waits for, for
// self.  Under the registry's lock.
bool THostCallGate::WaitsFor(Registry& reg, int waiter, int self) {
  std::vector<int> todo{waiter};
  std::vector<int> seen;
  while (!todo.empty()) {
    const int tid = todo.back();
    todo.pop_back();
    if (std::find(seen.begin(), seen.end(), tid) != seen.end()) continue;
    seen.push_back(tid);
    const Registry::Waiter* w = reg.WaiterOf(tid);
    if (!w) continue;
    for (const auto& gate : *w->gates) {
      for (const Inside& in : gate->inside_) {
        if (in.entry > w->upTo) continue;
        if (in.tid == self) return true;
        if (in.tid != tid) todo.push_back(in.tid);
      }
    }
  }
  return false;
}

bool THostCallGate::Wait(const Gates& gates, uint32_t boundMs) {
  Registry& reg = Reg();
  const int self = platform::CurrentThreadId();
  std::unique_lock<std::mutex> g(reg.lock);
  const uint64_t upTo = reg.entries;
  // Only callbacks of other threads: this one's is on the stack below us.
  auto othersDone = [&] {
    for (const auto& gate : gates) {
      for (const Inside& in : gate->inside_) {
        if (in.entry <= upTo && in.tid != self && !WaitsFor(reg, in.tid, self)) return false;
      }
    }
    return true;
  };
  if (othersDone()) return true;
  Registry::Waiter me{self, &gates, upTo, reg.waiting};
  reg.waiting = &me;
  // Threads that wait for this one learn that it waits now.
  reg.changed.notify_all();
  bool done;
  if (boundMs == platform::kInfinite) {
    reg.changed.wait(g, othersDone);
    done = true;
  } else {
    done = reg.changed.wait_for(g, std::chrono::milliseconds(boundMs), othersDone);
  }
  for (Registry::Waiter** w = &reg.waiting; *w; w = &(*w)->next) {
    if (*w == &me) {
      *w = me.next;
      break;
    }
  }
  g.unlock();
  reg.changed.notify_all();
  return done;
}

bool THostCallGate::Closed() const {
  std::lock_guard<std::mutex> g(Reg().lock);
  return closed_;
}

bool THostCallGate::InsideHere() const {
  std::lock_guard<std::mutex> g(Reg().lock);
  const int self = platform::CurrentThreadId();
  return std::any_of(inside_.begin(), inside_.end(), [&](const Inside& in) { return in.tid == self; });
}

bool THostCallGate::Idle() const {
  std::lock_guard<std::mutex> g(Reg().lock);
  return inside_.empty();
}

// ---------------------------------------------------------------------------
// THostCallGates

std::shared_ptr<THostCallGate> THostCallGates::Open() {
  auto gate = std::make_shared<THostCallGate>();
  std::lock_guard<std::mutex> g(lock_);
  for (const auto& earlier : gates_) earlier->Close();
  DropIdle();
  gates_.push_back(gate);
  ++opened_;
  return gate;
}

THostCallGates::Closing THostCallGates::CloseAll() {
  std::lock_guard<std::mutex> g(lock_);
  for (const auto& gate : gates_) gate->Close();
  Closing closing{gates_, opened_};
  DropIdle();
  return closing;
}

THostCallGate::Gates THostCallGates::All() const {
  std::lock_guard<std::mutex> g(lock_);
  return gates_;
}

uint64_t THostCallGates::Opened() const {
  std::lock_guard<std::mutex> g(lock_);
  return opened_;
}

void THostCallGates::DropIdle() {
  std::erase_if(gates_, [](const std::shared_ptr<THostCallGate>& gate) { return gate->Closed() && gate->Idle(); });
}
