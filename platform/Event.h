// Waitable events with the semantics the controller library was designed
// around: auto- or manual-reset, set, reset, pulse, and a wait on several
// events at once.  Every wait has a time-out and can be woken by a Set.
//
// Each event guards its own state; a waiting thread registers on each event
// it waits for and sleeps on a word of its own, which the event that
// releases it claims under the event's lock and wakes after that lock is
// released.  Waits on different events never meet on a shared lock.
//
// An event must outlive every wait on it and every Set, Reset or Pulse in
// progress on it.  A thread that woke from a wait on an event may free it at
// once: the thread that signalled it no longer touches it.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>

namespace platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr int kWaitTimeout = -1;

class Event {
 public:
  enum class Mode { AutoReset, ManualReset };

  explicit Event(Mode mode = Mode::AutoReset, bool initiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Signals the event.  A manual-reset event stays set and releases every
  // waiter; an auto-reset event releases one waiter, or stays set until one
  // comes.
  void Set();
  void Reset();
  // Releases the waiters waiting right now (all of them for manual reset, one
  // for auto reset) and leaves the event clear; nobody waiting, nothing happens.
  void Pulse();
  bool IsSet() const;

  // True when signalled within the time-out (ms, kInfinite for no end).
  bool Wait(uint32_t timeoutMs);


 private:
  friend int WaitAny(std::span<Event* const>, uint32_t);
  // One waiting thread's registration with one event; lives in the waiter's
  // stack frame.
  struct Link;
  struct Wakes;
  // Releases the waiters this signal reaches (every one, or the first one
  // not yet released by another event) and notes them in wakes; true when
  // one was released.  Under lock_.
  bool Release(bool all, Wakes& wakes);
  void Append(Link& link);
  void Unlink(Link& link);

  mutable std::mutex lock_;
  const Mode mode_;
  bool set_;                   // under lock_
  Link* first_ = nullptr;      // waiters in the order they came, under lock_
  Link* last_ = nullptr;
};

// Waits until one of the events is signalled; returns its index (the lowest
// when several are set at once) or kWaitTimeout.  An auto-reset event that
// ends the wait is consumed; the others are left as they were.
int WaitAny(std::span<Event* const> events, uint32_t timeoutMs);
inline int WaitAny(std::initializer_list<Event*> events, uint32_t timeoutMs) {
  return WaitAny(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
}

}  // namespace platform
