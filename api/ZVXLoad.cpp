// Start-up and shut-down of the shared library: its load creates the
// library-wide state, its unload frees it.  Built into libZelvo64.so only,
// never into the static core, so programs that link the core start clean.
#include "api/Zelvo4U.h"
#include "commandsets/LanguageTexts.h"
#include "common/VDef.h"
#include "platform/MessageQueue.h"
#include "platform/ui/Headless.h"

namespace {

__attribute__((constructor)) void Zelvo64Load() {
  // The global data object reads its settings file first, as the common
  // definitions start before the library's own start-up.
  CreateGlobalData();
  Zelvo4Startup();
}

// Runs before the library's static objects are destroyed: controllers are
// disconnected and the GUI thread ends while everything they use still lives.
__attribute__((destructor)) void Zelvo64Unload() {
  Zelvo4Shutdown();
  FreeGlobalData();
  // Nothing of the library runs any more: what it keeps for threads that end
  // at process exit goes with it.
  ReleaseLanguageTexts();
  platform::ui::ReleaseDefaultHeadless();
  platform::ReleaseMessageQueues();
}

}  // namespace
