// The spectrum tools' workspace on overlays made in the test: loading a
// range (descending storage, the overlay's adjustments, dropped points,
// "to the end"), the local/plot index rule, noise and baselines against the
// peak finders called directly, the view commands, the vertical
// magnification, the peak scan on Gaussians of known centres, and the
// manual line addition.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "lutils/Units.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/PeakFinders.h"
#include "orvante/spectrum/SpectrumWorkspace.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/OverlayFixture.h"
#include "tests/orvante/TestShell.h"
#include "utils/UCompat.h"

namespace {

// Multiplying instead of adding up step by step keeps whole starts and steps exact, so the tests
// can compare whole arrays with EXPECT_EQ. Ramp(6, 3) is 3, 4, 5, 6, 7, 8.
TDoubleArray Ramp(int n, double start = 0, double step = 1) {
  TDoubleArray v;
  for (int i = 0; i < n; ++i)
    v.push_back(start + step * i);
  return v;
}

struct WorkspaceTest : TOverlayFixture {
  TSpectrumWorkspace W;
};

// The stored X runs from 10 down to 1, so points 2 to 7 hold 8 down to 3. The load turns them
// round: X becomes 3 to 8 and local index 0 stands for plot index 7.
TEST_F(WorkspaceTest, DescendingStorageMapsLocalIndicesFromTheEnd) {
  TExperimentalPlot* p = Plot(Ramp(10, 10, -1), Ramp(10, 100));
  p->SetSetting(TExperimentalPlot::sFirstPoint, 2);
  p->SetSetting(TExperimentalPlot::sLastPoint, 7);
  W.ShowItem(p);
  ASSERT_EQ(W.NPoints, 6);
  EXPECT_EQ(W.X, Ramp(6, 3));
  EXPECT_TRUE(W.Reversed);
  EXPECT_EQ(W.PlotIndex(0), 7);
  for (int32_t i = 0; i < W.NPoints; ++i) {
    EXPECT_EQ(W.LocalIndex(W.PlotIndex(i)), i);
    // Each loaded point is the stored point of its plot index.
    EXPECT_EQ(W.X[size_t(i)], p->X[size_t(W.PlotIndex(i))]);
    EXPECT_EQ(W.Y[size_t(i)], p->Y[size_t(W.PlotIndex(i))]);
  }
  const std::string readout = W.PointReadout(W.X[1]);
  EXPECT_EQ(readout, " Point: 6 (4)");
  // View limits are local indices, load limits are plot indices. On reversed data local 1 to 3 are
  // plot indices 6 to 4, and the pair has to come out in ascending order as 4 and 6.
  W.ViewFirst = 1;
  W.ViewLast = 3;
  ASSERT_TRUE(W.LoadVisibleHere());
  EXPECT_EQ(W.LoadFirst, 4);
  EXPECT_EQ(W.LoadLast, 6);
  EXPECT_EQ(W.X, Ramp(3, 4)) << "the points that were visible";
}

// The offset is added to X; on Y the baseline comes off before the scale is applied. Stored point
// 5 has Y 8, which loads as (8 - 1) * 2 = 14 at X 5.5. The NAN removes its point from both arrays,
// which leaves 7 of 8.
TEST_F(WorkspaceTest, LoadAppliesTheOverlaysAdjustmentsAndDropsMissingPoints) {
  TDoubleArray y = Ramp(8, 3);
  y[4] = NAN;
  TExperimentalPlot* p = Plot(Ramp(8), y);
  p->SetParameter(TPlot::pFrequencyOffset, 0.5);
  p->SetParameter(TExperimentalPlot::pBaseline, 1);
  p->SetParameter(TExperimentalPlot::pScale, 2);
  W.ShowItem(p);
  ASSERT_EQ(W.NPoints, 7);
  for (int32_t i = 0; i < 7; ++i) {
    const int32_t stored = i < 4 ? i : i + 1;
    EXPECT_DOUBLE_EQ(W.X[size_t(i)], stored + 0.5);
    EXPECT_DOUBLE_EQ(W.Y[size_t(i)], (stored + 3 - 1) * 2.0);
  }
  // Extra belongs to the stored point: after the dropped point 4 the kept
  // point 4 is stored point 5 and takes Extra[5].
  const TDoubleArray extra = Ramp(8, 0, 100);
  // Extra comes off last and is not scaled itself. Kept point 4 becomes 14 - 500 = -486; indexing
  // Extra by local number would give 14 - 400.
  ASSERT_TRUE(W.Load(extra));
  for (int32_t i = 0; i < 7; ++i) {
    const int32_t stored = i < 4 ? i : i + 1;
    EXPECT_DOUBLE_EQ(W.Y[size_t(i)], (stored + 3 - 1) * 2.0 - 100 * stored) << i;
  }
}

TEST_F(WorkspaceTest, LastPointMinusOneLoadsToTheEnd) {
  TExperimentalPlot* p = Plot(Ramp(100), Ramp(100));
  p->SetSetting(TExperimentalPlot::sLastPoint, -1);
  W.ShowItem(p);
  EXPECT_EQ(W.NPoints, 100);
  // Load takes both limits as inclusive, so 50 to 60 is 11 points. LoadAll then stores the
  // resolved last index 99, not the -1 of the setting.
  W.LoadFirst = 50;
  W.LoadLast = 60;
  ASSERT_TRUE(W.Load());
  EXPECT_EQ(W.NPoints, 11);
  ASSERT_TRUE(W.LoadAll());
  EXPECT_EQ(W.NPoints, 100);
  EXPECT_EQ(W.LoadLast, 99);
}

TEST_F(WorkspaceTest, VisibleInMainConvertsTheMainWindowsRange) {
  TExperimentalPlot* p = Plot(Ramp(100), Ramp(100));
  p->SetSetting(TExperimentalPlot::sLastPoint, -1);
  W.ShowItem(p);
  const double c = 29979.2458; // MHz per cm⁻¹
  // The limits come larger first and in MHz. They become 20.2 and 30.7 cm⁻¹ in order and are
  // widened outwards to the whole points 20 and 31, which is 12 points with both ends.
  ASSERT_TRUE(W.LoadVisibleInMain(30.7 * c, 20.2 * c, TResonanceUnits::MHz));
  EXPECT_EQ(W.LoadFirst, 20);
  EXPECT_EQ(W.LoadLast, 31);
  EXPECT_EQ(W.NPoints, 12);
  // Beyond the data the range is cut to the spectrum's own points.
  p->SetSetting(TExperimentalPlot::sFirstPoint, 5);
  p->SetSetting(TExperimentalPlot::sLastPoint, 40);
  ASSERT_TRUE(W.LoadVisibleInMain(-10, 70, TResonanceUnits::cm1));
  EXPECT_EQ(W.LoadFirst, 5);
  EXPECT_EQ(W.LoadLast, 40);
  // One point apart is no range: nothing changes.
  EXPECT_FALSE(W.LoadVisibleInMain(10.2, 10.7, TResonanceUnits::cm1));
  EXPECT_EQ(W.NPoints, 36);
}

TEST_F(WorkspaceTest, AFailedLoadKeepsNoPointsOfThePreviousSpectrum) {
  TExperimentalPlot* a = Plot(Ramp(50), Ramp(50));
  TExperimentalPlot* b = Plot(Ramp(20), Ramp(20));
  // First point 30 lies past the 20 points of b, so nothing can be loaded. Plot still moves to b,
  // and arrays left over from a would then pass for b's data.
  b->SetSetting(TExperimentalPlot::sFirstPoint, 30);
  W.ShowItem(a);
  W.FlatBaseline();
  ASSERT_EQ(W.NPoints, 50);
  W.ShowItem(b);
  EXPECT_EQ(W.Plot, b);
  EXPECT_EQ(W.NPoints, 0);
  EXPECT_TRUE(W.X.empty());
  EXPECT_TRUE(W.Y.empty());
  EXPECT_TRUE(W.Baseline.empty());
  // Two points are too few as well.
  b->SetSetting(TExperimentalPlot::sFirstPoint, 0);
  b->SetSetting(TExperimentalPlot::sLastPoint, 1);
  W.ShowItem(b);
  EXPECT_EQ(W.NPoints, 0);
  EXPECT_FALSE(W.StartPlot());
}

TEST_F(WorkspaceTest, NoiseIsThePeakFindersEstimate) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 0.1);
  TDoubleArray y;
  for (int i = 0; i < 300; ++i)
    y.push_back(1 + noise(rng));
  W.ShowItem(Plot(Ramp(300), y));
  double average = 0;
  // The literal arguments repeat the settings the workspace starts with, so a change of those
  // defaults has to be made here too. Both sides use the same y, so the equality is exact whatever
  // numbers the generator yields.
  const double expected =
      PeakFinders::EstimateNoise(false, y, average, false, 10, 3, 0.1, 1.0, 0, 299);
  EXPECT_EQ(W.Noise, expected);
  EXPECT_EQ(W.BaselineLevel, average);
  EXPECT_FALSE(W.NoiseText().empty());

  W.Options.NoiseWindow = 300;
  W.UpdateNoise();
  EXPECT_EQ(W.Noise, 0);
  EXPECT_EQ(W.NoiseText(), "");
}

TEST_F(WorkspaceTest, Baselines) {
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0, 0.05);
  TDoubleArray y;
  for (int i = 0; i < 5000; ++i)
    y.push_back(0.001 * i + noise(rng) + (i % 500 == 250 ? 5 : 0));
  W.ShowItem(Plot(Ramp(5000), y));
  // MakeFloatingBaseline takes the noise as input and changes it. The value is kept from before
  // SmoothBaseline so that the direct call below starts from the same estimate and not from the
  // updated one.
  const double noiseBefore = W.Noise;
  W.SmoothBaseline();
  double expectedNoise = noiseBefore;
  TDoubleArray expected;
  PeakFinders::MakeFloatingBaseline({}, expectedNoise, y, 100, 1.0, 10, false, false, false, 0,
                                    4999, expected);
  EXPECT_EQ(W.Baseline, expected);
  EXPECT_EQ(W.Noise, expectedNoise);
  EXPECT_TRUE(W.BaselineChanged);

  W.FlatBaseline();
  ASSERT_EQ(W.Baseline.size(), 5000u);
  for (double b : W.Baseline)
    ASSERT_EQ(b, W.BaselineLevel);
  W.ZeroBaseline();
  for (double b : W.Baseline)
    ASSERT_EQ(b, 0);
  W.ClearBaseline();
  EXPECT_TRUE(W.Baseline.empty());

  // 40 points: a window of 4 is too small; only the two flags change.
  W.ShowItem(Plot(Ramp(40), Ramp(40)));
  W.FlatBaseline();
  const TDoubleArray flat = W.Baseline;
  // Cleared so that the check after the throw shows that the failing call sets the flag again.
  W.BaselineChanged = false;
  EXPECT_THROW(W.SmoothBaseline(), EReportException);
  EXPECT_EQ(Message([&] { W.SmoothBaseline(); }), "Too few points to smooth");
  EXPECT_TRUE(W.BaselineChanged);
  EXPECT_EQ(W.BaselineLevel, 0);
  EXPECT_EQ(W.Baseline, flat);
  // A window of its own on no points at all.
  W.ShowItem(nullptr);
  W.Options.BaselineWindow = 10;
  EXPECT_THROW(W.SmoothBaseline(), EReportException);
  EXPECT_TRUE(W.Baseline.empty());
}

TEST_F(WorkspaceTest, ViewCommands) {
  W.ShowItem(Plot(Ramp(100), Ramp(100)));
  // From 10 to 30, left and right move the view by half its span, 10 points. Compress adds 10 at
  // each end and expand takes 5 off. For a single point half the span is 0, so compress has to
  // widen by at least one point, to 4 and 6.
  struct Case {
    const char* what;
    int32_t first, last;
    std::function<void(TSpectrumWorkspace&)> command;
    int32_t firstAfter, lastAfter;
  };
  const std::vector<Case> cases = {
      {"left", 10, 30, [](auto& w) { w.ViewLeft(); }, 0, 20},
      {"right", 10, 30, [](auto& w) { w.ViewRight(); }, 20, 40},
      {"compress", 10, 30, [](auto& w) { w.ViewCompress(); }, 0, 40},
      {"expand", 10, 30, [](auto& w) { w.ViewExpand(); }, 15, 25},
      {"compress one point", 5, 5, [](auto& w) { w.ViewCompress(); }, 4, 6},
      {"zoom without selection", 10, 30, [](auto& w) { w.ViewXZoom(false, 0, 0); }, 15, 25},
      {"zoom", 10, 30, [](auto& w) { w.ViewXZoom(true, 61.7, 42.2); }, 42, 62},
      {"all", 10, 30, [](auto& w) { w.ViewAll(); }, 0, 99},
  };
  for (const Case& c : cases) {
    W.ViewFirst = c.first;
    W.ViewLast = c.last;
    W.YMagnification = 3;
    c.command(W);
    EXPECT_EQ(W.ViewFirst, c.firstAfter) << c.what;
    EXPECT_EQ(W.ViewLast, c.lastAfter) << c.what;
    if (std::string(c.what) == "all") {
      EXPECT_EQ(W.YMagnification, 0);
    }
  }
  // The limits are in the wrong order and both lie outside 0 to 99. StartPlot has to repair them
  // before it derives ViewXMin and ViewXMax from them.
  W.ViewFirst = 200;
  W.ViewLast = -5;
  ASSERT_TRUE(W.StartPlot());
  EXPECT_EQ(W.ViewFirst, 0);
  EXPECT_EQ(W.ViewLast, 99);
  EXPECT_EQ(W.ViewXMin, 0);
  EXPECT_EQ(W.ViewXMax, 99);
}

TEST(WorkspaceScale, MagnificationKeepsTheBottomOrTheTop) {
  struct Case {
    int32_t m;
    double lo, hi;
  };
  for (const Case& c : {Case{0, 0, 8}, Case{-2, 6, 8}, Case{1, 0, 4}, Case{2, 0, 2}}) {
    // PlotVScale changes both limits in place and divides the span by 2 to the power |m|. A
    // positive m keeps the bottom, so 2 gives 0 to 2; a negative m keeps the top, so -2 gives 6 to
    // 8.
    double lo = 0, hi = 8;
    TSpectrumWorkspace::PlotVScale(lo, hi, c.m);
    EXPECT_EQ(lo, c.lo) << c.m;
    EXPECT_EQ(hi, c.hi) << c.m;
  }
}

// 20 Gaussians of FWHM 10 points, 200 points apart, height 1, on seeded noise.
struct TGaussians {
  static constexpr int N = 4200;
  static constexpr double Fwhm = 10;
  TDoubleArray X = Ramp(N), Y = TDoubleArray(N, 0.0);
  std::vector<double> Centres;
  explicit TGaussians(double sigmaNoise) {
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, sigmaNoise);
    // Turns the full width at half maximum into the standard deviation: 10 / 2.355 is about 4.25
    // points.
    const double s = Fwhm / (2 * std::sqrt(2 * std::log(2.0)));
    for (int k = 0; k < 20; ++k)
      Centres.push_back(150.3 + 200 * k);
    for (int i = 0; i < N; ++i) {
      for (double c : Centres)
        Y[size_t(i)] += std::exp(-0.5 * (i - c) * (i - c) / (s * s));
      Y[size_t(i)] += noise(rng);
    }
  }
};

TEST_F(WorkspaceTest, PeakScanFindsEveryGaussianByEitherRule) {
  const TGaussians g(0.02);
  for (bool zeroBaseline : {false, true}) {
    W.ShowItem(Plot(g.X, g.Y));
    // The threshold well clear of the noise, so that noise never splits a peak.
    W.Options.NoiseMult = 5;
    if (zeroBaseline) W.ZeroBaseline();
    W.StartPeakScan();
    // These limits are set after StartPeakScan, so they hold for the scan whatever the start puts
    // there. They are wide open, which leaves the threshold to decide.
    W.MinWidth = 0;
    W.MinArea = 0;
    W.MaxWidth = 1.7e308;
    while (W.MoveToNextPeak()) {
    }
    for (double c : g.Centres) {
      // Exactly one match within a point rules out a missed peak as well as a split one. Just the
      // first NPeaks entries are read, because the arrays may be longer.
      int found = 0;
      for (int32_t k = 0; k < W.NPeaks; ++k)
        if (std::fabs(W.PeakPositions[size_t(k)] - c) <= 1) ++found;
      EXPECT_EQ(found, 1) << "centre " << c << (zeroBaseline ? " rule B" : " rule A");
    }
    EXPECT_GE(W.PeakPositions.size(), size_t(W.NPeaks));
    EXPECT_EQ(W.PeakFits.size(), W.Peaks.size());
  }
}

TEST_F(WorkspaceTest, PeakScanEndsAtAPeakOnTheLastPointAndSkipsOneOnTheFirst) {
  TDoubleArray y(30, 0.0);
  y[0] = 9, y[1] = 3, y[2] = 1;     // centred on the first point
  y[13] = 4, y[14] = 8, y[15] = 4;  // an ordinary peak
  y[27] = 2, y[28] = 5, y[29] = 10; // centred on the last point
  W.ShowItem(Plot(Ramp(30), y));
  W.ZeroBaseline();
  W.StartPeakScan();
  W.ScanThreshold = 1;
  W.MaxWidth = 1.7e308;
  int calls = 0;
  // The peak on the first point returns true without a record, the one at 14 returns true with a
  // record, and the one on the last point ends the scan with false.
  while (W.MoveToNextPeak())
    ++calls;
  ASSERT_EQ(W.NPeaks, 1);
  EXPECT_EQ(W.Peaks[0].Peak, 14);
  EXPECT_EQ(W.LastPeakIndex, 14);
  EXPECT_EQ(calls, 2) << "the first-point peak is a candidate, not a record";

  // UseHeight: the intensity is the peak's greatest signal, not its area.
  W.StartPeakScan();
  W.ScanThreshold = 1;
  W.UseHeight = true;
  while (W.MoveToNextPeak()) {
  }
  // The second scan starts its records afresh, or there would be two. The intensity 8 is y[14];
  // adding up 4 + 8 + 4 would give 16.
  ASSERT_EQ(W.NPeaks, 1);
  EXPECT_EQ(W.PeakIntensities[0], 8);
}

TEST_F(WorkspaceTest, MethodStatusText) {
  W.Options.BaselineWindow = 0;
  W.Options.NoiseMult = 1;
  W.Options.NoiseWindow = 10;
  W.Noise = 0.5;
  // No item is shown in this test, so the text has to come from the options and Noise alone. The
  // exact match fixes the missing zero in ".5" and the leading line break.
  EXPECT_EQ(W.MethodStatus(),
            "\nBaseline Window = 0 Noise Multiplier = 1 Noise = .5; Noise Window = 10");
}

TEST_F(WorkspaceTest, MakeNewPlotJoinsTheCollection) {
  W.ShowItem(Plot(Ramp(10), Ramp(10)));
  TExperimentalPlot* made = W.MakeNewPlot("made", true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Owner(), o.get());
  EXPECT_EQ(made->GetName(), "made");
  EXPECT_TRUE(made->IsLineList());
}

TEST_F(WorkspaceTest, RightDragAddsTheCentreOfMassToTheActiveLineList) {
  TTestShell shell;
  shell.OnGlobalOverlays = [&] { return o.get(); };
  int replots = 0;
  shell.OnConsiderReplot = [&](bool limits, bool lines) {
    EXPECT_FALSE(limits);
    EXPECT_TRUE(lines);
    ++replots;
  };
  const TGaussians g(0);
  W.ShowItem(Plot(g.X, g.Y));
  const double c = g.Centres[3];
  EXPECT_EQ(Message([&] { W.AddLineFromSelection(c - 12, c + 12); }), "No overlay linelist");
  EXPECT_EQ(replots, 0);

  TExperimentalPlot* list = Plot({5000, 10}, {1, 2}, true);
  // Last point 1 ends the list at its two lines. The addition resets it to -1, so the third line
  // is not cut off. The list starts unsorted and ends in ascending X, with the new line between 10
  // and 5000.
  list->SetSetting(TExperimentalPlot::sLastPoint, 1);
  ASSERT_TRUE(W.AddLineFromSelection(c + 12, c - 12));
  ASSERT_EQ(list->X.size(), 3u);
  ASSERT_EQ(list->Y.size(), 3u);
  EXPECT_EQ(list->X[0], 10);
  EXPECT_NEAR(list->X[1], c, 1);
  EXPECT_EQ(list->X[2], 5000);
  EXPECT_GT(list->Y[1], 0);
  EXPECT_EQ(list->GetSetting(TExperimentalPlot::sLastPoint), -1);
  EXPECT_EQ(replots, 1);
  // Two points are no peak to measure.
  EXPECT_FALSE(W.AddLineFromSelection(c, c + 1));
  EXPECT_EQ(list->X.size(), 3u);
}

} // namespace
