#include "support/RogueCard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/CardDevice.h"

namespace testsupport {

namespace {

constexpr int kBoundMs = 30000;

// One byte from fd within the bound; 0 when none came.
char ReadByte(int fd) {
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  if (::poll(&p, 1, kBoundMs) != 1 || ::read(fd, &c, 1) != 1) return 0;
  return c;
}

// The child's whole life: system calls only, since the parent may have
// other threads.
[[noreturn]] void Serve(const sockaddr_un& addr, RogueCard::Options options, int commandFd, int answerFd) {
  // Bound before the switch, so the socket may sit in a folder closed to the
  // other user (as one that root planted there); the host sees the user it
  // listens as.
  const int sock = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  if (sock < 0 || ::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ::_exit(11);
  if (options.otherUser &&
      (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, kOtherUser, kOtherUser, kOtherUser) != 0 ||
       ::syscall(SYS_setresuid, kOtherUser, kOtherUser, kOtherUser) != 0))
    ::_exit(10);
  if (::listen(sock, 1) != 0) ::_exit(11);
  (void)!::write(answerFd, "r", 1);
  pollfd p{sock, POLLIN, 0};
  if (::poll(&p, 1, kBoundMs) != 1) ::_exit(12);
  const int host = ::accept(sock, nullptr, nullptr);
  const int mem = ::memfd_create("rogue", MFD_ALLOW_SEALING);
  if (host < 0 || mem < 0 || ::ftruncate(mem, 4096) != 0) ::_exit(13);
  if (options.sealed && ::fcntl(mem, F_ADD_SEALS, F_SEAL_SHRINK) != 0) ::_exit(14);
  if (!platform::HandOverCardMemory(host, mem)) ::_exit(15);
  // Shrink on request; the host has mapped the memory by then.
  while (ReadByte(commandFd) == 's') {
    const char result = ::ftruncate(mem, 0) == 0 ? 'S' : 'K';
    (void)!::write(answerFd, &result, 1);
  }
  ::_exit(0);
}

}  // namespace

RogueCard::RogueCard(const std::string& socketPath, Options options) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, socketPath.data(), socketPath.size());
  int toChild[2], fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) return;
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    // Its own ends only, so that the parent's close ends it.
    ::close(toChild[1]);
    ::close(fromChild[0]);
    Serve(addr, options, toChild[0], fromChild[1]);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  command_ = toChild[1];
  answer_ = fromChild[0];
  ready_ = pid_ > 0 && ReadByte(answer_) == 'r';
}

RogueCard::~RogueCard() {
  if (command_ >= 0) ::close(command_);  // the child ends at this
  if (answer_ >= 0) ::close(answer_);
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool RogueCard::TryShrink() {
  if (::write(command_, "s", 1) != 1) return false;
  return ReadByte(answer_) == 'S';
}

}  // namespace testsupport
