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

struct Device {
  HwIsrProc isr = nullptr;
  std::atomic<void*> parent{nullptr};
  uint8_t regs[256] = {};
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

  void Service() {
    // EEPROM: the instruction in register 38 runs when 39 becomes 1.
    if (Load(&regs[39]) == 1) {
      const uint8_t instr = Load(&regs[38]), addr = Load(&regs[37]), data = Load(&regs[36]);
      std::lock_guard<std::mutex> g(K().lock);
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
  return range == 0 ? static_cast<void*>(d->regs) : range == 1 ? static_cast<void*>(d->mem) : nullptr;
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
  std::lock_guard<std::mutex> g(K().lock);
  return CopyOut(Join(K().eepromLog, ';'), buf, len);
}

FAKEKIT_EXPORT int FakeKit_Eeprom(int offset) {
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
