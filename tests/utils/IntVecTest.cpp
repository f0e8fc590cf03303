/*
 * Checks the integer vectors with first index 1 and first index 0: bounds, zero filling on growth,
 * searching, moving and clearing.
 */
#include <gtest/gtest.h>

#include "tests/utils/LapackTestSupport.h"
#include "utils/IntVec.h"

using namespace LapackTest;

TEST(IntVec, BoundsGrowthSearchAndMoves) {
  TIntColumnVector v(3);
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(v.GetValue(i), 0);
  // Index 4 is the fourth element, at byte offset 3 * 4 = 12; index 0 gives -4.
  EXPECT_EQ(Msg([&] { v.GetValue(4); }), "TGVectorN.GetPointer(12) Size=3");
  EXPECT_EQ(Msg([&] { v.GetValue(0); }), "TGVectorN.GetPointer(-4) Size=3");
  TIntColumnVector g(2);
  g.SetValue(1, 7), g.SetValue(2, 8);
  g.SetSize(5);
  EXPECT_EQ(g.GetValue(1), 7);
  EXPECT_EQ(g.GetValue(2), 8);
  for (int i = 3; i <= 5; ++i)
    EXPECT_EQ(g.GetValue(i), 0);
  EXPECT_EQ(g.IndexOf(8), 2);
  EXPECT_EQ(g.IndexOf(99), 0);
  TIntVector z(2);
  // A failed search returns one less than the first index: 0 above, -1 here.
  EXPECT_EQ(z.IndexOf(99), -1);
  for (auto [from, to, e1, e2, e3] :
       {std::tuple{1, 3, 20, 30, 10}, std::tuple{3, 1, 30, 10, 20}, std::tuple{2, 2, 10, 20, 30}}) {
    TIntColumnVector m(3);
    m.SetValue(1, 10), m.SetValue(2, 20), m.SetValue(3, 30);
    m.Move(from, to);
    EXPECT_EQ(m.GetValue(1), e1);
    EXPECT_EQ(m.GetValue(2), e2);
    EXPECT_EQ(m.GetValue(3), e3);
  }
  g.ClearRange(1, 2);
  EXPECT_EQ(g.GetValue(2), 0);
  // A reversed range raises instead of counting as empty.
  EXPECT_NE(Msg([&] { g.ClearRange(4, 3); }), "(none)");
}
