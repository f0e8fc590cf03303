// The blocks and transition matrices a selection shows, on the parallel band
// of a symmetric top: which blocks the selection fixes, the one-block case,
// the rank and its Hönl-London factor, the change to eigenstates checked by
// its invariance (a unitary change of basis on both sides keeps the sum of
// squared moduli), and a group of two ranks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/TransitionMatrices.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/LoomisWood.h"
#include "tests/orvante/TestShell.h"
#include "tests/orvante/TopBand.h"

namespace TM = TransitionMatrices;
namespace TS = TransitionSelection;

namespace {

double SumOfSquares(const TComplexMatrix& m) {
  double sum = 0;
  for (int32_t i = 1; i <= m.RowCount(); ++i)
    for (int32_t j = 1; j <= m.ColCount(); ++j)
      sum += m.GetSqrMod(i, j);
  return sum;
}

class TransitionMatricesTest : public ::testing::Test {
protected:
  TM::TDisplay Show(TTransitionSelection& s, TTransitionMoment* moment = nullptr,
                    const TM::TOptions& options = {}) {
    s.Molecule = Model.Mol;
    if (!s.UpperManifold) s.UpperManifold = Model.Upper;
    if (!s.LowerManifold) s.LowerManifold = Model.Lower;
    return TM::CalculateMatrices(s, Model.Mol, nullptr, moment, Model.Sim(), true, options);
  }
  TTopModel Model;
};

TEST_F(TransitionMatricesTest, TheBlocksTheSelectionFixes) {
  // Upper J set, no symmetry, no field: no block at all.
  TTransitionSelection q;
  q.UpperJValue = 6;
  q.JChangeValue = 0;
  TM::TDisplay none = Show(q);
  EXPECT_EQ(none.Kind, TM::TDisplay::TKind::kNone);
  EXPECT_EQ(none.Upper, nullptr);
  EXPECT_EQ(none.Lower, nullptr);

  // Lower J 4 with R: the upper block is J = 5.
  TTransitionSelection r;
  r.LowerJValue = 8;
  r.JChangeValue = 2;
  r.UpperSym = 1;
  r.LowerSym = 0;
  TM::TDisplay both = Show(r);
  ASSERT_EQ(both.Kind, TM::TDisplay::TKind::kBoth);
  EXPECT_EQ(both.Upper->J, 10);
  EXPECT_EQ(both.Lower->J, 8);
  // No real J change (the "any" mark), no upper block: the lower one alone.
  r.JChangeValue = TS::AnyJChange;
  TM::TDisplay lower = Show(r);
  ASSERT_EQ(lower.Kind, TM::TDisplay::TKind::kOneBlock);
  EXPECT_EQ(lower.OneBlockTitle, "Lower");
  EXPECT_EQ(lower.OneBlock, lower.Lower.get());
  EXPECT_EQ(lower.Upper, nullptr);
  // A change beyond 99 (doubled) fixes nothing either.
  r.JChangeValue = 100;
  EXPECT_EQ(Show(r).Upper, nullptr);
  // A half-integral J for an integral manifold: no block.
  TTransitionSelection odd;
  odd.UpperJValue = 5;
  odd.UpperSym = 0;
  TM::TDisplay oddShown = Show(odd);
  EXPECT_EQ(oddShown.Kind, TM::TDisplay::TKind::kNone);
  // Only the upper side fixed.
  TTransitionSelection upper;
  upper.UpperJValue = 4;
  upper.UpperSym = 2;
  TM::TDisplay one = Show(upper);
  ASSERT_EQ(one.Kind, TM::TDisplay::TKind::kOneBlock);
  EXPECT_EQ(one.OneBlockTitle, "Upper");
  EXPECT_EQ(one.OneBlock->J, 4);
}

TEST_F(TransitionMatricesTest, TheDipoleBandBetweenTwoBlocks) {
  // J' = 3 and J" = 2 of the E species (K = 1 and 2): a matrix with room to
  // rotate.
  TTransitionSelection s;
  s.UpperJValue = 6;
  s.LowerJValue = 4;
  s.UpperSym = 2;
  s.LowerSym = 2;
  TM::TOptions plain;
  TM::TDisplay d = Show(s, nullptr, plain);
  ASSERT_EQ(d.Kind, TM::TDisplay::TKind::kBoth);
  EXPECT_EQ(d.K, 2);
  EXPECT_TRUE(d.HonlLondonEnabled);
  EXPECT_DOUBLE_EQ(d.Scale, std::sqrt(3.0));
  EXPECT_EQ(d.Original.Scale, 1);
  ASSERT_TRUE(d.Original.Matrix);
  ASSERT_TRUE(d.Transformed.Matrix);
  EXPECT_EQ(d.Original.Matrix->RowCount(), d.Lower->NBasis);
  EXPECT_EQ(d.Original.Matrix->ColCount(), d.Upper->NBasis);
  const double sum = SumOfSquares(*d.Original.Matrix);
  ASSERT_GT(sum, 0);
  EXPECT_NEAR(SumOfSquares(*d.Transformed.Matrix), sum, 1e-10 * sum);
  EXPECT_TRUE(d.SquareEnabled);
  // R(2) of a parallel band scaled by sqrt(K + 1): the squares are the
  // Hönl-London factors ((J + 1)^2 - K^2) / (J + 1) for K = 1 and 2, in
  // whichever basis.
  std::vector<double> squares;
  for (const TComplexMatrix* m : {d.Original.Matrix.get(), d.Transformed.Matrix.get()})
    for (int32_t i = 1; i <= m->RowCount(); ++i)
      for (int32_t j = 1; j <= m->ColCount(); ++j)
        if (m->GetSqrMod(i, j) > 1e-12) squares.push_back(3 * m->GetSqrMod(i, j));
  std::sort(squares.begin(), squares.end());
  ASSERT_EQ(squares.size(), 4u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(squares[size_t(k)], 5.0 / 3, 1e-12);
    EXPECT_NEAR(squares[size_t(k) + 2], 8.0 / 3, 1e-12);
  }

  // The labels: lower rows, upper columns, the keys of each side.
  EXPECT_EQ(d.Original.RowLabels.size(), size_t(d.Lower->NBasis));
  EXPECT_EQ(d.Original.ColLabels.size(), size_t(d.Upper->NBasis));
  EXPECT_EQ(d.OriginalLabel, "< Lower " + d.Lower->Basis[1]->BasisLabelKey() + " |T| Upper " +
                                 d.Upper->Basis[1]->BasisLabelKey() + " >");
  EXPECT_EQ(d.TransformedLabel, "< Lower " + d.Lower->StateLabelKey(1) + " |T| Upper " +
                                    d.Upper->StateLabelKey(1) + " >");
  EXPECT_EQ(d.Original.Corner,
            "<" + Model.Mol->BothSymNames(4, 2) + "||" + Model.Mol->BothSymNames(6, 2) + ">");

  // Hönl-London checked: the factor on the panes, the matrices the same.
  TM::TOptions hl;
  hl.OrgHonlLondon = true;
  hl.TranHonlLondon = true;
  hl.Square = true;
  TM::TDisplay h = Show(s, nullptr, hl);
  EXPECT_DOUBLE_EQ(h.Original.Scale, std::sqrt(3.0));
  EXPECT_DOUBLE_EQ(h.Transformed.Scale, std::sqrt(3.0));
  EXPECT_TRUE(h.Transformed.Squared);
  EXPECT_FALSE(h.Original.Squared);
}

TEST_F(TransitionMatricesTest, AGroupOfTwoRanksShowsItsSquaredMatrix) {
  auto* t = TMNode::New<TSphericalTransitionMoment>(Model.Group);
  t->SetSetting(TSphericalTransitionMoment::sRank, 4);
  t->SetSetting(TSphericalTransitionMoment::sComponent, 0);
  t->SetBraKetNameE("A", "X", nullptr);
  ASSERT_EQ(Model.Mix->FixupProperties(), nullptr);
  ASSERT_EQ(Model.Group->NRanks, 2);
  TTransitionSelection s;
  s.UpperJValue = 6;
  s.LowerJValue = 4;
  s.UpperSym = 2;
  s.LowerSym = 2;
  TM::TDisplay d = Show(s);
  ASSERT_EQ(d.Kind, TM::TDisplay::TKind::kBoth);
  EXPECT_EQ(d.K, -1);
  EXPECT_EQ(d.Original.Matrix, nullptr);
  EXPECT_FALSE(d.HonlLondonEnabled);
  EXPECT_FALSE(d.SquareEnabled);
  EXPECT_TRUE(d.SquareChecked);
  ASSERT_TRUE(d.Transformed.Matrix);
  EXPECT_FALSE(d.Transformed.Squared);
}

// ---------------------------------------------------------------- CD plot

TEST_F(TransitionMatricesTest, ACommonDifferencePlotOfLinesFromOneUpperLevel) {
  TLineList all(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> problem;
  Model.Mol->AddToSpectrum(&all, problem, Model.Sim());
  ASSERT_EQ(problem, nullptr);
  // P, Q and R from the upper level J' = 3, K = 1 (the first such line's).
  TLineList three(TResonanceUnits::cm1, false), apart(TResonanceUnits::cm1, false);
  const TLine* first = nullptr;
  for (int32_t i = 0; i < all.NLines; ++i) {
    const TLine& l = *all.GetPLine(i);
    if (!first && l.Upper->J == 6 && l.Upper->Qno(l.UpperIndex, TQnoType::qtA) == 2) first = &l;
    if (first && l.Upper == first->Upper && l.UpperIndex == first->UpperIndex)
      three.AddLine(l, Model.Sim(), all.Units, problem, false, -1);
  }
  ASSERT_EQ(three.NLines, 3);
  // Two lines that share no level.
  for (int32_t i = 0; i < all.NLines && apart.NLines < 2; ++i) {
    const TLine& l = *all.GetPLine(i);
    if (apart.NLines == 0 ||
        (l.Upper->J != apart.GetPLine(0)->Upper->J && l.Lower->J != apart.GetPLine(0)->Lower->J))
      apart.AddLine(l, Model.Sim(), all.Units, problem, false, -1);
  }
  ASSERT_EQ(apart.NLines, 2);

  std::unique_ptr<TOverlays> overlays(TMNode::New<TOverlays>(nullptr));
  auto* accumulator = TMNode::New<TExperimentalPlot>(overlays.get());
  accumulator->SetName("CDAccumulator");
  TTestShell shell;
  TOverlays* shown = nullptr;
  std::vector<std::pair<bool, bool>> replots;
  shell.OnGlobalOverlays = [&]() -> TMNode* { return shown; };
  shell.OnConsiderReplot = [&](bool a, bool b) { replots.emplace_back(a, b); };
  TSimulation& sim = *Model.Sim();
  sim.SetParameter(TSimulation::pFmin, 900);
  sim.SetParameter(TSimulation::pFmax, 940);
  // Without a diagram (no collection), with one line, or with lines that
  // share no level: nothing changes.
  EXPECT_FALSE(TM::MakeCDPlot(three, sim));
  shown = overlays.get();
  auto* lw = TMNode::New<TLoomisWood>(overlays.get());
  TLineList one(TResonanceUnits::cm1, false);
  one.AddLine(*three.GetPLine(0), Model.Sim(), all.Units, problem, false, -1);
  EXPECT_FALSE(TM::MakeCDPlot(one, sim));
  EXPECT_FALSE(TM::MakeCDPlot(apart, sim));
  EXPECT_EQ(sim.GetParameter(TSimulation::pFmin), 900);
  EXPECT_EQ(lw->Peaks().GetNPeaks(), 0);
  EXPECT_TRUE(replots.empty());

  ASSERT_TRUE(TM::MakeCDPlot(three, sim));
  EXPECT_EQ(lw->NPlots(), 4);
  EXPECT_TRUE(lw->ShowProduct());
  EXPECT_TRUE(lw->Active());
  ASSERT_EQ(lw->Peaks().GetNPeaks(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const TPeak p = lw->Peaks().GetPeak(i);
    EXPECT_EQ(p.Measured, three.GetPLine(i)->Position);
    EXPECT_EQ(p.Actual, i + 1);
    EXPECT_EQ(p.StdDev, 1.0);
  }
  const double centre = three.GetPLine(0)->Position;
  EXPECT_NEAR(sim.GetParameter(TSimulation::pFmin), centre - 20, 1e-9);
  EXPECT_NEAR(sim.GetParameter(TSimulation::pFmax), centre + 20, 1e-9);
  const size_t n = size_t(sim.GetSetting(TSimulation::snDF));
  ASSERT_GT(n, 1u);
  ASSERT_EQ(accumulator->X.size(), n);
  ASSERT_EQ(accumulator->Y.size(), n);
  EXPECT_NEAR(accumulator->X.front(), centre - 20, 1e-9);
  EXPECT_NEAR(accumulator->X.back(), centre + 20, 1e-9);
  EXPECT_NEAR(accumulator->X[1] - accumulator->X[0], 40.0 / double(n - 1), 1e-9);
  EXPECT_TRUE(
      std::all_of(accumulator->Y.begin(), accumulator->Y.end(), [](double y) { return y == 0; }));
  EXPECT_EQ(overlays->AccumulatorPlot, accumulator);
  EXPECT_EQ(replots, (std::vector<std::pair<bool, bool>>{{false, false}}));
}

} // namespace
