// Brings the messages of other programs to the log viewer's window: the
// viewer's socket, one packet per message, each handled in turn and answered
// once it has been handled.  Only programs of the viewer's own user are
// served.  A dialog of the viewer's window goes on serving them while it
// waits for the user.
//
// Run belongs to one thread; Stop may be called from any thread.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/PacketSocket.h"
#include "platform/ui/Backend.h"

namespace logview {

class TZVLogForm;

class TZVLogServer : private platform::ui::LoopService {
 public:
  // Connections served at once.  When all are taken, the one idle longest
  // that owes no answer and has been connected for kGraceMs makes room for a
  // newcomer; without such a one the newcomer waits in the socket's queue
  // until a place frees or a connection comes of age.  So a sender that has
  // connected but not yet sent is never closed, and connections that stay
  // idle never lock senders out.
  static constexpr size_t kMaxClients = 64;
  static constexpr uint32_t kGraceMs = 1000;

  TZVLogServer();
  ~TZVLogServer() override;
  TZVLogServer(const TZVLogServer&) = delete;
  TZVLogServer& operator=(const TZVLogServer&) = delete;

  // Listens at path (see platform::PacketListener::Listen).  False with
  // errno set.
  bool Listen(const std::string& path);
  const std::string& SocketPath() const { return listener_.Path(); }

  // Hands every message to the form until the form ends the program (after
  // the message that ended it has been answered), Stop is called, or SIGINT
  // or SIGTERM came while the server's wake descriptor was installed for
  // them.  Closes every connection and the socket before it returns.  False
  // with errno set when waiting failed.
  bool Run(TZVLogForm& form);
  // Ends Run; from any thread.
  void Stop();
  // The descriptor that wakes Run (for platform::WakeOnTerminationSignals);
  // valid() tells whether the system gave one.
  const platform::WakeDescriptor& Waker() const { return wake_; }

  // How the user of the program at the other end of a connection is found:
  // SO_PEERCRED (platform::PeerUserId) unless a test puts in another.
  std::function<bool(int fd, uid_t& uid)> peerUserId;

 private:
  struct Client {
    int fd;
    bool replyPending;  // the answer waits until the other end reads
    uint64_t lastUse;   // when it came or sent last, in uses_
    uint32_t cameAt;    // platform::TickCount() when it was taken
  };
  // One pass of the loop, also from inside a dialog: the descriptors to wait
  // on, and what the wait found served; false once serving is to end.
  void AddDescriptors(std::vector<pollfd>& fds) override;
  bool Serve(const std::vector<pollfd>& fds) override;
  bool Ending() const;
  void AcceptOne();
  // Whether a newcomer can have a place now: one is free, or a connection
  // can give way (GiveWay).  When not, waitMs gets how long until the first
  // connection comes of age (-1: none will; a place frees by an event).
  bool RoomForNewcomer(int& waitMs) const;
  // The connection idle longest that owes no answer, has sent nothing unread
  // and is at least kGraceMs old; -1 when there is none.
  ptrdiff_t GiveWay() const;
  // Serves one event of a connection; false when it is to be closed.
  bool ServeClient(Client& client, short revents);
  void CloseClients();

  platform::PacketListener listener_;
  platform::WakeDescriptor wake_;
  std::atomic<bool> stop_{false};
  uid_t ownUser_;
  TZVLogForm* form_ = nullptr;  // while Run runs
  uint64_t uses_ = 0;
  // How long Run's wait may last: until a newcomer waiting in the queue may
  // be taken (-1: no end of its own).
  int waitMs_ = -1;
  std::vector<Client> clients_;
  std::vector<char> buffer_;
};

}  // namespace logview
