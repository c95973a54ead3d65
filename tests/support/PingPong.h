// The baseline of the latency benchmarks: the plainest hand-off from one
// thread to another and back, on two condition variables, each notified
// after its lock is released.  One round trip at a time, so that a benchmark
// interleaves it with the calls it measures and drift of the machine hits
// both alike.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace benchsupport {

class HandOff {
 public:
  HandOff();   // starts the partner thread
  ~HandOff();  // stops and joins it
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;

  // Wakes the partner, which wakes this thread back.
  void RoundTrip();

 private:
  enum class Turn { Caller, Partner, Stop };
  std::mutex lock_;
  std::condition_variable toPartner_;
  std::condition_variable toCaller_;
  Turn turn_ = Turn::Caller;
  std::thread partner_;
};

// The median of the values (the vector is reordered).
double Median(std::vector<double> v);

}  // namespace benchsupport
