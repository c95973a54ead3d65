// Waitable events with the semantics the controller library was designed
// around: auto- or manual-reset, set, reset, pulse, and a wait on several
// events at once.  Every wait has a time-out and can be woken by a Set.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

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
  struct Waiter;
  struct Entry {
    Waiter* waiter;
    int index;
  };
  bool Fire(const Entry& e);

  Mode mode_;
  bool set_;
  std::vector<Entry> waiters_;
};

// Waits until one of the events is signalled; returns its index (the lowest
// when several are set at once) or kWaitTimeout.  An auto-reset event that
// ends the wait is consumed; the others are left as they were.
int WaitAny(std::span<Event* const> events, uint32_t timeoutMs);
inline int WaitAny(std::initializer_list<Event*> events, uint32_t timeoutMs) {
  return WaitAny(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
}

}  // namespace platform
