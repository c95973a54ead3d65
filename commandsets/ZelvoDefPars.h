// The configuration records of a controller and its axes (the parameter part
// of the controller definitions): packed, byte for byte as host programs and
// configuration files exchange them.  The command sets fill them from the
// controller; the API front end loads, saves and applies them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/VStdDef.h"
#include "common/ZvTypes.h"

enum TZV_LimitSwitchPolarity : uint8_t { lspHigh = 0, lspLow = 1 };
enum TZV_DisplayVelUnit : uint8_t { vu_U_s = 0, vu_mm_s = 1, vu_NanoMeter_s = 2 };

#pragma pack(push, 1)

struct TZV_LimitSwitch {
  ByteBool Active;                     // the switch is evaluated
  TZV_LimitSwitchPolarity Polarity;  // its active level
};

// The settings of one axis.
struct TZV_AxisPar {
  int32_t Size;
  ByteBool Active;
  double Pitch;
  double MotorCurrent;
  int32_t CurrentReduction;  // percent
  double EncoderPeriod;
  ByteBool LinearEncoder;
  double LimitMin;  // in the controller's values
  double LimitMax;
  int32_t SoftLimit;  // 0 off, 1 on, 2 on without automatic limits after calibration
  TZV_LimitSwitch LimSw0;
  TZV_LimitSwitch LimSwRef;
  TZV_LimitSwitch LimSwEnd;
  int32_t TVRMode;
  double FactorTVR;
  double VCal;
  double ACal;
  double VMax;
  double AMax;
  ByteBool LinearMotor;
  double HomePos;
  TZV_Dimension Dimension;
  double Gear;
  ByteBool Encoder;
  ByteBool EncoderRefSignal;
  double TargetWindow;  // in the controller's values
  int32_t ControllerMode;
  double ControllerSteps;  // in the controller's values
  double ControllerFactor;
  double MROffset;
  double MRPeak;
  double MRTopical;
  double MRAmplification;
  double MRShape;
  TZV_DisplayVelUnit DisplayVelUnit;
  int32_t JoystickDir;
  double Accel;
  double Vel;
  int32_t AxisDirection;
};

// The axes X, Y, Z and A, in this order.
using TZV_AxisPars = TZV_AxisPar[4];

// A short string of at most 255 bytes: a length byte, then the bytes.
struct TZV_ShortString255 {
  uint8_t Length;
  char Chars[255];

  std::string Get() const { return std::string(Chars, Length); }
  // Longer texts are cut at 255 bytes.
  void Set(std::string_view s) {
    Length = static_cast<uint8_t>(s.size() < sizeof Chars ? s.size() : sizeof Chars);
    std::memcpy(Chars, s.data(), Length);
  }
};

// The whole controller: its four axes and the controller-wide settings.
struct TZV_ControlPars {
  int32_t Size;  // 1221 (1218 in the 32-bit build), set by the owner
  TZV_AxisPars AxisPars;
  int32_t ControllerCall;
  int32_t ControllerTWDelay;
  int32_t ControllerTimeout;
  ByteBool FactorMode;
  TDV4 FactorPitch;
  ByteBool CorrTbl;
  TZV_ShortString255 CorrTblFN;  // UTF-8
  TIntArray4 Digits;
  int32_t XYAxisComp;
  // A number, or (the 32-bit build) on or off in one byte.
  std::conditional_t<kBuild.triggerOnOff, ByteBool, int32_t> Trigger;
  int32_t TriggerAxis;  // 1..4
  int32_t TriggerMode;
  int32_t TriggerSignal;
  double TriggerDistance;
  ByteBool Snapshot;
  ByteBool SnapshotHigh;
  ByteBool SnapshotAuto;
};

// Calibration and range-measurement settings.
struct TZV_CalibPar {
  int32_t Size;  // 116, set by the owner
  TIntArray4 CalibrateSteps;
  TIntArray4 RMeasureSteps;
  TIntArray4 CalDir;
  TDV4 CalibOffset;
  TDV4 RMOffset;
};

#pragma pack(pop)

// Sizes and field offsets: execution/RecordPins64.def (build32/RecordPins32.def).
