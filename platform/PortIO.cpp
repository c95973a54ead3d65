/*
 * Answers port accesses from attached devices and keeps the back end that the process uses. The
 * four byte and word calls take the space's lock and go byte by byte through Find, which picks the
 * device and the offset it is given. CurrentPortIO makes the back end on first use and returns
 * shared ownership, so a caller's copy outlives a later SetPortIO.
 */
#include "platform/PortIO.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/NeverDestroyed.h"

namespace platform {

void SimPortSpace::Attach(uint16_t base, uint32_t size, std::shared_ptr<PortDevice> dev) {
  std::lock_guard<std::mutex> g(lock_);
  ranges_.push_back(Range{base, std::min<uint32_t>(size, 65536), std::move(dev)});
}

void SimPortSpace::Detach(const PortDevice* dev) {
  std::lock_guard<std::mutex> g(lock_);
  std::erase_if(ranges_, [dev](const Range& r) { return r.dev.get() == dev; });
}

PortDevice* SimPortSpace::Find(uint16_t port, uint32_t& offset) {
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
    // The cast wraps, so a range may run past port 0xFFFF: with base 0xFFF0 and size 0x20, port
    // 0x0005 gives offset 0x15 and matches.
    const uint32_t off = static_cast<uint16_t>(port - it->base);
    if (off < it->size) {
      offset = off;
      return it->dev.get();
    }
  }
  return nullptr;
}

uint8_t SimPortSpace::InLocked(uint16_t port) {
  uint32_t off = 0;
  PortDevice* dev = Find(port, off);
  return dev ? dev->In(off) : 0xFF;
}

void SimPortSpace::OutLocked(uint16_t port, uint8_t value) {
  uint32_t off = 0;
  if (PortDevice* dev = Find(port, off)) dev->Out(off, value);
}

bool SimPortSpace::InByte(uint16_t port, uint8_t& value) {
  std::lock_guard<std::mutex> g(lock_);
  value = InLocked(port);
  return true;
}

bool SimPortSpace::InWord(uint16_t port, uint16_t& value) {
  std::lock_guard<std::mutex> g(lock_);
  const uint8_t lo = InLocked(port);
  // Each byte is looked up by itself, so a word may span two devices, under one hold of the lock.
  const uint8_t hi = InLocked(PortAt(port, 1));
  value = static_cast<uint16_t>(lo | hi << 8);
  return true;
}

bool SimPortSpace::OutByte(uint16_t port, uint8_t value) {
  std::lock_guard<std::mutex> g(lock_);
  OutLocked(port, value);
  return true;
}

bool SimPortSpace::OutWord(uint16_t port, uint16_t value) {
  std::lock_guard<std::mutex> g(lock_);
  OutLocked(port, static_cast<uint8_t>(value));
  OutLocked(PortAt(port, 1), static_cast<uint8_t>(value >> 8));
  return true;
}

namespace {

// Never destroyed by the process's exit: a command thread may still use it
// then; the library's unload lets go of it.
std::mutex gLock;
constinit NeverDestroyed<std::shared_ptr<PortIO>> gPortIO;

bool RealPortsWanted() {
  const char* v = std::getenv("ZELVO4_REAL_PORTS");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace

std::shared_ptr<PortIO> CurrentPortIO() {
  std::lock_guard<std::mutex> g(gLock);
  if (!gPortIO.value) {
    if (RealPortsWanted()) gPortIO.value = CreateRealPortIO();
    if (!gPortIO.value) gPortIO.value = std::make_shared<SimPortSpace>();
  }
  return gPortIO.value;
}

std::shared_ptr<PortIO> SetPortIO(std::shared_ptr<PortIO> io) {
  std::lock_guard<std::mutex> g(gLock);
  // io now holds the earlier back end, null if none was made yet. Putting null in place makes the
  // next CurrentPortIO choose afresh.
  std::swap(gPortIO.value, io);
  return io;
}

}  // namespace platform
