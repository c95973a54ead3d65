// The line speed of a serial port through the kernel's second terminal
// record, which takes any rate and not only the fixed list.  Kept apart from
// SerialPort.cpp because the kernel's terminal header and the C library's
// <termios.h> cannot be included in one translation unit.
#pragma once
#include <cstdint>

namespace platform::serialspeed {

// Sets the input and output speed of the terminal fd to baud: a rate of the
// fixed list as its own code, any other as a free rate.  Where the kernel
// lacks the second record only the fixed rates can be set.  False when the
// device refuses it (errno tells why) or baud is 0, which would hang up.
bool Set(int fd, uint32_t baud);
// The output speed the device reports; 0 when it reports none.
uint32_t Get(int fd);

}  // namespace platform::serialspeed
