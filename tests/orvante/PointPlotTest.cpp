// The upper plot's point plots: the Fortrat diagram (screening, heights,
// marks, legend, strips) and the two-dimensional plot (pairs of lines that
// share a level), their mouse texts and the transfer of lines under the
// mouse, on a recording canvas with the test rotor's levels.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/spectrum/PointPlot.h"
#include "tests/ExceptionText.h"
#include "tests/RecordedGraph.h"
#include "tests/orvante/RotorModel.h"
#include "wutils/Gmarks.h"

namespace {

struct PointPlotTest : testing::Test {
  void SetUp() override {
    Startup::InitOrvante();
    ASSERT_EQ(r.Fixup(), nullptr);
    sim = r.Sim();
    // Intensities are the lines' strengths, in the plot's own unit.
    sim->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::HonlLondon);
    sim->SetUnits(TSimulation::sPlotUnits, TResonanceUnits::cm1);
    sim->SetParameter(TSimulation::pFmin, 0);
    sim->SetParameter(TSimulation::pFmax, 100);
    sim->SetParameter(TSimulation::pMinI, 0.01);
  }
  // The mixture's line list (a fix-up frees it).
  TLineList* List() {
    if (!r.Mix->LineList()) r.Mix->SetLineList(new TLineList(TResonanceUnits::cm1, false));
    return r.Mix->LineList();
  }
  void TearDown() override {
    LineForm::AddLineHook = nullptr;
    LineForm::ShowNewLinesHook = nullptr;
    LineForm::DiscardDuplicatesHook = nullptr;
  }
  // A block of doubled J, holding one level (index 1).
  TEigenvalues* Block(int32_t J, int32_t sym = -100) {
    blocks.push_back(BlockWithEnergies(r.Man, J, sym == -100 ? (J / 2) % 2 : sym, {0}));
    return blocks.back().get();
  }
  void Add(TEigenvalues* upper, TEigenvalues* lower, double position, double strength,
           int32_t colour = Mixture::ColourNone) {
    TLine l;
    l.Upper = upper;
    l.Lower = lower;
    l.SetUpperIndex(1);
    l.SetLowerIndex(1);
    l.Position = position;
    l.Strength = strength;
    l.SetColourAndType(colour, TTransitionType::ttDipole);
    l.Name = "R(0): a - b";
    std::unique_ptr<Exception> e;
    List()->AddLine(l, nullptr, TResonanceUnits::cm1, e, false, -1);
  }
  template <class P> std::unique_ptr<P> Fill() {
    auto p = std::make_unique<P>(TResonanceUnits::cm1);
    std::unique_ptr<Exception> e;
    p->MakeFromSimulation(sim, false, e);
    EXPECT_EQ(e, nullptr);
    return p;
  }
  // Draws into the whole graph (mapped 0..100 by 0..1).
  void Draw(TPointPlot& p, bool separate = false) {
    rg.g.Map(0, 100, 0, 1);
    ASSERT_TRUE(p.FindLimits(false, sim));
    p.Show(rg.g, GraphRange::PlotRange(rg.g, 0, 1, p.Ymin, p.Ymax, 1, 0), separate, false, false,
           ranges);
  }
  std::vector<TRecordingCanvas::TCall> Marks() {
    rg.g.Finish();
    std::vector<TRecordingCanvas::TCall> marks;
    for (const auto& c : rg.canvas.Calls)
      // The plot's marks carry a dot; the axes' ticks do not.
      if (c.Kind == TRecordingCanvas::TCall::TKind::Mark && c.Dot) marks.push_back(c);
    return marks;
  }

  TRotorModel r;
  TSimulation* sim = nullptr;
  std::vector<std::unique_ptr<TEigenvalues>> blocks;
  TRecordedGraph rg;
  TPlotRanges ranges;
};

TEST_F(PointPlotTest, FortratScreensAgainstTheStrongestLineBeforeAndAfter) {
  TEigenvalues* j0 = Block(0);
  TEigenvalues* j1 = Block(2);
  Add(j1, j0, 10, 1);
  Add(j1, j0, 20, 0.001); // below 1 x 0.01 when it arrives
  Add(j0, j1, 30, 10);    // the line of 1 still passes 10 x 0.01 at display
  auto p = Fill<TFortratPlot>();
  ASSERT_EQ(p->Records.size(), 2u);
  EXPECT_EQ(p->NLines, 2);
  Draw(*p);
  EXPECT_EQ(Marks().size(), 2u);
  ASSERT_EQ(rg.g.NPlottedPoints(), 2);
  EXPECT_EQ(rg.g.PlottedPoints[0].Index, 0);
  EXPECT_EQ(rg.g.PlottedPoints[1].Index, 2);
  EXPECT_EQ(rg.g.PlottedPoints[0].Extra, -1);
  // A kept plot draws the same marks again.
  rg.g.PlottedPoints.clear();
  Draw(*p);
  EXPECT_EQ(rg.g.NPlottedPoints(), 2);
}

TEST_F(PointPlotTest, FortratHeightIsHalfTheDoubledQuantumNumber) {
  // A nucleus of spin 1/2 makes the total angular momentum half-integer.
  r.SetNuclei({1});
  ASSERT_EQ(r.Fixup(), nullptr);
  sim->SetFortratQno(TQnoType::qtF);
  TEigenvalues* j12 = Block(1, 0);
  TEigenvalues* j32 = Block(3, 0);
  Add(j12, j32, 10, 1); // lower level F = 3/2
  Add(j32, j12, 20, 1); // lower level F = 1/2
  auto p = Fill<TFortratPlot>();
  ASSERT_EQ(p->Records.size(), 2u);
  EXPECT_EQ(p->Records[0].Qno, 3);
  EXPECT_EQ(p->Records[0].DeltaJ, -2);
  Draw(*p);
  EXPECT_DOUBLE_EQ(p->Ymin, 0.5);
  EXPECT_DOUBLE_EQ(p->Ymax, 1.5);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].Index, GraphRange::OwnRangeIndex);
  const double f = GraphRange::YFraction(rg.g.PlottedPoints[0].Y, rg.g);
  EXPECT_NEAR(GraphRange::FractionToValue(f, ranges[0]), 1.5, 1e-12);
  EXPECT_NEAR(rg.g.PlottedPoints[0].X, 10, 1e-12);
}

TEST_F(PointPlotTest, FortratOfOneQuantumNumberDrawsItsMarksMidway) {
  Add(Block(2), Block(0), 10, 1);
  Add(Block(2), Block(0), 20, 1);
  auto p = Fill<TFortratPlot>();
  Draw(*p);
  EXPECT_DOUBLE_EQ(p->Ymin, -0.5);
  EXPECT_DOUBLE_EQ(p->Ymax, 0.5);
  ASSERT_EQ(rg.g.NPlottedPoints(), 2);
  EXPECT_NEAR(GraphRange::YFraction(rg.g.PlottedPoints[0].Y, rg.g), 0.5, 1e-12);
}

TEST_F(PointPlotTest, FortratMarksAndLegendTellTheChangeOfJ) {
  sim->SetFlag(TSimulation::sShowDeltaJ, true);
  sim->SetFlag(TSimulation::sShowSymmetry, false);
  Add(Block(0), Block(2), 10, 1); // P
  Add(Block(4), Block(4), 20, 1); // Q
  Add(Block(2), Block(0), 30, 1); // R
  auto p = Fill<TFortratPlot>();
  EXPECT_EQ(p->MaxDeltaJ, 2);
  Draw(*p);
  std::vector<int> types;
  for (const auto& m : Marks())
    types.push_back(m.Mark);
  EXPECT_EQ(types, (std::vector<int>{0, 1, 2}));
  // The legend, the second title line: "DeltaJ: " and one mark symbol with
  // its branch per change of J.
  std::string text;
  std::vector<int> legendMarks;
  for (const auto& c : rg.canvas.Calls) {
    if (c.Kind == TRecordingCanvas::TCall::TKind::Text) text += c.Text + "|";
    if (c.Kind == TRecordingCanvas::TCall::TKind::Mark && !c.Dot && c.Mark < Gmarks::NCycledMarks)
      legendMarks.push_back(c.Mark);
  }
  EXPECT_NE(text.find("DeltaJ: |:P |:Q |:R |"), std::string::npos) << text;
  EXPECT_EQ(legendMarks, (std::vector<int>{0, 1, 2}));
}

TEST_F(PointPlotTest, FortratStripsBySymmetryStateAndColour) {
  sim->SetFlag(TSimulation::sUseSymmetry, true);
  sim->SetFlag(TSimulation::sUseStateNumber, true);
  // Symmetries 0 and 1, state numbers up to 3 (three states), two colours.
  r.AddState(r.Man, "Y");
  r.AddState(r.Man, "Z");
  ASSERT_EQ(r.Fixup(), nullptr);
  auto lower = BlockWithEnergies(r.Man, 2, 1, {0, 1, 2});
  lower->Symmetry = 0; // J-adjusted symmetry 1, which no rotor level of J = 1 has
  TEigenvalues* up = Block(0);
  for (int level = 1; level <= 3; ++level) {
    TLine l;
    l.Upper = up;
    l.Lower = lower.get();
    l.SetUpperIndex(1);
    l.SetLowerIndex(level);
    l.Position = 10 * level;
    l.Strength = 1;
    l.SetColourAndType(level == 1 ? 0x0000FF : 0x00FF00, TTransitionType::ttDipole);
    std::unique_ptr<Exception> e;
    List()->AddLine(l, nullptr, TResonanceUnits::cm1, e, false, -1);
  }
  Add(up, Block(4, 0), 50, 1, 0x0000FF);
  auto p = Fill<TFortratPlot>();
  EXPECT_EQ(p->MaxSymmetry, 1);
  EXPECT_EQ(p->MaxStateNumber, 3);
  EXPECT_EQ(p->NumberOfPlots(true), 12);
  Draw(*p, true);
  ASSERT_EQ(ranges.size(), 12u);
  for (int k = 0; k < 12; ++k)
    EXPECT_EQ(ranges[size_t(k)].Index, -10 - k);
  EXPECT_NEAR(ranges[11].Fraction2, 1, 1e-12);

  // One strip only: the plot's own identifier.
  p->UseSymmetry = false;
  p->UseStateNumber = false;
  ranges.clear();
  Draw(*p, false);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].Index, GraphRange::OwnRangeIndex);
}

TEST_F(PointPlotTest, NegativeSymmetryCountsAsTheFirst) {
  // The rotor answers -1 for a level of symmetry -1.
  sim->SetFlag(TSimulation::sShowDeltaJ, true);
  sim->SetFlag(TSimulation::sShowSymmetry, true);
  sim->SetFlag(TSimulation::sUseSymmetry, true);
  TEigenvalues* lower = Block(2);
  lower->Symmetry = -1;
  Add(Block(0), lower, 10, 1);
  Add(Block(6), Block(4), 20, 1);
  auto p = Fill<TFortratPlot>();
  ASSERT_EQ(p->Records.size(), 2u);
  EXPECT_EQ(p->Records[0].Symmetry, 0);
  EXPECT_EQ(p->NumberOfPlots(false), 1);
  EXPECT_EQ(Message([&] { Draw(*p); }), "(no exception)");
  ASSERT_EQ(Marks().size(), 2u);
}

TEST_F(PointPlotTest, TwoDimensionalPairsShareALevel) {
  TEigenvalues* a = Block(0);
  TEigenvalues* l = Block(2);
  TEigenvalues* b = Block(4);
  Add(a, l, 30, 1); // A: lower level L
  Add(l, b, 60, 1); // B: upper level L
  auto p = Fill<T2DPlot>();
  EXPECT_EQ(p->NLines, 4);
  EXPECT_DOUBLE_EQ(p->Ymin, 30);
  EXPECT_DOUBLE_EQ(p->Ymax, 60);
  rg.g.Map(0, 100, 0, 1);
  p->Show(rg.g, GraphRange::PlotRange(rg.g, 0, 1, 0, 100, 1, 0), false, false, false, ranges);
  rg.g.Finish();
  bool diagonal = false;
  for (const auto& c : rg.canvas.Calls)
    diagonal =
        diagonal || (c.Kind == TRecordingCanvas::TCall::TKind::Polyline && c.PenColour == 0xC0C0C0);
  EXPECT_TRUE(diagonal);
  const auto marks = Marks();
  ASSERT_EQ(marks.size(), 2u);
  ASSERT_EQ(rg.g.NPlottedPoints(), 2);
  // Both marks come from the group of level L; each pair is drawn once on
  // each side of the diagonal.
  for (int k = 0; k < 2; ++k) {
    const TPlottedPoint& pt = rg.g.PlottedPoints[size_t(k)];
    const bool atA = pt.Index == 0;
    EXPECT_EQ(pt.Extra, atA ? 1 : 0);
    EXPECT_NEAR(pt.X, atA ? 30 : 60, 1e-12);
    EXPECT_NEAR(pt.Y, atA ? 0.6 : 0.3, 1e-12);
    EXPECT_EQ(marks[size_t(k)].Mark, int(atA ? TMarkType::mtFTriangle : TMarkType::mtFITriangle));
  }
  EXPECT_EQ(p->GetPointInfo(0, 1), "[R(0) R(0) ]");
}

TEST_F(PointPlotTest, TwoDimensionalSortGroupsEntriesOfOneLevel) {
  TEigenvalues* l = Block(2);
  Add(l, Block(0), 10, 1);
  Add(Block(4), Block(6), 20, 1);
  Add(Block(4), l, 30, 1);
  Add(l, Block(4, 0), 40, 1);
  auto p = Fill<T2DPlot>();
  p->Sort();
  // Every level's entries are contiguous.
  std::vector<std::pair<TEigenvalues*, int32_t>> seen;
  for (size_t k = 0; k < p->Entries.size(); ++k) {
    TEigenvalues* b;
    int32_t i;
    p->Load(int32_t(k), false, b, i);
    if (!seen.empty() && seen.back() == std::make_pair(b, i)) continue;
    for (auto& s : seen)
      EXPECT_FALSE(s == std::make_pair(b, i)) << "level split at entry " << k;
    seen.emplace_back(b, i);
  }
}

TEST_F(PointPlotTest, PointInfoTexts) {
  Add(Block(2), Block(0), 10, 1);
  auto p = Fill<TFortratPlot>();
  EXPECT_EQ(p->GetPointInfo(0, -1), "");
  EXPECT_EQ(p->GetPointInfo(-1, -1), "-1 -1 ");
  EXPECT_EQ(p->GetPointInfo(0, -2), "0 -2 "); // no global overlay collection
  r.Mix->SetLineList(nullptr);
  EXPECT_EQ(p->GetPointInfo(0, -1), "0 -1 ");
}

TEST_F(PointPlotTest, LineHitsGoToTheLineWindow) {
  Add(Block(2), Block(0), 10, 1);
  Add(Block(4), Block(2), 20, 1);
  std::vector<double> added;
  bool shown = false, discard = false;
  LineForm::AddLineHook = [&](const TLine& l, TResonanceUnits) { added.push_back(l.Position); };
  LineForm::ShowNewLinesHook = [&](TSimulation* s, bool, bool d, bool) {
    shown = s == sim;
    discard = d;
  };
  LineForm::DiscardDuplicatesHook = [] { return true; };

  TFortratPlot none(TResonanceUnits::cm1);
  EXPECT_FALSE(none.LookForLineHits(sim, rg.g, false));

  auto p = Fill<TFortratPlot>();
  Draw(*p);
  const TPlottedPoint pt = rg.g.PlottedPoints[1];
  ASSERT_GT(rg.g.FindHits(rg.g.ProcX(pt.X), rg.g.ProcY(pt.Y)), 0);
  EXPECT_EQ(p->Hint(rg.g), "R(0) ");
  ASSERT_GT(rg.g.FindHits(rg.g.ProcX(pt.X), rg.g.ProcY(pt.Y)), 0);
  EXPECT_TRUE(p->LookForLineHits(sim, rg.g, false));
  EXPECT_EQ(added, (std::vector<double>{20}));
  EXPECT_TRUE(shown);
  EXPECT_TRUE(discard);
  ASSERT_GT(rg.g.FindHits(rg.g.ProcX(pt.X), rg.g.ProcY(pt.Y)), 0);
  EXPECT_TRUE(p->LookForLineHits(sim, rg.g, true));
  EXPECT_FALSE(discard);

  // The list freed under the plot: the plot forgets it.
  added.clear();
  r.Mix->SetLineList(nullptr);
  ASSERT_EQ(p->LineList(), nullptr);
  ASSERT_GT(rg.g.FindHits(rg.g.ProcX(pt.X), rg.g.ProcY(pt.Y)), 0);
  EXPECT_FALSE(p->LookForLineHits(sim, rg.g, false));
  EXPECT_TRUE(added.empty());
}

TEST_F(PointPlotTest, NotYetImplementedCases) {
  Add(Block(2), Block(0), 10, 1);
  auto p = Fill<TFortratPlot>();
  TLine line = r.Mix->LineList()->GetLine(0);
  std::unique_ptr<Exception> e;
  std::unique_ptr<TSimulation> other(TMNode::New<TSimulation>(nullptr));
  EXPECT_EQ(Message([&] { p->AddLine(line, other.get(), TResonanceUnits::cm1, e, false, 0); }),
            "Not Yet Implemented");
  EXPECT_EQ(Message([&] { p->Show(rg.g, TPlotRange(), false, false, false, ranges); }),
            "Not Yet Implemented");
  T2DPlot two(TResonanceUnits::cm1);
  two.InitializeFromSimulation(sim, false, false);
  EXPECT_EQ(Message([&] { two.AddLine(line, sim, TResonanceUnits::cm1, e, false, -1); }),
            "Not Yet Implemented");
}

} // namespace
