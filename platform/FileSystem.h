// The one door through which the library touches files: open, read, write,
// sync, truncate, rename, remove and the status calls.  The POSIX calls stand
// behind it by default; a test puts in its own FileSystem to make any call
// fail with the errno it chooses, whatever user runs the test.
//
// Every call keeps the POSIX contract: -1 (or false) with errno set on
// failure, and what each call leaves on disk is what its system call leaves.
// The helpers below the class say what stays on disk when they fail.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // open(2).  The descriptor, or -1 with errno.
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  // read(2) and write(2): the byte count (a write may be short), or -1.
  virtual ssize_t Read(int fd, void* buf, size_t n) = 0;
  virtual ssize_t Write(int fd, const void* buf, size_t n) = 0;
  // fsync(2): 0, or -1 when what was written may not have reached the disk.
  virtual int Sync(int fd) = 0;
  // ftruncate(2).
  virtual int Truncate(int fd, off_t length) = 0;
  // close(2).  The descriptor is gone afterwards even when it fails.
  virtual int Close(int fd) = 0;
  // fstat(2).
  virtual int StatFd(int fd, struct stat* st) = 0;
  // lstat(2) (the link itself) or stat(2) (what it points to).
  virtual int StatPath(const char* path, struct stat* st, bool followLink) = 0;
  // fcntl(2) F_GETFL / F_SETFL.
  virtual int GetFlags(int fd) = 0;
  virtual int SetFlags(int fd, int flags) = 0;
  // fchmod(2).
  virtual int SetMode(int fd, mode_t mode) = 0;
  // rename(2); with replace false renameat2(RENAME_NOREPLACE), which fails
  // with EEXIST over an existing name (EINVAL where the file system lacks it).
  virtual int Rename(const char* from, const char* to, bool replace) = 0;
  // link(2): a second name, never over an existing one (EEXIST).
  virtual int Link(const char* from, const char* to) = 0;
  // unlink(2).
  virtual int Remove(const char* path) = 0;
  // mkdir(2).
  virtual int MakeFolder(const char* path, mode_t mode) = 0;
};

// The file system in use: the POSIX one unless a test put in another.
FileSystem& Files();
// The POSIX one, which a fake forwards to.
FileSystem& PosixFiles();

// Puts a file system in place for the life of this object (tests).  The
// file system must outlive it; the previous one comes back afterwards.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

// Opens path for writing, creating it (mode 0666 less the umask) when
// missing, without following a symbolic link in its last part and without
// blocking, and only when it is a regular file; with truncate, the file is
// emptied once it is known to be one.  The descriptor (close-on-exec,
// blocking from then on), or -1 with errno: ELOOP for a link, EINVAL for
// anything that is not a regular file (a FIFO, a device, a folder: none of
// them is changed), ENXIO for a FIFO nobody reads, EPERM for a file that
// belongs to another user (left as it is, also for root).
int OpenForWritingNoFollow(const std::string& path, bool truncate);

// The same open with the caller's access flags (O_RDONLY, O_WRONLY or O_RDWR,
// O_CREAT, O_NOFOLLOW as it needs; O_TRUNC is replaced by truncate): never
// blocks, only a regular file, emptied only once it is known to be one, and
// for writing only a file of the calling user (EPERM otherwise).
int OpenRegularFile(const std::string& path, int flags, bool truncate);

// Writes all of bytes, going on after short writes and EINTR.  False with
// errno set when a write fails; what was written before stays.
bool WriteAll(int fd, std::string_view bytes);

// Closes fd, keeping errno as it was (for the clean-up paths).
void CloseQuietly(int fd);

}  // namespace platform
