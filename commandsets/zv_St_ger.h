// The base class of every controller command set: all operations any model
// may offer (the rows of StOps.def), each with a safe default, and the state all models share
// (axes, pitch, units, scale factors, time-outs, the interface object).
// A model's command set overrides what its controller supports.
#pragma once
#include <cstdint>
#include <string>

#include "commandsets/StOps.h"
#include "commandsets/ZelvoDefPars.h"
#include "common/Exceptions.h"
#include "common/VStdDef.h"
#include "common/ZvTypes.h"

class TIFACE_GER;
class TZelvoGer;

// The kind of command set, one byte.  NULL_ stands for the Windows
// library's NULL, which is a macro in C++.
enum class TStrgTyp : uint8_t { NULL_ = 0, KRM = 1, ZELVO = 2, ZELVOPC = 3, CORVALE = 4, ZELVOSERVO = 5, ZELVO44 = 6 };

// The controller's regulator mode (argument of SetReglerMode).
enum TReglerMode : uint8_t { RAusAnPos = 0, RDauerEin = 1 };

// A controller state or controller error that ends a command; the command
// thread reports ErrorCode to the host.
class EZVCmdError : public Exception {
 public:
  // The Windows library's CreateEC(Msg, AnErrorCode).
  EZVCmdError(std::string Msg, int32_t AnErrorCode)
      : Exception(std::move(Msg)), ErrorCode(AnErrorCode) {}
  const char* ClassName() const override { return "EZVCmdError"; }

  int32_t ErrorCode;
};

class Tst_ger {
 public:
  // Slot 0 (Create): stores the controller object and sets the defaults.
  explicit Tst_ger(TZelvoGer* AControl);
  virtual ~Tst_ger();
  Tst_ger(const Tst_ger&) = delete;
  Tst_ger& operator=(const Tst_ger&) = delete;

  // Slots 1 to the last, in slot order (StOps.def).  A subclass overrides one by
  // repeating its declaration with `override`; one that overrides one form
  // of an overloaded name (SetJoyRedCur) adds `using Tst_ger::SetJoyRedCur;`
  // so the other form stays visible through the subclass.
#define ZV_ST_OP(Slot, Name, Result, Default, ...) virtual Result Name(ZV_ST_PARAMS(__VA_ARGS__));
#include "commandsets/StOps.def"

  // Stores the read, move and calibration time-outs (ms), unchecked.
  void SetCommandTimeout(int32_t AtoRead, int32_t AtoMove, int32_t AtoCalibrate);
  // Removes every leading and trailing character with a code of at most 32.
  static void TrimStr(std::string& s);

  uint8_t AnzAchsen = 0;        // number of axes, set by InitStrg
  uint8_t AnzOutAchsen = 0;     // number of TVR output axes, set by InitTVRO
  uint8_t AnzTVROutAchsen = 0;  // declared by the Windows library; nothing sets or reads it
  TStrgTyp StrgTyp = TStrgTyp::NULL_;
  int32_t GeberMaske = 0;  // bit n-1: axis n has an encoder
  // User value times Factor = controller value, per axis.
  TDV4 Factor{};
  TDV4 Pitch{};
  TZV_Dimensions Units{};
  // In factor mode the controller gets FactorPitch as its pitch and user
  // values scale by FactorPitch / Pitch.
  bool FactorMode = false;
  TDV4 FactorPitch{};
  bool SpeedPoti = false;
  int32_t AutoStatus = -1;
  int32_t TvrAutoStatus = -1;
  // The controller's interface, set by the connect handshake; not owned.
  TIFACE_GER* IFACE = nullptr;
  int32_t toCalibrate = 120000;  // ms, calibration and range measurement
  uint32_t toMove = 2000000;     // ms, position status that ends a move
  int32_t toRead = 1000;         // ms, answer of a query

 protected:
  TZelvoGer* myControl = nullptr;
};
