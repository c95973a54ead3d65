#include "interfaces/If_PP.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <ctime>
#include <utility>

#include "build32/ThList.h"
#include "platform/HostWindow.h"
#include "platform/Notice.h"

bool IsPPStatusLine(std::string_view s) {
  if (s.size() <= 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (std::string_view("-@ACDFJST").find(s[i]) == std::string_view::npos) return false;
  return true;
}

namespace {

// "hh:nn:ss:zzz" of the local time now.
std::string TimeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

}  // namespace

// Runs wherever the port is read: on the receive thread, or on the command
// thread while it reads a query's answer.
class TIFACE_PP::Cutter final : public TReceiveCutter {
 public:
  explicit Cutter(std::shared_ptr<Host> host) : host_(std::move(host)) {}

  void Feed(std::string_view bytes, const std::function<void(std::string)>& deliver) override {
    events_.clear();
    framer_.Feed(bytes, events_);
    for (TPPFrameEvent& e : events_) {
      switch (e.type) {
        case TPPFrameEvent::Type::Line:
          deliver(std::move(e.text));
          break;
        case TPPFrameEvent::Type::Block:
        case TPPFrameEvent::Type::BadBlock:
          // Handed to the host after the receive lock is released, so that
          // a host that calls the library from its callback cannot stall
          // the line.
          if (e.type == TPPFrameEvent::Type::BadBlock || e.kind >= 1) {
            std::lock_guard<std::mutex> g(pendingLock_);
            pending_.push_back(std::move(e));
          }
          break;
      }
    }
  }

  void ResetLine() override { framer_.ResetLine(); }

  // One thread hands the blocks on at a time, in order; a thread that finds
  // another at it leaves its blocks to that one, which looks again before it
  // goes.
  void AfterFeed() override {
    for (;;) {
      std::unique_lock<std::mutex> drain(drainLock_, std::try_to_lock);
      if (!drain.owns_lock()) return;
      for (;;) {
        TPPFrameEvent e;
        {
          std::lock_guard<std::mutex> g(pendingLock_);
          if (pending_.empty()) break;
          e = std::move(pending_.front());
          pending_.pop_front();
        }
        if (e.type == TPPFrameEvent::Type::BadBlock) platform::ShowNotice("", "blockerror");
        else Block(e.kind, e.text);
      }
      drain.unlock();
      std::lock_guard<std::mutex> g(pendingLock_);
      if (pending_.empty()) return;
    }
  }

  bool IsStatusLine(std::string_view line) const override { return IsPPStatusLine(line); }

  bool TakeStatusLine(const std::string& line, bool waiting) override {
    std::lock_guard<std::mutex> g(host_->lock);
    if (!host_->owner) return false;
    const int r = host_->owner->CallCallBack(line.data(), static_cast<int>(line.size()), kCallBackPosStatusLine);
    // A move that waits gets its status line whatever the callback says.
    return r == kStatusLineTaken && !waiting;
  }

  void LineDown(bool byClose) override {
    if (byClose) return;  // closed on purpose, not a failure of the line
    std::lock_guard<std::mutex> g(host_->lock);
    if (!host_->owner) return;
    if (!platform::PostHostWindowMessage(MainWndHandle.load(), platform::kWmLineFailure, 0, 0))
      host_->owner->AddProtStr(kProtAsync, rs232text::kReadHungUp);
  }

 private:
  void Block(int32_t kind, const std::string& text) {
    host_->counter.fetch_add(1);
    std::lock_guard<std::mutex> g(host_->lock);
    TIFACE_PP* owner = host_->owner;
    if (!owner) return;
    owner->CallCallBack(text.data(), static_cast<int>(text.size()), kind);
    if (kind == 2 && owner->myControl && owner->OnAddProtStr()) owner->AddProtLine(kProtAsync, TimeStamp() + "\t" + text);
  }

  std::shared_ptr<Host> host_;
  TPPFramer framer_{kMaxLineLength};
  std::vector<TPPFrameEvent> events_;
  std::mutex pendingLock_;
  std::deque<TPPFrameEvent> pending_;
  std::mutex drainLock_;
};

TIFACE_PP::TIFACE_PP(TZelvoGer* AControl) : TIFACE_PP(AControl, std::make_shared<Host>()) {}

TIFACE_PP::TIFACE_PP(TZelvoGer* AControl, std::shared_ptr<Host> host)
    : TIFACE_RS232T(AControl, std::make_shared<Cutter>(host)), host_(std::move(host)) {
  IFACE_Typ = TIFACE_Typ::PP;
  std::lock_guard<std::mutex> g(host_->lock);
  host_->owner = this;
}

TIFACE_PP::~TIFACE_PP() {
  // Before the receive thread is stopped: from now on it reaches nothing of
  // this object, even if it has to be left running.
  std::lock_guard<std::mutex> g(host_->lock);
  host_->owner = nullptr;
}

void TIFACE_PP::Init(const std::string& ComStr, uint32_t BR) { InitLine(ComStr, BR, {true, 1, false}); }

void TIFACE_PP::Init(const std::string& ComStr, uint32_t BR, bool) { Init(ComStr, BR); }

void TIFACE_PP::WriteString(const std::string& s, bool waitPos) {
  std::lock_guard<std::mutex> g(writeLock_);
#if defined(ZELVO_BUILD32)
  // A write that timed out is shown before it is raised.  Its code is named
  // here: the purge after the time-out may have left another one in errno.
  try {
    TIFACE_RS232T::WriteString(s, waitPos);
  } catch (const EWriteIFACE& e) {
    if (std::string_view(e.what()) == rs232text::kWriteTimeout) ShowFileIOError(ETIMEDOUT);
    throw;
  }
#else
  TIFACE_RS232T::WriteString(s, waitPos);
#endif
}

int TIFACE_PP::SetOsziDataUser(TNotifyFct User) {
  std::lock_guard<std::mutex> g(usersLock_);
  mDatareadyProcs.push_back(std::move(User));
  return static_cast<int>(mDatareadyProcs.size()) - 1;
}
