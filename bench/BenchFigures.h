// What the benchmarks share: latency sampled alternately with its baseline,
// the placement of the threads while it is, calls per second of several host
// threads, and the report: one line per figure with its measurement, its
// baseline, their ratio, the goal and whether the goal is met, then the goals
// missed.
#pragma once

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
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

// Where the threads of the process run while a latency is sampled.  Left to
// the scheduler, a latency ratio says more about placement than about code:
// on a virtual machine a pair of threads kept on one CPU hands off several
// times faster than a pair across two (waking an idle virtual CPU costs tens
// of microseconds), and which pair gets which changes from run to run.  So
// the measured calls and their baseline run with their threads placed alike:
// all on one CPU (what the code itself costs), or apart (what crossing CPUs
// costs): the caller apart from the thread it hands off to, or, against a
// peer (a simulated controller, a responder), the host side apart from the
// peer, as the real controller is.  Threads started later inherit the
// placement of the thread that starts them; place again after starting some.
class Placement {
 public:
  struct Layout {
    std::string name;
    int self;    // the calling thread
    int others;  // every other thread but the peer's
    int peer;    // the peer's threads
  };
  enum class Apart { Caller, Peer };

  Placement() {
    CPU_ZERO(&all_);
    if (::sched_getaffinity(0, sizeof all_, &all_) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &all_)) cpus_.push_back(cpu);
  }
  ~Placement() {
    for (pid_t tid : Threads()) ::sched_setaffinity(tid, sizeof all_, &all_);
  }
  Placement(const Placement&) = delete;
  Placement& operator=(const Placement&) = delete;

  // One CPU for everything, and (with two CPUs or more) the one layout
  // apart.  The last CPUs: the first one often takes the interrupts.
  std::vector<Layout> Layouts(Apart apart) const {
    std::vector<Layout> layouts;
    if (cpus_.empty()) return layouts;
    const int a = cpus_.back();
    layouts.push_back({"one CPU", a, a, a});
    if (cpus_.size() < 2) return layouts;
    const int b = cpus_[cpus_.size() - 2];
    if (apart == Apart::Caller) layouts.push_back({"caller apart", b, a, a});
    else layouts.push_back({"controller apart", b, b, a});
    return layouts;
  }

  // Places the calling thread, the peer's threads and all others.
  void Apply(const Layout& layout, const std::vector<pid_t>& peer = {}) {
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    for (pid_t tid : Threads()) {
      const bool isPeer = std::find(peer.begin(), peer.end(), tid) != peer.end();
      Pin(tid, tid == self ? layout.self : isPeer ? layout.peer : layout.others);
    }
  }

  // The threads of the process now.
  static std::vector<pid_t> Threads() {
    std::vector<pid_t> tids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec))
      tids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    return tids;
  }
  // The threads started since `before` was taken.
  static std::vector<pid_t> ThreadsSince(const std::vector<pid_t>& before) {
    std::vector<pid_t> started;
    for (pid_t tid : Threads())
      if (std::find(before.begin(), before.end(), tid) == before.end()) started.push_back(tid);
    return started;
  }

 private:
  static void Pin(pid_t tid, int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::sched_setaffinity(tid, sizeof one, &one);  // a thread that just ended: nothing to place
  }

  cpu_set_t all_;
  std::vector<int> cpus_;
};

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
    std::printf("%-58s %14s %14s %7s %9s  %s\n", "figure", "measured", "baseline", "ratio", "goal", "result");
    std::vector<std::string> missed;
    for (const Figure& f : figures_) {
      const double ratio = f.baseline > 0 ? f.measured / f.baseline : 0;
      const bool met = f.goal == Goal::AtMost ? ratio <= f.limit : ratio >= f.limit;
      if (!met) missed.push_back(f.name);
      std::printf("%-58s %14s %14s %7.2f %3s %5.2f  %s\n", f.name.c_str(), Value(f.measured, f.unit).c_str(),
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
