// The legacy command set of the servo controllers without a command
// interpreter (version reply "ZD"): the vocabulary of Tst_ZELVO and the
// servo parameters.
#pragma once
#include <cstdint>
#include <string>

#include "commandsets/St_zelvo.h"

class Tst_ZelvoServo : public Tst_ZELVO {
 public:
  explicit Tst_ZelvoServo(TZelvoGer* AControl) : Tst_ZELVO(AControl) { StrgTyp = TStrgTyp::ZELVOSERVO; }

  void SetServoPar(char Achse, const std::string& Parameter, int32_t Wert) override;
  int32_t GetServoPar(char Achse, const std::string& Parameter) override;
};
