// The edits of an experimental spectrum's points, with the arrays before and after.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "orvante/spectrum/ExpPlot.h"
#include "tests/ExceptionText.h"

namespace {

using MathSup::TSortOrder;

struct EditsTest : testing::Test {
  std::unique_ptr<TOverlays> o{TMNode::New<TOverlays>(nullptr)};
  TExperimentalPlot* Plot(const TDoubleArray& x, const TDoubleArray& y) {
    auto* p = TMNode::New<TExperimentalPlot>(o.get());
    p->SetName("scan");
    p->X = x;
    p->Y = y;
    p->ClearSelection();
    EXPECT_EQ(p->FixupProperties(), nullptr);
    return p;
  }
};

TDoubleArray Ramp(int n, double start = 0) {
  TDoubleArray v;
  for (int i = 0; i < n; ++i)
    v.push_back(start + i);
  return v;
}

TEST_F(EditsTest, ArraysBeforeAndAfter) {
  struct Case {
    const char* what;
    TDoubleArray x, y, uncalibrated;
    std::function<void(TExperimentalPlot&)> edit;
    TDoubleArray xAfter, yAfter, uncalibratedAfter;
  };
  const std::vector<Case> cases = {
      {"crop inside",
       Ramp(6),
       Ramp(6, 10),
       Ramp(6, 100),
       [](auto& p) { p.Crop(2, 4); },
       {2, 3, 4},
       {12, 13, 14},
       {102, 103, 104}},
      {"crop from below 0 cuts only the end",
       Ramp(6),
       Ramp(6, 10),
       {},
       [](auto& p) { p.Crop(-3, 1); },
       {0, 1},
       {10, 11},
       {}},
      {"crop beyond the end point",
       Ramp(4),
       Ramp(4, 10),
       Ramp(4, 100),
       [](auto& p) { p.Crop(1, 50); },
       {1, 2, 3},
       {11, 12, 13},
       {101, 102, 103}},
      {"rebin",
       {0.7, 1.2, 3.1},
       {2, 4, 9},
       {},
       [](auto& p) { p.Rebin(1); },
       {1, 2, 3},
       {3, 6, 9},
       {}},
      {"compress",
       Ramp(10, 1),
       Ramp(10, 1),
       {},
       [](auto& p) { p.Compress(3); },
       {2, 5, 8, 10},
       {2, 5, 8, 10},
       {}},
      {"sort keeps the measured positions with their points",
       {3, 1, 2},
       {30, 10, 20},
       {33, 11, 22},
       [](auto& p) { p.Sort(true); },
       {1, 2, 3},
       {10, 20, 30},
       {11, 22, 33}},
      {"sort descending",
       {1, 3, 2},
       {10, 30, 20},
       {},
       [](auto& p) { p.Sort(false); },
       {3, 2, 1},
       {30, 20, 10},
       {}},
      {"deglitch removes the closest point everywhere",
       Ramp(5),
       Ramp(5, 10),
       Ramp(5, 100),
       [](auto& p) { p.Deglitch(2.2); },
       {0, 1, 3, 4},
       {10, 11, 13, 14},
       {100, 101, 103, 104}},
      {"null positions go with their measured positions",
       {0, NAN, 2},
       {5, 6, 7},
       {50, 60, 70},
       [](auto& p) { p.Sort(true); },
       {0, 2},
       {5, 7},
       {50, 70}},
  };
  for (const Case& c : cases) {
    TExperimentalPlot* p = Plot(c.x, c.y);
    p->UncalibratedX = c.uncalibrated;
    c.edit(*p);
    EXPECT_EQ(p->X, c.xAfter) << c.what;
    EXPECT_EQ(p->Y, c.yAfter) << c.what;
    EXPECT_EQ(p->UncalibratedX, c.uncalibratedAfter) << c.what;
  }
}

TEST_F(EditsTest, RemoveNullPointsReportsTheOrder) {
  EXPECT_EQ(Plot({1, 1}, {1, 2})->RemoveNullPoints(true), TSortOrder::soDescending);
  EXPECT_EQ(Plot({1, 2, 3}, {1, 2, 3})->RemoveNullPoints(true), TSortOrder::soAscending);
  EXPECT_EQ(Plot({1, 3, 2}, {1, 2, 3})->RemoveNullPoints(true), TSortOrder::soNotMonotonic);
  EXPECT_EQ(Plot({1, 2, 3}, {1, NAN, NAN})->RemoveNullPoints(true), TSortOrder::soIdentical);
  // Sorting checks positions only; one point left is in every order.
  TExperimentalPlot* one = Plot({5, NAN}, {NAN, 2});
  one->Sort(true);
  EXPECT_EQ(one->SortOrder, TSortOrder::soIdentical);
  EXPECT_EQ(one->X, (TDoubleArray{5}));
  EXPECT_EQ(one->Y.size(), 1u);

  // A weight of zero or below makes its point unusable.
  TExperimentalPlot* weighted = Plot({3, 1, 2, 4}, {30, 10, 20, 40});
  weighted->W = {1, 0, 2, -1};
  weighted->Sort(true);
  EXPECT_EQ(weighted->X, (TDoubleArray{2, 3}));
  EXPECT_EQ(weighted->W, (TDoubleArray{2, 1}));
}

TEST_F(EditsTest, DeletePointsComparesRawPositions) {
  TExperimentalPlot* p = Plot(Ramp(10), Ramp(10, 10));
  p->SetComment("scan");
  p->SetParameter(TPlot::pFrequencyOffset, 10);
  // Inside the raw range but outside the displayed one: nothing happens.
  p->DeletePoints(2.5, 5.5, TResonanceUnits::cm1);
  EXPECT_EQ(p->NPoints(), 10);
  EXPECT_FALSE(p->CanUndo());
  p->DeletePoints(15.5, 12.5, TResonanceUnits::cm1);
  EXPECT_EQ(p->X, (TDoubleArray{0, 1, 2, 6, 7, 8, 9}));
  EXPECT_EQ(p->Y, (TDoubleArray{10, 11, 12, 16, 17, 18, 19}));
  EXPECT_EQ(p->GetComment(), "scan\nDelete points: 3-6 (2.5-5.5)");
  EXPECT_TRUE(p->CanUndo());
}

TEST_F(EditsTest, IntensityEditsAndUndo) {
  TExperimentalPlot* p = Plot(Ramp(4), {3, 1, 4, 1});
  p->DiscardIntensity();
  EXPECT_EQ(p->Y, (TDoubleArray{1, 1, 1, 1}));
  EXPECT_TRUE(p->IsLineList());
  p->Undo();
  EXPECT_EQ(p->Y, (TDoubleArray{3, 1, 4, 1}));
  EXPECT_TRUE(p->IsLineList());

  TExperimentalPlot* q = Plot(Ramp(4), {3, 1, 4, 1});
  q->ConvoluteData({1});
  EXPECT_EQ(q->Y, (TDoubleArray{3, 1, 4, 1}));
  EXPECT_TRUE(q->CanUndo());
  q->VerticalScale(2);
  EXPECT_EQ(q->Y, (TDoubleArray{6, 2, 8, 2}));

  // A quadratic fit through samples of a quadratic is exact.
  TDoubleArray y;
  for (double x : Ramp(20))
    y.push_back(x * x);
  TExperimentalPlot* s = Plot(Ramp(20), y);
  s->Smooth(5, 0, 2);
  for (size_t i = 2; i + 2 < y.size(); ++i)
    EXPECT_NEAR(s->Y[i], y[i], 1e-12 * y[i] + 1e-12) << i;
  EXPECT_EQ(Message([&] { s->Smooth(3, 0, 5); }), "Invalid combination for smoothing");

  TExperimentalPlot* f = Plot({5, 7}, {1, 2});
  f->UncalibratedX = {1, 2};
  f->SetParameter(TPlot::pFrequencyOffset, 3);
  f->DiscardFrequency();
  EXPECT_EQ(f->X, (TDoubleArray{0, 1}));
  EXPECT_TRUE(f->UncalibratedX.empty());
  EXPECT_EQ(f->GetParameter(TPlot::pFrequencyOffset), 0);
}

} // namespace
