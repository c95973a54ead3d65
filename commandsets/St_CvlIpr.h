// The interpreter command set of the Corvale controller: the interpreter
// set's behaviour but for the encoder switch, which it does not ask.
#pragma once
#include "commandsets/st_ZlvIpr.h"

class Tst_CorvaleIpr : public Tst_ZelvoIPR {
 public:
  explicit Tst_CorvaleIpr(TZelvoGer* AControl);
  // False, without asking the controller.
  bool GetEncoderPosition() override;
};
