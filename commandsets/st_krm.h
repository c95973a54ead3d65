// The base of the legacy command sets: the controllers without a command
// interpreter take byte-coded "U" commands (KrmUVocab.def).  This class has
// the basic vocabulary (pitch, resolution, active axes, velocity, moves,
// positions, calibration, joystick, version, status); its subclasses add
// the rest for each model.  It is never created itself.
//
// The sets serve at most three axes: their per-axis loops stop at axis 3,
// and a command for axis 4 alone is refused (EWrongParaValue) before
// anything is sent, since axis 4's command bytes are other commands'.
//
// A reply the controller still owes (that of a move started without
// waiting, or of a trigger action) is read and dropped before the set sends
// anything else, so no later read takes it for its own answer; the abort and
// the host's own text go out at once.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "commandsets/zv_St_ger.h"

class Tst_krm : public Tst_ger {
 public:
  explicit Tst_krm(TZelvoGer* AControl);

  void ResetIFACE() override;
  void SetAbortFlag() override;
  void SendAbortFlag() override;
  bool AbortEnable(bool flag) override;
  void WriteString(const std::string& s) override;
  std::string ReadString() override;
  std::string GetStatus() override;
  void SetDelay(int32_t Delay) override;
  void SetResolution(int32_t Resolution) override;
  void Calibrate(bool IfRequired) override;
  void RMeasure(bool IfRequired) override;
  void SetPitch(const TDV4& APitch) override;
  void SetPos(const TDV4& Pos) override;
  TDV4 GetPos() override;
  void SetActiveAxes(int32_t Flags) override;
  void GetActiveAxes(int32_t& Flags) override;
  void SetVel(const TDV4& Vel) override;
  void SetVelSingleAxis(int32_t Axis, double Vel) override;
  void SetAccel(const TDV4& Accel) override;
  void SetAccelSingleAxis(int32_t Axis, double Accel) override;
  void PosAbsSingleAxis(int32_t Axis, double Value, bool Wait) override;
  void PosRelSingleAxis(int32_t Axis, double Value, bool Wait) override;
  void PosAbs(const TDV4& Pos, bool Wait) override;
  void PosRel(const TDV4& Pos, bool Wait) override;
  void PosRelShort() override;
  void SetReduction(const TDV4& Reduction) override;
  void SetJoystick(int32_t Mode) override;
  std::string GetVersionStr() override;
  double GetPosSingleAxis(int32_t Axis) override;
  void SetDistance(const TDV4& Distance) override;

  // Replies owed by the controller and not read yet.
  size_t OwedReplies() const { return owed_.size(); }

 protected:
  // The read waits of the protocol (ms).
  static constexpr uint32_t kShortWait = 500;
  static constexpr uint32_t kQueryWait = 1000;
  static constexpr uint32_t kVersionWait = 2000;
  static constexpr uint32_t kPositionWait = 30000;
  static constexpr uint32_t kCalibrateWait = 120000;
  static constexpr uint32_t kMoveWait = 2000000;
  // The pause between commands that the controller needs time for.
  static constexpr uint32_t kPauseMs = 50;

  // The axes the per-axis loops serve: 1..min(AnzAchsen, 3).
  int UAxes() const;
  // Refuses a command for axis 4 alone.
  static void RefuseAxis4(int32_t Axis);
  // Sends one text (no waiting move).  Takes the owed replies first.
  void Send(const std::string& s);
  // Reads one line with the read wait ms.
  std::string Read(uint32_t ms);
  // Reads and drops the replies the controller still owes.  A reply whose
  // read was aborted stays owed (the controller sends it once it stops); one
  // that timed out is given up.
  void TakeOwedReplies();
  // The controller will send one more line, within waitMs, that nobody reads.
  void OweReply(uint32_t waitMs);
  // The controller was reset: the replies it owed do not come any more.
  void ForgetOwedReplies() { owed_.clear(); }
  // A value of axis 1..4 in 1/10000 of the user's unit, scaled by the axis factor.
  std::string Scaled(int axis, double v);
  // A reply in 1/10000 of the unit, back to the user's unit of the axis.
  double Unscaled(int axis, const std::string& reply);
  // The nearest integer (ties to even), within the 32-bit range.
  static int32_t RoundInt(double v);
  // A trimmed decimal reply, 0 when it is none.
  static int32_t IntOrZero(std::string reply);
  // The first character of a reply as a decimal digit; -1 when it is none.
  static int32_t FirstDigit(const std::string& reply);

 private:
  void Move(const TDV4& Pos, bool Wait, bool Relative);
  // An action and "UP\r" in one text, then its reply, dropped.
  void ActionAndReply(const std::string& action, uint32_t waitMs);

  std::deque<uint32_t> owed_;
};
