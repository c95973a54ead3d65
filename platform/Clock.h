// The millisecond tick: a steady count that wraps like a 32-bit tick count,
// so that code comparing ticks by difference modulo 2^32 behaves as it must
// across the wrap.  And the wall clock: the real-time clock and its local
// breakdown, which the layers above format as they need.
#pragma once
#include <time.h>

#include <cstdint>

namespace platform {

uint32_t TickCount();
// Difference now - start taken modulo 2^32.
inline uint32_t TicksSince(uint32_t start) { return TickCount() - start; }
void SleepMs(uint32_t ms);
// Moves the tick by an offset, so tests can start just below the wrap.
void SetTickOffsetForTest(uint32_t offset);

// The system's real-time clock (seconds and nanoseconds since 1970, UTC).
timespec RealTimeNow();

// A wall-clock instant broken down in the local time zone: month 1..12, day
// 1..31, hour 0..23, second 0..60 (60 only in a leap second), millisecond
// 0..999.  All zero when the system cannot break the instant down.
struct LocalTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, msec = 0;
};
// The instant ts in the local time zone (the system's rules, $TZ included).
LocalTime LocalTimeAt(const timespec& ts);
// The local time now, to the millisecond.
LocalTime LocalTimeNow();

}  // namespace platform
