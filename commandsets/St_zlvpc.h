// The legacy command set of the PC card controllers (version reply with
// "PC" after its first ":"): the vocabulary of Tst_CORVALE, with the digital
// and analog I/O taken straight from the ISA card's ports when the card is
// its interface.
#pragma once
#include <cstdint>

#include "commandsets/St_Cvl.h"

class TIFACE_DPRAM;

class Tst_ZELVOPC : public Tst_CORVALE {
 public:
  explicit Tst_ZELVOPC(TZelvoGer* AControl);

  void SetAusgang(uint16_t nr, bool value) override;
  void SetDigitalOutputs(uint32_t Value) override;
  uint16_t GetEingaenge() override;
  void GetEingaenge2(uint16_t& pt100, uint16_t& mv, uint16_t& v24) override;
  int32_t GetAnalogInput(int32_t Index) override;
  void SetAnalogAusgang(uint16_t nr, uint16_t value) override;

 private:
  // The ISA card interface; null for any other interface.
  TIFACE_DPRAM* Card() const;
};
