/*
 * Measures nothing itself: it passes a turn between the caller and a partner thread under one
 * mutex, one caller at a time, and picks medians.
 */
#include "support/PingPong.h"

#include <algorithm>

namespace benchsupport {

// Takes the element at size / 2, so 4, 1, 3, 2 gives 3; an empty vector gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

HandOff::HandOff() {
  partner_ = std::thread([this] {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
      // The turn is tested before sleeping, so a notify sent before this wait began is not lost.
      toPartner_.wait(g, [this] { return turn_ != Turn::Caller; });
      if (turn_ == Turn::Stop) return;
      turn_ = Turn::Caller;
      g.unlock();
      toCaller_.notify_one();
      g.lock();
    }
  });
}

HandOff::~HandOff() {
  {
    std::lock_guard<std::mutex> g(lock_);
    turn_ = Turn::Stop;
  }
  toPartner_.notify_one();
  partner_.join();
}

void HandOff::RoundTrip() {
  {
    std::lock_guard<std::mutex> g(lock_);
    turn_ = Turn::Partner;
  }
  toPartner_.notify_one();
  std::unique_lock<std::mutex> g(lock_);
  toCaller_.wait(g, [this] { return turn_ == Turn::Caller; });
}

}  // namespace benchsupport
