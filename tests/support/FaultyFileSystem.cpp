/*
 * Passes file calls on to the real file system, but first asks Fails whether a test wants this one
 * to fail. FailAt and SetSpaceLeft set up the trouble, Fails counts the calls and sets errno, and
 * Write also enforces the space left. The counters, faults and remaining space share one mutex,
 * which is not held during the real calls, so a slow one does not block other threads.
 */
#include "support/FaultyFileSystem.h"

#include <cerrno>

namespace testsupport {

namespace {
platform::FileSystem& Real() { return platform::PosixFiles(); }
}  // namespace

void FaultyFileSystem::FailAt(Op op, int nth, int error, bool sticky, std::string pathPart) {
  std::lock_guard lock(mutex_);
  // There is one fault per operation: a new one replaces the old and starts with seen at 0 and
  // fired false.
  faults_[op] = Fault{nth, error, sticky, std::move(pathPart)};
}

void FaultyFileSystem::SetSpaceLeft(size_t bytes) {
  std::lock_guard lock(mutex_);
  spaceLeft_ = bytes;
}

int FaultyFileSystem::Calls(Op op) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

bool FaultyFileSystem::Fails(Op op, std::string_view path1, std::string_view path2) {
  std::lock_guard lock(mutex_);
  // Counted before the path filter, so Calls includes calls that fail or that the fault does not
  // apply to.
  ++calls_[op];
  auto it = faults_.find(op);
  if (it == faults_.end()) return false;
  Fault& f = it->second;
  // Calls on a descriptor pass no path, so a fault with a pathPart never hits them.
  if (!f.pathPart.empty() && path1.find(f.pathPart) == std::string_view::npos &&
      path2.find(f.pathPart) == std::string_view::npos) {
    return false;
  }
  if (f.fired && !f.sticky) return false;
  // With nth 3, two matching calls raise seen to 1 and 2 and pass; the third fires. Once fired, a
  // sticky fault skips the counting and fails again.
  if (!f.fired && ++f.seen < f.nth) return false;
  f.fired = true;
  errno = f.error;
  return true;
}

int FaultyFileSystem::Open(const char* path, int flags, mode_t mode) {
  if (Fails(Op::Open, path)) return -1;
  return Real().Open(path, flags, mode);
}

ssize_t FaultyFileSystem::Read(int fd, void* buf, size_t n) {
  if (Fails(Op::Read)) return -1;
  return Real().Read(fd, buf, n);
}

ssize_t FaultyFileSystem::Write(int fd, const void* buf, size_t n) {
  // Runs before the fault check, so the hook also sees writes that are about to fail.
  if (beforeWrite) beforeWrite(fd, std::string_view(static_cast<const char*>(buf), n));
  if (Fails(Op::Write)) return -1;
  {
    std::lock_guard lock(mutex_);
    if (spaceLeft_) {
      if (*spaceLeft_ == 0 && n > 0) {
        errno = ENOSPC;
        return -1;
      }
      // With 10 bytes left, a write of 16 is cut to 10 and returns 10; the next one finds 0 left
      // and gets ENOSPC.
      if (n > *spaceLeft_) n = *spaceLeft_;
    }
  }
  const ssize_t done = Real().Write(fd, buf, n);
  std::lock_guard lock(mutex_);
  // Only bytes really written are charged, so a failed or short write does not use up space it
  // never took.
  if (done > 0 && spaceLeft_) *spaceLeft_ -= static_cast<size_t>(done);
  return done;
}

int FaultyFileSystem::Sync(int fd) {
  if (Fails(Op::Sync)) return -1;
  return Real().Sync(fd);
}

int FaultyFileSystem::Truncate(int fd, off_t length) {
  if (Fails(Op::Truncate)) return -1;
  return Real().Truncate(fd, length);
}

int FaultyFileSystem::Close(int fd) {
  // Like the real close, a failing one still releases the descriptor.
  if (Fails(Op::Close)) {
    // The real close may overwrite errno, so the chosen error is kept and put back.
    const int err = errno;
    Real().Close(fd);
    errno = err;
    return -1;
  }
  return Real().Close(fd);
}

int FaultyFileSystem::StatFd(int fd, struct stat* st) {
  if (Fails(Op::StatFd)) return -1;
  return Real().StatFd(fd, st);
}

int FaultyFileSystem::StatPath(const char* path, struct stat* st, bool followLink) {
  if (Fails(Op::StatPath, path)) return -1;
  return Real().StatPath(path, st, followLink);
}

// These three have no Op, so they are neither counted nor made to fail.
int FaultyFileSystem::GetFlags(int fd) { return Real().GetFlags(fd); }
int FaultyFileSystem::SetFlags(int fd, int flags) { return Real().SetFlags(fd, flags); }
int FaultyFileSystem::SetMode(int fd, mode_t mode) { return Real().SetMode(fd, mode); }

int FaultyFileSystem::Rename(const char* from, const char* to, bool replace) {
  if (Fails(Op::Rename, from, to)) return -1;
  return Real().Rename(from, to, replace);
}

int FaultyFileSystem::Link(const char* from, const char* to) {
  if (Fails(Op::Link, from, to)) return -1;
  return Real().Link(from, to);
}

int FaultyFileSystem::Remove(const char* path) {
  if (Fails(Op::Remove, path)) return -1;
  return Real().Remove(path);
}

int FaultyFileSystem::MakeFolder(const char* path, mode_t mode) {
  if (Fails(Op::MakeFolder, path)) return -1;
  return Real().MakeFolder(path, mode);
}

}  // namespace testsupport
