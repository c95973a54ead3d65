// A fake of the driver kit "DRVX40.DLL" for the tests: a card behind the
// kit's functions.  It maps the bridge registers (range 0) and the mailbox
// (range 1, one byte in four), runs the card on a thread of its own (answers
// "?ver", "?det" and "?err", takes the command flag back, hands out analog
// values, emulates the EEPROM behind bridge registers 36 to 39) and calls the
// library's interrupt procedure.  Built twice: whole, and lacking one
// function (FAKEKIT_LACKS_HwGetResources).  Extra entries "FakeKit_*" let a
// test set it up and see what the library did.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

using HwDevice = void*;
using HwIsrProc = void (*)(HwDevice device);

#define FAKEKIT_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
#define ZV_DRVX_FN(Name, Result, Params, Args) __attribute__((visibility("default"))) Result Name Params;
#include "interfaces/DrvXKit.def"
}

namespace {

uint8_t Load(const uint8_t* p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }
void Store(uint8_t* p, uint8_t v) { __atomic_store_n(p, v, __ATOMIC_SEQ_CST); }

struct Kit {
  std::mutex lock;
  std::vector<std::string> calls;
  std::string failing;        // this function answers 0 / null
  bool configured = true;
  bool interrupts = true;     // mailbox byte 220
  uint8_t eeprom[256] = {};
  std::vector<std::string> eepromLog;
  std::vector<std::string> commands;
  uint16_t inputs = 0;
  uint16_t outputs = 0;
  int live = 0;
  int isrCalls = 0;
  // Reply lines (each with its CR) to exact commands, beyond the built-in
  // ones; lines the card sends unasked; lines not yet in the mailbox.
  std::map<std::string, std::string> replies;
  std::deque<std::string> unasked;
  int pending = 0;
};
// Made when the kit is loaded and freed when it is unloaded (the tests load
// it anew for each card), unless a card's thread could still use it then.
Kit* g_kit = new Kit();
Kit& K() { return *g_kit; }

__attribute__((destructor)) void FreeKit() {
  {
    std::lock_guard<std::mutex> g(g_kit->lock);
    if (g_kit->live != 0) return;
  }
  delete g_kit;
  g_kit = nullptr;
}

// Notes a call; true when the test asked this function to fail.
bool Call(const char* name) {
  std::lock_guard<std::mutex> g(K().lock);
  K().calls.push_back(name);
  return K().failing == name;
}

// The bridge registers.  A real card sees each register access as it
// happens; the host's view here is guarded by page protection so that the
// card sees them too, whatever the machine's load: registers 0 to 38 lie on
// one page and 39 to 255 on the next, and only one of the two is open to
// the host at a time.  Writing register 39 (the EEPROM start) opens its page
// and closes the other; the next access to registers 0 to 38 (the next
// instruction, or the read of the data register) runs the started EEPROM
// instruction first.  The card's own view is always open.  Not under the
// thread sanitizer, whose atomic stores cannot take a fault: there the card
// thread's polling alone serves the EEPROM.  (A debugger stops at each of
// these faults.)
#if defined(__SANITIZE_THREAD__)
constexpr bool kGuardRegisters = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kGuardRegisters = false;
#else
constexpr bool kGuardRegisters = true;
#endif
#else
constexpr bool kGuardRegisters = true;
#endif

constexpr size_t kStartRegister = 39;

struct RegisterPages {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  uint8_t* card = nullptr;  // two pages each
  uint8_t* host = nullptr;

  bool Map() {
    if (!kGuardRegisters) {
      void* p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) return false;
      card = host = static_cast<uint8_t*>(p);
      return true;
    }
    const int fd = memfd_create("fake-bridge-registers", MFD_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, static_cast<off_t>(2 * page)) == 0;
    void* c = ok ? mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    void* h = ok ? mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    close(fd);
    if (c != MAP_FAILED) card = static_cast<uint8_t*>(c);
    if (h != MAP_FAILED) host = static_cast<uint8_t*>(h);
    return card && host;
  }
  void Unmap() {
    if (host && host != card) munmap(host, 2 * page);
    if (card) munmap(card, 2 * page);
    card = host = nullptr;
  }
  // Register r of a view lies at view + page - 39 + r.
  uint8_t* CardRegs() const { return card + page - kStartRegister; }
  uint8_t* HostRegs() const { return host + page - kStartRegister; }
  bool Holds(const void* addr) const {
    const auto* a = static_cast<const uint8_t*>(addr);
    return host && a >= host && a < host + 2 * page;
  }
  bool IsHigh(const void* addr) const { return static_cast<const uint8_t*>(addr) >= host + page; }
  // The high page closed to writes first, so that no start slips past.
  bool OpenLow() const {
    return mprotect(host + page, page, PROT_READ) == 0 && mprotect(host, page, PROT_READ | PROT_WRITE) == 0;
  }
  bool OpenHigh() const {
    return mprotect(host, page, PROT_NONE) == 0 && mprotect(host + page, page, PROT_READ | PROT_WRITE) == 0;
  }
};

struct Device {
  HwIsrProc isr = nullptr;
  std::atomic<void*> parent{nullptr};
  RegisterPages pages;
  uint8_t* regs = nullptr;  // the card's view
  std::mutex pageLock;      // one page switch at a time
  uint8_t mem[1024] = {};
  std::thread card;
  std::atomic<bool> stop{false};
  std::mutex isrLock;  // held while the procedure runs; HwDisableIsr waits for it
  bool isrOn = false;
  bool writeEnabled = false;
  std::deque<std::string> out;  // guarded by K().lock

  uint8_t Mb(int i) const { return Load(&mem[4 * i]); }
  void SetMb(int i, uint8_t v) { Store(&mem[4 * i], v); }

  void Serve() {
    while (!stop) {
      Service();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  // The host touched a closed page of its register view (in the fault
  // handler, on the host's thread).
  void HostTouched(const void* addr) {
    std::lock_guard<std::mutex> g(pageLock);
    if (pages.IsHigh(addr)) {
      pages.OpenHigh();
    } else {
      pages.OpenLow();
      ServeEeprom();
    }
  }

  // EEPROM: the instruction in register 38 runs when 39 becomes 1.
  void ServeEeprom() {
    std::lock_guard<std::mutex> g(K().lock);
    if (Load(&regs[39]) == 1) {
      const uint8_t instr = Load(&regs[38]), addr = Load(&regs[37]), data = Load(&regs[36]);
      std::string entry = std::to_string(instr);
      if (instr == 3) {
        Store(&regs[36], K().eeprom[addr]);
        entry += "@" + std::to_string(addr);
      } else if (instr == 6) {
        writeEnabled = true;
      } else if (instr == 4) {
        writeEnabled = false;
      } else if (instr == 2) {
        entry += "@" + std::to_string(addr) + "=" + std::to_string(data);
        if (writeEnabled) K().eeprom[addr] = data;
      }
      K().eepromLog.push_back(entry);
      Store(&regs[39], 0);
    }
  }

  void Service() {
    ServeEeprom();
    {
      std::lock_guard<std::mutex> g(K().lock);
      SetMb(0, static_cast<uint8_t>(K().inputs));
      SetMb(1, static_cast<uint8_t>(K().inputs >> 8));
      K().outputs = static_cast<uint16_t>(Mb(2) | Mb(3) << 8);
      while (!K().unasked.empty()) {
        out.push_back(K().unasked.front());
        K().unasked.pop_front();
      }
    }
    if (Mb(4) == 0) {
      for (int k = 0; k < 11; ++k) {
        SetMb(5 + 2 * k, static_cast<uint8_t>(100 + k));
        SetMb(6 + 2 * k, 0);
      }
      SetMb(4, 0xFF);
    }
    if (Mb(255) == 0xFF) {
      SetMb(255, 0);
      if (Mb(32) == 0) {
        std::string text;
        for (int i = 33; i < 255 && Mb(i) != 0; ++i) text += static_cast<char>(Mb(i));
        {
          std::lock_guard<std::mutex> g(K().lock);
          K().commands.push_back(text);
          std::string reply;
          if (text == "?ver\r") reply = "Vers:ZP4 1.20\r";
          if (text == "?det\r") reply = "515\r";
          if (text == "?err\r") reply = "0\r";
          const auto it = K().replies.find(text.substr(0, text.size() - (text.empty() ? 0 : 1)));
          if (it != K().replies.end()) reply = it->second;
          // One answer per line.
          for (size_t from = 0; from < reply.size();) {
            const size_t cr = reply.find('\r', from);
            const size_t end = cr == std::string::npos ? reply.size() : cr + 1;
            out.push_back(reply.substr(from, end - from));
            ++K().pending;
            from = end;
          }
        }
        SetMb(32, 0xFF);
      }
    }
    std::string line;
    {
      std::lock_guard<std::mutex> g(K().lock);
      if (out.empty() || Mb(64) == 0xFF) return;
      line = out.front();
      out.pop_front();
      --K().pending;
    }
    for (size_t i = 0; i < line.size() && i < 33; ++i) SetMb(65 + static_cast<int>(i), static_cast<uint8_t>(line[i]));
    SetMb(64, 0xFF);
    std::lock_guard<std::mutex> g(isrLock);
    if (isrOn && isr) {
      SetMb(254, 1);
      Store(&regs[2], 0);
      {
        std::lock_guard<std::mutex> k(K().lock);
        ++K().isrCalls;
      }
      isr(this);
    }
  }
};

// The cards whose register view is guarded, for the fault handler.
std::atomic<Device*> g_guarded[64];
std::mutex g_handlerLock;
bool g_handlerSet = false;  // under g_handlerLock
struct sigaction g_previous = {};

void OnFault(int sig, siginfo_t* info, void* context) {
  for (auto& slot : g_guarded) {
    Device* d = slot.load();
    if (d && d->pages.Holds(info->si_addr)) {
      d->HostTouched(info->si_addr);
      return;  // the access is made again, now on an open page
    }
  }
  // No register access: the handler that was there before decides.
  if ((g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_sigaction) {
    g_previous.sa_sigaction(sig, info, context);
  } else if (!(g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_handler != SIG_DFL &&
             g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
  } else {
    sigaction(SIGSEGV, &g_previous, nullptr);  // the fault comes again and ends the program
  }
}

// Guards the card's register view; false when it cannot (the view stays
// open, and the card thread's polling serves the EEPROM).
bool Guard(Device* d) {
  if (!kGuardRegisters) return false;
  {
    std::lock_guard<std::mutex> g(g_handlerLock);
    if (!g_handlerSet) {
      struct sigaction act = {};
      act.sa_sigaction = OnFault;
      act.sa_flags = SA_SIGINFO | SA_ONSTACK;  // a stack overflow's report still has its own stack
      sigemptyset(&act.sa_mask);
      if (sigaction(SIGSEGV, &act, &g_previous) != 0) return false;
      g_handlerSet = true;
    }
  }
  for (auto& slot : g_guarded) {
    Device* none = nullptr;
    if (slot.compare_exchange_strong(none, d)) return d->pages.OpenLow();
  }
  return false;
}

void Unguard(Device* d) {
  std::lock_guard<std::mutex> g(g_handlerLock);
  for (auto& slot : g_guarded) {
    Device* mine = d;
    slot.compare_exchange_strong(mine, nullptr);
  }
}

// A look at the EEPROM from outside comes after any started instruction has
// run, as it has on a real card by the time the host looks.
void FinishStartedInstructions() {
  std::lock_guard<std::mutex> g(g_handlerLock);
  for (auto& slot : g_guarded) {
    if (Device* d = slot.load()) d->ServeEeprom();
  }
}

// The kit's code goes with the unload: so must its handler.
__attribute__((destructor)) void DropFaultHandler() {
  std::lock_guard<std::mutex> g(g_handlerLock);
  if (!g_handlerSet) return;
  struct sigaction now = {};
  sigaction(SIGSEGV, nullptr, &now);
  if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == OnFault) sigaction(SIGSEGV, &g_previous, nullptr);
  g_handlerSet = false;
}

int CopyOut(const std::string& s, char* buf, int len) {
  if (!buf || len <= 0) return static_cast<int>(s.size());
  const size_t n = std::min(s.size(), static_cast<size_t>(len - 1));
  std::memcpy(buf, s.data(), n);
  buf[n] = 0;
  return static_cast<int>(s.size());
}

std::string Join(const std::vector<std::string>& v, char sep) {
  std::string s;
  for (const auto& e : v) {
    if (!s.empty()) s += sep;
    s += e;
  }
  return s;
}

}  // namespace

extern "C" {

HwDevice HwNewDevice(HwIsrProc isr) {
  if (Call("HwNewDevice")) return nullptr;
  auto* d = new Device();
  if (!d->pages.Map()) {
    d->pages.Unmap();
    delete d;
    return nullptr;
  }
  d->regs = d->pages.CardRegs();
  Guard(d);
  d->isr = isr;
  std::lock_guard<std::mutex> g(K().lock);
  ++K().live;
  return d;
}

int32_t HwConnectDevice(HwDevice device, const char* name) {
  if (Call("HwConnectDevice") || !device || !name) return 0;
  auto* d = static_cast<Device*>(device);
  {
    std::lock_guard<std::mutex> g(K().lock);
    d->SetMb(220, K().interrupts ? 0xFF : 0);
  }
  d->SetMb(32, 0xFF);
  d->card = std::thread([d] { d->Serve(); });
  // A real card's EEPROM does its work whatever the host runs; where the
  // system allows it, the card's thread takes the real-time class, so that
  // a busy machine cannot hold it back past an instruction's time (refused,
  // it keeps polling as an ordinary thread).
  sched_param realTime{};
  realTime.sched_priority = 1;
  pthread_setschedparam(d->card.native_handle(), SCHED_FIFO, &realTime);
  return 1;
}

void HwDisconnectDevice(HwDevice device) {
  Call("HwDisconnectDevice");
  auto* d = static_cast<Device*>(device);
  if (!d) return;
  d->stop = true;
  if (d->card.joinable()) d->card.join();
}

void HwDeleteDevice(HwDevice device) {
  Call("HwDeleteDevice");
  auto* d = static_cast<Device*>(device);
  if (!d) return;
  d->stop = true;
  if (d->card.joinable()) d->card.join();
  Unguard(d);
  d->pages.Unmap();
  delete d;
  std::lock_guard<std::mutex> g(K().lock);
  --K().live;
}

int32_t HwEnableIsr(HwDevice device, int32_t, int32_t) {
  if (Call("HwEnableIsr") || !device) return 0;
  auto* d = static_cast<Device*>(device);
  std::lock_guard<std::mutex> g(d->isrLock);
  d->isrOn = true;
  return 1;
}

void HwDisableIsr(HwDevice device) {
  Call("HwDisableIsr");
  auto* d = static_cast<Device*>(device);
  if (!d) return;
  std::lock_guard<std::mutex> g(d->isrLock);
  d->isrOn = false;
}

int32_t HwConnectDeviceInterrupt(HwDevice) { return Call("HwConnectDeviceInterrupt") ? 0 : 1; }
int32_t HwDisconnectInterrupt(HwDevice) { return Call("HwDisconnectInterrupt") ? 0 : 1; }

void HwSetParentObject(HwDevice device, void* parent) {
  Call("HwSetParentObject");
  if (device) static_cast<Device*>(device)->parent = parent;
}

// Called from the card's thread too: not noted.
void* HwGetParentObject(HwDevice device) { return device ? static_cast<Device*>(device)->parent.load() : nullptr; }

int32_t HwMapMemoryRange(HwDevice device, int32_t range, int32_t, int32_t) {
  if (Call(range == 0 ? "HwMapMemoryRange0" : "HwMapMemoryRange1") || !device) return 0;
  return range == 0 || range == 1 ? 1 : 0;
}

void* HwGetMemoryRangePointer(HwDevice device, int32_t range) {
  if (Call("HwGetMemoryRangePointer") || !device) return nullptr;
  auto* d = static_cast<Device*>(device);
  return range == 0 ? static_cast<void*>(d->pages.HostRegs()) : range == 1 ? static_cast<void*>(d->mem) : nullptr;
}

int32_t HwUnmapMemoryRange(HwDevice, int32_t range) {
  Call(range == 0 ? "HwUnmapMemoryRange0" : "HwUnmapMemoryRange1");
  return 1;
}

int32_t HwIsDriverConfigured() {
  if (Call("HwIsDriverConfigured")) return 0;
  std::lock_guard<std::mutex> g(K().lock);
  return K().configured ? 1 : 0;
}

int32_t HwStartDevice(const char* name) { return Call("HwStartDevice") || !name ? 0 : 1; }

#ifndef FAKEKIT_LACKS_HwGetResources
int32_t HwGetResources(HwDevice device, void* resources) {
  if (Call("HwGetResources") || !device || !resources) return 0;
  uint32_t size;
  std::memcpy(&size, resources, sizeof size);
  return size == 308 ? 1 : 0;  // the record names its own size
}
#endif

int32_t HwConfigureDevice(const char*, void*) { return Call("HwConfigureDevice") ? 0 : 1; }
int32_t HwConfigureDriver() { return Call("HwConfigureDriver") ? 0 : 1; }

// ---- the test's entries ----------------------------------------------------

FAKEKIT_EXPORT void FakeKit_Reset(int configured, int interrupts, const char* failing) {
  std::lock_guard<std::mutex> g(K().lock);
  K().calls.clear();
  K().failing = failing ? failing : "";
  K().configured = configured != 0;
  K().interrupts = interrupts != 0;
  K().eepromLog.clear();
  K().commands.clear();
  K().isrCalls = 0;
  K().replies.clear();
  K().unasked.clear();
  K().pending = 0;
}

// The reply lines (each with its CR) to an exact command (without its CR).
FAKEKIT_EXPORT void FakeKit_Reply(const char* command, const char* lines) {
  std::lock_guard<std::mutex> g(K().lock);
  K().replies[command] = lines;
}

// A line the card sends unasked (with its CR).
FAKEKIT_EXPORT void FakeKit_Send(const char* line) {
  std::lock_guard<std::mutex> g(K().lock);
  K().unasked.push_back(line);
  ++K().pending;
}

// Lines the card has to send that are not in the mailbox yet.
FAKEKIT_EXPORT int FakeKit_Pending() {
  std::lock_guard<std::mutex> g(K().lock);
  return K().pending;
}

FAKEKIT_EXPORT int FakeKit_Calls(char* buf, int len) {
  std::lock_guard<std::mutex> g(K().lock);
  return CopyOut(Join(K().calls, ','), buf, len);
}

FAKEKIT_EXPORT int FakeKit_Commands(char* buf, int len) {
  std::lock_guard<std::mutex> g(K().lock);
  return CopyOut(Join(K().commands, '|'), buf, len);
}

FAKEKIT_EXPORT int FakeKit_EepromLog(char* buf, int len) {
  FinishStartedInstructions();
  std::lock_guard<std::mutex> g(K().lock);
  return CopyOut(Join(K().eepromLog, ';'), buf, len);
}

FAKEKIT_EXPORT int FakeKit_Eeprom(int offset) {
  FinishStartedInstructions();
  std::lock_guard<std::mutex> g(K().lock);
  return offset >= 0 && offset < 256 ? K().eeprom[offset] : -1;
}

FAKEKIT_EXPORT void FakeKit_SetEeprom(int offset, int value) {
  std::lock_guard<std::mutex> g(K().lock);
  if (offset >= 0 && offset < 256) K().eeprom[offset] = static_cast<uint8_t>(value);
}

FAKEKIT_EXPORT void FakeKit_SetInputs(int bits) {
  std::lock_guard<std::mutex> g(K().lock);
  K().inputs = static_cast<uint16_t>(bits);
}

FAKEKIT_EXPORT int FakeKit_Outputs() {
  std::lock_guard<std::mutex> g(K().lock);
  return K().outputs;
}

FAKEKIT_EXPORT int FakeKit_Live() {
  std::lock_guard<std::mutex> g(K().lock);
  return K().live;
}

FAKEKIT_EXPORT int FakeKit_IsrCalls() {
  std::lock_guard<std::mutex> g(K().lock);
  return K().isrCalls;
}

}  // extern "C"
