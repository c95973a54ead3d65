/*
 * Reads the steady clock for ticks and the real-time clock for dates; g_offset shifts only the
 * tick, so local times are unaffected by it.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace platform {

namespace {
std::atomic<uint32_t> g_offset{0};
}

uint32_t TickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
  // Keeps the low 32 bits: 4294967301 ms with no offset gives 5.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms)) + g_offset.load();
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void SetTickOffsetForTest(uint32_t offset) { g_offset = offset; }

timespec RealTimeNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ts;
}

LocalTime LocalTimeAt(const timespec& ts) {
  std::tm tm{};
  if (::localtime_r(&ts.tv_sec, &tm) == nullptr) return {};
  // Whole milliseconds, cut off rather than rounded: 987654321 ns gives 987.
  long ms = ts.tv_nsec / 1'000'000;
  if (ms < 0) ms = 0;
  if (ms > 999) ms = 999;
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms)};
}

LocalTime LocalTimeNow() { return LocalTimeAt(RealTimeNow()); }

}  // namespace platform
