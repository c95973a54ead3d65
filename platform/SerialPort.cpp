#include "platform/SerialPort.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/SerialPortSpeed.h"

namespace platform {

namespace {

// Errors by which a device says it does not have a query at all.
bool IsUnsupported(int err) { return err == ENOTTY || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

using Clock = std::chrono::steady_clock;

int PollTimeout(uint32_t timeoutMs) {
  if (timeoutMs == 0xFFFFFFFFu) return -1;
  return timeoutMs > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeoutMs);
}

}  // namespace

std::string SerialPort::DevicePath(std::string_view comName) {
  if (!comName.empty() && comName.front() == '/') return std::string(comName);
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  if (comName.size() > 3 && comName.size() <= 6 && upper(comName[0]) == 'C' && upper(comName[1]) == 'O' &&
      upper(comName[2]) == 'M' && comName[3] != '0') {
    uint32_t n = 0;
    bool digits = true;
    for (char c : comName.substr(3)) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    if (digits) return "/dev/ttyS" + std::to_string(n - 1);
  }
  return "/dev/" + std::string(comName);
}

bool SerialPort::IsSupportedBaudRate(uint32_t baud) { return baud != 0; }

WakeDescriptor::WakeDescriptor() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeDescriptor::~WakeDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeDescriptor::Signal() {
  uint64_t one = 1;
  ssize_t r;
  do {
    r = ::write(fd_, &one, sizeof one);
  } while (r < 0 && errno == EINTR);
}

void WakeDescriptor::Drain() {
  uint64_t v;
  while (::read(fd_, &v, sizeof v) > 0) {
  }
}

void WakeDescriptor::AwaitAndDrain(uint32_t timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  while (::poll(&p, 1, PollTimeout(timeoutMs)) < 0 && errno == EINTR) {
  }
  Drain();
}

SerialPort::SerialPort() = default;

SerialPort::~SerialPort() { Close(); }

std::string SerialPort::OpenErrorLine(const std::string& path, int err) {
  std::string line = path + ": " + std::generic_category().message(err);
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      line += " (no such device: check the name, ls /dev/serial/by-id)";
      break;
    case EACCES:
    case EPERM:
      line +=
          " (permission denied: the user must be in the port's group, dialout on Debian:"
          " sudo usermod -aG dialout $USER, then log in again)";
      break;
    case EBUSY:
      line += " (busy: another program has the port open)";
      break;
    default:
      break;
  }
  return line;
}

SerialPort::OpenResult SerialPort::Open(const std::string& path) {
  Close();
  openError_ = 0;
  if (!readWake_.valid() || !writeWake_.valid() || !closeWake_.valid()) {
    openError_ = EMFILE;
    return OpenResult::CannotOpen;
  }
  // Non-blocking: a real port without carrier must not hold the open, and
  // every later wait goes through poll with a wake descriptor.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    openError_ = errno;
    return OpenResult::CannotOpen;
  }
  if (!::isatty(fd)) {
    openError_ = ENOTTY;
    ::close(fd);
    return OpenResult::NotATerminal;
  }
  // Exclusive by a lock on the port, which keeps out root as well and ends
  // with the descriptor.  Not TIOCEXCL: that mark sits on the line, and once
  // the line was hung up while its other side stays open it can no longer
  // be cleared, so every later opener but root would find the port busy.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    openError_ = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return OpenResult::CannotOpen;
  }
  readWake_.Drain();
  writeWake_.Drain();
  closeWake_.Drain();
  haveErrorCounts_ = false;
  noErrorCounts_ = false;
  closing_ = false;
  fd_ = fd;
  TakeLineErrors();  // errors from before the open are not ours
  return OpenResult::Ok;
}

bool SerialPort::Configure(uint32_t baud, bool rtscts, int stopBits) {
  if (!IsSupportedBaudRate(baud)) return false;
  std::shared_lock<std::shared_mutex> use(useLock_);
  int fd = fd_;
  if (fd < 0 || closing_) return false;
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return false;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                      IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  if (stopBits == 2) t.c_cflag |= CSTOPB;
  if (rtscts) t.c_cflag |= CRTSCTS;
  // VMIN 1 with a non-blocking descriptor: an empty read says EAGAIN, so a
  // read of 0 bytes can only mean the line hung up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return false;
  return serialspeed::Set(fd, baud);
}

uint32_t SerialPort::LineSpeed() {
  std::shared_lock<std::shared_mutex> use(useLock_);
  int fd = fd_;
  return fd < 0 ? 0 : serialspeed::Get(fd);
}

void SerialPort::Close() {
  if (fd_.load() < 0) return;
  closing_ = true;
  closeWake_.Signal();
  std::unique_lock<std::shared_mutex> use(useLock_);
  int fd = fd_.exchange(-1);
  if (fd < 0) return;
  ::close(fd);  // drops the lock: the port is free for the next opener
}

int SerialPort::QueueBytes(unsigned long request) {
  std::shared_lock<std::shared_mutex> use(useLock_);
  int n = 0;
  int fd = fd_;
  if (fd < 0 || ::ioctl(fd, request, &n) != 0) return -1;
  return n;
}

int SerialPort::InQueueBytes() { return QueueBytes(FIONREAD); }

int SerialPort::OutQueueBytes() { return QueueBytes(TIOCOUTQ); }

bool SerialPort::TakeLineErrors() {
  std::shared_lock<std::shared_mutex> use(useLock_);
  int fd = fd_;
  if (fd < 0) return false;
  if (noErrorCounts_) return true;
  serial_icounter_struct c{};
  if (::ioctl(fd, TIOCGICOUNT, &c) != 0) {
    noErrorCounts_ = IsUnsupported(errno);
    return noErrorCounts_;
  }
  const uint32_t errors = static_cast<uint32_t>(c.frame) + static_cast<uint32_t>(c.overrun) +
                          static_cast<uint32_t>(c.parity) + static_cast<uint32_t>(c.brk) +
                          static_cast<uint32_t>(c.buf_overrun);
  const bool clean = !haveErrorCounts_ || errors == lastErrors_;
  lastErrors_ = errors;
  haveErrorCounts_ = true;
  return clean;
}

void SerialPort::Purge(bool input, bool output) {
  if (!input && !output) return;
  std::shared_lock<std::shared_mutex> use(useLock_);
  int fd = fd_;
  if (fd < 0) return;
  ::tcflush(fd, input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH);
}

// Waits for the port (fd; -1 to leave it out), a wake descriptor (own:
// drained here; else wakeFd, which its owner drains) or, with watchClose,
// Close.
SerialPort::Status SerialPort::PollOne(short events, WakeDescriptor* own, int wakeFd, uint32_t timeoutMs, int fd,
                                       bool watchClose) {
  if (own) wakeFd = own->fd();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int wait = PollTimeout(timeoutMs);
  for (;;) {
    pollfd p[3] = {{fd, events, 0}, {wakeFd, POLLIN, 0}, {watchClose ? closeWake_.fd() : -1, POLLIN, 0}};
    int r = ::poll(p, 3, wait);
    if (r < 0) {
      if (errno != EINTR) return Status::Failed;
      // Interrupted: on with what is left of the bound.
      if (timeoutMs != 0xFFFFFFFFu) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        wait = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
      }
      continue;
    }
    if (r == 0) return Status::TimedOut;
    if ((p[2].revents & POLLIN) || closing_) return Status::Closed;
    if (p[1].revents & POLLIN) {
      if (own) own->Drain();
      return Status::Woken;
    }
    if (p[0].revents & events) return Status::Ok;
    if (p[0].revents & (POLLHUP | POLLERR)) return Status::HungUp;
    return Status::Failed;  // POLLNVAL
  }
}

SerialPort::Status SerialPort::WaitReadable(uint32_t timeoutMs) {
  if (closing_) return Status::Closed;
  std::shared_lock<std::shared_mutex> use(useLock_);
  int fd = fd_;
  if (fd < 0 || closing_) return Status::Closed;
  return PollOne(POLLIN, &readWake_, -1, timeoutMs, fd);
}

SerialPort::Status SerialPort::WaitWakeReader(uint32_t timeoutMs) {
  if (closing_) return Status::Closed;
  std::shared_lock<std::shared_mutex> use(useLock_);
  if (fd_ < 0 || closing_) return Status::Closed;
  return PollOne(POLLIN, &readWake_, -1, timeoutMs, -1);
}

SerialPort::Status SerialPort::WaitReadableOr(int wakeFd, uint32_t timeoutMs, bool watchPort) {
  if (closing_) return Status::Closed;
  std::shared_lock<std::shared_mutex> use(useLock_);
  int fd = fd_;
  if (fd < 0 || closing_) return Status::Closed;
  return PollOne(POLLIN, nullptr, wakeFd, timeoutMs, watchPort ? fd : -1, false);
}

SerialPort::Status SerialPort::ReadAvailable(std::string& out, size_t maxBytes) {
  if (closing_) return Status::Closed;
  std::shared_lock<std::shared_mutex> use(useLock_);
  int fd = fd_;
  if (fd < 0 || closing_) return Status::Closed;
  char buf[4096];
  while (maxBytes > 0) {
    const size_t want = std::min(maxBytes, sizeof buf);
    ssize_t n = ::read(fd, buf, want);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      maxBytes -= static_cast<size_t>(n);
      if (static_cast<size_t>(n) < want) return Status::Ok;
      continue;
    }
    if (n == 0) return Status::HungUp;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Status::Ok;
    return errno == EIO ? Status::HungUp : Status::Failed;
  }
  return Status::Ok;
}

void SerialPort::WakeReader() { readWake_.Signal(); }

SerialPort::Status SerialPort::Write(std::string_view bytes, uint32_t timeoutMs, size_t* written) {
  size_t done = 0;
  if (written) *written = 0;
  if (closing_) return Status::Closed;
  const uint32_t interrupts = writeInterrupts_.load();
  std::shared_lock<std::shared_mutex> use(useLock_);
  int fd = fd_;
  if (fd < 0 || closing_) return Status::Closed;
  // The bound starts when the driver first has no room (a line that fits
  // goes out at once).
  std::optional<Clock::time_point> deadline;
  Status result = Status::Ok;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      result = errno == EIO ? Status::HungUp : Status::Failed;
      break;
    }
    // No room: wait for it, for an interrupt or for the end of the bound.
    if (writeInterrupts_.load() != interrupts) {
      result = Status::Woken;
      break;
    }
    if (!deadline) deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0) {
      result = Status::TimedOut;
      break;
    }
    Status s = PollOne(POLLOUT, &writeWake_, -1, static_cast<uint32_t>(left), fd);
    if (s == Status::Ok) continue;
    if (s == Status::Woken) {
      if (writeInterrupts_.load() != interrupts) {
        result = Status::Woken;
        break;
      }
      continue;  // an interrupt meant for an earlier write
    }
    result = s;
    break;
  }
  if (written) *written = done;
  // The last error of a write that ran out of time, whatever call came last.
  if (result == Status::TimedOut) errno = ETIMEDOUT;
  return result;
}

void SerialPort::InterruptWrite() {
  writeInterrupts_.fetch_add(1);
  writeWake_.Signal();
}

bool OpenRawPseudoTerminal(int& master, int& slave, std::string& path) {
  termios raw{};
  cfmakeraw(&raw);
  char name[128] = {};
  if (openpty(&master, &slave, name, &raw, nullptr) != 0) return false;
  path = name;
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  return true;
}

}  // namespace platform
