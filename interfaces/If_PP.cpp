#include "interfaces/If_PP.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>

#include "build32/ThList.h"
#include "common/BuildProfile.h"
#include "platform/Clock.h"
#include "platform/HostWindow.h"
#include "platform/Notice.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"

bool IsPPStatusLine(std::string_view s) {
  if (s.size() <= 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (std::string_view("-@ACDFJST").find(s[i]) == std::string_view::npos) return false;
  return true;
}

namespace {

// "hh:nn:ss:zzz" of the local time now.
std::string TimeStamp() {
  const platform::LocalTime t = platform::LocalTimeNow();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%03d", t.hour, t.minute, t.second, t.msec);
  return buf;
}

}  // namespace

// Hands data blocks and the status lines nobody awaits to the host, in the
// order received, on a thread of its own: never on the command thread, which
// a callback may call (and wait for), and never on the thread that reads the
// line, so a slow callback holds up neither answers nor reception, and no
// lock of the interface is held while the host's code runs.  What waits for
// the callback is bounded in bytes, each item costing its text and
// kPendingItemBytes: the oldest blocks go first, and one protocol line says
// how many.  A status line may be an answer and is never dropped: one that
// finds no room is not taken, and goes to the answers at once.
class TIFACE_PP::Courier {
 public:
  // One thing for the host: a data block, or a status line offered to the
  // extended callback; keep gets the line back when the callback does not
  // take it (none: a move has it already).
  struct Item {
    TPPFrameEvent block;
    bool statusLine = false;
    std::function<void(std::string)> keep;
  };

  explicit Courier(std::shared_ptr<Host> host) : st_(std::make_shared<State>(std::move(host))) {}
  ~Courier() { Stop(); }

  // Takes an item for the host; false for a status line it cannot take
  // (no room, or the courier has stopped), which stays the caller's.
  bool Push(Item item) {
    State& st = *st_;
    {
      std::lock_guard<std::mutex> g(st.lock);
      if (st.stopped) return !item.statusLine;
      if (!st.queue.Add(std::move(item), st.dropped)) return false;
      if (!thread_.Started()) {
        std::shared_ptr<State> shared = st_;
        thread_.Start([shared](const std::atomic<bool>&) { Run(*shared); });
      }
    }
    st.cv.notify_one();
    return true;
  }

  // Ends the thread.  A connection's end (its gate closed) has waited for a
  // callback running on it, unless that callback ended the connection
  // itself: the thread then goes on alone until it returns, and nothing more
  // is handed to the host.
  void Stop(const std::shared_ptr<THostCallGate>& gate = nullptr) {
    {
      std::lock_guard<std::mutex> g(st_->lock);
      if (st_->stopped) return;
      st_->stopped = true;
      st_->queue.clear();
    }
    st_->cv.notify_all();
    if (!thread_.Started()) return;
    const bool endedByItsCallback = gate && gate->Closed() && st_->inHostCall.load();
    if (thread_.IsCurrent() || endedByItsCallback || !thread_.Join(kStopMs)) thread_.Abandon();
  }

  size_t Pending() const {
    std::lock_guard<std::mutex> g(st_->lock);
    return st_->queue.size();
  }
  size_t PendingBytes() const {
    std::lock_guard<std::mutex> g(st_->lock);
    return st_->queue.Bytes();
  }
  size_t Dropped() const {
    std::lock_guard<std::mutex> g(st_->lock);
    return st_->droppedTotal + st_->dropped;
  }

 private:
  static constexpr uint32_t kStopMs = 500;

  // The items in the order received, blocks and status lines apart, so that
  // the oldest block is dropped at once however many lines wait before it.
  class Queue {
   public:
    // Adds an item and drops the oldest blocks beyond the bound (counted in
    // dropped); a block that comes always stays itself.  False, and nothing
    // added, for a status line that finds no room beside the other lines.
    bool Add(Item item, size_t& dropped) {
      const bool line = item.statusLine;
      const size_t cost = Cost(item);
      if (line && lineBytes_ + cost > kMaxPendingBytes) return false;
      (line ? lineBytes_ : blockBytes_) += cost;
      (line ? lines_ : blocks_).push_back({next_++, std::move(item)});
      const size_t stays = line ? 0 : 1;
      while (Bytes() > kMaxPendingBytes && blocks_.size() > stays) {
        blockBytes_ -= Cost(blocks_.front().second);
        blocks_.pop_front();
        ++dropped;
      }
      return true;
    }
    // The oldest item; the queue is not empty.
    Item Take() {
      std::deque<std::pair<uint64_t, Item>>& from =
          blocks_.empty() || (!lines_.empty() && lines_.front().first < blocks_.front().first) ? lines_ : blocks_;
      Item item = std::move(from.front().second);
      (item.statusLine ? lineBytes_ : blockBytes_) -= Cost(item);
      from.pop_front();
      return item;
    }
    bool empty() const { return blocks_.empty() && lines_.empty(); }
    size_t size() const { return blocks_.size() + lines_.size(); }
    size_t Bytes() const { return blockBytes_ + lineBytes_; }
    void clear() {
      blocks_.clear();
      lines_.clear();
      blockBytes_ = lineBytes_ = 0;
    }

   private:
    static size_t Cost(const Item& item) { return item.block.text.size() + kPendingItemBytes; }
    std::deque<std::pair<uint64_t, Item>> blocks_, lines_;
    size_t blockBytes_ = 0, lineBytes_ = 0;
    uint64_t next_ = 0;  // order of receipt
  };

  struct State {
    explicit State(std::shared_ptr<Host> h) : host(std::move(h)) {}
    std::shared_ptr<Host> host;
    mutable std::mutex lock;
    std::condition_variable cv;
    Queue queue;
    size_t dropped = 0;       // not yet reported
    size_t droppedTotal = 0;  // reported
    bool stopped = false;
    std::atomic<bool> inHostCall{false};
  };

  // What the host gave the interface, taken under the host lock so that the
  // callbacks run without it: the interface may go meanwhile.
  struct HostCalls {
    std::shared_ptr<THostCallGate> gate;
    TProtEvent prot;
    bool hasControl = false;
  };

  static bool Take(Host& host, HostCalls& calls) {
    std::lock_guard<std::mutex> g(host.lock);
    if (!host.owner) return false;
    calls.gate = host.owner->CallGate();
    calls.prot = host.owner->OnAddProtStr();
    calls.hasControl = host.owner->myControl != nullptr;
    return true;
  }

  static void Run(State& st) {
    for (;;) {
      Item item;
      size_t dropped;
      {
        std::unique_lock<std::mutex> g(st.lock);
        st.cv.wait(g, [&] { return st.stopped || !st.queue.empty(); });
        if (st.stopped) return;
        item = st.queue.Take();
        dropped = st.dropped;
        st.droppedTotal += dropped;
        st.dropped = 0;
      }
      Deliver(st, item, dropped);
    }
  }

  // The host's callback for one item, through the connection's gate; the
  // callback's result (or 0 when nothing was called).
  static int32_t CallHost(State& st, const HostCalls& calls, const Item& item) {
    THostCallGate::Pass pass(calls.gate.get());
    if (!pass.Entered()) return 0;
    st.inHostCall.store(true);
    struct Clear {
      std::atomic<bool>& flag;
      ~Clear() { flag.store(false); }
    } clear{st.inHostCall};
    // The pair is taken inside the gate, as one: a function is never called
    // with another's data, nor after its connection has ended.
    TExtCallBack ext;
    {
      std::lock_guard<std::mutex> g(st.host->lock);
      if (!st.host->owner) return 0;
      ext = st.host->owner->ExtCallBack();
    }
    const TPPFrameEvent& e = item.block;
    const int32_t kind = item.statusLine ? kCallBackPosStatusLine : e.kind;
    if (ext.Fct != nullptr) return ext.Fct(e.text.data(), static_cast<int32_t>(e.text.size()), kind, ext.Data);
    if (TOsziCallBackFct oszi = OsziCallBackFct.load(std::memory_order_acquire))
      oszi(e.text.data(), static_cast<int32_t>(e.text.size()), kind);
    return 0;
  }

  static void Deliver(State& st, Item& item, size_t dropped) {
    HostCalls calls;
    if (!Take(*st.host, calls)) return;
    if (dropped != 0 && calls.prot)
      calls.prot(nullptr, kProtReceived, "[" + std::to_string(dropped) + " older data blocks dropped]");
    const int32_t r = CallHost(st, calls, item);
    if (item.statusLine) {
      if (r != kStatusLineTaken && item.keep) item.keep(std::move(item.block.text));
      return;
    }
    const TPPFrameEvent& e = item.block;
    if (e.kind == 2 && calls.hasControl && calls.prot)
      calls.prot(nullptr, kProtAsync, platform::Cp1252ToUtf8(TimeStamp() + "\t" + e.text));
  }

  std::shared_ptr<State> st_;
  platform::Thread thread_;
};

// Runs wherever the port is read: on the receive thread, or on the command
// thread while it reads a query's answer; always under the receive lock.
class TIFACE_PP::Cutter final : public TReceiveCutter {
 public:
  Cutter(std::shared_ptr<Host> host, std::shared_ptr<Courier> courier)
      : host_(std::move(host)), courier_(std::move(courier)) {}

  void Feed(std::string_view bytes, const std::function<void(std::string)>& deliver) override {
    const uint32_t now = platform::TickCount();
    events_.clear();
    framer_.SetLineSpeed(baud_.load());
    framer_.Feed(bytes, events_, now);
    // Nothing is given up here: bytes still unread may be what is waited
    // for, and the receive side gives up what is due only once it has read
    // them all (ExpireDue); a block given up too early would leave its rest
    // to run into the next line.
    Hand(deliver);
  }

  void ResetLine() override { framer_.ResetLine(); }

  bool PendingLine() const override { return framer_.PendingLineBytes() > 0; }

  uint32_t MsUntilDue() override {
    const uint32_t due = framer_.MsUntilDue(platform::TickCount());
    return due == TPPFramer::kNotDue ? platform::kInfinite : due;
  }

  void Expire(const std::function<void(std::string)>& deliver) override {
    events_.clear();
    framer_.Expire(platform::TickCount(), events_);
    Hand(deliver);
  }

  // Set by Init, possibly while the receive thread of an earlier Init still
  // feeds; taken on by the framer at its next feed.
  void SetLineSpeed(uint32_t baud) { baud_.store(baud); }

  bool IsStatusLine(std::string_view line) const override { return IsPPStatusLine(line); }

  bool OfferStatusLine(const std::string& line, std::function<void(std::string)> keep) override {
    {
      std::lock_guard<std::mutex> g(host_->lock);
      if (!host_->owner) return false;
      if (host_->owner->ExtCallBack().Fct == nullptr && OsziCallBackFct.load(std::memory_order_acquire) == nullptr)
        return false;  // nobody to offer it to: it is delivered at once
    }
    // Offered on the courier's thread, after what came before it.
    Courier::Item item;
    item.block.text = line;
    item.statusLine = true;
    item.keep = std::move(keep);
    return courier_->Push(std::move(item));
  }

  void LineDown(bool byClose) override {
    if (byClose) return;  // closed on purpose, not a failure of the line
    std::lock_guard<std::mutex> g(host_->lock);
    if (!host_->owner) return;
    if (!platform::PostHostWindowMessage(MainWndHandle.load(), platform::kWmLineFailure, 0, 0))
      host_->owner->AddProtStr(kProtAsync, rs232text::kReadHungUp);
  }

 private:
  // Lines go to their readers at once and blocks to the courier after them,
  // so an answer that came before a block is queued before the block's
  // callback can run.
  void Hand(const std::function<void(std::string)>& deliver) {
    for (TPPFrameEvent& e : events_) {
      switch (e.type) {
        case TPPFrameEvent::Type::Line:
          deliver(std::move(e.text));
          break;
        case TPPFrameEvent::Type::Block:
          if (e.kind < 1) break;  // parsed and dropped
          host_->counter.fetch_add(1);
          courier_->Push(Courier::Item{std::move(e), false, {}});
          break;
        case TPPFrameEvent::Type::BadBlock:
          platform::ShowNotice("", "blockerror");  // a notice never waits
          break;
      }
    }
  }

  std::shared_ptr<Host> host_;
  std::shared_ptr<Courier> courier_;
  std::atomic<uint32_t> baud_{9600};
  TPPFramer framer_{kMaxLineLength};
  std::vector<TPPFrameEvent> events_;
};

TIFACE_PP::TIFACE_PP(TZelvoGer* AControl) : TIFACE_PP(AControl, std::make_shared<Host>()) {}

TIFACE_PP::TIFACE_PP(TZelvoGer* AControl, std::shared_ptr<Host> host)
    : TIFACE_PP(AControl, host, std::make_shared<Courier>(host)) {}

TIFACE_PP::TIFACE_PP(TZelvoGer* AControl, std::shared_ptr<Host> host, std::shared_ptr<Courier> courier)
    : TIFACE_PP(AControl, host, courier, std::make_shared<Cutter>(host, courier)) {}

TIFACE_PP::TIFACE_PP(TZelvoGer* AControl, std::shared_ptr<Host> host, std::shared_ptr<Courier> courier,
                     std::shared_ptr<Cutter> cutter)
    : TIFACE_RS232T(AControl, cutter),
      host_(std::move(host)),
      courier_(std::move(courier)),
      cutter_(std::move(cutter)) {
  IFACE_Typ = TIFACE_Typ::PP;
  std::lock_guard<std::mutex> g(host_->lock);
  host_->owner = this;
}

TIFACE_PP::~TIFACE_PP() {
  // Before the receive thread is stopped: from now on it reaches nothing of
  // this object, even if it has to be left running.
  {
    std::lock_guard<std::mutex> g(host_->lock);
    host_->owner = nullptr;
  }
  courier_->Stop(CallGate());
}

void TIFACE_PP::Init(const std::string& ComStr, uint32_t BR) {
  cutter_->SetLineSpeed(BR);
  InitLine(ComStr, BR, {true, 1, false});
}

size_t TIFACE_PP::PendingBlockCount() const { return courier_->Pending(); }

size_t TIFACE_PP::PendingBlockBytes() const { return courier_->PendingBytes(); }

size_t TIFACE_PP::DroppedBlockCount() const { return courier_->Dropped(); }

void TIFACE_PP::Init(const std::string& ComStr, uint32_t BR, bool) { Init(ComStr, BR); }

void TIFACE_PP::WriteString(const std::string& s, bool waitPos) {
  (void)waitPos;
  // The port is taken for a query before the lock: another thread's write
  // need not wait for it.
  BeginExchange(s);
  std::lock_guard<std::mutex> g(writeLock_);
  if constexpr (kBuild.showsPPWriteTimeout) {
    // Its code is named here: the purge after the time-out may have left
    // another one in errno.
    try {
      SendExchangeLine(s);
    } catch (const EWriteIFACE& e) {
      if (std::string_view(e.what()) == rs232text::kWriteTimeout) ShowFileIOError(ETIMEDOUT);
      throw;
    }
  } else {
    SendExchangeLine(s);
  }
}

int TIFACE_PP::SetOsziDataUser(TNotifyFct User) {
  std::lock_guard<std::mutex> g(usersLock_);
  mDatareadyProcs.push_back(std::move(User));
  return static_cast<int>(mDatareadyProcs.size()) - 1;
}
