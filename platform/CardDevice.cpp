#include "platform/CardDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/FileSystem.h"

namespace platform {

namespace {

// The mapping of the shared-memory file: one page, the mailbox at its start.
constexpr size_t kShmFileSize = 4096;

bool InRange(uint32_t offset, size_t size) {
  return offset <= kCardMemorySize && size <= kCardMemorySize - offset;
}

int PollTimeout(uint32_t ms) {
  if (ms == kInfinite) return -1;
  return static_cast<int>(std::min<uint32_t>(ms, INT_MAX));
}

uint8_t LoadByte(const uint8_t* p) { return std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(p)).load(); }
void StoreByte(uint8_t* p, uint8_t v) { std::atomic_ref<uint8_t>(*p).store(v); }

// The packets between a simulated card and its host: the card hands over
// its memory (or says it is busy) when a host connects; the host rings the
// doorbell; the card raises the interrupt.
constexpr char kPacketMemory = 'M';
constexpr char kPacketBusy = 'B';
constexpr char kPacketDoorbell = 'D';
constexpr char kPacketInterrupt = 'I';
// How long a host waits for the card to hand its memory over (ms).
constexpr int kHandOverMs = 10000;

// One byte to the other side; dropped when its queue is full (a signal is
// pending then anyway) or it has gone.
void SendSignal(int fd, char what) { (void)::send(fd, &what, 1, MSG_DONTWAIT | MSG_NOSIGNAL); }

// Takes every packet waiting on fd: whether one of them was what; gone is
// set when the other side has gone.
bool TakeSignals(int fd, char what, bool& gone) {
  bool seen = false;
  gone = false;
  char buf[64];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      seen = seen || std::memchr(buf, what, static_cast<size_t>(n)) != nullptr;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) gone = true;
    return seen;
  }
}

// What a wait found.
enum class Polled { Ready, TimedOut, Woken, Closed, Gone, Failed };

// Waits for events on fd, for the card to go (goneFd readable, or the other
// side hanging up on fd), for a wake-up or for the close.  Descriptors below
// 0 are not watched.
Polled PollCard(int fd, short events, int goneFd, int wakeFd, int closeFd, uint32_t timeoutMs) {
  pollfd fds[4] = {{closeFd, POLLIN, 0},
                   {goneFd, POLLIN, 0},
                   {fd, static_cast<short>(events | POLLRDHUP), 0},
                   {wakeFd, POLLIN, 0}};
  int r;
  do {
    r = ::poll(fds, 4, PollTimeout(timeoutMs));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Polled::Failed;
  if (r == 0) return Polled::TimedOut;
  if (fds[0].revents != 0) return Polled::Closed;
  // A hang-up wins over an interrupt that came with it: the card is gone.
  if (fds[1].revents != 0 || (fds[2].revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) return Polled::Gone;
  if ((fds[2].revents & POLLNVAL) != 0) return Polled::Failed;
  if ((fds[2].revents & events) != 0) return Polled::Ready;
  return Polled::Woken;
}

// Whether the other side of a connected socket has hung up (no wait).
bool PeerHungUp(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

// What every host device shares: the wake-up, the close that ends waits at
// once, the card's going, and a lock that keeps the resources from going
// under a call.
class HostDevice : public CardDevice {
 public:
  void Wake() override { wake_.Signal(); }
  void Close() override {
    closed_ = true;
    closeWake_.Signal();
    std::unique_lock<std::shared_mutex> g(useLock_);
    Release();
  }
  bool Gone() override {
    if (gone_) return true;
    std::shared_lock<std::shared_mutex> g(useLock_);
    if (!closed_ && ProbeGone()) gone_ = true;
    return gone_;
  }

 protected:
  // Frees the back end's resources; called once, with no call in progress.
  virtual void Release() = 0;
  // Whether the card is found gone now, without a wait; called under the
  // use lock on a device that is not closed.
  virtual bool ProbeGone() = 0;
  // Waits for events on fd (-1: only the wake-up, the card's going and the
  // close); goneFd becomes readable when the card goes.
  WaitResult WaitOn(int fd, short events, int goneFd, uint32_t timeoutMs) {
    switch (PollCard(fd, events, goneFd, wake_.fd(), closeWake_.fd(), timeoutMs)) {
      case Polled::Ready: return WaitResult::Interrupt;
      case Polled::TimedOut: return WaitResult::TimedOut;
      case Polled::Woken: wake_.Drain(); return WaitResult::Woken;
      case Polled::Gone: gone_ = true; return WaitResult::Gone;
      default: return WaitResult::Failed;
    }
  }
  bool usable() const { return !closed_ && !gone_ && wake_.valid() && closeWake_.valid(); }
  // What a wait on a device that is not usable answers.
  WaitResult Refused() const { return !closed_ && gone_ ? WaitResult::Gone : WaitResult::Failed; }

  std::shared_mutex useLock_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> gone_{false};
  WakeDescriptor wake_;
  WakeDescriptor closeWake_;
};

}  // namespace

// ---------------------------------------------------------------------------
// MemoryCard

class MemoryCard::Host final : public HostDevice {
 public:
  explicit Host(std::shared_ptr<MemoryCard> card) : card_(std::move(card)) {}
  ~Host() override { Close(); }

  bool Read(uint32_t offset, std::span<uint8_t> out) override {
    std::shared_lock<std::shared_mutex> g(useLock_);
    if (!usable() || !card_ || card_->failReads_ || !InRange(offset, out.size())) return false;
    for (size_t i = 0; i < out.size(); ++i) out[i] = LoadByte(&card_->bytes_[offset + i]);
    return true;
  }

  bool Write(uint32_t offset, std::span<const uint8_t> data) override {
    std::shared_lock<std::shared_mutex> g(useLock_);
    if (!usable() || !card_ || card_->failWrites_ || !InRange(offset, data.size())) return false;
    for (size_t i = 0; i < data.size(); ++i) StoreByte(&card_->bytes_[offset + i], data[i]);
    {
      std::lock_guard<std::mutex> lg(card_->logLock_);
      if (card_->writes_.size() >= kKeptWrites) card_->writes_.erase(card_->writes_.begin());
      card_->writes_.push_back({offset, std::string(reinterpret_cast<const char*>(data.data()), data.size())});
    }
    if (offset + data.size() > kCardDoorbell) card_->doorbell_.Signal();
    return true;
  }

  WaitResult WaitForInterrupt(uint32_t timeoutMs) override {
    std::shared_lock<std::shared_mutex> g(useLock_);
    if (!usable() || !card_) return Refused();
    const WaitResult r = WaitOn(card_->interrupt_.fd(), POLLIN, card_->goneWake_.fd(), timeoutMs);
    if (r == WaitResult::Interrupt) card_->interrupt_.Drain();
    return r;
  }

 private:
  void Release() override { card_.reset(); }
  bool ProbeGone() override { return card_ && card_->vanished_; }
  std::shared_ptr<MemoryCard> card_;
};

std::shared_ptr<MemoryCard> MemoryCard::Create() { return std::shared_ptr<MemoryCard>(new MemoryCard()); }

MemoryCard::~MemoryCard() = default;

std::unique_ptr<CardDevice> MemoryCard::OpenHost() { return std::make_unique<Host>(shared_from_this()); }

uint8_t MemoryCard::Peek(uint32_t offset) const {
  return offset < kCardMemorySize ? LoadByte(&bytes_[offset]) : 0;
}

void MemoryCard::Poke(uint32_t offset, uint8_t value) {
  if (offset < kCardMemorySize) StoreByte(&bytes_[offset], value);
}

void MemoryCard::RaiseInterrupt() {
  if (!vanished_) interrupt_.Signal();
}

void MemoryCard::Vanish() {
  vanished_ = true;
  goneWake_.Signal();  // never drained: every later wait sees it at once
}

bool MemoryCard::WaitDoorbell(uint32_t timeoutMs) {
  switch (PollCard(doorbell_.fd(), POLLIN, -1, cardWake_.fd(), -1, timeoutMs)) {
    case Polled::Ready: doorbell_.Drain(); return true;
    case Polled::Woken: cardWake_.Drain(); return false;
    default: return false;
  }
}

void MemoryCard::WakeCard() { cardWake_.Signal(); }

std::vector<MemoryCard::HostWrite> MemoryCard::TakeHostWrites() {
  std::lock_guard<std::mutex> g(logLock_);
  std::vector<HostWrite> out;
  out.swap(writes_);
  return out;
}

// ---------------------------------------------------------------------------
// Names

std::string CardDeviceName(uint32_t cardIndex) { return "ZelvoPci" + std::to_string(cardIndex); }
std::string CardSocketPath(uint32_t cardIndex, bool create) {
  const std::string folder = PrivateRuntimeFolder(create);
  if (folder.empty()) return {};
  return folder + "/" + CardDeviceName(cardIndex) + ".card";
}
std::string CardCharDevicePath(uint32_t cardIndex) { return "/dev/zelvopci" + std::to_string(cardIndex); }
bool CardHasDriverDevice(uint32_t cardIndex) {
  struct stat st{};
  return Files().StatPath(CardCharDevicePath(cardIndex).c_str(), &st, true) == 0;
}

// ---------------------------------------------------------------------------
// Simulated card, host side

namespace {

class SocketHost final : public HostDevice {
 public:
  SocketHost(uint8_t* mem, int fd) : mem_(mem), fd_(fd) {}
  ~SocketHost() override { Close(); }

  bool Read(uint32_t offset, std::span<uint8_t> out) override {
    std::shared_lock<std::shared_mutex> g(useLock_);
    if (!usable() || !mem_ || !InRange(offset, out.size())) return false;
    for (size_t i = 0; i < out.size(); ++i) out[i] = LoadByte(mem_ + offset + i);
    return true;
  }

  bool Write(uint32_t offset, std::span<const uint8_t> data) override {
    std::shared_lock<std::shared_mutex> g(useLock_);
    if (!usable() || !mem_ || !InRange(offset, data.size())) return false;
    for (size_t i = 0; i < data.size(); ++i) StoreByte(mem_ + offset + i, data[i]);
    if (offset + data.size() > kCardDoorbell) SendSignal(fd_, kPacketDoorbell);
    return true;
  }

  WaitResult WaitForInterrupt(uint32_t timeoutMs) override {
    std::shared_lock<std::shared_mutex> g(useLock_);
    if (!usable() || fd_ < 0) return Refused();
    const uint32_t start = TickCount();
    for (;;) {
      const uint32_t elapsed = TicksSince(start);
      const uint32_t left = timeoutMs == kInfinite ? kInfinite : elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
      // The card's program that ends (or closes its side) hangs up the
      // socket: the wait ends at once.
      const WaitResult r = WaitOn(fd_, POLLIN, -1, left);
      if (r != WaitResult::Interrupt) return r;
      bool gone = false;
      const bool raised = TakeSignals(fd_, kPacketInterrupt, gone);
      if (gone) {
        gone_ = true;
        return WaitResult::Gone;
      }
      if (raised) return WaitResult::Interrupt;
    }
  }

 private:
  bool ProbeGone() override { return fd_ >= 0 && PeerHungUp(fd_); }
  void Release() override {
    if (mem_) ::munmap(mem_, kShmFileSize);
    mem_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  uint8_t* mem_;
  int fd_;
};

// A device node of a real driver; every request carries its own record.
class CharHost final : public HostDevice {
 public:
  CharHost(int fd, CardRequest request) : fd_(fd), request_(std::move(request)) {}
  ~CharHost() override { Close(); }

  bool Read(uint32_t offset, std::span<uint8_t> out) override {
    std::shared_lock<std::shared_mutex> g(useLock_);
    if (!usable() || fd_ < 0 || !InRange(offset, out.size())) return false;
    CardDeviceBuffer buf{};
    buf.index = offset;
    buf.byteCount = static_cast<uint32_t>(out.size());
    if (Request(kCardRequestRead, buf) != 0) return false;
    std::memcpy(out.data(), buf.data, out.size());
    return true;
  }

  bool Write(uint32_t offset, std::span<const uint8_t> data) override {
    std::shared_lock<std::shared_mutex> g(useLock_);
    if (!usable() || fd_ < 0 || !InRange(offset, data.size())) return false;
    CardDeviceBuffer buf{};
    buf.index = offset;
    buf.byteCount = static_cast<uint32_t>(data.size());
    if (!data.empty()) std::memcpy(buf.data, data.data(), data.size());
    return Request(kCardRequestWrite, buf) == 0;
  }

  // The driver's own wait, with the caller's time-out.  A wake-up that came
  // before ends it unsent; one during it is seen by the next wait, since the
  // driver's request cannot be cut short from here.
  WaitResult WaitForInterrupt(uint32_t timeoutMs) override {
    std::shared_lock<std::shared_mutex> g(useLock_);
    if (!usable() || fd_ < 0) return Refused();
    const WaitResult before = WaitOn(-1, 0, -1, 0);
    if (before != WaitResult::TimedOut) return before;
    CardDeviceBuffer buf{};
    buf.timeout = timeoutMs;
    if (Request(kCardRequestWaitInterrupt, buf) == 0) return WaitResult::Interrupt;
    if (errno == ETIMEDOUT || errno == ETIME) return WaitResult::TimedOut;
    // A driver that can no longer wait for its card has lost it.
    gone_ = true;
    return WaitResult::Gone;
  }

 private:
  int Request(unsigned long code, CardDeviceBuffer& buf) {
    int r;
    do {
      r = request_ ? request_(fd_, code, buf) : ::ioctl(fd_, code, &buf);
    } while (r < 0 && errno == EINTR);
    // The device of a card that was removed answers nothing any more.
    if (r < 0 && (errno == ENODEV || errno == ENXIO)) gone_ = true;
    return r < 0 ? -1 : 0;
  }
  // Learned from the driver's answers only.
  bool ProbeGone() override { return false; }
  void Release() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
  CardRequest request_;
};

// The card's memory out of the hand-over packet: a descriptor, or -1 with
// result saying why not.
int ReceiveCardMemory(int fd, CardOpenResult& result) {
  char tag = 0;
  iovec iov{&tag, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  int memFd = -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int got;
      std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof got);
      // One memory only; anything more is not kept.
      if (memFd < 0) {
        memFd = got;
      } else {
        ::close(got);
      }
    }
  }
  result = CardOpenResult::Failed;
  if (n == 1 && tag == kPacketBusy) result = CardOpenResult::Busy;
  if (n == 1 && tag == kPacketMemory && memFd >= 0 && (msg.msg_flags & MSG_CTRUNC) == 0) {
    result = CardOpenResult::Ok;
    return memFd;
  }
  if (memFd >= 0) ::close(memFd);
  return -1;
}

// Whether the memory may be mapped: a file of this user that nobody can
// shrink under the mapping.
CardOpenResult CheckCardMemory(int memFd) {
  struct stat st{};
  if (::fstat(memFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kShmFileSize))
    return CardOpenResult::Failed;
  if (st.st_uid != CurrentUserId()) return CardOpenResult::NotOwn;
  const int seals = ::fcntl(memFd, F_GET_SEALS);
  if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) return CardOpenResult::Unsealed;
  return CardOpenResult::Ok;
}

}  // namespace

std::unique_ptr<CardDevice> OpenSocketCard(const std::string& socketPath, CardOpenResult& result) {
  result = CardOpenResult::Missing;
  if (socketPath.empty()) return nullptr;
  const int fd = ConnectPacketSocket(socketPath, kHandOverMs);
  if (fd < 0) {
    if (errno != ENOENT && errno != ECONNREFUSED) result = CardOpenResult::Failed;
    return nullptr;
  }
  // Only a card of this user: another's could read every command and answer
  // in the card's name.
  uid_t peer = 0;
  if (!PeerUserId(fd, peer) || peer != CurrentUserId()) {
    result = CardOpenResult::NotOwn;
    CloseDescriptor(fd);
    return nullptr;
  }
  const int memFd = ReceiveCardMemory(fd, result);
  if (memFd < 0) {
    CloseDescriptor(fd);
    return nullptr;
  }
  result = CheckCardMemory(memFd);
  void* mem = MAP_FAILED;
  if (result == CardOpenResult::Ok) {
    mem = ::mmap(nullptr, kShmFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, memFd, 0);
    if (mem == MAP_FAILED) result = CardOpenResult::Failed;
  }
  ::close(memFd);
  if (result != CardOpenResult::Ok) {
    CloseDescriptor(fd);
    return nullptr;
  }
  return std::make_unique<SocketHost>(static_cast<uint8_t*>(mem), fd);
}

std::unique_ptr<CardDevice> OpenCharCardDevice(const std::string& path, CardOpenResult& result, CardRequest request) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    result = errno == ENOENT ? CardOpenResult::Missing
             : errno == EBUSY ? CardOpenResult::Busy
                              : CardOpenResult::Failed;
    return nullptr;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    ::close(fd);
    result = CardOpenResult::Failed;
    return nullptr;
  }
  // The card's lock: on the device itself, freed when the process ends.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    result = errno == EWOULDBLOCK ? CardOpenResult::Locked : CardOpenResult::Failed;
    ::close(fd);
    return nullptr;
  }
  result = CardOpenResult::Ok;
  return std::make_unique<CharHost>(fd, std::move(request));
}

std::unique_ptr<CardDevice> OpenCardDevice(uint32_t cardIndex, CardOpenResult& result) {
  if (CardHasDriverDevice(cardIndex)) return OpenCharCardDevice(CardCharDevicePath(cardIndex), result);
  return OpenSocketCard(CardSocketPath(cardIndex, false), result);
}

// ---------------------------------------------------------------------------
// Simulated card, card side

bool HandOverCardMemory(int socketFd, int memFd) {
  char tag = kPacketMemory;
  iovec iov{&tag, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &memFd, sizeof(int));
  return ::sendmsg(socketFd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL) == 1;
}

SharedMemoryCard::~SharedMemoryCard() { Destroy(); }

bool SharedMemoryCard::Create(uint32_t cardIndex, const std::string& socketPath) {
  Destroy();
  const std::string path = socketPath.empty() ? CardSocketPath(cardIndex, true) : socketPath;
  if (path.empty()) return false;
  auto fail = [this] {
    const int e = errno;
    Destroy();
    errno = e;
    return false;
  };
  // Sealed before anyone sees it: no host's mapping can lose its pages.
  memFd_ = ::memfd_create(CardDeviceName(cardIndex).c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (memFd_ < 0) return fail();
  if (::ftruncate(memFd_, static_cast<off_t>(kShmFileSize)) != 0 ||
      ::fcntl(memFd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
    return fail();
  void* mem = ::mmap(nullptr, kShmFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, memFd_, 0);
  if (mem == MAP_FAILED) return fail();
  mem_ = static_cast<uint8_t*>(mem);
  // A socket somebody still listens on is another card: not replaced.
  if (!listener_.Listen(path, 4)) return fail();
  path_ = path;
  return true;
}

void SharedMemoryCard::Destroy() {
  listener_.Close();
  DropHost();
  if (mem_) ::munmap(mem_, kShmFileSize);
  mem_ = nullptr;
  if (memFd_ >= 0) ::close(memFd_);
  memFd_ = -1;
  path_.clear();
}

void SharedMemoryCard::TakeHost() {
  const int fd = listener_.Accept();
  if (fd < 0) return;
  std::lock_guard<std::mutex> g(hostLock_);
  if (hostFd_ >= 0) {
    // One host at a time.
    SendSignal(fd, kPacketBusy);
    CloseDescriptor(fd);
    return;
  }
  if (!HandOverCardMemory(fd, memFd_)) {
    CloseDescriptor(fd);
    return;
  }
  hostFd_ = fd;
}

void SharedMemoryCard::HangUp() {
  // Shut down, not closed: the card's own wait may be polling the
  // descriptor; it finds the connection ended and drops it.
  std::lock_guard<std::mutex> g(hostLock_);
  if (hostFd_ >= 0) ::shutdown(hostFd_, SHUT_RDWR);
}

void SharedMemoryCard::DropHost() {
  std::lock_guard<std::mutex> g(hostLock_);
  if (hostFd_ >= 0) ::close(hostFd_);
  hostFd_ = -1;
}

uint8_t SharedMemoryCard::Peek(uint32_t offset) const {
  return mem_ && offset < kCardMemorySize ? LoadByte(mem_ + offset) : 0;
}

void SharedMemoryCard::Poke(uint32_t offset, uint8_t value) {
  if (mem_ && offset < kCardMemorySize) StoreByte(mem_ + offset, value);
}

void SharedMemoryCard::RaiseInterrupt() {
  std::lock_guard<std::mutex> g(hostLock_);
  if (hostFd_ >= 0) SendSignal(hostFd_, kPacketInterrupt);
}

bool SharedMemoryCard::WaitDoorbell(uint32_t timeoutMs) {
  if (listener_.Fd() < 0) return false;
  const uint32_t start = TickCount();
  for (;;) {
    int host;
    {
      std::lock_guard<std::mutex> g(hostLock_);
      host = hostFd_;
    }
    pollfd fds[3] = {{cardWake_.fd(), POLLIN, 0}, {listener_.Fd(), POLLIN, 0}, {host, POLLIN, 0}};
    const uint32_t elapsed = TicksSince(start);
    if (timeoutMs != kInfinite && elapsed >= timeoutMs) return false;
    const int r = PollDescriptors(fds, host >= 0 ? 3 : 2, timeoutMs == kInfinite ? -1 : PollTimeout(timeoutMs - elapsed));
    if (r <= 0) return false;
    if (fds[0].revents != 0) {
      cardWake_.Drain();
      return false;
    }
    // The host first: one that has gone makes room for the next.
    bool rung = false;
    if (host >= 0 && fds[2].revents != 0) {
      bool gone = false;
      rung = TakeSignals(host, kPacketDoorbell, gone);
      if (gone) DropHost();
    }
    if (fds[1].revents != 0) TakeHost();
    if (rung) return true;
  }
}

void SharedMemoryCard::WakeCard() { cardWake_.Signal(); }

}  // namespace platform
