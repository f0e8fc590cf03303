// The overlays window's decisions without a display: titles, the Join All
// order and its all-or-nothing commit, the peak text, the compress choice,
// the Save As refusal and the plate-angle text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/OverlayTools.h"
#include "orvante/engine/Progress.h"
#include "orvante/spectrum/ExpPlot.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/OverlayFixture.h"
#include "utils/Worker.h"

namespace {

// Exercises the OverlayTools functions on plots that Trace and Plot add to the fixture's
// collection `o`, which each joining test then inspects for what was kept, merged or restored. A
// Join All test adds its plots, requires FixupProperties to return null, takes the list from
// JoinAllCandidates and passes that list to JoinAll. The tests on order, units, file names and
// angles need no plots and call the functions with plain values.
struct OverlayToolsTest : TOverlayFixture {
  // A trace lo .. hi in steps of 0.5 whose intensities are all `level`, so
  // the source of every joined point can be told.
  TExperimentalPlot* Trace(double lo, double hi, double level) {
    TDoubleArray x, y;
    // Steps of 0.5 are exact in binary, and the small slack keeps the point at `hi`. With lo equal
    // to hi the trace has one point, which the failing join below relies on.
    for (double f = lo; f <= hi + 1e-9; f += 0.5) {
      x.push_back(f);
      y.push_back(level);
    }
    return Plot(x, y);
  }
};

TEST_F(OverlayToolsTest, Titles) {
  TExperimentalPlot* lines = Plot({100, 103, 109}, {1, 1, 1}, true);
  // (3 + 6) / 2.
  EXPECT_EQ(OverlayTools::OverlayTitle(*lines), "3 lines, average separation 4.5");
  // Two lines have a single separation, so the title gives no average.
  EXPECT_EQ(OverlayTools::OverlayTitle(*Plot({1, 2}, {1, 1}, true)), "2 lines");

  TDoubleArray x, y;
  for (int i = 0; i < 1000; ++i) {
    x.push_back(i * 0.01);
    y.push_back(1);
  }
  // 9.99 / 999 is 0.01, and the expected text drops the zero before the decimal point.
  TExperimentalPlot* trace = Plot(x, y);
  // 999 intervals over 9.99.
  EXPECT_EQ(OverlayTools::OverlayTitle(*trace), "1000 points, average interval .01");
  trace->WY.assign(1000, 0.1);
  EXPECT_EQ(OverlayTools::OverlayTitle(*trace),
            "1000 points, average interval .01 with Intensity Std Dev");
  // The position part comes before the intensity part, although WY was filled first.
  trace->W.assign(1000, 0.1);
  EXPECT_EQ(OverlayTools::OverlayTitle(*trace),
            "1000 points, average interval .01 with Position Std Dev with Intensity Std Dev");

  // Made without the lines argument, this plot counts as lines through the sTwoD flag alone. Its
  // three uneven gaps add no average to the title.
  TExperimentalPlot* twoD = Plot({1, 2, 4, 8}, {1, 2, 3, 4});
  twoD->SetFlag(TPlot::sTwoD, true);
  EXPECT_EQ(OverlayTools::OverlayTitle(*twoD), "4 lines");
}

// The result holds indexes into the input, sorted by lowest value, without any range that an
// earlier one in that order already covers. For {0, 12}, {20, 30}, {10, 22} the lowest values 0,
// 20, 10 give 0, 2, 1.
TEST(OverlayToolsOrder, JoinAllOrderTable) {
  struct Case {
    const char* what;
    std::vector<OverlayTools::TRange> ranges;
    std::vector<int32_t> order;
  };
  const std::vector<Case> cases = {
      {"sorted by lowest", {{0, 12}, {20, 30}, {10, 22}}, {0, 2, 1}},
      {"contained in an earlier one is left out", {{0, 100}, {10, 20}}, {0}},
      {"contained, found later in the list", {{10, 20}, {0, 100}}, {1}},
      {"equal lowest: the first stays first", {{0, 10}, {0, 20}}, {0, 1}},
      {"equal lowest, shorter second is left out", {{0, 20}, {0, 10}}, {0}},
      {"already in order", {{0, 5}, {4, 9}, {8, 13}}, {0, 1, 2}},
      {"reversed", {{8, 13}, {4, 9}, {0, 5}}, {2, 1, 0}},
      {"none", {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OverlayTools::JoinAllOrder(c.ranges), c.order) << c.what;
}

TEST_F(OverlayToolsTest, JoinAllJoinsAtTheMiddleOfEachOverlap) {
  TExperimentalPlot* a = Trace(0, 12, 1);
  // Added out of order on purpose: the join order is 0, 2, 1, so following the collection order
  // would try to join 0..12 to 20..30, which do not overlap.
  Trace(20, 30, 3);
  Trace(10, 22, 2);
  ASSERT_EQ(o->FixupProperties(), nullptr);
  const std::vector<TExperimentalPlot*> list = OverlayTools::JoinAllCandidates(*o);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], a);
  OverlayTools::JoinAll(list, false);
  // The joined data ends up in the first plot, and the other two leave the collection.
  ASSERT_EQ(o->NPlots(), 1);
  EXPECT_EQ(o->GetPlot(0), a);
  EXPECT_DOUBLE_EQ(a->GetHMin(), 0);
  EXPECT_DOUBLE_EQ(a->GetHMax(), 30);
  // Joins at (10 + 12) / 2 = 11 and (22 + 20) / 2 = 21.
  for (size_t i = 0; i < a->X.size(); ++i) {
    // The samples at 11 and 21 lie exactly on the joins and could come from either side, so the
    // bounds below skip them.
    const double f = a->X[i];
    if (f < 10.9) {
      EXPECT_EQ(a->Y[i], 1) << f;
    } else if (f > 11.1 && f < 20.9) {
      EXPECT_EQ(a->Y[i], 2) << f;
    } else if (f > 21.1) {
      EXPECT_EQ(a->Y[i], 3) << f;
    }
  }
}

TEST_F(OverlayToolsTest, JoinAllRefusals) {
  Trace(0, 100, 1);
  Trace(10, 20, 2);
  ASSERT_EQ(o->FixupProperties(), nullptr);
  // 10..20 lies inside 0..100, so only one spectrum is left to join.
  EXPECT_EQ(Message([&] { OverlayTools::JoinAllCandidates(*o); }), "Not enough suitable spectra");
  // With the same two plots, differing units are now reported instead of the shortage of spectra.
  o->GetPlot(1)->SetSetting(TPlot::sUnits, int32_t(TResonanceUnits::nmVac));
  EXPECT_EQ(Message([&] { OverlayTools::JoinAllCandidates(*o); }), "Overlays must have same units");
}

// After an abort between joins, or a join that fails, every spectrum is as
// it was and all are still in the collection.
TEST_F(OverlayToolsTest, JoinAllIsAllOrNothing) {
  struct Case {
    const char* what;
    bool abortAfterFirst;
    double thirdLo, thirdHi; // a single point cannot be joined
  };
  // In both cases 0..12 joins 10..22 first and succeeds. Then either the abort flag stops the next
  // join, or the single point at 25, beyond the 22 reached so far, makes it raise.
  for (const Case& c : {Case{"aborted after the first join", true, 20, 30},
                        Case{"third join raises", false, 25, 25}}) {
    // A fresh collection for each case, so plots of the previous one cannot become candidates.
    o.reset(TMNode::New<TOverlays>(nullptr));
    TExperimentalPlot* a = Trace(0, 12, 1);
    Trace(c.thirdLo, c.thirdHi, 3);
    Trace(10, 22, 2);
    ASSERT_EQ(o->FixupProperties(), nullptr);
    // Copies taken by collection index before joining, to be compared point by point afterwards.
    std::vector<TDoubleArray> xs, ys;
    for (int32_t i = 0; i < o->NPlots(); ++i) {
      auto* p = static_cast<TExperimentalPlot*>(o->GetPlot(i));
      xs.push_back(p->X);
      ys.push_back(p->Y);
    }
    const int32_t lastPoint = a->GetSetting(TExperimentalPlot::sLastPoint);
    const std::vector<TExperimentalPlot*> list = OverlayTools::JoinAllCandidates(*o);
    ASSERT_EQ(list.size(), 3u) << c.what;
    int32_t joins = 0;
    const std::string message = Message([&] {
      OverlayTools::JoinAll(list, false, [&](int32_t) {
        ++joins;
        // The callback runs after a completed join, so setting the flag here aborts between two
        // joins.
        if (c.abortAfterFirst) Worker::Aborted = true;
      });
    });
    // Worker::Aborted is shared state that would carry over into the next case. It is cleared
    // before the checks because a failing ASSERT leaves the test at once.
    Progress::ResetProgress();
    Worker::Aborted = false;
    EXPECT_EQ(joins, 1) << c.what;
    if (!c.abortAfterFirst) {
      EXPECT_EQ(message, "No contribution from right overlay");
    }
    ASSERT_EQ(o->NPlots(), 3) << c.what;
    for (int32_t i = 0; i < 3; ++i) {
      auto* p = static_cast<TExperimentalPlot*>(o->GetPlot(i));
      EXPECT_EQ(p->X, xs[size_t(i)]) << c.what << " plot " << i;
      EXPECT_EQ(p->Y, ys[size_t(i)]) << c.what << " plot " << i;
    }
    // The rollback must also cover the last-point setting and the upper limit, which is 12 again
    // and not the 22 reached by the first join.
    EXPECT_EQ(a->GetSetting(TExperimentalPlot::sLastPoint), lastPoint) << c.what;
    EXPECT_DOUBLE_EQ(a->GetHMax(), 12) << c.what;
  }
}

// True means that the plot being joined to supplies the left side. The wavelength units give
// false, and so does sqrtcm1.
TEST(OverlayToolsJoin, JoinToPositionAndSide) {
  for (auto [u, left] : {std::pair{TResonanceUnits::cm1, true},
                         {TResonanceUnits::MHz, true},
                         {TResonanceUnits::Kelvin, true},
                         {TResonanceUnits::eV, true},
                         {TResonanceUnits::nmVac, false},
                         {TResonanceUnits::angAir, false},
                         {TResonanceUnits::sqrtcm1, false}})
    EXPECT_EQ(OverlayTools::LeftIsThis(u), left) << Units::NameOfUnit(u);
}

TEST_F(OverlayToolsTest, JoinToTakesEachSideFromItsSpectrum) {
  TExperimentalPlot* p = Trace(0, 10, 1);
  TExperimentalPlot* q = Trace(8, 20, 2);
  // The traces overlap from 8 to 10, so the join falls at (8 + 10) / 2 = 9.
  const double x = OverlayTools::JoinToPosition(*p, *q);
  EXPECT_DOUBLE_EQ(x, 9);
  p->JoinTo(x, *q, false, OverlayTools::LeftIsThis(p->GetUnits(TPlot::sUnits)));
  EXPECT_DOUBLE_EQ(p->GetHMin(), 0);
  EXPECT_DOUBLE_EQ(p->GetHMax(), 20);
  for (size_t i = 0; i < p->X.size(); ++i) {
    if (p->X[i] < 8.9) {
      EXPECT_EQ(p->Y[i], 1) << p->X[i];
    }
    if (p->X[i] > 9.1) {
      EXPECT_EQ(p->Y[i], 2) << p->X[i];
    }
  }
  // Unlike JoinAll, JoinTo leaves the other spectrum in the collection.
  EXPECT_EQ(o->NPlots(), 2);
}

TEST_F(OverlayToolsTest, PeaksTextAndClearQuestion) {
  TExperimentalPlot* a = Plot({1, 2, 3}, {1, 1, 1});
  TExperimentalPlot* b = Plot({1, 2, 3}, {1, 1, 1});
  a->SetName("first");
  a->Peaks().AddPeak({1.5, NAN, NAN, 1});
  a->Peaks().AddPeak({2.25, NAN, NAN, 1});
  b->Peaks().AddPeak({1e-7, NAN, NAN, 1});
  // Only the first value of each peak is written, one per line, plot after plot.
  EXPECT_EQ(OverlayTools::CopyPeaksText(o.get()), "1.5\n2.25\n1E-7\n");
  EXPECT_EQ(OverlayTools::CopyPeaksText(b), "1E-7\n");
  // A collection is described by its totals, 2 + 1 peaks on 2 plots, and a single plot by its
  // name.
  EXPECT_EQ(OverlayTools::ClearPeaksQuestion(o.get()), "Delete 3 peaks of 2 overlays?");
  EXPECT_EQ(OverlayTools::ClearPeaksQuestion(a), "Delete 2 peaks of first?");
  int32_t plots = 0;
  b->Peaks().Clear();
  // The return value counts peaks, while `plots` receives the number of plots that have some; the
  // emptied b is not counted.
  EXPECT_EQ(OverlayTools::PeaksToClear(o.get(), plots), 2);
  EXPECT_EQ(plots, 1);
  EXPECT_EQ(OverlayTools::PeaksToClear(b, plots), 0);
  // A node without peaks of its own.
  EXPECT_EQ(OverlayTools::CopyPeaksText(nullptr), "");
}

TEST_F(OverlayToolsTest, CompressChoice) {
  OverlayTools::TCompressChoice choice;
  EXPECT_EQ(choice.DialogPoints(), 2);
  EXPECT_TRUE(choice.DialogEquallySpaced());
  // The untouched default merges neighbours in twos: x 0 and 1 give 0.5, y 1 and 3 give 2.
  TExperimentalPlot* p = Plot({0, 1, 2, 3, 4, 5}, {1, 3, 5, 7, 9, 11});
  choice.Apply(*p);
  // Pairs averaged.
  EXPECT_EQ(p->X, (TDoubleArray{0.5, 2.5, 4.5}));
  EXPECT_EQ(p->Y, (TDoubleArray{2, 6, 10}));

  choice.Accept(false, 5, 0.2);
  // A negative Points marks the interval choice, and its magnitude keeps the count for the dialog
  // to offer again.
  EXPECT_EQ(choice.Points, -5);
  EXPECT_EQ(choice.DialogPoints(), 5);
  EXPECT_FALSE(choice.DialogEquallySpaced());
  EXPECT_EQ(choice.Interval, 0.2);
  TDoubleArray x, y;
  for (int i = 0; i <= 100; ++i) {
    x.push_back(i * 0.05);
    y.push_back(1);
  }
  TExperimentalPlot* q = Plot(x, y);
  choice.Apply(*q);
  // Without two points the loop below would check nothing and still pass.
  ASSERT_GE(q->X.size(), 2u);
  for (size_t i = 1; i < q->X.size(); ++i)
    EXPECT_NEAR(q->X[i] - q->X[i - 1], 0.2, 1e-9);
  // The interval choice keeps at least 2 as the count offered.
  choice.Accept(false, 1, 0.5);
  EXPECT_EQ(choice.DialogPoints(), 2);
  // Choosing by count ignores the interval passed with it, so 9 is dropped and the earlier 0.5
  // stays.
  choice.Accept(true, 7, 9);
  EXPECT_EQ(choice.Points, 7);
  EXPECT_EQ(choice.Interval, 0.5);
}

TEST(OverlayToolsFiles, SaveAsRefusesProjectFilesInAnyCase) {
  // Only the extension of the last path component decides: a folder named f.ovt, a bare "ovt"
  // without a dot and the longer .ovtx are all accepted.
  for (auto [name, refused] : {std::pair{"b.ovt", true},
                               {"b.OVT", true},
                               {"/f/a.Ovt", true},
                               {"a.ovr", false},
                               {"/f.ovt/a.ovr", false},
                               {"ovt", false},
                               {"b.ovtx", false}})
    EXPECT_EQ(OverlayTools::SaveAsRefused(name), refused) << name;
}

TEST(OverlayToolsPlate, AngleText) {
  // 0.1 rad = 5.7295779513082... degrees; pi - 0.1 rad = 174.2704220486917...
  // degrees; the box writes the general float text.
  struct Case {
    double radians, degrees;
  };
  // The angle changes sign and lands between 0 and 180 degrees: -0.1 gives about 5.73, while 0.1
  // gives 180 - 5.73 = 174.27.
  for (const Case& c :
       {Case{-0.1, 5.729577951308232}, Case{0.1, 174.27042204869177}, Case{-M_PI / 2, 90}}) {
    const std::string text =
        OverlayTools::PlateAngleText(OverlayTools::PlateAngleDegrees(c.radians));
    // The suffix is 8 characters long; a shorter text would make the unsigned subtraction below
    // wrap and substr throw.
    ASSERT_GT(text.size(), 8u);
    EXPECT_EQ(text.substr(text.size() - 8), " degrees");
    // std::stod stops at the space before the unit, so the whole text can be passed.
    EXPECT_NEAR(std::stod(text), c.degrees, 1e-12) << text;
    EXPECT_LE(text.size() - 8, 16u) << text;
  }
}

} // namespace
