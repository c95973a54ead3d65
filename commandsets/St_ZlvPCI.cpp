/*
 * Routes digital and analog I/O straight to the card when the interface in use is one of two PCI
 * kinds, and otherwise hands the call to the interpreter base. Card() makes that choice afresh on
 * each call, so nothing is kept when IFACE changes. The EEPROM methods accept the driver-kit
 * interface alone and run register sequences spaced by DelayMsg.
 */
#include "commandsets/St_ZlvPCI.h"

#include "common/SysHelpers.h"
#include "interfaces/if_PCI64t.h"
#include "interfaces/if_PCIt.h"
#include "platform/Clock.h"

using namespace pcieeprom;

TSt_ZelvoPCI::TSt_ZelvoPCI(TZelvoGer* AControl) : Tst_ZelvoIPR(AControl) {}

TPciMailboxIface* TSt_ZelvoPCI::Card() {
  if (auto* kit = dynamic_cast<TIFACE_PCIT*>(IFACE)) return kit;
  if (auto* driver = dynamic_cast<TIFACE_PCI64T*>(IFACE)) return driver;
  return nullptr;
}

void TSt_ZelvoPCI::SetAusgang(uint16_t nr, bool value) {
  if (TPciMailboxIface* card = Card()) return card->WriteDigitalOutput(nr, value);
  Tst_ZelvoIPR::SetAusgang(nr, value);
}

uint16_t TSt_ZelvoPCI::GetEingaenge() {
  if (TPciMailboxIface* card = Card()) return card->ReadDigitalInputs();
  return Tst_ZelvoIPR::GetEingaenge();
}

void TSt_ZelvoPCI::GetEingaenge2(uint16_t& pt100, uint16_t& mv, uint16_t& v24) {
  if (TPciMailboxIface* card = Card()) return card->ReadInputs2(pt100, mv, v24);
  Tst_ZelvoIPR::GetEingaenge2(pt100, mv, v24);
}

void TSt_ZelvoPCI::SetDigitalOutputs(uint32_t Value) {
  if (TPciMailboxIface* card = Card()) return card->WriteDigitalOutputs(static_cast<uint16_t>(Value));
  Tst_ZelvoIPR::SetDigitalOutputs(Value);
}

void TSt_ZelvoPCI::GetEEPRomValue(uint8_t Offset, uint8_t& Value) {
  auto* kit = dynamic_cast<TIFACE_PCIT*>(IFACE);
  if (!kit) return;
  // The start register is written last, once instruction and address are in place; the data
  // register is read only after the delay.
  kit->SetPITA2Reg(kInstruction, kRead);
  kit->SetPITA2Reg(kAddress, Offset);
  kit->SetPITA2Reg(kStart, 1);
  DelayMsg(50);
  Value = kit->GetPITA2Reg(kData);
}

void TSt_ZelvoPCI::SetEEPRomValue(uint8_t Offset, uint8_t Value) {
  auto* kit = dynamic_cast<TIFACE_PCIT*>(IFACE);
  if (!kit) return;
  // Write-enable, write and write-disable share one instruction register, so each is started and
  // given its 20 ms before the next overwrites it.
  kit->SetPITA2Reg(kInstruction, kWriteEnable);
  kit->SetPITA2Reg(kStart, 1);
  DelayMsg(20);
  kit->SetPITA2Reg(kInstruction, kWrite);
  kit->SetPITA2Reg(kData, Value);
  kit->SetPITA2Reg(kAddress, Offset);
  kit->SetPITA2Reg(kStart, 1);
  DelayMsg(20);
  kit->SetPITA2Reg(kInstruction, kWriteDisable);
  kit->SetPITA2Reg(kStart, 1);
  DelayMsg(20);
}

void TSt_ZelvoPCI::DelayMsg(uint32_t MilliSec) {
  constexpr uint32_t kDayMs = 86400000u;
  const uint32_t start = platform::TickCount();
  for (;;) {
    ProcessMessagesThrottled(10000);
    // Adding a day before the modulo covers a count that restarts at midnight: start 86399990 and
    // now 10 give 20.
    const uint32_t elapsed = (platform::TickCount() - start + kDayMs) % kDayMs;
    if (elapsed > MilliSec) return;
    // Sleep out the rest rather than spin; the pump has run once already.
    platform::SleepMs(MilliSec - elapsed + 1);
  }
}
