// Drawing an experimental spectrum in strips and as a two-dimensional plot,
// its limits, and the Loomis-Wood product of its sub-strips; asserted on the
// graph's text form (one block per pen-down run) and the recording canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/MNodeColour.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/LoomisWood.h"
#include "orvante/spectrum/Plotter.h"
#include "tests/RecordedGraph.h"
#include "tests/orvante/OverlayFixture.h"
#include "utils/Streams.h"
#include "wutils/Gmarks.h"

namespace {

using TBlock = std::vector<std::vector<double>>;

// An empty line closes the current block. Runs of empty lines add nothing, since a block is stored
// only once it holds a row. The last block needs no empty line after it, because the check after
// the loop stores it.
std::vector<TBlock> Blocks(const std::string& text) {
  std::vector<TBlock> blocks;
  TBlock cur;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      if (!cur.empty()) blocks.push_back(cur);
      cur.clear();
      continue;
    }
    std::istringstream row(line);
    std::vector<double> v;
    double d;
    // Extraction stops at the first token that is not a number, so a row of plain text becomes an
    // empty row that still counts towards its block.
    while (row >> d)
      v.push_back(d);
    cur.push_back(v);
  }
  if (!cur.empty()) blocks.push_back(cur);
  return blocks;
}

// A graph with its text form; Text() ends the drawing.
struct TTextGraph : TRecordedGraph {
  TMemoryStream stream;
  explicit TTextGraph(bool withMarks = false) { g.SetTextStream(&stream, withMarks); }
  // Finish() comes before the stream is detached, so whatever the graph writes on ending is still
  // in the text. Detaching also matters for lifetime: the stream is a member of this struct and is
  // destroyed before the base that holds the graph.
  std::vector<TBlock> Text() {
    g.Finish();
    g.SetTextStream(nullptr, false);
    return Blocks(stream.DataString());
  }
};

struct ShowTest : TOverlayFixture {
  // Draws in the whole graph, the window being the graph's 0 .. 10.
  bool Draw(TExperimentalPlot* p, TRecordedGraph& rg, TPlotRanges& ranges) {
    // No simulation is passed, so the horizontal window is the graph's own. The strip takes the
    // full height, and with the flags false no axis is asked for. The result tells whether
    // something was drawn.
    return p->Show(rg.g, nullptr, TIntensityUnits::Arbitrary,
                   GraphRange::PlotRange(rg.g, 0, 1, 0, 1, 0, 0), ranges, false, false, false, 0);
  }
};

// The window runs from x[3000] = 30 to x[3099] = 30.99 and holds 100 points. One neighbour on each
// side makes 102 vertices, so vertex 1 is the first point inside and vertex 100 the last.
TEST_F(ShowTest, TraceDrawsTheVisiblePointsAndOneMoreEachSide) {
  TDoubleArray x, y;
  for (int i = 0; i < 10000; ++i) {
    x.push_back(i * 0.01);
    y.push_back(std::sin(i * 0.01));
  }
  TExperimentalPlot* p = Plot(x, y);
  std::unique_ptr<TSimulation> sim(TMNode::New<TSimulation>(nullptr));
  sim->SetParameter(TSimulation::pFmin, x[3000]);
  sim->SetParameter(TSimulation::pFmax, x[3099]);
  TTextGraph tg;
  // The graph is mapped to the same range as the simulation's limits, so the drawn coordinates can
  // be compared with the data directly.
  tg.g.Map(x[3000], x[3099], 0, 1);
  TPlotRanges ranges;
  EXPECT_TRUE(p->Show(tg.g, sim.get(), TIntensityUnits::Arbitrary,
                      GraphRange::PlotRange(tg.g, 0, 1, 0, 1, 0, 0), ranges, false, false, false,
                      0));
  const auto blocks = tg.Text();
  // One block means that the trace was drawn in a single pen-down run, without gaps.
  ASSERT_EQ(blocks.size(), 1u);
  // The outer two are cut at the window's edges.
  ASSERT_EQ(blocks[0].size(), 102u);
  EXPECT_NEAR(blocks[0][1][0], x[3000], 1e-12);
  EXPECT_NEAR(blocks[0][1][1], y[3000], 1e-12);
  EXPECT_NEAR(blocks[0][100][0], x[3099], 1e-12);
  ASSERT_EQ(ranges.size(), 1u);
  // The strip's values are the limits of the points inside the window.
  double lo = y[3000], hi = y[3000];
  for (int i = 3000; i < 3100; ++i) {
    lo = std::min(lo, y[size_t(i)]);
    hi = std::max(hi, y[size_t(i)]);
  }
  // The sine rises through the whole window, from about -0.99 to about -0.41. Points 2999 and 3100
  // are drawn as neighbours, and counting either of them would widen a limit, so these exact
  // comparisons show that they are left out.
  EXPECT_EQ(ranges[0].Value1, lo);
  EXPECT_EQ(ranges[0].Value2, hi);
}

// WY is a vertical half-width: a trace gets two more curves at y + WY and y - WY. In a line list,
// W gives a horizontal bar about the position, and WY a short tick above the line's top.
TEST_F(ShowTest, WeightsDrawCurvesBarsAndTicks) {
  TExperimentalPlot* trace = Plot({1, 2, 3}, {1, 2, 1});
  trace->WY = {0.5, 0.5, 0.5};
  {
    TTextGraph tg;
    TPlotRanges ranges;
    EXPECT_TRUE(Draw(trace, tg, ranges));
    const auto blocks = tg.Text();
    ASSERT_EQ(blocks.size(), 3u);
    // The blocks come in drawing order: the trace itself, the upper curve, then the lower one. At
    // x = 2 the heights are 2, 2 + 0.5 and 2 - 0.5.
    EXPECT_EQ(blocks[0], (TBlock{{1, 1}, {2, 2}, {3, 1}}));
    EXPECT_EQ(blocks[1], (TBlock{{1, 1.5}, {2, 2.5}, {3, 1.5}}));
    EXPECT_EQ(blocks[2], (TBlock{{1, 0.5}, {2, 1.5}, {3, 0.5}}));
  }
  TExperimentalPlot* lines = Plot({2}, {3}, true);
  lines->W = {0.25};
  lines->WY = {0.5};
  TTextGraph tg;
  TPlotRanges ranges;
  EXPECT_TRUE(Draw(lines, tg, ranges));
  const auto blocks = tg.Text();
  // The tick half-width is 0.005 of the window 0 .. 10.
  ASSERT_EQ(blocks.size(), 3u);
  // The line is a stick from zero up to its intensity 3. The bar at height 0 spans 2 ± 0.25, and
  // the tick at 3 + 0.5 spans 2 ± 0.005 x 10, which is 1.95 to 2.05.
  EXPECT_EQ(blocks[0], (TBlock{{2, 0}, {2, 3}}));
  EXPECT_EQ(blocks[1], (TBlock{{1.75, 0}, {2.25, 0}}));
  EXPECT_EQ(blocks[2], (TBlock{{1.95, 3.5}, {2.05, 3.5}}));
}

TEST_F(ShowTest, WhatDrawsNothingAndThePenOfNone) {
  TPlotRanges ranges;
  {
    TTextGraph tg;
    // One point cannot form a trace, so Show reports false. The same ranges object goes on to the
    // hidden plot, and the check after both proves that neither added an entry.
    EXPECT_FALSE(Draw(Plot({2}, {3}), tg, ranges));
    EXPECT_TRUE(tg.Text().empty());
  }
  TExperimentalPlot* p = Plot({1, 2, 3}, {1, 2, 1});
  p->SetSetting(TPlot::sColour, MNodeColour::clHidden);
  {
    TTextGraph tg;
    EXPECT_FALSE(Draw(p, tg, ranges));
    EXPECT_TRUE(tg.Text().empty());
  }
  EXPECT_TRUE(ranges.empty());
  p->SetSetting(TPlot::sColour, MNodeColour::clNoColour);
  TRecordedGraph rg;
  // With clNoColour the plot brings no pen of its own. Giving the graph's line style 1 a
  // distinctive colour shows that the polyline takes its pen from there.
  rg.g.GetLineStyles(1).SetColour(0x123456);
  EXPECT_TRUE(Draw(p, rg, ranges));
  rg.g.Finish();
  const auto& calls = rg.canvas.Calls;
  bool found = false;
  for (const auto& c : calls)
    if (c.Kind == TRecordingCanvas::TCall::TKind::Polyline && c.PenColour == 0x123456) found = true;
  EXPECT_TRUE(found);
}

TEST_F(ShowTest, IntensityAxisForRealUnits) {
  TExperimentalPlot* p = Plot({1, 2, 3}, {1, 2, 1});
  p->SetIntensityUnits(TPlot::sIntensityUnits, TIntensityUnits::WperMolecule);
  const std::string title =
      Units::NameOfIntensityUnit(TIntensityUnits::WperMolecule, false, false, TResonanceUnits::cm1);
  // Draws on a fresh graph each time, so a title from an earlier call cannot satisfy a later one,
  // and then searches the recorded texts for the expected title.
  auto titled = [&](bool showAxis, bool forceAxis, TIntensityUnits iu) {
    TRecordedGraph rg;
    TPlotRanges ranges;
    p->Show(rg.g, nullptr, iu, GraphRange::PlotRange(rg.g, 0, 1, 0, 1, 0, 0), ranges, showAxis,
            false, forceAxis, 0);
    rg.g.Finish();
    for (const auto& c : rg.canvas.Calls)
      if (c.Kind == TRecordingCanvas::TCall::TKind::Text && c.Text == title) return true;
    return false;
  };
  // Asked for arbitrary units, the overlay's own name the axis.
  EXPECT_TRUE(titled(true, false, TIntensityUnits::Arbitrary));
  EXPECT_FALSE(titled(false, false, TIntensityUnits::Arbitrary));
  // forceAxis is enough by itself to bring out the axis, even with showAxis off.
  EXPECT_TRUE(titled(false, true, TIntensityUnits::Arbitrary));
}

TEST_F(ShowTest, LimitsOfFlatTracesAndLineLists) {
  // A flat trace has no height of its own, so its range is stretched to zero: 2 gives 0 .. 2 and
  // -1 gives -1 .. 0. Flat at zero, it gets 0 .. 1. A line list starts at 0 because its sticks do,
  // while a trace that varies keeps its own 3 .. 5.
  struct Case {
    TDoubleArray y;
    bool lineList;
    double lo, hi;
  };
  const Case cases[] = {
      {{2, 2, 2}, false, 0, 2}, {{0, 0, 0}, false, 0, 1}, {{-1, -1, -1}, false, -1, 0},
      {{3, 4, 5}, true, 0, 5},  {{3, 4, 5}, false, 3, 5},
  };
  for (const Case& c : cases) {
    TExperimentalPlot* p = Plot({1, 2, 3}, c.y, c.lineList);
    // 7 and 9 match none of the expected limits, so each case passes only if both values are
    // overwritten.
    double lo = 7, hi = 9;
    EXPECT_TRUE(p->LimitsInRange(nullptr, lo, hi, TIntensityUnits::Arbitrary, 0));
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
  }
  // Nothing visible: the limits stay.
  TExperimentalPlot* p = Plot({1, 2, 3}, {1, 2, 3});
  // The points lie at 1 .. 3, so a range of 5 .. 6 leaves none of them visible.
  p->SelectFrequencyRange(5, 6);
  double lo = 7, hi = 9;
  EXPECT_FALSE(p->LimitsInRange(nullptr, lo, hi, TIntensityUnits::Arbitrary, 0));
  EXPECT_EQ(lo, 7);
  EXPECT_EQ(hi, 9);
}

// The data run from 1 to 4. Old limits of -1 and 2 put the new bottom at 4 x (-1 / 2) = -2. With
// an old top of 0 that ratio has no value, so the data's own 1 and 4 are used.
TEST_F(ShowTest, ZeroValidKeepsTheLimitsOfAStripWhoseTopIsZero) {
  TExperimentalPlot* p = Plot({1, 2, 3}, {1, 4, 1});
  p->SetFlag(TPlot::sZeroValid, true);
  struct Case {
    double oldLo, oldHi, lo, hi;
  };
  // The zero line stays at its height: lo = 4 x (old lo / old hi).
  for (const Case& c : {Case{-1, 2, -2, 4}, Case{-1, 0, 1, 4}}) {
    TRecordedGraph rg;
    TPlotRanges ranges;
    EXPECT_TRUE(p->Show(rg.g, nullptr, TIntensityUnits::Arbitrary,
                        GraphRange::PlotRange(rg.g, 0, 1, c.oldLo, c.oldHi, 0, 0), ranges, false,
                        false, false, 0));
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges[0].Value1, c.lo);
    EXPECT_EQ(ranges[0].Value2, c.hi);
  }
}

TEST_F(ShowTest, TwoDimensionalMarksAndDiagonal) {
  std::unique_ptr<TSimulation> sim(TMNode::New<TSimulation>(nullptr));
  sim->SetParameter(TSimulation::pFmin, 0);
  sim->SetParameter(TSimulation::pFmax, 10);
  TExperimentalPlot* p = Plot({1, 2, 3, 4}, {1.5, 2.5, 3.5, 4.5});
  p->W = {3.7, 0, 15.5, 16};
  p->SetSetting(TPlot::sColour, 0x0000FF);
  // With marks switched on, each row of the mark block carries a third value, the index of the
  // point.
  TTextGraph tg(true);
  TPlotRanges ranges;
  const TPlotRange strip = GraphRange::PlotRange(tg.g, 0, 1, 0, 5, 0, 0);
  EXPECT_TRUE(p->Show2D(tg.g, sim.get(), strip, ranges, true, false, false));
  std::vector<int> marks;
  bool grey = false;
  for (const auto& c : tg.canvas.Calls) {
    // The axis draws its ticks as marks too.
    if (c.Kind == TRecordingCanvas::TCall::TKind::Mark && c.Mark < Gmarks::NCycledMarks)
      marks.push_back(c.Mark);
    if (c.Kind == TRecordingCanvas::TCall::TKind::Polyline && c.PenColour == 0xC0C0C0) grey = true;
  }
  EXPECT_TRUE(grey);
  const int white = int(TMarkType::mtWhiteCircle);
  EXPECT_EQ(marks, (std::vector<int>{int(TMarkType::mtCross), white, int(TMarkType::mtMinusCircle),
                                     white}));
  const auto blocks = tg.Text();
  // Only the first and the last block are examined, the diagonal and the marks. The lower bound
  // leaves room for what the axis draws in between.
  ASSERT_GE(blocks.size(), 2u);
  // The diagonal runs from 0 to 5 (the strip's top); world heights are the
  // strip's values mapped onto the window 0 .. 1.
  EXPECT_EQ(blocks[0], (TBlock{{0, 0}, {5, 1}}));
  const TBlock& m = blocks.back();
  ASSERT_EQ(m.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m[size_t(i)][0], i + 1);
    // Heights are values divided by the strip's top of 5, so 1.5 lands at 0.3 and 4.5 at 0.9.
    EXPECT_NEAR(m[size_t(i)][1], (i + 1.5) / 5, 1e-12);
    EXPECT_EQ(m[size_t(i)][2], i);
  }
  double lo = 0, hi = 0;
  // The limits are those of the data, 1.5 and 4.5, not stretched to zero or to the strip's 0 .. 5.
  EXPECT_TRUE(p->TwoDLimits(sim.get(), lo, hi));
  EXPECT_EQ(lo, 1.5);
  EXPECT_EQ(hi, 4.5);
}

// Without an offset the label is just quantity and unit. A non-zero offset is shown as subtracted,
// and the brackets make the unit apply to the whole difference.
TEST(PlotterTest, XLabel) {
  std::unique_ptr<TSimulation> sim(TMNode::New<TSimulation>(nullptr));
  sim->SetUnits(TSimulation::sPlotUnits, TResonanceUnits::MHz);
  EXPECT_EQ(Plotter::XLabel(*sim), "Frequency/MHz");
  sim->SetParameter(TSimulation::pFoffset, 2.5);
  EXPECT_EQ(Plotter::XLabel(*sim), "(Frequency-2.5)/MHz");
}

// ---------------------------------------------------------------------------
// The Loomis-Wood product

// A diagram of three sub-strips showing their product, strip k shifted by
// shift·k.
TLoomisWood* NewProductDiagram(TMNode* owner, double shift = 0) {
  auto* lw = TMNode::New<TLoomisWood>(owner);
  // The shift is an expression in the strip number m, for example "0.1*m", which moves each
  // further sub-strip by another 0.1.
  lw->SetText(FloatToStr(shift) + "*m");
  // The last sub-strip shows the product, so three leave two that contribute to it.
  lw->SetSetting(TLoomisWood::snPlots, 3);
  lw->SetFlag(TLoomisWood::sShowProduct, true);
  return lw;
}

struct ProductTest : ShowTest {
  TDoubleArray x, y;
  ProductTest() {
    for (int i = 0; i < 100; ++i) {
      x.push_back(i * 0.1);
      // Peaks of 1 stand on a background of 0.1. The one at index 98 lies so close to the end that
      // the product's points do not reach it.
      y.push_back(i == 10 || i == 50 || i == 98 ? 1 : 0.1);
    }
  }
  bool HasProductAxis(const TRecordedGraph& rg) {
    for (const auto& c : rg.canvas.Calls)
      if (c.Kind == TRecordingCanvas::TCall::TKind::Text && c.Text == "Product") return true;
    return false;
  }
};

TEST_F(ProductTest, DrawnInTheLastSubStripFromTwoContributors) {
  TExperimentalPlot* p = Plot(x, y);
  auto* lw = NewProductDiagram(p);
  o->FixupProperties();
  // The accumulator is a trace on the same positions.
  std::unique_ptr<TOverlays> other(TMNode::New<TOverlays>(nullptr));
  // The accumulator belongs to a separate collection, so it is not drawn with the plots of o. That
  // collection has to live as long as the accumulator is in use.
  auto* acc = TMNode::New<TExperimentalPlot>(other.get());
  acc->X = x;
  acc->Y.assign(x.size(), 0);
  o->AccumulatorPlot = acc;
  TTextGraph tg;
  TPlotRanges ranges;
  o->Show(tg.g, nullptr, TIntensityUnits::Arbitrary, GraphRange::PlotRange(tg.g, 0, 1, 0, 1, 0, 0),
          ranges, false, false);
  // Show clears the pointer once it has used it, so the second drawing below leaves the
  // accumulator alone.
  EXPECT_EQ(o->AccumulatorPlot, nullptr);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0].Index, 10);
  EXPECT_EQ(ranges[1].Index, 1010);
  EXPECT_EQ(ranges[2].Index, 0);
  EXPECT_TRUE(HasProductAxis(tg));
  const auto blocks = tg.Text();
  ASSERT_EQ(blocks.size(), 3u);
  // Indexes 2 .. 97 of the product y x y.
  const TBlock& product = blocks[2];
  // Two points are dropped at each end of the 100, which leaves 97 - 2 + 1 = 96.
  ASSERT_EQ(product.size(), 96u);
  for (size_t j = 0; j < product.size(); ++j) {
    EXPECT_NEAR(product[j][0], x[j + 2], 1e-12);
    // Without a shift both contributors read the same values, so the product is the square: 1 at a
    // peak and 0.01 elsewhere. The background is thus far below a tenth of the maximum and adds
    // nothing to the accumulator.
    EXPECT_NEAR(product[j][1], y[j + 2] * y[j + 2], 1e-12);
  }
  // Above 0.1 of the maximum: the two peaks inside 2 .. 97.
  for (size_t i = 0; i < x.size(); ++i)
    EXPECT_EQ(acc->Y[i], i == 10 || i == 50 ? 1 : 0) << i;

  // Two sub-strips: no product.
  lw->SetSetting(TLoomisWood::snPlots, 2);
  TRecordedGraph two;
  // Cleared so that the count below is that of this drawing alone.
  ranges.clear();
  o->Show(two.g, nullptr, TIntensityUnits::Arbitrary,
          GraphRange::PlotRange(two.g, 0, 1, 0, 1, 0, 0), ranges, false, false);
  EXPECT_EQ(ranges.size(), 2u);
  EXPECT_FALSE(HasProductAxis(two));
}

TEST_F(ProductTest, ShiftedContributorsAndTooFewPoints) {
  // The second sub-strip is shifted by one point: its values are read one
  // point further on.
  TExperimentalPlot* p = Plot(x, y);
  NewProductDiagram(p, 0.1);
  o->FixupProperties();
  TDoubleArray px, py;
  // The first call finds empty arrays and fills them with the plot's positions and values. Later
  // calls keep the positions and multiply the values, so the order of the two calls matters.
  ASSERT_TRUE(p->AccumulateProduct(nullptr, TIntensityUnits::Arbitrary, 0, py, px));
  ASSERT_TRUE(p->AccumulateProduct(nullptr, TIntensityUnits::Arbitrary, 0.1, py, px));
  // The last point is skipped because it has no next point to compare with. At j = 9 the product
  // is 0.1 x 1, from the peak at index 10.
  for (size_t j = 0; j + 1 < px.size(); ++j)
    EXPECT_NEAR(py[j], y[j] * y[j + 1], 1e-12) << j;
  // On a grid of step 0.5 reaching beyond the data 0 .. 9.9: up to one step
  // outside, the end segments extended; further out, no value.
  TDoubleArray gx, gy;
  // The grid runs from -2 to 12. Its values start at 1, so after one call each holds just the
  // value read from the plot.
  for (int k = 0; k <= 28; ++k) {
    gx.push_back(-2 + 0.5 * k);
    gy.push_back(1);
  }
  ASSERT_TRUE(p->AccumulateProduct(nullptr, TIntensityUnits::Arbitrary, 0, gy, gx));
  // -0.5 and 10 still get a value, while -1 and 10.5 become NaN.
  for (size_t k = 0; k < gx.size(); ++k)
    EXPECT_EQ(std::isnan(gy[k]), gx[k] < -0.5 || gx[k] > 10.4) << gx[k];
  EXPECT_NEAR(gy[3], 0.1, 1e-12); // -0.5: the flat first segment

  TExperimentalPlot* small = Plot({1, 2, 3, 4, 5}, {1, 2, 3, 4, 5});
  TDoubleArray sx, sy;
  // Five points are too few for a product. The call reports this and leaves the arrays as they
  // were.
  EXPECT_FALSE(small->AccumulateProduct(nullptr, TIntensityUnits::Arbitrary, 0, sy, sx));
  EXPECT_TRUE(sx.empty());
  // The first plot has a product diagram of its own. Hiding it means that a product axis found
  // below could come only from the short plot.
  p->SetFlag(TPlot::sHide, true);
  auto* q = small;
  NewProductDiagram(q);
  o->FixupProperties();
  TRecordedGraph rg;
  TPlotRanges ranges;
  o->Show(rg.g, nullptr, TIntensityUnits::Arbitrary, GraphRange::PlotRange(rg.g, 0, 1, 0, 1, 0, 0),
          ranges, false, false);
  EXPECT_FALSE(HasProductAxis(rg));
}

} // namespace
