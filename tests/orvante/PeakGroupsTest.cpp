// Peak groups over hand-made records: the overlap grouping and its
// statuses, the twenty quantities of a peak, the group readout, the
// write-back of a refitted group with more or fewer peaks, and the
// fitted-peak display and its region marking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "orvante/spectrum/PeakGroups.h"
#include "orvante/spectrum/SpectrumWorkspace.h"

namespace {

using PeakFinders::TPeakFitInfo;
using PeakFinders::TPeakInfo;
using PeakGroups::TPeakAxis;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Points at x = 0, 0.1, ... and one record per (position, width, area).
struct TPeaks {
  TSpectrumWorkspace W;
  explicit TPeaks(int32_t points = 1001) {
    for (int32_t i = 0; i < points; ++i) {
      W.X.push_back(0.1 * i);
      W.Y.push_back(0);
    }
    W.NPoints = points;
    W.LoadFirst = 0;
    W.LoadLast = points - 1;
  }
  void Add(double x, double width, double area) {
    TPeakInfo p;
    p.Centre = x;
    p.Width = width;
    p.Area = area;
    p.Peak = W.ClosestLocal(x);
    p.First = W.ClosestLocal(x - width);
    p.Last = W.ClosestLocal(x + width);
    W.Peaks.push_back(p);
    TPeakFitInfo f;
    f.Info = p;
    W.PeakFits.push_back(f);
    W.PeakPositions.push_back(x);
    W.PeakIntensities.push_back(area);
    W.NPeaks = int32_t(W.Peaks.size());
  }
  // The whole grouping of "Peak Fit": the loadable groups as [first, end).
  std::vector<std::pair<int32_t, int32_t>> Group(double minWidth, double minArea) {
    std::vector<std::pair<int32_t, int32_t>> loaded;
    int32_t end = 0, number = 0, first = 0;
    while (end < W.NPeaks)
      if (PeakGroups::MoveToNextGroup(W, minWidth, minArea, end, number, first))
        loaded.emplace_back(first, end);
    return loaded;
  }
  std::vector<int32_t> Groups() const {
    std::vector<int32_t> g;
    for (int32_t i = 0; i < W.NPeaks; ++i)
      g.push_back(W.PeakFits[size_t(i)].IntTag);
    return g;
  }
  std::vector<int32_t> Statuses() const {
    std::vector<int32_t> s;
    for (int32_t i = 0; i < W.NPeaks; ++i)
      s.push_back(W.PeakFits[size_t(i)].ShortTag);
    return s;
  }
};

TEST(PeakGrouping, OverlapRunsTooSmallPeaksAndStatuses) {
  struct Case {
    const char* what;
    std::vector<double> x, width, area;
    double minWidth, minArea;
    std::vector<std::pair<int32_t, int32_t>> loaded;
    std::vector<int32_t> groups, statuses;
  };
  const std::vector<Case> cases = {
      {"1.0 apart, widths 0.4 + 0.7 = 1.1 overlap",
       {10, 11},
       {0.4, 0.7},
       {1, 1},
       0,
       0,
       {{0, 2}},
       {0, 0},
       {0, 0}},
      {"1.0 apart, widths 0.4 + 0.5 = 0.9 do not",
       {10, 11},
       {0.4, 0.5},
       {1, 1},
       0,
       0,
       {{0, 1}, {1, 2}},
       {0, 1},
       {0, 0}},
      {"a small area splits a run and is never loaded",
       {10, 10.5, 11, 11.5},
       {0.4, 0.4, 0.4, 0.4},
       {5, 5, 0.5, 5},
       0.1,
       1,
       {{0, 2}, {3, 4}},
       {0, 0, 1, 2},
       {0, 0, 1, 0}},
      {"a too-small start is a group of its own",
       {10, 10.5},
       {0.05, 0.4},
       {5, 5},
       0.1,
       1,
       {{1, 2}},
       {0, 1},
       {2, 0}},
      {"a run of three then a lone peak",
       {10, 10.5, 11, 20},
       {0.4, 0.4, 0.4, 0.4},
       {1, 1, 1, 1},
       0,
       0,
       {{0, 3}, {3, 4}},
       {0, 0, 0, 1},
       {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TPeaks p;
    for (size_t i = 0; i < c.x.size(); ++i)
      p.Add(c.x[i], c.width[i], c.area[i]);
    p.W.PeakFits[0].HasErrors = true;
    EXPECT_EQ(p.Group(c.minWidth, c.minArea), c.loaded) << c.what;
    EXPECT_EQ(p.Groups(), c.groups) << c.what;
    EXPECT_EQ(p.Statuses(), c.statuses) << c.what;
    EXPECT_TRUE(p.W.GroupLoaded);
    EXPECT_FALSE(p.W.PeakFits[0].HasErrors) << "grouping clears the fit flags";
  }
}

TEST(PeakGrouping, OverlapGroupOnDemandLeavesTheRecordsAlone) {
  // Ten peaks in five separated pairs, nothing grouped yet (all group 0).
  TPeaks p;
  for (int k = 0; k < 5; ++k) {
    p.Add(10 + 10 * k, 0.4, 1);
    p.Add(10.5 + 10 * k, 0.4, 1);
  }
  int32_t first = -1, end = -1;
  EXPECT_TRUE(PeakGroups::OverlapGroup(p.W, 3, 0, 0, first, end));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(end, 4);
  EXPECT_TRUE(PeakGroups::OverlapGroup(p.W, 8, 0, 0, first, end));
  EXPECT_EQ(first, 8);
  EXPECT_EQ(end, 10);
  EXPECT_FALSE(p.W.GroupLoaded);
  EXPECT_EQ(p.Groups(), std::vector<int32_t>(10, 0));
  // A too-small peak is its own group and cannot be fitted.
  p.W.PeakFits[5].Info.Area = 0.1;
  EXPECT_FALSE(PeakGroups::OverlapGroup(p.W, 5, 0, 0.5, first, end));
  EXPECT_EQ(first, 5);
  EXPECT_EQ(end, 6);
  // The same groups as "Peak Fit" cuts.
  EXPECT_TRUE(PeakGroups::OverlapGroup(p.W, 4, 0, 0.5, first, end));
  EXPECT_EQ(first, 4);
  EXPECT_EQ(end, 5);
}

TEST(PeakQuantities, EveryAxisFromTheRecords) {
  TPeaks p;
  p.Add(1, 0.5, 10);
  p.Add(2, 0.5, 10);
  p.Add(3, 0.5, 10);
  p.Add(4, 0.5, 10);
  for (int32_t i : {0, 1, 2})
    p.W.PeakFits[size_t(i)].IntTag = 7;
  TPeakFitInfo& f = p.W.PeakFits[1];
  f.Info.Centre = 2.25;
  f.Info.Width = 0.3;
  f.Info.Area = 12;
  f.Info.Background = -0.5;
  f.CentreError = 0.01;
  f.WidthError = 0.02;
  f.AreaError = 0.4;
  f.BackgroundError = 0.05;
  f.FitError = 0.7;
  f.ShortTag = 4;
  TPeakInfo& c = p.W.Peaks[1];
  c.Centre = 2;
  c.Width = 0.5;
  c.Area = 10;
  c.Background = 0.25;
  struct Case {
    TPeakAxis axis;
    double y, err;
  };
  const Case cases[] = {
      {TPeakAxis::paPosition, 2.25, 0.01},  {TPeakAxis::paPositionErr, 0.01, 0},
      {TPeakAxis::paArea, 12, 0.4},         {TPeakAxis::paAreaErr, 0.4, 0},
      {TPeakAxis::paGaussian, 0.3, 0.02},   {TPeakAxis::paGaussianErr, 0.02, 0},
      {TPeakAxis::paLorentzian, 0.3, 0.02}, {TPeakAxis::paLorentzianErr, 0.02, 0},
      {TPeakAxis::paBaseLine, -0.5, 0.05},  {TPeakAxis::paBaseLineErr, 0.05, 0},
      {TPeakAxis::paErr, 0.7, 0},           {TPeakAxis::paNumber, 1, 0},
      {TPeakAxis::paGroup, 7, 0},           {TPeakAxis::paGroupSize, 3, 0},
      {TPeakAxis::paStatus, 4, 0},          {TPeakAxis::paCofMPos, 2, 0},
      {TPeakAxis::paCofMArea, 10, 0},       {TPeakAxis::paCofMWidth, 0.5, 0},
      {TPeakAxis::paCofMBaseline, 0.25, 0}, {TPeakAxis::paPosCofMPos, 0.25, 0},
  };
  ASSERT_EQ(std::size(cases), size_t(PeakGroups::PeakAxisCount));
  for (const Case& k : cases) {
    double y = -1, err = -1;
    const std::string name = PeakGroups::AxisName(k.axis);
    ASSERT_TRUE(PeakGroups::GetVal(p.W, 1, y, err, k.axis, false)) << name;
    EXPECT_DOUBLE_EQ(y, k.y) << name;
    EXPECT_DOUBLE_EQ(err, k.err) << name;
    // The log carries the error to the upper end of the bar.
    if (k.y > 0) {
      ASSERT_TRUE(PeakGroups::GetVal(p.W, 1, y, err, k.axis, true)) << name;
      EXPECT_NEAR(y, std::log10(k.y), 1e-14) << name;
      EXPECT_NEAR(err, std::log10(k.y + k.err) - std::log10(k.y), 1e-14) << name;
    } else {
      EXPECT_FALSE(PeakGroups::GetVal(p.W, 1, y, err, k.axis, true)) << name;
    }
  }
}

TEST(PeakQuantities, InvalidValuesAndErrors) {
  TPeaks p;
  p.Add(1, 0.5, 10);
  TPeakFitInfo& f = p.W.PeakFits[0];
  double y = 0, err = 0;
  // An error axis needs a positive value; a value axis takes 0 and below.
  f.AreaError = 0;
  EXPECT_FALSE(PeakGroups::GetVal(p.W, 0, y, err, TPeakAxis::paAreaErr, false));
  f.AreaError = -1;
  EXPECT_FALSE(PeakGroups::GetVal(p.W, 0, y, err, TPeakAxis::paAreaErr, false));
  f.Info.Background = 0;
  EXPECT_TRUE(PeakGroups::GetVal(p.W, 0, y, err, TPeakAxis::paBaseLine, false));
  // Not finite: no value; a non-finite error of a valid value is 0.
  for (double bad : {NaN, Inf, -Inf}) {
    f.Info.Area = bad;
    EXPECT_FALSE(PeakGroups::GetVal(p.W, 0, y, err, TPeakAxis::paArea, false)) << bad;
    f.Info.Area = 3;
    f.AreaError = bad;
    ASSERT_TRUE(PeakGroups::GetVal(p.W, 0, y, err, TPeakAxis::paArea, false)) << bad;
    EXPECT_EQ(err, 0) << bad;
  }
  // Log of a value at or below 0.
  f.Info.Area = -2;
  EXPECT_TRUE(PeakGroups::GetVal(p.W, 0, y, err, TPeakAxis::paArea, false));
  EXPECT_FALSE(PeakGroups::GetVal(p.W, 0, y, err, TPeakAxis::paArea, true));
  EXPECT_FALSE(PeakGroups::GetVal(p.W, 1, y, err, TPeakAxis::paArea, false)) << "no such peak";
}

TEST(PeakQuantities, AxesWhoseMissingValuesSitLow) {
  const std::vector<TPeakAxis> low = {TPeakAxis::paArea,       TPeakAxis::paGaussian,
                                      TPeakAxis::paLorentzian, TPeakAxis::paBaseLine,
                                      TPeakAxis::paCofMArea,   TPeakAxis::paCofMWidth};
  for (int32_t i = 0; i < PeakGroups::PeakAxisCount; ++i) {
    const auto axis = TPeakAxis(i);
    const bool expected = std::find(low.begin(), low.end(), axis) != low.end();
    EXPECT_EQ(PeakGroups::BadPeakAxisAtMin(axis), expected) << PeakGroups::AxisName(axis);
  }
}

TEST(PeakReadout, GroupPositionSizeAndNumber) {
  TPeaks p;
  for (int i = 0; i < 20; ++i)
    p.Add(1 + i, 0.3, 1);
  // Groups: 0..14 one per peak, then 15..18 group 3 (a later group number
  // repeated), 19 group 4.
  for (int32_t i = 0; i < 15; ++i)
    p.W.PeakFits[size_t(i)].IntTag = i % 2;
  for (int32_t i = 15; i < 19; ++i)
    p.W.PeakFits[size_t(i)].IntTag = 3;
  p.W.PeakFits[19].IntTag = 4;
  int32_t first = 0, last = 0;
  EXPECT_EQ(PeakGroups::FindGroup(p.W, 16, first, last), 3);
  EXPECT_EQ(first, 15);
  EXPECT_EQ(last, 19);
  EXPECT_EQ(PeakGroups::PeakReadout(p.W, 16), " #16") << "without loaded fits";
  p.W.GroupLoaded = true;
  EXPECT_EQ(PeakGroups::PeakReadout(p.W, 16), " #3.2/4 (17)");
  EXPECT_EQ(PeakGroups::PeakReadout(p.W, 19), " #4.1/1 (20)");
  EXPECT_EQ(PeakGroups::PeakReadout(p.W, -1), "");
}

// The fitter's peaks for a write-back: positions and areas.
struct TFitterPeaks {
  std::vector<double> x, area;
  int16_t status = 5;
  PeakGroups::TGetFit Getter() const {
    return [this](int32_t k, TPeakFitInfo& f) {
      f.Info.Centre = x[size_t(k)];
      f.Info.Area = area[size_t(k)];
      f.Info.Width = 0.2;
      f.HasErrors = true;
      f.CentreError = 0.001;
      f.ShortTag = status;
    };
  }
};

// Six peaks 1.0 apart from x = 10 into p; the group 2..3 was loaded.
void SixPeaks(TPeaks& p) {
  for (int i = 0; i < 6; ++i)
    p.Add(10 + i, 0.3, 1 + i);
  for (int32_t i = 0; i < 6; ++i)
    p.W.PeakFits[size_t(i)].IntTag = i < 2 ? i : i < 4 ? 2 : i - 1;
  p.W.GroupLoaded = true;
  p.W.GroupFirst = 2;
  p.W.GroupEnd = 4;
}

TEST(PeakGroupWriteBack, OneMorePeakMovesTheLaterRecordsUp) {
  TPeaks p;
  SixPeaks(p);
  const TDoubleArray positions = p.W.PeakPositions, intensities = p.W.PeakIntensities;
  // Given unsorted: the sort puts the new peak at its place.
  const TFitterPeaks fitted{{13.1, 11.9, 12.4}, {30, 10, 20}};
  // The fitter loaded plot indices 115 .. 135 (x 11.5 .. 13.5).
  PeakGroups::UnloadGroup(p.W, 3, fitted.Getter(), 115, 135);
  ASSERT_EQ(p.W.NPeaks, 7);
  const std::vector<double> expected = {10, 11, 11.9, 12.4, 13.1, 14, 15};
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_DOUBLE_EQ(p.W.PeakFits[size_t(i)].Info.Centre, expected[size_t(i)]) << i;
    EXPECT_DOUBLE_EQ(p.W.Peaks[size_t(i)].Centre, expected[size_t(i)]) << i;
  }
  // Later records moved whole (area 5 and 6, their groups).
  EXPECT_DOUBLE_EQ(p.W.PeakFits[5].Info.Area, 5);
  EXPECT_EQ(p.W.PeakFits[5].IntTag, 3);
  EXPECT_EQ(p.W.PeakFits[6].IntTag, 4);
  EXPECT_DOUBLE_EQ(p.W.PeakFits[3].Info.Area, 20);
  for (int32_t i = 2; i < 5; ++i) {
    EXPECT_EQ(p.W.PeakFits[size_t(i)].ShortTag, 5);
    EXPECT_TRUE(p.W.PeakFits[size_t(i)].HasErrors);
    EXPECT_EQ(p.W.PeakFits[size_t(i)].IntTag, 2) << "the group keeps its number";
  }
  // Windows: the outer ends from the fitter's range, the inner ones the
  // integer mean of neighbouring centre indices (119, 124, 131).
  const PeakFinders::TPeakInfo &a = p.W.PeakFits[2].Info, &b = p.W.PeakFits[3].Info,
                               &c = p.W.PeakFits[4].Info;
  EXPECT_EQ(a.Peak, 119);
  EXPECT_EQ(b.Peak, 124);
  EXPECT_EQ(c.Peak, 131);
  EXPECT_EQ(a.First, 115);
  EXPECT_EQ(a.Last, 121);
  EXPECT_EQ(b.First, 121);
  EXPECT_EQ(b.Last, 127);
  EXPECT_EQ(c.First, 127);
  EXPECT_EQ(c.Last, 135);
  EXPECT_EQ(p.W.Peaks[2].Last, 121);
  EXPECT_EQ(p.W.Peaks[3].First, 121);
  // The scan's positions and intensities are not the fits'.
  for (size_t i = 0; i < positions.size(); ++i) {
    EXPECT_EQ(p.W.PeakPositions[i], positions[i]);
    EXPECT_EQ(p.W.PeakIntensities[i], intensities[i]);
  }
  EXPECT_EQ(p.W.GroupEnd, 5) << "a second write replaces the same records";
  PeakGroups::UnloadGroup(p.W, 3, fitted.Getter(), 115, 135);
  EXPECT_EQ(p.W.NPeaks, 7);
  EXPECT_DOUBLE_EQ(p.W.PeakFits[5].Info.Centre, 14);
}

TEST(PeakGroupWriteBack, OneFewerMovesThemDownAndNoGroupDoesNothing) {
  TPeaks p;
  SixPeaks(p);
  const TFitterPeaks fitted{{12.5}, {7}};
  PeakGroups::UnloadGroup(p.W, 1, fitted.Getter(), 115, 135);
  ASSERT_EQ(p.W.NPeaks, 5);
  const std::vector<double> expected = {10, 11, 12.5, 14, 15};
  for (int32_t i = 0; i < 5; ++i)
    EXPECT_DOUBLE_EQ(p.W.PeakFits[size_t(i)].Info.Centre, expected[size_t(i)]) << i;
  EXPECT_DOUBLE_EQ(p.W.Peaks[3].Area, 5);
  EXPECT_EQ(p.W.PeakFits[2].Info.First, 115);
  EXPECT_EQ(p.W.PeakFits[2].Info.Last, 135);
  EXPECT_EQ(p.W.PeakFits[2].Info.Peak, 125);

  for (int32_t end : {0, -1}) {
    TPeaks q;
    SixPeaks(q);
    q.W.GroupEnd = end;
    PeakGroups::UnloadGroup(q.W, 1, fitted.Getter(), 115, 135);
    EXPECT_EQ(q.W.NPeaks, 6);
    EXPECT_DOUBLE_EQ(q.W.PeakFits[2].Info.Centre, 12);
  }
}

TEST(PeakGroupWriteBack, ReversedSpectrumWindowsInLocalIndices) {
  TPeaks p;
  SixPeaks(p);
  // Stored with x descending: plot index = LoadLast - local.
  p.W.Reversed = true;
  p.W.LoadFirst = 0;
  p.W.LoadLast = 1000;
  const TFitterPeaks fitted{{12, 13}, {1, 1}};
  // Plot indices 865 .. 885 are local 115 .. 135.
  PeakGroups::UnloadGroup(p.W, 2, fitted.Getter(), 865, 885);
  EXPECT_EQ(p.W.PeakFits[2].Info.First, 115);
  EXPECT_EQ(p.W.PeakFits[3].Info.Last, 135);
  EXPECT_EQ(p.W.PeakFits[2].Info.Last, 125);
  EXPECT_EQ(p.W.PeakFits[3].Info.First, 125);
}

TEST(FitInfoDisplay, RangesEdgesAndMarks) {
  TPeaks p;
  for (int i = 0; i < 4; ++i)
    p.Add(10 + i, 0.3, 10 * (i + 1));
  // Without fits the centre-of-mass quantity stands in.
  PeakGroups::TFitInfoPlot plot =
      PeakGroups::FitInfoPoints(p.W, TPeakAxis::paAreaErr, false, false, 0, 100);
  EXPECT_EQ(plot.Axis, TPeakAxis::paCofMArea);
  EXPECT_DOUBLE_EQ(plot.Min, 0) << "an area range reaches down to 0";
  EXPECT_DOUBLE_EQ(plot.Max, 40);

  p.W.GroupLoaded = true;
  for (int32_t i = 0; i < 4; ++i) {
    p.W.PeakFits[size_t(i)].AreaError = 0.5 * (i + 1);
    p.W.PeakFits[size_t(i)].HasErrors = true;
  }
  p.W.PeakFits[1].AreaError = 0; // no valid "Area Err"
  plot = PeakGroups::FitInfoPoints(p.W, TPeakAxis::paAreaErr, false, false, 0, 100);
  EXPECT_EQ(plot.Axis, TPeakAxis::paAreaErr);
  EXPECT_DOUBLE_EQ(plot.Min, 0.5) << "the missing value does not widen the range";
  EXPECT_DOUBLE_EQ(plot.Max, 2);
  ASSERT_EQ(plot.Points.size(), 4u);
  EXPECT_EQ(plot.Points[1].Index, 1);
  EXPECT_DOUBLE_EQ(plot.Points[1].Y, 2) << "drawn at the top";
  EXPECT_EQ(plot.Points[1].Mark, 2);
  EXPECT_EQ(plot.Points[0].Mark, 1);
  plot = PeakGroups::FitInfoPoints(p.W, TPeakAxis::paAreaErr, false, true, 0, 100);
  ASSERT_EQ(plot.Points.size(), 3u);
  EXPECT_EQ(plot.Points[1].Index, 2);

  // On "Area" with errors: the range holds the bars and reaches 0; only
  // the peaks in view count.
  plot = PeakGroups::FitInfoPoints(p.W, TPeakAxis::paArea, false, false, 10.5, 13);
  EXPECT_DOUBLE_EQ(plot.Min, 0);
  EXPECT_DOUBLE_EQ(plot.Max, 42);
  ASSERT_EQ(plot.Points.size(), 3u);
  EXPECT_EQ(plot.Points[0].Index, 1);
  EXPECT_DOUBLE_EQ(plot.Points[2].Err, 2);
  // Nothing in view: nothing to draw.
  EXPECT_FALSE(PeakGroups::FitInfoPoints(p.W, TPeakAxis::paArea, false, false, 50, 60).Any);
}

TEST(FitInfoDisplay, RegionMarkingLeavesHiddenPeaksAlone) {
  TPeaks p;
  for (int i = 0; i < 4; ++i)
    p.Add(10 + i, 0.3, 10 * (i + 1));
  p.W.GroupLoaded = true;
  for (auto& f : p.W.PeakFits)
    f.HasErrors = true;
  p.W.PeakFits[2].HasErrors = false;
  // "Mark Good Inside" over x 9.5 .. 12.5, areas 0 .. 100, with "Hide Bad":
  // the hidden peak 2 stays bad.
  EXPECT_EQ(PeakGroups::MarkAreaOK(p.W, TPeakAxis::paArea, false, true, 0, 100, 0, 40, 9.5, 100,
                                   12.5, 0, true, false),
            2);
  EXPECT_FALSE(p.W.PeakFits[2].HasErrors);
  // Without it the same region takes peak 2 too.
  PeakGroups::MarkAreaOK(p.W, TPeakAxis::paArea, false, false, 0, 100, 0, 40, 9.5, 100, 12.5, 0,
                         true, false);
  EXPECT_TRUE(p.W.PeakFits[2].HasErrors);
  // "Mark Bad Outside" the same region: peak 3 only; one below in y too.
  PeakGroups::MarkAreaOK(p.W, TPeakAxis::paArea, false, false, 0, 100, 0, 40, 9.5, 100, 12.5, 15,
                         false, true);
  EXPECT_FALSE(p.W.PeakFits[3].HasErrors);
  EXPECT_FALSE(p.W.PeakFits[0].HasErrors) << "area 10 lies below the region";
  EXPECT_TRUE(p.W.PeakFits[1].HasErrors);

  // In a plane of two quantities: outside a region holding every peak
  // changes nothing; with Hide Bad the bad ones are left.
  PeakGroups::TPeakPlane plane;
  plane.XAxis = TPeakAxis::paPosition;
  plane.YAxis = TPeakAxis::paArea;
  EXPECT_EQ(PeakGroups::MarkRegionOK(p.W, plane, 0, 100, 20, -1, false, true), 0);
  plane.HideBad = true;
  EXPECT_EQ(PeakGroups::MarkRegionOK(p.W, plane, 0, 100, 20, -1, true, false), 2);
  EXPECT_FALSE(p.W.PeakFits[0].HasErrors);
  // A peak without a valid y sits on its edge: the low one for areas.
  plane.HideBad = false;
  plane.YMin = -5;
  plane.YMax = 50;
  p.W.PeakFits[1].Info.Area = NaN;
  double x = 0, y = 0;
  ASSERT_TRUE(PeakGroups::PlanePoint(p.W, plane, 1, x, y));
  EXPECT_DOUBLE_EQ(y, -5);
}

} // namespace
