#include "platform/ThreadId.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace platform {

namespace {
std::atomic<int> g_loaderTid{0};

// Runs when the library (or a program linking the core) is loaded, on the
// loading thread.
__attribute__((constructor)) void RecordLoaderThread() { g_loaderTid = CurrentThreadId(); }
}  // namespace

int CurrentThreadId() {
  thread_local int tid = static_cast<int>(::syscall(SYS_gettid));
  return tid;
}

int LoaderThreadId() { return g_loaderTid.load(); }

bool IsLoaderThread() { return CurrentThreadId() == g_loaderTid.load(); }

void SetLoaderThreadIdForTest(int tid) { g_loaderTid = tid; }

}  // namespace platform
