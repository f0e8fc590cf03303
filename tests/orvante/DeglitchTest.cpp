// Glitch removal on the 9-point example (two spikes, threshold 50 %) and on
// overlays made in the test: spans with 0, 1 and 2 extra points, truncation,
// the threshold over a baseline, writing back in place and into a new
// spectrum, the questions and messages, aborting, and the write-back that
// keeps every untreated point where it was drawn.
#include <gtest/gtest.h>

#include <cmath>

#include "orvante/engine/Progress.h"
#include "orvante/spectrum/Deglitch.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/SpectrumWorkspace.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/OverlayFixture.h"
#include "tests/orvante/TestShell.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace {

// Used as X with start 0, it makes a point's position equal its index, so a test can look for a
// removed point by its X value.
TDoubleArray Ramp(int n, double start = 0) {
  TDoubleArray v;
  for (int i = 0; i < n; ++i)
    v.push_back(start + i);
  return v;
}

// The spikes stand at indices 2 and 6. Half of the highest value, 12, gives the threshold 6, which
// both exceed.
const TDoubleArray Example = {0, 0, 10, 0, 0, 0, 12, 0, 0};

// Lists the indices that RemoveGlitches(false) marked as NaN, which are the treated points.
std::vector<int32_t> NaNs(const TDoubleArray& y) {
  std::vector<int32_t> r;
  for (size_t i = 0; i < y.size(); ++i)
    if (std::isnan(y[i])) r.push_back(int32_t(i));
  return r;
}

// The order of the members matters: D is built on W, and scoped on prompts, so each must be
// declared after what it refers to. Destruction runs in reverse, so the scripted prompts outlive
// the scope that uses them.
struct DeglitchTest : TOverlayFixture {
  TSpectrumWorkspace W;
  TDeglitcher D{W};
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
};

TEST_F(DeglitchTest, TheExampleSpansAndCounts) {
  W.ShowItem(Plot(Ramp(9), Example));
  D.FindGlitches();
  EXPECT_EQ(W.ScanThreshold, 6);
  ASSERT_EQ(W.NPeaks, 2);
  EXPECT_EQ(D.GlitchIndex[0], 2);
  EXPECT_EQ(D.GlitchIndex[1], 6);
  struct Case {
    int32_t extra;
    std::vector<int32_t> treated;
  };
  // Extra widens each span on both sides, so 1 turns index 2 into 1 to 3. With 2 the spans would
  // be 0 to 4 and 4 to 8: they meet at 4, and the end points 0 and 8 are kept.
  for (const Case& c :
       {Case{0, {2, 6}}, Case{1, {1, 2, 3, 5, 6, 7}}, Case{2, {1, 2, 3, 4, 5, 6, 7}}}) {
    D.Extra = c.extra;
    // The result counts glitches, not points: it stays 2 even when seven points are treated.
    EXPECT_EQ(D.RemoveGlitches(false), 2) << c.extra;
    EXPECT_EQ(NaNs(D.DeglitchedY), c.treated) << c.extra;
    // The preview puts the treated points on the line between the kept ends.
    EXPECT_EQ(D.RemoveGlitches(true), 2);
    for (double y : D.DeglitchedY)
      EXPECT_EQ(y, 0) << c.extra;
  }
  // Extra is still 2 here, yet truncation changes just the spikes themselves, which are cut down
  // to the threshold.
  D.Truncate = true;
  D.FindGlitches();
  EXPECT_EQ(D.RemoveGlitches(true), 2);
  EXPECT_EQ(D.DeglitchedY, (TDoubleArray{0, 0, 6, 0, 0, 0, 6, 0, 0}));
}

TEST_F(DeglitchTest, ThePreviewBridgesOnAStraightLine) {
  // Spikes on a ramp: the bridged points land back on the ramp.
  TDoubleArray y = Ramp(9, 0);
  // The spikes become 22 and 30, so the threshold is 15. The ramp itself ends at 8 and stays below
  // it.
  y[2] += 20;
  y[6] += 24;
  W.ShowItem(Plot(Ramp(9), y));
  D.Extra = 1;
  D.FindGlitches();
  ASSERT_EQ(W.NPeaks, 2);
  EXPECT_EQ(D.RemoveGlitches(true), 2);
  for (int32_t i = 0; i < 9; ++i)
    EXPECT_DOUBLE_EQ(D.DeglitchedY[size_t(i)], i) << i;
}

TEST_F(DeglitchTest, TheThresholdOverABaseline) {
  W.ShowItem(Plot(Ramp(9), Example));
  W.FlatBaseline();
  std::fill(W.Baseline.begin(), W.Baseline.end(), 1.0);
  // Yo runs from -1 to 11: the threshold counts from 0 up.
  D.DetermineThreshold();
  EXPECT_DOUBLE_EQ(W.ScanThreshold, 0 + (11 - 0) * 0.5);
  // Now Yo runs from 2 to 14. The lowest value is above 0, so the percentage counts from there: 2
  // + 12 * 0.25 = 5.
  std::fill(W.Baseline.begin(), W.Baseline.end(), -2.0);
  D.ThresholdPercent = 25;
  D.DetermineThreshold();
  EXPECT_DOUBLE_EQ(W.ScanThreshold, 2 + (14 - 2) * 0.25);
}

TEST_F(DeglitchTest, OverwriteDropsTheGlitchesAndRecordsWhatItDid) {
  for (int32_t extra : {0, 2}) {
    TExperimentalPlot* p = Plot(Ramp(9), Example);
    p->SetComment("recorded");
    W.ShowItem(p);
    D.Extra = extra;
    // Taken before the call, since Overwrite changes the spectrum and the expected comment must
    // describe the state it started from.
    const std::string status = W.MethodStatus();
    // No Test first: Overwrite searches itself.
    ASSERT_TRUE(D.Overwrite());
    // Without extra points just the two spikes go, 9 - 2 = 7. With two, indices 1 to 7 go and the
    // two end points remain.
    EXPECT_EQ(p->NPoints(), extra == 0 ? 7 : 2);
    EXPECT_EQ(p->GetComment(), "recorded\nDeglitch: 2 removed, threshold=6 (50.00 %), " +
                                   std::to_string(extra) + " extra points; " + status);
    EXPECT_TRUE(prompts.Asked.empty());
  }
  // This plot has no comment of its own, so the recorded text begins with the line break.
  // VisibleOnly adds the search range, here the whole spectrum.
  TExperimentalPlot* p = Plot(Ramp(9), Example);
  W.ShowItem(p);
  D.Extra = 0;
  D.VisibleOnly = true;
  const std::string status = W.MethodStatus();
  ASSERT_TRUE(D.Overwrite());
  EXPECT_EQ(p->GetComment(), "\nDeglitch: 2 removed, threshold=6 (50.00 %), 0 extra points; "
                             "Search Range: 0-8 " +
                                 status);
}

TEST_F(DeglitchTest, MakeNewNamesTheResultAfterTheSpectrum) {
  for (bool truncate : {false, true}) {
    TExperimentalPlot* p = Plot(Ramp(9), Example);
    p->SetName("scan1");
    p->SetComment("original");
    W.ShowItem(p);
    D.Truncate = truncate;
    TExperimentalPlot* made = D.MakeNew();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetName(), truncate ? "scan1-truncated" : "scan1-deglitched");
    // The new plot joins the overlay that owns the source.
    EXPECT_EQ(made->Owner(), o.get());
    EXPECT_FALSE(made->IsLineList());
    // rfind with position 0 can match only at the start, so this tests the beginning of the
    // comment and leaves the settings after it open.
    EXPECT_EQ(
        made->GetComment().rfind(truncate ? "original\nTruncate: 2" : "original\nDeglitch: 2", 0),
        0u)
        << made->GetComment();
    // One extra point each side: points 0, 4 and 8 stay.
    EXPECT_EQ(made->NPoints(), truncate ? 9 : 3);
    EXPECT_EQ(p->Y, Example) << "the source stays";
  }
}

TEST_F(DeglitchTest, NothingToRemoveIsReportedAndChangesNothing) {
  TExperimentalPlot* flat = Plot(Ramp(20), TDoubleArray(20, 3.0));
  W.ShowItem(flat);
  EXPECT_FALSE(D.Overwrite());
  EXPECT_EQ(D.MakeNew(), nullptr);
  TExperimentalPlot* empty = Plot({}, {});
  W.ShowItem(empty);
  EXPECT_FALSE(D.Overwrite());
  W.ShowItem(nullptr);
  EXPECT_FALSE(D.Overwrite());
  // One message for each of the four calls: two on the flat plot, one on the empty plot and one
  // with no plot shown.
  EXPECT_EQ(prompts.Asked, std::vector<std::string>(4, "Inform: No glitches found"));
  EXPECT_EQ(flat->Y, TDoubleArray(20, 3.0));
  // Just the flat and the empty plot are there, so the failed MakeNew added none.
  EXPECT_EQ(o->NPlots(), 2);

  // The view ends before the first glitch: nothing is removed.
  prompts.Asked.clear();
  TExperimentalPlot* p = Plot(Ramp(9), Example);
  W.ShowItem(p);
  // A glitch counts as visible from its left neighbour on.
  W.ViewFirst = 0;
  // The first spike is at 2 and its left neighbour at 1, so a view that ends at 0 stops one point
  // short.
  W.ViewLast = 0;
  D.VisibleOnly = true;
  EXPECT_FALSE(D.Overwrite());
  EXPECT_EQ(prompts.Asked, std::vector<std::string>{"Inform: No glitches found"});
  EXPECT_EQ(p->Y, Example);
}

TEST_F(DeglitchTest, TruncationKeepsToTheViewWhenAsked) {
  TExperimentalPlot* p = Plot(Ramp(9), Example);
  W.ShowItem(p);
  W.ViewFirst = 0;
  W.ViewLast = 4;
  D.Truncate = true;
  D.VisibleOnly = true;
  ASSERT_TRUE(D.Overwrite());
  // The spike at 6 lies outside the view and keeps its 12, but it still sets the threshold: from
  // the visible maximum of 10 the cut would be at 5, not 6.
  EXPECT_EQ(p->Y, (TDoubleArray{0, 0, 6, 0, 0, 0, 12, 0, 0}));
}

TEST_F(DeglitchTest, OverwriteSearchesTheSpectrumItWritesTo) {
  TDoubleArray yb(9, 0.0);
  yb[4] = 20;
  TExperimentalPlot* a = Plot(Ramp(9), Example);
  TExperimentalPlot* b = Plot(Ramp(9), yb);
  W.ShowItem(a);
  // Leaves the two peaks of a in the workspace. Overwrite on b must not reuse them, or it would
  // drop points 2 and 6 of b instead of its spike at 4.
  D.Test();
  ASSERT_EQ(W.NPeaks, 2);
  W.ShowItem(b);
  D.Extra = 0;
  ASSERT_TRUE(D.Overwrite());
  EXPECT_EQ(b->NPoints(), 8);
  EXPECT_EQ(std::count(b->X.begin(), b->X.end(), 4.0), 0) << "b's own glitch went";
  EXPECT_EQ(a->Y, Example);
}

TEST_F(DeglitchTest, AFailedLoadLeavesNothingToWrite) {
  TExperimentalPlot* a = Plot(Ramp(50), TDoubleArray(50, 0.0));
  a->Y[20] = 30;
  TExperimentalPlot* b = Plot(Ramp(9), Example);
  // The first point lies beyond the 9 points of b, so nothing can be loaded. The peak found in a
  // must not be applied to b in its place.
  b->SetSetting(TExperimentalPlot::sFirstPoint, 40);
  W.ShowItem(a);
  D.Test();
  W.ShowItem(b);
  EXPECT_FALSE(D.Overwrite());
  EXPECT_EQ(prompts.Asked, std::vector<std::string>{"Inform: No glitches found"});
  EXPECT_EQ(b->Y, Example);
  EXPECT_EQ(b->X, Ramp(9));
}

TEST_F(DeglitchTest, WritingBackKeepsEveryUntreatedPointWhereItWasDrawn) {
  TDoubleArray y = Example;
  for (double& v : y)
    v += 1;
  TExperimentalPlot* p = Plot(Ramp(9), y);
  p->SetParameter(TPlot::pFrequencyOffset, 0.5);
  p->SetParameter(TExperimentalPlot::pBaseline, 1);
  p->SetParameter(TExperimentalPlot::pScale, 3);
  // Positions and intensities are noted before the write, without the two spikes, because the
  // indices shift afterwards: old point 3 becomes 2 and old point 8 becomes 6.
  std::vector<std::pair<double, double>> drawn;
  for (int32_t i = 0; i < 9; ++i)
    if (i != 2 && i != 6)
      drawn.emplace_back(p->LocalFrequency(i), p->AdjustIntensity(y[size_t(i)]));
  W.ShowItem(p);
  D.Extra = 0;
  ASSERT_TRUE(D.Overwrite());
  ASSERT_EQ(p->NPoints(), 7);
  for (int32_t i = 0; i < 7; ++i) {
    // Compared as drawn, through the plot's own offset, baseline and scale, so a correction
    // applied twice or lost in writing back would show.
    EXPECT_DOUBLE_EQ(p->LocalFrequency(i), drawn[size_t(i)].first) << i;
    EXPECT_DOUBLE_EQ(p->AdjustIntensity(p->Y[size_t(i)]), drawn[size_t(i)].second) << i;
  }
}

TEST_F(DeglitchTest, OverwriteAsksBeforeLosingPointsOrDeviations) {
  for (bool yes : {false, true}) {
    TExperimentalPlot* p = Plot(Ramp(9), Example);
    // These are the standard deviations of the plot, not the workspace W of the fixture. Having
    // them is what makes Overwrite ask here; the same data without them is overwritten with no
    // question.
    p->W = TDoubleArray(9, 0.1);
    W.ShowItem(p);
    D.Extra = 0;
    prompts.Asked.clear();
    prompts.Answers = {yes};
    EXPECT_EQ(D.Overwrite(), yes);
    EXPECT_EQ(prompts.Asked,
              std::vector<std::string>{"ConfirmYesNo: Overwrite scan with the 9 loaded points? Its "
                                       "other points and standard deviations are lost."});
    EXPECT_EQ(p->NPoints(), yes ? 7 : 9);
    EXPECT_EQ(p->W.empty(), yes);
  }
}

TEST_F(DeglitchTest, AnAbortLeavesEverySpectrumAsItWas) {
  // Enough glitches for the display to come due (it waits its first second).
  TDoubleArray y(400, 0.0);
  // The heights run from 10 to 29, so the threshold is 14.5 and the 15 spikes from height 15 up
  // count as glitches.
  for (int k = 0; k < 20; ++k)
    y[size_t(5 + 20 * k)] = 10 + k;
  TExperimentalPlot* p = Plot(Ramp(400), y);
  W.ShowItem(p);
  D.Extra = 0;
  int64_t now = 0;
  Progress::ResetProgress();
  const int32_t level = Progress::Level();
  // Each reading moves the clock on by 500, so the display comes due without any real waiting.
  Progress::SetClock([&] { return now += 500; }, 1000.0);
  Progress::SetView({[&](const std::string& name, const std::string&, int32_t, int32_t at) {
                       EXPECT_EQ(name, "Removing glitches");
                       // The abort is raised from within the progress display, when the removal is
                       // already under way, so partial results exist that must not reach the plot.
                       if (at >= 2) Worker::Aborted = true;
                     },
                     nullptr});
  EXPECT_THROW(D.Overwrite(), EAbort);
  EXPECT_EQ(Progress::Level(), level) << "the stage is closed";
  EXPECT_EQ(p->Y, y);
  EXPECT_EQ(o->NPlots(), 1);
  Progress::ResetProgress();
  // The clock and the view capture locals of this test by reference, so both must be replaced
  // before it returns.
  Progress::SetClock(nullptr, 0);
  Progress::SetView({});
}

TEST(DeglitchThreshold, ArrowSteps) {
  struct Case {
    double old;
    int32_t direction;
    double expected;
  };
  // The proposed step of 2 is scaled down for small values: 0.3 moves by 0.02 and 2 by 0.2, while
  // 2.2 takes the full step. Going down from 1, the proposal would be -1, but the result is 0.8
  // and stays positive.
  for (const Case& c : {Case{0.3, 1, 0.32}, Case{2, 1, 2.2}, Case{2.2, 1, 4.2}, Case{1, -1, 0.8}}) {
    const double proposed = c.old + c.direction * 2;
    EXPECT_NEAR(TDeglitcher::ThresholdStep(c.old, proposed, c.direction, 2), c.expected, 1e-12)
        << c.old;
  }
}

} // namespace
