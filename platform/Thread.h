// A thread whose end can be awaited with a bound.  Linux cannot kill a
// thread safely, so a thread that does not end in time is abandoned
// (detached); its body must then only touch what it co-owns.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "platform/Event.h"

namespace platform {

// Exit code reported while a thread still runs (the value host code expects).
inline constexpr uint32_t kStillActive = 259;

class ThreadHandle;

class Thread {
 public:
  Thread() = default;
  ~Thread();  // joins a finished thread, abandons a running one
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the body on a new thread.  The body receives a flag that turns true
  // when a stop is requested.  Returns false when a thread already runs.
  bool Start(std::function<void(const std::atomic<bool>& stopRequested)> body);

  void RequestStop();
  bool StopRequested() const;

  // Waits at most timeoutMs for the body to return; true when it has ended
  // (or never started).  The thread is joined when it has ended.
  bool Join(uint32_t timeoutMs);
  // Gives up on a running thread: it goes on alone and frees its own share.
  void Abandon();

  bool Started() const { return static_cast<bool>(shared_); }
  bool Running() const;
  // kStillActive while running, else the exit code set by the body (0 default).
  uint32_t ExitCode() const;
  void SetExitCode(uint32_t code);  // from the body
  // Kernel thread id of the running thread (0 before it has started).
  int Tid() const;
  bool IsCurrent() const;
  // A hold on this thread that others may keep (empty before Start).
  ThreadHandle Handle() const;

 private:
  friend class ThreadHandle;
  struct Shared {
    Event done{Event::Mode::ManualReset};
    Event started{Event::Mode::ManualReset};
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::atomic<int> tid{0};
    std::atomic<uint32_t> exitCode{0};
  };
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// A second hold on one thread, as a duplicated handle is: it names the thread
// it was taken from for as long as it is kept, also after that Thread object
// has gone or started another thread, so it never reaches a thread it was
// not taken from.  It can ask the thread to stop and wait for its end; the
// joining stays with the Thread object.
class ThreadHandle {
 public:
  ThreadHandle() = default;

  // Taken from a started thread.
  bool Valid() const { return static_cast<bool>(shared_); }
  bool Running() const;
  int Tid() const;
  bool IsCurrent() const;
  void RequestStop();
  // Waits at most timeoutMs for the body to return; true when it has ended
  // (or the handle is empty).
  bool WaitEnd(uint32_t timeoutMs) const;

 private:
  friend class Thread;
  explicit ThreadHandle(std::shared_ptr<Thread::Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Thread::Shared> shared_;
};

// Threads given up on (Abandon, or a Thread object that went while its
// thread still ran) are kept here, not detached, so that the library's
// unload can wait for them: no thread may run the library's code once it is
// unmapped.  Waits at most boundMs (kInfinite: until they have ended) and
// joins those that ended; the others are let go.  A thread finished since
// it was abandoned is joined at the next Abandon too, so the list stays short.
void JoinAbandonedThreads(uint32_t boundMs);
// Threads abandoned and not yet joined.
size_t AbandonedThreadCount();

// Whether the process is exiting (exit() or a return from main), as opposed
// to the library being unloaded: only then may the unload leave threads
// running.  WatchProcessExit arms the check; it must run after the program's
// main has begun (the first controller object does it).
void WatchProcessExit();
bool ProcessExiting();
// At the process's exit, what is left of the one bound that all waits for
// the host's code share (kExitWaitMs from the first call), so that callbacks
// that never return hold the exit for that long, however many there are.
inline constexpr uint32_t kExitWaitMs = 2000;
uint32_t ExitWaitLeftMs();

// Whether this process is a child that fork() made after the library was
// loaded: the threads, ports, locks and descriptors the library knows are
// its parent's, so the library touches none of them (a lock a parent
// thread held stays locked in the child for ever).
bool InForkedChild();

// Sets the scheduling priority of a thread (kernel id) from a Windows-style
// level: -2..2 (lowest..highest; values beyond are clamped) become the nice
// values 10, 5, 0, -5, -10; 15 (time-critical) becomes -15 and -15 (idle)
// 19.  False with errno set when the system refuses (raising a priority
// needs privileges); the thread then keeps its priority.  A tid of 0 or less
// changes nothing (false, ESRCH).
bool SetThreadPriority(int tid, int level);

}  // namespace platform

// How long KillThread waits for a thread to end.
inline constexpr uint32_t kKillThreadBoundMs = 2000;
// Ends a thread that should have ended by itself: asks it to stop, waits at
// most boundMs for it, and abandons it when it still runs (a thread cannot be
// killed safely; what it uses must be co-owned).  The caller wakes the
// thread's own waits first.  Nothing happens for the calling thread itself or
// a thread that has ended.
void KillThread(platform::Thread& thread, uint32_t boundMs = kKillThreadBoundMs);
// The same through a handle, which cannot abandon the thread: one that still
// runs after the bound stays its owner's, whose Thread object abandons it.
void KillThread(platform::ThreadHandle thread, uint32_t boundMs = kKillThreadBoundMs);
