/*
 * Keeps the window order, the active form, the timers and the dialogs' requests in memory and
 * draws nothing. The order is one list from front to back, top-most entries before normal ones,
 * and each placement takes the form out and puts it in again. One mutex guards this state; dialog
 * answers and timer handlers run after it is released, so they may call back in here.
 */
#include "platform/ui/Headless.h"

#include <algorithm>
#include <utility>

#include "platform/Clock.h"
#include "platform/ThreadId.h"
#include "platform/ui/Widgets.h"

namespace platform::ui {

// A new window opens in front of the normal ones.
void HeadlessBackend::FormCreated(Form& form) { PlaceTopOfNormal(form); }

void HeadlessBackend::FormDestroyed(Form& form) {
  std::lock_guard lock(mutex_);
  Unlink(form);
  if (active_ == &form) active_ = nullptr;
}

void HeadlessBackend::FormChanged(Form& form, Change what) {
  // A hidden window cannot stay the active one.
  if (what != Change::Visibility || form.Visible()) return;
  std::lock_guard lock(mutex_);
  if (active_ == &form) active_ = nullptr;
}

WindowHandle HeadlessBackend::CreateHandle(Form&) {
  std::lock_guard lock(mutex_);
  return nextHandle_++;
}

// Takes no lock itself: the caller holds the mutex of the list's owner.
void HeadlessBackend::Unlink(const Form& form) {
  std::erase_if(order_, [&](const OrderEntry& e) { return e.form == &form; });
}

// Unlinking comes first, so a form has one entry and the erase cannot invalidate pos. With T1, T2,
// N1 in the list, a normal form goes before N1 and a top-most one before T1; without normal
// entries a normal form goes to the end.
void HeadlessBackend::InsertFrontOfBand(Form& form, Band band) {
  Unlink(form);
  auto pos = order_.begin();
  if (band == Band::Normal) {
    pos = std::find_if(order_.begin(), order_.end(),
                       [](const OrderEntry& e) { return e.band == Band::Normal; });
  }
  order_.insert(pos, {&form, band});
}

void HeadlessBackend::BringToFront(Form& form) {
  std::lock_guard lock(mutex_);
  InsertFrontOfBand(form, form.GetBand());
  if (form.Visible()) active_ = &form;
}

void HeadlessBackend::PlaceTopMost(Form& form) {
  std::lock_guard lock(mutex_);
  InsertFrontOfBand(form, Band::TopMost);
}

void HeadlessBackend::PlaceBottom(Form& form) {
  std::lock_guard lock(mutex_);
  Unlink(form);
  // Entered as normal even if it was top-most, since a top-most entry behind normal ones would
  // break the band order.
  order_.push_back({&form, Band::Normal});
}

void HeadlessBackend::PlaceTopOfNormal(Form& form) {
  std::lock_guard lock(mutex_);
  InsertFrontOfBand(form, Band::Normal);
}

bool HeadlessBackend::IsActive(const Form& form) const {
  std::lock_guard lock(mutex_);
  return active_ == &form;
}

std::optional<std::string> HeadlessBackend::RunSaveDialog(const SaveDialogRequest& request) {
  SaveAnswer answer;
  {
    std::lock_guard lock(mutex_);
    saveRequests_.push_back(request);
    answer = saveAnswer_;
  }
  if (!answer) return std::nullopt;
  return answer(request);
}

bool HeadlessBackend::AskConfirmation(const ConfirmRequest& request) {
  ConfirmAnswer answer;
  {
    std::lock_guard lock(mutex_);
    confirmRequests_.push_back(request);
    answer = confirmAnswer_;
  }
  return answer ? answer(request) : false;
}

void HeadlessBackend::ShowMessage(const std::string& text) {
  std::lock_guard lock(mutex_);
  messages_.push_back(text);
}

// A change restarts the interval: a 100 ms timer changed 60 ms after firing is next due 100 ms
// after the change.
void HeadlessBackend::TimerChanged(Timer& timer) {
  std::lock_guard lock(mutex_);
  for (auto& e : timers_) {
    if (e.timer == &timer) {
      e.lastFired = TickCount();
      return;
    }
  }
  timers_.push_back({&timer, TickCount()});
}

void HeadlessBackend::TimerDestroyed(Timer& timer) {
  std::lock_guard lock(mutex_);
  std::erase_if(timers_, [&](const TimerEntry& e) { return e.timer == &timer; });
}

int HeadlessBackend::ProcessEvents(int maxEvents) {
  const int self = CurrentThreadId();
  int handled = 0;
  while (handled < maxEvents) {
    // One due timer at a time: a handler may create or free timers.
    Timer* due = nullptr;
    {
      std::lock_guard lock(mutex_);
      const uint32_t now = TickCount();
      for (auto& e : timers_) {
        if (e.timer->OwnerThread() != self || !e.timer->Enabled() || e.timer->Interval() == 0) {
          continue;
        }
        if (now - e.lastFired >= e.timer->Interval()) {
          // Missed intervals are not made up: a 100 ms timer first looked at after 350 ms fires
          // once, then waits another 100.
          e.lastFired = now;
          due = e.timer;
          break;
        }
      }
    }
    if (!due) break;
    due->Fire();
    ++handled;
  }
  return handled;
}

void HeadlessBackend::SetSaveAnswer(SaveAnswer answer) {
  std::lock_guard lock(mutex_);
  saveAnswer_ = std::move(answer);
}

std::vector<SaveDialogRequest> HeadlessBackend::SaveRequests() const {
  std::lock_guard lock(mutex_);
  return saveRequests_;
}

void HeadlessBackend::SetConfirmAnswer(ConfirmAnswer answer) {
  std::lock_guard lock(mutex_);
  confirmAnswer_ = std::move(answer);
}

std::vector<ConfirmRequest> HeadlessBackend::ConfirmRequests() const {
  std::lock_guard lock(mutex_);
  return confirmRequests_;
}

std::vector<std::string> HeadlessBackend::TakeMessages() {
  std::lock_guard lock(mutex_);
  return std::exchange(messages_, {});
}

std::vector<const Form*> HeadlessBackend::WindowOrder() const {
  std::lock_guard lock(mutex_);
  std::vector<const Form*> forms;
  for (const auto& e : order_) forms.push_back(e.form);
  return forms;
}

// Clears only the dialogs' answers and the records; window order, active form, timers and the next
// handle stay.
void HeadlessBackend::ResetForTest() {
  std::lock_guard lock(mutex_);
  saveAnswer_ = nullptr;
  saveRequests_.clear();
  confirmAnswer_ = nullptr;
  confirmRequests_.clear();
  messages_.clear();
}

// The two mutexes are held one after the other, never together, so hand-overs in opposite
// directions cannot deadlock.
void HeadlessBackend::HandOverTo(HeadlessBackend& other) {
  if (&other == this) return;
  std::vector<OrderEntry> order;
  std::vector<TimerEntry> timers;
  {
    std::lock_guard lock(mutex_);
    order.swap(order_);
    timers.swap(timers_);
    active_ = nullptr;
  }
  std::lock_guard lock(other.mutex_);
  // Behind the other's own windows, in their order.
  for (const auto& e : order) {
    other.Unlink(*e.form);
    if (e.band == Band::TopMost) {
      // Going in before the first normal entry keeps the arrivals in sequence: T1, N1 taking over
      // T2, T3, N2 becomes T1, T2, T3, N1, N2.
      auto pos = std::find_if(other.order_.begin(), other.order_.end(),
                              [](const OrderEntry& o) { return o.band == Band::Normal; });
      other.order_.insert(pos, e);
    } else {
      other.order_.push_back(e);
    }
  }
  for (const auto& t : timers) {
    // A timer already known there keeps its entry; the others bring their lastFired along, so
    // their intervals run on.
    if (std::none_of(other.timers_.begin(), other.timers_.end(),
                     [&](const TimerEntry& o) { return o.timer == t.timer; })) {
      other.timers_.push_back(t);
    }
  }
}

}  // namespace platform::ui
