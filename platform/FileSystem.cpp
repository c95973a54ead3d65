#include "platform/FileSystem.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/NeverDestroyed.h"

namespace platform {

namespace {

class PosixFileSystem final : public FileSystem {
 public:
  int Open(const char* path, int flags, mode_t mode) override {
    for (;;) {
      const int fd = ::open(path, flags, mode);
      if (fd >= 0 || errno != EINTR) return fd;
    }
  }
  ssize_t Read(int fd, void* buf, size_t n) override { return ::read(fd, buf, n); }
  ssize_t Write(int fd, const void* buf, size_t n) override { return ::write(fd, buf, n); }
  int Sync(int fd) override { return ::fsync(fd); }
  int Truncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  int Close(int fd) override { return ::close(fd); }
  int StatFd(int fd, struct stat* st) override { return ::fstat(fd, st); }
  int StatPath(const char* path, struct stat* st, bool followLink) override {
    return followLink ? ::stat(path, st) : ::lstat(path, st);
  }
  int GetFlags(int fd) override { return ::fcntl(fd, F_GETFL); }
  int SetFlags(int fd, int flags) override { return ::fcntl(fd, F_SETFL, flags); }
  int SetMode(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int Rename(const char* from, const char* to, bool replace) override {
    if (replace) return ::rename(from, to);
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  }
  int Link(const char* from, const char* to) override { return ::link(from, to); }
  int Remove(const char* path) override { return ::unlink(path); }
  int MakeFolder(const char* path, mode_t mode) override { return ::mkdir(path, mode); }
};

// Never destroyed by the process's exit: library threads still write their
// log files then.
constinit NeverDestroyed<PosixFileSystem> g_posix;
std::atomic<FileSystem*> g_current{&g_posix.value};

}  // namespace

FileSystem& Files() { return *g_current.load(std::memory_order_acquire); }

FileSystem& PosixFiles() { return g_posix.value; }

ScopedFileSystem::ScopedFileSystem(FileSystem& fs)
    : previous_(g_current.exchange(&fs, std::memory_order_acq_rel)) {}

ScopedFileSystem::~ScopedFileSystem() { g_current.store(previous_, std::memory_order_release); }

int OpenRegularFile(const std::string& path, int flags, bool truncate) {
  FileSystem& fs = Files();
  // O_NONBLOCK so that a FIFO planted at the name cannot stall the open; no
  // O_TRUNC, so nothing is done to the file before it is known to be one.
  const int fd = fs.Open(path.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st{};
  if (fs.StatFd(fd, &st) != 0) {
    CloseQuietly(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    CloseQuietly(fd);
    errno = EINVAL;
    return -1;
  }
  // A file planted by another user in a folder both may write to would let
  // that user read (or feed) what is written; root is no exception.
  if ((flags & O_ACCMODE) != O_RDONLY && st.st_uid != ::geteuid()) {
    CloseQuietly(fd);
    errno = EPERM;
    return -1;
  }
  const int got = fs.GetFlags(fd);
  if (got < 0 || fs.SetFlags(fd, got & ~O_NONBLOCK) != 0 || (truncate && fs.Truncate(fd, 0) != 0)) {
    CloseQuietly(fd);
    return -1;
  }
  return fd;
}

int OpenForWritingNoFollow(const std::string& path, bool truncate) {
  return OpenRegularFile(path, O_WRONLY | O_CREAT | O_NOFOLLOW, truncate);
}

bool WriteAll(int fd, std::string_view bytes) {
  FileSystem& fs = Files();
  while (!bytes.empty()) {
    const ssize_t n = fs.Write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // A regular file never takes nothing; treat it as a full disk.
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void CloseQuietly(int fd) {
  if (fd < 0) return;
  const int err = errno;
  Files().Close(fd);
  errno = err;
}

}  // namespace platform
