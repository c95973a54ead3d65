/*
 * Answers whether the process has root's identity, asked afresh each call.
 */
#include "platform/Account.h"

#include <unistd.h>

namespace platform {

// A set-user-ID root program counts too, whoever started it.
bool RunsAsSuperUser() { return ::geteuid() == 0; }

}  // namespace platform
