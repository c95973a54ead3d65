// Cost of the library's number texts against the standard library's shortest
// round-trip conversion, which does no rounding work of its own; the protocol
// writer and every controller line go through these texts.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/NumberText.h"

namespace {

// One set shared by the benchmarks that format numbers and by the timing in main, so their figures
// compare like with like. It mixes short decimals with values such as 0.1 + 0.2, whose shortest
// round-trip text needs 17 digits.
const std::vector<double>& Values() {
  static const std::vector<double> values = {0.5,     1000,      1.23456,  1.234567, -1.23456, 12345678,
                                             0.00005, 1e-6,      0.03125,  12.25,    -250.125, 3.14159265358979,
                                             40.0,    0.1 + 0.2, 123456.7, 1e-9};
  return values;
}

void BaselineToChars(benchmark::State& state) {
  // The shortest form of a double takes at most 24 characters, so the conversion cannot run out of
  // room and r.ec needs no check.
  char buf[64];
  for (auto _ : state) {
    for (double v : Values()) {
      auto r = std::to_chars(buf, buf + sizeof buf, v);
      benchmark::DoNotOptimize(r.ptr);
    }
  }
  // Counts numbers rather than passes: with 16 values, 1000 iterations report 16000 items.
  state.SetItemsProcessed(state.iterations() * static_cast<long>(Values().size()));
}
BENCHMARK(BaselineToChars);

void ControllerText(benchmark::State& state) {
  for (auto _ : state) {
    for (double v : Values()) benchmark::DoNotOptimize(ExtToStr44(v));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(Values().size()));
}
BENCHMARK(ControllerText);

void ProtocolText(benchmark::State& state) {
  for (auto _ : state) {
    for (double v : Values()) benchmark::DoNotOptimize(numtext::General(v));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(Values().size()));
}
BENCHMARK(ProtocolText);

void ParseReplyNumber(benchmark::State& state) {
  const char* texts[] = {"1.5000", "-12.2500", "0.0000", "12345678.0000", "3.1416"};
  for (auto _ : state) {
    for (const char* t : texts) {
      double v = 0;
      benchmark::DoNotOptimize(numtext::TryParseFloat(t, v));
    }
  }
  // The 5 is the length of texts; change both together or the reported rate is off.
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(ParseReplyNumber);

// Times f by hand over whole passes, so that main gets plain numbers it can divide. With 16 values
// a run makes 320000 calls; 32 ms in total gives 100 ns per value.
template <typename F>
double NanosPerValue(F&& f) {
  constexpr int kRounds = 20000;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    for (double v : Values()) f(v);
  }
  std::chrono::duration<double, std::nano> d = std::chrono::steady_clock::now() - start;
  return d.count() / (kRounds * static_cast<double>(Values().size()));
}

}  // namespace

int main(int argc, char** argv) {
  // Must precede the run: it takes the benchmark flags out of argc and argv.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  char buf[64];
  // The divisor of both ratios below: 50 ns here and 100 ns for ExtToStr44 print as ratio 2.0.
  double base = NanosPerValue([&](double v) { benchmark::DoNotOptimize(std::to_chars(buf, buf + 64, v).ptr); });
  double ext = NanosPerValue([](double v) { benchmark::DoNotOptimize(ExtToStr44(v)); });
  double gen = NanosPerValue([](double v) { benchmark::DoNotOptimize(numtext::General(v)); });
  std::printf("to_chars shortest %.1f ns, ExtToStr44 %.1f ns (ratio %.1f), General %.1f ns (ratio %.1f)\n", base, ext,
              ext / base, gen, gen / base);
  return 0;
}
