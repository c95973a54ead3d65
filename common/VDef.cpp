#include "common/VDef.h"

#include "common/SysHelpers.h"

// One pump for the whole library: this name only forwards.
void PumpPendingMessages(uint32_t N) { PumpMessages(N); }
