#include "logview/ZVLogServer.h"

#include <cerrno>
#include <cstddef>
#include <string_view>

#include "logview/ZVLogFrm.h"
#include "logview/ZVLogPacket.h"
#include "platform/Clock.h"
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
  // A newcomer without a place stays in the socket's queue, its text with it.
  const ptrdiff_t victim = clients_.size() < kMaxClients ? -1 : GiveWay();
  if (clients_.size() >= kMaxClients && victim < 0) return;
  const int fd = listener_.Accept();
  if (fd < 0) return;  // it went away again; the next pass looks anew
  uid_t peer = 0;
  // Another user's program is closed on without a word: it learns nothing,
  // its texts reach neither the list nor the file, and nobody gives way.
  if (!peerUserId || !peerUserId(fd, peer) || peer != ownUser_) {
    platform::CloseDescriptor(fd);
    return;
  }
  if (victim >= 0) {
    platform::CloseDescriptor(clients_[static_cast<size_t>(victim)].fd);
    clients_.erase(clients_.begin() + victim);
  }
  clients_.push_back({fd, false, ++uses_, platform::TickCount()});
}

ptrdiff_t TZVLogServer::GiveWay() const {
  ptrdiff_t best = -1;
  for (size_t i = 0; i < clients_.size(); ++i) {
    const Client& c = clients_[i];
    // A young one may not have sent yet: closing it would lose its text.
    if (c.replyPending || platform::TicksSince(c.cameAt) < kGraceMs) continue;
    if (best >= 0 && clients_[static_cast<size_t>(best)].lastUse <= c.lastUse) continue;
    // A text that came since the pass began is served next pass, not lost.
    pollfd p{c.fd, POLLIN, 0};
    if (platform::PollDescriptors(&p, 1, 0) != 0) continue;
    best = static_cast<ptrdiff_t>(i);
  }
  return best;
}

bool TZVLogServer::RoomForNewcomer(int& waitMs) const {
  waitMs = -1;
  if (clients_.size() < kMaxClients || GiveWay() >= 0) return true;
  // The next to come of age; one that owes an answer or has a text waiting
  // wakes the loop by its own event.
  for (const Client& c : clients_) {
    if (c.replyPending) continue;
    const uint32_t age = platform::TicksSince(c.cameAt);
    if (age >= kGraceMs) continue;
    const int left = static_cast<int>(kGraceMs - age) + 1;
    if (waitMs < 0 || left < waitMs) waitMs = left;
  }
  return false;
}

bool TZVLogServer::ServeClient(Client& client, short revents) {
  if (client.replyPending) {
    if (!(revents & POLLOUT)) return !(revents & (POLLHUP | POLLERR | POLLNVAL));
    if (platform::SendPacket(client.fd, kHandledReply)) {
      client.replyPending = false;
      client.lastUse = ++uses_;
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
  client.lastUse = ++uses_;
  form_->WMCopyData(std::string_view(buffer_.data(), static_cast<size_t>(n)), length > buffer_.size());
  if (platform::SendPacket(client.fd, kHandledReply)) return true;
  // A sender that has not read its earlier answers gets this one later, and
  // nothing more of it is read meanwhile.
  if (errno != EAGAIN) return false;
  client.replyPending = true;
  return true;
}

bool TZVLogServer::Ending() const {
  return !form_ || form_->Terminated() || stop_.load() || platform::TerminationRequested();
}

void TZVLogServer::AddDescriptors(std::vector<pollfd>& fds) {
  fds.push_back({wake_.fd(), POLLIN, 0});
  // Without a place for a newcomer the listener is not watched (it would be
  // ready at once, again and again); the wait ends when one may have come.
  const bool room = RoomForNewcomer(waitMs_);
  fds.push_back({listener_.Fd(), static_cast<short>(room ? POLLIN : 0), 0});
  for (const Client& c : clients_) fds.push_back({c.fd, static_cast<short>(c.replyPending ? POLLOUT : POLLIN), 0});
}

bool TZVLogServer::Serve(const std::vector<pollfd>& fds) {
  if (fds.size() < 2) return !Ending();
  if (fds[0].revents) wake_.Drain();
  // Found by descriptor: a dialog opened during the wait may have served
  // (and closed or accepted) connections meanwhile.  Those accepted below
  // wait for the next pass.
  auto reventsOf = [&fds](int fd) {
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].fd == fd) return fds[i].revents;
    }
    return short{0};
  };
  std::vector<Client> kept;
  kept.reserve(clients_.size());
  for (Client& c : clients_) {
    const short revents = reventsOf(c.fd);
    // Once the program is to end, nothing more is handled.
    if (form_->Terminated() || revents == 0 || ServeClient(c, revents)) {
      kept.push_back(c);
    } else {
      platform::CloseDescriptor(c.fd);
    }
  }
  clients_.swap(kept);
  // One connection per pass, after the connections: so the hang-up of a
  // program that left before another came is seen first, and its place is
  // free for the newcomer.
  if ((fds[1].revents & POLLIN) && !form_->Terminated()) AcceptOne();
  return !Ending();
}

bool TZVLogServer::Run(TZVLogForm& form) {
  // Without its wake descriptor nothing could end the wait.
  bool ok = wake_.valid();
  if (!ok) errno = EMFILE;
  form_ = &form;
  // The window's dialogs serve the senders too while they wait.
  platform::ui::LoopService* const outer = platform::ui::SetLoopService(this);
  std::vector<pollfd> fds;
  while (ok && !Ending()) {
    platform::ui::ProcessEvents(kEventsPerPass);
    if (Ending()) break;
    fds.clear();
    AddDescriptors(fds);
    // The window layer's own events end the wait too.
    if (platform::ui::WaitForDescriptors(fds.data(), fds.size(), waitMs_) < 0) {
      ok = false;
      break;
    }
    Serve(fds);
  }
  const int err = errno;
  platform::ui::SetLoopService(outer);
  form_ = nullptr;
  CloseClients();
  listener_.Close();
  errno = err;
  return ok;
}

}  // namespace logview
