// Transitions of linear molecules: single elements of each moment kind,
// the variables a user transition function sees, and whole bands against
// their closed forms (positions, Hoenl-London ratios, e/f rules), serial and
// on workers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/TranFunc.h"
#include "orvante/molecules/linear/HundAMoments.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/LineKeys.h"
#include "tests/orvante/LinearModel.h"
#include "utils/Worker.h"

namespace {

struct TPool {
  explicit TPool(int32_t n) { Worker::StartWorkers(n, &TInterlockedWorker::Create); }
  ~TPool() { Worker::StartWorkers(0); }
};

// Lower manifold "Ground" with X, upper manifold "Upper" with A, one group
// from the upper to the lower.
struct TLinearBand : TLinearModel {
  TLinearBand(int32_t S2l, int32_t Ll, int32_t S2u, int32_t Lu) {
    Man->SetFlag(TManifold::sInitial, true);
    X = AddState("X", S2l, Ll);
    X->SetParameter(TLinear::pB, Bl);
    Upper = AddManifold("Upper");
    A = AddState(Upper, "A", S2u, Lu);
    A->SetParameter(TState::pOrigin, T0);
    A->SetParameter(TLinear::pB, Bu);
    Group = TMNodePair::New<TTransitionMoments>(Mol, Upper, Man);
  }
  template <class T> T* Add(TTransitionMoments* g = nullptr) {
    auto* m = TMNode::New<T>(g ? g : Group);
    m->SetBraKetName(g ? "X" : "A", "X");
    return m;
  }
  TSphericalTransitionMoment* Dipole(int32_t component, TTransitionMoments* g = nullptr) {
    auto* m = Add<TSphericalTransitionMoment>(g);
    m->SetSetting(TSphericalTransitionMoment::sComponent, component);
    m->SetParameter(TSingleTransitionMoment::pStrength, 1.4);
    return m;
  }
  std::unique_ptr<TLineList> Simulate() {
    Mix->ClearCache(true);
    EXPECT_EQ(Fixup(), nullptr);
    auto list = std::make_unique<TLineList>(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> e;
    EXPECT_TRUE(Mol->AddToSpectrum(list.get(), TPrintLevel::plNone, DRintensity::RandomExcitation,
                                   e, Mix->GetSimulation(0), INT_MIN, -1, INT_MIN, -1, nullptr,
                                   nullptr, -10000, nullptr, nullptr, nullptr, nullptr, true, false,
                                   0, nullptr));
    EXPECT_EQ(e, nullptr) << (e ? e->what() : "");
    return list;
  }
  TEigenvalues* Block(TManifold* m, int32_t J2, int32_t sym) {
    blocks.push_back(
        std::make_unique<TEigenvalues>(m, J2, sym, StaticField::ZeroField, true, nullptr, 0));
    blocks.back()->MakeBasis(TBasisOrder::boDefault);
    return blocks.back().get();
  }
  // A function of the state with this doubled J and Omega, from either
  // parity block (the elements take the component signs as given).
  TLinearBasisState* Fn(TManifold* m, int32_t J2, TState* st, int32_t Omega) {
    for (int32_t sym = 0; sym <= 1; ++sym) {
      TEigenvalues* e = Block(m, J2, sym);
      for (int32_t i = 1; i <= e->NBasis; ++i) {
        auto* b = static_cast<TLinearBasisState*>(e->Basis.at(size_t(i)));
        if (b->State == st && b->Omega == Omega) return b;
      }
    }
    ADD_FAILURE() << "no function of " << st->GetName() << " J2 " << J2 << " Omega2 " << Omega;
    return nullptr;
  }
  TLinear *X, *A;
  TLinearManifold* Upper;
  TTransitionMoments* Group;
  const double T0 = 1000, Bu = 0.9, Bl = 1.0;
  std::vector<std::unique_ptr<TEigenvalues>> blocks;
};

TLinearBasisState* Dominant(TEigenvalues* e, int32_t i) {
  return static_cast<TLinearBasisState*>(e->GetDominantBasisState(i));
}

} // namespace

// ---------------------------------------------------------------------------
// Single elements

TEST(LinearTransitionsTest, RotationalAndNuclearMomentsStayWithinOneJ) {
  TLinearBand b(0, 0, 0, 0);
  auto* g = TMNodePair::New<TTransitionMoments>(b.Mol, b.Man, b.Man);
  auto* rot = b.Add<TRotationalTransitionMoment>(g);
  rot->SetParameter(TSingleTransitionMoment::pStrength, 0.7);
  auto* nuc = b.Add<TNuclearMagneticMoment>(g);
  ASSERT_EQ(b.Fixup(), nullptr);
  for (int32_t J = 0; J <= 6; ++J) {
    TLinearBasisState* k = b.Fn(b.Man, 2 * J, b.X, 0);
    TLinearBasisState* up = b.Fn(b.Man, 2 * J + 2, b.X, 0);
    int32_t c = 0;
    EXPECT_NEAR(b.X->RotationalTransitionMatrixElement(k, k, 1, 1, rot, 0, c).Re,
                0.7 * std::sqrt(J * (J + 1.0) * (2 * J + 1)), 1e-12)
        << J;
    EXPECT_EQ(c, INT_MIN); // only spherical moments report a component
    EXPECT_EQ(b.X->RotationalTransitionMatrixElement(up, k, 1, 1, rot, 0, c).Re, 0);
    EXPECT_EQ(b.X->RotationalTransitionMatrixElement(k, k, 1, 1, nuc, 0, c).Re, 1);
    EXPECT_EQ(b.X->RotationalTransitionMatrixElement(up, k, 1, 1, nuc, 0, c).Re, 0);
  }
}

// A Sigma+ - Sigma+ parallel element is mu (-1)^J' sqrt((2J'+1)(2J"+1))
// (J' 1 J"; 0 0 0); with (J+1 1 J; 0 0 0)^2 = (J+1)/((2J+1)(2J+3)) and
// (J-1 1 J; 0 0 0)^2 = J/((2J-1)(2J+1)), |R(J)|^2 = mu^2 (J+1) and
// |P(J)|^2 = mu^2 J. A perpendicular moment reaches a Pi - Sigma pair with
// Omega' - Omega" = +-1, both signs alike, and reports the difference; a
// parallel one or a negative component reaches none.
TEST(LinearTransitionsTest, SphericalElementsAndTheirComponent) {
  TLinearBand b(0, 0, 0, 2);
  auto* par = TMNode::New<TSphericalTransitionMoment>(b.Group);
  par->SetBraKetName("A", "X");
  par->SetSetting(TSphericalTransitionMoment::sComponent, 0);
  auto* perp = TMNode::New<TSphericalTransitionMoment>(b.Group);
  perp->SetBraKetName("A", "X");
  perp->SetSetting(TSphericalTransitionMoment::sComponent, 2);
  auto* neg = TMNode::New<TSphericalTransitionMoment>(b.Group);
  neg->SetBraKetName("A", "X");
  neg->SetSetting(TSphericalTransitionMoment::sComponent, -2);
  for (auto* m : {par, perp, neg})
    m->SetParameter(TSingleTransitionMoment::pStrength, 1);
  auto* g = TMNodePair::New<TTransitionMoments>(b.Mol, b.Man, b.Man);
  auto* self = TMNode::New<TSphericalTransitionMoment>(g);
  self->SetBraKetName("X", "X");
  self->SetSetting(TSphericalTransitionMoment::sComponent, 0);
  self->SetParameter(TSingleTransitionMoment::pStrength, 1.1);
  ASSERT_EQ(b.Fixup(), nullptr);
  for (int32_t J = 1; J <= 6; ++J) {
    TLinearBasisState* k = b.Fn(b.Man, 2 * J, b.X, 0);
    TLinearBasisState* pi = b.Fn(b.Upper, 2 * J, b.A, 2);
    int32_t c = 0;
    const double plus = b.A->RotationalTransitionMatrixElement(pi, k, 1, 1, perp, 0, c).Re;
    EXPECT_EQ(c, 2);
    const double minus = b.A->RotationalTransitionMatrixElement(pi, k, -1, 1, perp, 0, c).Re;
    EXPECT_EQ(c, -2);
    EXPECT_NE(plus, 0);
    EXPECT_NEAR(std::fabs(plus), std::fabs(minus), 1e-12) << J;
    EXPECT_EQ(b.A->RotationalTransitionMatrixElement(pi, k, 1, 1, par, 0, c).Re, 0);
    EXPECT_EQ(b.A->RotationalTransitionMatrixElement(pi, k, 1, 1, neg, 0, c).Re, 0);
    EXPECT_EQ(c, INT_MIN);
  }
  // The parallel element within the lower state, R and P.
  for (int32_t J = 1; J <= 6; ++J) {
    TLinearBasisState* k = b.Fn(b.Man, 2 * J, b.X, 0);
    TLinearBasisState* r = b.Fn(b.Man, 2 * J + 2, b.X, 0);
    TLinearBasisState* p = b.Fn(b.Man, 2 * J - 2, b.X, 0);
    int32_t c = 0;
    const double R = b.X->RotationalTransitionMatrixElement(r, k, 1, 1, self, 0, c).Re;
    const double P = b.X->RotationalTransitionMatrixElement(p, k, 1, 1, self, 0, c).Re;
    EXPECT_NEAR(R * R, 1.21 * (J + 1), 1e-12) << J;
    EXPECT_NEAR(P * P, 1.21 * J, 1e-12) << J;
    EXPECT_EQ(b.X->RotationalTransitionMatrixElement(k, k, 1, 1, self, 0, c).Re, 0);
  }
}

// Sigma+ - Sigma-: the two signed components of a 2Sigma function reflect
// into each other, and the reflection of a Sigma- function carries the
// extra sign.
TEST(LinearTransitionsTest, SigmaMinusChangesTheSignOfAFlippedElement) {
  TLinearBand plus(1, 0, 1, 0), minus(1, 0, 1, -1);
  double v[2][2];
  int idx = 0;
  for (TLinearBand* b : {&plus, &minus}) {
    auto* m = TMNode::New<TSphericalTransitionMoment>(b->Group);
    m->SetSetting(TSphericalTransitionMoment::sComponent, 0);
    m->SetBraKetName("A", "X");
    m->SetParameter(TSingleTransitionMoment::pStrength, 1);
    EXPECT_EQ(b->Fixup(), nullptr);
    TLinearBasisState* k = b->Fn(b->Man, 3, b->X, 1);
    TLinearBasisState* u = b->Fn(b->Upper, 5, b->A, 1);
    int32_t c = 0;
    v[idx][0] = b->A->RotationalTransitionMatrixElement(u, k, 1, 1, m, 0, c).Re;
    v[idx][1] = b->A->RotationalTransitionMatrixElement(u, k, -1, -1, m, 0, c).Re;
    ++idx;
  }
  EXPECT_NE(v[0][0], 0);
  EXPECT_NE(v[0][1], 0);
  EXPECT_EQ(v[1][0], v[0][0]);  // no flip: Sigma" = +1/2
  EXPECT_EQ(v[1][1], -v[0][1]); // flip (Sigma" < 0): the Sigma- sign
}

TEST(LinearTransitionsTest, SpinMoments) {
  // Within 2Pi: the spin moment of component +-1 couples Sigma = -1/2 and
  // +1/2 of one Lambda with -R_S/sqrt(2) = -1/sqrt(2) for S = 1/2.
  TLinearBand b(1, 2, 1, 2);
  auto* g = TMNodePair::New<TTransitionMoments>(b.Mol, b.Man, b.Man);
  auto* s = TMNode::New<TSpinTransitionMoment>(g);
  s->SetSetting(TSphericalTransitionMoment::sComponent, 2);
  s->SetBraKetName("X", "X");
  s->SetParameter(TSingleTransitionMoment::pStrength, 1);
  ASSERT_EQ(b.Fixup(), nullptr);
  TLinearBasisState* o32 = b.Fn(b.Man, 3, b.X, 3);
  TLinearBasisState* o12 = b.Fn(b.Man, 3, b.X, 1);
  int32_t c = 0;
  // <J Omega=3/2| from |J Omega=1/2>: (-1)^(J-3/2) (2J+1) (J 1 J; -3/2 1 1/2)
  // at J = 3/2; by Wigner-Eckart on J itself, <3/2 3/2|J_+1|3/2 1/2> =
  // -sqrt(3/2) = (3/2 1 3/2; -3/2 1 1/2) sqrt(15), so the 3j is -1/sqrt(10).
  const double w = -1 / std::sqrt(10.0);
  EXPECT_NEAR(b.X->RotationalTransitionMatrixElement(o32, o12, 1, 1, s, 0, c).Re,
              -M_SQRT1_2 * 4 * w, 1e-12);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(b.X->RotationalTransitionMatrixElement(o32, o32, 1, 1, s, 0, c).Re, 0);
  // Between different S the spin-forbidden report names the moment.
  TLinearBand d(0, 0, 2, 0);
  auto* f = TMNode::New<TSpinTransitionMoment>(d.Group);
  f->SetSetting(TSphericalTransitionMoment::sComponent, 2);
  f->SetName("Forb");
  f->SetBraKetName("A", "X");
  d.Fixup();
  TLinearBasisState* k = d.Fn(d.Man, 2, d.X, 0);
  TLinearBasisState* u = d.Fn(d.Upper, 2, d.A, 2);
  EXPECT_EQ(Message([&] { d.A->RotationalTransitionMatrixElement(u, k, 1, 1, f, 0, c); }),
            "Spin forbidden transitions not implemented - use gL instead in " +
                f->UniqueName(false));
}

TEST(LinearTransitionsTest, SpinParityMoment) {
  TLinearBand b(1, 0, 1, 2);
  auto* m = b.Add<TSpinParityTransitionMoment>();
  EXPECT_EQ(m->GetSetting(TSpinParityTransitionMoment::sLambda), -4);
  EXPECT_EQ(m->GetSetting(TSphericalTransitionMoment::sComponent), 2);
  EXPECT_EQ(m->PairName(), "gS(1,-2)");
  EXPECT_TRUE(m->IsSettingQuantum(TSpinParityTransitionMoment::sLambda));
  EXPECT_EQ(m->HelpOnSetting(TSpinParityTransitionMoment::sLambda),
            "Change in Lambda; sign indicates relative sign change wrt Sigma");
  // 2Pi <- 2Sigma+: a Lambda change of +1 with the Sigma change in the same
  // sense (Lambda setting > 0) or in the opposite one (< 0). The pair Pi
  // Omega 1/2 (Lambda +1, Sigma -1/2) from Sigma +1/2 has them opposite.
  m->SetSetting(TSpinParityTransitionMoment::sLambda, 2);
  m->SetSetting(TSphericalTransitionMoment::sComponent, 2);
  m->SetParameter(TSingleTransitionMoment::pStrength, 1);
  ASSERT_EQ(b.Fixup(), nullptr);
  TLinearBasisState* k = b.Fn(b.Man, 3, b.X, 1); // Omega 1/2 (Sigma +1/2)
  int32_t c = 0;
  TLinearBasisState* u12 = b.Fn(b.Upper, 3, b.A, 1);
  EXPECT_EQ(b.A->RotationalTransitionMatrixElement(u12, k, 1, 1, m, 0, c).Re, 0);
  m->SetSetting(TSpinParityTransitionMoment::sLambda, -2);
  ASSERT_EQ(b.Fixup(), nullptr);
  // Delta Omega = 0 with component 1: the flipped -R_S/sqrt(2) times -1
  // for a magnetic rank 1, times (3/2 1 3/2; -1/2 0 1/2) (2J+1) =
  // 4 (1/2)/sqrt(15) (the 3j of J_z: m/sqrt(j(j+1)(2j+1))).
  EXPECT_NEAR(b.A->RotationalTransitionMatrixElement(u12, k, 1, 1, m, 0, c).Re,
              M_SQRT1_2 * 4 * (-0.5) / std::sqrt(15.0) * -1, 1e-12);
  EXPECT_EQ(c, 0);
  // A plain spin moment needs equal Lambda.
  auto* plain = TMNode::New<TSpinTransitionMoment>(b.Group);
  plain->SetSetting(TSphericalTransitionMoment::sComponent, 2);
  plain->SetBraKetName("A", "X");
  EXPECT_EQ(b.A->RotationalTransitionMatrixElement(u12, k, 1, 1, plain, 0, c).Re, 0);
}

TEST(LinearTransitionsTest, MoleculeAcceptsItsMomentKinds) {
  TLinearModel m;
  for (TMNodeClass c :
       {&TSpinTransitionMoment::StaticClassInfo(), &TOrbitalTransitionMoment::StaticClassInfo(),
        &TRotationalTransitionMoment::StaticClassInfo(),
        &TSphericalTransitionMoment::StaticClassInfo(), &TNuclearMagneticMoment::StaticClassInfo(),
        &TQuadrupoleTransitionMoment::StaticClassInfo(),
        &TForbiddenTransitionMoment::StaticClassInfo(),
        &TSpinParityTransitionMoment::StaticClassInfo()})
    EXPECT_TRUE(m.Mol->IsValidChildClass(c));
  EXPECT_FALSE(m.Mol->IsValidChildClass(&TCartesianTransitionMoment::StaticClassInfo()));
}

TEST(LinearTransitionsTest, TransitionFunctionSeesLambdaAndSigma) {
  TLinearBand b(1, 0, 1, 2);
  auto* m = b.Dipole(2);
  auto* f = TMNode::New<TCustomTransitionFunction>(m);
  f->SetFlag(TTransitionFunction::sSigned, true);
  ASSERT_EQ(b.Fixup(), nullptr);
  TLinearBasisState* u = b.Fn(b.Upper, 3, b.A, 3); // 2Pi3/2
  TLinearBasisState* k = b.Fn(b.Man, 3, b.X, 1);
  struct TCase {
    const char* text;
    int32_t sign;
    double expected;
  };
  for (const TCase& t :
       {TCase{"Lambda'", 1, 1}, TCase{"Lambda'", -1, -1}, TCase{"Sigma'", 1, 0.5},
        TCase{"Sigma'", -1, -0.5}, TCase{"Lambda\"", 1, 0}, TCase{"Sigma\"", -1, -0.5}}) {
    f->SetText(t.text);
    ASSERT_EQ(b.Fixup(), nullptr);
    Complex v(1, 0);
    f->MatrixElement(v, u, k, t.sign, t.sign, true);
    EXPECT_EQ(v.Re, t.expected) << t.text << " " << t.sign;
  }
}

// ---------------------------------------------------------------------------
// Whole bands

// 1Sigma+ - 1Sigma+: R(J) = T0 + B'(J+1)(J+2) - B"J(J+1), P(J) = T0 + B'(J-1)J
// - B"J(J+1); only + <-> -, no Q branch, S(R(J)) : S(P(J)) = (J+1) : J.
TEST(LinearTransitionsTest, SigmaSigmaBand) {
  TLinearBand b(0, 0, 0, 0);
  b.SetJmax(20);
  b.Dipole(0);
  auto list = b.Simulate();
  std::map<int32_t, double> R, P;
  for (int32_t i = 0; i < list->NLines; ++i) {
    const TLine& l = *list->GetPLine(i);
    ASSERT_EQ(l.Upper->Manifold, b.Upper);
    const int32_t J = l.Lower->J / 2, dJ = (l.Upper->J - l.Lower->J) / 2;
    EXPECT_NE(Dominant(l.Upper, l.UpperIndex)->Parity(), Dominant(l.Lower, l.LowerIndex)->Parity());
    // "branch : upper - lower", the branch named from the lower J.
    const std::string label = Mixture::MakeTxName(l);
    EXPECT_EQ(label, l.Upper->TxName(l.UpperIndex, l.Lower, l.LowerIndex) + " : " +
                         l.Upper->DominantLabel(l.UpperIndex, TQuantumNumberFormat::qftJ) + " - " +
                         l.Lower->DominantLabel(l.LowerIndex, TQuantumNumberFormat::qftJ));
    EXPECT_EQ(label.rfind((dJ == 1 ? "R(" : "P(") + std::to_string(J) + ")", 0), 0u) << label;
    if (dJ == 1) {
      EXPECT_NEAR(l.Position, b.T0 + b.Bu * (J + 1) * (J + 2) - b.Bl * J * (J + 1), 1e-9);
      R[J] = l.Strength;
    } else {
      ASSERT_EQ(dJ, -1) << "no Q branch";
      EXPECT_NEAR(l.Position, b.T0 + b.Bu * (J - 1) * J - b.Bl * J * (J + 1), 1e-9);
      P[J] = l.Strength;
    }
  }
  EXPECT_EQ(R.size(), 10u);
  EXPECT_EQ(P.size(), 10u);
  for (int32_t J = 1; J <= 9; ++J)
    EXPECT_NEAR(R[J] / P[J], (J + 1.0) / J, 1e-10) << J;
}

TEST(LinearTransitionsTest, PureRotationGivesRLinesOnly) {
  TLinearBand b(0, 0, 0, 0);
  const double B = 1.9, D = 1e-4;
  b.X->SetParameter(TLinear::pB, B);
  b.X->SetParameter(TLinear::pD, D);
  b.SetJmax(20);
  auto* g = TMNodePair::New<TTransitionMoments>(b.Mol, b.Man, b.Man);
  b.Dipole(0, g);
  auto list = b.Simulate();
  ASSERT_EQ(list->NLines, 10);
  for (int32_t i = 0; i < list->NLines; ++i) {
    const TLine& l = *list->GetPLine(i);
    ASSERT_EQ(l.Upper->J, l.Lower->J + 2);
    const double x = l.Lower->J / 2 + 1.0;
    EXPECT_NEAR(l.Position, 2 * B * x - 4 * D * x * x * x, 1e-9);
  }
}

// 1Pi - 1Sigma+ with the component left to auto (Delta Lambda = 1): from
// one lower level R : Q : P = (J" + 2) : (2J" + 1) : (J" - 1); Q lines end
// on f levels, R and P lines on e levels.
TEST(LinearTransitionsTest, PiSigmaBand) {
  TLinearBand b(0, 0, 0, 2);
  b.SetJmax(24);
  auto* m = b.Add<TSphericalTransitionMoment>();
  m->SetParameter(TSingleTransitionMoment::pStrength, 1.4);
  auto list = b.Simulate();
  EXPECT_EQ(m->Component, 2);
  std::map<int32_t, std::map<int32_t, double>> S; // J", dJ
  for (int32_t i = 0; i < list->NLines; ++i) {
    const TLine& l = *list->GetPLine(i);
    const int32_t J = l.Lower->J / 2, dJ = (l.Upper->J - l.Lower->J) / 2;
    const std::string ef = Dominant(l.Upper, l.UpperIndex)->EFLabel();
    EXPECT_EQ(ef, dJ == 0 ? "f" : "e") << J << " " << dJ;
    EXPECT_EQ(S[J].count(dJ), 0u);
    S[J][dJ] = l.Strength;
  }
  int32_t checked = 0;
  for (int32_t J = 2; J <= 10; ++J) {
    ASSERT_EQ(S[J].size(), 3u) << J;
    EXPECT_NEAR(S[J][1] / S[J][0], (J + 2.0) / (2 * J + 1), 1e-10) << J;
    EXPECT_NEAR(S[J][-1] / S[J][0], (J - 1.0) / (2 * J + 1), 1e-10) << J;
    ++checked;
  }
  EXPECT_EQ(checked, 9);
  // J" = 0 has only the R line (Q and P need J' >= 1 and J' = -1).
  EXPECT_EQ(S[0].size(), 1u);
}

// The 1Sigma+ - 1Sigma+ pair and a 2Pi - 2Sigma+ band in intermediate
// coupling: four workers, three passes, the serial line list each time.
TEST(LinearTransitionsTest, WorkersGiveTheSerialLines) {
  struct TCase {
    int32_t S2, Lower, Upper, Jmax;
    size_t Lines;
  };
  for (const TCase& c : {TCase{0, 0, 0, 160, 150}, TCase{1, 0, 2, 41, 200}}) {
    TLinearBand b(c.S2, c.Lower, c.S2, c.Upper);
    if (c.Upper > 0) b.A->SetParameter(TLinear::pA, 30);
    if (c.S2 > 0) b.X->SetParameter(TLinear::pgamma, 0.01);
    b.SetJmax(c.Jmax);
    b.Add<TSphericalTransitionMoment>()->SetParameter(TSingleTransitionMoment::pStrength, 1.2);
    const auto serial = LineKeys(*b.Simulate());
    ASSERT_GT(serial.size(), c.Lines);
    TPool pool(4);
    for (int run = 0; run < 3; ++run)
      EXPECT_EQ(LineKeys(*b.Simulate()), serial) << c.S2 << " " << run;
  }
}

// 2Pi - 2Sigma+ in intermediate coupling: the perpendicular moment reaches
// both Lambda' = +-1 from every lower component, so sum over J', Omega' of
// (2J'+1) (J' 1 J"; -Omega' q Omega")^2 = 1 makes the strength summed over
// the lines of one lower level (2J" + 1) times one constant, whatever the
// mixing of either state. Positions are the differences of the levels.
TEST(LinearTransitionsTest, PiSigmaDoubletBandSumRule) {
  TLinearBand b(1, 0, 1, 2);
  b.A->SetParameter(TLinear::pA, 25);
  b.A->SetParameter(TLinear::pp, 0.02);
  b.X->SetParameter(TLinear::pgamma, 0.03);
  b.SetJmax(31);
  b.Add<TSphericalTransitionMoment>()->SetParameter(TSingleTransitionMoment::pStrength, 1.2);
  auto list = b.Simulate();
  std::map<std::pair<int32_t, int32_t>, double> sum; // (J", sym) per lower level
  std::map<std::pair<const void*, int32_t>, double> perLevel;
  for (int32_t i = 0; i < list->NLines; ++i) {
    const TLine& l = *list->GetPLine(i);
    EXPECT_NEAR(l.Position, l.Upper->GetEnergy(l.UpperIndex) - l.Lower->GetEnergy(l.LowerIndex),
                1e-9);
    perLevel[{l.Lower, l.LowerIndex}] += l.Strength / (l.Lower->J + 1);
  }
  double ref = 0;
  int32_t n = 0;
  for (const auto& [key, v] : perLevel) {
    auto* lower = static_cast<const TEigenvalues*>(key.first);
    if (lower->J + 2 > 31) continue; // its R lines would pass Jmax
    if (ref == 0) ref = v;
    EXPECT_NEAR(v, ref, 1e-9 * ref) << lower->J << " " << key.second;
    ++n;
  }
  EXPECT_GT(n, 20);
}

// A spin-parity moment with Delta Lambda = 1 in a 2Pi - 2Sigma+ band: a
// spin step against the Lambda step (Delta Omega = 0) or a spin component
// 0 (Delta Omega = Delta Lambda). As a magnetic moment it joins levels of
// equal parity only, and every lower signed component reaches its upper
// ones with one electronic factor, so (as for the electric band above) the
// strength summed over the lines of one lower level is (2J" + 1) times one
// constant whatever the mixing.
TEST(LinearTransitionsTest, SpinParityPiSigmaBandKeepsTheParityRule) {
  struct TCase {
    int32_t Lambda, Component;
  };
  for (const TCase& c : {TCase{-2, 2}, TCase{-2, -2}, TCase{2, 0}}) {
    const std::string what =
        "Lambda " + std::to_string(c.Lambda) + " component " + std::to_string(c.Component);
    TLinearBand b(1, 0, 1, 2);
    b.A->SetParameter(TLinear::pA, 25);
    b.A->SetParameter(TLinear::pp, 0.02);
    b.X->SetParameter(TLinear::pgamma, 0.03);
    b.SetJmax(31);
    auto* m = b.Add<TSpinParityTransitionMoment>();
    m->SetSetting(TSpinParityTransitionMoment::sLambda, c.Lambda);
    m->SetSetting(TSphericalTransitionMoment::sComponent, c.Component);
    m->SetParameter(TSingleTransitionMoment::pStrength, 1.3);
    auto list = b.Simulate();
    std::map<std::pair<const void*, int32_t>, double> perLevel;
    for (int32_t i = 0; i < list->NLines; ++i) {
      const TLine& l = *list->GetPLine(i);
      EXPECT_EQ(Dominant(l.Upper, l.UpperIndex)->Parity(),
                Dominant(l.Lower, l.LowerIndex)->Parity())
          << what;
      perLevel[{l.Lower, l.LowerIndex}] += l.Strength / (l.Lower->J + 1);
    }
    double ref = 0;
    int32_t n = 0;
    for (const auto& [key, v] : perLevel) {
      auto* lower = static_cast<const TEigenvalues*>(key.first);
      if (lower->J + 2 > 31) continue; // its R lines would pass Jmax
      if (ref == 0) ref = v;
      EXPECT_NEAR(v, ref, 1e-9 * ref) << what << " J2 " << lower->J << " " << key.second;
      ++n;
    }
    EXPECT_GT(n, 20) << what;
  }
}

TEST(LinearTransitionsTest, HyperfineBandOnEightWorkersGivesTheSerialLines) {
  TLinearBand b(1, 0, 1, 2);
  b.A->SetParameter(TLinear::pA, 30);
  b.SetJmax(61);
  b.Mol->SetSetting(TMolecule::snNuclei, 1);
  for (TLinear* s : {b.X, b.A}) {
    TNucleusWithSpin* n = s->NucleusWithSpin(0);
    n->SetSetting(TNucleusWithSpin::sSpin, 3);
    const double k = s == b.X ? 1 : 0.5;
    n->SetParameter(TLinearNucleus::pa, 0.01 * k);
    n->SetParameter(TLinearNucleus::pb, 0.02 * k);
    n->SetParameter(TLinearNucleus::pc, 0.005 * k);
    n->SetParameter(TLinearNucleus::pd, 0.003 * k);
    n->SetParameter(TLinearNucleus::peQq0, -0.04 * k);
    n->SetParameter(TLinearNucleus::pcI, 1e-4 * k);
  }
  b.Add<TSphericalTransitionMoment>()->SetParameter(TSingleTransitionMoment::pStrength, 1.2);
  const auto serial = LineKeys(*b.Simulate());
  ASSERT_GT(serial.size(), 2000u);
  TPool pool(8);
  for (int run = 0; run < 2; ++run)
    EXPECT_EQ(LineKeys(*b.Simulate()), serial) << run;
}

// The partition function of a 1Sigma+ state: the direct sum of
// (2J+1) exp(-B J(J+1)/kT) and, at kT/B = 2000, kT/B + 1/3 + B/(15 kT).
TEST(LinearTransitionsTest, PartitionFunctionOfASigmaState) {
  struct TCase {
    double B, kToverB;
    int32_t JMax;
    double tolerance;
  };
  for (const TCase& c : {TCase{1.3, 200, 120, 1e-10}, TCase{1.0, 2000, 700, 1e-6}}) {
    TLinearModel m;
    TLinear* x = m.AddState("X", 0, 0);
    x->SetParameter(TLinear::pB, c.B);
    m.Mol->SetParameter(TMolecule::pAssumedOrigin, 0);
    m.Man->SetFlag(TManifold::sInitial, true);
    m.Man->SetFlag(TManifold::sAutoQConverge, false);
    m.SetJmax(2 * c.JMax);
    TSimulation* sim = m.Mix->GetSimulation(0);
    ASSERT_EQ(m.Fixup(), nullptr);
    const double kT = c.kToverB * c.B;
    sim->SetParameter(TSimulation::pTemperature, kT / m.Mix->BoltzmannConstant());
    ASSERT_EQ(m.Fixup(), nullptr);
    std::unique_ptr<Exception> e;
    double emin = 0;
    const double q = m.Mol->PartitionFunction(sim, e, emin, 0);
    ASSERT_EQ(e, nullptr) << e->what();
    double want = 0;
    if (c.tolerance < 1e-8) {
      for (int32_t J = 0; J <= c.JMax; ++J)
        want += (2 * J + 1) * std::exp(-c.B * J * (J + 1) / kT);
    } else {
      want = c.kToverB + 1.0 / 3 + 1 / (15 * c.kToverB);
    }
    EXPECT_NEAR(q / want, 1, c.tolerance) << c.kToverB;
  }
}

// Normalized intensities of a 1Sigma+ pure-rotation line are those of the
// arbitrary unit divided by the partition function, the direct sum.
TEST(LinearTransitionsTest, NormalizedIntensityIsDividedByQ) {
  const double B = 1.3, kToverB = 20;
  TLinearBand b(0, 0, 0, 0);
  b.X->SetParameter(TLinear::pB, B);
  b.Mol->SetParameter(TMolecule::pAssumedOrigin, 0);
  b.Man->SetFlag(TManifold::sAutoQConverge, false);
  b.SetJmax(2 * 60);
  b.Dipole(0, TMNodePair::New<TTransitionMoments>(b.Mol, b.Man, b.Man));
  TSimulation* sim = b.Mix->GetSimulation(0);
  const double kT = kToverB * B;
  sim->SetParameter(TSimulation::pTemperature, kT / b.Mix->BoltzmannConstant());
  auto list = b.Simulate();
  double q = 0;
  for (int32_t J = 0; J <= 60; ++J)
    q += (2 * J + 1) * std::exp(-B * J * (J + 1) / kT);
  int32_t checked = 0;
  for (int32_t i = 0; i < list->NLines; ++i) {
    const TLine& l = *list->GetPLine(i);
    if (l.Upper->Manifold != b.Man || l.Lower->J > 20) continue;
    auto intensity = [&](TIntensityUnits u) {
      sim->SetIntensityUnits(TSimulation::sIntensityUnits, u);
      std::unique_ptr<Exception> e;
      const double v = sim->LineIntensity(l, TResonanceUnits::cm1, e, 0);
      EXPECT_EQ(e, nullptr);
      return v /
             Units::IntensityFactor(l.Position, TResonanceUnits::cm1, u, TTransitionType::ttDipole);
    };
    const double arbitrary = intensity(TIntensityUnits::Arbitrary);
    ASSERT_GT(arbitrary, 0);
    EXPECT_NEAR(intensity(TIntensityUnits::Normalized) * q / arbitrary, 1, 1e-10) << l.Lower->J;
    ++checked;
  }
  EXPECT_EQ(checked, 11);
}

// Nuclear magnetic lines within one 1Sigma+ rotational level, I = 1/2 and
// the spin-rotation constant cI only: F = J + 1/2 - J - 1/2 at cI (J + 1/2),
// with |<F'||I||F>|^2 = (2F+1) [I(I+1) - <I.F>^2/(F(F+1))] = 2J(J+1)/(2J+1)
// (the projection theorem and the sum rule over F' of one J). No line
// changes J.
TEST(LinearTransitionsTest, NuclearMagneticLinesWithinOneLevel) {
  const double cI = 0.004;
  TLinearBand b(0, 0, 0, 0);
  b.SetJmax(24);
  b.Mol->SetSetting(TMolecule::snNuclei, 1);
  for (TLinear* s : {b.X, b.A}) {
    TNucleusWithSpin* n = s->NucleusWithSpin(0);
    n->SetSetting(TNucleusWithSpin::sSpin, 1);
    n->SetSetting(TNucleusWithSpin::sMaxDJ, 0);
    n->SetParameter(TLinearNucleus::pcI, cI);
  }
  auto* g = TMNodePair::New<TTransitionMoments>(b.Mol, b.Man, b.Man);
  b.Add<TNuclearMagneticMoment>(g)->SetParameter(TSingleTransitionMoment::pStrength, -2.3);
  auto list = b.Simulate();
  std::map<int32_t, double> S; // by J
  for (int32_t i = 0; i < list->NLines; ++i) {
    const TLine& l = *list->GetPLine(i);
    const int32_t J2 = Dominant(l.Upper, l.UpperIndex)->J;
    ASSERT_EQ(Dominant(l.Lower, l.LowerIndex)->J, J2);
    const double J = J2 / 2.0;
    EXPECT_EQ(l.Upper->J, J2 + 1);
    EXPECT_EQ(l.Lower->J, J2 - 1);
    EXPECT_NEAR(l.Position, cI * (J + 0.5), 1e-12) << J;
    EXPECT_EQ(S.count(J2 / 2), 0u);
    S[J2 / 2] = l.Strength / (2 * J * (J + 1) / (2 * J + 1));
  }
  ASSERT_EQ(S.size(), 11u); // J = 1 ... 11: F up to 11 1/2 within the F limit
  for (const auto& [J, v] : S)
    EXPECT_NEAR(v / S.begin()->second, 1, 1e-10) << J;
  // On the scale of the electric lines (mu^2 (J+1)/3 for R(J) of a dipole
  // mu in debye): gN^2 muN^2 / 3 with muN = 5.0507837e-6 D, so such lines
  // are some 1e-11 of an allowed band's, and weaker still at their low
  // frequency, but they are there.
  const double muN = 5.0507837461e-6;
  EXPECT_NEAR(S.begin()->second / (2.3 * 2.3 * muN * muN / 3), 1, 1e-6); // CODATA editions
}

// Herman-Wallis terms: a 1Sigma+ - 1Sigma+ band whose dipole mu carries one
// intensity perturbation with JPower 2 and value V. With m = J" + 1 (R) and
// -J" (P) the strengths are those of V = 0 times ((mu + V m^2)/mu)^2, or,
// with AntiSym, ((mu - s V m)/mu)^2 with one sign s for every line.
TEST(LinearTransitionsTest, HermanWallisTerms) {
  const double V = 0.004;
  auto strengths = [&](double v, bool anti) {
    TLinearBand b(0, 0, 0, 0);
    b.SetJmax(24);
    TSphericalTransitionMoment* mu = b.Dipole(0);
    auto* p = TMNode::New<TLinearIntensityPerturbation>(mu);
    p->SetSetting(TLinearIntensityPerturbation::sJPower, 2);
    p->SetFlag(TLinearIntensityPerturbation::sAntiSym, anti);
    p->SetParameter(TPerturbation::pValue, v);
    std::map<int32_t, double> r; // keyed by m
    auto list = b.Simulate();
    for (int32_t i = 0; i < list->NLines; ++i) {
      const TLine& l = *list->GetPLine(i);
      const int32_t J = l.Lower->J / 2, dJ = (l.Upper->J - l.Lower->J) / 2;
      r[dJ > 0 ? J + 1 : -J] = l.Strength;
    }
    return r;
  };
  const double mu = 1.4;
  const std::map<int32_t, double> s0 = strengths(0, false), sym = strengths(V, false),
                                  anti = strengths(V, true);
  ASSERT_EQ(s0.size(), 24u);
  ASSERT_EQ(sym.size(), s0.size());
  ASSERT_EQ(anti.size(), s0.size());
  double sigma = 0;
  for (const auto& [m, s] : s0) {
    const double f = (mu + V * m * m) / mu;
    EXPECT_NEAR(sym.at(m) / s, f * f, 1e-10) << m;
    // One sign for the whole band.
    const double root = std::sqrt(anti.at(m) / s) * mu;
    const double plus = (mu - V * m), minus = (mu + V * m);
    const double here = std::fabs(root - plus) < std::fabs(root - minus) ? 1 : -1;
    if (sigma == 0) sigma = here;
    EXPECT_EQ(here, sigma) << m;
    EXPECT_NEAR(anti.at(m) / s, std::pow((mu - sigma * V * m) / mu, 2), 1e-10) << m;
  }
}

// The factors themselves: Jz alone is Omega (halved with the 1/2 of the
// symmetrised sum), J(J+1) alone is independent of Omega.
TEST(LinearTransitionsTest, IntensityPerturbationFactors) {
  TLinearBand b(1, 2, 1, 0);
  TSphericalTransitionMoment* mu = b.Dipole(2);
  auto* p = TMNode::New<TLinearIntensityPerturbation>(mu);
  ASSERT_EQ(b.Fixup(), nullptr);
  TLinearBasisState* o1 = b.Fn(b.Man, 5, b.X, 1);
  TLinearBasisState* o3 = b.Fn(b.Man, 5, b.X, 3);
  TLinearBasisState* o1b = b.Fn(b.Man, 7, b.X, 1);
  auto el = [&](TBasisState* a, TBasisState* c, int32_t component = 0) {
    return b.X->IntensityPerturbationMatrixElement(a, c, 1, 1, p, 0, component).Re;
  };
  p->SetSetting(TLinearIntensityPerturbation::szPower, 1);
  EXPECT_EQ(el(o1, o1), 0.25);
  EXPECT_EQ(el(o1, o3), 0.0);
  EXPECT_EQ(el(o1, o1b), 0.0); // different J
  p->SetSetting(TLinearIntensityPerturbation::szPower, 0);
  p->SetSetting(TLinearIntensityPerturbation::sJPower, 2);
  EXPECT_EQ(el(o1, o1), 0.5 * 2.5 * 3.5);
  EXPECT_EQ(el(o1, o3), 0.5 * 2.5 * 3.5);
  // J+- with power 1: the ladder element, in the direction the component says.
  p->SetSetting(TLinearIntensityPerturbation::sJPower, 0);
  p->SetSetting(TLinearIntensityPerturbation::spPower, 1);
  const double ladder = 0.5 * std::sqrt(2.5 * 3.5 - 0.5 * 1.5);
  EXPECT_NEAR(el(o3, o1, 2), ladder, 1e-15);
  EXPECT_EQ(el(o3, o1, -2), 0.0);
  EXPECT_NEAR(el(o1, o3, -2), ladder, 1e-15);
  EXPECT_NEAR(el(o1, o3, 0), ladder, 1e-15);
}
