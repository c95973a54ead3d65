// The common definitions: the global data object and the message pump the
// device interfaces call while they wait.  (The global data object joins this
// unit when the settings file class is built.)
#pragma once
#include <cstdint>

// Handles the messages waiting for the calling thread, at most N + 1; the
// same routine as PumpMessages, under the name the device interfaces use.
void PumpPendingMessages(uint32_t N);
