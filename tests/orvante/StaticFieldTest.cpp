/*
 * Checks small value-level rules of the engine by calling its functions directly with literal
 * inputs and comparing against hand-worked results. Field comparison comes first, then field text,
 * the species lists of the Abelian point groups, and a pump-probe intensity factor. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "orvante/engine/DRintensity.h"
#include "orvante/engine/StaticField.h"
#include "orvante/molecules/asymtop/Abelian.h"
#include "utils/RunTime.h"

using namespace StaticField;

TEST(StaticField, ZeroSameAndOrder) {
  const TStaticFields angleOnly{0, 0, 30};
  EXPECT_FALSE(IsNonZero(angleOnly));
  EXPECT_FALSE(IsNonZero(ZeroField));
  EXPECT_TRUE(IsNonZero({0, 1e-30, 0}));
  // NaN counts as a nonzero field, so an undefined field is not mistaken for no field.
  EXPECT_TRUE(IsNonZero({std::numeric_limits<double>::quiet_NaN(), 0, 0}));

  EXPECT_TRUE(SameFields(angleOnly, ZeroField));
  EXPECT_EQ(FieldsDiff(ZeroField, angleOnly), -1);
  EXPECT_EQ(FieldsDiff(angleOnly, ZeroField), 1);
  // The tolerance is relative for large values: 5e-13 of 1000 still matches, ten times that does
  // not.
  EXPECT_TRUE(SameFields({1000, 0.5, 0}, {1000 * (1 + 5e-13), 0.5, 0}));
  EXPECT_FALSE(SameFields({1000, 0.5, 0}, {1000 * (1 + 5e-12), 0.5, 0}));
  EXPECT_TRUE(SameFields({0, 5e-13, 0}, {0, 0, 0})); // absolute floor 1e-12
  EXPECT_FALSE(SameFields({0, 2e-12, 0}, {0, 0, 0}));

  // E decides first, then B, then Angle.
  const TStaticFields ordered[] = {{0, 0, 0},  {0, 0, 5},  {0, 1, 0},
                                   {0, 2, -1}, {10, 0, 0}, {10, 0.5, 0}};
  const int n = int(std::size(ordered));
  // The table is in strictly ascending order, so comparing the two indices gives the expected
  // sign, and equal indices give 0.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      EXPECT_EQ(FieldsDiff(ordered[i], ordered[j]), i < j ? -1 : i > j ? 1 : 0) << i << " " << j;
}

TEST(StaticField, FieldText) {
  EXPECT_EQ(FieldToStr(ZeroField), "");
  EXPECT_EQ(FieldToStr({0, 0, 45}), "");
  EXPECT_EQ(FieldToStr({1000, 0, 0}), "E = 1000 V/m");
  EXPECT_EQ(FieldToStr({0, 0.5, 0}), "B = 0.5 T");
  EXPECT_EQ(FieldToStr({1000, 0.5, 0}), "B = 0.5 T, E = 1000 V/m");
  EXPECT_EQ(FieldToStr({-2.5e7, 1.0 / 3, 0}), "B = 0.333333333333333 T, E = -25000000 V/m");
}

TEST(Abelian, IRepNames) {
  struct Case {
    TAbelianPointGroup g;
    std::vector<std::string> names;
  } cases[] = {
      {TAbelianPointGroup::C1, {"A"}},
      {TAbelianPointGroup::Ci, {"Ag", "Au"}},
      {TAbelianPointGroup::C2, {"A", "B"}},
      {TAbelianPointGroup::Cs, {"A'", "A\""}},
      {TAbelianPointGroup::D2, {"A", "B1", "B2", "B3"}},
      {TAbelianPointGroup::C2v, {"A1", "A2", "B1", "B2"}},
      {TAbelianPointGroup::C2h, {"Ag", "Bg", "Au", "Bu"}},
      {TAbelianPointGroup::D2h, {"Ag", "B1g", "B2g", "B3g", "Au", "B1u", "B2u", "B3u"}},
  };
  for (const auto& c : cases) {
    const char* const* list = Abelian::IRepNames(c.g);
    // The returned pointer stands one past the start of its array, so index -1 is valid and holds
    // "Auto". The loop below relies on the closing null.
    EXPECT_STREQ(list[-1], "Auto");
    std::vector<std::string> got;
    for (int i = 0; list[i]; ++i)
      got.push_back(list[i]);
    EXPECT_EQ(got, c.names) << int(c.g);
  }
  EXPECT_EQ(std::string(Abelian::IRepNames(TAbelianPointGroup::Cs)[1]).size(), 2u);
}

TEST(DRintensity, Correction) {
  using DRintensity::IntensityCorrection;
  for (int ji = 0; ji <= 12; ++ji)
    for (int jf = ji % 2; jf <= 14; jf += 2)
      EXPECT_EQ(IntensityCorrection(jf, ji, DRintensity::RandomExcitation), 1.0);
  // Pump J=0 -> J=1 (rank 1), probe J=1 -> J'. Only m = 0 is populated:
  // T = (1 1 0;0 0 0)^2 * 9 * (2J'+1) * (1 1 J';0 0 0)^2 with (1 1 0;0 0 0)^2 = 1/3.
  TExcitation x{2, 0, 2, false, false};
  // J arguments are doubled, so (0, 2) is J' = 0 from J = 1: 1/3 * 9 * 1 * 1/3 = 1. For J' = 2 the
  // same product gives 2.
  EXPECT_NEAR(IntensityCorrection(0, 2, x), 1.0, 1e-14);              // J' = 0
  EXPECT_NEAR(IntensityCorrection(2, 2, x), 0.0, 1e-14);              // (1 1 1;0 0 0) = 0
  EXPECT_NEAR(IntensityCorrection(4, 2, x), 3 * 5 * 2.0 / 15, 1e-14); // (1 1 2;0 0 0)^2 = 2/15
  // A nonzero projection is refused with an exception, not given a value.
  x.Projection = 2;
  try {
    IntensityCorrection(4, 2, x);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Not Yet Implemented");
  }
}
