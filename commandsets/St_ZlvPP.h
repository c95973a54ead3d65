// The command set of the PP controller family (version reply "PP" or "PE"):
// the interpreter protocol with its own number text (whole numbers or four
// decimals), its own start-up, moves with an axis selection, moves that are
// polled until the controller reports rest, a configuration check, limits
// that may be missing, gear as a fraction, and the digital I/O forms of the
// family, operations that answer a feedback text, and the family's own
// vocabulary (ZlvPPVocab.def and the hand-written forms, St_ZlvPP_vocab.cpp).
// The interpreter's controller keywords that the family lacks send nothing.
// Everything else is the interpreter set's.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "commandsets/st_ZlvIpr.h"

class TSt_ZelvoPP : public Tst_ZelvoIPR {
 public:
  // GetLimit's result when the controller has no limit values.
  static constexpr int32_t kNoLimits = 4032;
  // How long the configuration check waits for the controller.
  static constexpr uint32_t kValidConfigMs = 12000;

  explicit TSt_ZelvoPP(TZelvoGer* AControl);

  // ---- start and numbers ---------------------------------------------------
  void InitStrg(uint8_t AAnzAchsen) override;
  std::string ExtToStr44(double e) override;
  void UseOldCommandset(bool Value) override;
  bool OldCommandset() const { return fAlterBefehlssatz; }

  // ---- velocity and acceleration (the old command set adds lines) ----------
  void SetVel(const TDV4& Vel) override;
  void SetVelSingleAxis(int32_t Axis, double Vel) override;
  void SetAccel(const TDV4& Accel) override;
  void SetAccelSingleAxis(int32_t Axis, double Accel) override;
  // "!decel L v" alone, whatever the old-command-set switch says.
  void SetDecelSingleAxis(int32_t Axis, double Value) override;

  // ---- moves ---------------------------------------------------------------
  void PosAbsSel(const TDV4& Pos, bool Wait, const TBOV4& AUsedAxis) override;
  void PosRelSel(const TDV4& Pos, bool Wait, const TBOV4& AUsedAxis) override;
  void MoveSel(const TDV4& Avec, bool Relative, bool Wait, const TBOV4& AUsedAxis, int32_t AxisCount);
  void MoveAbsV(const TDV4& value, std::string& Feedback) override;
  void MoveRelV(const TDV4& value, std::string& Feedback) override;
  void MixedMoveAbs(const TDV4& value, std::string& Feedback) override;
  void MixedMoveRel(const TDV4& value, std::string& Feedback) override;
  void MoveTablePosAbs(const TIntArray4& position, std::string& Feedback) override;
  void MoveTablePosRel(const TIntArray4& position, std::string& Feedback) override;
  void MoveIndexTable(const TIntArray4& position, std::string& Feedback) override;

  // ---- configuration, limits, gear -----------------------------------------
  void ValidConfig(int32_t AxisInt) override;
  void ValidPar(int32_t AxisInt) override;
  int32_t GetLimit(int32_t Axis, double& aMin, double& aMax) override;
  void SetGear(const TDV4& Gear) override;
  TDV4 GetGear() override;
  void SetMotorCurrent(const TDV4& MotorCurrent) override;
  TDV4 GetMotorCurrent() override;
  void ConfigMaxAxes(int32_t nAxes) override;
  std::string GetSysStatus() override;

  // ---- I/O -----------------------------------------------------------------
  void SetAusgang(uint16_t nr, bool value) override;
  void SetDigitalOutputs(uint32_t Value) override;
  void SetDigitalOutputsE(uint32_t Value) override;
  uint16_t GetDigitalInputsE() override;
  void SetEncoderPosition(bool Value) override;
  bool GetEncoderPosition() override;
  void SetPowerAmplifier(bool Amplifier) override;
  bool GetPowerAmplifier() override;
  void SetJoystick(int32_t Mode) override;

  // ---- feedback texts --------------------------------------------------------
  // Four characters from the start of the trimmed reply, blanks for the rest.
  void SetAutoKomm(std::string& Feedback) override;
  // Only status 1 is sent; any other gives an empty feedback.
  void SetMoveSeqStatus(int32_t status, std::string& Feedback) override;
  // The status is sent; 1 and 2 read a reply, 40 characters of feedback.
  void SetDigInStatus(int32_t status, std::string& Feedback) override;
  void SetDigInExtStatus(int32_t status, std::string& Feedback) override;

  // ---- move-sequence variables a..e ----------------------------------------------
  void SetMoveSeqVar(const TDV5& Variables) override;
  TDV5 GetMoveSeqVar() override;

  // ---- interpreter settings the family lacks: nothing is sent ----------------------
  void SetDelay(int32_t Delay) override;
  int32_t GetDelay() override;
  void SetJoystickFilter(bool Active) override;
  void SetVelFac(const TDV4& VelFac) override;
  void SetVelFacSingleAxis(int32_t Axis, double VelFac) override;
  // 1.0 for the axes 1..AnzAchsen.
  TDV4 GetVelFac() override;
  void SetCalibBackSpeed(int32_t Speed) override;
  int32_t GetCalibBackSpeed() override;
  void SetRefSpeed(int32_t Speed) override;
  int32_t GetRefSpeed() override;
  void SetController(const TIntArray4& Controller) override;
  TIntArray4 GetController() override;
  void SetControllerSteps(const TDV4& CtrSteps) override;
  TDV4 GetControllerSteps() override;
  void SetControllerFactor(const TDV4& CtrFactor) override;
  TDV4 GetControllerFactor() override;
  void SetControllerTWDelay(int32_t CtrTWDelay) override;
  int32_t GetControllerTWDelay() override;
  void SetControllerTimeout(int32_t CtrTimeout) override;
  int32_t GetControllerTimeout() override;
  void SetControllerFastMoveOn() override;
  void SetControllerFastMoveOff() override;
  bool GetControllerFastMove() override;
  void ClearCtrFastMoveCounter() override;
  TIntArray4 GetCtrFastMoveCounter() override;
  // The outputs keep the caller's values.
  void GetSnapshotPar(int32_t& High, int32_t& AutoMode) override;

  // ---- read-out ------------------------------------------------------------
  void GetControlPars(TZV_ControlPars& AControlPars) override;
#if defined(ZELVO_BUILD32)
  // Axis, mode and signal; the 32-bit build sends no distance.
  void SetTriggerPar(int32_t Axis, int32_t Mode, int32_t Signal, double Distance) override;
#endif

  // ---- vocabulary (St_ZlvPP_vocab.cpp) ---------------------------------------
#include "commandsets/ZlvPPVocabDecl.inc"
  // ---- end of vocabulary -------------------------------------------------------

  // ---- abort (any thread) --------------------------------------------------
  void SetAbortFlag() override;

 protected:
  // The configuration check's bound (ms), for each of its two polls.
  uint32_t validConfigMs_ = kValidConfigMs;

 private:
  // A polled move: the line, then "?statusaxis" until the controller reports
  // "@" at the first character.
  void PolledMove(uint32_t firstPauseMs, uint32_t pollPauseMs, std::string& Feedback);
  // Sleeps ms unless an abort since baseline ends the pause (EAbort).
  void Pause(uint32_t ms, uint32_t baseline);
  uint32_t Aborts() const;
  // Rounds the largest positive component (0 when none).
  static uint32_t LargestPositive(const TDV4& v);
  static std::string Feedback4(std::string answer);
  // The reply trimmed, in a text of n characters filled up with blanks.
  std::string FeedbackLine(size_t n);

  bool fAlterBefehlssatz = false;
  mutable std::mutex pauseLock_;
  std::condition_variable pauseCv_;
  uint32_t aborts_ = 0;
};
