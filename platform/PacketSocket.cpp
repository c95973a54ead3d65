/*
 * Sets up and uses Unix-domain packet sockets: it picks a private folder for them, binds and
 * listens, connects, and moves whole packets. Failures travel through errno, so clean-up on the
 * way out goes through CloseDescriptor, which leaves errno alone, or saves it first. Calls cut
 * short by a signal are repeated here, not handed to the caller. Termination signals reach a poll
 * loop through two process-wide atomics, the only state shared outside a PacketListener.
 */
#include "platform/PacketSocket.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/FileSystem.h"

namespace platform {

namespace {

// Ties the public limit to the array FillAddress fills: 107 path bytes plus the final zero.
static_assert(kMaxSocketPathBytes + 1 == sizeof(sockaddr_un::sun_path));

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  // The copy below brings no terminator; this clearing supplies the final zero.
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // A 107-byte path fits and a 108-byte one is refused. An empty path must not get through, since
  // on Linux a leading zero byte in sun_path names an abstract socket, not a file. An embedded
  // zero would cut the name short, and reports ENAMETOOLONG too.
  if (path.empty() || path.size() >= sizeof addr.sun_path || path.find('\0') != std::string::npos) {
    errno = path.empty() ? ENOENT : ENAMETOOLONG;
    return false;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

int64_t MonotonicMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // 2 s and 345678901 ns give 2345. The cast comes first so the product is 64 bits wide whatever
  // the size of time_t.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Whether a program still listens at the socket path: a refused connect
// means the file was left behind.
bool SomebodyListens(const sockaddr_un& addr) {
  // Non-blocking, so a listener with a full queue answers EAGAIN at once instead of stalling the
  // probe.
  const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return true;  // cannot tell: leave the file alone
  const int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int err = errno;
  CloseDescriptor(probe);
  // Only a refusal counts as abandoned. Any other error, such as EAGAIN or EACCES, reads as "in
  // use", because Listen deletes the file on a false result.
  return rc == 0 || err != ECONNREFUSED;
}

// A signal handler gets no context argument, so the descriptor has to be global; -1 means none is
// installed.
std::atomic<int> g_signalWakeFd{-1};
std::atomic<bool> g_terminationRequested{false};

// Runs between any two instructions of the program, so it keeps to atomics and write(). errno is
// put back because the interrupted code may be about to read it.
void OnTerminationSignal(int) {
  const int saved = errno;
  // Set before the write, so a loop woken by the descriptor already sees the request; it also
  // stands if the write fails.
  g_terminationRequested.store(true);
  const int fd = g_signalWakeFd.load();
  if (fd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
  }
  errno = saved;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

// "/a//" becomes "/a", while "/" stays as it is.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string ErrorText(int err) { return std::generic_category().message(err); }

// $XDG_CACHE_HOME, else $HOME/.cache, else the account's home folder +
// "/.cache"; empty when no home folder is known.
std::string CacheHomeFolder(uid_t uid) {
  std::string cache = WithoutTrailingSlashes(EnvironmentString("XDG_CACHE_HOME"));
  if (IsAbsolute(cache)) return cache;
  std::string home = WithoutTrailingSlashes(EnvironmentString("HOME"));
  if (!IsAbsolute(home)) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // A user without an entry gives return value 0 with found null, so both are tested. The
    // strings in pw point into buf and are copied before buf goes.
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir) return {};
    home = WithoutTrailingSlashes(found->pw_dir);
    if (!IsAbsolute(home)) return {};
  }
  return (home == "/" ? std::string() : home) + "/.cache";
}

// The first part of the host's name, in the letters a file name may carry
// anywhere, short enough to leave room for the socket names.
std::string HostLabel() {
  char name[256] = {};
  // The last byte stays zero, so a name cut to fit is still terminated.
  if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  std::string label;
  // "build-7.example.org" gives "build-7". Each byte outside the plain set becomes "_", so a
  // multi-byte letter gives several.
  for (const char* c = name; *c && *c != '.' && label.size() < 32; ++c) {
    const bool plain =
        (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-' || *c == '_';
    label.push_back(plain ? *c : '_');
  }
  return label.empty() ? std::string("localhost") : label;
}

// Why path may not hold this user's private things (empty: it may): it must
// be a folder, not a link, of this user that nobody else may enter.
std::string PrivateFolderProblem(const char* what, const std::string& path, uid_t uid, int& err) {
  struct stat st{};
  // The default for the refusals that follow a successful look-up; a failed look-up overwrites it
  // with its own errno.
  err = EPERM;
  if (Files().StatPath(path.c_str(), &st, false) != 0) {
    err = errno;
    return std::string(what) + " " + path + (err == ENOENT ? " does not exist" : ": " + ErrorText(err));
  }
  if (S_ISLNK(st.st_mode)) return std::string(what) + " " + path + " is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return std::string(what) + " " + path + " is not a folder";
  if (st.st_uid != uid) return std::string(what) + " " + path + " is owned by another user";
  // 0700 passes; 0750 leaves 050 under the mask and is refused.
  if ((st.st_mode & 077) != 0) return std::string(what) + " " + path + " is open to other users";
  err = 0;
  return {};
}

}  // namespace

std::string EnvironmentString(const char* name) {
  const char* v = ::getenv(name);
  return v ? std::string(v) : std::string();
}

uid_t CurrentUserId() { return ::getuid(); }

std::string PrivateRuntimeFolder(bool create, std::string* why) {
  if (why) why->clear();
  const uid_t uid = CurrentUserId();
  std::string refusals;
  // Adds a reason to those gathered so far and yields the empty result. errno is set last because
  // building the strings may change it.
  auto refuse = [&](std::string reason, int err) {
    if (!refusals.empty()) refusals += "; ";
    refusals += reason;
    if (why) *why = refusals;
    errno = err;
    return std::string();
  };

  std::string runtime = WithoutTrailingSlashes(EnvironmentString("XDG_RUNTIME_DIR"));
  if (IsAbsolute(runtime)) {
    int err = 0;
    std::string problem = PrivateFolderProblem("runtime folder", runtime, uid, err);
    // why stays empty on success; a problem kept in refusals is shown only if the fallback fails
    // as well.
    if (problem.empty()) return runtime;
    // Not the user's own (root after su keeps the user's): the fallback.
    refusals = std::move(problem);
  }

  const std::string cache = CacheHomeFolder(uid);
  if (cache.empty()) return refuse("no home folder for the runtime folder", ENOENT);
  // Only the cache folder itself: a home folder that is missing is not made.
  if (create && Files().MakeFolder(cache.c_str(), 0700) != 0 && errno != EEXIST) {
    const int err = errno;
    return refuse("cannot make cache folder " + cache + ": " + ErrorText(err), err);
  }
  struct stat st{};
  if (Files().StatPath(cache.c_str(), &st, true) != 0) {
    const int err = errno;
    return refuse("cannot use cache folder " + cache + ": " + ErrorText(err), err);
  }
  // Whoever may write into the cache folder could make the name first.
  if (!S_ISDIR(st.st_mode)) return refuse("cache folder " + cache + " is not a folder", EPERM);
  if (st.st_uid != uid && st.st_uid != 0) return refuse("cache folder " + cache + " is owned by another user", EPERM);
  // Only write access matters here: 0755 passes, 0775 leaves 020 and is refused. Reading is
  // harmless, as the folder made below is closed itself.
  if ((st.st_mode & 022) != 0) return refuse("cache folder " + cache + " is open to other users", EPERM);

  const std::string folder = cache + "/zelvo4-" + HostLabel();
  // An existing name is no error yet: the check below decides whether what stands there will do.
  if (create && Files().MakeFolder(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    const int err = errno;
    return refuse("cannot make runtime folder " + folder + ": " + ErrorText(err), err);
  }
  int err = 0;
  std::string problem = PrivateFolderProblem("runtime folder", folder, uid, err);
  if (!problem.empty()) return refuse(std::move(problem), err);
  return folder;
}

// ---- PacketListener

PacketListener::~PacketListener() { Close(); }

// Members are set only once everything has succeeded, so after a failure the listener is closed,
// with no path.
bool PacketListener::Listen(const std::string& path, int backlog) {
  Close();
  sockaddr_un addr{};
  if (!FillAddress(path, addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // The mode of a socket's inode becomes the mode of the file bind makes, so
  // the file is never open to others, not even for a moment.
  if (::fchmod(fd, 0600) != 0) {
    CloseDescriptor(fd);
    return false;
  }
  int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (rc != 0 && errno == EADDRINUSE) {
    struct stat st{};
    // The look-up does not follow links, so even a link to a socket counts as something else and
    // is kept.
    if (Files().StatPath(path.c_str(), &st, false) != 0 || !S_ISSOCK(st.st_mode)) {
      CloseDescriptor(fd);
      errno = EEXIST;
      return false;
    }
    if (SomebodyListens(addr)) {
      CloseDescriptor(fd);
      errno = EADDRINUSE;
      return false;
    }
    Files().Remove(path.c_str());
    // If another program takes the name in between, this bind fails and its file is left alone.
    rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  }
  struct stat st{};
  if (rc != 0 || ::listen(fd, backlog) != 0 || Files().StatPath(path.c_str(), &st, false) != 0) {
    // The file is removed only if this call made it; Remove may change errno, hence the copy.
    const bool bound = rc == 0;
    CloseDescriptor(fd);
    if (bound) {
      const int err = errno;
      Files().Remove(path.c_str());
      errno = err;
    }
    return false;
  }
  fd_ = fd;
  path_ = path;
  // Device and inode identify the file, so Close can tell it from a later one of the same name.
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  return true;
}

void PacketListener::Close() {
  if (fd_ < 0) return;
  struct stat st{};
  // Only the file this listener made: a later program may own the name now.
  if (Files().StatPath(path_.c_str(), &st, false) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == dev_ &&
      st.st_ino == ino_) {
    // The name goes before the descriptor, so no client finds it with nobody listening behind it.
    Files().Remove(path_.c_str());
  }
  CloseDescriptor(fd_);
  fd_ = -1;
  path_.clear();
}

int PacketListener::Accept() {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  for (;;) {
    // Linux does not pass the listener's non-blocking flag on to accepted sockets, so it is asked
    // for here.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// ---- connections

int ConnectPacketSocket(const std::string& path, int timeoutMs) {
  sockaddr_un addr{};
  if (!FillAddress(path, addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval tv{};
  if (timeoutMs < 0) timeoutMs = 0;
  tv.tv_sec = timeoutMs / 1000;
  // 2500 ms becomes 2 s and 500000 µs.
  tv.tv_usec = (timeoutMs % 1000) * 1000;
  if (timeoutMs == 0) tv.tv_usec = 1000;  // 0 would mean "no limit"
  // Must come before connect, which the send timeout bounds too.
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    CloseDescriptor(fd);
    return -1;
  }
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    CloseDescriptor(fd);
    return -1;
  }
  return fd;
}

bool PeerUserId(int fd, uid_t& uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (len != sizeof cred) {
    errno = EPROTO;
    return false;
  }
  uid = cred.uid;
  return true;
}

bool SendPacket(int fd, std::string_view bytes) {
  for (;;) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) return true;  // a packet goes whole or not at all
    if (errno != EINTR) return false;
  }
}

ssize_t ReceivePacket(int fd, char* buf, size_t cap, size_t& packetLength) {
  for (;;) {
    // MSG_TRUNC: the full length of the packet even when it is cut.
    const ssize_t n = ::recv(fd, buf, cap, MSG_TRUNC);
    if (n >= 0) {
      packetLength = static_cast<size_t>(n);
      // With cap 512 and a 700-byte packet, this returns 512 while packetLength says 700.
      return static_cast<ssize_t>(static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : cap);
    }
    if (errno != EINTR) return -1;
  }
}

int PollDescriptors(pollfd* fds, size_t count, int timeoutMs) {
  // A fixed end time keeps repeated signals from stretching the wait: 500 ms interrupted after 200
  // goes on with 300.
  const int64_t end = timeoutMs < 0 ? 0 : MonotonicMs() + timeoutMs;
  int wait = timeoutMs;
  for (;;) {
    const int n = ::poll(fds, static_cast<nfds_t>(count), wait);
    if (n >= 0 || errno != EINTR) return n;
    if (timeoutMs >= 0) {
      const int64_t left = end - MonotonicMs();
      // Never below 0, since a negative value would make poll wait without end.
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
  }
}

void CloseDescriptor(int fd) {
  if (fd < 0) return;
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

// ---- termination signals

void WakeOnTerminationSignals(const WakeDescriptor* wake) {
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  if (wake) {
    g_terminationRequested.store(false);
    // Stored before the handlers are installed, and cleared only after the defaults are back, so
    // the handler does not run without a descriptor in between.
    g_signalWakeFd.store(wake->fd());
    sa.sa_handler = OnTerminationSignal;
  } else {
    sa.sa_handler = SIG_DFL;
  }
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  if (!wake) g_signalWakeFd.store(-1);
}

// Stays true after the default handling returns; only the next installation clears it.
bool TerminationRequested() { return g_terminationRequested.load(); }

}  // namespace platform
