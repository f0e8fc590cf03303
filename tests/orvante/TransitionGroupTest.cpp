// Transition-moment groups on the rotor kind: line generation from given
// squared matrices (direction, strength, weight, width and colour rules),
// the basis and transformed matrices of the moments, their cache, and the
// rigid-rotor spectra and Stark shift, each against a closed form.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "orvante/Mixture.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/RotorModel.h"
#include "utils/ComplexMatrix.h"
#include "utils/Vector.h"

namespace {

// A squared matrix of one row and one column.
std::shared_ptr<TComplexMatrix> One(double v) {
  auto m = std::make_shared<TComplexMatrix>(1, 1, cmReal);
  m->SetRe(1, 1, v);
  return m;
}

TTransitionMatrices Matrices(std::shared_ptr<TComplexMatrix> m0,
                             std::shared_ptr<TComplexMatrix> m1) {
  TTransitionMatrices r;
  r.Matrices[0] = std::move(m0);
  r.Matrices[1] = std::move(m1);
  r.Count = int32_t(bool(r.Matrices[0])) + int32_t(bool(r.Matrices[1]));
  return r;
}

// Two manifolds, Ground (initial, state X) and Upper (state A), one group
// between them; blocks of one level each are made by hand.
struct TPairModel : TRotorModel {
  TPairModel() {
    Man->SetFlag(TManifold::sInitial, true);
    Up = AddManifold("Upper");
    A = AddState(Up, "A");
    A->SetParameter(TState::pOrigin, 1000);
    Group = TMNode::New<TTransitionMoments>(Mol);
    Group->SetBraKetName("Ground", "Upper");
    EXPECT_EQ(Fixup(), nullptr);
  }
  TManifold* Up;
  TRotorState* A;
  TTransitionMoments* Group;
};

TLineList NewList() {
  return TLineList(TResonanceUnits::cm1, false);
}

} // namespace

TEST(TransitionGroupTest, PairNames) {
  TPairModel m;
  EXPECT_EQ(m.Group->PairName(), "mu");
  EXPECT_EQ(m.Group->GetName(), "<Ground|mu|Upper>");
  auto* second = TMNode::New<TTransitionMoments>(m.Mol);
  second->SetBraKetName("Ground", "Upper");
  // The molecule's chain numbers its groups from 1.
  m.Group->NextGroup = second;
  second->GroupIndex = 1;
  EXPECT_EQ(m.Group->PairName(), "mu1");
  EXPECT_EQ(second->PairName(), "mu2");
  EXPECT_EQ(m.Group->HelpOnSetting(TTransitionMoments::sColour),
            "Colour - set to \"None\" to take value from elsewhere.");
  EXPECT_TRUE(m.Group->IsSettingColour(TTransitionMoments::sColour));
  EXPECT_EQ(m.Group->GetSetting(TTransitionMoments::sColour), Mixture::ColourNone);
}

TEST(TransitionGroupTest, EmptyGroup) {
  TPairModel m;
  EXPECT_EQ(m.Group->MaxRank, -2);
  EXPECT_EQ(m.Group->NRanks, 0);
  auto lo = BlockWithEnergies(m.Man, 0, 0, {0});
  auto up = BlockWithEnergies(m.Up, 2, 1, {1002});
  // Only the cached form may compute without returning.
  EXPECT_EQ(Message([&] {
              m.Group->TransitionMatrix(lo.get(), up.get(), false, false, nullptr, m.Sim(),
                                        TPrintLevel::plNone);
            }),
            "TTransitionMoments.TransitionMatrix");
  TLineList list = NewList();
  std::unique_ptr<Exception> problem;
  m.Group->AddToSpectrum(&list, lo.get(), up.get(), nullptr, m.Sim(), true, TPrintLevel::plNone,
                         DRintensity::RandomExcitation, problem, false, nullptr);
  EXPECT_EQ(list.NLines, 0);
  EXPECT_EQ(problem, nullptr);
  ASSERT_EQ(lo->TransitionMatrices.size(), 1u);
  EXPECT_TRUE(lo->TransitionMatrices[0]->Empty);
  const TTransitionMatrices r =
      m.Group->TransitionMatrix(lo.get(), up.get(), true, false, nullptr, m.Sim(),
                                TPrintLevel::plNone);
  EXPECT_EQ(r.Count, 0);
  EXPECT_FALSE(m.Group->Allowed(0, 0, 2, 1));
}

// The strength, type and weight rules of one line, from given squares.
TEST(TransitionGroupTest, LineStrengthsFromSquares) {
  TPairModel m;
  m.Mol->SetParameter(TMolecule::pAbundance, 0.25);
  m.Species->SetParameter(TSpecies::pConcentration, 0.5);
  auto lo = BlockWithEnergies(m.Man, 0, 0, {0});
  auto up = BlockWithEnergies(m.Up, 2, 1, {1002});
  const double f = 0.25 * 0.5; // weight 1 on both levels
  const double pos = 1002;
  struct Case {
    std::shared_ptr<TComplexMatrix> m0, m1;
    double strength;
    TTransitionType type;
  } cases[] = {
      {One(0.3), nullptr, 0.3 * f, TTransitionType::ttDipole},
      {nullptr, One(0.7), 0.7 * f, TTransitionType::ttQuadrupole},
      {One(0.3), One(0.7),
       (0.3 + Units::QuadrupoleConversion(pos, TResonanceUnits::cm1) * 0.7) * f,
       TTransitionType::ttDipole},
      {One(0), One(0.7), 0.7 * f, TTransitionType::ttQuadrupole},
  };
  for (const Case& c : cases) {
    TLine line;
    const bool swapped = m.Group->MakeLine(line, Matrices(c.m0, c.m1), lo.get(), up.get(), 1, 1,
                                           DRintensity::RandomExcitation, false);
    EXPECT_FALSE(swapped);
    EXPECT_DOUBLE_EQ(line.Position, pos);
    EXPECT_DOUBLE_EQ(line.Strength, c.strength);
    EXPECT_EQ(line.TransitionType(), c.type);
    EXPECT_EQ(line.Upper, up.get());
    EXPECT_EQ(line.Lower, lo.get());
    EXPECT_TRUE(line.Name.empty());
  }
  // No matrix: strength 0; a zero weight factor drops the line unless zero
  // lines are kept.
  TLine line;
  m.Group->MakeLine(line, TTransitionMatrices(), lo.get(), up.get(), 1, 1,
                    DRintensity::RandomExcitation, false);
  EXPECT_EQ(line.Strength, 0);
  m.Mol->SetParameter(TMolecule::pAbundance, 0);
  TTransitionMatrices one = Matrices(One(0.3), nullptr);
  m.Group->MakeLine(line, one, lo.get(), up.get(), 1, 1, DRintensity::RandomExcitation, false);
  EXPECT_EQ(line.Strength, 0);
  TLineList list = NewList();
  std::unique_ptr<Exception> problem;
  m.Group->AddMatrixToSpectrum(one, &list, lo.get(), up.get(), TPrintLevel::plNone,
                               DRintensity::RandomExcitation, problem, false, nullptr);
  EXPECT_EQ(list.NLines, 0);
  m.Group->AddMatrixToSpectrum(one, &list, lo.get(), up.get(), TPrintLevel::plNone,
                               DRintensity::RandomExcitation, problem, true, nullptr);
  ASSERT_EQ(list.NLines, 1);
  EXPECT_EQ(list.GetPLine(0)->Strength, 0);
  EXPECT_DOUBLE_EQ(list.GetPLine(0)->Position, pos);
  // A zero square gives no line; kept, it is a line of strength 0.
  m.Mol->SetParameter(TMolecule::pAbundance, 1);
  TTransitionMatrices zero = Matrices(One(0), nullptr);
  TLineList list2 = NewList();
  m.Group->AddMatrixToSpectrum(zero, &list2, lo.get(), up.get(), TPrintLevel::plNone,
                               DRintensity::RandomExcitation, problem, false, nullptr);
  EXPECT_EQ(list2.NLines, 0);
  m.Group->AddMatrixToSpectrum(zero, &list2, lo.get(), up.get(), TPrintLevel::plNone,
                               DRintensity::RandomExcitation, problem, true, nullptr);
  EXPECT_EQ(list2.NLines, 1);
}

// Which level is upper, and which pairs are dropped.
TEST(TransitionGroupTest, LineDirections) {
  TPairModel m;
  TTransitionMatrices one = Matrices(One(1), nullptr);
  auto add = [&](TEigenvalues* ei, TEigenvalues* ef, const TOnAddLine* veto = nullptr) {
    TLineList list = NewList();
    std::unique_ptr<Exception> problem;
    m.Group->AddMatrixToSpectrum(one, &list, ei, ef, TPrintLevel::plNone,
                                 DRintensity::RandomExcitation, problem, false, veto);
    EXPECT_EQ(problem, nullptr);
    std::vector<TLine> r;
    for (int32_t k = 0; k < list.NLines; ++k)
      r.push_back(list.GetLine(k));
    return r;
  };
  // Within one manifold, without AbsoluteE: a pair going down is dropped.
  auto g0 = BlockWithEnergies(m.Man, 0, 0, {0});
  auto g1 = BlockWithEnergies(m.Man, 2, 1, {2});
  EXPECT_EQ(add(g0.get(), g1.get()).size(), 1u);
  // The final manifold is initial: the pair comes swapped, and within one
  // manifold a swapped pair is dropped.
  EXPECT_EQ(add(g1.get(), g0.get()).size(), 0u);
  m.Man->SetFlag(TManifold::sInitial, false);
  EXPECT_EQ(add(g1.get(), g0.get()).size(), 0u); // not swapped: position <= 0
  // AbsoluteE: a final level below the initial one is emitted swapped, with
  // a positive position, the initial level upper.
  m.Mol->SetFlag(TMolecule::sAbsoluteE, true);
  auto u0 = BlockWithEnergies(m.Up, 0, 0, {-5});
  std::vector<TLine> r = add(g1.get(), u0.get());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_DOUBLE_EQ(r[0].Position, 7);
  EXPECT_EQ(r[0].Upper, g1.get());
  EXPECT_EQ(r[0].Lower, u0.get());
  EXPECT_EQ(r[0].UpperIndex, 1);
  EXPECT_EQ(r[0].LowerIndex, 1);
  // The veto sees the swapped flag.
  int calls = 0;
  const TOnAddLine veto = [&](TLine& l, bool swapped) {
    ++calls;
    EXPECT_TRUE(swapped);
    EXPECT_EQ(l.Upper, g1.get());
    return false;
  };
  EXPECT_EQ(add(g1.get(), u0.get(), &veto).size(), 0u);
  EXPECT_EQ(calls, 1);
  m.Mol->SetFlag(TMolecule::sAbsoluteE, false);
  // A final manifold whose lowest origin lies below the initial one's turns
  // the pair round whatever the sign of the difference: with the final level
  // above the initial one the emitted position is negative (kept so).
  m.State->SetParameter(TState::pOrigin, 100);
  m.A->SetParameter(TState::pOrigin, 0);
  ASSERT_EQ(m.Fixup(), nullptr);
  ASSERT_LT(m.Up->LowestOrigin, m.Man->LowestOrigin);
  auto gi = BlockWithEnergies(m.Man, 0, 0, {100});
  auto uf = BlockWithEnergies(m.Up, 2, 1, {150});
  r = add(gi.get(), uf.get());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_DOUBLE_EQ(r[0].Position, -50);
  EXPECT_EQ(r[0].Upper, gi.get());
  EXPECT_EQ(r[0].Lower, uf.get());
}

TEST(TransitionGroupTest, WidthsAndColours) {
  TPairModel m;
  TTransitionMatrices one = Matrices(One(1), nullptr);
  auto lo = BlockWithEnergies(m.Man, 0, 0, {0});
  auto up = BlockWithEnergies(m.Up, 2, 1, {1002});
  auto width = [](TEigenvalues* b, double w) {
    b->Widths = std::make_unique<TColumnVector>(1);
    b->Widths->SetValue(1, w);
  };
  struct Case {
    double lower, upper, expected; // NaN: no widths
  } cases[] = {{NAN, NAN, 0}, {NAN, 0.5, 0.5}, {0.25, NAN, 0.25}, {0.25, 0.5, 0.75},
               {-0.25, 0.5, -0.25}, {0.25, -0.5, -0.5}};
  for (const Case& c : cases) {
    lo->Widths.reset();
    up->Widths.reset();
    if (!std::isnan(c.lower)) width(lo.get(), c.lower);
    if (!std::isnan(c.upper)) width(up.get(), c.upper);
    TLine line;
    m.Group->MakeLine(line, one, lo.get(), up.get(), 1, 1, DRintensity::RandomExcitation, false);
    EXPECT_FLOAT_EQ(line.Width, float(c.expected)) << c.lower << " " << c.upper;
  }
  // A negative width drops the pair.
  TLineList list = NewList();
  std::unique_ptr<Exception> problem;
  m.Group->AddMatrixToSpectrum(one, &list, lo.get(), up.get(), TPrintLevel::plNone,
                               DRintensity::RandomExcitation, problem, false, nullptr);
  EXPECT_EQ(list.NLines, 0);
  lo->Widths.reset();
  up->Widths.reset();

  auto colour = [&](TEigenvalues* ei, TEigenvalues* ef) {
    TLine line;
    m.Group->MakeLine(line, one, ei, ef, 1, 1, DRintensity::RandomExcitation, false);
    return line.Colour();
  };
  EXPECT_EQ(colour(lo.get(), up.get()), 0); // nothing has a colour
  m.A->SetSetting(TState::sColour, 0x00ff00);
  EXPECT_EQ(colour(lo.get(), up.get()), 0x00ff00); // the other level's state
  m.State->SetSetting(TState::sColour, 0x0000ff);
  EXPECT_EQ(colour(lo.get(), up.get()), 0x0000ff); // the lower-side state first
  // Swapped (AbsoluteE, final level below): the final level is the lower
  // side, unless the old colour order is asked for.
  m.Mol->SetFlag(TMolecule::sAbsoluteE, true);
  auto down = BlockWithEnergies(m.Up, 2, 1, {-3});
  EXPECT_EQ(colour(lo.get(), down.get()), 0x00ff00);
  m.Mix->SetFlag(TMixture::sOldColourOrder, true);
  EXPECT_EQ(colour(lo.get(), down.get()), 0x0000ff);
  m.Group->SetSetting(TTransitionMoments::sColour, 0x123456);
  EXPECT_EQ(colour(lo.get(), up.get()), 0x123456); // the group's own
  TLine line;
  m.Group->MakeLine(line, Matrices(nullptr, One(1)), lo.get(), up.get(), 1, 1,
                    DRintensity::RandomExcitation, false);
  EXPECT_EQ(line.Colour(), 0x123456);
  EXPECT_EQ(line.TransitionType(), TTransitionType::ttQuadrupole);
}

TEST(TransitionGroupTest, InconsistentSpinSpecies) {
  TPairModel m;
  m.Mol->SetFlag(TRotorMolecule::sHomonuclear, true);
  ASSERT_EQ(m.Fixup(), nullptr);
  auto lo = BlockWithEnergies(m.Man, 0, 0, {0});  // species 1
  auto up = BlockWithEnergies(m.Up, 2, 1, {1002}); // species 2
  EXPECT_EQ(Message([&] {
              m.Group->OriginalTransitionMatrix(lo.get(), up.get(), 2, nullptr, true, true, true,
                                                m.Sim(), true);
            }),
            "Inconsistent statistical weights for <Ground|mu|Upper> in " +
                m.Mol->UniqueName(false) + ". Is the transition forbidden?");
  // A block with a coupled pair of identical nuclei lifts the check.
  up->IdenticalNuclei = true;
  EXPECT_EQ(m.Group->OriginalTransitionMatrix(lo.get(), up.get(), 2, nullptr, true, true, true,
                                              m.Sim(), true),
            nullptr);
  // Not without NilIfZero: a zero matrix of the two bases' sizes.
  auto z = m.Group->OriginalTransitionMatrix(lo.get(), up.get(), 2, nullptr, true, true, true,
                                             m.Sim(), false);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->RowCount(), 1);
  EXPECT_EQ(z->ColCount(), 1);
  EXPECT_EQ(z->GetRe(1, 1), 0);
}
