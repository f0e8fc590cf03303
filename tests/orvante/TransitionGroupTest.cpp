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

#include "orvante/engine/Lines.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/RigidRotorMoments.h"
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
  const TTransitionMatrices r = m.Group->TransitionMatrix(lo.get(), up.get(), true, false, nullptr,
                                                          m.Sim(), TPrintLevel::plNone);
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
      {One(0.3), One(0.7), (0.3 + Units::QuadrupoleConversion(pos, TResonanceUnits::cm1) * 0.7) * f,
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
  // No matrix: strength 0, also in a working line reused from another
  // pair; a zero weight factor drops the line unless zero lines are kept.
  TLine line;
  line.Strength = 9;
  m.Group->MakeLine(line, TTransitionMatrices(), lo.get(), up.get(), 1, 1,
                    DRintensity::RandomExcitation, false);
  EXPECT_EQ(line.Strength, 0);
  m.Mol->SetParameter(TMolecule::pAbundance, 0);
  TTransitionMatrices one = Matrices(One(0.3), nullptr);
  line.Strength = 9;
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
  } cases[] = {{NAN, NAN, 0},     {NAN, 0.5, 0.5},     {0.25, NAN, 0.25},
               {0.25, 0.5, 0.75}, {-0.25, 0.5, -0.25}, {0.25, -0.5, -0.5}};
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
  auto lo = BlockWithEnergies(m.Man, 0, 0, {0});   // species 1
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

// ---------------------------------------------------------------------------
// Moments on the rotor kind.

namespace {

const TMatElemTypes Hrot{TMatElemType::meHrot};

int32_t Parity(int32_t J2) {
  return (J2 / 2) % 2;
}

TEigenvalues* Block(TManifold* m, int32_t J2, TMatElemTypes types = Hrot,
                    const TStaticFields& fields = StaticField::ZeroField) {
  return m->Eigenvalues(J2, fields.E != 0 || fields.B != 0 ? 0 : Parity(J2), types, fields, true,
                        TPrintLevel::plNone, nullptr, true, 0, true);
}

template <class T = TRotorDipoleMoment>
T* AddMoment(TTransitionMoments* g, const std::string& bra, const std::string& ket, double mu) {
  auto* t = TMNode::New<T>(g);
  t->SetBraKetName(bra, ket);
  t->SetParameter(1, mu);
  return t;
}

// A state whose rotational factor of a moment is its strength for every
// pair of functions the rank can join: the sums over moments and ranks then
// have plain closed forms. It counts its calls.
class TFlatRotorState : public TRotorState {
  ORV_CLASS(TFlatRotorState, TRotorState)
public:
  using TRotorState::TRotorState;
  Complex RotationalTransitionMatrixElement(TBasisState*, TBasisState*, int32_t, int32_t,
                                            TMNode* MNode, int32_t, int32_t& Component) override {
    ++Calls;
    Component = 0;
    return static_cast<TTransitionMoment*>(MNode)->GetParameter(1);
  }
  static inline std::atomic<int64_t> Calls{0};
};

// The rotor's element with the phase (-1)^J of the bra that a Hermitian
// operator's reduced elements carry, <J||mu||J'> = (-1)^(J-J') <J'||mu||J>:
// the Stark matrix is then Hermitian term by term.
class TPhasedRotorState : public TRotorState {
  ORV_CLASS(TPhasedRotorState, TRotorState)
public:
  using TRotorState::TRotorState;
  Complex RotationalTransitionMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                            int32_t SignB, TMNode* MNode, int32_t Flag,
                                            int32_t& Component) override {
    const Complex v =
        TRotorState::RotationalTransitionMatrixElement(A, B, SignA, SignB, MNode, Flag, Component);
    return (A->J / 2) % 2 ? v.Times(-1.0) : v;
  }
};

// The lines of one pair of blocks through the group's cached matrices.
std::vector<TLine> Lines(TTransitionMoments* g, TEigenvalues* ei, TEigenvalues* ef,
                         TSimulation* sim, TTransitionMoment* only = nullptr) {
  TLineList list = NewList();
  std::unique_ptr<Exception> problem;
  g->AddToSpectrum(&list, ei, ef, only, sim, true, TPrintLevel::plNone,
                   DRintensity::RandomExcitation, problem, false, nullptr);
  EXPECT_EQ(problem, nullptr);
  std::vector<TLine> r;
  for (int32_t k = 0; k < list.NLines; ++k)
    r.push_back(list.GetLine(k));
  return r;
}

} // namespace

ORV_CLASS_INFO(TFlatRotorState, "")
ORV_CLASS_INFO(TPhasedRotorState, "")

TEST(TransitionGroupTest, RigidRotorWithinOneManifold) {
  TRotorModel r;
  const double B = 1.9, D = 6.1e-6, mu = 1.7, abundance = 0.3, concentration = 0.5;
  r.State->SetParameter(TRotorState::pB, B);
  r.State->SetParameter(TRotorState::pD, D);
  r.Man->SetFlag(TManifold::sInitial, true);
  r.Mol->SetSetting(TMolecule::sJmax, 60);
  r.Mol->SetParameter(TMolecule::pAbundance, abundance);
  r.Species->SetParameter(TSpecies::pConcentration, concentration);
  auto* g = TMNode::New<TTransitionMoments>(r.Mol);
  g->SetBraKetName("Ground", "Ground");
  AddMoment(g, "X", "X", mu);
  ASSERT_EQ(r.Fixup(), nullptr);
  EXPECT_EQ(g->MaxRank, 2);
  EXPECT_EQ(g->NRanks, 1);
  int32_t n = 0;
  for (int32_t J = 0; J <= 30; ++J)
    for (int32_t J2 = std::max(J - 2, 0); J2 <= J + 2; ++J2) {
      const std::vector<TLine> l = Lines(g, Block(r.Man, 2 * J), Block(r.Man, 2 * J2), r.Sim());
      // Only R lines: the downward pair (position <= 0) is dropped, a
      // Delta J of 0 or 2 has no rank-1 element.
      if (J2 != J + 1) {
        EXPECT_TRUE(l.empty()) << J << " " << J2;
        continue;
      }
      ASSERT_EQ(l.size(), 1u) << J;
      ++n;
      const double x = J + 1.0;
      EXPECT_NEAR(l[0].Position, 2 * B * x - 4 * D * x * x * x, 1e-12 * B * x) << J;
      EXPECT_GT(l[0].Position, 0);
      const double S = mu * mu * x / 3 * abundance * concentration;
      EXPECT_NEAR(l[0].Strength, S, 1e-12 * S) << J;
      EXPECT_EQ(l[0].Upper->J, 2 * J + 2);
      EXPECT_EQ(l[0].Lower->J, 2 * J);
      const std::string label = Mixture::MakeTxName(l[0]);
      EXPECT_EQ(label.substr(0, label.find(':') + 2), "R(" + IntToStr(J) + ") : ") << label;
      EXPECT_NE(label.find(" - "), std::string::npos) << label;
    }
  EXPECT_EQ(n, 31);
}

TEST(TransitionGroupTest, RigidRotorBand) {
  TPairModel m;
  const double T0 = 1000, B1 = 1.5, B2 = 1.9, mu = 0.8;
  m.State->SetParameter(TRotorState::pB, B2);
  m.A->SetParameter(TState::pOrigin, T0);
  m.A->SetParameter(TRotorState::pB, B1);
  m.Mol->SetSetting(TMolecule::sJmax, 60);
  AddMoment(m.Group, "X", "A", mu);
  ASSERT_EQ(m.Fixup(), nullptr);
  for (int32_t J = 0; J <= 25; ++J) {
    TEigenvalues* lo = Block(m.Man, 2 * J);
    const double e2 = B2 * J * (J + 1.0);
    const std::vector<TLine> R = Lines(m.Group, lo, Block(m.Up, 2 * J + 2), m.Sim());
    ASSERT_EQ(R.size(), 1u);
    EXPECT_NEAR(R[0].Position, T0 + B1 * (J + 1.0) * (J + 2) - e2, 1e-12 * T0);
    const double SR = mu * mu * (J + 1.0) / 3;
    EXPECT_NEAR(R[0].Strength, SR, 1e-14);
    EXPECT_TRUE(Lines(m.Group, lo, Block(m.Up, 2 * J), m.Sim()).empty()) << "Q " << J;
    if (J == 0) continue;
    const std::vector<TLine> P = Lines(m.Group, lo, Block(m.Up, 2 * J - 2), m.Sim());
    ASSERT_EQ(P.size(), 1u);
    EXPECT_NEAR(P[0].Position, T0 + B1 * (J - 1.0) * J - e2, 1e-12 * T0);
    const double SP = mu * mu * J / 3;
    EXPECT_NEAR(P[0].Strength, SP, 1e-14);
    EXPECT_NEAR(R[0].Strength / P[0].Strength, (J + 1.0) / J, 1e-12);
    EXPECT_NEAR(R[0].Strength + P[0].Strength, (2 * J + 1) * mu * mu / 3, 1e-13);
    EXPECT_EQ(Mixture::MakeTxName(P[0]).substr(0, 2), "P(");
    // The reverse pair (upper block initial) goes through the conjugate
    // branch and squares to the same strength.
    const TTransitionMatrices back = m.Group->TransitionMatrix(
        Block(m.Up, 2 * J - 2), lo, true, false, nullptr, m.Sim(), TPrintLevel::plNone);
    ASSERT_EQ(back.Count, 1);
    EXPECT_NEAR(back.Matrices[0]->GetRe(1, 1), SP, 1e-14);
  }
  EXPECT_TRUE(m.Group->Allowed(0, 0, 2, 1));
  EXPECT_FALSE(m.Group->Allowed(0, 0, 2, 0)); // parity
  EXPECT_FALSE(m.Group->Allowed(0, 0, 4, 0)); // triangle
  m.Group->NoTriangleTest = true;
  EXPECT_TRUE(m.Group->Allowed(0, 0, 4, 1));
}

// Moments of one rank add before squaring, ranks after; a moment whose bra
// and ket are one state counts once.
TEST(TransitionGroupTest, AmplitudesAndSquares) {
  TRotorModel r;
  r.Man->SetFlag(TManifold::sInitial, true);
  TManifold* up = r.AddManifold("Upper");
  auto* a = TMNode::New<TFlatRotorState>(up);
  a->SetName("A");
  a->SetParameter(TState::pOrigin, 500);
  r.Mol->SetSetting(TMolecule::sJmax, 20);
  auto* g = TMNode::New<TTransitionMoments>(r.Mol);
  g->SetBraKetName("Ground", "Upper");
  // The flat element lives on the bra state's kind: X must be flat too.
  r.State->DeleteNode(false, false);
  auto* x = TMNode::New<TFlatRotorState>(r.Man);
  x->SetName("X");
  const double m1 = 0.6, m2 = -0.25, q = 0.9;
  TTransitionMoment* t1 = AddMoment(g, "X", "A", m1);
  AddMoment(g, "X", "A", m2);
  ASSERT_EQ(r.Fixup(), nullptr);
  TEigenvalues* lo = Block(r.Man, 4);
  TEigenvalues* u1 = Block(up, 6);
  std::vector<TLine> l = Lines(g, lo, u1, r.Sim());
  ASSERT_EQ(l.size(), 1u);
  EXPECT_NEAR(l[0].Strength, (m1 + m2) * (m1 + m2) / 3, 1e-14);
  // One moment named alone: its own square, and nothing cached for it.
  const size_t cached = lo->TransitionMatrices.size();
  l = Lines(g, lo, u1, r.Sim(), t1);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_NEAR(l[0].Strength, m1 * m1 / 3, 1e-14);
  EXPECT_EQ(lo->TransitionMatrices.size(), cached);
  // A named moment of another rank than asked for: no matrix.
  EXPECT_EQ(g->OriginalTransitionMatrix(lo, u1, 4, t1, true, true, true, r.Sim(), true), nullptr);
  EXPECT_EQ(g->OriginalTransitionMatrix(lo, u1, 2, t1, true, false, true, r.Sim(), true), nullptr);

  // A rank-2 moment beside them: squares add.
  auto* t2 = AddMoment<TSphericalTransitionMoment>(g, "X", "A", q);
  t2->SetSetting(TSphericalTransitionMoment::sRank, 4);
  ASSERT_EQ(r.Fixup(), nullptr);
  EXPECT_EQ(g->NRanks, 2);
  EXPECT_EQ(g->MaxRank, 4);
  l = Lines(g, Block(r.Man, 4), Block(up, 6), r.Sim());
  ASSERT_EQ(l.size(), 1u);
  EXPECT_NEAR(l[0].Strength, (m1 + m2) * (m1 + m2) / 3 + q * q / 5, 1e-14);
  EXPECT_EQ(l[0].TransitionType(), TTransitionType::ttDipole);
  // Delta J = 2: only the rank-2 moment.
  l = Lines(g, Block(r.Man, 4), Block(up, 8), r.Sim());
  ASSERT_EQ(l.size(), 1u);
  EXPECT_NEAR(l[0].Strength, q * q / 5, 1e-14);

  // Quadrupole moments do not mix with other rank-2 moments.
  auto* quad = AddMoment<TQuadrupoleTransitionMoment>(g, "X", "A", q);
  auto e = r.Fixup();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e->what()),
            "Can't mix Quadrupole and multiphoton transitions in " + g->UniqueName(false));
  t2->DeleteNode(false, false);
  ASSERT_EQ(r.Fixup(), nullptr);
  EXPECT_EQ(g->NQuadrupole, 1);
  // A dipole and a quadrupole square: s0 + QuadrupoleConversion(position) s1.
  l = Lines(g, Block(r.Man, 4), Block(up, 6), r.Sim());
  ASSERT_EQ(l.size(), 1u);
  const double s0 = (m1 + m2) * (m1 + m2) / 3, s1 = q * q / 5;
  EXPECT_NEAR(l[0].Strength,
              s0 + Units::QuadrupoleConversion(l[0].Position, TResonanceUnits::cm1) * s1,
              1e-14 * (1 + s1 * Units::QuadrupoleConversion(l[0].Position, TResonanceUnits::cm1)));
  // Only the quadrupole joins Delta J = 2: a quadrupole line of its square.
  l = Lines(g, Block(r.Man, 4), Block(up, 8), r.Sim());
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].TransitionType(), TTransitionType::ttQuadrupole);
  EXPECT_NEAR(l[0].Strength, s1, 1e-14);
  (void)quad;
}

TEST(TransitionGroupTest, MomentsWithinOneManifold) {
  TRotorModel r;
  r.State->DeleteNode(false, false);
  auto* x = TMNode::New<TFlatRotorState>(r.Man);
  x->SetName("X");
  auto* y = TMNode::New<TFlatRotorState>(r.Man);
  y->SetName("Y");
  y->SetParameter(TState::pOrigin, 50);
  r.Mol->SetSetting(TMolecule::sJmax, 20);
  auto* g = TMNode::New<TTransitionMoments>(r.Mol);
  g->SetBraKetName("Ground", "Ground");
  const double mx = 0.7, mxy = 0.4;
  AddMoment(g, "X", "X", mx);
  AddMoment(g, "X", "Y", mxy);
  ASSERT_EQ(r.Fixup(), nullptr);
  TEigenvalues* e2 = Block(r.Man, 4);
  TEigenvalues* e3 = Block(r.Man, 6);
  auto T = g->OriginalTransitionMatrix(e2, e3, 2, nullptr, true, true, true, r.Sim(), true);
  ASSERT_NE(T, nullptr);
  ASSERT_EQ(T->RowCount(), 2);
  ASSERT_EQ(T->ColCount(), 2);
  const double s = std::sqrt(1.0 / 3);
  for (int32_t i = 1; i <= 2; ++i)
    for (int32_t j = 1; j <= 2; ++j) {
      TState* a = e2->Basis[size_t(i)]->State;
      TState* b = e3->Basis[size_t(j)]->State;
      double want = 0;
      if (a == x && b == x) want = mx * s; // once, though it is on both lists of X
      if (a == x && b == y) want = mxy * s;
      // From the moment's ket side: conjugated, times (-1)^(J - J').
      if (a == y && b == x) want = -mxy * s;
      EXPECT_NEAR(T->GetRe(i, j), want, 1e-15) << i << " " << j;
    }
}

TEST(TransitionGroupTest, CachedOncePerPair) {
  struct TPool {
    TPool() { Worker::StartWorkers(2, &TInterlockedWorker::Create); }
    ~TPool() { Worker::StartWorkers(0); }
  } pool;
  const int64_t before = TEigenValueCache::Bytes().load();
  {
    TRotorModel r;
    r.State->DeleteNode(false, false);
    TMNode::New<TFlatRotorState>(r.Man)->SetName("X");
    TManifold* up = r.AddManifold("Upper");
    auto* a = TMNode::New<TFlatRotorState>(up);
    a->SetName("A");
    a->SetParameter(TState::pOrigin, 100);
    r.SetNuclei({3}); // a few functions per block
    r.Mol->SetSetting(TMolecule::sJmax, 20);
    auto* g = TMNode::New<TTransitionMoments>(r.Mol);
    g->SetBraKetName("Ground", "Upper");
    AddMoment(g, "X", "A", 0.5);
    auto* off = TMNode::New<TTransitionMoments>(r.Mol);
    off->SetBraKetName("Ground", "Upper");
    AddMoment(off, "X", "A", 0); // connects, but every element is 0
    // Without the eigenvector search a block asked for nothing keeps no
    // eigenvectors.
    r.Man->SetFlag(TManifold::sEigenSearch, false);
    up->SetFlag(TManifold::sEigenSearch, false);
    ASSERT_EQ(r.Fixup(), nullptr);
    ASSERT_NE(r.Mol->TransitionMatrixLock, nullptr);
    // Blocks with energies only: the cache makes their eigenvectors first.
    TEigenvalues* lo = Block(r.Man, 7, TMatElemTypes{});
    TEigenvalues* hi = Block(up, 9, TMatElemTypes{});
    ASSERT_GT(lo->NBasis, 1);
    ASSERT_GT(hi->NBasis, 1);
    EXPECT_EQ(lo->Vectors, nullptr);
    EXPECT_EQ(hi->Vectors, nullptr);
    // One computation's element calls, from an uncached matrix of another
    // pair of the same sizes.
    TEigenvalues* lo2 = Block(r.Man, 11, TMatElemTypes{});
    TEigenvalues* hi3 = Block(up, 13, TMatElemTypes{});
    ASSERT_EQ(lo2->NBasis, lo->NBasis);
    ASSERT_EQ(hi3->NBasis, hi->NBasis);
    const int64_t c0 = TFlatRotorState::Calls.load();
    g->TransitionMatrix(lo2, hi3, true, false, nullptr, r.Sim(), TPrintLevel::plNone);
    const int64_t once = TFlatRotorState::Calls.load() - c0;
    ASSERT_GT(once, 0);
    const int64_t bytesBefore = TEigenValueCache::Bytes().load();
    const int64_t blocksBefore = lo->MemoryUsed() + hi->MemoryUsed();
    std::vector<TTransitionMatrices> got(8);
    std::vector<std::thread> threads;
    const int64_t c1 = TFlatRotorState::Calls.load();
    for (int32_t t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        got[size_t(t)] =
            g->TransitionMatrix(lo, hi, true, true, nullptr, r.Sim(), TPrintLevel::plNone);
      });
    for (auto& t : threads)
      t.join();
    EXPECT_EQ(TFlatRotorState::Calls.load() - c1, once);
    ASSERT_EQ(lo->TransitionMatrices.size(), 1u);
    // Both blocks were made with their Hamiltonian's eigenvectors first.
    EXPECT_NE(lo->Vectors, nullptr);
    EXPECT_NE(hi->Vectors, nullptr);
    TCachedTransitionMatrix* entry = lo->TransitionMatrices[0].get();
    EXPECT_EQ(entry->Final, hi);
    for (const TTransitionMatrices& m : got) {
      EXPECT_EQ(m.Count, 1);
      EXPECT_EQ(m.Matrices[0].get(), got[0].Matrices[0].get());
    }
    ASSERT_NE(got[0].Matrices[0], nullptr);
    EXPECT_EQ(got[0].Matrices[0]->RowCount(), lo->NBasis);
    EXPECT_EQ(got[0].Matrices[0]->ColCount(), hi->NBasis);
    EXPECT_EQ(entry->MemoryUsed(), int64_t(lo->NBasis) * hi->NBasis * 8);
    // The byte count holds the matrix beside the eigenvectors it needed.
    EXPECT_EQ(TEigenValueCache::Bytes().load() - bytesBefore,
              entry->MemoryUsed() + lo->MemoryUsed() + hi->MemoryUsed() - blocksBefore);
    // Another simulation is another entry.
    TSimulation* sim2 = TMNode::New<TSimulation>(r.Mix.get());
    g->TransitionMatrix(lo, hi, true, true, nullptr, sim2, TPrintLevel::plNone);
    EXPECT_EQ(lo->TransitionMatrices.size(), 2u);

    // An empty result is kept as empty and not made again.
    const int64_t c2 = TFlatRotorState::Calls.load();
    TTransitionMatrices e =
        off->TransitionMatrix(lo, hi, true, true, nullptr, r.Sim(), TPrintLevel::plNone);
    EXPECT_EQ(e.Count, 0);
    EXPECT_GT(TFlatRotorState::Calls.load(), c2);
    ASSERT_EQ(lo->TransitionMatrices.size(), 3u);
    EXPECT_TRUE(lo->TransitionMatrices[2]->Empty);
    const int64_t c3 = TFlatRotorState::Calls.load();
    e = off->TransitionMatrix(lo, hi, true, true, nullptr, r.Sim(), TPrintLevel::plNone);
    EXPECT_EQ(TFlatRotorState::Calls.load(), c3);
    EXPECT_EQ(lo->TransitionMatrices.size(), 3u);

    // Handed to a worker without waiting, then asked for: the same entry.
    TEigenvalues* hi2 = Block(up, 7, TMatElemTypes{});
    TTransitionMatrices none =
        g->TransitionMatrix(lo, hi2, false, true, nullptr, r.Sim(), TPrintLevel::plNone);
    EXPECT_EQ(none.Count, 0);
    Worker::WaitNoBusyWorkers({}, 1000);
    const TTransitionMatrices later =
        g->TransitionMatrix(lo, hi2, true, true, nullptr, r.Sim(), TPrintLevel::plNone);
    EXPECT_EQ(lo->TransitionMatrices.size(), 4u);
    EXPECT_NE(hi2->Vectors, nullptr);
    (void)later;
    got.clear();
    // Clearing returns the byte count to where it was.
    r.Mix->ClearCache(true);
    EXPECT_EQ(r.Man->Cache.Count, 0);
    EXPECT_EQ(TEigenValueCache::Bytes().load(), before);
  }
  EXPECT_EQ(TEigenValueCache::Bytes().load(), before);
}

// The Stark effect of the permanent dipole on J = 0, and the field form of
// the basis matrix.
TEST(TransitionGroupTest, StaticElectricField) {
  TRotorModel r;
  r.State->DeleteNode(false, false);
  TMNode::New<TPhasedRotorState>(r.Man)->SetName("X");
  const double B = 1, mu = 1;
  r.Mol->SetSetting(TMolecule::sJmax, 12);
  auto* g = TMNode::New<TTransitionMoments>(r.Mol);
  g->SetBraKetName("Ground", "Ground");
  AddMoment(g, "X", "X", mu);
  ASSERT_EQ(r.Fixup(), nullptr);
  // mu E / h for mu in debye: 1 D = 1e-21 / c C m; MHz, then cm-1.
  const double h = 6.626070040e-34, c = 299792458;
  const double perVm = 1e-21 / c / h * 1e-6 / 29979.2458; // cm-1 per (D V/m)
  const double E = 1e-3 * B / (mu * perVm);               // mu E = 1e-3 B
  TStaticFields f = StaticField::ZeroField;
  f.E = E;
  LogCapture log;
  TEigenvalues* m0 = Block(r.Man, 0, Hrot, f);
  ASSERT_GT(m0->NBasis, 3);
  const double x = mu * perVm * E;
  const double shift = -x * x / (6 * B);
  EXPECT_NEAR(m0->GetEnergy(1), shift, 1e-6 * std::fabs(shift));
  // The M = 1 block: J = 1 .. 6; the element of J = 1 and 2 is the reduced
  // element mu sqrt(2) times (-1)^(J-M) (J -M 1 0 J' M), that is mu/sqrt(5)
  // in size, without the field-free 1/sqrt(3).
  TEigenvalues* m1 = Block(r.Man, 2, Hrot, f);
  auto T = g->OriginalTransitionMatrix(m1, m1, 2, nullptr, false, true, false, nullptr, true);
  ASSERT_NE(T, nullptr);
  int32_t i1 = 0, i2 = 0;
  for (int32_t k = 1; k <= m1->NBasis; ++k) {
    EXPECT_GE(m1->Basis[size_t(k)]->J, 2);
    if (m1->Basis[size_t(k)]->J == 2) i1 = k;
    if (m1->Basis[size_t(k)]->J == 4) i2 = k;
  }
  ASSERT_TRUE(i1 > 0 && i2 > 0);
  EXPECT_NEAR(std::fabs(T->GetRe(i1, i2)), mu / std::sqrt(5.0), 1e-14);
  EXPECT_NEAR(T->GetRe(i1, i2), T->GetRe(i2, i1), 1e-15);
  EXPECT_EQ(T->GetRe(i1, i1), 0);
  // Magnetic only: the electric moment is not taken.
  EXPECT_EQ(g->OriginalTransitionMatrix(m1, m1, 2, nullptr, false, false, true, nullptr, true),
            nullptr);
  // No spin-species check in fields, and the matrix is Hermitian.
  EXPECT_EQ(log.Count("Transition Matrix not symmetric:"), 0) << log.Text();
}

TEST(TransitionGroupTest, ImporterMomentsAndListings) {
  TPairModel m;
  TSphericalTransitionMoment* t = m.Group->AddTM("SphericalTransitionMoment", "X", "A", 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Owner(), m.Group);
  EXPECT_EQ(t->GetSetting(TSphericalTransitionMoment::sComponent), 0);
  EXPECT_EQ(t->BraName(), "X");
  EXPECT_EQ(t->KetName(), "A");
  // Only spherical kinds: anything else leaves no node behind.
  const int32_t n = m.Group->Count();
  EXPECT_EQ(Message([&] { m.Group->AddTM("CartesianTransitionMoment", "X", "A", 0); }),
            "Invalid class typecast");
  EXPECT_EQ(m.Group->Count(), n);
  TForbiddenTransitionMoment* f = m.Group->AddForbidden("X", "A", 2, true);
  EXPECT_EQ(f->GetSetting(TSphericalTransitionMoment::sComponent), 2);
  EXPECT_TRUE(f->GetFlag(TForbiddenTransitionMoment::sMagnetic));
  EXPECT_EQ(f->KetName(), "A");
  f->DeleteNode(false, false);
  t->SetParameter(1, 0.5);
  ASSERT_EQ(m.Fixup(), nullptr);

  // The matrices are listed by print level as they are made.
  TEigenvalues* lo = Block(m.Man, 0);
  TEigenvalues* up = Block(m.Up, 2);
  auto listing = [&](TPrintLevel level) {
    LogCapture log;
    m.Group->TransitionMatrix(lo, up, true, false, nullptr, m.Sim(), level);
    return std::array<int, 3>{log.Count("Rank 1 Transition Matrix for "),
                              log.Count("Transformed Rank 1 Transition Matrix for "),
                              log.Count("Squared Rank 1 Transition Matrix for ")};
  };
  EXPECT_EQ(listing(TPrintLevel::plHamiltonian), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(listing(TPrintLevel::plMatrices), (std::array<int, 3>{2, 1, 0}));
  EXPECT_EQ(listing(TPrintLevel::plAll), (std::array<int, 3>{3, 1, 1}));
}
