// The records of the public C header are the library's own records byte
// for byte: same size, and every field at the same offset with the same
// width.  Compiling this also compiles the public header as C++.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/ZVXRecords.h"
#include "commandsets/ZelvoDefPars.h"
#include "execution/ZelvoDef.h"

namespace pub {
#include "Zelvo64.h"
}

// Needs a record of the same name on both sides, in pub and in the global namespace. The offset
// and the width are checked apart, so the message tells which one differs: SAME_FIELD(TZV_AxisPar,
// Gear) fails as "TZV_AxisPar.Gear" or "TZV_AxisPar.Gear width". The types are not compared: a
// signed and an unsigned field of one width pass. The last assertion has no semicolon, as each use
// brings its own.
#define SAME_FIELD(Rec, Field)                                                        \
  static_assert(offsetof(pub::Rec, Field) == offsetof(::Rec, Field), #Rec "." #Field); \
  static_assert(sizeof(pub::Rec::Field) == sizeof(::Rec::Field), #Rec "." #Field " width")

// Fixed numbers on both sides, so that a change made alike in both headers still fails here.
static_assert(sizeof(pub::TZV_ControlInitPar) == 174 && sizeof(::TZV_ControlInitPar) == 174);
static_assert(sizeof(pub::TZV_ControlInitParW) == 268 && sizeof(::TZV_ControlInitParW) == 268);
// 1221 is odd and a record's size is a multiple of its alignment, so this record has alignment 1
// on both sides; a header compiled with the usual padding would fail here.
static_assert(sizeof(pub::TZV_ControlPars) == 1221 && sizeof(::TZV_ControlPars) == 1221);
static_assert(sizeof(pub::TZV_CalibPar) == 116 && sizeof(::TZV_CalibPar) == 116);
// These three are compared only with each other: a size that changes in both headers at once
// passes.
static_assert(sizeof(pub::TZV_AxisPar) == sizeof(::TZV_AxisPar));
static_assert(sizeof(pub::TZV_LimitSwitch) == sizeof(::TZV_LimitSwitch));
// No field of TDV4 is compared below, so this size is all that is checked of it.
static_assert(sizeof(pub::TDV4) == sizeof(::TDV4));

// Equal sizes do not prove equal order: two fields of one width, swapped in one header, keep the
// size and show only in their offsets. A new field is compared only once it has its own line in
// these lists.
SAME_FIELD(TZV_ControlInitPar, Size);
SAME_FIELD(TZV_ControlInitPar, InterfaceType);
SAME_FIELD(TZV_ControlInitPar, ComName);
SAME_FIELD(TZV_ControlInitPar, ShowProt);
SAME_FIELD(TZV_ControlInitPar, ShowCmdList);
SAME_FIELD(TZV_ControlInitPar, BaudRate);
SAME_FIELD(TZV_ControlInitPar, IOAddress);
SAME_FIELD(TZV_ControlInitPar, CardIndex);
SAME_FIELD(TZV_ControlInitPar, ControlType);
SAME_FIELD(TZV_ControlInitPar, VersionStr);
SAME_FIELD(TZV_ControlInitPar, Axes);
SAME_FIELD(TZV_ControlInitPar, ErrorCode);
SAME_FIELD(TZV_ControlInitPar, NewCmds);
SAME_FIELD(TZV_ControlInitPar, Encoder);
SAME_FIELD(TZV_ControlInitPar, Display);
SAME_FIELD(TZV_ControlInitPar, SpeedPoti);
SAME_FIELD(TZV_ControlInitPar, HandWheel);
SAME_FIELD(TZV_ControlInitPar, Snapshot);
SAME_FIELD(TZV_ControlInitPar, TVR);
SAME_FIELD(TZV_ControlInitPar, TriggerOut);
SAME_FIELD(TZV_ControlInitPar, DemoMode);
// The same field names again, but this record is 94 bytes longer (268 against 174), so the checks
// above say nothing about its offsets.
SAME_FIELD(TZV_ControlInitParW, Size);
SAME_FIELD(TZV_ControlInitParW, InterfaceType);
SAME_FIELD(TZV_ControlInitParW, ComName);
SAME_FIELD(TZV_ControlInitParW, ShowProt);
SAME_FIELD(TZV_ControlInitParW, ShowCmdList);
SAME_FIELD(TZV_ControlInitParW, BaudRate);
SAME_FIELD(TZV_ControlInitParW, IOAddress);
SAME_FIELD(TZV_ControlInitParW, CardIndex);
SAME_FIELD(TZV_ControlInitParW, ControlType);
SAME_FIELD(TZV_ControlInitParW, VersionStr);
SAME_FIELD(TZV_ControlInitParW, Axes);
SAME_FIELD(TZV_ControlInitParW, ErrorCode);
SAME_FIELD(TZV_ControlInitParW, NewCmds);
SAME_FIELD(TZV_ControlInitParW, Encoder);
SAME_FIELD(TZV_ControlInitParW, Display);
SAME_FIELD(TZV_ControlInitParW, SpeedPoti);
SAME_FIELD(TZV_ControlInitParW, HandWheel);
SAME_FIELD(TZV_ControlInitParW, Snapshot);
SAME_FIELD(TZV_ControlInitParW, TVR);
SAME_FIELD(TZV_ControlInitParW, TriggerOut);
SAME_FIELD(TZV_ControlInitParW, DemoMode);
SAME_FIELD(TZV_AxisPar, Size);
SAME_FIELD(TZV_AxisPar, Active);
SAME_FIELD(TZV_AxisPar, Pitch);
SAME_FIELD(TZV_AxisPar, MotorCurrent);
SAME_FIELD(TZV_AxisPar, CurrentReduction);
SAME_FIELD(TZV_AxisPar, EncoderPeriod);
SAME_FIELD(TZV_AxisPar, LinearEncoder);
SAME_FIELD(TZV_AxisPar, LimitMin);
SAME_FIELD(TZV_AxisPar, LimitMax);
SAME_FIELD(TZV_AxisPar, SoftLimit);
SAME_FIELD(TZV_AxisPar, LimSw0);
SAME_FIELD(TZV_AxisPar, LimSwRef);
SAME_FIELD(TZV_AxisPar, LimSwEnd);
SAME_FIELD(TZV_AxisPar, TVRMode);
SAME_FIELD(TZV_AxisPar, FactorTVR);
SAME_FIELD(TZV_AxisPar, VCal);
SAME_FIELD(TZV_AxisPar, ACal);
SAME_FIELD(TZV_AxisPar, VMax);
SAME_FIELD(TZV_AxisPar, AMax);
SAME_FIELD(TZV_AxisPar, LinearMotor);
SAME_FIELD(TZV_AxisPar, HomePos);
SAME_FIELD(TZV_AxisPar, Dimension);
SAME_FIELD(TZV_AxisPar, Gear);
SAME_FIELD(TZV_AxisPar, Encoder);
SAME_FIELD(TZV_AxisPar, EncoderRefSignal);
SAME_FIELD(TZV_AxisPar, TargetWindow);
SAME_FIELD(TZV_AxisPar, ControllerMode);
SAME_FIELD(TZV_AxisPar, ControllerSteps);
SAME_FIELD(TZV_AxisPar, ControllerFactor);
SAME_FIELD(TZV_AxisPar, MROffset);
SAME_FIELD(TZV_AxisPar, MRPeak);
SAME_FIELD(TZV_AxisPar, MRTopical);
SAME_FIELD(TZV_AxisPar, MRAmplification);
SAME_FIELD(TZV_AxisPar, MRShape);
SAME_FIELD(TZV_AxisPar, DisplayVelUnit);
SAME_FIELD(TZV_AxisPar, JoystickDir);
SAME_FIELD(TZV_AxisPar, Accel);
SAME_FIELD(TZV_AxisPar, Vel);
SAME_FIELD(TZV_AxisPar, AxisDirection);
SAME_FIELD(TZV_ControlPars, Size);
// A field that is itself a record or an array is compared as one block, by its start and total
// width, not by what lies inside it.
SAME_FIELD(TZV_ControlPars, AxisPars);
SAME_FIELD(TZV_ControlPars, ControllerCall);
SAME_FIELD(TZV_ControlPars, ControllerTWDelay);
SAME_FIELD(TZV_ControlPars, ControllerTimeout);
SAME_FIELD(TZV_ControlPars, FactorMode);
SAME_FIELD(TZV_ControlPars, FactorPitch);
SAME_FIELD(TZV_ControlPars, CorrTbl);
SAME_FIELD(TZV_ControlPars, CorrTblFN);
SAME_FIELD(TZV_ControlPars, Digits);
SAME_FIELD(TZV_ControlPars, XYAxisComp);
SAME_FIELD(TZV_ControlPars, Trigger);
SAME_FIELD(TZV_ControlPars, TriggerAxis);
SAME_FIELD(TZV_ControlPars, TriggerMode);
SAME_FIELD(TZV_ControlPars, TriggerSignal);
SAME_FIELD(TZV_ControlPars, TriggerDistance);
SAME_FIELD(TZV_ControlPars, Snapshot);
SAME_FIELD(TZV_ControlPars, SnapshotHigh);
SAME_FIELD(TZV_ControlPars, SnapshotAuto);
SAME_FIELD(TZV_CalibPar, Size);
SAME_FIELD(TZV_CalibPar, CalibrateSteps);
SAME_FIELD(TZV_CalibPar, RMeasureSteps);
SAME_FIELD(TZV_CalibPar, CalDir);
SAME_FIELD(TZV_CalibPar, CalibOffset);
SAME_FIELD(TZV_CalibPar, RMOffset);
SAME_FIELD(TZV_LimitSwitch, Active);
SAME_FIELD(TZV_LimitSwitch, Polarity);

namespace {

// The short strings keep their length byte first on both sides.
TEST(PublicRecords, ShortStringsReadTheSameBytes) {
  ::TZV_ControlInitPar inner;
  // Clears the bytes that no Set call below writes, so the copy reads no indeterminate ones. The
  // cast to void* marks the raw write as meant, should the record be a class that compilers warn
  // about clearing this way.
  std::memset(static_cast<void*>(&inner), 0, sizeof(inner));
  inner.ComName.Set("/dev/pts/7");
  inner.VersionStr.Set("ZV4 1.2");
  pub::TZV_ControlInitPar outer;
  // Fills outer completely: both records are 174 bytes, as asserted above. Copying bytes, rather
  // than casting the pointer, keeps clear of the aliasing rules.
  std::memcpy(&outer, &inner, sizeof(outer));
  // The length byte bounds the read, 10 characters here and 7 below, so no closing NUL is needed.
  // A length kept after the characters on one side would pass the offset and width checks and show
  // only here.
  EXPECT_EQ(std::string(outer.ComName.Chars, outer.ComName.Length), "/dev/pts/7");
  EXPECT_EQ(std::string(outer.VersionStr.Chars, outer.VersionStr.Length), "ZV4 1.2");
}

}  // namespace
