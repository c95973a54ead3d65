// The processor's port instructions on Linux.  A window below port 0x400 is
// opened with ioperm, which grants exactly those ports; a window reaching
// higher needs iopl, which grants every port, so the window check below is
// what keeps the accesses inside the card's ports.
#include <mutex>
#include <vector>

#include "platform/PortIO.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#include <unistd.h>
#define ZELVO_HAVE_PORT_IO 1
#endif

namespace platform {
namespace {

class RealPortIO final : public PortIO {
 public:
  bool Available() override {
#ifdef ZELVO_HAVE_PORT_IO
    return ::geteuid() == 0;
#else
    return false;
#endif
  }

  bool OpenWindow(uint16_t base, uint32_t size) override {
#ifdef ZELVO_HAVE_PORT_IO
    if (size == 0 || size > 65536) return false;
    std::lock_guard<std::mutex> g(lock_);
    const uint32_t end = uint32_t{base} + size;
    bool granted;
    if (end <= 0x400) {
      granted = ::ioperm(base, size, 1) == 0;
    } else {
      granted = levelGranted_ || ::iopl(3) == 0;
      levelGranted_ = levelGranted_ || granted;
    }
    if (granted) windows_.push_back({base, size});
    return granted;
#else
    (void)base;
    (void)size;
    return false;
#endif
  }

  bool InByte(uint16_t port, uint8_t& value) override {
    if (!Inside(port, 1)) return false;
#ifdef ZELVO_HAVE_PORT_IO
    value = ::inb(port);
    return true;
#else
    (void)value;
    return false;
#endif
  }

  bool InWord(uint16_t port, uint16_t& value) override {
    if (!Inside(port, 2)) return false;
#ifdef ZELVO_HAVE_PORT_IO
    value = ::inw(port);
    return true;
#else
    (void)value;
    return false;
#endif
  }

  bool OutByte(uint16_t port, uint8_t value) override {
    if (!Inside(port, 1)) return false;
#ifdef ZELVO_HAVE_PORT_IO
    ::outb(value, port);
    return true;
#else
    (void)value;
    return false;
#endif
  }

  bool OutWord(uint16_t port, uint16_t value) override {
    if (!Inside(port, 2)) return false;
#ifdef ZELVO_HAVE_PORT_IO
    ::outw(value, port);
    return true;
#else
    (void)value;
    return false;
#endif
  }

 private:
  struct Window {
    uint16_t base;
    uint32_t size;
  };
  // Every byte of the access lies in one opened window.
  bool Inside(uint16_t port, uint32_t width) {
    std::lock_guard<std::mutex> g(lock_);
    for (const Window& w : windows_) {
      const uint32_t off = static_cast<uint16_t>(port - w.base);
      if (off + width <= w.size) return true;
    }
    return false;
  }

  std::mutex lock_;
  std::vector<Window> windows_;
  bool levelGranted_ = false;
};

}  // namespace

std::shared_ptr<PortIO> CreateRealPortIO() { return std::make_shared<RealPortIO>(); }

}  // namespace platform
