#include "platform/Thread.h"

#include <cxxabi.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/NeverDestroyed.h"
#include "platform/ThreadId.h"

namespace platform {

namespace {

struct Abandoned {
  std::thread thread;
  std::shared_ptr<Event> done;  // kept apart from the thread's own share
};

struct AbandonedList {
  std::mutex lock;
  std::vector<Abandoned> threads;
};

// Never destroyed: the exit may run after the library's statics are gone;
// the unload empties it, so an unloaded copy leaves nothing behind.
NeverDestroyed<AbandonedList> graveyard;

AbandonedList& Graveyard() { return graveyard.value; }

// Joins the abandoned threads that have ended.  Under the list's lock.
void ReapEnded(std::vector<Abandoned>& threads) {
  for (auto it = threads.begin(); it != threads.end();) {
    if (it->done->Wait(0) && it->thread.get_id() != std::this_thread::get_id()) {
      it->thread.join();
      it = threads.erase(it);
    } else {
      ++it;
    }
  }
}

void Bury(std::thread thread, std::shared_ptr<Event> done) {
  // At the process's exit, those that ended are joined and the others let
  // go (an unload has joined them all already by then).
  struct AtExit {
    ~AtExit() { JoinAbandonedThreads(0); }
  };
  static AtExit atExit;
  AbandonedList& list = Graveyard();
  std::lock_guard<std::mutex> g(list.lock);
  ReapEnded(list.threads);
  list.threads.push_back({std::move(thread), std::move(done)});
}

}  // namespace

void JoinAbandonedThreads(uint32_t boundMs) {
  // The parent's threads: none of them runs here.
  if (InForkedChild()) return;
  AbandonedList& list = Graveyard();
  std::vector<Abandoned> threads;
  {
    std::lock_guard<std::mutex> g(list.lock);
    threads.swap(list.threads);
  }
  const auto start = std::chrono::steady_clock::now();
  for (Abandoned& a : threads) {
    if (a.thread.get_id() == std::this_thread::get_id()) {
      a.thread.detach();
      continue;
    }
    uint32_t left = boundMs;
    if (boundMs != kInfinite) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      left = spent.count() >= boundMs ? 0 : boundMs - static_cast<uint32_t>(spent.count());
    }
    if (a.done->Wait(left)) {
      a.thread.join();
    } else {
      a.thread.detach();  // the process is exiting: it ends with it
    }
  }
}

size_t AbandonedThreadCount() {
  AbandonedList& list = Graveyard();
  std::lock_guard<std::mutex> g(list.lock);
  return list.threads.size();
}

namespace {
// Posted by the C library at exit: a handler registered without a library's
// handle runs only at exit, never at an unload.  It lives in a page of its
// own that is never unmapped (one per load of the library), since the
// handler may run after an unload.
sem_t* exitSeen = nullptr;
}  // namespace

void WatchProcessExit() {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's exit handling crashes in the semaphore's hook; its
  // runs take every unload for one and wait.
  return;
#endif
  static std::once_flag once;
  std::call_once(once, [] {
    void* page = ::mmap(nullptr, sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;  // every unload then waits as an unload
    auto* sem = static_cast<sem_t*>(page);
    sem_init(sem, 0, 0);
    exitSeen = sem;
    // Run by exit before the libraries' destructors that were registered
    // before it (the program's start registers those first).
    abi::__cxa_atexit(reinterpret_cast<void (*)(void*)>(reinterpret_cast<void*>(&sem_post)), sem, nullptr);
  });
}

bool ProcessExiting() {
  if (!exitSeen) return false;
  int value = 0;
  return sem_getvalue(exitSeen, &value) == 0 && value > 0;
}

uint32_t ExitWaitLeftMs() {
  static std::atomic<uint32_t> start{0};
  uint32_t first = 0;
  // Zero means "not yet": a tick count of zero is taken as one.
  const uint32_t now = std::max<uint32_t>(TickCount(), 1);
  if (start.compare_exchange_strong(first, now)) return kExitWaitMs;
  const uint32_t spent = now - first;
  return spent >= kExitWaitMs ? 0 : kExitWaitMs - spent;
}

namespace {
std::atomic<bool> forkedChild{false};
// Registered as the library loads; the C library drops the handler when the
// library is unloaded.
[[maybe_unused]] const bool forkWatched =
    ::pthread_atfork(nullptr, nullptr, [] { forkedChild.store(true, std::memory_order_relaxed); }) == 0;
}  // namespace

bool InForkedChild() { return forkedChild.load(std::memory_order_relaxed); }

Thread::~Thread() {
  if (!thread_.joinable()) return;
  if (shared_ && shared_->finished.load()) {
    thread_.join();
  } else {
    Abandon();
  }
}

bool Thread::Start(std::function<void(const std::atomic<bool>&)> body) {
  if (shared_ && !shared_->finished.load()) return false;
  if (thread_.joinable()) thread_.join();
  auto shared = std::make_shared<Shared>();
  shared_ = shared;
  thread_ = std::thread([shared, body = std::move(body)] {
    shared->tid = CurrentThreadId();
    shared->started.Set();
    // An exception that reaches a thread's entry ends the thread quietly.
    try {
      body(shared->stop);
    } catch (...) {
      // Leaving the thread's entry it would end the whole process; the
      // owner learns the end from done, as after a normal return.
    }
    shared->finished = true;
    shared->done.Set();
  });
  shared->started.Wait(kInfinite);
  return true;
}

void Thread::RequestStop() {
  if (shared_) shared_->stop = true;
}

bool Thread::StopRequested() const { return shared_ && shared_->stop.load(); }

bool Thread::Join(uint32_t timeoutMs) {
  if (!shared_) return true;
  if (!shared_->done.Wait(timeoutMs)) return false;
  if (thread_.joinable()) thread_.join();
  return true;
}

void Thread::Abandon() {
  if (!thread_.joinable()) return;
  // Its own Thread object may go on this very thread (a thread that ends
  // its owner); it is joined from another thread later.
  if (shared_) Bury(std::move(thread_), std::shared_ptr<Event>(shared_, &shared_->done));
  else thread_.detach();
}

bool Thread::Running() const { return shared_ && !shared_->finished.load(); }

uint32_t Thread::ExitCode() const {
  if (!shared_) return 0;
  return shared_->finished.load() ? shared_->exitCode.load() : kStillActive;
}

void Thread::SetExitCode(uint32_t code) {
  if (shared_) shared_->exitCode = code;
}

int Thread::Tid() const { return shared_ ? shared_->tid.load() : 0; }

bool Thread::IsCurrent() const { return shared_ && shared_->tid.load() == CurrentThreadId(); }

ThreadHandle Thread::Handle() const { return ThreadHandle(shared_); }

bool ThreadHandle::Running() const { return shared_ && !shared_->finished.load(); }

int ThreadHandle::Tid() const { return shared_ ? shared_->tid.load() : 0; }

bool ThreadHandle::IsCurrent() const { return shared_ && shared_->tid.load() == CurrentThreadId(); }

void ThreadHandle::RequestStop() {
  if (shared_) shared_->stop = true;
}

bool ThreadHandle::WaitEnd(uint32_t timeoutMs) const { return !shared_ || shared_->done.Wait(timeoutMs); }

bool SetThreadPriority(int tid, int level) {
  if (tid <= 0) {
    errno = ESRCH;
    return false;
  }
  int nice;
  switch (level) {
    case 15: nice = -15; break;  // time-critical
    case -15: nice = 19; break;  // idle
    default:
      if (level > 2) level = 2;
      if (level < -2) level = -2;
      nice = -5 * level;
  }
  // Linux keeps a nice value per thread, addressed by its kernel id.
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

}  // namespace platform

void KillThread(platform::Thread& thread, uint32_t boundMs) {
  if (thread.IsCurrent() || !thread.Running()) return;
  thread.RequestStop();
  if (!thread.Join(boundMs)) thread.Abandon();
}

void KillThread(platform::ThreadHandle thread, uint32_t boundMs) {
  if (!thread.Valid() || thread.IsCurrent() || !thread.Running()) return;
  thread.RequestStop();
  thread.WaitEnd(boundMs);
}
