#include "platform/CardLock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace platform {

namespace {
// Kept apart from other programs' abstract names.
constexpr const char kPrefix[] = "Zelvo4.CardLock/";
}  // namespace

bool CardLock::TryAcquire(const std::string& name) {
  if (fd_ >= 0) {
    if (name == name_) return true;
    Release();
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const size_t prefix = sizeof(kPrefix) - 1;
  if (name.empty() || name.size() > 100 || name.find('\0') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  // sun_path[0] stays 0: an abstract name.
  std::memcpy(addr.sun_path + 1, kPrefix, prefix);
  std::memcpy(addr.sun_path + 1 + prefix, name.data(), name.size());
  const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + prefix + name.size());

  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    const int e = errno;
    ::close(fd);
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
