#include "platform/Thread.h"

#include <sys/resource.h>

#include <cerrno>

#include "platform/ThreadId.h"

namespace platform {

Thread::~Thread() {
  if (!thread_.joinable()) return;
  if (shared_ && shared_->finished.load()) {
    thread_.join();
  } else {
    thread_.detach();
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
  if (thread_.joinable()) thread_.detach();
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
