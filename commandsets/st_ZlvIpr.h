// The command set of the controllers with a command interpreter: every
// operation becomes one or a few text lines ("!moa 1 2\r", "?pos\r") and every
// answer comes back as one text line.  This header declares the line builders,
// reply parsers and status checks all its operations are made of, and the
// motion, calibration, position and status operations built on them.
//
// Sources: st_ZlvIpr.cpp (framing, numbers, builders, parsers, status checks),
// st_ZlvIpr_motion.cpp (moves, calibration, positions, status, joystick),
// st_ZlvIpr_vocab.cpp (the remaining vocabulary, declared in its own block).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commandsets/LinPCorr.h"
#include "commandsets/SplCorr.h"
#include "commandsets/zv_St_ger.h"
#include "common/VStdDef.h"

// Axis 1..4 <-> "x", "y", "z", "a".  An axis outside 1..4 gives a blank and
// false; any other letter gives 0 and false.
bool AxisToLetter(int32_t Axis, char& Letter);
bool LetterToAxis(char Letter, int32_t& Axis);
// Word k of a reply as a number; an empty word reads as 0.0, as the vector
// queries read it.
double WordAsNumber(std::string_view reply, int k);
// "1" or "0".
inline std::string FlagStr(bool f) { return f ? "1" : "0"; }

class Tst_ZelvoIPR : public Tst_ger {
 public:
  explicit Tst_ZelvoIPR(TZelvoGer* AControl);
  ~Tst_ZelvoIPR() override;

  // ---- start, numbers, errors --------------------------------------------
  void InitStrg(uint8_t AAnzAchsen) override;
  void InitTVRO(uint8_t AAnzOutAchsen) override;
  std::string ExtToStr44(double e) override;
  std::string ExtToStrF(double e, int32_t nDigits) override;
  // "?err": the controller's own error number.
  int32_t GetError() override;
  void EnableCommandRetry(bool AValue) override;

  // ---- scale conversion (own virtual operations) -------------------------
  virtual TDV4 Pos2ZV(const TDV4& Pos);
  virtual double Axis2ZV(int32_t Axis, double Pos);
  virtual TDV4 ZV2Pos(const TDV4& Pos);
  virtual double ZV2Axis(int32_t Axis, double Pos);
  virtual TDV4 Pos2ZVRel(const TDV4& Pos);
  virtual double Axis2ZVRel(int32_t Axis, double Pos);

  // ---- moves ---------------------------------------------------------------
  // SingleAxis 0 or below: the whole vector; 1..4: that axis alone.
  void Move(const TDV4& AVec, int32_t SingleAxis, bool Relative, bool Wait, int32_t AxisCount);
  void MoveTVRO(const TDV4& AVec, int32_t SingleAxis, bool Relative, bool Wait, int32_t AxisCount);
  void PosAbs(const TDV4& Pos, bool Wait) override;
  void PosRel(const TDV4& Pos, bool Wait) override;
  void PosAbsSingleAxis(int32_t Axis, double Value, bool Wait) override;
  void PosRelSingleAxis(int32_t Axis, double Value, bool Wait) override;
  void PosAbsTVRO(const TDV4& Pos, bool Wait) override;
  void PosRelTVRO(const TDV4& Pos, bool Wait) override;
  void PosAbsTVROSingleAxis(int32_t Axis, double Value, bool Wait) override;
  void PosRelTVROSingleAxis(int32_t Axis, double Value, bool Wait) override;
  void PosRelShort() override;
  void MSS(int32_t nMode, bool Wait) override;
  void SetInputTrigMove(int32_t Mode, bool Wait) override;
  int32_t GetInputTrigMove() override;

  // ---- automatic status ------------------------------------------------------
  void SetAutoStatus(int32_t Value) override;
  int32_t GetAutoStatus() override;
  void SetTvrAutoStatus(int32_t Value);
  int32_t GetTvrAutoStatus();

  // ---- calibration and range measurement -------------------------------------
  void Calibrate(bool IfRequired) override;
  void RMeasure(bool IfRequired) override;
  void CalibrateWithFlags(bool IfRequired, int32_t Flags);
  void RMeasureWithFlags(bool IfRequired, int32_t Flags);
  void CalibrateEx(int32_t Flags) override;
#if defined(ZELVO_BUILD32)
  // "!trigcount n", sent as given.
  void SetTrigCount(int32_t Value) override;
#endif
  void RMeasureEx(int32_t Flags) override;
  bool CalibrationRequired();
  bool RangeMeasured();
  // True when the axes of Flags are at rest; false when ATimeout ms passed
  // (ATimeout 0 or below: the move time-out toMove bounds the polling).
  bool WaitForAxisStop(int32_t Flags, int32_t ATimeout) override;

  // ---- status and positions ----------------------------------------------------
  std::string GetStatus() override;
  std::string GetStatusAxis() override;
  std::string GetStatusLimit() override;
  std::string GetStatusTVRO() override;
  TDV4 GetPos() override;
  TDV4 GetPosTVRO() override;
  double GetPosSingleAxis(int32_t Axis) override;
  TDV4 GetPosEx(bool Encoder) override;
  void SetPos(const TDV4& Pos) override;
  void SetPosTVRO(const TDV4& Pos) override;
  void ClearPos(int32_t Flags) override;

  // ---- stop and abort (SetAbortFlag and AbortEnable: any thread) ---------------
  void SendAbortFlag() override;
  void SetAbortFlag() override;
  bool AbortEnable(bool flag) override;

  // ---- joystick and handwheel --------------------------------------------------
  void SetJoystick(int32_t Mode) override;
  int32_t GetJoystick() override;
  void SetDigJoyOff() override;
  void SetHandWheel(int32_t Mode) override;
  int32_t GetHandWheel() override;

  // ---- position correction -----------------------------------------------------
  // Loads the table file FileName (a link is followed; only a regular file is
  // read): the XY grid when its "CorrectionXY" of "Options" is on, else the
  // spline tables.  A file that does not exist leaves both off and raises
  // nothing; one that exists but cannot be read raises Exception, and a
  // faulty table the table's own error; both corrections are then off.
  void SetCorrTblOn(const std::string& FileName) override;
  void SetCorrTblOff() override;

  // ---- vocabulary (st_ZlvIpr_vocab.cpp) -------------------------------------------
#include "commandsets/ZlvIprVocabDecl.inc"
  // ---- end of vocabulary ----------------------------------------------------------

  // ---- reply conversions without the interface (also what the fuzz target runs) --
  // QueryIntVector's scan of an untrimmed reply: the digits of each word build
  // one integer, a "-" before the first digit makes it negative, other
  // characters are skipped; one blank or tab ends a word; the last character
  // (the CR) is never taken.  Entries without a word are 0.  A value beyond
  // 32 bits raises EConvertError.
  static TIntArray4 ScanIntVector(std::string_view reply);
  // QueryIntList's scan: as above, but a run of blanks or tabs ends a word.
  static TIntArray2 ScanIntList(std::string_view reply);
  // The first 16 characters of a trimmed reply, each a digit, as bits 0..15
  // (bit k from character k, counted from 0; only the digit's low bit counts).
  static uint16_t ScanDigInMask(std::string_view reply);
  // The trimmed reply as a 64-bit integer ("$" hexadecimal allowed) whose bits
  // are the double.
  static double ScanDoubleBits(std::string_view reply);
  // The rest mask of a "?statusaxis" reply: bit k-1 for axis k (1..axes)
  // whose letter is "@", "A" or "D" in any case.
  static int32_t RestMask(std::string_view status, int axes);
  // ReplyHasLetter: longer than 3 characters and holding the letter.
  static bool ReplyHasLetter(std::string_view reply, char letter);

  // ---- state ---------------------------------------------------------------------
  TDV4 ActPos{};
  std::unique_ptr<TSplCorr> SplCorr;
  bool CorrTbl = false;
  std::unique_ptr<TLinPCorrXY> LinPCorrXY;
  bool CorrTblXY = false;
  // Where the XY grid's notices go besides the user (the controller's error
  // list); may be empty.
  std::function<void(const std::string&)> OnNotice;
  bool FCommandRetry = true;
  bool AutoStateCheck = false;

 protected:
  // Axes the per-axis lines carry: AnzAchsen and AnzOutAchsen, never above 4.
  int Axes() const;
  int OutAxes() const;

  // ---- the interface ---------------------------------------------------------------
  TIFACE_GER& Io();
  void SetReadTimeout(uint32_t ms);
  // One line out (no line feed is ever added).
  void SendLine(const std::string& line, bool waitPos = false);
  // One line in, as received (with its CR).
  std::string ReadLine();
  std::string ReadTrimmed();
  // A status query's answer in, as received: the status letters alone (a
  // move's end line is never one).
  std::string ReadStatusLine();
  // A report that ends an action in, as received: the short move's, a
  // calibration's, a range measurement's or the hand wheel's (the status
  // letters and a ".").  One that does not come in time stays owed as an end.
  std::string ReadReport();
  // "?" + query + CR and its trimmed reply; the read time-out toRead is set
  // before or after the line is written.
  std::string AskTrimmed(std::string_view query);
  std::string AskTrimmedTimeoutAfter(std::string_view query);
  // The same for a query whose answer is a status line.
  std::string AskStatusTimeoutAfter(std::string_view query);
  // The position status line of a move: the time-out, then the wait.  When
  // its first line may be an earlier move's, the axes are asked until they
  // rest, all within timeoutMs.
  std::string WaitPosLine(uint32_t timeoutMs);
  // Before a move's line goes out: with Wait, the automatic status 1 and the
  // wait for its status line armed (so a status line that comes at once
  // still ends it); without, the automatic status 0.  Then the read
  // time-out toRead.
  void BeginMove(bool Wait);

  // ---- line builders -----------------------------------------------------------------
  // Values go out in axis order x, y, z, a up to the axis count; bounded
  // builders check every value before anything is sent.
  void SendKeyVector(std::string_view key, const TDV4& V, int count);
  void SendKeyVectorF(std::string_view key, const TDV4& V, int nDigits, int count);
  void SendKeyVectorTVRO(std::string_view key, const TDV4& V, int count, bool waitPos);
  void SendKeyIntVector(std::string_view key, const TIntArray4& V, int32_t max);
  void SendKeyIntVectorTVRO(std::string_view key, const TIntArray4& V);
  void SendKeyAxisMask(std::string_view key, int32_t mask);
  void SendKeyDouble(std::string_view key, double value);
  void SendKeyBool(std::string_view key, bool flag);
  void SendKeyInt(std::string_view key, int32_t value, int32_t max);
  void SendKeyAxisInt(std::string_view key, int32_t axis, int32_t value, int32_t maxValue,
                      int32_t maxAxis);
  void SendKeyAxisBool(std::string_view key, int32_t axis, bool flag, int32_t maxAxis);
  void SendKeyByteVector(std::string_view key, const TBOV4& flags);
  void SendKeyAxisSel(std::string_view key, int32_t sel);
  void SendKeyAxisSelAll(std::string_view key, int32_t sel);
  void SendKeyDoubleBits(std::string_view key, double value);
  void SendDigOutMask(bool extended, uint16_t mask);
  void SendDigFkt(int32_t Nr, std::string_view tail);

  // ---- reply parsers -----------------------------------------------------------------
  int32_t QueryInt(std::string_view key);
  double QueryDouble(std::string_view key);
  double QueryFirstDouble(std::string_view key);
  TDV4 QueryVector(std::string_view key);
  TDV4 QueryVectorTVRO(std::string_view key);
  TIntArray4 QueryIntVector(std::string_view key);
  TIntArray2 QueryIntList(std::string_view key);
  // Four flag words; a missing word is a conversion error, or false with
  // missingAreFalse (the extended set's controllers may answer fewer words
  // than four).
  TBOV4 QueryBoolVector(std::string_view key, bool missingAreFalse = false);
  int32_t QueryDigit(std::string_view key);
  double QueryDoubleBits(std::string_view key);
  std::string QueryDigFkt(int32_t Nr, std::string_view tail);
  uint16_t QueryDigInMask(bool extended);

  // ---- number texts --------------------------------------------------------------------
  // A NaN or infinity would reach the controller as a word it cannot read:
  // EWrongParaValue before anything is sent.
  static void RequireFinite(double v);
  std::string ExtToStr43(double e);
  // The text of a position of axis (1..4): decimals by the axis's unit.
  std::string PosText(int32_t Axis, double value);

  // ---- status checks -----------------------------------------------------------------
  // Raises for "J", "T", "S", "F" (asks "?err"), "E", in that order.
  void CheckStatusLetter(std::string_view s);
  // CheckStatusLetter of each character before the first "." whose
  // position k (from 0) has bit k set in mask.
  void CheckAxisLetters(std::string_view reply, int32_t mask);
  void CheckPosReply(std::string_view reply);

 private:
  // One calibration ("!cal", "A") or range measurement ("!rm", "D").
  struct RunKind;
  static const RunKind kCalibration;
  static const RunKind kRangeMeasure;
  void RunWithFlags(const RunKind& kind, bool IfRequired, int32_t Flags);
  void RunEx(const RunKind& kind, int32_t Flags);
  void RunOnActive(const RunKind& kind, bool IfRequired);
#if defined(ZELVO_BUILD32)
  void RunAllOrOne(const RunKind& kind, bool IfRequired, std::string_view axis);
#endif
  bool ActiveAxesShow(char letter, size_t group);
  // WaitForAxisStop's checks of a "?statusaxis" reply (no "J").
  void CheckWaitStopStatus(std::string_view status);

  // Counts the aborts; a polling wait ends when it changes.
  std::atomic<uint32_t> abortCount_{0};
};
