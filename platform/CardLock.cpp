/*
 * Checks the name, opens and verifies a file in the runtime folder, then locks it without waiting.
 * fd_ is set only once all of that succeeded, so it alone marks the lock as held.
 */
#include "platform/CardLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/PacketSocket.h"

namespace platform {

namespace {
bool SafeName(const std::string& name) {
  if (name.empty() || name.size() > 100) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    if (!ok) return false;
  }
  return name != "." && name != "..";
}
}  // namespace

bool CardLock::TryAcquire(const std::string& name) {
  why_.clear();
  // Asking for another name gives up the current lock first, so a failure below leaves nothing
  // held.
  if (fd_ >= 0) {
    if (name == name_) return true;
    Release();
  }
  if (!SafeName(name)) {
    why_ = "no lock can be named \"" + name + "\"";
    errno = EINVAL;
    return false;
  }
  const std::string folder = PrivateRuntimeFolder(true, &why_);
  if (folder.empty()) return false;
  const std::string path = folder + "/" + name + ".lock";
  auto fail = [&](const char* what, int err) {
    why_ = std::string(what) + " " + path + ": " + std::generic_category().message(err);
    errno = err;
    return false;
  };
  // Without O_CLOEXEC a program started by exec would inherit the descriptor and keep the lock
  // past Release.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return fail("cannot open card lock", errno);
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("cannot use card lock", EPERM);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved because close may overwrite errno; for EWOULDBLOCK why_ stays empty, which tells a
    // held lock from a failure.
    const int e = errno;
    ::close(fd);
    if (e != EWOULDBLOCK) return fail("cannot take card lock", e);
    errno = e;
    return false;
  }
  fd_ = fd;
  name_ = name;
  return true;
}

void CardLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  name_.clear();
}

}  // namespace platform
