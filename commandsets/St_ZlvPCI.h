// The interpreter command set of the controller on the PCI card: its digital
// and analog inputs and outputs are read and written directly in the card's
// mailbox instead of through interpreter lines, and its EEPROM is reached
// through the registers of the card's PCI bridge (driver-kit interface only).
#pragma once
#include <cstdint>

#include "commandsets/st_ZlvIpr.h"

class TPciMailboxIface;

// The bridge registers of the EEPROM and its instructions.
namespace pcieeprom {
inline constexpr uint8_t kData = 36;
inline constexpr uint8_t kAddress = 37;
inline constexpr uint8_t kInstruction = 38;
inline constexpr uint8_t kStart = 39;
inline constexpr uint8_t kRead = 3;
inline constexpr uint8_t kWriteEnable = 6;
inline constexpr uint8_t kWrite = 2;
inline constexpr uint8_t kWriteDisable = 4;
}  // namespace pcieeprom

class TSt_ZelvoPCI : public Tst_ZelvoIPR {
 public:
  explicit TSt_ZelvoPCI(TZelvoGer* AControl);

  // Over a PCI card interface the card's words; over any other interface
  // the interpreter set's lines (GetEingaenge2: the base's zeros).
  void SetAusgang(uint16_t nr, bool value) override;
  uint16_t GetEingaenge() override;
  void GetEingaenge2(uint16_t& pt100, uint16_t& mv, uint16_t& v24) override;
  // The low 16 bits of Value.
  void SetDigitalOutputs(uint32_t Value) override;
  // Only through the driver kit; otherwise nothing (Value unchanged).
  void GetEEPRomValue(uint8_t Offset, uint8_t& Value) override;
  void SetEEPRomValue(uint8_t Offset, uint8_t Value) override;

  // Waits MilliSec ms (a tick count that wraps does not end it early) while
  // the calling thread's messages are handled at least once.
  static void DelayMsg(uint32_t MilliSec);

 private:
  // The interface when it is one of the two PCI card interfaces, else null.
  TPciMailboxIface* Card();
};
