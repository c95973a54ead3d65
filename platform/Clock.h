// The millisecond tick: a steady count that wraps like a 32-bit tick count,
// so that code comparing ticks by difference modulo 2^32 behaves as it must
// across the wrap.
#pragma once
#include <cstdint>

namespace platform {

uint32_t TickCount();
// Difference now - start taken modulo 2^32.
inline uint32_t TicksSince(uint32_t start) { return TickCount() - start; }
void SleepMs(uint32_t ms);
// Moves the tick by an offset, so tests can start just below the wrap.
void SetTickOffsetForTest(uint32_t offset);

}  // namespace platform
