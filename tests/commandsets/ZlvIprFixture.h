// The interpreter command set on a scripted interface, with its protected
// builders and parsers opened for the tests.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commandsets/st_ZlvIpr.h"
#include "common/NumberText.h"
#include "support/ScriptedInterface.h"

namespace ipr_test {

// Opens the protected builders, parsers and checks.  The active-axes mask
// and the encoder switch are plain lines here, so the calibration tests do
// not depend on the rest of the vocabulary.
class Probe : public Tst_ZelvoIPR {
 public:
  Probe() : Tst_ZelvoIPR(nullptr) {}

  using Tst_ZelvoIPR::CheckAxisLetters;
  using Tst_ZelvoIPR::CheckPosReply;
  using Tst_ZelvoIPR::CheckStatusLetter;
  using Tst_ZelvoIPR::ExtToStr43;
  using Tst_ZelvoIPR::QueryBoolVector;
  using Tst_ZelvoIPR::QueryDigFkt;
  using Tst_ZelvoIPR::QueryDigInMask;
  using Tst_ZelvoIPR::QueryDigit;
  using Tst_ZelvoIPR::QueryDouble;
  using Tst_ZelvoIPR::QueryDoubleBits;
  using Tst_ZelvoIPR::QueryFirstDouble;
  using Tst_ZelvoIPR::QueryInt;
  using Tst_ZelvoIPR::QueryIntList;
  using Tst_ZelvoIPR::QueryIntVector;
  using Tst_ZelvoIPR::QueryVector;
  using Tst_ZelvoIPR::QueryVectorTVRO;
  using Tst_ZelvoIPR::SendDigFkt;
  using Tst_ZelvoIPR::SendDigOutMask;
  using Tst_ZelvoIPR::SendKeyAxisBool;
  using Tst_ZelvoIPR::SendKeyAxisInt;
  using Tst_ZelvoIPR::SendKeyAxisMask;
  using Tst_ZelvoIPR::SendKeyAxisSel;
  using Tst_ZelvoIPR::SendKeyAxisSelAll;
  using Tst_ZelvoIPR::SendKeyBool;
  using Tst_ZelvoIPR::SendKeyByteVector;
  using Tst_ZelvoIPR::SendKeyDouble;
  using Tst_ZelvoIPR::SendKeyDoubleBits;
  using Tst_ZelvoIPR::SendKeyInt;
  using Tst_ZelvoIPR::SendKeyIntVector;
  using Tst_ZelvoIPR::SendKeyIntVectorTVRO;
  using Tst_ZelvoIPR::SendKeyVector;
  using Tst_ZelvoIPR::SendKeyVectorF;
  using Tst_ZelvoIPR::SendKeyVectorTVRO;

  void SetActiveAxes(int32_t Flags) override { SendKeyAxisMask("axis", Flags); }
  void GetActiveAxes(int32_t& Flags) override {
    const std::string r = AskTrimmedTimeoutAfter("axis");
    Flags = 0;
    for (int a = 0; a < Axes(); ++a)
      if (GetAnswerWord(r, a) == "1") Flags |= 1 << a;
  }
  void SetEncoderPosition(bool Value) override { SendLine(std::string("!encpos ") + FlagStr(Value) + "\r"); }
  bool GetEncoderPosition() override { return QueryInt("encpos") == 1; }
};

// A four-axis controller whose automatic status is already 1.
class IprTest : public ::testing::Test {
 protected:
  IprTest() {
    st.IFACE = &io;
    st.AnzAchsen = 4;
    st.AutoStatus = 1;
  }
  std::vector<std::string> Sent() const { return io.Sent(); }

  testsupport::ScriptedInterface io;
  Probe st;
};

inline TDV4 V4(double x, double y, double z, double r) { return MakeDV4(x, y, z, r); }

}  // namespace ipr_test
