/*
 * Chooses on each digital or analog input call, and each digital output call, between the card's
 * own access methods and the inherited text commands. The interface is examined anew each time, so
 * no card pointer is kept that could go stale. Single outputs share AusgangsBits with the
 * inherited path.
 */
#include "commandsets/St_zlvpc.h"

#include "interfaces/if_DPRAM.h"

Tst_ZELVOPC::Tst_ZELVOPC(TZelvoGer* AControl) : Tst_CORVALE(AControl) {
  StrgTyp = TStrgTyp::ZELVOPC;
  AusgangsBits = 0;
}

// A null IFACE also casts to null, which leads callers to their path without the card.
TIFACE_DPRAM* Tst_ZELVOPC::Card() const { return dynamic_cast<TIFACE_DPRAM*>(IFACE); }

void Tst_ZELVOPC::SetAusgang(uint16_t nr, bool value) {
  TIFACE_DPRAM* card = Card();
  if (!card) return Tst_CORVALE::SetAusgang(nr, value);
  ReplaceOutputBit(nr, value);
  card->WriteDigitalOutputs(AusgangsBits);
}

void Tst_ZELVOPC::SetDigitalOutputs(uint32_t Value) {
  // The card takes 16 bits: 0x12345 is written as 0x2345.
  if (TIFACE_DPRAM* card = Card()) return card->WriteDigitalOutputs(static_cast<uint16_t>(Value));
  Tst_CORVALE::SetDigitalOutputs(Value);
}

uint16_t Tst_ZELVOPC::GetEingaenge() {
  if (TIFACE_DPRAM* card = Card()) return card->ReadDigitalInputs();
  return Tst_CORVALE::GetEingaenge();
}

// Without the card the three values stay as the caller passed them.
void Tst_ZELVOPC::GetEingaenge2(uint16_t& pt100, uint16_t& mv, uint16_t& v24) {
  if (TIFACE_DPRAM* card = Card()) card->ReadInputs2(pt100, mv, v24);
}

int32_t Tst_ZELVOPC::GetAnalogInput(int32_t Index) {
  if (TIFACE_DPRAM* card = Card()) return card->ReadAnalogInput(Index);
  return Tst_CORVALE::GetAnalogInput(Index);
}

// The card has one analog output, the one "U5" sets.
void Tst_ZELVOPC::SetAnalogAusgang(uint16_t nr, uint16_t value) {
  if (nr == 0) Tst_CORVALE::SetAnalogAusgang(nr, value);
}
