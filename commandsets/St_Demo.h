// The demo controller: a command set that reaches no device.  It keeps the
// four axis positions in memory so a host program can run without hardware;
// every other operation answers the base default.
#pragma once
#include "commandsets/zv_St_ger.h"

class Tst_Demo : public Tst_ger {
 public:
  explicit Tst_Demo(TZelvoGer* AControl);

  void SetPos(const TDV4& Pos) override;
  TDV4 GetPos() override;
  void PosAbs(const TDV4& Pos, bool Wait) override;
  void PosRel(const TDV4& Pos, bool Wait) override;
  double GetPosSingleAxis(int32_t Axis) override;

 private:
  // Positions in the user's units exactly as passed: no factor applies.
  TDV4 DPos{};
};
