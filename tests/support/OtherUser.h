// The user that tests switch a child process to when they need someone other
// than the one running them ("nobody"); switching needs root.
#pragma once
#include <sys/types.h>

namespace testsupport {

inline constexpr uid_t kOtherUser = 65534;

}  // namespace testsupport
