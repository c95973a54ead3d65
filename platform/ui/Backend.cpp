#include "platform/ui/Backend.h"

#include <atomic>

#include "platform/ui/Headless.h"

namespace platform::ui {

namespace {
std::unique_ptr<Backend> g_installed;
std::atomic<Backend*> g_current{nullptr};
}  // namespace

// Never destroyed while the code runs: a GUI thread that was given up on may
// still free its windows while the process exits.  A shared library releases
// it at its unload.
HeadlessBackend*& HeadlessSlot() {
  static HeadlessBackend* headless = new HeadlessBackend();
  return headless;
}

HeadlessBackend& DefaultHeadless() { return *HeadlessSlot(); }

void ReleaseDefaultHeadless() {
  delete HeadlessSlot();
  HeadlessSlot() = nullptr;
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
