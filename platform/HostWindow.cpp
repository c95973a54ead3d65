#include "platform/HostWindow.h"

#include <memory>
#include <mutex>

#include "platform/NeverDestroyed.h"

namespace platform {

namespace {
std::mutex g_lock;
// Never destroyed by the process's exit: library threads still post then.
constinit NeverDestroyed<std::shared_ptr<const HostWindowSink>> g_sink;
}  // namespace

bool PostHostWindowMessage(uintptr_t wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<const HostWindowSink> sink;
  {
    std::lock_guard<std::mutex> g(g_lock);
    sink = g_sink.value;
  }
  if (!sink) return false;
  try {
    (*sink)(wnd, msg, wParam, lParam);
  } catch (...) {
    // The sink's failure is its own: the library thread that posted goes
    // on, and the message counts as posted.
  }
  return true;
}

HostWindowSink SetHostWindowSink(HostWindowSink sink) {
  auto next = sink ? std::make_shared<const HostWindowSink>(std::move(sink)) : nullptr;
  std::shared_ptr<const HostWindowSink> old;
  {
    std::lock_guard<std::mutex> g(g_lock);
    old = std::move(g_sink.value);
    g_sink.value = std::move(next);
  }
  return old ? *old : HostWindowSink();
}

}  // namespace platform
