// The controller object's operations for versions, errors, waits for axis stop, command retry and time-outs, EEPROM: the rows of ZCStatusExec.def, and
// below them the ones written out by hand.
#include "api/ZelvoControlImpl.h"

#include <cstdint>
#include <string_view>

#include "commandsets/LanguageTexts.h"
#include "execution/ZVLog.h"

#include "api/ZCStatusExec.def"

namespace {

// The command record carries at most 255 characters of text.
constexpr size_t kRecordTextMax = 255;

// A host argument the command cannot carry is refused before anything is
// sent, and reported as a failed command is: an error line and, when the host
// asked for it, its error procedure.
int32_t RefuseArgument(TZVLog& log, bool raise, TZV_ExceptionProc proc, std::string_view what) {
  log.AddErrorStr(GetLanguageText(ltError) + " " + std::string(what) + " (EWrongParaValue)");
  if (raise && proc) proc(kZvErrWrongParaValue);
  return kZvErrWrongParaValue;
}

}  // namespace

#define ZC_REFUSE(what) RefuseArgument(*FLogHandler, FRaiseExceptions.load(), FExceptionProc.load(), what)

// Raw command lines go out as the host wrote them, whole or not at all: a
// line cut to fit the record would lose its end and run into the next one.
// Ret receives the answer, or the sent text when no answer is read.
#define ZC_RAW_LINE(Name, Number)                                                                          \
  int32_t TZelvoControl::Name(const std::string& Str, std::string& Ret, bool ReadLine, int32_t TimeOut) {  \
    if (Str.size() > kRecordTextMax) {                                                                     \
      Ret.clear();                                                                                         \
      return ZC_REFUSE(#Name ": command longer than 255 characters");                                      \
    }                                                                                                      \
    TZV_CommandPar r;                                                                                      \
    InitCommandPar(r, Number);                                                                             \
    zcimpl::RecordTexts texts{r};                                                                          \
    r.StrValue.Set(Str);                                                                                   \
    r.IntValue = TimeOut;                                                                                  \
    r.BoolValue = ReadLine ? 1 : 0;                                                                        \
    const int32_t result = ExecCmd(r);                                                                     \
    Ret = r.StrValue.Get();                                                                                \
    return result;                                                                                         \
  }

ZC_RAW_LINE(SendString, ZVCmd::SendString)
ZC_RAW_LINE(SendStringPosCmd, ZVCmd::SendStringPosCmd)

// A file name cut to fit the record would name another file.
int32_t TZelvoControl::SetCorrTblOn(const std::string& Value) {
  if (Value.size() > kRecordTextMax) return ZC_REFUSE("SetCorrTblOn: file name longer than 255 characters");
  TZV_CommandPar r;
  InitCommandPar(r, ZVCmd::SetCorrTbl);
  zcimpl::RecordTexts texts{r};
  r.BoolValue = 1;
  r.StrValue.Set(Value);
  return ExecCmd(r);
}

// The buffer's address travels whole in the record, where the command's
// handler looks for it; the command set stores at most BSize bytes.  Without
// room for a byte the block would only be read and thrown away.
int32_t TZelvoControl::GetConfig(void* B, int32_t BSize, int32_t& BRead) {
  if (B == nullptr || BSize <= 0) {
    BRead = 0;
    return ZC_REFUSE("GetConfig: no buffer or no room in it");
  }
  TZV_CommandPar r;
  InitCommandPar(r, ZVCmd::GetConfig);
  zcimpl::RecordTexts texts{r};
  SetRecordAddress(r, B);
  r.IntArray[0] = BSize;
  const int32_t result = ExecCmd(r);
  BRead = r.IntArray[1];
  return result;
}

#undef ZC_RAW_LINE
#undef ZC_REFUSE

// The two settings of the command thread have no result: a failure shows
// only in the error line and the host's error procedure.
void TZelvoControl::EnableCommandRetry(bool Value) {
  TZV_CommandPar r;
  InitCommandPar(r, ZVCmd::EnableCommandRetry);
  zcimpl::RecordTexts texts{r};
  r.BoolValue = Value ? 1 : 0;
  ExecCmd(r);
}

void TZelvoControl::SetCommandTimeout(int32_t AtoRead, int32_t AtoMove, int32_t AtoCalibrate) {
  TZV_CommandPar r;
  InitCommandPar(r, ZVCmd::SetCommandTimeout);
  zcimpl::RecordTexts texts{r};
  r.IntArray[0] = AtoRead;
  r.IntArray[1] = AtoMove;
  r.IntArray[2] = AtoCalibrate;
  ExecCmd(r);
}

// Name 4 is the log's line limit (0: none), kept here and set also without a
// connection; every other name is the command thread's.
int32_t TZelvoControl::SetExtValue(int32_t AName, int32_t AValue) {
  if (AName == 4) {
    FLogHandler->SetMaxLogLn(AValue);
    return kZvOk;
  }
  TZV_CommandPar r;
  InitCommandPar(r, ZVCmd::SetExtValue);
  zcimpl::RecordTexts texts{r};
  r.IntValue = AName;
  r.IntArray[0] = AValue;
  return ExecCmd(r);
}
