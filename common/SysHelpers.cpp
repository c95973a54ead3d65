#include "common/SysHelpers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/MessageQueue.h"
#include "platform/Paths.h"
#include "platform/ui/Backend.h"

namespace {
// Time of the last throttled pass, shared by all threads.
std::atomic<uint32_t> g_lastThrottledPass{0};
}  // namespace

void PumpMessages(uint32_t N) {
  uint64_t count = 0;
  platform::Message m;
  while (platform::FetchMessage(m, true)) {
    if (m.message == platform::kWmQuit) {
      platform::PostQuit(0);
    } else {
      platform::DeliverMessage(m);
    }
    if (++count > N) break;
  }
  // The window layer's own events (its timers) count as messages too.
  // Counted wide: N + 1 must not wrap for the largest N.
  if (count <= N) {
    const uint64_t rest = uint64_t{N} + 1 - count;
    platform::ui::ProcessEvents(static_cast<int>(std::min<uint64_t>(rest, INT32_MAX)));
  }
}

void ProcessMessagesThrottled(uint32_t N) {
  uint32_t last = g_lastThrottledPass.load();
  if (platform::TickCount() - last <= 500) return;
  // Only one thread takes a given pass.
  if (!g_lastThrottledPass.compare_exchange_strong(last, platform::TickCount())) return;
  platform::SleepMs(1);
  g_lastThrottledPass = platform::TickCount();
  PumpMessages(N);
}

void DelayProcessMessages(uint32_t ms) {
  const uint32_t start = platform::TickCount();
  platform::Event& arrived = platform::MessageArrivedEvent();
  for (;;) {
    PumpMessages(10000);
    const uint32_t elapsed = platform::TicksSince(start);
    if (elapsed > ms) return;
    // Sleep until a message comes or the time is up, instead of spinning;
    // computed wide so that the longest delay never turns into kInfinite.
    const uint64_t rest = uint64_t{ms} - elapsed + 1;
    arrived.Wait(static_cast<uint32_t>(std::min<uint64_t>(rest, platform::kInfinite - 1)));
  }
}

uint64_t GetTickCountMs() { return platform::TickCount(); }

bool FileExistsByFindFirst(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (base >= name.size() || name[base] == '.') return false;
  struct stat st{};
  return platform::Files().StatPath(name.c_str(), &st, true) == 0 && S_ISREG(st.st_mode);
}

std::string GetExePath() { return platform::ExeFolder(); }

std::string GetSpecialFolder(int csidl, bool create) {
  if (csidl != CSIDL_COMMON_APPDATA) return {};
  std::string folder = platform::DataHomeFolder();
  if (create && !folder.empty()) platform::CreateFolderTree(folder, 0700);
  return folder;
}

std::string GetCommonAppDataFolder(bool create) { return GetSpecialFolder(CSIDL_COMMON_APPDATA, create); }

std::string GetCommonAppDataDir() { return platform::CommonDataFolder(true); }

void TraceMark(const std::string&) {}
