// Built into the shared library only: its GUI thread looks for a display,
// and the X error handlers go back to the program when the library unloads.
#include <dlfcn.h>

#include "platform/Thread.h"
#include "platform/ui/Display.h"
#include "platform/ui/fltk/FltkBackend.h"

namespace {

// The toolkit makes its display device and driver as its own library starts
// and keeps them for the life of the process.  A host that has no toolkit
// of its own would have it unloaded with us, and that memory would stay
// behind with nothing pointing at it: the toolkit's library is held for the
// process instead (the handle is never closed).
void HoldToolkitForTheProcess() {
  Dl_info info;
  if (dladdr(platform::ui::fltk::ToolkitCode(), &info) == 0 || info.dli_fname == nullptr) return;
  (void)dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

__attribute__((constructor)) void WantDisplay() {
  platform::ui::SetDisplayWanted(true);
  HoldToolkitForTheProcess();
}

// Runs after the library's own unload, which ends its GUI thread.  At the
// process's exit the back end stays until the process is gone: a GUI thread
// the exit gave up on may still draw, and other threads may be inside it.
__attribute__((destructor(101))) void ReleaseDisplay() {
  if (platform::ProcessExiting()) return;
  platform::ui::fltk::ReleaseAtUnload();
}

}  // namespace
