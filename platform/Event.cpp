#include "platform/Event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

namespace {
// One lock for all events keeps a wait on several events atomic: a waiter is
// either released by exactly one event or by none.  Events are touched a few
// times per controller command, so contention is not an issue.
std::mutex& Lock() {
  static std::mutex m;
  return m;
}
}  // namespace

struct Event::Waiter {
  std::condition_variable cv;
  int fired = kWaitTimeout;
};

Event::Event(Mode mode, bool initiallySet) : mode_(mode), set_(initiallySet) {}

Event::~Event() = default;

bool Event::Fire(const Entry& e) {
  if (e.waiter->fired != kWaitTimeout) return false;
  e.waiter->fired = e.index;
  e.waiter->cv.notify_one();
  return true;
}

void Event::Set() {
  std::lock_guard<std::mutex> g(Lock());
  if (mode_ == Mode::ManualReset) {
    set_ = true;
    for (const Entry& e : waiters_) Fire(e);
    return;
  }
  for (const Entry& e : waiters_)
    if (Fire(e)) return;  // handed straight to one waiter: stays clear
  set_ = true;
}

void Event::Reset() {
  std::lock_guard<std::mutex> g(Lock());
  set_ = false;
}

void Event::Pulse() {
  std::lock_guard<std::mutex> g(Lock());
  for (const Entry& e : waiters_)
    if (Fire(e) && mode_ == Mode::AutoReset) break;
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> g(Lock());
  return set_;
}

bool Event::Wait(uint32_t timeoutMs) {
  Event* self = this;
  return WaitAny(std::span<Event* const>(&self, 1), timeoutMs) == 0;
}

int WaitAny(std::span<Event* const> events, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> g(Lock());
  for (size_t i = 0; i < events.size(); ++i) {
    Event* ev = events[i];
    if (ev->set_) {
      if (ev->mode_ == Event::Mode::AutoReset) ev->set_ = false;
      return static_cast<int>(i);
    }
  }
  if (timeoutMs == 0) return kWaitTimeout;

  Event::Waiter w;
  for (size_t i = 0; i < events.size(); ++i)
    events[i]->waiters_.push_back({&w, static_cast<int>(i)});

  auto done = [&] { return w.fired != kWaitTimeout; };
  if (timeoutMs == kInfinite) {
    w.cv.wait(g, done);
  } else {
    w.cv.wait_until(g, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), done);
  }
  for (Event* ev : events) {
    auto& ws = ev->waiters_;
    ws.erase(std::remove_if(ws.begin(), ws.end(), [&](const Event::Entry& e) { return e.waiter == &w; }),
             ws.end());
  }
  return w.fired;
}

}  // namespace platform
