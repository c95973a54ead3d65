// The legacy command set of the controllers whose version reply begins with
// "ZP" or "ZV" and that have no command interpreter: the basic "U"
// vocabulary of Tst_krm plus limit switches, trigger, snapshot, encoder,
// motor current, digital and analog I/O, TVR, limits and the regulator.
#pragma once
#include <cstdint>

#include "commandsets/st_krm.h"

class Tst_ZELVO : public Tst_krm {
 public:
  explicit Tst_ZELVO(TZelvoGer* AControl);

  void SetDelay(int32_t Delay) override;
  void ResetStrg() override;
  int32_t GetEncoderMask() override;
  void SetESPolaritaet(bool E0X, bool EEX, bool E0Y, bool EEY, bool E0Z, bool EEZ, bool REX, bool REY,
                       bool REZ) override;
  void SetESAuswertung(bool E0X, bool EEX, bool E0Y, bool EEY, bool E0Z, bool EEZ, bool REX, bool REY,
                       bool REZ) override;
  void SetReglerMode(TReglerMode AReglerMode) override;
  void SetToleranzbereich(int32_t ATolRange) override;
  void SetController(const TIntArray4& Controller) override;
  void SetTargetWindow(const TDV4& TWI) override;
  void SetEncoderPeriod(const TDV4& EncoderPeriod) override;
  void SetMotorCurrent(const TDV4& MotorCurrent) override;
  void SetTriggerPar(int32_t Axis, int32_t Mode, int32_t Signal, double Distance) override;
  void SetTrigger(TZVTrigger ATrigger) override;
  void SetSnapshotPar(bool High, bool AutoMode) override;
  int32_t GetSnapshotCount() override;
  TDV4 GetSnapshotPos() override;
  void SetTVRMode(const TIntArray4& TVR) override;
  void SetLimit(int32_t Axis, double aMin, double aMax) override;
  void SetAusgang(uint16_t nr, bool value) override;
  void SetDigitalOutputs(uint32_t Value) override;
  uint16_t GetEingaenge() override;
  void SetAnalogAusgang(uint16_t nr, uint16_t value) override;
  int32_t GetAnalogInput(int32_t Index) override;
  TDV4 GetPosEx(bool Encoder) override;

  // The digital output bits last sent.
  uint16_t AusgangsBits = 0;

 protected:
  // AusgangsBits with bit nr replaced by value; the shift counts modulo 32,
  // so nr 16 to 31 changes nothing.
  void ReplaceOutputBit(uint16_t nr, bool value);
};
