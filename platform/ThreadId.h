// Thread identities: kernel thread ids, and the thread that loaded the
// library (the one whose waits keep the host's window messages flowing).
#pragma once

namespace platform {

// gettid() of the calling thread; never 0.
int CurrentThreadId();
// The thread that ran the library's start-up.
int LoaderThreadId();
bool IsLoaderThread();
// For tests that need another thread to count as the loader.
void SetLoaderThreadIdForTest(int tid);

}  // namespace platform
