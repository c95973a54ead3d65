#include "commandsets/St_Demo.h"

Tst_Demo::Tst_Demo(TZelvoGer* AControl) : Tst_ger(AControl) { StrgTyp = TStrgTyp::ZELVO; }

void Tst_Demo::SetPos(const TDV4& Pos) { DPos = Pos; }

TDV4 Tst_Demo::GetPos() { return DPos; }

// Moves end at once, so Wait has nothing to wait for.
void Tst_Demo::PosAbs(const TDV4& Pos, bool /*Wait*/) { DPos = Pos; }

void Tst_Demo::PosRel(const TDV4& Pos, bool /*Wait*/) {
  for (int i = 0; i < 4; ++i) DPos.a0[i] += Pos.a0[i];
}

double Tst_Demo::GetPosSingleAxis(int32_t Axis) {
  return Axis >= 1 && Axis <= 4 ? DPos.a0[Axis - 1] : 0.0;
}
