#include "platform/Notice.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/Event.h"
#include "platform/NeverDestroyed.h"
#include "platform/Thread.h"
#include "platform/ThreadId.h"

namespace platform {

namespace {

// The notice thread never waits in a sink, so this only bounds a wait that
// ends at once.
constexpr uint32_t kHandOnBoundMs = 5000;

std::string WithCount(std::string_view text, size_t n, std::string_view what) {
  std::string s(text);
  if (n > 0) s.append(" (").append(std::to_string(n)).append(" ").append(what).append(")");
  return s;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- standard error, written only when it takes the line at once

bool WroteAll(ssize_t n, size_t size) { return n >= 0 && static_cast<size_t>(n) == size; }

// True when the whole line went out.  Standard error's descriptor is the
// host's: its flags are shared with every copy of it, so it is never made
// non-blocking; where a write may wait for a reader (a pipe, a terminal) the
// line goes through a non-blocking descriptor of our own on the same file,
// opened for this line only (one kept open would hold a pipe open after the
// host has closed its end).
bool WriteStandardErrorAtOnce(const std::string& line) {
  struct stat st{};
  if (::fstat(STDERR_FILENO, &st) != 0) return false;
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
    return WroteAll(::write(STDERR_FILENO, line.data(), line.size()), line.size());
  if (S_ISSOCK(st.st_mode)) {
    return WroteAll(::send(STDERR_FILENO, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL), line.size());
  }
  const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK))
    return WroteAll(::write(STDERR_FILENO, line.data(), line.size()), line.size());
  const int fd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = WroteAll(::write(fd, line.data(), line.size()), line.size());
  ::close(fd);
  return ok;
}

struct Queued {
  std::string caption;
  std::string text;
  uint64_t number;
};

struct State {
  // Held only to queue, take or look; nothing is called under it but
  // Event::Set and the start of the thread.
  std::mutex lock;
  std::condition_variable handedOn;  // FlushNotices waits on it
  // Containers that hold nothing once emptied, so the unload frees all.
  std::vector<Queued> queue;
  size_t queuedBytes = 0;
  size_t lost = 0;      // not queued since the last notice that was
  uint64_t raised = 0;  // number of the last notice queued
  uint64_t handed = 0;  // number of the last notice handed to its sink
  NoticeRate rate;
  std::shared_ptr<const NoticeSink> sink;
  std::atomic<pid_t> owner{0};    // the process whose thread hands on
  std::atomic<int> handerTid{0};  // the notice thread
  bool closed = false;
  std::optional<Thread> thread;
  Event wake;

  // Held while a sink runs, so that SetNoticeSink returns only once the
  // sink it replaces has finished.  Recursive: a sink may replace itself.
  std::recursive_mutex handing;
  size_t unwritten = 0;  // lines standard error did not take; under handing
};

// Never destroyed by the process's exit: library threads still raise
// notices then.  StopNotices releases what it holds.
State& Notices() {
  static NeverDestroyed<State> state;
  return state.value;
}

void WriteToStandardError(State& s, const std::string& caption, const std::string& text) {
  std::string line = WithCount(caption.empty() ? text : caption + ": " + text, s.unwritten, "earlier notices lost");
  // At most what a pipe takes whole, so a line is written whole or not at
  // all and never interleaves with the host's own.
  line.resize(std::min(line.size(), size_t{PIPE_BUF} - 1));
  line += '\n';
  if (WriteStandardErrorAtOnce(line)) {
    s.unwritten = 0;
  } else {
    ++s.unwritten;
  }
}

void HandOn(State& s, const std::string& caption, const std::string& text) {
  std::lock_guard handing(s.handing);
  std::shared_ptr<const NoticeSink> sink;
  {
    std::lock_guard g(s.lock);
    sink = s.sink;
  }
  try {
    if (sink) {
      (*sink)(caption, text);
    } else {
      WriteToStandardError(s, caption, text);
    }
  } catch (...) {
    // A sink that fails loses its notice; the thread goes on.
  }
}

void Run(const std::atomic<bool>& stop) {
  State& s = Notices();
  s.handerTid = CurrentThreadId();
  for (;;) {
    std::vector<Queued> batch;
    std::vector<NoticeRate::Out> due;
    std::optional<int64_t> next;
    {
      std::lock_guard g(s.lock);
      batch.swap(s.queue);
      s.queuedBytes = 0;
      due = s.rate.Due(NowMs());
      next = s.rate.NextDue();
      if (batch.empty() && due.empty() && stop.load()) return;
    }
    for (const auto& d : due) HandOn(s, d.caption, d.text);
    for (const auto& q : batch) HandOn(s, q.caption, q.text);
    if (!batch.empty()) {
      std::lock_guard g(s.lock);
      s.handed = batch.back().number;
      s.handedOn.notify_all();
    }
    if (batch.empty() && due.empty()) {
      const int64_t wait = next ? std::max<int64_t>(0, *next - NowMs()) : -1;
      s.wake.Wait(wait < 0 ? kInfinite : static_cast<uint32_t>(std::min<int64_t>(wait, kInfinite - 1)));
    }
  }
}

bool WaitHandedOn(State& s, uint32_t timeoutMs) {
  if (s.handerTid.load() == CurrentThreadId()) return false;  // it cannot wait for itself
  std::unique_lock g(s.lock);
  return s.handedOn.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return s.handed >= s.raised; });
}

}  // namespace

std::optional<NoticeRate::Out> NoticeRate::Pass(std::string_view caption, std::string_view text, int64_t nowMs) {
  auto it =
      std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) { return k.caption == caption && k.text == text; });
  if (it == kinds_.end()) {
    std::erase_if(kinds_, [&](const Kind& k) { return k.held == 0 && nowMs - k.windowStart >= kWindowMs; });
    if (kinds_.size() >= kMaxKinds) return Out{std::string(caption), std::string(text)};
    it = kinds_.insert(kinds_.end(), Kind{std::string(caption), std::string(text), nowMs, 0, 0});
  }
  Kind& k = *it;
  if (nowMs - k.windowStart >= kWindowMs) {
    k.windowStart = nowMs;
    k.passed = 0;
  }
  if (k.passed >= kPerWindow) {
    ++k.held;
    return std::nullopt;
  }
  ++k.passed;
  Out out{k.caption, WithCount(k.text, k.held, "more")};
  k.held = 0;
  return out;
}

std::vector<NoticeRate::Out> NoticeRate::Due(int64_t nowMs) {
  std::vector<Out> out;
  for (Kind& k : kinds_) {
    if (k.held == 0 || nowMs - k.windowStart < kWindowMs) continue;
    // Told late, as one notice with the rest counted; it counts as one that
    // passed in a new window.
    out.push_back({k.caption, WithCount(k.text, k.held - 1, "more")});
    k.held = 0;
    k.windowStart = nowMs;
    k.passed = 1;
  }
  return out;
}

std::optional<int64_t> NoticeRate::NextDue() const {
  std::optional<int64_t> next;
  for (const Kind& k : kinds_) {
    if (k.held > 0 && (!next || k.windowStart + kWindowMs < *next)) next = k.windowStart + kWindowMs;
  }
  return next;
}

void ShowNotice(std::string_view caption, std::string_view text) {
  try {
    State& s = Notices();
    // In a child after fork() the thread and the lock are the parent's.
    const pid_t owner = s.owner.load();
    if (owner != 0 && owner != ::getpid()) return;
    const int64_t now = NowMs();
    {
      std::lock_guard g(s.lock);
      if (s.closed) return;
      if (auto out = s.rate.Pass(caption, text, now)) {
        const size_t bytes = out->caption.size() + out->text.size();
        if (s.queue.size() >= kMaxQueuedNotices || s.queuedBytes + bytes > kMaxQueuedNoticeBytes) {
          ++s.lost;
        } else {
          s.queue.push_back(
              {std::move(out->caption), WithCount(out->text, s.lost, "earlier notices lost"), ++s.raised});
          s.queuedBytes += bytes;
          s.lost = 0;
        }
      }
      if (!s.thread) s.thread.emplace();
      if (!s.thread->Running()) {
        s.owner = ::getpid();
        s.thread->Start(Run);
      }
    }
    // Also for a notice held back: the thread times when its count is due.
    s.wake.Set();
  } catch (...) {
    // A notice is a courtesy; failing to show it must not end the caller.
  }
}

NoticeSink SetNoticeSink(NoticeSink sink) {
  State& s = Notices();
  auto next = sink ? std::make_shared<const NoticeSink>(std::move(sink)) : nullptr;
  // What was raised for the old sink reaches it first.
  WaitHandedOn(s, kHandOnBoundMs);
  std::shared_ptr<const NoticeSink> old;
  {
    std::lock_guard handing(s.handing);
    std::lock_guard g(s.lock);
    old = std::move(s.sink);
    s.sink = std::move(next);
    // A new reader has seen none of the notices held back.
    s.rate.Clear();
  }
  return old ? *old : NoticeSink();
}

bool FlushNotices(uint32_t timeoutMs) { return WaitHandedOn(Notices(), timeoutMs); }

void StopNotices() {
  State& s = Notices();
  {
    std::lock_guard g(s.lock);
    if (s.closed) return;
    s.closed = true;
  }
  if (s.thread) {
    s.thread->RequestStop();
    s.wake.Set();
    // The unload waits for an abandoned thread before the code goes.
    if (!s.thread->Join(kHandOnBoundMs)) s.thread->Abandon();
    s.thread.reset();
    s.handerTid = 0;
  }
  std::lock_guard handing(s.handing);
  std::lock_guard g(s.lock);
  std::vector<Queued>().swap(s.queue);
  s.queuedBytes = 0;
  s.rate.Clear();
  s.sink.reset();
}

}  // namespace platform
