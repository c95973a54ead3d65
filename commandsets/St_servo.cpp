#include "commandsets/St_servo.h"

#include "common/NumberText.h"
#include "interfaces/KrmUVocab.h"
#include "interfaces/if_Ger.h"

namespace {

// The parameter name and axis character travel inside one command: a CR
// among them would end it early and send the rest as a command of its own.
std::string ServoArg(char Achse, const std::string& Parameter) {
  if (Achse == '\r' || Parameter.find('\r') != std::string::npos)
    throw EWrongParaValue("Servo parameter holds a CR");
  return Parameter + Achse;
}

}  // namespace

void Tst_ZelvoServo::SetServoPar(char Achse, const std::string& Parameter, int32_t Wert) {
  const std::string arg = ServoArg(Achse, Parameter) + numtext::Int(Wert);
  IFACE->ReadWaitTimeRS232 = kQueryWait;
  Send(krmu::ActionLine(krmu::ServoSet, arg));
  Read(kQueryWait);
}

int32_t Tst_ZelvoServo::GetServoPar(char Achse, const std::string& Parameter) {
  Send(krmu::ActionLine(krmu::ServoGet, ServoArg(Achse, Parameter)));
  std::string reply = Read(kQueryWait);
  TrimStr(reply);
  int32_t v = 0;
  if (!numtext::TryParseInt(reply, v)) throw EConvertError("'" + reply + "' is not a valid integer value");
  return v;
}
