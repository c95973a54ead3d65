// A serial port on termios: opened exclusively, fully raw (no translation,
// no echo, no software flow control), length-based reads and writes in which
// NUL and control bytes pass.  Every wait has a bound and can be woken from
// another thread through the port's own wake descriptors.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace platform {

// An event descriptor that wakes a poll(): Signal from any thread; the
// waiter drains it.  It stays readable until drained.
class WakeDescriptor {
 public:
  WakeDescriptor();
  ~WakeDescriptor();
  WakeDescriptor(const WakeDescriptor&) = delete;
  WakeDescriptor& operator=(const WakeDescriptor&) = delete;
  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Signal();
  void Drain();
  // Waits at most timeoutMs for a signal known to be on its way, then drains.
  void AwaitAndDrain(uint32_t timeoutMs);

 private:
  int fd_;
};

class SerialPort {
 public:
  enum class OpenResult { Ok, CannotOpen, NotATerminal };
  enum class Status {
    Ok,           // bytes ready / the whole buffer written
    TimedOut,     // the bound passed
    Woken,        // WakeReader (read) or InterruptWrite (write) ended the wait
    HungUp,       // the other end is gone; nothing more will arrive
    Closed,       // Close ran, or the port was never opened
    Failed,       // any other system error
  };

  // "COMn" -> /dev/ttyS(n-1); a name starting with "/" is a path; any other
  // name is /dev/<name>.  "COM" in any case; n from 1 without leading zeros.
  static std::string DevicePath(std::string_view comName);
  // Speeds the port may be asked for: any rate from 1 (serial adapters take
  // free rates); the device itself may still refuse one in Configure.
  static bool IsSupportedBaudRate(uint32_t baud);

  SerialPort();
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens a character device for reading and writing, exclusively: while
  // this one holds it, every opener that locks the port (as this class and
  // the usual serial libraries do) is refused, root included; Close frees
  // it, also after the line was hung up.
  // On failure OpenError() gives the system's reason: the errno of the step
  // that failed, EBUSY when another holder has the port.
  OpenResult Open(const std::string& path);
  int OpenError() const { return openError_; }
  // One line for the protocol on why path would not open: the system's text
  // for err and, for the usual first failures on Linux, what to do about it.
  static std::string OpenErrorLine(const std::string& path, int err);
  // Raw 8 data bits, no parity, two stop bits (or one) at the given speed;
  // RTS/CTS handshake when rtscts.  False for speed 0 or a set-up the device
  // refuses.
  bool Configure(uint32_t baud, bool rtscts, int stopBits = 2);
  // The output speed the device reports; 0 when it reports none or is closed.
  uint32_t LineSpeed();
  bool IsOpen() const { return fd_.load() >= 0 && !closing_.load(); }
  // Closes from any thread: every wait on the port ends (Closed) and the
  // device is released as soon as no thread is inside a call on it.
  void Close();

  // Bytes waiting in the driver's receive / send queue; -1 when unknown.
  int InQueueBytes();
  int OutQueueBytes();
  // True when the line reported no error since the last call.  Queries the
  // device does not support (a pseudo-terminal has no error counters or
  // modem lines) count as "no error", and are not asked again until the
  // next Open.
  bool TakeLineErrors();
  // Drops what waits in the receive and/or send queue.
  void Purge(bool input, bool output);

  // Waits until bytes can be read, the reader is woken, the line hangs up or
  // the time-out passes (ms; 0xFFFFFFFF for no time-out).
  Status WaitReadable(uint32_t timeoutMs);
  // Appends what the driver holds right now, at most maxBytes, without
  // waiting.  Ok also when nothing was there.
  Status ReadAvailable(std::string& out, size_t maxBytes);
  // Ends a WaitReadable in progress, or the next one.
  void WakeReader();
  // Waits only for WakeReader or Close, leaving the port's bytes to another
  // reader (Woken, Closed or TimedOut).
  Status WaitWakeReader(uint32_t timeoutMs);
  // The same wait for a second reader, woken by its own descriptor (which
  // the caller signals and drains) instead of WakeReader.  Close does not
  // end this wait by itself: whoever closes the port signals wakeFd first
  // (one descriptor less to watch on the answer's path).  Without watchPort
  // only wakeFd ends the wait.
  Status WaitReadableOr(int wakeFd, uint32_t timeoutMs, bool watchPort = true);

  // Writes all bytes, waiting for room at most timeoutMs in all.  Woken when
  // InterruptWrite was called during the call.  *written tells how far it got.
  // TimedOut leaves ETIMEDOUT in errno.
  Status Write(std::string_view bytes, uint32_t timeoutMs, size_t* written);
  // Ends a Write in progress; a later Write is not affected.
  void InterruptWrite();

 private:
  int openError_ = 0;
  int QueueBytes(unsigned long request);
  Status PollOne(short events, WakeDescriptor* own, int wakeFd, uint32_t timeoutMs, int fd, bool watchClose = true);

  std::atomic<int> fd_{-1};
  std::atomic<bool> closing_{false};
  // Held shared by every call that uses fd_, exclusively by Close, so the
  // descriptor is never closed (and reused) under a waiting thread.
  std::shared_mutex useLock_;
  WakeDescriptor readWake_;
  WakeDescriptor writeWake_;
  // Signalled by Close and left signalled: every wait on the port ends.
  WakeDescriptor closeWake_;
  std::atomic<uint32_t> writeInterrupts_{0};
  // Error counters at the last TakeLineErrors.
  uint32_t lastErrors_ = 0;
  bool haveErrorCounts_ = false;
  // The device said it keeps no error counters.
  bool noErrorCounts_ = false;
};

// Opens a raw pseudo-terminal pair for the simulated controllers: the
// controller side (master, non-blocking) and the line a host opens by path.
// Both descriptors close on exec.  False when the system has none to give.
bool OpenRawPseudoTerminal(int& master, int& slave, std::string& path);

}  // namespace platform
