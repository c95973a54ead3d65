#include "platform/Event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace platform {

namespace {

// A waiter's word: kPending while it waits, then the index of the event that
// released it, or kGaveUp once its time-out has passed.  Exactly one of the
// events it waits on, or its own time-out, changes the word, by one
// compare-and-swap.
constexpr int kPending = -1;
constexpr int kGaveUp = -2;
using Word = std::atomic<int>;
static_assert(sizeof(Word) == sizeof(int) && Word::is_always_lock_free);

int* FutexAddress(Word* w) { return reinterpret_cast<int*>(w); }

// Sleeps while *w holds kPending, at most until deadline (CLOCK_MONOTONIC;
// null: no end).  May return early; the caller looks at the word again.
void FutexWait(Word* w, const timespec* deadline) {
  ::syscall(SYS_futex, FutexAddress(w), FUTEX_WAIT_BITSET_PRIVATE, kPending, deadline, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

// Wakes the thread sleeping on w.  The word may be gone by now (its waiter
// saw the new value and left); waking an address nobody sleeps on does
// nothing, and whoever sleeps there later takes the wake as spurious.
void FutexWake(Word* w) { ::syscall(SYS_futex, FutexAddress(w), FUTEX_WAKE_PRIVATE, 1); }

timespec DeadlineAfter(uint32_t ms) {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += static_cast<time_t>(ms / 1000);
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_nsec -= 1000000000L;
    ++t.tv_sec;
  }
  return t;
}

bool Passed(const timespec& deadline) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

}  // namespace

struct Event::Link {
  Word* word = nullptr;
  int index = 0;
  Link* prev = nullptr;
  Link* next = nullptr;
};

// The waiters a signal released, woken once the event's lock is released.
// Should more be released than it holds, the rest are woken at once, still
// under the lock (which keeps their words alive).
struct Event::Wakes {
  static constexpr int kHeld = 16;
  Word* words[kHeld];
  int n = 0;
  void Add(Word* w) {
    if (n < kHeld)
      words[n++] = w;
    else
      FutexWake(w);
  }
  void WakeAll() {
    for (int i = 0; i < n; ++i) FutexWake(words[i]);
  }
};

Event::Event(Mode mode, bool initiallySet) : mode_(mode), set_(initiallySet) {}

Event::~Event() = default;

void Event::Append(Link& link) {
  link.prev = last_;
  link.next = nullptr;
  if (last_)
    last_->next = &link;
  else
    first_ = &link;
  last_ = &link;
}

void Event::Unlink(Link& link) {
  if (link.prev)
    link.prev->next = link.next;
  else
    first_ = link.next;
  if (link.next)
    link.next->prev = link.prev;
  else
    last_ = link.prev;
  link.prev = link.next = nullptr;
}

bool Event::Release(bool all, Wakes& wakes) {
  bool released = false;
  for (Link* l = first_; l; l = l->next) {
    int expected = kPending;
    // A waiter released by another of its events, or gone past its time-out,
    // is skipped: it is not waiting any more.
    if (!l->word->compare_exchange_strong(expected, l->index, std::memory_order_acq_rel)) continue;
    wakes.Add(l->word);
    released = true;
    if (!all) break;
  }
  return released;
}

void Event::Set() {
  Wakes wakes;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (mode_ == Mode::ManualReset) {
      set_ = true;
      Release(true, wakes);
    } else if (!Release(false, wakes)) {
      set_ = true;  // nobody took it: stays set for the next wait
    }
  }
  wakes.WakeAll();
}

void Event::Reset() {
  std::lock_guard<std::mutex> g(lock_);
  set_ = false;
}

void Event::Pulse() {
  Wakes wakes;
  {
    std::lock_guard<std::mutex> g(lock_);
    Release(mode_ == Mode::ManualReset, wakes);
    set_ = false;
  }
  wakes.WakeAll();
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> g(lock_);
  return set_;
}

bool Event::Wait(uint32_t timeoutMs) {
  Event* self = this;
  return WaitAny(std::span<Event* const>(&self, 1), timeoutMs) == 0;
}

int WaitAny(std::span<Event* const> events, uint32_t timeoutMs) {
  const size_t count = events.size();
  if (timeoutMs == 0) {
    for (size_t i = 0; i < count; ++i) {
      Event* ev = events[i];
      std::lock_guard<std::mutex> g(ev->lock_);
      if (ev->set_) {
        if (ev->mode_ == Event::Mode::AutoReset) ev->set_ = false;
        return static_cast<int>(i);
      }
    }
    return kWaitTimeout;
  }

  Word word{kPending};
  // Registrations live here; a long list of events is rare.
  constexpr size_t kInline = 8;
  Event::Link inlineLinks[kInline];
  std::unique_ptr<Event::Link[]> moreLinks;
  Event::Link* links = inlineLinks;
  if (count > kInline) {
    moreLinks = std::make_unique<Event::Link[]>(count);
    links = moreLinks.get();
  }

  // Register in index order.  An event found set is taken unless an earlier
  // one has released us meanwhile (it then stays as it is); either way the
  // later events need no registration.
  size_t registered = 0;
  for (size_t i = 0; i < count && word.load(std::memory_order_acquire) == kPending; ++i) {
    Event* ev = events[i];
    std::lock_guard<std::mutex> g(ev->lock_);
    if (ev->set_) {
      int expected = kPending;
      if (word.compare_exchange_strong(expected, static_cast<int>(i), std::memory_order_acq_rel) &&
          ev->mode_ == Event::Mode::AutoReset)
        ev->set_ = false;
      break;
    }
    links[i].word = &word;
    links[i].index = static_cast<int>(i);
    ev->Append(links[i]);
    registered = i + 1;
  }

  if (word.load(std::memory_order_acquire) == kPending) {
    const bool bounded = timeoutMs != kInfinite;
    const timespec deadline = bounded ? DeadlineAfter(timeoutMs) : timespec{};
    for (;;) {
      if (word.load(std::memory_order_acquire) != kPending) break;
      if (bounded && Passed(deadline)) {
        int expected = kPending;
        // Lost against a release: that release counts, the time-out does not.
        word.compare_exchange_strong(expected, kGaveUp, std::memory_order_acq_rel);
        break;
      }
      FutexWait(&word, bounded ? &deadline : nullptr);
    }
  }

  // Once out of every list no signal reaches the word any more, and this
  // frame may end.
  for (size_t i = 0; i < registered; ++i) {
    Event* ev = events[i];
    std::lock_guard<std::mutex> g(ev->lock_);
    ev->Unlink(links[i]);
  }
  const int result = word.load(std::memory_order_acquire);
  return result >= 0 ? result : kWaitTimeout;
}

}  // namespace platform
