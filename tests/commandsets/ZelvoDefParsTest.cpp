// The configuration records as bytes: sizes and offsets are pinned at compile
// time; these check what a host's bytes read as.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "commandsets/ZelvoDefPars.h"

namespace {

TEST(ZelvoDefPars, AxisRecordsFollowEachOtherFromOffsetFour) {
  TZV_ControlPars pars;
  std::memset(&pars, 0, sizeof pars);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&pars);
  for (int axis = 0; axis < 4; ++axis) {
    // Each record takes 217 bytes with no gap between them, so the four start at 4, 221, 438 and
    // 655. The marks 1 to 4 double as enumerator values: 1 has to read as suUM and 4 as
    // suUmdrehungen.
    const size_t at = 4 + axis * 217;
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&pars.AxisPars[axis]), bytes + at);
    bytes[at + 113] = static_cast<unsigned char>(axis + 1);  // Dimension
  }
  EXPECT_EQ(pars.AxisPars[0].Dimension, suUM);
  EXPECT_EQ(pars.AxisPars[3].Dimension, suUmdrehungen);
}

TEST(ZelvoDefPars, AnyNonZeroByteOfABooleanReadsTrue) {
  TZV_ControlPars pars;
  std::memset(&pars, 0, sizeof pars);
  reinterpret_cast<unsigned char*>(&pars)[1218] = 0xFF;  // Snapshot
  reinterpret_cast<unsigned char*>(&pars)[4 + 54] = 2;   // axis X LimSw0.Active
  EXPECT_TRUE(pars.Snapshot);
  EXPECT_TRUE(pars.AxisPars[0].LimSw0.Active);
  // The 0xFF in byte 1218 must not spill into its neighbour. Writing works the other way round
  // from reading: true is stored as exactly 1.
  EXPECT_FALSE(pars.SnapshotHigh);
  pars.SnapshotHigh = true;
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&pars)[1219], 1);
}

TEST(ZelvoDefPars, CorrectionTableNameIsAShortString) {
  TZV_ControlPars pars;
  std::memset(&pars, 0, sizeof pars);
  pars.CorrTblFN.Set("C:/tab.ini");
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&pars);
  // The length byte comes first, the characters follow from 919. With the maximum of 255 the field
  // ends at 1173, so byte 1174 must keep its zero.
  EXPECT_EQ(bytes[918], 10);
  EXPECT_EQ(std::memcmp(bytes + 919, "C:/tab.ini", 10), 0);
  EXPECT_EQ(pars.CorrTblFN.Get(), "C:/tab.ini");

  pars.CorrTblFN.Set(std::string(300, 'x'));  // cut to what fits
  EXPECT_EQ(pars.CorrTblFN.Get(), std::string(255, 'x'));
  EXPECT_EQ(bytes[1174], 0) << "nothing written past the field";
}

}  // namespace
