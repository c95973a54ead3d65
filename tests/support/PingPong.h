// The baseline of the latency benchmarks: a bare round trip between two
// threads on a condition variable, and the median of timed samples.
#pragma once

#include <vector>

namespace benchsupport {

// Median round trip in microseconds over `samples` ping-pongs (after a
// warm-up of 1000).
double PingPongUs(int samples);
// The median of the values (the vector is reordered).
double Median(std::vector<double> v);

}  // namespace benchsupport
