// Who the process runs as, for the few choices that depend on it.
#pragma once

namespace platform {

// True when the process runs with the effective user id 0, the one account
// that may write every file and folder.  Never fails.
bool RunsAsSuperUser();

}  // namespace platform
