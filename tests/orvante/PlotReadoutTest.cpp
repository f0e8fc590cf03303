// What the plot window reads out under the mouse: strip colours, the value
// and selection height in a strip's units, the strongest lines and the
// observations near the mouse, the shift of a Ctrl-drag and what a right
// click hits, on a recorded graph standing for a pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/app/PlotReadout.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/fit/LineList.h"
#include "orvante/spectrum/Plotter.h"
#include "tests/RecordedGraph.h"
#include "tests/orvante/RotorModel.h"
#include "utils/MathSup.h"

namespace {

using S = TSimulation;
constexpr int32_t Hide = Mixture::AnyColourMarker;
constexpr int32_t Red = 0x0000FF, Blue = 0xFF0000;

// The recorded graph: world 0..10 across 800 device units, 0..1 up 640.
constexpr double PlotWidth = 800, PlotHeight = 640;
constexpr double Pixel = 10 / PlotWidth;

struct PlotReadoutTest : testing::Test {
  void SetUp() override {
    Startup::InitOrvante();
    ASSERT_EQ(r.Fixup(), nullptr);
    sim = r.Sim();
    sim->SetIntensityUnits(S::sIntensityUnits, TIntensityUnits::HonlLondon);
    sim->SetUnits(S::sPlotUnits, TResonanceUnits::cm1);
    sim->SetParameter(S::pFoffset, 0);
    sim->SetParameter(S::pGaussian, 0);
    sim->SetParameter(S::pLorentzian, 0);
    NewList();
    model.Mixture = r.Mix.get();
    model.Sim = sim;
    model.Colours = &colours;
    model.Observations = &observations;
  }
  // Any change of the simulation drops the mixture's list: a test that
  // makes one adds its lines again.
  void NewList() {
    r.Mix->SetLineList(new TLineList(TResonanceUnits::cm1, false));
    model.LineList = r.Mix->LineList();
  }
  // One block per J serves every line.
  TEigenvalues* Block(int32_t J) {
    std::unique_ptr<TEigenvalues>& b = J == 0 ? lower : upper;
    if (!b) b = BlockWithEnergies(r.Man, J, 0, {0});
    return b.get();
  }
  void Add(double position, double strength, const std::string& branch,
           int32_t colour = Mixture::LineDefaultColour, bool withLower = true) {
    TLine l;
    l.Upper = Block(2);
    l.Lower = withLower ? Block(0) : nullptr;
    l.SetUpperIndex(1);
    l.SetLowerIndex(1);
    l.Position = position;
    l.Strength = strength;
    l.Name = branch + ": 1 - 0";
    l.SetColourAndType(colour, TTransitionType::ttDipole);
    std::unique_ptr<Exception> e;
    model.LineList->AddLine(l, nullptr, TResonanceUnits::cm1, e, false, -1);
  }
  TObservation Obs(double value, const std::string& source, int32_t lineNo) {
    TObservation o;
    o.Value = value;
    o.Source = source;
    o.LineNumber = lineNo;
    return o;
  }

  TRotorModel r;
  TSimulation* sim = nullptr;
  std::unique_ptr<TEigenvalues> lower, upper;
  std::vector<int32_t> colours;
  std::vector<TObservation> observations;
  PlotReadout::TModel model;
  TRecordedGraph pane;
};

TEST_F(PlotReadoutTest, TagColourPicksThePartsColourOrHide) {
  const TPlotRanges ranges = {{0, 1, 0, 1, 0, -9},  {0, 1, 0, 1, 0, -10}, {0, 1, 0, 1, 0, -11},
                              {0, 1, 0, 1, 0, -12}, {0, 1, 0, 1, 0, 10},  {0, 1, 0, 1, 0, -2}};
  const std::vector<int32_t> two = {Red, Blue};
  struct Case {
    int32_t index, colour;
  };
  for (const Case c : {Case{-1, Hide}, Case{0, Hide}, Case{1, Red}, Case{2, Blue}, Case{3, Hide},
                       Case{4, Hide}, Case{5, Hide}, Case{6, Hide}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(PlotReadout::TagColour(c.index, ranges, two), c.colour);
  }
}

TEST_F(PlotReadoutTest, ValueAndSelectionHeightInTheStripsUnits) {
  // A lower strip over the top half showing 0..100, the observations below.
  const TPlotRanges ranges = {{0.5, 1, 0, 100, 0, -9}, {0, 0.2, 0, 1, 0, -2}};
  std::string text = "old", hint;
  double selY = 0.75, scale = -1; // the selection's first corner: 50
  ASSERT_TRUE(PlotReadout::ShowYValue(pane.g, 5, 0.9, ranges, PlotHeight, true, model, text, selY,
                                      scale, hint));
  const double px = 100 / (PlotHeight * 0.5);
  EXPECT_DOUBLE_EQ(scale, px);
  EXPECT_EQ(text, MathSup::RoundedStr(80, px));
  EXPECT_NEAR(selY, 30, 1e-9);
  // Above no strip: the text stays.
  text = "old";
  EXPECT_FALSE(PlotReadout::ShowYValue(pane.g, 5, 0.35, ranges, PlotHeight, true, model, text, selY,
                                       scale, hint));
  EXPECT_EQ(text, "old");
  EXPECT_EQ(scale, 0);
  // The upper pane: no value, no scale.
  EXPECT_TRUE(PlotReadout::ShowYValue(pane.g, 5, 0.9, ranges, PlotHeight, false, model, text, selY,
                                      scale, hint));
  EXPECT_EQ(text, "");
  EXPECT_EQ(scale, 0);
  // The position: the world window's width over the pane's pixels.
  EXPECT_EQ(PlotReadout::PositionText(pane.g, 1.23456789, 500),
            MathSup::RoundedStr(1.23456789, 0.02));
}

TEST_F(PlotReadoutTest, LinesHintNamesTheThreeStrongestNearTheMouse) {
  // Four lines within 3 pixels of x = 5 (intensity = strength in Honl-London
  // units), one just outside, one without its lower level, one of another
  // colour.
  r.Mix->SetFlag(TMixture::sAutoReplot, true);
  auto AddAll = [&] {
    NewList();
    Add(5.00, 1, "P(1)");
    Add(5.01, 5, "P(2)");
    Add(4.99, 3, "P(3)");
    Add(5.02, 5, "P(4)");
    Add(5 + 4 * Pixel, 50, "P(5)");
    Add(5.0, 40, "P(6)", Mixture::LineDefaultColour, false);
    Add(5.0, 30, "P(7)", Red);
  };
  AddAll();
  TLineList& list = *model.LineList;
  const double lo = 5 - 3 * Pixel, hi = 5 + 3 * Pixel;
  EXPECT_EQ(PlotReadout::StrongestLines(list, lo, hi, Mixture::LineDefaultColour, *sim),
            (std::vector<int32_t>{1, 3, 2}));
  // Without a colour filter the red line leads.
  EXPECT_EQ(PlotReadout::StrongestLines(list, lo, hi, Hide, *sim), (std::vector<int32_t>{6, 1, 3}));
  EXPECT_EQ(PlotReadout::StrongestLines(list, lo, hi, Red, *sim), (std::vector<int32_t>{6}));

  const TPlotRanges ranges = {{0, 1, 0, 100, 0, -9}};
  auto hintAt = [&](double x) {
    std::string text, hint;
    double selY = 0, scale = 0;
    PlotReadout::ShowYValue(pane.g, x, 0.5, ranges, PlotHeight, true, model, text, selY, scale,
                            hint);
    return hint;
  };
  const std::vector<int32_t> strongest = {6, 1, 3};
  EXPECT_EQ(hintAt(5), Plotter::MinimizeStateAndBranchLabel(strongest, list));
  EXPECT_NE(hintAt(5).find("P(7) P(2) P(4)"), std::string::npos) << hintAt(5);
  // The mouse is on the axis: with Foffset 1 the lines at 5 show at 4. (A
  // change of the simulation drops the line list: the lines come again.)
  sim->SetParameter(S::pFoffset, 1);
  AddAll();
  EXPECT_EQ(hintAt(4), Plotter::MinimizeStateAndBranchLabel(strongest, *model.LineList));
  EXPECT_EQ(hintAt(5), "");
  r.Mix->SetFlag(TMixture::sAutoReplot, false);
  AddAll();
  EXPECT_EQ(hintAt(4), "");
}

TEST_F(PlotReadoutTest, BisectionOfASortedListEqualsTheScan) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(0, 10), strength(0, 4);
  for (int i = 0; i < 2000; ++i)
    Add(pos(rng), std::round(strength(rng)), "R(" + std::to_string(i) + ")",
        i % 3 ? Mixture::LineDefaultColour : Red);
  TLineList& list = *model.LineList;
  list.QuickSort(0, list.NLines - 1);
  list.SetSortOrder(TLineListSortOrder::lsoPosition);
  for (int k = 0; k < 200; ++k) {
    const double a = pos(rng), b = a + pos(rng) * 0.05;
    for (int32_t colour : {Hide, Red, Mixture::LineDefaultColour})
      ASSERT_EQ(PlotReadout::StrongestLines(list, a, b, colour, *sim),
                PlotReadout::StrongestLinesScan(list, a, b, colour, *sim))
          << a << " " << b;
  }
}

TEST_F(PlotReadoutTest, ObservationHint) {
  TLines lines;
  TLineW auto1, check, plain, listed;
  auto1.Line.Position = 5.01;
  auto1.Line.Name = "Q(1): x";
  auto1.SetLineType(TLineType::ltAutoFit);
  check.Line.Position = 4.99;
  check.Line.Name = "Q(2): x";
  check.SetLineType(TLineType::ltCheck);
  plain.Line.Position = 5;
  plain.Line.Name = "Q(3): x";
  plain.StdDev = 0.01;
  listed.Line.Position = 8;
  listed.Line.Name = "R(9): x";
  listed.StdDev = 0.01;
  for (const TLineW* w : {&auto1, &check, &plain, &listed})
    lines.AddLine(*w);
  model.WindowLines = &lines;
  observations = {Obs(5.02, "/data/run/co.lin", 12), Obs(7, "/data/far.lin", 3),
                  Obs(4.98, Mixture::LineListFileName, 4)};
  EXPECT_EQ(PlotReadout::ObservationHint(pane.g, 5, model), "1:Q(1) 2:Q(2) 12:co.lin 4:R(9) ");
  EXPECT_EQ(PlotReadout::ObservationAt(pane.g, 5, model), 0);
  EXPECT_EQ(PlotReadout::ObservationAt(pane.g, 6, model), -1);
  // The calculated end of the marker counts as well (less Foffset).
  observations[1].Calculated = 5.5;
  observations[1].Flags.Include(TObsFlag::ofCalculatedSet);
  sim->SetParameter(S::pFoffset, 0.5);
  EXPECT_EQ(PlotReadout::ObservationAt(pane.g, 5.0, model), 0);
  EXPECT_EQ(PlotReadout::ObservationHint(pane.g, 5, model),
            "1:Q(1) 2:Q(2) 12:co.lin 3:far.lin 4:R(9) ");

  // Once longer than 70 characters the hint ends with "...".
  model.WindowLines = nullptr;
  observations.clear();
  for (int i = 0; i < 30; ++i)
    observations.push_back(Obs(5, "observations-" + std::to_string(i) + ".lin", i + 1));
  const std::string hint = PlotReadout::ObservationHint(pane.g, 5, model);
  ASSERT_GE(hint.size(), 3u);
  EXPECT_EQ(hint.substr(hint.size() - 3), "...");
  EXPECT_GT(hint.size() - 3, PlotReadout::ObservationHintLimit);
  EXPECT_LE(hint.size() - 3, PlotReadout::ObservationHintLimit + 25);
  const std::string first = "1:observations-0.lin 2:observations-1.lin ";
  EXPECT_EQ(hint.substr(0, first.size()), first);
}

TEST_F(PlotReadoutTest, DragShiftRoundsToHalfAPixelOrConvertsUnits) {
  // Half a pixel of 0.3 rounds to tenths (the power of ten at or below it).
  EXPECT_NEAR(PlotReadout::DragShift(100, 110.04, 0.3), 10, 1e-12);
  EXPECT_NEAR(PlotReadout::DragShift(100, 110.06, 0.3), 10.1, 1e-12);
  EXPECT_NEAR(PlotReadout::DragShift(110.06, 100, 0.3), -10.1, 1e-12);
  EXPECT_EQ(PlotReadout::DragShift(100, 112.4, 4), 12);
  EXPECT_NEAR(PlotReadout::DragShift(100, 110, TResonanceUnits::cm1, TResonanceUnits::MHz),
              10 * 29979.2458, 1e-6);
}

TEST_F(PlotReadoutTest, RightClickTriesLinesThenOverlaysThenObservations) {
  colours = {Red};
  Add(5, 1, "R(0)");
  Add(3, 1, "R(1)", Red);
  observations = {Obs(6, "a.lin", 1)};
  // Total spectrum over the top, one part below it, the overlay strips, the
  // observation strip at the bottom.
  const TPlotRanges ranges = {{0.8, 1, 0, 1, 0, -9},
                              {0.6, 0.8, 0, 1, 0, -10},
                              {0.4, 0.6, 0, 1, 0, 10},
                              {0.2, 0.4, 0, 1, 0, 1011},
                              {0, 0.15, 0, 1, 0, -2}};
  using H = PlotReadout::THit;
  struct Case {
    const char* what;
    double x, y;
    H hit;
    int32_t overlay, obs;
  };
  const Case cases[] = {
      {"a line on the total", 5, 0.9, H::hLine, -1, -1},
      {"the red line on the total", 3, 0.9, H::hLine, -1, -1},
      {"no line there", 4, 0.9, H::hEmpty, -1, -1},
      {"the red part at its line", 3, 0.7, H::hLine, -1, -1},
      {"the red part has no default-colour line", 5, 0.7, H::hEmpty, -1, -1},
      {"first overlay", 5, 0.5, H::hOverlay, 0, -1},
      {"second overlay (kind mod 1000)", 5, 0.3, H::hOverlay, 1, -1},
      {"an observation", 6 + 2 * Pixel, 0.05, H::hObservation, -1, 0},
      {"the observation strip elsewhere", 8, 0.05, H::hEmpty, -1, -1},
      {"between strips", 5, 0.175, H::hEmpty, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlotReadout::THitResult h = PlotReadout::HitOrder(pane.g, c.x, c.y, ranges, model);
    EXPECT_EQ(h.Hit, c.hit);
    EXPECT_EQ(h.OverlayIndex, c.overlay);
    EXPECT_EQ(h.Observation, c.obs);
  }
  // A line window wider than 3 pixels comes from the line widths.
  sim->SetParameter(S::pGaussian, 0.5);
  NewList();
  Add(5, 1, "R(0)");
  EXPECT_EQ(PlotReadout::HitOrder(pane.g, 4.6, 0.9, ranges, model).Hit, H::hLine);
  EXPECT_DOUBLE_EQ(PlotReadout::LineHitHalfWidth(pane.g, *sim), 0.5);
}

} // namespace
