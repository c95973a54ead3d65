/*
 * Drives the PCI card through the driver kit by mapping two memory ranges, the bridge's registers
 * and the mailbox, and reading and writing them as plain memory. Init must succeed in order: card
 * lock, kit device, both mappings, interrupt, then threads. Afterwards the kit's interrupt
 * procedure only sets ISREvent, which ends WaitForCard, and PollAnswer fetches the card's answer
 * from the mailbox. Mailbox accesses go through GetDPRAM and SetDPRAM, which throw once the
 * interface is closed or nothing is mapped.
 */
#include "interfaces/if_PCIt.h"

#include <atomic>
#include <cstring>

using namespace pcimailbox;

namespace {

constexpr TPciMailboxIface::Style kStyle{
    pcittext::kReadTimeout,  pcittext::kReadTimeout, pcittext::kWriteFlag,
    pcittext::kWaitTimeout,  pcittext::kWaitTimeout,
    /*lastAnalog*/ 3,        /*reportAnalog*/ false, /*hexReports*/ true,
    /*dumpOnReadTimeout*/ true, /*clearRestoresTime*/ false,
};

// The bridge's interrupt registers: 0 when the card interrupted; 2 written
// to both acknowledges and enables the next one.
constexpr uint8_t kBridgeControl = 0;
constexpr uint8_t kBridgeStatus = 2;
constexpr uint8_t kBridgeAck = 2;
// The kit's memory ranges.
constexpr int32_t kRangeRegisters = 0;
constexpr int32_t kRangeMailbox = 1;

// The kit's memory is shared with the card and the kit's own thread.
uint8_t Load(uint8_t* p) { return std::atomic_ref<uint8_t>(*p).load(); }
// Load and Store use the default sequentially consistent order, so PollAnswer's reads of the text
// cannot move ahead of its read of the answer flag.
void Store(uint8_t* p, uint8_t v) { std::atomic_ref<uint8_t>(*p).store(v); }

}  // namespace

TIFACE_PCIT::TIFACE_PCIT(TZelvoGer* AControl) : TPciMailboxIface(AControl, kStyle) {}

TIFACE_PCIT::~TIFACE_PCIT() {
  // The threads go first, as they work on the mapped memory that ReleaseKit takes away.
  StopThreads();
  ReleaseKit();
}

void TIFACE_PCIT::ReleaseKit() {
  if (!ZelvoPCIDevice) return;
  // The interrupt goes before the memory it reads.
  if (isrConnected_) {
    drvx::HwDisableIsr(ZelvoPCIDevice);
    drvx::HwDisconnectInterrupt(ZelvoPCIDevice);
  }
  // From here InterruptProc finds no owner and leaves this object alone.
  drvx::HwSetParentObject(ZelvoPCIDevice, nullptr);
  drvx::HwUnmapMemoryRange(ZelvoPCIDevice, kRangeRegisters);
  drvx::HwUnmapMemoryRange(ZelvoPCIDevice, kRangeMailbox);
  pPITA2 = nullptr;
  pDPRAM = nullptr;
  drvx::HwDisconnectDevice(ZelvoPCIDevice);
  drvx::HwDeleteDevice(ZelvoPCIDevice);
  ZelvoPCIDevice = nullptr;
}

void TIFACE_PCIT::SetupDriverX(bool) {
  if (drvx::HwIsDriverConfigured() != 0) return;
  throw EInitIFACE(drvx::DriverKitLoaded() ? pcittext::kNotConfigured : pcittext::kNoKit);
}

void TIFACE_PCIT::Init(const std::string&, uint32_t BR) {
  if (ZelvoPCIDevice) throw EInitIFACE(FCardName + pcitext::kNoResponse);  // one start per object
  FCardIndex = static_cast<int32_t>(BR);
  // Card number 2 gives "ZelvoPCI2", the name under which the card is locked, started and
  // connected.
  FCardName = "ZelvoPCI" + std::to_string(BR);
  TakeCardLock(FCardName);
  SetupDriverX(false);
  if (drvx::HwStartDevice(FCardName.c_str()) == 0)
    throw EInitIFACE(pcittext::kStartHead + FCardName + pcittext::kStartTail);
  ZelvoPCIDevice = drvx::HwNewDevice(&InterruptProc);
  if (drvx::HwConnectDevice(ZelvoPCIDevice, FCardName.c_str()) == 0) throw EInitIFACE(pcittext::kConnect);

  uint32_t resources[kResourcesSize / 4] = {};
  // The record has 308 / 4 = 77 fields, and the first must hold the size in bytes before the call.
  resources[0] = kResourcesSize;
  if (drvx::HwGetResources(ZelvoPCIDevice, resources) == 0) throw EInitIFACE(pcittext::kResources);
  if (drvx::HwMapMemoryRange(ZelvoPCIDevice, kRangeRegisters, -1, 0) == 0) throw EInitIFACE(pcittext::kMapRegisters);
  pPITA2 = static_cast<uint8_t*>(drvx::HwGetMemoryRangePointer(ZelvoPCIDevice, kRangeRegisters));
  if (drvx::HwMapMemoryRange(ZelvoPCIDevice, kRangeMailbox, -1, 0) == 0) throw EInitIFACE(pcittext::kMapMailbox);
  pDPRAM = static_cast<uint8_t*>(drvx::HwGetMemoryRangePointer(ZelvoPCIDevice, kRangeMailbox));
  // A mapping that succeeds may still yield a null pointer, so both are checked before the first
  // mailbox access.
  if (!pPITA2) throw EInitIFACE(pcittext::kMapRegisters);
  if (!pDPRAM) throw EInitIFACE(pcittext::kMapMailbox);

  if (GetDPRAM(kInterruptsOn) == 0xFF) {
    drvx::HwConnectDeviceInterrupt(ZelvoPCIDevice);
    isrConnected_ = true;
    ISREnabled = drvx::HwEnableIsr(ZelvoPCIDevice, 0, 0) != 0;
    if (ISREnabled) {
      // Settles an interrupt left pending from before this start, with the same steps as in
      // PollAnswer.
      GetDPRAM(kInterruptFlags);
      SetDPRAM(kInterruptFlags, 0);
      SetPITA2Reg(kBridgeControl, kBridgeAck);
      SetPITA2Reg(kBridgeStatus, kBridgeAck);
    }
  }
  drvx::HwSetParentObject(ZelvoPCIDevice, this);
  // Started only now, because the threads need the mappings and ISREnabled in their final state.
  StartThreads();
  GreetCard();
}

void TIFACE_PCIT::InterruptProc(drvx::HwDevice device) {
  auto* self = static_cast<TIFACE_PCIT*>(drvx::HwGetParentObject(device));
  if (self && self->pPITA2 && Load(self->pPITA2 + kBridgeStatus) == 0) self->ISREvent.Set();
}

uint8_t TIFACE_PCIT::GetDPRAM(int Offset) {
  if (Closed() || !pDPRAM || Offset < 0 || Offset >= kSize) throw EReadIFACE(pcitext::kReadError);
  // Mailbox byte 5, for example, is read at byte 20 of the range.
  return Load(pDPRAM + 4 * Offset);
}

void TIFACE_PCIT::SetDPRAM(int Offset, uint8_t Value) {
  if (Closed() || !pDPRAM || Offset < 0 || Offset >= kSize) throw EWriteIFACE(pcitext::kWriteError);
  Store(pDPRAM + 4 * Offset, Value);
}

uint16_t TIFACE_PCIT::GetDPRAM_W(int Offset) {
  // With 0x34 at Offset and 0x12 at Offset + 1 the result is 0x1234. An Offset on the last mailbox
  // byte throws here, before anything is read.
  const uint8_t high = GetDPRAM(Offset + 1);
  const uint8_t low = GetDPRAM(Offset);
  return static_cast<uint16_t>(low | high << 8);
}

void TIFACE_PCIT::SetDPRAM_W(int Offset, uint16_t Value) {
  SetDPRAM(Offset, static_cast<uint8_t>(Value));
  SetDPRAM(Offset + 1, static_cast<uint8_t>(Value >> 8));
}

uint8_t TIFACE_PCIT::GetPITA2Reg(uint8_t Offset) {
  if (Closed() || !pPITA2) throw EReadIFACE(pcitext::kReadError);
  return Load(pPITA2 + Offset);
}

void TIFACE_PCIT::SetPITA2Reg(uint8_t Offset, uint8_t Value) {
  if (Closed() || !pPITA2) throw EWriteIFACE(pcitext::kWriteError);
  Store(pPITA2 + Offset, Value);
}

uint16_t TIFACE_PCIT::ReadInputWord() {
  // Keeps the two byte reads of one caller together when several threads ask for the inputs.
  std::lock_guard<std::mutex> g(digIoCritSect);
  return GetDPRAM_W(kDigIn);
}

uint16_t TIFACE_PCIT::ReadDigitalInputsSilent() { return ReadInputWord(); }

void TIFACE_PCIT::ReadIPOS(int32_t& x, int32_t& y, int32_t& z) {
  x = 0;
  y = 0;
  z = 0;
  throw EReadIFACE(pcittext::kNoPositionBlock);
}

bool TIFACE_PCIT::WatchedInputs(uint16_t& bits) {
  try {
    bits = ReadDigitalInputsSilent();
    return true;
  } catch (const Exception&) {
    // A failed read is reported by the result alone, and bits keeps its former value.
    return false;
  }
}

bool TIFACE_PCIT::PollAnswer(std::string& text) {
  if (GetDPRAM(kAnswerFlag) != 0xFF) return false;
  text.clear();
  // The closing carriage return stays in text; without one the copy ends after kAnswerRoom
  // characters.
  for (int i = 0; i < kAnswerRoom; ++i) {
    const char c = static_cast<char>(GetDPRAM(kAnswerText + i));
    text += c;
    if (c == '\r') break;
  }
  if (ISREnabled && GetPITA2Reg(kBridgeStatus) == 0) {
    GetDPRAM(kInterruptFlags);
    SetDPRAM(kInterruptFlags, 0);
    SetPITA2Reg(kBridgeControl, kBridgeAck);
    SetPITA2Reg(kBridgeStatus, kBridgeAck);
  }
  // Cleared last, after the text is copied and the interrupt acknowledged, since 0xFF here is what
  // marks an answer as waiting.
  SetDPRAM(kAnswerFlag, 0);
  return true;
}

// Ends on the card's interrupt, on the stop event or after ms, so it also returns when no
// interrupt is in use.
void TIFACE_PCIT::WaitForCard(uint32_t ms) { platform::WaitAny({&ISREvent, &stopEvent_}, ms); }
