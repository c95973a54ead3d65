/*
 * Turns raw inotify events into one answer per wait: whether something the filter names has
 * changed. Open sets up the descriptor and the root watch, then, for a subtree, walks down adding
 * a watch per folder. Wait polls that descriptor beside the wake descriptor and lets TakeEvents
 * drain it, which also extends the watches to folders that appear later. The map from watch number
 * to path ties these together, because an event carries only a number and a bare name. A
 * successful Open must come before Wait.
 */
#include "platform/ChangeNotify.h"

#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>

namespace platform {

namespace {

constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kLastWriteEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB;
// Folders below the watched one, at most: a deep tree is not watched whole.
constexpr size_t kMaxWatches = 4096;
constexpr int kMaxDepth = 64;

uint32_t RawMask(uint32_t filter, bool subTree) {
  // Asked for whatever the filter says, because TakeEvents needs them to notice that the root
  // itself went away.
  uint32_t mask = IN_DELETE_SELF | IN_MOVE_SELF;
  if (filter & (kNotifyFileName | kNotifyDirName)) mask |= kNameEvents;
  if (filter & (kNotifyAttributes | kNotifySecurity)) mask |= IN_ATTRIB;
  if (filter & kNotifySize) mask |= IN_MODIFY;
  if (filter & kNotifyLastWrite) mask |= kLastWriteEvents;
  // New folders below must be seen to be watched too.
  if (subTree) mask |= IN_CREATE | IN_MOVED_TO;
  return mask;
}

// Whether one event is a change the filter names.
bool Counts(uint32_t filter, uint32_t mask) {
  if (mask & IN_Q_OVERFLOW) return true;  // changes were lost: report one
  const bool folder = (mask & IN_ISDIR) != 0;
  if ((mask & kNameEvents) && (filter & (folder ? kNotifyDirName : kNotifyFileName))) return true;
  // inotify reports newly set times as IN_ATTRIB, the same bit as a permission change, so either
  // one counts as a last write.
  if ((mask & IN_ATTRIB) && (filter & (kNotifyAttributes | kNotifySecurity | kNotifyLastWrite))) return true;
  if ((mask & IN_MODIFY) && (filter & kNotifySize)) return true;
  if ((mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && !folder && (filter & kNotifyLastWrite)) return true;
  return false;
}

// Recomputed from the fixed deadline before each poll, so interruptions do not stretch the wait:
// with 500 ms asked and 200 ms gone, the next poll gets 300.
int PollMs(std::chrono::steady_clock::time_point deadline, bool forever) {
  if (forever) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX));
}

}  // namespace

ChangeNotification::~ChangeNotification() { Close(); }

void ChangeNotification::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  rootWatch_ = -1;
  folders_.clear();
}

bool ChangeNotification::Open(const std::string& folder, bool subTree, uint32_t filter) {
  Close();
  // TakeEvents reads until EAGAIN, so without IN_NONBLOCK its last read would hang.
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  subTree_ = subTree;
  filter_ = filter;
  rawMask_ = RawMask(filter, subTree);
  rootWatch_ = ::inotify_add_watch(fd_, folder.c_str(), rawMask_ | IN_ONLYDIR);
  if (rootWatch_ < 0) {
    // Close makes a system call that may overwrite the errno the caller is to see.
    const int err = errno;
    Close();
    errno = err;
    return false;
  }
  if (subTree_) {
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // The root is entered too, so that a new folder directly inside it finds its parent path.
    folders_[rootWatch_] = root;
    AddFolders(root, 0);
  }
  return true;
}

void ChangeNotification::AddFolder(const std::string& path, int depth) {
  if (folders_.size() >= kMaxWatches) return;
  // The watch goes in before the listing, so a folder created meanwhile is either listed or
  // reported.
  const int wd = ::inotify_add_watch(fd_, path.c_str(), rawMask_ | IN_ONLYDIR | IN_DONT_FOLLOW);
  // A folder already watched gives back its old number, so emplace refuses it and the descent
  // stops.
  if (wd < 0 || !folders_.emplace(wd, path).second) return;
  AddFolders(path, depth + 1);
}

// Watches the folders below folder; what cannot be watched is left out.
void ChangeNotification::AddFolders(const std::string& folder, int depth) {
  if (depth >= kMaxDepth) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat st{};
    // lstat does not follow links, so a link to a folder is skipped and cannot lead the walk in
    // circles.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    AddFolder(path, depth);
  }
  ::closedir(dir);
}

bool ChangeNotification::TakeEvents(bool& failed) {
  bool counts = false;
  alignas(inotify_event) char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) failed = true;
      return counts;
    }
    if (n == 0) return counts;
    for (ssize_t pos = 0; pos + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + pos);
      pos += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->wd == rootWatch_ && (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))) failed = true;
      if (Counts(filter_, ev->mask)) counts = true;
      // A folder that appears below is watched from now on.
      if (subTree_ && (ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len > 0) {
        const auto parent = folders_.find(ev->wd);
        if (parent != folders_.end()) AddFolder(parent->second + "/" + ev->name, 1);
      }
    }
  }
}

ChangeNotification::WaitResult ChangeNotification::Wait(WakeDescriptor* wake, uint32_t timeoutMs) {
  if (fd_ < 0) return WaitResult::Failed;
  const bool forever = timeoutMs == kInfinite;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  for (;;) {
    // poll ignores an entry whose descriptor is -1, so a missing wake needs no separate path.
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake && wake->valid() ? wake->fd() : -1, POLLIN, 0}};
    const int r = ::poll(fds, 2, PollMs(deadline, forever));
    if (r < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Failed;
    }
    // The wake wins over a change seen in the same poll; unread events stay queued for the next
    // Wait.
    if (fds[1].revents & POLLIN) return WaitResult::Woken;
    if (fds[0].revents & (POLLERR | POLLNVAL)) return WaitResult::Failed;
    if (fds[0].revents & POLLIN) {
      bool failed = false;
      const bool counts = TakeEvents(failed);
      if (failed) return WaitResult::Failed;
      if (counts) return WaitResult::Changed;
    }
    // Also reached after events of which none counted; the loop then goes on with the time left.
    if (r == 0) return WaitResult::TimedOut;
  }
}

bool WaitForWake(WakeDescriptor& wake, uint32_t timeoutMs) {
  if (!wake.valid()) return false;
  const bool forever = timeoutMs == kInfinite;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  for (;;) {
    pollfd fd{wake.fd(), POLLIN, 0};
    const int r = ::poll(&fd, 1, PollMs(deadline, forever));
    if (r > 0) return (fd.revents & POLLIN) != 0;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

FileWriteStamp FileWriteStampOf(const std::string& path) {
  FileWriteStamp stamp;
  struct stat st{};
  // The default stamp goes back here, so two stamps of a missing file compare equal.
  if (Files().StatPath(path.c_str(), &st, true) != 0 || !S_ISREG(st.st_mode)) return stamp;
  stamp.exists = true;
  stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.fileNumber = static_cast<uint64_t>(st.st_ino);
  return stamp;
}

}  // namespace platform
