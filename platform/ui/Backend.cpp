#include "platform/ui/Backend.h"

#include <atomic>
#include <utility>

#include "platform/NeverDestroyed.h"
#include "platform/PacketSocket.h"
#include "platform/ui/Headless.h"

namespace platform::ui {

namespace {
// Never destroyed by the process's exit: threads still draw then.
constinit NeverDestroyed<std::unique_ptr<Backend>> g_installed;
std::atomic<Backend*> g_current{nullptr};
thread_local LoopService* t_loopService = nullptr;
}  // namespace

LoopService* SetLoopService(LoopService* service) { return std::exchange(t_loopService, service); }
LoopService* CurrentLoopService() { return t_loopService; }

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
  g_installed.value = std::move(backend);
}

void InstallLastingBackend(Backend& backend) { g_current.store(&backend, std::memory_order_release); }

void UninstallLastingBackend(Backend& backend) {
  Backend* expected = &backend;
  g_current.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

int Backend::WaitForDescriptors(pollfd* fds, size_t count, int timeoutMs) {
  return PollDescriptors(fds, count, timeoutMs);
}

int ProcessEvents(int maxEvents) { return CurrentBackend().ProcessEvents(maxEvents); }
ScreenSize Screen() { return CurrentBackend().Screen(); }
void ShowMessage(const std::string& text) { CurrentBackend().ShowMessage(text); }
bool AskConfirmation(const ConfirmRequest& request) { return CurrentBackend().AskConfirmation(request); }
void ServiceWindows() { CurrentBackend().ServiceWindows(); }
int WaitForDescriptors(pollfd* fds, size_t count, int timeoutMs) {
  return CurrentBackend().WaitForDescriptors(fds, count, timeoutMs);
}

}  // namespace platform::ui
