#include "common/DirWatch.h"

#include "common/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/ThreadId.h"

namespace {

// How long a told-to-end watch thread gets to leave.
constexpr uint32_t kTerminateBoundMs = 1000;
// Changes that come closer together than this give one report.
constexpr uint32_t kSettleMs = 10;
// Wake-ups that come closer together than this give one re-arm.
constexpr uint32_t kWakeSettleMs = 100;

bool FolderExists(const std::string& folder) {
  struct stat st{};
  return !folder.empty() && platform::Files().StatPath(folder.c_str(), &st, true) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::uint32_t NotifyFilterFlags(TNotifyFilters filters) {
  static constexpr std::uint32_t kFlags[] = {platform::kNotifyFileName,  platform::kNotifyDirName,
                                             platform::kNotifyAttributes, platform::kNotifySize,
                                             platform::kNotifyLastWrite,  platform::kNotifySecurity};
  std::uint32_t flags = 0;
  for (unsigned bit = 0; bit < std::size(kFlags); ++bit) {
    if (filters & (1u << bit)) flags |= kFlags[bit];
  }
  return flags;
}

// ---------------------------------------------------------------- thread

// What the thread body shares with its owner; the body holds its own share,
// so an abandoned thread never touches freed memory.
struct TWatchThread::Shared {
  platform::WakeDescriptor wake;  // wakes the thread: a new folder, or the end
  std::mutex lock;
  std::string directory;  // under lock
  std::atomic<bool> terminated{false};
  std::atomic<bool> finished{true};
  // Opened before the thread starts, so a change right after switching on
  // is seen; the thread's own from then on.
  platform::ChangeNotification notification;
  bool watchSubDirs = false;
  std::uint32_t filters = 0;
  platform::MessageTarget owner = 0;
};

TWatchThread::TWatchThread(platform::MessageTarget OwnerHdl, std::string InitialDir, bool WatchSubDirs,
                           std::uint32_t NotifyFilters)
    : shared_(std::make_shared<Shared>()) {
  if (!shared_->wake.valid()) throw Exception("TWatchThread: the system gives no wake-up descriptor");
  shared_->directory = std::move(InitialDir);
  shared_->watchSubDirs = WatchSubDirs;
  shared_->filters = NotifyFilters;
  shared_->owner = OwnerHdl;
  std::shared_ptr<Shared> s = shared_;
  s->notification.Open(s->directory, s->watchSubDirs, s->filters);
  s->finished = false;
  if (!thread_.Start([s](const std::atomic<bool>&) { Execute(s); })) {
    s->finished = true;
    throw Exception("TWatchThread: the thread cannot be started");
  }
}

TWatchThread::~TWatchThread() { Terminate(); }

void TWatchThread::SetDirectory(const std::string& Directory) {
  {
    std::lock_guard g(shared_->lock);
    if (shared_->directory == Directory) return;
    shared_->directory = Directory;
  }
  shared_->wake.Signal();
}

void TWatchThread::Terminate() {
  if (shared_->terminated.exchange(true)) return;
  shared_->wake.Signal();
  if (!thread_.Join(kTerminateBoundMs)) thread_.Abandon();
}

bool TWatchThread::Finished() const { return shared_->finished; }

void TWatchThread::Execute(const std::shared_ptr<Shared>& s) {
  // The lowest of the thread priority levels the Windows library uses.
  platform::SetThreadPriority(platform::CurrentThreadId(), -2);
  platform::ChangeNotification& notification = s->notification;
  while (!s->terminated) {
    std::string directory;
    {
      std::lock_guard g(s->lock);
      directory = s->directory;
    }
    if (!notification.IsOpen() && !notification.Open(directory, s->watchSubDirs, s->filters)) {
      // Nothing to watch there (the folder went): sleep until a new folder
      // or the end.
      platform::WaitForWake(s->wake, platform::kInfinite);
      s->wake.Drain();
      continue;
    }
    while (!s->terminated) {
      const auto result = notification.Wait(&s->wake, platform::kInfinite);
      if (result == platform::ChangeNotification::WaitResult::Changed) {
        while (!s->terminated &&
               notification.Wait(nullptr, kSettleMs) == platform::ChangeNotification::WaitResult::Changed) {
        }
        if (s->terminated) break;
        platform::PostToTarget(s->owner, kWatchChangeMessage, 0, 0);
        continue;
      }
      // Woken (or the notification failed): a run of wake-ups gives one
      // re-arm on the folder as it is then.
      s->wake.Drain();
      while (!s->terminated && platform::WaitForWake(s->wake, kWakeSettleMs)) s->wake.Drain();
      break;
    }
    notification.Close();
  }
  s->finished = true;
}

// ---------------------------------------------------------------- watch

// Stands for the watch's hidden window: messages to its target run Change on
// the creating thread, and only while the watch still lives.
struct TDirectoryWatch::Window {
  std::recursive_mutex guard;
  TDirectoryWatch* self = nullptr;  // under guard
  platform::MessageTarget target = 0;
};

TDirectoryWatch::TDirectoryWatch() : window_(std::make_shared<Window>()) {
  window_->self = this;
  std::weak_ptr<Window> weak = window_;
  window_->target = platform::RegisterMessageTarget([weak](const platform::Message& m) {
    if (m.message != kWatchChangeMessage) return;
    const std::shared_ptr<Window> w = weak.lock();
    if (!w) return;
    std::lock_guard g(w->guard);
    if (!w->self) return;
    try {
      w->self->Change();
    } catch (...) {
      // A change handler's failure must not leave through the host's
      // message pump.
    }
  });
}

TDirectoryWatch::~TDirectoryWatch() {
  StopThread();
  {
    // Waits for a Change running on the creating thread.
    std::lock_guard g(window_->guard);
    window_->self = nullptr;
  }
  platform::UnregisterMessageTarget(window_->target);
}

std::string TDirectoryWatch::Directory() const {
  std::lock_guard g(lock_);
  return fDirectory;
}

void TDirectoryWatch::SetDirectory(std::string Value) {
  std::lock_guard g(lock_);
  if (Value.empty()) {
    SetActive(false);
    fDirectory.clear();
    return;
  }
  if (Value.back() != '/') Value += '/';
  if (Value == fDirectory) return;
  if (!FolderExists(Value)) throw Exception("Invalid Directory: " + Value);
  fDirectory = Value;
  if (fWatchThread) fWatchThread->SetDirectory(fDirectory);
}

TNotifyFilters TDirectoryWatch::NotifyFilters() const {
  std::lock_guard g(lock_);
  return fNotifyFilters;
}

void TDirectoryWatch::SetNotifyFilters(TNotifyFilters Value) {
  std::lock_guard g(lock_);
  if (Value == fNotifyFilters) return;
  fNotifyFilters = Value;
  if (fWatchThread) {
    StopThread();
    StartThread();
  }
}

bool TDirectoryWatch::WatchSubDirs() const {
  std::lock_guard g(lock_);
  return fWatchSubDirs;
}

void TDirectoryWatch::SetWatchSubDirs(bool Value) {
  std::lock_guard g(lock_);
  if (Value == fWatchSubDirs) return;
  fWatchSubDirs = Value;
  if (fWatchThread) {
    StopThread();
    StartThread();
  }
}

bool TDirectoryWatch::Active() const {
  std::lock_guard g(lock_);
  return fActive;
}

void TDirectoryWatch::SetActive(bool Value) {
  std::lock_guard g(lock_);
  if (Value == fActive) return;
  fActive = Value;
  if (!Value) {
    StopThread();
    return;
  }
  if (!FolderExists(fDirectory)) {
    fActive = false;
    throw Exception("Invalid Directory: " + fDirectory);
  }
  try {
    StartThread();
  } catch (...) {
    fActive = false;
    throw;
  }
}

void TDirectoryWatch::SetOnChange(std::function<void(TDirectoryWatch&)> Event) {
  std::lock_guard g(lock_);
  fOnChangeEvent = std::move(Event);
}

void TDirectoryWatch::StartThread() {
  fWatchThread = std::make_unique<TWatchThread>(window_->target, fDirectory, fWatchSubDirs,
                                                NotifyFilterFlags(fNotifyFilters));
}

void TDirectoryWatch::StopThread() {
  std::unique_ptr<TWatchThread> thread = std::move(fWatchThread);
  thread.reset();
}

void TDirectoryWatch::Change() {
  std::function<void(TDirectoryWatch&)> event;
  {
    std::lock_guard g(lock_);
    event = fOnChangeEvent;
  }
  if (event) event(*this);
}

TFileWatch::TFileWatch(std::string FileName)
    : m_strFileName(std::move(FileName)), m_nTimeStamp(platform::FileWriteStampOf(m_strFileName)) {
  SetNotifyFilters(NotifySet(nfLastWrite));
}

void TFileWatch::Change() {
  const platform::FileWriteStamp stamp = platform::FileWriteStampOf(m_strFileName);
  if (stamp == m_nTimeStamp) return;
  m_nTimeStamp = stamp;
  TDirectoryWatch::Change();
}
