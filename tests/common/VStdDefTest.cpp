#include "common/VStdDef.h"

#include <gtest/gtest.h>

#include "common/ZvTypes.h"

namespace {

TEST(AxisTypes, ArrayViewsShareTheFourValues) {
  TDV4 v = MakeDV4(1, 2, 3, 4);
  EXPECT_EQ(v.a0, (T4D{1, 2, 3, 4}));
  v.a1[3] = 9;
  EXPECT_EQ(v.r, 9);
  TDV2 p{};
  p.a[1] = 5;
  EXPECT_EQ(p.y, 5);
}

TEST(AxisTypes, AByteFlagReadsAnyNonZeroByteAsTrue) {
  TBOV4 f{};
  f[0] = true;
  EXPECT_EQ(f[0].value, 1);
  f[1].value = 0xFF;
  EXPECT_TRUE(f[1]);
  EXPECT_FALSE(f[2]);
}

}  // namespace
