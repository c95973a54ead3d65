// Small routines over the system that every layer shares: pumping the calling
// thread's messages while it waits, the millisecond tick, ending a thread that
// will not stop, and the host program's and the common data folders.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Thread.h"

// Handles the messages waiting for the calling thread: at most N + 1 per
// call.  A quit is not handled but posted again, so the thread's own message
// loop still sees it.
void PumpMessages(uint32_t N);
// PumpMessages at most once per 500 ms, counted over all threads.
void ProcessMessagesThrottled(uint32_t N);
// Waits ms milliseconds while handling the calling thread's messages.
void DelayProcessMessages(uint32_t ms);

// The system's 32-bit millisecond tick, widened without change.
uint64_t GetTickCountMs();

// KillThread (platform/Thread.h): the thread registry below this layer
// ends its threads with it too.

// True when name is an existing regular file that is not hidden (its last
// part does not start with "."); folders are not found.
bool FileExistsByFindFirst(const std::string& name);

// The host program's folder with a trailing "/".
std::string GetExePath();

// The folder identifier of the common application-data folder.
inline constexpr int CSIDL_COMMON_APPDATA = 0x23;
// The folder of a known identifier, created (mode 0700) when create is set.
// CSIDL_COMMON_APPDATA is the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share); any other identifier gives the empty text.
std::string GetSpecialFolder(int csidl, bool create);
// GetSpecialFolder(CSIDL_COMMON_APPDATA, create).
std::string GetCommonAppDataFolder(bool create);
// The library's common data folder with a trailing "/", created when missing:
// $ZELVO4_COMMON_DATA when set, else GetCommonAppDataFolder + "/Vesk/Zelvo4/".
std::string GetCommonAppDataDir();

// A mark for tracing start-up; does nothing.
void TraceMark(const std::string& text);
