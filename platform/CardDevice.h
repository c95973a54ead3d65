// The PCI controller card's dual-port memory as the card driver shows it:
// bytes of the 256-byte mailbox read and written at an offset, and a wait for
// the card's interrupt, and whether the card has gone.  Three back ends:
// in-process memory (tests), the memory that a simulated card hands over its
// socket, and the character device of a real driver.  The card's side of the
// two simulated ones is CardSide.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include <functional>

#include "platform/PacketSocket.h"
#include "platform/SerialPort.h"  // WakeDescriptor

namespace platform {

inline constexpr uint32_t kCardMemorySize = 256;
// The host writes 0xFF here after each command; the card's side hears it.
inline constexpr uint32_t kCardDoorbell = 255;

class CardDevice {
 public:
  enum class WaitResult { Interrupt, TimedOut, Woken, Failed, Gone };

  virtual ~CardDevice() = default;
  // Bytes [offset, offset + size) of the memory.  False, and nothing done,
  // when the range is not inside the memory, the device failed or was closed.
  // Safe from several threads at once.
  virtual bool Read(uint32_t offset, std::span<uint8_t> out) = 0;
  virtual bool Write(uint32_t offset, std::span<const uint8_t> data) = 0;
  // Waits at most timeoutMs for the card's interrupt.  Interrupts raised
  // while nobody waits are kept (as one), so none is lost between two waits.
  // Ends with Gone as soon as the card goes.
  virtual WaitResult WaitForInterrupt(uint32_t timeoutMs) = 0;
  // Whether the card has gone: its program ended or closed its side, or the
  // device went away.  Looks without waiting (any thread).  A card that has
  // gone stays gone: from then on reads and writes fail and every wait ends
  // with Gone at once; only opening the card again reaches a card.
  virtual bool Gone() = 0;
  // Ends the wait in progress, or else the next one, with Woken (any thread).
  virtual void Wake() = 0;
  // Releases the device at once (any thread): a wait in progress ends with
  // Failed, and every later call fails.
  virtual void Close() = 0;
};

// The card's side of a simulated card: what its firmware sees.
class CardSide {
 public:
  virtual ~CardSide() = default;
  // Offsets outside the memory read 0 and are not written.
  virtual uint8_t Peek(uint32_t offset) const = 0;
  virtual void Poke(uint32_t offset, uint8_t value) = 0;
  // Raises the card's interrupt towards the host (lost when no host is there
  // or the card has gone).
  virtual void RaiseInterrupt() = 0;
  // Waits at most timeoutMs for the host's doorbell; true when it rang.
  // WakeCard ends the wait in progress, or the next one, with false.
  virtual bool WaitDoorbell(uint32_t timeoutMs) = 0;
  virtual void WakeCard() = 0;
};

// ---------------------------------------------------------------------------
// In-process memory: both sides in one object.

class MemoryCard : public CardSide, public std::enable_shared_from_this<MemoryCard> {
 public:
  static std::shared_ptr<MemoryCard> Create();
  ~MemoryCard() override;

  // A host device on this memory; it keeps the memory alive.
  std::unique_ptr<CardDevice> OpenHost();

  uint8_t Peek(uint32_t offset) const override;
  void Poke(uint32_t offset, uint8_t value) override;
  void RaiseInterrupt() override;
  bool WaitDoorbell(uint32_t timeoutMs) override;
  void WakeCard() override;

  // Faults: host reads or writes fail from now on.
  void FailReads(bool fail) { failReads_ = fail; }
  void FailWrites(bool fail) { failWrites_ = fail; }
  // The card's program ends, as a simulated card's socket closes: its hosts
  // learn it as they learn it there (a look, or a wait, which ends at once)
  // and the card raises nothing more.  For good.
  void Vanish();

  // The host's writes since the last call, oldest first (at most kKeptWrites).
  struct HostWrite {
    uint32_t offset;
    std::string bytes;
    bool operator==(const HostWrite&) const = default;
  };
  std::vector<HostWrite> TakeHostWrites();
  static constexpr size_t kKeptWrites = 10000;

 private:
  MemoryCard() = default;
  class Host;
  friend class Host;

  uint8_t bytes_[kCardMemorySize] = {};
  std::atomic<bool> failReads_{false};
  std::atomic<bool> failWrites_{false};
  std::atomic<bool> vanished_{false};
  WakeDescriptor interrupt_;
  WakeDescriptor goneWake_;  // signalled for good once the card has vanished
  WakeDescriptor doorbell_;
  WakeDescriptor cardWake_;
  mutable std::mutex logLock_;
  std::vector<HostWrite> writes_;
};

// ---------------------------------------------------------------------------
// Names of a card's devices.

// "ZelvoPci" + the card number.
std::string CardDeviceName(uint32_t cardIndex);
// "<the user's private runtime folder>/ZelvoPci<N>.card": the simulated
// card's socket.  Empty, with errno set, when there is no such folder (it is
// made when create is set).
std::string CardSocketPath(uint32_t cardIndex, bool create);
// "/dev/zelvopci<N>": a real driver's device.
std::string CardCharDevicePath(uint32_t cardIndex);
// Whether a real driver's device is there for the card.  Such a card is
// locked on its device alone and needs no runtime folder.
bool CardHasDriverDevice(uint32_t cardIndex);

// Busy: another host has the card.  Locked: another host holds the card's
// lock.  NotOwn: the card is served by another user.  Unsealed: the card's
// memory is not sealed against shrinking, so its side could end the host.
enum class CardOpenResult { Ok, Missing, Busy, Locked, NotOwn, Unsealed, Failed };

// The card's device: the real driver's when its device exists, else the
// simulated card's.
std::unique_ptr<CardDevice> OpenCardDevice(uint32_t cardIndex, CardOpenResult& result);
// The simulated card at its socket.  Its memory is taken only from a card of
// this user that has sealed it against shrinking; the mapping then stays
// whole whatever the card's side does.
std::unique_ptr<CardDevice> OpenSocketCard(const std::string& socketPath, CardOpenResult& result);
// A real driver's device, opened for this host alone: the device is locked
// (flock) while open, so only those who may open the device can hold it.
// Every request goes through request (ioctl when empty; tests put their own).
struct CardDeviceBuffer;
using CardRequest = std::function<int(int fd, unsigned long code, CardDeviceBuffer& buf)>;
std::unique_ptr<CardDevice> OpenCharCardDevice(const std::string& path, CardOpenResult& result,
                                               CardRequest request = {});

// Sends the card's memory descriptor over a connected card socket, as the
// card hands it to a host.  System calls only (a forked child may use it).
bool HandOverCardMemory(int socketFd, int memFd);

// ---------------------------------------------------------------------------
// The simulated card's side.  Its memory is a sealed memory file (it cannot
// shrink); a host that connects to the card's socket gets it, one host at a
// time, and the doorbell and the interrupt travel on that connection.  The
// socket lives in the user's private runtime folder, so no other user can
// serve a card there or plant one.

class SharedMemoryCard : public CardSide {
 public:
  SharedMemoryCard() = default;
  ~SharedMemoryCard() override;
  SharedMemoryCard(const SharedMemoryCard&) = delete;
  SharedMemoryCard& operator=(const SharedMemoryCard&) = delete;

  // Makes the card's memory and socket for a card number (CardSocketPath),
  // or at socketPath when one is given.  False, errno set, when another card
  // serves there already or either cannot be made.
  bool Create(uint32_t cardIndex, const std::string& socketPath = {});
  const std::string& Path() const { return path_; }

  uint8_t Peek(uint32_t offset) const override;
  void Poke(uint32_t offset, uint8_t value) override;
  void RaiseInterrupt() override;
  // Also takes the hosts that connect meanwhile.
  bool WaitDoorbell(uint32_t timeoutMs) override;
  void WakeCard() override;
  // Ends the connection with the host, as the card's program does when it
  // dies: the host learns that the card has gone.  The card goes on serving,
  // so a host that connects anew gets it.
  void HangUp();

 private:
  void Destroy();
  void TakeHost();
  void DropHost();
  uint8_t* mem_ = nullptr;
  int memFd_ = -1;
  PacketListener listener_;
  std::mutex hostLock_;  // guards hostFd_
  int hostFd_ = -1;
  std::string path_;
  WakeDescriptor cardWake_;
};

// The request record of the real driver (little-endian), one per request.
struct CardDeviceBuffer {
  uint32_t index;      // mailbox offset of the first byte
  uint32_t timeout;    // interrupt wait: time-out in ms
  uint32_t byteCount;  // bytes to read or write
  uint32_t status;     // not set by the host
  uint8_t data[kCardMemorySize];
};
static_assert(sizeof(CardDeviceBuffer) == 272);

// The driver's requests: the argument points at a CardDeviceBuffer that holds
// the request and receives the answer.  The interrupt wait returns 0 at the
// interrupt and fails with ETIMEDOUT when its time-out ran out first.  A wait
// that fails otherwise, and any request that fails with ENODEV or ENXIO, means
// the card has gone.
inline constexpr unsigned long kCardRequestRead = 0x222000;
inline constexpr unsigned long kCardRequestWrite = 0x222008;
inline constexpr unsigned long kCardRequestWaitInterrupt = 0x222010;

}  // namespace platform
