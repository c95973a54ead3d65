#include "logview/ZVLogServer.h"

#include <cerrno>
#include <string_view>

#include "logview/ZVLogFrm.h"
#include "logview/ZVLogPacket.h"
#include "platform/ui/Backend.h"

namespace logview {

namespace {

constexpr int kBacklog = 16;
// Window events handled per pass (a toolkit's, due timers).
constexpr int kEventsPerPass = 100;

}  // namespace

TZVLogServer::TZVLogServer()
    : peerUserId(platform::PeerUserId), ownUser_(platform::CurrentUserId()), buffer_(kMaxPacketBytes) {}

TZVLogServer::~TZVLogServer() { CloseClients(); }

bool TZVLogServer::Listen(const std::string& path) { return listener_.Listen(path, kBacklog); }

void TZVLogServer::Stop() {
  stop_.store(true);
  wake_.Signal();
}

void TZVLogServer::CloseClients() {
  for (const Client& c : clients_) platform::CloseDescriptor(c.fd);
  clients_.clear();
}

void TZVLogServer::AcceptOne() {
  const int fd = listener_.Accept();
  if (fd < 0) return;  // it went away again; the next pass looks anew
  uid_t peer = 0;
  // Another user's program is closed on without a word: it learns nothing
  // and its texts reach neither the list nor the file.
  if (clients_.size() >= kMaxClients || !peerUserId || !peerUserId(fd, peer) || peer != ownUser_) {
    platform::CloseDescriptor(fd);
    return;
  }
  clients_.push_back({fd, false});
}

bool TZVLogServer::Serve(Client& client, short revents, TZVLogForm& form) {
  if (client.replyPending) {
    if (!(revents & POLLOUT)) return !(revents & (POLLHUP | POLLERR | POLLNVAL));
    if (platform::SendPacket(client.fd, kHandledReply)) {
      client.replyPending = false;
      return true;
    }
    return errno == EAGAIN;
  }
  if (!(revents & POLLIN)) return !(revents & (POLLHUP | POLLERR | POLLNVAL));
  size_t length = 0;
  const ssize_t n = platform::ReceivePacket(client.fd, buffer_.data(), buffer_.size(), length);
  if (n < 0) return errno == EAGAIN;
  // Nothing read and the other end gone: the connection has ended.
  if (n == 0 && (revents & (POLLHUP | POLLRDHUP))) return false;
  form.WMCopyData(std::string_view(buffer_.data(), static_cast<size_t>(n)), length > buffer_.size());
  if (platform::SendPacket(client.fd, kHandledReply)) return true;
  // A sender that has not read its earlier answers gets this one later, and
  // nothing more of it is read meanwhile.
  if (errno != EAGAIN) return false;
  client.replyPending = true;
  return true;
}

bool TZVLogServer::Run(TZVLogForm& form) {
  // Without its wake descriptor nothing could end the wait.
  bool ok = wake_.valid();
  if (!ok) errno = EMFILE;
  std::vector<pollfd> fds;
  while (ok && !form.Terminated() && !stop_.load() && !platform::TerminationRequested()) {
    platform::ui::ProcessEvents(kEventsPerPass);
    if (form.Terminated()) break;
    fds.clear();
    fds.push_back({wake_.fd(), POLLIN, 0});
    fds.push_back({listener_.Fd(), POLLIN, 0});
    for (const Client& c : clients_) fds.push_back({c.fd, static_cast<short>(c.replyPending ? POLLOUT : POLLIN), 0});
    // The window layer's own events end the wait too.
    if (platform::ui::WaitForDescriptors(fds.data(), fds.size(), -1) < 0) {
      ok = false;
      break;
    }
    if (fds[0].revents) wake_.Drain();
    // The connections polled are the first ones in the list; those accepted
    // below wait for the next pass.
    const size_t polled = fds.size() - 2;
    std::vector<Client> kept;
    kept.reserve(clients_.size());
    for (size_t i = 0; i < polled; ++i) {
      Client& c = clients_[i];
      const short revents = fds[i + 2].revents;
      // Once the program is to end, nothing more is handled.
      if (form.Terminated() || revents == 0 || Serve(c, revents, form)) {
        kept.push_back(c);
      } else {
        platform::CloseDescriptor(c.fd);
      }
    }
    clients_.swap(kept);
    // One connection per pass, after the connections: so the hang-up of a
    // program that left before another came is seen first, and its place is
    // free for the newcomer.
    if (fds[1].revents && !form.Terminated()) AcceptOne();
  }
  const int err = errno;
  CloseClients();
  listener_.Close();
  errno = err;
  return ok;
}

}  // namespace logview
