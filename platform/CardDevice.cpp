#include "platform/CardDevice.h"

#include <fcntl.h>
#include <poll.h>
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

#include "platform/Event.h"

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

// Abstract socket names of a shared-memory card: the card's doorbell and the
// host's interrupt line.
sockaddr_un CardSocketName(uint32_t cardIndex, const char* side, socklen_t& len) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = "Zelvo4.Card/" + CardDeviceName(cardIndex) + "/" + side;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return addr;
}

// A datagram socket bound to the name; -1 with errno when it cannot be.
int BindDatagram(uint32_t cardIndex, const char* side) {
  socklen_t len;
  const sockaddr_un addr = CardSocketName(cardIndex, side, len);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// One byte to the other side's name; dropped when nobody is there or its
// queue is full (the signal is already pending then).
void SendSignal(int fd, uint32_t cardIndex, const char* side) {
  socklen_t len;
  const sockaddr_un addr = CardSocketName(cardIndex, side, len);
  const char one = 1;
  (void)::sendto(fd, &one, 1, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr), len);
}

void DrainSocket(int fd) {
  char buf[64];
  while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

// What a wait on fd (events) found.
enum class Polled { Ready, TimedOut, Woken, Closed, Failed };

Polled PollThree(int fd, short events, int wakeFd, int closeFd, uint32_t timeoutMs) {
  pollfd fds[3] = {{closeFd, POLLIN, 0}, {wakeFd, POLLIN, 0}, {fd, events, 0}};
  const nfds_t n = fd >= 0 ? 3 : 2;
  int r;
  do {
    r = ::poll(fds, n, PollTimeout(timeoutMs));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Polled::Failed;
  if (r == 0) return Polled::TimedOut;
  if (fds[0].revents != 0) return Polled::Closed;
  if (n == 3 && (fds[2].revents & events) != 0) return Polled::Ready;
  if (n == 3 && (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Polled::Failed;
  return Polled::Woken;
}

// What every host device shares: the wake-up, the close that ends waits at
// once, and a lock that keeps the resources from going under a call.
class HostDevice : public CardDevice {
 public:
  void Wake() override { wake_.Signal(); }
  void Close() override {
    closed_ = true;
    closeWake_.Signal();
    std::unique_lock<std::shared_mutex> g(useLock_);
    Release();
  }

 protected:
  // Frees the back end's resources; called once, with no call in progress.
  virtual void Release() = 0;
  // Waits for events on fd (-1: only the wake-up and the close).
  WaitResult WaitOn(int fd, short events, uint32_t timeoutMs) {
    switch (PollThree(fd, events, wake_.fd(), closeWake_.fd(), timeoutMs)) {
      case Polled::Ready: return WaitResult::Interrupt;
      case Polled::TimedOut: return WaitResult::TimedOut;
      case Polled::Woken: wake_.Drain(); return WaitResult::Woken;
      default: return WaitResult::Failed;
    }
  }
  bool usable() const { return !closed_ && wake_.valid() && closeWake_.valid(); }

  std::shared_mutex useLock_;
  std::atomic<bool> closed_{false};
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
    if (!usable() || !card_) return WaitResult::Failed;
    const WaitResult r = WaitOn(card_->interrupt_.fd(), POLLIN, timeoutMs);
    if (r == WaitResult::Interrupt) card_->interrupt_.Drain();
    return r;
  }

 private:
  void Release() override { card_.reset(); }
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

void MemoryCard::RaiseInterrupt() { interrupt_.Signal(); }

bool MemoryCard::WaitDoorbell(uint32_t timeoutMs) {
  switch (PollThree(doorbell_.fd(), POLLIN, cardWake_.fd(), -1, timeoutMs)) {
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
std::string CardSharedMemoryPath(uint32_t cardIndex) { return "/dev/shm/" + CardDeviceName(cardIndex); }
std::string CardCharDevicePath(uint32_t cardIndex) { return "/dev/zelvopci" + std::to_string(cardIndex); }

// ---------------------------------------------------------------------------
// Shared-memory file, host side

namespace {

class ShmHost final : public HostDevice {
 public:
  ShmHost(uint8_t* mem, int irqFd, uint32_t card) : mem_(mem), irqFd_(irqFd), card_(card) {}
  ~ShmHost() override { Close(); }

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
    if (offset + data.size() > kCardDoorbell) SendSignal(irqFd_, card_, "card");
    return true;
  }

  WaitResult WaitForInterrupt(uint32_t timeoutMs) override {
    std::shared_lock<std::shared_mutex> g(useLock_);
    if (!usable() || irqFd_ < 0) return WaitResult::Failed;
    const WaitResult r = WaitOn(irqFd_, POLLIN, timeoutMs);
    if (r == WaitResult::Interrupt) DrainSocket(irqFd_);
    return r;
  }

 private:
  void Release() override {
    if (mem_) ::munmap(mem_, kShmFileSize);
    mem_ = nullptr;
    if (irqFd_ >= 0) ::close(irqFd_);
    irqFd_ = -1;
  }
  uint8_t* mem_;
  int irqFd_;
  uint32_t card_;
};

// A device node of a real driver; every request carries its own record.
class CharHost final : public HostDevice {
 public:
  explicit CharHost(int fd) : fd_(fd) {}
  ~CharHost() override { Close(); }

  bool Read(uint32_t offset, std::span<uint8_t> out) override {
    std::shared_lock<std::shared_mutex> g(useLock_);
    if (!usable() || fd_ < 0 || !InRange(offset, out.size())) return false;
    CardDeviceBuffer buf{};
    buf.index = offset;
    buf.byteCount = static_cast<uint32_t>(out.size());
    if (!Request(kCardRequestRead, buf)) return false;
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
    return Request(kCardRequestWrite, buf);
  }

  WaitResult WaitForInterrupt(uint32_t timeoutMs) override {
    std::shared_lock<std::shared_mutex> g(useLock_);
    if (!usable() || fd_ < 0) return WaitResult::Failed;
    const WaitResult r = WaitOn(fd_, POLLPRI, timeoutMs);
    if (r == WaitResult::Interrupt) {
      CardDeviceBuffer buf{};
      buf.timeout = 0;
      if (!Request(kCardRequestWaitInterrupt, buf)) return WaitResult::Failed;
    }
    return r;
  }

 private:
  bool Request(unsigned long code, CardDeviceBuffer& buf) {
    int r;
    do {
      r = ::ioctl(fd_, code, &buf);
    } while (r < 0 && errno == EINTR);
    return r >= 0;
  }
  void Release() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

}  // namespace

std::unique_ptr<CardDevice> OpenSharedMemoryCard(uint32_t cardIndex, CardOpenResult& result) {
  result = CardOpenResult::Missing;
  const std::string path = CardSharedMemoryPath(cardIndex);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) result = CardOpenResult::Failed;
    return nullptr;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kShmFileSize)) {
    ::close(fd);
    result = CardOpenResult::Failed;
    return nullptr;
  }
  void* mem = ::mmap(nullptr, kShmFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mem == MAP_FAILED) {
    result = CardOpenResult::Failed;
    return nullptr;
  }
  // The host's end of the interrupt line: one host per card.
  const int irq = BindDatagram(cardIndex, "host");
  if (irq < 0) {
    result = errno == EADDRINUSE ? CardOpenResult::Busy : CardOpenResult::Failed;
    ::munmap(mem, kShmFileSize);
    return nullptr;
  }
  result = CardOpenResult::Ok;
  return std::make_unique<ShmHost>(static_cast<uint8_t*>(mem), irq, cardIndex);
}

std::unique_ptr<CardDevice> OpenCharCardDevice(const std::string& path, CardOpenResult& result) {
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
  result = CardOpenResult::Ok;
  return std::make_unique<CharHost>(fd);
}

std::unique_ptr<CardDevice> OpenCardDevice(uint32_t cardIndex, CardOpenResult& result) {
  struct stat st{};
  const std::string dev = CardCharDevicePath(cardIndex);
  if (::stat(dev.c_str(), &st) == 0) return OpenCharCardDevice(dev, result);
  return OpenSharedMemoryCard(cardIndex, result);
}

// ---------------------------------------------------------------------------
// Shared-memory file, card side

SharedMemoryCard::~SharedMemoryCard() { Destroy(); }

bool SharedMemoryCard::Create(uint32_t cardIndex) {
  Destroy();
  // The doorbell's name first: it tells whether another card serves the number.
  doorbellFd_ = BindDatagram(cardIndex, "card");
  if (doorbellFd_ < 0) return false;
  card_ = cardIndex;
  path_ = CardSharedMemoryPath(cardIndex);
  // A file left by a card that died goes; a link there is not followed.
  ::unlink(path_.c_str());
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    const int e = errno;
    Destroy();
    errno = e;
    return false;
  }
  if (::ftruncate(fd, static_cast<off_t>(kShmFileSize)) != 0) {
    const int e = errno;
    ::close(fd);
    Destroy();
    errno = e;
    return false;
  }
  void* mem = ::mmap(nullptr, kShmFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int e = errno;
  ::close(fd);
  if (mem == MAP_FAILED) {
    Destroy();
    errno = e;
    return false;
  }
  mem_ = static_cast<uint8_t*>(mem);
  return true;
}

void SharedMemoryCard::Destroy() {
  if (mem_) {
    ::munmap(mem_, kShmFileSize);
    ::unlink(path_.c_str());
  }
  mem_ = nullptr;
  if (doorbellFd_ >= 0) ::close(doorbellFd_);
  doorbellFd_ = -1;
  path_.clear();
}

uint8_t SharedMemoryCard::Peek(uint32_t offset) const {
  return mem_ && offset < kCardMemorySize ? LoadByte(mem_ + offset) : 0;
}

void SharedMemoryCard::Poke(uint32_t offset, uint8_t value) {
  if (mem_ && offset < kCardMemorySize) StoreByte(mem_ + offset, value);
}

void SharedMemoryCard::RaiseInterrupt() {
  if (doorbellFd_ >= 0) SendSignal(doorbellFd_, card_, "host");
}

bool SharedMemoryCard::WaitDoorbell(uint32_t timeoutMs) {
  if (doorbellFd_ < 0) return false;
  switch (PollThree(doorbellFd_, POLLIN, cardWake_.fd(), -1, timeoutMs)) {
    case Polled::Ready: DrainSocket(doorbellFd_); return true;
    case Polled::Woken: cardWake_.Drain(); return false;
    default: return false;
  }
}

void SharedMemoryCard::WakeCard() { cardWake_.Signal(); }

}  // namespace platform
