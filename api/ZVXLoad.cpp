// Start-up and shut-down of the shared library: its load creates the
// library-wide state, its unload frees it.  Built into libZelvo64.so only,
// never into the static core, so programs that link the core start clean.
#include "api/Zelvo4U.h"
#include "commandsets/LanguageTexts.h"
#include "common/VDef.h"
#include "interfaces/VIo32.h"
#include "platform/MessageQueue.h"
#include "platform/Notice.h"
#include "platform/PortIO.h"
#include "platform/Thread.h"
#include "platform/ui/Headless.h"

namespace {

__attribute__((constructor)) void Zelvo64Load() {
  // The global data object reads its settings file first, as the common
  // definitions start before the library's own start-up.
  CreateGlobalData();
  Zelvo4Startup();
}

// Controllers are disconnected and the GUI thread ends while everything they
// use still lives.  An unload runs this before the library's static objects
// are destroyed, but a host that returns from main without unloading runs it
// after them: what it and the library's threads use is never destroyed by
// the exit (platform/NeverDestroyed.h).  An unload releases it here; the
// exit keeps it until the process is gone, since the exit stops none of the
// host's threads (one may be inside a call, connecting or disconnecting) and
// a thread given up on runs on.
__attribute__((destructor)) void Zelvo64Unload() {
  // A child of fork() that exits or unloads: the controllers, threads and
  // ports are its parent's, which closing or waking them here would harm,
  // and a lock a parent thread held would hold the child for ever.
  if (platform::InForkedChild()) return;
  const bool exiting = platform::ProcessExiting();
  Zelvo4Shutdown();
  // What the controllers raised is handed on; the notice thread ends before
  // the abandoned threads are waited for, so one of those that raises a
  // notice late starts nothing.
  platform::StopNotices();
  // No thread may run the library's code once it is unmapped: those given up
  // on are waited for.  At the process's exit the code stays until the end,
  // and the exit must not wait for a thread that does not end.
  platform::JoinAbandonedThreads(exiting ? 0 : platform::kInfinite);
  if (exiting) return;
  FreeGlobalData();
  // Nothing of the library runs any more: what it kept for its threads goes
  // with it.
  FreePortHandlers();
  platform::SetPortIO(nullptr);
  ReleaseLanguageTexts();
  platform::ui::ReleaseDefaultHeadless();
  platform::ReleaseMessageQueues();
}

}  // namespace
