/*
 * Checks a controller model that moves in memory with no interface attached: each test builds its
 * own Tst_Demo from a null pointer, commands moves and compares the position read back. A move
 * takes effect before its call returns, so a read straight after it must already show the new
 * value. Operations with no move of their own here fall back to base defaults, which leave the
 * position alone.
 */
#include "commandsets/St_Demo.h"

#include <gtest/gtest.h>

namespace {

TDV4 V(double x, double y, double z, double a) { return MakeDV4(x, y, z, a); }

TEST(DemoController, StartsAtZeroAsAnInterpreterModel) {
  Tst_Demo d(nullptr);
  EXPECT_EQ(d.GetPos(), V(0, 0, 0, 0));
  EXPECT_EQ(d.StrgTyp, TStrgTyp::ZELVO);
}

TEST(DemoController, MovesEndAtOnceInMemory) {
  Tst_Demo d(nullptr);
  d.PosRel(V(1.0, 0.0, 0.0, -2.0), true);
  // Relative moves add up whatever the flag says: x goes 0, 1, 2 and a goes 0, -2, -4.
  d.PosRel(V(1.0, 0.0, 0.0, -2.0), false);
  EXPECT_EQ(d.GetPos(), V(2.0, 0.0, 0.0, -4.0));
  d.PosAbs(V(0.125, -3.5, 1e9, 7.0), false);
  EXPECT_EQ(d.GetPos(), V(0.125, -3.5, 1e9, 7.0));
  d.SetPos(V(1, 2, 3, 4));
  EXPECT_EQ(d.GetPosEx(false), V(1, 2, 3, 4));
}

TEST(DemoController, SingleAxisMovesTouchOnlyTheirAxis) {
  struct Case {
    const char* what;
    void (*op)(Tst_Demo&);
    TDV4 expected;
  };
  // Axes count from 1, so axis 4 is the last component and 4 + 1.5 gives 5.5. Numbers 0 and 5 lie
  // just outside the range and must change nothing.
  const Case cases[] = {
      {"abs Y", [](Tst_Demo& d) { d.PosAbsSingleAxis(2, 5.0, true); }, V(1, 5, 3, 4)},
      {"rel A", [](Tst_Demo& d) { d.PosRelSingleAxis(4, 1.5, false); }, V(1, 2, 3, 5.5)},
      {"abs axis 0", [](Tst_Demo& d) { d.PosAbsSingleAxis(0, 9.0, true); }, V(1, 2, 3, 4)},
      {"abs axis 5", [](Tst_Demo& d) { d.PosAbsSingleAxis(5, 9.0, true); }, V(1, 2, 3, 4)},
      {"rel axis 0", [](Tst_Demo& d) { d.PosRelSingleAxis(0, 9.0, true); }, V(1, 2, 3, 4)},
      {"rel axis 5", [](Tst_Demo& d) { d.PosRelSingleAxis(5, 9.0, true); }, V(1, 2, 3, 4)},
  };
  for (const Case& c : cases) {
    Tst_Demo d(nullptr);
    d.SetPos(V(1, 2, 3, 4));
    c.op(d);
    EXPECT_EQ(d.GetPos(), c.expected) << c.what;
  }
}

TEST(DemoController, SingleAxisQueryOutsideOneToFourIsZero) {
  Tst_Demo d(nullptr);
  d.SetPos(V(1, 2, 3, 4));
  EXPECT_EQ(d.GetPosSingleAxis(1), 1.0);
  EXPECT_EQ(d.GetPosSingleAxis(4), 4.0);
  EXPECT_EQ(d.GetPosSingleAxis(0), 0.0);
  EXPECT_EQ(d.GetPosSingleAxis(5), 0.0);
}

TEST(DemoController, OtherOperationsKeepTheBaseDefaults) {
  Tst_Demo d(nullptr);
  d.SetPos(V(1, 2, 3, 4));
  TBOV4 sel{};
  d.PosAbsSel(V(9, 9, 9, 9), true, sel);
  d.PosRelSel(V(9, 9, 9, 9), true, sel);
  d.Calibrate(false);
  d.RMeasure(false);
  EXPECT_EQ(d.GetPos(), V(1, 2, 3, 4));
  EXPECT_EQ(d.GetStatusAxis(), "@@@@.");
  EXPECT_EQ(d.GetError(), 0);
}

}  // namespace
