// The command set of the PP controller family (version reply "PP" or "PE"):
// the interpreter protocol with its own number text (whole numbers or four
// decimals), its own start-up, moves with an axis selection, moves that are
// polled until the controller reports rest, a configuration check, limits
// that may be missing, gear as a fraction, and the digital I/O forms of the
// family.  Everything else is the interpreter set's.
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

  // ---- read-out ------------------------------------------------------------
  void GetControlPars(TZV_ControlPars& AControlPars) override;
#if defined(ZELVO_BUILD32)
  // Axis, mode and signal; the 32-bit build sends no distance.
  void SetTriggerPar(int32_t Axis, int32_t Mode, int32_t Signal, double Distance) override;
#endif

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

  bool fAlterBefehlssatz = false;
  mutable std::mutex pauseLock_;
  std::condition_variable pauseCv_;
  uint32_t aborts_ = 0;
};
