// The baseline tool on overlays made in the test: the spin rule and the
// acceptance limits it sets from the point spacing, the three outputs
// against their closed forms (with the points a logarithm cannot take
// dropped), the write-back over a shifted trace, and line lists made from
// found and fitted peaks or appended to another list.
#include <gtest/gtest.h>

#include <cmath>

#include "orvante/spectrum/BaselineTool.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/SpectrumWorkspace.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/OverlayFixture.h"
#include "tests/orvante/TestShell.h"
#include "utils/RunTime.h"
#include "wutils/Prompts.h"

namespace {

using BaselineTool::TSpinSetup;

TDoubleArray Ramp(int n, double start = 0, double step = 1) {
  TDoubleArray v;
  for (int i = 0; i < n; ++i)
    v.push_back(start + i * step);
  return v;
}

struct BaselineToolTest : TOverlayFixture {
  TSpectrumWorkspace W;
  TBaselineTool B{W};
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  TTestShell shell;
  int replots = 0;
  BaselineToolTest() {
    shell.OnConsiderReplot = [this](bool, bool) { ++replots; };
  }
};

TEST(BaselineSpinRule, TwoSignificantDigitsAndTheDecimalsTheyNeed) {
  struct Case {
    double v;
    double minimum, increment;
    int32_t decimals;
  };
  for (const Case& c : {Case{0.0123, 0.012, 0.0012, 3}, Case{25, 25, 2.5, 0}, Case{-25, 25, 2.5, 0},
                        Case{3e-7, 3e-7, 3e-8, -1}}) {
    TSpinSetup s;
    BaselineTool::SetupSpin(s, c.v);
    EXPECT_NEAR(s.Minimum, c.minimum, 1e-12 * c.minimum) << c.v;
    EXPECT_NEAR(s.Increment, c.increment, 1e-12 * c.minimum) << c.v;
    EXPECT_EQ(s.Decimals, c.decimals) << c.v;
    EXPECT_NEAR(s.Value, 2 * c.minimum, 1e-12 * c.minimum) << c.v;
    // A value above the minimum stays; one below it is raised to it.
    s.Value = 10 * c.minimum;
    BaselineTool::SetupSpin(s, c.v);
    EXPECT_NEAR(s.Value, 10 * c.minimum, 1e-12 * c.minimum);
    s.Value = 0.5 * c.minimum;
    BaselineTool::SetupSpin(s, c.v);
    EXPECT_NEAR(s.Value, c.minimum, 1e-12 * c.minimum);
  }
  TSpinSetup untouched{7, 0.5, 3, 2};
  BaselineTool::SetupSpin(untouched, 0);
  EXPECT_EQ(untouched.Value, 7);
  EXPECT_EQ(untouched.Increment, 0.5);
  EXPECT_EQ(untouched.Minimum, 3);
  EXPECT_EQ(untouched.Decimals, 2);
  EXPECT_DOUBLE_EQ(BaselineTool::MinAreaStep(2, 1), 3);
  EXPECT_DOUBLE_EQ(BaselineTool::MinAreaStep(2, -1), 2 / 1.5);
  EXPECT_DOUBLE_EQ(BaselineTool::MinAreaStep(2, 2), 4.5);
}

TEST_F(BaselineToolTest, TheLimitsFollowThePointSpacing) {
  // 100 points over 0 .. 1: a mean spacing of 1/100.
  W.ShowItem(Plot(Ramp(100, 0, 1.0 / 99), TDoubleArray(100, 1.0)));
  B.CheckWidthLimits();
  EXPECT_NEAR(B.MinWidthSpin.Increment, 0.001, 1e-15);
  EXPECT_EQ(B.MinWidthSpin.Decimals, 3);
  EXPECT_NEAR(B.MinWidthSpin.Minimum, 0.01, 1e-15);
  EXPECT_NEAR(B.MinWidthSpin.Value, 0.02, 1e-15);
  EXPECT_NEAR(B.MaxWidthSpin.Value, 1, 1e-13);
  EXPECT_EQ(B.MaxWidthSpin.Decimals, 3);
  EXPECT_DOUBLE_EQ(W.MinWidth, B.MinWidthSpin.Value);
  EXPECT_DOUBLE_EQ(W.MaxWidth, B.MaxWidthSpin.Value);
  B.MaxWidthCheck = false;
  B.MinAreaCheck = false;
  B.MinWidthCheck = false;
  B.CheckWidthLimits();
  EXPECT_EQ(W.MaxWidth, 1.7e308);
  EXPECT_EQ(W.MinArea, 0);
  EXPECT_EQ(W.MinWidth, 0);
}

TEST_F(BaselineToolTest, WithoutAreaTheScanRecordsHeights) {
  TDoubleArray y(60, 0.0);
  y[29] = 3, y[30] = 8, y[31] = 3;
  W.ShowItem(Plot(Ramp(60), y));
  W.ZeroBaseline();
  B.MinAreaCheck = B.MinWidthCheck = B.MaxWidthCheck = false;
  W.Noise = 1;
  W.Options.NoiseMult = 1;
  B.PeakFind();
  ASSERT_EQ(W.NPeaks, 1);
  // The centroid of 3, 8, 3 over the points above half height.
  EXPECT_NEAR(W.PeakPositions[0], 30, 1e-12);
  const double area = W.PeakIntensities[0];
  EXPECT_GT(area, 8);
  B.Area = false;
  B.PeakFind();
  ASSERT_EQ(W.NPeaks, 1);
  EXPECT_EQ(W.PeakIntensities[0], 8);
}

TEST_F(BaselineToolTest, TheThreeOutputsOfTheLoadedPoints) {
  // Stored with x descending: every output is x ascending.
  TDoubleArray x = Ramp(8, 7, -1), y = Ramp(8, 8, -1);
  TExperimentalPlot* p = Plot(x, y);
  p->SetComment("scan notes");
  p->W = TDoubleArray(8, 0.1);
  W.ShowItem(p);
  W.FlatBaseline();
  std::fill(W.Baseline.begin(), W.Baseline.end(), 10.0);
  const std::string status = W.MethodStatus();
  for (int32_t method : {0, 1, 2}) {
    TExperimentalPlot* made = B.MakeNew(method);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetName(), std::string("scan-") + BaselineTool::MethodNames[size_t(method)]);
    EXPECT_EQ(made->GetComment(), "scan notes\nSubtract Baseline: " + status);
    ASSERT_EQ(made->NPoints(), 8);
    EXPECT_TRUE(made->W.empty());
    EXPECT_TRUE(made->WY.empty());
    for (int32_t i = 0; i < 8; ++i) {
      const double yi = i + 1; // the point at x = i
      const double expected = method == 0   ? yi - 10
                              : method == 1 ? -std::log10(yi / 10)
                                            : -std::log(yi / 10);
      EXPECT_EQ(made->X[size_t(i)], i);
      EXPECT_NEAR(made->Y[size_t(i)], expected, 1e-14) << method << " " << i;
    }
  }
  EXPECT_EQ(o->NPlots(), 4);
  EXPECT_EQ(W.Plot, p);
  EXPECT_GE(replots, 3);
}

TEST_F(BaselineToolTest, PointsWithoutALogarithmAreDroppedAndCounted) {
  // The baseline crosses zero at x = 4, the signal stays positive: three
  // ratios are negative and one is zero.
  TExperimentalPlot* p = Plot(Ramp(8), TDoubleArray(8, 2.0));
  W.ShowItem(p);
  W.FlatBaseline();
  for (int32_t i = 0; i < 8; ++i)
    W.Baseline[size_t(i)] = i - 4;
  for (int32_t method : {1, 2}) {
    LogCapture log;
    TExperimentalPlot* made = B.MakeNew(method);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(B.Dropped, 5);
    ASSERT_EQ(made->NPoints(), 3);
    for (double v : made->Y)
      EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(made->X, (TDoubleArray{5, 6, 7}));
    EXPECT_NE(log.Text().find("5 points"), std::string::npos) << log.Text();
  }
}

TEST_F(BaselineToolTest, OverwriteKeepsTheDisplayedPositions) {
  TExperimentalPlot* p = Plot(Ramp(10), Ramp(10, 20));
  p->SetParameter(TPlot::pFrequencyOffset, 0.5);
  W.ShowItem(p);
  const TDoubleArray shown = W.X;
  EXPECT_EQ(shown.front(), 0.5);
  W.FlatBaseline();
  std::fill(W.Baseline.begin(), W.Baseline.end(), 20.0);
  ASSERT_TRUE(B.Overwrite());
  EXPECT_TRUE(prompts.Asked.empty());
  ASSERT_EQ(p->NPoints(), 10);
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_DOUBLE_EQ(p->LocalFrequency(i), shown[size_t(i)]);
    EXPECT_DOUBLE_EQ(p->Y[size_t(i)], i);
  }
  // Part of the trace loaded, and standard deviations: the question comes
  // first, and No leaves the spectrum as it was.
  p->W = TDoubleArray(10, 0.1);
  W.ShowItem(p);
  W.ZeroBaseline();
  prompts.Answers = {false};
  EXPECT_FALSE(B.Overwrite());
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(p->W.size(), 10u);
}

TEST_F(BaselineToolTest, ALineListFromTheFoundPeaks) {
  TExperimentalPlot* p = Plot(Ramp(10), TDoubleArray(10, 0.0));
  W.ShowItem(p);
  W.PeakPositions = {2, 5, 7};
  W.PeakIntensities = {0.5, 1.5, 2.5};
  W.NPeaks = 3;
  TExperimentalPlot* list = B.MakeLineList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetName(), "scan-linelist");
  EXPECT_TRUE(list->IsLineList());
  EXPECT_EQ(list->X, (TDoubleArray{2, 5, 7}));
  EXPECT_EQ(list->Y, (TDoubleArray{0.5, 1.5, 2.5}));
  B.AssignArea = false;
  list = B.MakeLineList();
  EXPECT_EQ(list->Y, (TDoubleArray{1, 1, 1}));
}

TEST_F(BaselineToolTest, ALineListFromFittedPeaks) {
  W.ShowItem(Plot(Ramp(10), TDoubleArray(10, 0.0)));
  W.NPeaks = 3;
  W.GroupLoaded = true;
  W.PeakFits.assign(3, {});
  const double errors[] = {0.01, 0, -1};
  for (int32_t i = 0; i < 3; ++i) {
    PeakFinders::TPeakFitInfo& f = W.PeakFits[size_t(i)];
    f.Info.Centre = 2 + i;
    f.Info.Area = 10 + i;
    f.CentreError = errors[i];
    f.AreaError = 0.5;
    f.HasErrors = i != 1;
  }
  // Without errors: Hide Bad skips the peak without its fit flag.
  B.HideBad = true;
  TExperimentalPlot* list = B.MakeLineList();
  EXPECT_EQ(list->X, (TDoubleArray{2, 4}));
  EXPECT_EQ(list->Y, (TDoubleArray{10, 12}));
  EXPECT_TRUE(list->W.empty());
  // Without areas every line has intensity 1: a spectrum holds one per line.
  B.AssignArea = false;
  list = B.MakeLineList();
  EXPECT_EQ(list->Y, (TDoubleArray{1, 1}));
  // With errors only the line whose position error is positive, whether or
  // not bad peaks are hidden, and with all its columns.
  B.AssignArea = true;
  B.IncludeError = true;
  for (bool hide : {true, false}) {
    B.HideBad = hide;
    list = B.MakeLineList();
    EXPECT_EQ(list->X, (TDoubleArray{2})) << hide;
    EXPECT_EQ(list->W, (TDoubleArray{0.01})) << hide;
    EXPECT_EQ(list->Y, (TDoubleArray{10})) << hide;
    EXPECT_EQ(list->WY, (TDoubleArray{0.5})) << hide;
  }
}

TEST_F(BaselineToolTest, AppendingToALineList) {
  TExperimentalPlot* p = Plot(Ramp(11, 10), TDoubleArray(11, 0.0));
  TExperimentalPlot* notList = Plot(Ramp(3), Ramp(3));
  notList->SetName("trace");
  W.ShowItem(p);
  W.PeakPositions = {12, 15};
  W.PeakIntensities = {1, 2};
  W.NPeaks = 2;
  EXPECT_EQ(Message([&] { B.AppendToLineList(*notList, false); }), "trace is not a linelist");
  EXPECT_FALSE(B.AnyLineList());

  // Lines inside the loaded range 10 .. 20 give way to the new peaks.
  TExperimentalPlot* list = Plot({5, 11, 19, 25}, {7, 8, 9, 10}, true);
  EXPECT_TRUE(B.AnyLineList());
  list->SetSetting(TExperimentalPlot::sLastPoint, 2);
  replots = 0;
  B.AppendToLineList(*list, true);
  EXPECT_EQ(list->X, (TDoubleArray{5, 12, 15, 25}));
  EXPECT_EQ(list->Y, (TDoubleArray{7, 1, 2, 10}));
  EXPECT_EQ(list->GetSetting(TExperimentalPlot::sLastPoint), -1);
  EXPECT_EQ(replots, 1);

  // Kept lines without intensities get none (NaN, the missing value); an
  // empty list gets them.
  TExperimentalPlot* bare = Plot({30, 1}, {}, true);
  B.AppendToLineList(*bare, false);
  EXPECT_EQ(bare->X, (TDoubleArray{1, 12, 15, 30}));
  ASSERT_EQ(bare->Y.size(), 4u);
  for (double y : bare->Y)
    EXPECT_TRUE(std::isnan(y));
  TExperimentalPlot* empty = Plot({}, {}, true);
  B.AppendToLineList(*empty, true);
  EXPECT_EQ(empty->X, (TDoubleArray{12, 15}));
  EXPECT_EQ(empty->Y, (TDoubleArray{1, 2}));
}

} // namespace
