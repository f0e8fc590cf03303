// The plot window's range and vertical-scale commands as model changes:
// the range found for lines and overlays in every kind of unit, shifts and
// zooms that undo exactly, zooming to a selection (the two-dimensional range
// from the upper pane's strips), centring, the scales of the simulation and
// the overlays, and the mouse's zoom and pan.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/app/PlotRange.h"
#include "orvante/engine/Lines.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/RecordedGraph.h"
#include "tests/orvante/RotorModel.h"
#include "wutils/Prompts.h"

namespace {

// Stays off while an overlay is built, because Overlay() expects a fix-up without complaint. A
// test turns it on afterwards, and TearDown turns it off again so that the next test starts from
// the normal state.
bool g_fixupFails = false;
// An overlay whose fix-up complains while the switch is on.
class TComplainingPlot : public TExperimentalPlot {
  ORV_CLASS(TComplainingPlot, TExperimentalPlot)
public:
  using TExperimentalPlot::TExperimentalPlot;
  // The complaint is returned, not thrown, and the base class's fix-up is skipped while the switch
  // is on.
  std::unique_ptr<Exception> FixupProperties() override {
    if (g_fixupFails) return std::make_unique<Exception>("fix-up failed");
    return TExperimentalPlot::FixupProperties();
  }
};
ORV_CLASS_INFO(TComplainingPlot, "")

using S = TSimulation;

struct PlotRangeTest : testing::Test {
  // Plot units of cm-1 and a zero offset are the baseline of the tests: axis values and line
  // positions then agree, and a test that needs other units or an offset sets them itself.
  void SetUp() override {
    Startup::InitOrvante();
    ASSERT_EQ(r.Fixup(), nullptr);
    sim = r.Sim();
    sim->SetUnits(S::sPlotUnits, TResonanceUnits::cm1);
    sim->SetParameter(S::pFoffset, 0);
  }
  void TearDown() override { g_fixupFails = false; }
  // Replaces the whole list on each call. Positions are in cm-1 whatever the plot units are, and
  // the list is the fixture's own, handed to FindLimits explicitly.
  void Lines(const std::vector<double>& positions) {
    list = std::make_unique<TLineList>(TResonanceUnits::cm1, false);
    for (double p : positions) {
      TLine l;
      l.Position = p;
      l.Strength = 1;
      std::unique_ptr<Exception> e;
      list->AddLine(l, nullptr, TResonanceUnits::cm1, e, false, -1);
    }
  }
  // Adds an overlay of eleven evenly spaced points, both ends included: 300 to 310 gives 300, 301
  // ... 310. Overlays pile up under one parent until `overlays` is reset, and the returned pointer
  // must not be used after that.
  template <class T = TExperimentalPlot> T* Overlay(double lo, double hi) {
    if (!overlays) overlays.reset(TMNode::New<TOverlays>(nullptr));
    auto* p = TMNode::New<T>(overlays.get());
    for (int i = 0; i <= 10; ++i) {
      p->X.push_back(lo + (hi - lo) * i / 10);
      p->Y.push_back(i % 3);
    }
    p->ClearSelection();
    EXPECT_EQ(p->FixupProperties(), nullptr);
    return p;
  }
  // Writes both ends as given, without ordering them; the tests also use descending ranges such as
  // 1000 to 100.
  void SetRange(double lo, double hi) {
    sim->SetParameter(S::pFmin, lo);
    sim->SetParameter(S::pFmax, hi);
  }
  double Fmin() const { return sim->GetParameter(S::pFmin); }
  double Fmax() const { return sim->GetParameter(S::pFmax); }

  TRotorModel r;
  TSimulation* sim = nullptr;
  std::unique_ptr<TLineList> list;
  std::unique_ptr<TOverlays> overlays;
};

TEST_F(PlotRangeTest, FindLimitsCoversLinesAndOverlaysWithAMargin) {
  // The table below writes the MHz limits with the literal 29979.2458, so the converter is checked
  // against it first and the test stops here if they differ.
  const double mhz = double(Units::Convert(1, TResonanceUnits::cm1, TResonanceUnits::MHz));
  ASSERT_NEAR(mhz, 29979.2458, 1e-7); // c in cm/s / 10^6
  struct Case {
    const char* what;
    std::vector<double> lines;
    bool overlay;
    TResonanceUnits units;
    double lo, hi;
    bool found;
  };
  // The margin is 2 % of the width on each side: 100 to 200 becomes 98 to 202. A single line has
  // no width and gets half a unit on each side. With nothing to show, the result is false but a
  // default range is still written, descending for nm.
  const Case cases[] = {
      {"lines 100-200", {100, 150, 200}, false, TResonanceUnits::cm1, 98, 202, true},
      {"one line", {100}, false, TResonanceUnits::cm1, 99.5, 100.5, true},
      {"nothing, nm", {}, false, TResonanceUnits::nmVac, 1000, 100, false},
      {"nothing, cm-1", {}, false, TResonanceUnits::cm1, 0, 50000, false},
      {"nothing, MHz", {}, false, TResonanceUnits::MHz, 0, 50000 * 29979.2458, false},
      // 100..315 (the overlay 300..310 shifted by Foffset 5), widened by 2 %.
      {"lines and overlay", {100, 200}, true, TResonanceUnits::cm1, 95.7, 319.3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Overlay() adds to whatever is there, so each case has to start without the overlays of the
    // one before.
    overlays.reset();
    Lines(c.lines);
    if (c.overlay) Overlay(300, 310);
    sim->SetUnits(S::sPlotUnits, c.units);
    sim->SetParameter(S::pFoffset, c.overlay ? 5 : 0);
    // No case expects -1, so an end that FindLimits failed to write would show up, also in the
    // cases that return false.
    SetRange(-1, -1);
    EXPECT_EQ(PlotRange::FindLimits(*sim, list.get(), overlays.get(), true), c.found);
    // The tolerance scales with the upper limit because the cases run from about 100 to about
    // 1.5e9.
    EXPECT_NEAR(Fmin(), c.lo, 1e-9 * std::fabs(c.hi));
    EXPECT_NEAR(Fmax(), c.hi, 1e-9 * std::fabs(c.hi));
  }
}

TEST_F(PlotRangeTest, FindLimitsUsesOverlaysOnlyWhenAskedAndSurvivesAComplainingFixup) {
  Lines({100, 200});
  Overlay<TComplainingPlot>(300, 310);
  // The overlay reaches 310, yet the upper limit stays at 202, the lines' 200 plus 2 % of their
  // width.
  EXPECT_TRUE(PlotRange::FindLimits(*sim, list.get(), overlays.get(), false));
  EXPECT_DOUBLE_EQ(Fmax(), 202);
  // Turned on only now, after the overlay was built with a working fix-up. The failing one must
  // neither throw nor keep the overlay's points out of the range.
  g_fixupFails = true;
  EXPECT_NO_THROW(EXPECT_TRUE(PlotRange::FindLimits(*sim, list.get(), overlays.get(), true)));
  // 100..310 widened by 2 %.
  EXPECT_NEAR(Fmin(), 95.8, 1e-9);
  EXPECT_NEAR(Fmax(), 314.2, 1e-9);
  // Only the overlays: the extent alone.
  list.reset();
  // A null line list is allowed. The overlay's width of 10 gives a margin of 0.2 on each side.
  EXPECT_TRUE(PlotRange::FindLimits(*sim, nullptr, overlays.get(), true));
  EXPECT_NEAR(Fmin(), 299.8, 1e-9);
  EXPECT_NEAR(Fmax(), 310.2, 1e-9);
}

// The comparisons are exact, without a tolerance. That works because the steps only halve and
// double, which loses nothing in binary for these values.
TEST_F(PlotRangeTest, ShiftsAndZoomsUndoExactly) {
  struct Case {
    double lo, hi;
  };
  for (const Case c : {Case{100, 200}, Case{-3.5, 12.25}, Case{1000, 100}}) {
    SetRange(c.lo, c.hi);
    // The shift is a fraction of the signed width. 100 to 200 moves to 50 to 150, while the
    // descending 1000 to 100 has width -900 and starts at 1450 afterwards.
    PlotRange::ShiftRange(*sim, -0.5);
    EXPECT_EQ(Fmin(), c.lo - (c.hi - c.lo) * 0.5);
    PlotRange::ShiftRange(*sim, 0.5);
    EXPECT_EQ(Fmin(), c.lo);
    EXPECT_EQ(Fmax(), c.hi);
    // Compressing doubles the range shown and expanding halves it, both about the centre: 100 to
    // 200 becomes 50 to 250 and then 100 to 200 again.
    PlotRange::CompressRange(*sim);
    EXPECT_EQ(Fmax() - Fmin(), 2 * (c.hi - c.lo));
    PlotRange::ExpandRange(*sim);
    EXPECT_EQ(Fmin(), c.lo);
    EXPECT_EQ(Fmax(), c.hi);
  }
  SetRange(100, 200);
  PlotRange::ExpandRange(*sim);
  EXPECT_EQ(Fmin(), 125);
  EXPECT_EQ(Fmax(), 175);
}

TEST_F(PlotRangeTest, CentrePlotKeepsTheWidthAndIgnoresNonFinitePositions) {
  SetRange(100, 200);
  // A refused position returns false and must leave both ends as they were, which is checked after
  // the NaN and the infinity.
  EXPECT_FALSE(
      PlotRange::CentrePlot(*sim, std::numeric_limits<double>::quiet_NaN(), TResonanceUnits::cm1));
  EXPECT_FALSE(PlotRange::CentrePlot(*sim, HUGE_VAL, TResonanceUnits::cm1));
  EXPECT_EQ(Fmin(), 100);
  EXPECT_EQ(Fmax(), 200);
  // 210 cm-1 given in MHz (29979.2458 MHz per cm-1).
  EXPECT_TRUE(PlotRange::CentrePlot(*sim, 210 * 29979.2458, TResonanceUnits::MHz));
  EXPECT_NEAR(Fmin(), 160, 1e-9);
  EXPECT_NEAR(Fmax(), 260, 1e-9);
}

TEST_F(PlotRangeTest, ZoomToSelection) {
  TScriptedPrompts prompts;
  // While this object lives, prompts go to the scripted object, which records them in Asked. It
  // has to be in place before the first zoom, since a missing selection informs the user.
  Prompts::TScopedPrompts scoped(prompts);
  SetRange(100, 200);
  EXPECT_FALSE(PlotRange::ZoomToSelection(*sim, nullptr, nullptr, {}));
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0], "Inform: Select an area with the mouse first");
  EXPECT_EQ(Fmin(), 100);
  EXPECT_EQ(Fmax(), 200);

  // Dragged right to left: not reordered.
  sim->SetParameter(S::pFoffset, 2);
  // The corners are x1, y1, x2, y2 on the axis, and Foffset is added to x: 150 becomes 152 and 120
  // becomes 122. Without a graph and strips only the horizontal range changes.
  const PlotRange::TSelection back{150, 0.5, 120, 0.7};
  EXPECT_TRUE(PlotRange::ZoomToSelection(*sim, &back, nullptr, {}));
  EXPECT_EQ(Fmin(), 152);
  EXPECT_EQ(Fmax(), 122);

  // The upper pane (world 0..1 high) with one strip over its lower half
  // showing 10..20.
  TRecordedGraph upper;
  TPlotRanges strips;
  strips.push_back({0, 0.5, 10, 20, 0, -9});
  struct Case {
    const char* what;
    double y1, y2;
    bool show2D;
    double lo, hi;
    bool autoAfter;
  };
  // Heights convert linearly through the strip: 0.25 lies halfway up it and gives 15. One corner
  // inside is enough; the other is extrapolated, so 0.8 gives 10 + 10 * 1.6 = 26. Unlike the x
  // range, the vertical limits are put in ascending order.
  const Case cases[] = {
      {"first corner in the strip", 0.25, 0.4, true, 15, 18, false},
      {"only the second corner", 0.8, 0.1, true, 12, 26, false},
      {"neither corner", 0.7, 0.9, true, 1, 2, true},
      {"2-D plot off", 0.25, 0.4, false, 1, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim->SetFlag(S::sShow2DPlot, c.show2D);
    // Set afresh for each case, since a zoom inside the strip clears the automatic flag and
    // overwrites the limits 1 and 2.
    sim->SetFlag(S::sAuto2DY, true);
    sim->SetParameter(S::pYmin2D, 1);
    sim->SetParameter(S::pYmax2D, 2);
    const PlotRange::TSelection sel{110, c.y1, 130, c.y2};
    EXPECT_TRUE(PlotRange::ZoomToSelection(*sim, &sel, &upper.g, strips));
    EXPECT_NEAR(sim->GetParameter(S::pYmin2D), c.lo, 1e-9);
    EXPECT_NEAR(sim->GetParameter(S::pYmax2D), c.hi, 1e-9);
    EXPECT_EQ(sim->GetFlag(S::sAuto2DY), c.autoAfter);
    EXPECT_EQ(Fmin(), 112);
    EXPECT_EQ(Fmax(), 132);
  }
}

TEST_F(PlotRangeTest, UnZoom2DStartsFromTheRangeWhenAutomatic) {
  SetRange(100, 200);
  sim->SetFlag(S::sAuto2DY, true);
  // The first call takes Fmin to Fmax, 100 to 200, doubles it about its centre and switches the
  // automatic scale off. The second therefore doubles the stored 50 to 250 instead.
  PlotRange::UnZoom2D(*sim);
  EXPECT_FALSE(sim->GetFlag(S::sAuto2DY));
  EXPECT_EQ(sim->GetParameter(S::pYmin2D), 50);
  EXPECT_EQ(sim->GetParameter(S::pYmax2D), 250);
  PlotRange::UnZoom2D(*sim);
  EXPECT_EQ(sim->GetParameter(S::pYmin2D), -50);
  EXPECT_EQ(sim->GetParameter(S::pYmax2D), 350);
}

TEST_F(PlotRangeTest, VerticalScalesOfTheSimulationAndTheVisibleOverlays) {
  using N = TStretchableMNode;
  TExperimentalPlot* shown = Overlay(100, 200);
  TExperimentalPlot* hidden = Overlay(100, 200);
  hidden->SetFlag(TPlot::sHide, true);
  // Puts the three nodes back to 0 to 8 with both ends automatic, so that no case builds on the
  // scale left by another.
  auto reset = [&] {
    for (TStretchableMNode* n :
         {static_cast<TStretchableMNode*>(sim), static_cast<TStretchableMNode*>(shown),
          static_cast<TStretchableMNode*>(hidden)}) {
      n->SetParameter(N::pYmin, 0);
      n->SetParameter(N::pYmax, 8);
      n->SetFlag(N::sAutoMin, true);
      n->SetFlag(N::sAutoMax, true);
    }
  };
  struct Case {
    const char* what;
    int32_t style;
    TYScaleType kind;
    bool simChanged;
    double ymin, ymax; // of the scaled nodes
  };
  // Up halves the scale from the top, 0 to 8 becoming 0 to 4; down raises the bottom to 4. In
  // styles 2 and 3 the simulation is left alone as long as an overlay is visible.
  const Case cases[] = {
      {"up, style 2: overlays only", 2, TYScaleType::ysUp, false, 0, 4},
      {"up, style 0: both", 0, TYScaleType::ysUp, true, 0, 4},
      {"down, style 0: both", 0, TYScaleType::ysDown, true, 4, 8},
      {"down, style 3: overlays only", 3, TYScaleType::ysDown, false, 4, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    PlotRange::AdjustYScale(*sim, overlays.get(), c.style, c.kind);
    EXPECT_EQ(shown->GetParameter(N::pYmin), c.ymin);
    EXPECT_EQ(shown->GetParameter(N::pYmax), c.ymax);
    // Only the end that was moved by hand loses its automatic flag.
    EXPECT_EQ(shown->GetFlag(c.kind == TYScaleType::ysUp ? N::sAutoMax : N::sAutoMin), false);
    EXPECT_EQ(sim->GetParameter(N::pYmax), c.simChanged ? c.ymax : 8);
    EXPECT_EQ(sim->GetParameter(N::pYmin), c.simChanged ? c.ymin : 0);
    EXPECT_EQ(hidden->GetParameter(N::pYmin), 0);
    EXPECT_EQ(hidden->GetParameter(N::pYmax), 8);
    EXPECT_TRUE(hidden->GetFlag(N::sAutoMin) && hidden->GetFlag(N::sAutoMax));
  }
  // Without a visible overlay the simulation scales whatever the style.
  shown->SetFlag(TPlot::sHide, true);
  reset();
  PlotRange::AdjustYScale(*sim, overlays.get(), 2, TYScaleType::ysUp);
  EXPECT_EQ(sim->GetParameter(N::pYmax), 4);
  shown->SetFlag(TPlot::sHide, false);

  // Auto on reaches the two-dimensional scale only while that plot is on.
  sim->SetFlag(S::sAuto2DY, false);
  PlotRange::AdjustYScale(*sim, overlays.get(), 2, TYScaleType::ysAutoOn);
  EXPECT_FALSE(sim->GetFlag(S::sAuto2DY));
  sim->SetFlag(S::sShow2DPlot, true);
  PlotRange::AdjustYScale(*sim, overlays.get(), 2, TYScaleType::ysAutoOn);
  EXPECT_TRUE(sim->GetFlag(S::sAuto2DY));
  // Switching auto on includes the simulation, although style 2 kept it out of the scaling steps
  // above.
  EXPECT_TRUE(sim->GetFlag(N::sAutoMin) && sim->GetFlag(N::sAutoMax));
  EXPECT_TRUE(shown->GetFlag(N::sAutoMin) && shown->GetFlag(N::sAutoMax));
}

TEST_F(PlotRangeTest, ToggleAutoScaleSwitchesAllOffOnlyWhenAllAreOn) {
  using N = TStretchableMNode;
  TExperimentalPlot* shown = Overlay(100, 200);
  TExperimentalPlot* hidden = Overlay(100, 200);
  hidden->SetFlag(TPlot::sHide, true);
  sim->SetFlag(S::sShow2DPlot, true);
  // Leaves the hidden overlay alone on purpose, so that its own flags show whether the toggle
  // touched it.
  auto allOn = [&] {
    for (TStretchableMNode* n :
         {static_cast<TStretchableMNode*>(sim), static_cast<TStretchableMNode*>(shown)}) {
      n->SetFlag(N::sAutoMin, true);
      n->SetFlag(N::sAutoMax, true);
    }
    sim->SetFlag(S::sAuto2DY, true);
  };
  auto autoOf = [](TStretchableMNode* n) {
    return n->GetFlag(N::sAutoMin) && n->GetFlag(N::sAutoMax);
  };
  // Not the opposite of autoOf: a node with just one flag on fails both, so a half-done toggle is
  // noticed.
  auto noneOf = [](TStretchableMNode* n) {
    return !n->GetFlag(N::sAutoMin) && !n->GetFlag(N::sAutoMax);
  };
  // A hidden overlay that is off does not count.
  hidden->SetFlag(N::sAutoMin, false);
  allOn();
  PlotRange::ToggleAutoScale(*sim, overlays.get(), 2);
  EXPECT_TRUE(noneOf(sim));
  EXPECT_TRUE(noneOf(shown));
  // The hidden overlay keeps its mixed state, one flag off and one on, so it was neither counted
  // nor switched.
  EXPECT_FALSE(hidden->GetFlag(N::sAutoMin));
  EXPECT_TRUE(hidden->GetFlag(N::sAutoMax));

  struct Case {
    const char* what;
    TStretchableMNode* node;
    int32_t index;
  };
  const Case offs[] = {{"overlay AutoMin", shown, N::sAutoMin},
                       {"simulation AutoMax", sim, N::sAutoMax},
                       {"simulation Auto2DY", sim, S::sAuto2DY}};
  for (const Case& c : offs) {
    SCOPED_TRACE(c.what);
    allOn();
    // A single flag off among those that count is enough to make the toggle switch everything on
    // rather than off.
    c.node->SetFlag(c.index, false);
    PlotRange::ToggleAutoScale(*sim, overlays.get(), 2);
    EXPECT_TRUE(autoOf(sim));
    EXPECT_TRUE(autoOf(shown));
    EXPECT_TRUE(sim->GetFlag(S::sAuto2DY));
  }
  // With the two-dimensional plot off its flag left off by an earlier zoom
  // does not keep the toggle on for ever.
  sim->SetFlag(S::sShow2DPlot, false);
  allOn();
  // Has to follow allOn(), which sets this flag as well.
  sim->SetFlag(S::sAuto2DY, false);
  PlotRange::ToggleAutoScale(*sim, overlays.get(), 2);
  EXPECT_TRUE(noneOf(sim));
}

TEST_F(PlotRangeTest, WheelZoomAboutTheMouseAndPanByATenth) {
  SetRange(100, 200);
  // Each step halves the distance from the mouse to both ends: about 120, 100 to 200 becomes 120 -
  // 10 and 120 + 40. Negative steps double the distances and bring the old range back.
  PlotRange::WheelZoom(*sim, 120, 1);
  EXPECT_EQ(Fmin(), 110);
  EXPECT_EQ(Fmax(), 160);
  PlotRange::WheelZoom(*sim, 120, -1);
  EXPECT_EQ(Fmin(), 100);
  EXPECT_EQ(Fmax(), 200);
  // The mouse is on the axis: with an offset the fixed point is x + Foffset.
  sim->SetParameter(S::pFoffset, 20);
  // The fixed point is 100 + 20 = 120 and two steps quarter the distances: 120 - 20 / 4 = 115 and
  // 120 + 80 / 4 = 140.
  PlotRange::WheelZoom(*sim, 100, 2);
  EXPECT_EQ(Fmin(), 115);
  EXPECT_EQ(Fmax(), 140);
  PlotRange::WheelZoom(*sim, 100, -2);
  EXPECT_EQ(Fmin(), 100);
  EXPECT_EQ(Fmax(), 200);
  // One step moves by a tenth of the width, here 10, and the sign gives the direction. DragRange
  // below takes a distance in axis units instead.
  PlotRange::WheelPan(*sim, 1);
  EXPECT_EQ(Fmin(), 110);
  EXPECT_EQ(Fmax(), 210);
  PlotRange::WheelPan(*sim, -2);
  EXPECT_EQ(Fmin(), 90);
  EXPECT_EQ(Fmax(), 190);
  PlotRange::DragRange(*sim, -12.5);
  EXPECT_EQ(Fmin(), 77.5);
  EXPECT_EQ(Fmax(), 177.5);
}

} // namespace
