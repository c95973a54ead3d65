#include "platform/ui/Backend.h"

#include <atomic>

#include "platform/ui/Headless.h"

namespace platform::ui {

namespace {
std::unique_ptr<Backend> g_installed;
std::atomic<Backend*> g_current{nullptr};
}  // namespace

HeadlessBackend& DefaultHeadless() {
  // Never destroyed: a GUI thread that was given up on may still free its
  // windows while the process exits.
  static HeadlessBackend* const headless = new HeadlessBackend();
  return *headless;
}

Backend& CurrentBackend() {
  Backend* b = g_current.load(std::memory_order_acquire);
  return b ? *b : DefaultHeadless();
}

void InstallBackend(std::unique_ptr<Backend> backend) {
  g_current.store(backend.get(), std::memory_order_release);
  g_installed = std::move(backend);
}

int ProcessEvents(int maxEvents) { return CurrentBackend().ProcessEvents(maxEvents); }
ScreenSize Screen() { return CurrentBackend().Screen(); }
void ShowMessage(const std::string& text) { CurrentBackend().ShowMessage(text); }

}  // namespace platform::ui
