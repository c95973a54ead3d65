#include "platform/SerialPortSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <utility>

namespace platform::serialspeed {

namespace {

// Rates with a code of their own; a driver that knows no free rates still
// takes these.
constexpr std::array<std::pair<uint32_t, unsigned>, 30> kFixedRates{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

unsigned CodeOf(uint32_t baud) {
  for (const auto& [rate, code] : kFixedRates)
    if (rate == baud) return code;
  return BOTHER;
}

uint32_t RateOf(unsigned code) {
  for (const auto& [rate, c] : kFixedRates)
    if (c == code) return rate;
  return 0;
}

// The second record is missing on some kernels and emulators (they answer
// that they know no such request); the first still takes the fixed rates.
bool NoSecondRecord() { return errno == ENOSYS || errno == EINVAL || errno == ENOTTY; }

bool SetFixed(int fd, uint32_t baud) {
  const unsigned code = CodeOf(baud);
  termios t{};
  if (code == BOTHER || ::ioctl(fd, TCGETS, &t) != 0) {
    if (code == BOTHER) errno = EINVAL;
    return false;
  }
  // As with the second record: the input speed follows the output speed.
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= code;
  return ::ioctl(fd, TCSETS, &t) == 0;
}

}  // namespace

bool Set(int fd, uint32_t baud) {
  if (baud == 0) {
    errno = EINVAL;
    return false;
  }
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return NoSecondRecord() && SetFixed(fd, baud);
  // The input speed follows the output speed (no input code of its own).
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= CodeOf(baud);
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  return ::ioctl(fd, TCSETS2, &t) == 0;
}

uint32_t Get(int fd) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) == 0) return t.c_ospeed;
  termios old{};
  if (!NoSecondRecord() || ::ioctl(fd, TCGETS, &old) != 0) return 0;
  return RateOf(old.c_cflag & CBAUD);
}

}  // namespace platform::serialspeed
