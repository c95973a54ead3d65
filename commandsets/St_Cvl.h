// The legacy command set of the Corvale controllers without a command
// interpreter (version reply "CV"): the vocabulary of Tst_ZELVO unchanged.
#pragma once
#include "commandsets/St_zelvo.h"

class Tst_CORVALE : public Tst_ZELVO {
 public:
  explicit Tst_CORVALE(TZelvoGer* AControl) : Tst_ZELVO(AControl) { StrgTyp = TStrgTyp::CORVALE; }
};
