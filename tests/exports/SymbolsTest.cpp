// The library exports exactly the functions of its interface and nothing
// else: the dynamic symbol table of the built library, read with nm, against
// the names listed here (grouped by parameter shape, without the "ZVX_"
// prefix), which are kept apart from the export table on purpose.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "api/ZVXExportCount.h"

namespace {

// The list is plain text that Expected() and the count test both cut at white space, so spaces and
// line breaks mean the same and the layout is free. Each name has to match letter for letter,
// closing underscore included: SetTrigger_ becomes ZVX_SetTrigger_, a different function from
// SetTrigger. Nothing but names may stand inside the raw string, since a comma or a remark written
// there would be read as part of a name or as one of its own, and would then be reported as not
// exported.
constexpr const char* kExpected = R"(
Calibrate RMeasure SetJoystickOff SoftwareReset StopAxes SetAbortFlag SetControlPars SetDigJoyOff
MoveRelShort SetHandWheelOff SetCorrTblOff Quit ZelvoSave SetCtrFastMoveOn SetCtrFastMoveOff
ClearCtrFastMoveCounter ReadControlPars OsziReset SetOsziOn SetOsziOff
ClearEncoder SetJoystickAxes SetSwChange SetActiveAxes ClearPos SetAutoLimitAfterCalibRM SetDelay
CalibrateEx RMeasureEx SetAutoStatus SetDigIO_Off SetDigIO_EmergencyStop SetLimitControlMode
SetEncoderMask SetTTLDigOut SetControllerCall SetControllerTWDelay SetControlParsEx
SetControllerTimeout SetEncoderActive SetSnapshotFilter SetTrigger_ SetEqepConfig SetTTLOutConfig
SetManModePreselection SetSysSampleRate SetBaud SetTrigger_Two SetTriggerDim SetTrigger_TwoDim
SetTriggerSource SetTrigger_TwoSource SetTriggerPLength SetTrigger_TwoPLength SetTriggerPulsCount
SetTrigger_TwoPulsCount SetStopMode SetStopSwitchOffDelay SetTrigCount SetXYAxisComp
SetCalibBackSpeed SetRefSpeed SetBPZ SetJoystickWindow SetDigitalOutputs SetDigitalOutputsE
FlushBuffer SetOsziDataSize SetOsziPreTrigDataSize SetOsziTrigLevel SetOsziPrescale SetOszitrigaxis
ConfigMaxAxes
SetTriggerCount SetTrigger_TwoCount
SetRoomAccelJerk SetRoomDecelJerk SetRoomStopJerk SetRoomAccel SetRoomDecel SetRoomStopDecel
SetRoomVel SetTriggerHysterese SetTrigger_TwoHysterese SetBPZTrackballFactor SetOsziTriggerLevel
SetAutoStateCheck SetShowProt SetSpeedPoti JoyChangeAxis SetTrackBall SetEncoderPosition
SetRaiseExceptions SetShowCmdList SetSnapshot SetPowerAmplifier SetTipp SetMotorTablePatch
SetJoystickFilter UseOldCommandset SetStopPolarity SetMoveSeqStatusPos
SetPitch SetTVROutPitch SetPos SetPosTVRO SetVel SetVelTVRO SetAccel SetAccelTVRO SetReduction
SetMotorCurrent SetMotorAutoKommCurrent SetMotorpeakCurrent SetEncoderPeriod SetGear SetVelFac
SetOutFuncLev SetFactorTVR SetTargetWindow SetTrackBallVel SetControllerSteps SetControllerFactor
SetDistance SetTippVel SetMotorAutoKommSpeedScale SetMotorForceConstant SetMotorLoad
SetMotorMomentConstant SetMotorMomentOfInertia SetPosConNominalSpeed SetPosConAdaptiveSpeed
SetMotorPoleScale SetPosWindowRange SetDeviationRange SetStopAccel SetDigJoySpeed SetCalibOffset
SetRMOffset SetBPZTrackballBackLash SetHaltSignalVel SetThresholdSignalVel SetMaxUserCurrent
SetStopDecel SetMotorMaxVel SetMotorStandForce SetMotorStandMoment SetAccelJerk SetDecelJerk
SetStopDecelJerk SetCalibRMVel SetCalibRMAccel SetCalibRMJerk SetCalibRMBackSpeed SetCSOffset
SetMixedMovePos SetMixedMoveAmpl SetJoyVel SetDeceleration
SetSwitchPolarity SetSwitchActive SetMotorpeakCurrentTime SetTVRMode SetTVROutMode SetDimensions
SetJoystickDir SetTVROutResolution SetJoyVelSkal SetJoyOutPass SetTippOutPass SetTrackBallToAxis
SetTrackBallOutPass SetTVRToAxis SetGearDenominator SetGearNumerator SetController
SetEncoderRefSignal SetEncoder2toAxis SetEncoderEmphasisMode SetEncoder2Emphasis SetJoytoAxis
SetModuloMode SetEncPolePairs SetEnctoAxis SetEncType SetMotorBrakeSwitchOnDelay
SetMotorBrakeSwitchOffDelay SetMotorAutoKommDelay SetMotortempSensormin SetMotortempSensormax
SetKommEncPolePairs SetKommEnctoAxis SetKommEncType SetPosConKP SetPosConAdaptiveKP SetPosConKI
SetPosConAdaptiveKI SetPosConOutPass SetPosConAdaptiveOutPass SetPosConEnable SetSpeedConKP
SetSpeedConKI SetSpeedConKD SetSpeedConOutPass SetActSpeedFilterConst SetSpeedFeedForward
SetActAccelFilterConst SetAccelFeedForward SetAccelFeedForwardOutPass SetMotorPolePairs
SetMotorPolePairRes SetAxisMap SetPosWindowTime SetPosWindowTimeout SetDeviationTime SetDevCritMode
SetDevCritType SetSnapShotSource SetAxisDirection SetCalibrateDir SetCurrentDelay
SetMonitoringVelFilter SetMotorBrake SetMotorFieldDir SetMotorType SetIndexTableDivider
SetMixedMoveAxisMode
SetMotorIITCheck SetMotorBrakeDigOut SetTrackBallEnable SetTrackBallRedCur SetTrackBallDir SetTVR
SetEncoderRefPolarity SetEncoder2Direction SetJoyRedCur SetTippEnable SetTippRedCur SetTippDir
SetModulo SetEncDir SetMotortempSensor SetKommMode SetKommEncDir SetPosMode SetPosWindowCheck
SetDeviationCheck SetDevCritEnable SetHalt SetConfigurated SetCalibRMOffsetSWAct SetSpeedEnable
SetMoveSeqVar
GetJoystickAxes GetSwChange GetActiveAxes GetAutoLimitAfterCalibRM GetDelay GetDigitalInputs
GetEncoderMask GetInputTrigMove GetLimitControlMode GetDigInStatus GetDigInExtStatus GetTTLDigOut
GetTTLDigIn GetControllerCall GetControllerTWDelay GetError GetControllerTimeout GetEncoderActive
GetSnapshotCount GetSnapshotFilter GetTrigger_ GetEqepConfig GetTTLOutConfig GetManModePreselection
GetSysSampleRate GetBaud GetTrigger_Two GetTriggerDim GetTrigger_TwoDim GetTriggerSource
GetTrigger_TwoSource GetTriggerPLength GetTrigger_TwoPLength GetTriggerPulsCount
GetTrigger_TwoPulsCount GetStopMode GetStopSwitchOffDelay GetTrigCount GetXYAxisComp GetSwitches
GetBPZ GetJoystickWindow GetDigitalInputsE GetOsziDataSize GetOsziStatus GetOsziPreTrigDataSize
GetOsziTrigLevel GetOsziPrescale GetOszitrigaxis
GetTriggerCount GetTrigger_TwoCount GetSecurityErr GetSecurityStatus
GetRoomAccelJerk GetRoomDecelJerk GetRoomStopJerk GetRoomAccel GetRoomDecel GetRoomStopDecel
GetRoomVel GetPT100Resistance GetTriggerHysterese GetTrigger_TwoHysterese GetBPZTrackballFactor
GetOsziTriggerLevel
GetAutoStateCheck GetSpeedPoti GetJoyChangeAxis GetTrackBall GetEncoderPosition GetSnapshot
GetPowerAmplifier GetTipp GetMotorTablePatch GetJoystickFilter GetStopPolarity GetCtrFastMove
SetOsziRecordOn GetMoveSeqStatusPos
GetPitch GetTVROutPitch GetVel GetVelTVRO GetAccel GetAccelTVRO GetReduction GetPos GetPosTVRO
GetMotorCurrent GetMotorpeakCurrent GetGear GetVelFac GetOutFuncLev GetTargetWindow GetDistance
GetSnapshotPos GetTippVel GetMotorPoleScale GetPosWindowRange GetDeviationRange GetDevCritValue
GetStopAccel GetDigJoySpeed GetCalibOffset GetRMOffset GetBPZTrackballBackLash GetMaxUserCurrent
GetStopDecel GetMotorMaxVel GetMotorStandForce GetMotorStandMoment GetAccelJerk GetDecelJerk
GetStopDecelJerk GetCalibRMVel GetCalibRMAccel GetCalibRMJerk GetCalibRMBackSpeed GetJoyVel
GetDeceleration
GetEncoder GetMotorAutoKommCurrent GetEncoderPeriod GetFactorTVR GetTrackBallVel GetControllerSteps
GetControllerFactor GetMotorAutoKommSpeedScale GetMotorForceConstant GetMotorLoad
GetMotorMomentConstant GetMotorMomentOfInertia GetPosConNominalSpeed GetPosConAdaptiveSpeed
GetSpeedConTN GetPTemp GetDeviationValue GetHaltSignalVel GetThresholdSignalVel GetCSOffset
GetMixedMovePos GetMixedMoveAmpl
GetSwitchPolarity GetSwitchActive GetMotorpeakCurrentTime GetTVRMode GetTVROutMode GetDimensions
GetJoystickDir GetTVROutResolution GetJoyVelSkal GetJoyOutPass GetTippOutPass GetTrackBallToAxis
GetTrackBallOutPass GetTVRToAxis GetGearDenominator GetGearNumerator GetController
GetEncoderRefSignal GetEncoder2toAxis GetEncoderEmphasisMode GetEncoder2Emphasis
GetPowerAmplifierMode GetJoytoAxis GetModuloMode GetEncPolePairs GetEnctoAxis GetEncType
GetMotorBrakeSwitchOnDelay GetMotorBrakeSwitchOffDelay GetMotorAutoKommDelay GetMotortempSensormin
GetMotortempSensormax GetMotortempSensorValue GetKommEncPolePairs GetKommEnctoAxis GetKommEncType
GetPosConKP GetPosConAdaptiveKP GetPosConKI GetPosConAdaptiveKI GetPosConOutPass
GetPosConAdaptiveOutPass GetPosConEnable GetSpeedConKP GetSpeedConKI GetSpeedConKD
GetSpeedConOutPass GetActSpeedFilterConst GetSpeedFeedForward GetActAccelFilterConst
GetAccelFeedForward GetAccelFeedForwardOutPass GetMotorPolePairs GetMotorPolePairRes GetSysStat
GetPowerAmplifierStatus GetAxisMap GetPosWindowTime GetPosWindowTimeout GetDeviationTime
GetDevCritMode GetDevCritType GetSnapShotSource GetAxisDirection GetCalibrateDir
GetCtrFastMoveCounter GetCurrentDelay GetMonitoringVelFilter GetMotorBrake GetMotorFieldDir
GetMotorType GetIndexTableDivider GetMixedMoveAxisMode
GetMotorIITCheck GetMotorBrakeDigOut GetMotorBrakeOut GetTrackBallEnable GetTrackBallRedCur
GetTrackBallDir GetTVR GetEncoderRefPolarity GetEncoder2Direction GetJoyRedCur GetTippEnable
GetTippRedCur GetTippDir GetModulo GetEncDir GetMotortempSensor GetKommMode GetKommEncDir GetPosMode
GetPosWindowCheck GetDeviationCheck GetDevCritEnable GetConfigurated GetCalibRMOffsetSWAct
GetAutoKomm GetSpeedEnable
GetAnaOutPreset GetMoveSeqStatus
GetMoveSeqVar
GetAutoKommResult
GetProtWnd GetCmdListWnd
GetManModeLinktoAxisX GetManModeLinktoAxisY GetManModeLinktoAxisZ GetManModeLinktoAxisA
GetStatus GetStatusTVRO GetStatusAxis GetStatusLimit GetVersionStr GetVersionStrDet
GetVersionStrInfo GetSerialNr GetAPIVersion
SetCorrTblOn SetLanguage Initialize
SetJoystickOn SetHandWheelOn SetSnapshotPar
GetSnapshotPar
GetHandWheel
GetJoystick
SetAnalogOutput SetSnapShotSource_ SetDigOutLinktoSignal SetExtValue SetOsziTrigMode
SetOsziChanelSignal
SetDigitalOutput SetLimitControl MoveSequence SetDigIO_Polarity SetInputTrigMove SetTVRInPulse
SetInvertDigOutSignal
SetVelSingleAxis SetAccelSingleAxis SetVelSingleAxisTVRO SetAccelSingleAxisTVRO SetVelFacSingleAxis
SetBPZJoyspeed SetDecelSingleAxis
SetLimit SetVLevel
MoveRelSingleAxis MoveAbsSingleAxis MoveRelTVROSingleAxis MoveAbsTVROSingleAxis
SetDigIO_Distance
SetTriggerPar SetTrigger_TwoPar
SetTablePos
GetAnalogInput GetDigOutLinktoSignal
GetOsziChanelSignal
GetPosSingleAxis GetBPZJoyspeed GetOsziChanScaler
GetLimit GetVLevel
GetLimitControl GetInvertDigOutSignal
GetManModeLinktoAxis
GetTablePos
GetSnapshotPosArray
WaitForAxisStop
GetOsziTrigMode
GetAnalogInputs2
GetTriggerPar GetTrigger_TwoPar
MoveAbs MoveRel MoveAbsTVRO MoveRelTVRO
MoveAbsSel MoveRelSel
MoveEx
SetFactorMode
GetPosEx
SetEEPRomValue
GetEEPRomValue
SetAnaOutPreset
SetManModeLinktoAxis
GetConfig
SetTrigger
GetTrigger
SetPoscon
GetPoscon GetStopStatus
GetCalibBackSpeed GetRefSpeed
Disconnect
EnableCommandRetry
SetWriteLogText EnableGlobalLogging EnableGuiLogging
SetMainWnd
SetProcessMessagesProc SetExceptionProc SetOsziCallBackFct
SetExtCallBackFct
SetCommandTimeout
CreateZVID FreeZVID
Connect ConnectSimple ConnectSimpleW ConnectEx ConnectExW LoadConfig LoadConfigW SaveConfig
SaveConfigW GetStatusW GetStatusTVROW SendString SendStringW GetStatusAxisW GetStatusLimitW
SetDigInStatus SetDigInExtStatus SetEncoder2RefDeviation GetEncoder2RefDeviation GetVersionStrW
GetAxes SetAxes GetConnected GetCtrlInitPar SetCtrlInitPar GetCtrlPars SetCtrlPars GetCalibPar
SetCalibPar GetVersionStrDetW GetVersionStrInfoW SetCorrTblOnW ValidConfig ValidPar GetSysStatusW
GetSysStatus SetLanguageW GetSerialNrW GetAPIVersionW SendStringPosCmd SendStringPosCmdW
SetWriteLogTextFN SetWriteLogTextFNW TranslateErrMsg MoveAbsV MoveRelV SetAutoKomm MoveTablePosAbs
MoveTablePosRel MoveIndexTable SetSpeed GetSpeed MixedMoveAbs MixedMoveRel SetMoveSeqStatus
InitializeW
)";

// Puts the prefix back, so that the result can be compared directly with the symbol names nm
// prints: MoveAbs in the list becomes ZVX_MoveAbs in the set. The set is built anew on each call
// and belongs to the caller.
std::set<std::string> Expected() {
  std::set<std::string> names;
  std::istringstream in(kExpected);
  // Extraction with >> skips the line break that follows the opening of the raw string and fails
  // at the end of the text, so no empty name gets in. A name listed twice is kept once here, which
  // is why repeats have to be found by counting the words instead.
  std::string name;
  while (in >> name) names.insert("ZVX_" + name);
  return names;
}

// Every symbol the library defines for others, by nm -D.
std::set<std::string> Exported() {
  // Stays empty when the pipe cannot be opened and also when nm prints nothing usable, for example
  // because the library path is wrong. Callers have to treat an empty set as a failed reading, not
  // as a library without exports.
  std::set<std::string> names;
  // The option -D selects the dynamic symbol table, the one a program linking or loading the
  // library sees, and --defined-only leaves out what the library itself imports, such as functions
  // of the C library. The single quotes keep a path with spaces together as one argument, because
  // popen hands the text to a shell; the path itself must therefore contain no single quote.
  const std::string command = std::string("nm -D --defined-only '") + ZELVO64_LIBRARY + "'";
  FILE* pipe = popen(command.c_str(), "r");
  // No failure is raised here, since this function only collects; the test that calls it asserts
  // that the set is not empty and names the library in its message.
  if (!pipe) return names;
  // One read takes at most 511 characters and the closing zero. The buffer has to hold a whole
  // line of nm, that is address, type letter and name, because each read is parsed on its own.
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    // A line counts only when all three fields are there, as in "0000000000012340 T ZVX_MoveAbs",
    // of which the last is kept. The type letter is read merely to get past it: a variable that
    // the library exports lands in the set just like a function, and so fails the comparison as a
    // name that is not listed.
    if (fields >> address >> type >> name) names.insert(name);
  }
  // The exit status of nm is not looked at. A run that printed no symbols shows itself through the
  // empty set.
  pclose(pipe);
  return names;
}

// Keeps the written list and the export table in step by number alone, without loading or reading
// the library. It fails when a function was added to one of the two and not to the other, and when
// a name was pasted into the list twice.
TEST(Symbols, TheListHasOneDistinctNamePerRowOfTheExportTable) {
  std::istringstream in(kExpected);
  std::string name;
  // Counts words, repeats included, and so must not be taken from the size of the set, where
  // repeats have already vanished.
  size_t count = 0;
  while (in >> name) ++count;
  // An export added to the table without a name in the list makes the constant one larger than the
  // count. Which name is missing is not visible from here; the comparison with the built library
  // tells that.
  EXPECT_EQ(count, static_cast<size_t>(zvx::kExportCount));
  // The two numbers agree exactly when no name is repeated. With one name listed twice the set is
  // one smaller than the count, even if the count itself happens to match the table because
  // another name was left out.
  EXPECT_EQ(Expected().size(), count);
}

// Compares the two sets in both directions, because either one alone would miss half of the
// mistakes: a function that lost its export shows only in the first loop, a helper that became
// visible by accident only in the second.
TEST(Symbols, LibraryExportsExactlyTheListedFunctions) {
  const std::set<std::string> expected = Expected();
  const std::set<std::string> exported = Exported();
  // Ends the test before the loops when nothing could be read. Otherwise the one real cause would
  // be buried under a failure for every name in the list.
  ASSERT_FALSE(exported.empty()) << "nm found no symbols in " << ZELVO64_LIBRARY;
  // The loop uses EXPECT and not ASSERT, so that one run reports all the missing names together.
  for (const std::string& name : expected) EXPECT_TRUE(exported.count(name)) << "not exported: " << name;
  // The check covers names without the ZVX_ prefix too, since the set from nm is not filtered: any
  // other symbol with dynamic visibility, of whatever type, is reported here and has to be hidden
  // in the build or added to the interface.
  for (const std::string& name : exported) EXPECT_TRUE(expected.count(name)) << "exported but not listed: " << name;
}

}  // namespace
