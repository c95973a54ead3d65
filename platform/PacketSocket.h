// Local packet sockets (Unix-domain SOCK_SEQPACKET) in place of the window
// messages one program sent another: listen at a path, accept, connect,
// send and receive whole packets, and the peer's user.  With them the
// termination signals that wake a poll() loop, and the private folder such a
// socket lives in.
//
// Every call returns -1 (or false) with errno set on failure; descriptors are
// close-on-exec, and nothing here raises SIGPIPE.
#pragma once
#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

// WakeDescriptor: the descriptor that wakes a poll() loop.
#include "platform/SerialPort.h"

namespace platform {

// The value of an environment variable; empty when unset.
std::string EnvironmentString(const char* name);

// The real user id of this process.
uid_t CurrentUserId();

// The user's private runtime folder (card sockets, card locks, the viewer's
// socket), without a trailing "/": $XDG_RUNTIME_DIR when it is an absolute
// path to a folder (not a link) of this user closed to everyone else; else
// "zelvo4-<host>" in the user's cache folder ($XDG_CACHE_HOME when absolute,
// else $HOME/.cache, else the account's home folder + "/.cache").  That one
// is used only when the cache folder belongs to this user (or root) and
// nobody else may write into it, so no other user can make the name first,
// and when it is itself a folder of this user closed to everyone else.  The
// host's name keeps machines that share a home folder apart.  With create
// the cache folder and the runtime folder are made (mode 0700) when missing.
// Empty when there is no such folder: errno is EPERM for a folder of another
// user or one open to others, else the errno of the failed look-up or mkdir;
// why, when given, gets the reason in words for a message ("runtime folder
// /x is owned by another user").
std::string PrivateRuntimeFolder(bool create, std::string* why = nullptr);

// The longest path a socket address holds (bytes, without the final zero).
// Paths longer than that are refused (ENAMETOOLONG), never cut.
inline constexpr size_t kMaxSocketPathBytes = 107;

// A listening SOCK_SEQPACKET socket bound at a path.  The socket file is
// removed again when the listener goes, as long as the name still leads to
// the file it made.
class PacketListener {
 public:
  PacketListener() = default;
  ~PacketListener();
  PacketListener(const PacketListener&) = delete;
  PacketListener& operator=(const PacketListener&) = delete;

  // Binds at path (socket file mode 0600) and listens.  A socket left at
  // path by a program that ended is replaced; a socket somebody still
  // listens on is not (EADDRINUSE), nor is anything else at path (EEXIST).
  // ENAMETOOLONG for a path longer than a socket address holds.
  bool Listen(const std::string& path, int backlog);
  // Closes the socket and removes its file.
  void Close();

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

  // Takes one waiting connection: its descriptor (non-blocking), or -1 with
  // EAGAIN when none waits.
  int Accept();

 private:
  int fd_ = -1;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// Connects to the socket at path.  Sends and receives on the (blocking)
// descriptor give up after timeoutMs with EAGAIN, and so does a connect to a
// listener whose queue is full.  The descriptor, or -1.
int ConnectPacketSocket(const std::string& path, int timeoutMs);

// The user id of the program at the other end, as the system recorded it
// when that program connected.
bool PeerUserId(int fd, uid_t& uid);

// Sends bytes as one packet.  False with errno: EMSGSIZE for a packet larger
// than the socket takes, EPIPE when the other end has gone, EAGAIN on a
// non-blocking descriptor whose other end has not read what it was sent.
bool SendPacket(int fd, std::string_view bytes);

// Receives one packet into buf: the number of bytes stored (at most cap; the
// rest of a longer packet is dropped), 0 when the other end has closed (an
// empty packet reads the same), or -1 (EAGAIN on a non-blocking descriptor
// with nothing waiting).  packetLength gets the packet's full length, so a
// cut is seen.
ssize_t ReceivePacket(int fd, char* buf, size_t cap, size_t& packetLength);

// poll(2), going on after EINTR with the time left; timeoutMs -1 waits
// without end.
int PollDescriptors(pollfd* fds, size_t count, int timeoutMs);

// Closes fd, keeping errno as it was.
void CloseDescriptor(int fd);

// Lets SIGINT and SIGTERM wake the given descriptor (its Signal) instead of
// ending the process, so the program can end cleanly; nullptr puts the
// default handling back.  The descriptor must stay alive while it is
// installed.
void WakeOnTerminationSignals(const WakeDescriptor* wake);
// True once SIGINT or SIGTERM came while WakeOnTerminationSignals was on.
bool TerminationRequested();

}  // namespace platform
