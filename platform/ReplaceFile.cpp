/*
 * Writes the bytes to a fresh temporary file beside the target and renames it into place only once
 * they are flushed, removing it on failure.
 */
#include "platform/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {

bool ReplaceFileContents(const std::string& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  struct stat old {};
  const bool existed = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const std::string temp =
      path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno != EINTR) ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (ok && existed) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  // Flushed before the rename, or a crash could leave the target's name on data that never reached
  // the disk.
  if (ok) ok = ::fsync(fd) == 0;
  // Saved because close and unlink may overwrite errno before the caller sees it.
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  if (ok) err = errno;
  ::unlink(temp.c_str());
  errno = err;
  return false;
}

}  // namespace platform
