// What the benchmarks share: latency sampled alternately with its baseline,
// calls per second of several host threads, and the report: one line per
// figure with its measurement, its baseline, their ratio, the goal and
// whether the goal is met, then the goals missed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/PingPong.h"

namespace benchfig {

using Clock = std::chrono::steady_clock;

template <class Fn>
double Micros(Fn&& fn) {
  const auto a = Clock::now();
  fn();
  return std::chrono::duration<double, std::micro>(Clock::now() - a).count();
}

struct Medians {
  double measured;
  double baseline;
};

// Median times (us) of measured() and baseline(), taken in turn (the order
// swapped every sample) after a warm-up of each, so that whatever the
// machine does meanwhile hits both alike.
template <class M, class B>
Medians Interleaved(int samples, M&& measured, B&& baseline) {
  for (int i = 0; i < 500; ++i) {
    measured();
    baseline();
  }
  std::vector<double> m, b;
  m.reserve(samples);
  b.reserve(samples);
  for (int i = 0; i < samples; ++i) {
    if (i % 2 == 0) {
      m.push_back(Micros(measured));
      b.push_back(Micros(baseline));
    } else {
      b.push_back(Micros(baseline));
      m.push_back(Micros(measured));
    }
  }
  return {benchsupport::Median(std::move(m)), benchsupport::Median(std::move(b))};
}

// Calls per second of `hosts` threads that each run call(h) in a loop for
// about durationMs.  A rate swings with where the scheduler puts the threads
// and with what else runs; benchmarks take the best of a few rounds, since
// interference only ever lowers it.
template <class Call>
double CallsPerSecond(int hosts, int durationMs, Call&& call) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, stop{false};
  std::atomic<long long> calls{0};
  std::vector<std::thread> threads;
  for (int h = 0; h < hosts; ++h)
    threads.emplace_back([&, h] {
      ++ready;
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      long long n = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        call(h);
        ++n;
      }
      calls += n;
    });
  while (ready.load() < hosts) std::this_thread::yield();
  const auto a = Clock::now();
  go.store(true, std::memory_order_release);
  std::this_thread::sleep_for(std::chrono::milliseconds(durationMs));
  stop = true;
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - a).count();
  return static_cast<double>(calls.load()) / seconds;
}

inline double Best(const std::vector<double>& v) {
  double best = 0;
  for (double x : v) best = x > best ? x : best;
  return best;
}

enum class Goal { AtMost, AtLeast };

class Report {
 public:
  // ratio = measured / baseline; the goal bounds the ratio.
  void Add(std::string name, double measured, double baseline, std::string unit, Goal goal, double limit) {
    figures_.push_back({std::move(name), measured, baseline, std::move(unit), goal, limit});
  }

  // Prints every figure and the goals missed; returns how many were.
  int Print() const {
    std::printf("%-52s %14s %14s %7s %9s  %s\n", "figure", "measured", "baseline", "ratio", "goal", "result");
    std::vector<std::string> missed;
    for (const Figure& f : figures_) {
      const double ratio = f.baseline > 0 ? f.measured / f.baseline : 0;
      const bool met = f.goal == Goal::AtMost ? ratio <= f.limit : ratio >= f.limit;
      if (!met) missed.push_back(f.name);
      std::printf("%-52s %14s %14s %7.2f %3s %5.2f  %s\n", f.name.c_str(), Value(f.measured, f.unit).c_str(),
                  Value(f.baseline, f.unit).c_str(), ratio, f.goal == Goal::AtMost ? "<=" : ">=", f.limit,
                  met ? "met" : "MISSED");
    }
    if (missed.empty()) {
      std::printf("goals missed: none of %zu\n", figures_.size());
    } else {
      std::printf("goals missed: %zu of %zu:", missed.size(), figures_.size());
      for (const std::string& name : missed) std::printf(" [%s]", name.c_str());
      std::printf("\n");
    }
    std::fflush(stdout);
    return static_cast<int>(missed.size());
  }

 private:
  struct Figure {
    std::string name;
    double measured;
    double baseline;
    std::string unit;
    Goal goal;
    double limit;
  };
  static std::string Value(double v, const std::string& unit) {
    char buf[64];
    std::snprintf(buf, sizeof buf, v >= 1000 ? "%.0f %s" : "%.2f %s", v, unit.c_str());
    return buf;
  }
  std::vector<Figure> figures_;
};

// The scaling figures: calls per second of 8 and of 32 hosts, each on its own
// controller, against one host on one (rate(hosts) measures one of them),
// best of rounds, the three sizes taken in turn within each round.
template <class Rate>
void AddScaling(Report& report, const std::string& prefix, int rounds, Rate&& rate) {
  std::vector<double> one, eight, thirtyTwo;
  for (int round = 0; round < rounds; ++round) {
    one.push_back(rate(1));
    eight.push_back(rate(8));
    thirtyTwo.push_back(rate(32));
  }
  const double oneRate = Best(one);
  report.Add(prefix + "8 host threads on 8 controllers (vs 1 on 1)", Best(eight), oneRate, "/s", Goal::AtLeast, 6);
  report.Add(prefix + "32 host threads on 32 controllers (vs 1 on 1)", Best(thirtyTwo), oneRate, "/s",
             Goal::AtLeast, 6);
}

}  // namespace benchfig
