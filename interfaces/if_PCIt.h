// The PCI card through the driver kit (interface type 4, served by the 32-bit
// build): the kit starts the card, maps the registers of its PCI bridge and
// the mailbox into the process and calls back on the card's interrupt; the
// mailbox is then read and written directly in memory.  The bridge's
// registers also reach the card's EEPROM.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "interfaces/DrvX_Dyn.h"
#include "interfaces/if_PCIMailbox.h"
#include "platform/Event.h"

namespace pcittext {
inline constexpr const char* kReadTimeout = "DPRAM Read Timeout !";
inline constexpr const char* kWaitTimeout = "DPRAM Read Timeout !!";
inline constexpr const char* kWriteFlag = "DPRAM write timeout !! Semaphor vom API gesetzt";
inline constexpr const char* kNoKit = "Can not find DRVX40.dll !!";
inline constexpr const char* kNotConfigured = "DriverX is not configured!!";
inline constexpr const char* kStartHead = "Unable to create ";
inline constexpr const char* kStartTail =
    " device!!\r\nPlease setup the Zelvo-PCI by installing ZelvoPCIxx.inf\r\n(on Windows 9x and 2K) and restart your PC.";
inline constexpr const char* kConnect = "Unable to connect to PITA-2!!";
inline constexpr const char* kResources = "HwGetResources failed!!";
inline constexpr const char* kMapRegisters = "Unable to map PITA-2 registers!!";
inline constexpr const char* kMapMailbox = "Unable to map DPRAM!!";
inline constexpr const char* kNoPositionBlock = "PCI card has no position block!!";
}  // namespace pcittext

class TIFACE_PCIT : public TPciMailboxIface {
 public:
  // The kit's resources record: its size in the first 32-bit field.
  static constexpr uint32_t kResourcesSize = 308;

  explicit TIFACE_PCIT(TZelvoGer* AControl);
  ~TIFACE_PCIT() override;

  // ComStr is not used; BR is the card number.
  using TIFACE_GER::Init;
  void Init(const std::string& ComStr, uint32_t BR) override;

  // ReInstall is not used: a kit whose driver is not configured fails the
  // start ("Can not find DRVX40.dll !!" when no kit is loaded at all).
  void SetupDriverX(bool ReInstall);

  // Mailbox byte i lies at byte 4 * i of the mapped range.
  uint8_t GetDPRAM(int Offset) override;
  void SetDPRAM(int Offset, uint8_t Value) override;
  // The high byte first, then the low byte.
  uint16_t GetDPRAM_W(int Offset) override;
  // The low byte first, then the high byte.
  void SetDPRAM_W(int Offset, uint16_t Value) override;
  // A register of the card's PCI bridge (unmapped: the read or write error).
  uint8_t GetPITA2Reg(uint8_t Offset);
  void SetPITA2Reg(uint8_t Offset, uint8_t Value);
  // The inputs word without a protocol line.
  uint16_t ReadDigitalInputsSilent();
  // The ISA card's position read-out.  Its block lies beyond this card's
  // 256-byte mailbox, which has none: x, y and z become 0 and EReadIFACE
  // "PCI card has no position block!!" says so, without touching the card.
  void ReadIPOS(int32_t& x, int32_t& y, int32_t& z);

 private:
  // The kit's interrupt procedure: wakes the reader of the interface that
  // owns the device when the bridge reports the card's interrupt.
  static void InterruptProc(drvx::HwDevice device);

  bool PollAnswer(std::string& text) override;
  void WaitForCard(uint32_t ms) override;
  uint16_t ReadInputWord() override;
  bool WatchedInputs(uint16_t& bits) override;
  // Lets the kit's device go, interrupt first.
  void ReleaseKit();

  drvx::HwDevice ZelvoPCIDevice = nullptr;
  uint8_t* pPITA2 = nullptr;
  uint8_t* pDPRAM = nullptr;
  bool isrConnected_ = false;
  std::mutex digIoCritSect;
  platform::Event ISREvent{platform::Event::Mode::AutoReset};
};
