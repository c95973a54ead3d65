// Built into the shared library only: its GUI thread looks for a display,
// and the X error handlers go back to the program when the library unloads.
#include "platform/ui/Display.h"
#include "platform/ui/fltk/FltkBackend.h"

namespace {

__attribute__((constructor)) void WantDisplay() { platform::ui::SetDisplayWanted(true); }

// Runs after the library's own unload, which ends its GUI thread.
__attribute__((destructor(101))) void ReleaseDisplay() { platform::ui::fltk::ReleaseAtUnload(); }

}  // namespace
