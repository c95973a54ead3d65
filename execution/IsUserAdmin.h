// The administrator test that decides which settings file the protocol
// window uses.  On Linux an administrator is a process running with
// effective user id 0; a test can fix the answer.
#pragma once
#include <optional>

// True when the current user counts as an administrator.  Never fails.
bool IsUserAdmin();

// Fixes the answer of IsUserAdmin for tests; nullopt asks the system again.
void SetIsUserAdminForTest(std::optional<bool> answer);
