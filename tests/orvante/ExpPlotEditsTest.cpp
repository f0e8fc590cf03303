// The edits of an experimental spectrum's points, with the arrays before and after.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "orvante/spectrum/ExpPlot.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/OverlayFixture.h"
#include "tests/orvante/TestShell.h"

namespace {

using MathSup::TSortOrder;

// Builds small experimental spectra with the overlay fixture, applies an edit or a short chain of
// edits, and compares the result with values worked out by hand. X, Y, the weights and
// UncalibratedX run in parallel, so many checks ask that the entries of a point move or vanish
// together. Raw positions in X differ from the displayed ones once an offset or scale is set, and
// the edits differ in which of the two they take. Later tests add a calibration curve, with
// UncalibratedX supplying the positions for the fit.
struct EditsTest : TOverlayFixture {};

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
  // Crop takes inclusive point indices and clamps them: (1, 50) on four points keeps 1 to 3. In
  // the rebin row 0.7 and 1.2 both lie nearest to 1 and average to (2 + 4) / 2 = 3, 3.1 goes to 3
  // with 9, and the empty position 2 gets 6, halfway between. Compress(3) averages groups of
  // three, (1 + 2 + 3) / 3 = 2, and the leftover tenth point forms a group of its own.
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
    // Exact comparison also catches a null point left behind, since NaN compares unequal to
    // everything, itself included.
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
  // The intensity kept is NaN, which an array comparison could never match, so the size is checked
  // instead.
  EXPECT_EQ(one->Y.size(), 1u);

  // A weight of zero or below makes its point unusable.
  TExperimentalPlot* weighted = Plot({3, 1, 2, 4}, {30, 10, 20, 40});
  weighted->W = {1, 0, 2, -1};
  weighted->Sort(true);
  EXPECT_EQ(weighted->X, (TDoubleArray{2, 3}));
  EXPECT_EQ(weighted->W, (TDoubleArray{2, 1}));

  // Positions without intensities sort alone; nothing is read or written past
  // the empty intensities.
  TExperimentalPlot* positions = Plot({3, 1, NAN, 2}, {}, true);
  positions->Sort(true);
  EXPECT_EQ(positions->X, (TDoubleArray{1, 2, 3}));
  EXPECT_TRUE(positions->Y.empty());
  EXPECT_EQ(positions->RemoveNullPoints(true), TSortOrder::soAscending);
}

TEST_F(EditsTest, DeletePointsComparesRawPositions) {
  TExperimentalPlot* p = Plot(Ramp(10), Ramp(10, 10));
  p->SetComment("scan");
  p->SetParameter(TPlot::pFrequencyOffset, 10);
  // Inside the raw range but outside the displayed one: nothing happens.
  p->DeletePoints(2.5, 5.5, TResonanceUnits::cm1);
  EXPECT_EQ(p->NPoints(), 10);
  EXPECT_FALSE(p->CanUndo());
  // The limits may come in either order. Taking off the offset gives 2.5 to 5.5, which removes the
  // points at 3, 4 and 5; the comment calls them 3-6, where 6 is the first index kept after the
  // gap.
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
  // Undo restores the intensities but not the line list flag that DiscardIntensity set.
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
  // The first and last two points are left out because a window of five centred there would run
  // past the data.
  for (size_t i = 2; i + 2 < y.size(); ++i)
    EXPECT_NEAR(s->Y[i], y[i], 1e-12 * y[i] + 1e-12) << i;
  EXPECT_EQ(Message([&] { s->Smooth(3, 0, 5); }), "Invalid combination for smoothing");

  TExperimentalPlot* f = Plot({5, 7}, {1, 2});
  f->UncalibratedX = {1, 2};
  f->SetParameter(TPlot::pFrequencyOffset, 3);
  // Positions become point indices, so the measured positions and the offset, which belonged to
  // the old axis, have to go too.
  f->DiscardFrequency();
  EXPECT_EQ(f->X, (TDoubleArray{0, 1}));
  EXPECT_TRUE(f->UncalibratedX.empty());
  EXPECT_EQ(f->GetParameter(TPlot::pFrequencyOffset), 0);
}

} // namespace

namespace {

TDoubleArray Displayed(const TExperimentalPlot& p) {
  TDoubleArray d;
  for (double x : p.X)
    d.push_back(p.AdjustFrequency(x));
  return d;
}

TEST_F(EditsTest, SplitKeepsDisplayedPositions) {
  TExperimentalPlot* p = Plot(Ramp(10), Ramp(10, 10));
  p->SetParameter(TPlot::pFrequencyOffset, 0.3);
  p->SetParameter(TPlot::pFrequencyScale, 1.001);
  p->SetParameter(TExperimentalPlot::pBaseline, 0.25);
  p->SetLineList(TExperimentalPlot::sIsLineList, true);
  const TDoubleArray before = Displayed(*p);
  // A split at the second point would leave one point on the left, and one at the last point would
  // leave one on the right; both are refused before the data is touched.
  EXPECT_EQ(Message([&] { p->Split(before[1]); }), "Split point off end of overlay");
  EXPECT_EQ(Message([&] { p->Split(before[9]); }), "Split point off end of overlay");
  EXPECT_EQ(p->X, Ramp(10));

  // The point at the split position goes to the new part: points 0 to 4 stay and 5 to 9 move.
  TExperimentalPlot* part = p->Split(before[5]);
  ASSERT_EQ(o->NPlots(), 2);
  EXPECT_EQ(part->GetName(), "scan part");
  EXPECT_EQ(part->GetParameter(TExperimentalPlot::pBaseline), 0.25);
  EXPECT_TRUE(part->IsLineList());
  TDoubleArray after = Displayed(*p);
  const TDoubleArray second = Displayed(*part);
  after.insert(after.end(), second.begin(), second.end());
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_NEAR(after[i], before[i], 1e-12) << i;
  EXPECT_EQ(p->Y, Ramp(5, 10));
  EXPECT_EQ(part->Y, Ramp(5, 15));
}

TEST_F(EditsTest, JoinToKeepsDisplayedPositionsAndPadsWeights) {
  auto make = [&] {
    TExperimentalPlot* a = Plot(Ramp(10), Ramp(10, 100));
    TExperimentalPlot* b = Plot(Ramp(10, 10), Ramp(10, 200));
    b->SetParameter(TPlot::pFrequencyOffset, 0.5);
    b->CheckProperties();
    return std::make_pair(a, b);
  };
  auto [a, b] = make();
  a->W = TDoubleArray(10, 2);
  TDoubleArray expected = Displayed(*a);
  // The result has the left points 0 to 8 and then all ten right points, displayed at 10.5 to
  // 19.5; the left point at 9 is not in it although it lies below the join at 9.75.
  expected.pop_back();
  for (double x : Displayed(*b))
    expected.push_back(x);
  a->JoinTo(9.75, *b, true, true);
  EXPECT_EQ(a->X, expected);
  // X now holds displayed positions, so an offset or scale left in place would be applied a second
  // time.
  EXPECT_EQ(a->GetParameter(TPlot::pFrequencyOffset), 0);
  EXPECT_EQ(a->GetParameter(TPlot::pFrequencyScale), 1);
  TDoubleArray y = Ramp(9, 100), w(9, 2);
  for (double v : Ramp(10, 200)) {
    y.push_back(v);
    w.push_back(1);
  }
  EXPECT_EQ(a->Y, y);
  EXPECT_EQ(a->W, w);

  // The other way round: only the right part has weights.
  auto [c, d] = make();
  d->WY = TDoubleArray(10, 3);
  d->SetParameter(TExperimentalPlot::pScale, 2);
  c->JoinTo(9.75, *d, true, true);
  // Index 8 is the last left point, padded with 1, and index 9 the first right one. Its intensity
  // becomes 200 * 2 = 400 because the right overlay's scale is worked into the values.
  ASSERT_EQ(c->WY.size(), 19u);
  EXPECT_EQ(c->WY[8], 1);
  EXPECT_EQ(c->WY[9], 3);
  EXPECT_EQ(c->Y[9], 400);
  EXPECT_TRUE(c->W.empty());
}

TEST_F(EditsTest, JoinToErrors) {
  TExperimentalPlot* a = Plot(Ramp(10), Ramp(10));
  TExperimentalPlot* b = Plot(Ramp(10, 10), Ramp(10));
  TExperimentalPlot* two = Plot({-5, -4}, {1, 1});
  TExperimentalPlot* one = Plot({20}, {1});
  TExperimentalPlot* mhz = Plot(Ramp(10, 10), Ramp(10));
  mhz->SetUnits(TPlot::sUnits, TResonanceUnits::MHz);
  EXPECT_EQ(Message([&] { a->JoinTo(10, *mhz, false, true); }), "Overlays have different units");
  EXPECT_EQ(Message([&] { b->JoinTo(10, *a, false, true); }), "Overlays out of order");
  // Two points to the left of the join are not enough for a left part, and in the next check
  // neither is a single point at 20 for a right part.
  EXPECT_EQ(Message([&] { two->JoinTo(0, *a, false, true); }), "No contribution from left overlay");
  EXPECT_EQ(Message([&] { a->JoinTo(15, *one, false, true); }),
            "No contribution from right overlay");
  EXPECT_EQ(a->X, Ramp(10));
}

// Each channel ends up plotted against the point index: the original overlay keeps the positions,
// now as its Y, while the intensities move to a new overlay in the collection.
TEST_F(EditsTest, SeparateMakesOneOverlayPerChannel) {
  TExperimentalPlot* p = Plot({5, 6, 7}, {1, 2, 3});
  p->SetComment("c");
  p->Separate();
  ASSERT_EQ(o->NPlots(), 2);
  auto* intensity = dynamic_cast<TExperimentalPlot*>(o->GetPlot(1));
  ASSERT_NE(intensity, nullptr);
  EXPECT_EQ(intensity->GetName(), "scan_Intensity");
  EXPECT_EQ(intensity->GetComment(), "c Intensity");
  EXPECT_EQ(intensity->Y, (TDoubleArray{1, 2, 3}));
  EXPECT_EQ(intensity->X, (TDoubleArray{0, 1, 2}));
  EXPECT_EQ(p->GetName(), "scan_Frequency");
  EXPECT_EQ(p->GetComment(), "c Frequency");
  EXPECT_EQ(p->Y, (TDoubleArray{5, 6, 7}));
  EXPECT_EQ(p->X, (TDoubleArray{0, 1, 2}));
}

} // namespace

namespace {

// A stand-in for the calibration fit: m x + c.
class TLineCurve : public TCalibrationCurve {
public:
  TLineCurve(double m, double c) : M(m), C(c) {}
  bool HasFit() const override { return true; }
  double Value(double x) override { return M * x + C; }
  void AddToConstant(double shift) override { C += shift; }
  double M, C;
};

TEST_F(EditsTest, ApplyCalibration) {
  TExperimentalPlot* p = Plot({10, 11, 12}, {1, 2, 3});
  EXPECT_EQ(Message([&] { p->ApplyCalibration(*p, true); }), "No calibration fit for scan");
  p->SetCalibration(std::make_unique<TLineCurve>(2, 1));
  p->SetUnits(TPlot::sUnits, TResonanceUnits::MHz);
  // Without measured positions nothing changes.
  EXPECT_EQ(Message([&] { p->ApplyCalibration(*p, false); }), "No measured positions to calibrate");
  EXPECT_EQ(p->X, (TDoubleArray{10, 11, 12}));

  TExperimentalPlot* four = Plot({1, 2, 3, 4}, {1, 1, 1, 1});
  EXPECT_EQ(Message([&] { p->ApplyCalibration(*four, true); }),
            "Overlays must be the same length - actually 3 and 4");
  four->SetParameter(TPlot::pFrequencyOffset, 5);
  four->SetUnits(TPlot::sUnits, TResonanceUnits::MHz);
  // The fit takes the target's raw positions, 2 * 1 + 1 = 3 up to 2 * 4 + 1 = 9, with the offset
  // of 5 left out. With false as the second argument the lengths may differ.
  p->ApplyCalibration(*four, false);
  EXPECT_EQ(four->X, (TDoubleArray{3, 5, 7, 9}));
  // One level of undo brings the target's own positions back.
  four->Undo();
  EXPECT_EQ(four->X, (TDoubleArray{1, 2, 3, 4}));
  p->ApplyCalibration(*four, false);
  // The new positions come straight from the fit, so the target's old offset is cleared rather
  // than added to them.
  EXPECT_EQ(four->GetParameter(TPlot::pFrequencyOffset), 0);
  EXPECT_EQ(four->GetUnits(TPlot::sUnits), TResonanceUnits::MHz);
  EXPECT_TRUE(p->HasDataSource());

  // Calibrating itself, the overlay feeds its measured positions to the fit, not X: 0, 1 and 2
  // give 1, 3 and 5. They are used up by this, and the overlay no longer counts as having a data
  // source.
  p->UncalibratedX = {0, 1, 2};
  p->ApplyCalibration(*p, false);
  EXPECT_EQ(p->X, (TDoubleArray{1, 3, 5}));
  EXPECT_TRUE(p->UncalibratedX.empty());
  EXPECT_FALSE(p->HasDataSource());
}

// The curve works on the calibrating overlay's axis: a target in other units
// goes into those units first, so the identity curve keeps every physical
// position and only the units change.
TEST_F(EditsTest, ApplyingToAnOverlayInOtherUnitsKeepsItsPhysicalPositions) {
  TExperimentalPlot* c = Plot({1000, 2000}, {1, 1});
  c->SetCalibration(std::make_unique<TLineCurve>(1, 0));
  TExperimentalPlot* t = Plot({500, 400, 300}, {1, 2, 3});
  t->SetUnits(TPlot::sUnits, TResonanceUnits::nmVac);
  c->ApplyCalibration(*t, false);
  EXPECT_EQ(t->GetUnits(TPlot::sUnits), TResonanceUnits::cm1);
  // 1e7 / (wavelength in nm) is the wavenumber in cm-1.
  const double expected[] = {1e7 / 500, 1e7 / 400, 1e7 / 300};
  ASSERT_EQ(t->X.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(t->X[i], expected[i], 1e-9 * expected[i]) << i;
}

// The saved positions of a calibrated overlay are its measured ones: a crop
// and a deglitch must keep them with their points.
TEST_F(EditsTest, CalibratedOverlayThroughCropDeglitchAndSave) {
  TExperimentalPlot* p = Plot({1, 3, 5, 7, 9, 11}, {10, 20, 30, 40, 50, 60});
  p->UncalibratedX = {0, 1, 2, 3, 4, 5};
  p->SetCalibration(std::make_unique<TLineCurve>(2, 1));
  // Crop goes by point index and leaves 3, 5, 7 and 9; Deglitch goes by position and drops 5, the
  // nearest to 5.1.
  p->Crop(1, 4);
  p->Deglitch(5.1);
  EXPECT_EQ(p->X, (TDoubleArray{3, 7, 9}));
  EXPECT_EQ(p->UncalibratedX, (TDoubleArray{1, 3, 4}));
  const std::string text = p->WriteBasicData();
  EXPECT_NE(text.find("\n1 20\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n4 50\n"), std::string::npos) << text;
  // 9 is the calibrated position of the point measured at 4, so it must not start a line.
  EXPECT_EQ(text.find("\n9 "), std::string::npos) << text;
  // Undo brings the measured positions back with their points.
  p->Undo();
  EXPECT_EQ(p->X, (TDoubleArray{3, 5, 7, 9}));
  EXPECT_EQ(p->UncalibratedX, (TDoubleArray{1, 2, 3, 4}));
}

} // namespace

namespace {

TEST_F(EditsTest, CalibratingGoesThroughTheFit) {
  TExperimentalPlot* p = Plot({10, 11}, {1, 2});
  p->UncalibratedX = {0, 1};
  auto curve = std::make_unique<TLineCurve>(2, 1);
  TLineCurve* line = curve.get();
  p->SetCalibration(std::move(curve));
  // Not calibrating: the plain offset.
  p->OffsetBy(0.5);
  EXPECT_EQ(p->GetParameter(TPlot::pFrequencyOffset), 0.5);
  // The fit would give 2 * 3 + 1 = 7; outside calibration just the offset is added.
  EXPECT_DOUBLE_EQ(p->ConvertPeakPosition(3, TResonanceUnits::cm1), 3.5);
  p->SetParameter(TPlot::pFrequencyOffset, 0);
  TTestShell shell;
  shell.OnCalibratingPlot = [p] { return p; };
  EXPECT_DOUBLE_EQ(p->ConvertPeakPosition(3, TResonanceUnits::cm1), 7);
  // The shift goes to the curve's constant, 1 + 0.25 = 1.25, and the offset parameter stays at 0
  // so that it is not counted twice.
  p->OffsetBy(0.25);
  EXPECT_EQ(line->C, 1.25);
  EXPECT_EQ(p->GetParameter(TPlot::pFrequencyOffset), 0);
  EXPECT_FALSE(p->CalibrationUpdating);
}

} // namespace
