#include "execution/IsUserAdmin.h"

#include <atomic>

#include "platform/Account.h"

namespace {
// -1: ask the system; 0 or 1: the answer a test fixed.
std::atomic<int> g_fixedAnswer{-1};
}  // namespace

bool IsUserAdmin() {
  const int fixed = g_fixedAnswer.load(std::memory_order_relaxed);
  if (fixed >= 0) return fixed != 0;
  // The effective id decides what the process may write, which is what the
  // choice of the shared or the per-user settings file is about.
  return platform::RunsAsSuperUser();
}

void SetIsUserAdminForTest(std::optional<bool> answer) {
  g_fixedAnswer.store(answer ? (*answer ? 1 : 0) : -1, std::memory_order_relaxed);
}
