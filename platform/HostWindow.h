// Messages for the host program's main window.  The host's window is not
// ours to post to, so they go to a sink: the API installs one, tests install
// a recorder; with none the poster writes the event to the controller's log.
#pragma once
#include <cstdint>
#include <functional>

namespace platform {

// The line of a PP interface failed (hung up or broken).
inline constexpr uint32_t kWmLineFailure = 1024 + 414;  // WM_USER + 414

using HostWindowSink = std::function<void(uintptr_t wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

// Hands the message to the sink; false when no sink is set.  Runs on the
// calling thread; never throws.
bool PostHostWindowMessage(uintptr_t wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// Installs a sink (an empty one removes it) and returns the one it replaces.
HostWindowSink SetHostWindowSink(HostWindowSink sink);

}  // namespace platform
