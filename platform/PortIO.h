// Port input and output for the ISA controller card, behind one small seam:
// a simulated port space (the default, and what tests use) or the
// processor's real port instructions, which are taken only when the
// environment says ZELVO4_REAL_PORTS=1 and only inside a window that the
// caller opened for its card.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// Port addresses are 16 bits: base + offset wraps modulo 65536.
inline uint16_t PortAt(uint16_t base, uint32_t offset) { return static_cast<uint16_t>(base + offset); }

class PortIO {
 public:
  virtual ~PortIO() = default;
  // Whether this back end can reach ports at all (the real one needs the
  // right to use the processor's port instructions).
  virtual bool Available() = 0;
  // Opens [base, base + size) for access; false when refused.  Accesses
  // outside every opened window are refused.
  virtual bool OpenWindow(uint16_t base, uint32_t size) = 0;
  // One access; false when the port lies outside every window or the
  // access failed (a refused input leaves value alone).  A word is two
  // bytes, low byte at the lower port.
  virtual bool InByte(uint16_t port, uint8_t& value) = 0;
  virtual bool InWord(uint16_t port, uint16_t& value) = 0;
  virtual bool OutByte(uint16_t port, uint8_t value) = 0;
  virtual bool OutWord(uint16_t port, uint16_t value) = 0;
};

// A device that answers a range of the simulated port space.  Its calls are
// made under the space's lock, one at a time; offsets count from the base
// the device was attached at.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t In(uint32_t offset) = 0;
  virtual void Out(uint32_t offset, uint8_t value) = 0;
};

// The simulated port space: an ISA bus with the devices attached to it.
// Every port is open (the simulation needs no rights); a port no device
// answers reads 0xFF, as an empty bus does, and drops what is written.
class SimPortSpace final : public PortIO {
 public:
  // Attaches dev to [base, base + size); the newest attachment wins where
  // two overlap.
  void Attach(uint16_t base, uint32_t size, std::shared_ptr<PortDevice> dev);
  void Detach(const PortDevice* dev);

  bool Available() override { return true; }
  bool OpenWindow(uint16_t, uint32_t) override { return true; }
  bool InByte(uint16_t port, uint8_t& value) override;
  bool InWord(uint16_t port, uint16_t& value) override;
  bool OutByte(uint16_t port, uint8_t value) override;
  bool OutWord(uint16_t port, uint16_t value) override;

 private:
  struct Range {
    uint16_t base;
    uint32_t size;
    std::shared_ptr<PortDevice> dev;
  };
  // The device and offset of a port; null when none answers.  Lock held.
  PortDevice* Find(uint16_t port, uint32_t& offset);
  uint8_t InLocked(uint16_t port);
  void OutLocked(uint16_t port, uint8_t value);

  std::mutex lock_;
  std::vector<Range> ranges_;
};

// The back end of this process: the real ports when ZELVO4_REAL_PORTS=1 was
// set when it was first asked for, else an empty simulated port space.
std::shared_ptr<PortIO> CurrentPortIO();
// Puts another back end in place (tests); returns the one it replaces.
std::shared_ptr<PortIO> SetPortIO(std::shared_ptr<PortIO> io);
// The real back end (PortIO_Linux.cpp).
std::shared_ptr<PortIO> CreateRealPortIO();

}  // namespace platform
