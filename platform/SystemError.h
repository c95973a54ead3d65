// The calling thread's last system error and the system's text for an error
// code, as message boxes that show a failed call need them.
#pragma once
#include <string>

namespace platform {

// The calling thread's last error code (errno).
int LastSystemError();
// The system's message text for code ("Unknown error <code>" for a code it
// does not know).  Safe from any thread.
std::string SystemErrorText(int code);

}  // namespace platform
