// Suppressing lines from a line list made in the test: by intensity, by
// listed positions within the tolerance, by the lines window's assigned or
// unassigned lines in other units, and by other line lists; the errors that
// leave the kept lines alone, and other line lists left in their order.
#include <gtest/gtest.h>

#include <cmath>

#include "lutils/Units.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/SpectrumWorkspace.h"
#include "orvante/spectrum/SuppressLines.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/OverlayFixture.h"
#include "utils/UCompat.h"

namespace {

struct SuppressTest : TOverlayFixture {
  TSpectrumWorkspace W;
  TLineSuppressor S{W};
  void Load(const TDoubleArray& x, const TDoubleArray& y) { W.ShowItem(Plot(x, y, true)); }
};

TEST_F(SuppressTest, IntensityThreshold) {
  Load({1, 2, 3}, {1, 5, 10});
  struct Case {
    bool above, below;
    TDoubleArray kept;
  };
  for (const Case& c : {Case{true, false, {1, 5}}, Case{false, true, {5, 10}},
                        Case{true, true, {1, 5, 10}}, Case{false, false, {1, 5, 10}}}) {
    S.AboveThreshold = c.above;
    S.BelowThreshold = c.below;
    S.Calculate();
    EXPECT_EQ(S.Threshold(), 5);
    EXPECT_EQ(S.KeptY, c.kept) << c.above << c.below;
  }
  // A missing intensity is never kept by the rule.
  W.Y[1] = NAN;
  for (bool above : {true, false}) {
    S.AboveThreshold = above;
    S.BelowThreshold = !above;
    S.Calculate();
    EXPECT_EQ(std::count_if(S.KeptY.begin(), S.KeptY.end(), [](double y) { return std::isnan(y); }),
              0);
  }
}

TEST_F(SuppressTest, ListedPositionsWithinTheTolerance) {
  Load({100.000, 100.002, 250}, {1, 1, 1});
  S.AboveThreshold = false;
  S.ListedBelow = true;
  S.ListedPositions = {100.0005, NAN};
  S.Calculate();
  EXPECT_EQ(S.KeptX, (TDoubleArray{100.002, 250}));
  EXPECT_EQ(S.KeptMaximum, 1);
}

TEST_F(SuppressTest, TheLinesWindowsLinesInOtherUnits) {
  Load({1, 2, 3, 4}, {1, 1, 1, 1});
  const double c = 29979.2458; // MHz per cm⁻¹
  S.AboveThreshold = false;
  S.WindowLines = {{1 * c, TResonanceUnits::MHz, true},
                   {2 * c, TResonanceUnits::MHz, true},
                   {3 * c, TResonanceUnits::MHz, false}};
  struct Case {
    bool assigned, unassigned;
    TDoubleArray kept;
  };
  for (const Case& k :
       {Case{true, false, {3, 4}}, Case{false, true, {1, 2, 4}}, Case{true, true, {4}}}) {
    S.AssignedLines = k.assigned;
    S.UnassignedLines = k.unassigned;
    S.Calculate();
    EXPECT_EQ(S.KeptX, k.kept) << k.assigned << k.unassigned;
  }
}

TEST_F(SuppressTest, OtherLineLists) {
  Load({1, 2, 3, 4}, {1, 1, 1, 1});
  TExperimentalPlot* self = W.Plot;
  S.AboveThreshold = false;
  S.LinesInLinelist = true;
  EXPECT_TRUE(TLineSuppressor::OtherLineLists(o.get(), self).empty());
  S.Calculate();
  EXPECT_EQ(S.KeptX.size(), 4u) << "All Others with no other list";

  TExperimentalPlot* other = Plot({3.0004, 1, 10}, {1, 1, 1}, true);
  Plot({2, 3}, {1, 1}); // a trace, not a line list
  ASSERT_EQ(o->FixupProperties(), nullptr);
  S.OtherLists = TLineSuppressor::OtherLineLists(o.get(), self);
  ASSERT_EQ(S.OtherLists, std::vector<TExperimentalPlot*>{other});
  S.OtherIndex = 0;
  S.Calculate();
  EXPECT_EQ(S.KeptX, (TDoubleArray{2, 4}));
  EXPECT_EQ(other->X, (TDoubleArray{3.0004, 1, 10})) << "the other list keeps its order";

  // A bad tolerance and a list in other units leave the kept lines alone.
  S.Tolerance = "abc";
  EXPECT_THROW(S.Calculate(), EConvertError);
  EXPECT_EQ(S.KeptX, (TDoubleArray{2, 4}));
  S.Tolerance = "1e-3";
  other->SetUnits(TPlot::sUnits, TResonanceUnits::MHz);
  EXPECT_EQ(Message([&] { S.Calculate(); }), "Overlays have different units");
  EXPECT_EQ(S.KeptX, (TDoubleArray{2, 4}));
}

TEST(SuppressThreshold, ArrowSteps) {
  EXPECT_EQ(TLineSuppressor::ThresholdStep(90, 1), 100);
  EXPECT_EQ(TLineSuppressor::ThresholdStep(50, 1), 62.5);
  EXPECT_EQ(TLineSuppressor::ThresholdStep(50, -1), 40);
}

} // namespace
