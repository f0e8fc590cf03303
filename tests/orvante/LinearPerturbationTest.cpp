// Perturbation operators of linear molecules: two-level closed forms
// through the engine (homogeneous and L-uncoupling couplings), operators
// that reproduce state and nucleus parameters, single elements with their
// selection rules, and the phase rule of component pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/Lines.h"
#include "orvante/engine/TransitionMoments.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/LinearModel.h"

namespace {

using Op = HundA::TLinearOperator;

TLinearPerturbation* AddPerturbation(TLinearModel& m, const std::string& bra,
                                     const std::string& ket, Op op, double value, int32_t n = 0) {
  auto* p = TMNode::New<TLinearPerturbation>(m.Man);
  p->SetBraKetName(bra, ket);
  p->SetOperator(op);
  p->SetSetting(TLinearPerturbation::sn, n);
  p->SetParameter(TPerturbation::pValue, value);
  return p;
}

// Every level of doubled J (or F) of the manifold, both parities, sorted.
std::vector<double> AllLevels(TManifold* man, int32_t J2) {
  std::vector<double> r;
  for (int32_t s = 0; s <= 1; ++s)
    for (double e : Levels(LinearBlock(man, J2, s)))
      r.push_back(e);
  std::sort(r.begin(), r.end());
  return r;
}

void ExpectSameLevels(const std::vector<double>& a, const std::vector<double>& b, double tol,
                      const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_NEAR(a[i], b[i], tol * std::max(1.0, std::fabs(b[i]))) << what << " level " << i;
}

// Basis functions from the blocks of doubled F (J when there are no
// nuclei), owned here.
struct TFunctions {
  TLinearBasisState* Get(TManifold* m, int32_t F2, const TState* st, int32_t Omega,
                         int32_t J2 = -1) {
    if (J2 < 0) J2 = F2;
    for (int32_t sym = 0; sym <= 1; ++sym) {
      blocks.push_back(
          std::make_unique<TEigenvalues>(m, F2, sym, StaticField::ZeroField, true, nullptr, 0));
      TEigenvalues* e = blocks.back().get();
      e->MakeBasis(TBasisOrder::boDefault);
      for (int32_t i = 1; i <= e->NBasis; ++i) {
        auto* b = static_cast<TLinearBasisState*>(e->Basis.at(size_t(i)));
        if (b->State == st && b->Omega == Omega && b->J == J2) return b;
      }
    }
    ADD_FAILURE() << "no function F2 " << F2 << " J2 " << J2 << " Omega2 " << Omega;
    return nullptr;
  }
  std::vector<std::unique_ptr<TEigenvalues>> blocks;
};

double Element(TLinear* st, TLinearPerturbation* p, TBasisState* a, TBasisState* b, int32_t sa = 1,
               int32_t sb = 1) {
  return st->RotationalPerturbationMatrixElement(a, b, sa, sb, p, 0).Re;
}

} // namespace

// ---------------------------------------------------------------------------
// Two-level closed forms

// Two 1Sigma+ states of equal B: E = B X + (E1 + E2)/2 +- sqrt(((E1 - E2)/2)^2
// + W^2), W = V, V X or V X^2 for n = 0, 2 and 4.
TEST(LinearPerturbationTest, HomogeneousCouplingOfTwoSigmaStates) {
  const double B = 1.3, E2 = 40, V = 3;
  for (int32_t n : {0, 2, 4}) {
    TLinearModel m;
    m.AddState("X", 0, 0)->SetParameter(TLinear::pB, B);
    TLinear* y = m.AddState("Y", 0, 0);
    y->SetParameter(TLinear::pB, B);
    y->SetParameter(TState::pOrigin, E2);
    AddPerturbation(m, "Y", "X", Op::Homog, V, n);
    m.SetJmax(16);
    ASSERT_EQ(m.Fixup(), nullptr);
    for (int32_t J = 0; J <= 6; ++J) {
      const double X = J * (J + 1.0);
      const double W = V * std::pow(X, n / 2);
      const double r = std::sqrt(E2 * E2 / 4 + W * W);
      ExpectSameLevels(AllLevels(m.Man, 2 * J), {B * X + E2 / 2 - r, B * X + E2 / 2 + r}, 1e-12,
                       "n " + std::to_string(n) + " J " + std::to_string(J));
    }
  }
}

// Values that follow their predecessor: 3, then 2 x 3, then -1 x 6; the
// three couplings add up to 3.
TEST(LinearPerturbationTest, ScalePrevChain) {
  const double E2 = 40;
  TLinearModel m;
  m.AddState("X", 0, 0)->SetParameter(TLinear::pB, 1.0);
  TLinear* y = m.AddState("Y", 0, 0);
  y->SetParameter(TLinear::pB, 1.0);
  y->SetParameter(TState::pOrigin, E2);
  auto* p1 = AddPerturbation(m, "Y", "X", Op::Homog, 0);
  auto* p2 = AddPerturbation(m, "Y", "X", Op::Homog, 0);
  auto* p3 = AddPerturbation(m, "Y", "X", Op::Homog, 0);
  p2->SetSetting(TPerturbation::sScalePrev, 2);
  p3->SetSetting(TPerturbation::sScalePrev, -1);
  p1->SetParameter(TPerturbation::pValue, 3);
  EXPECT_EQ(p2->GetParameter(TPerturbation::pValue), 6);
  EXPECT_EQ(p3->GetParameter(TPerturbation::pValue), -6);
  m.SetJmax(8);
  ASSERT_EQ(m.Fixup(), nullptr);
  const double r = std::sqrt(E2 * E2 / 4 + 9);
  ExpectSameLevels(AllLevels(m.Man, 4), {6 + E2 / 2 - r, 6 + E2 / 2 + r}, 1e-12, "J 2");
}

// 1Pi - 1Sigma with equal B: the Pi levels of the Sigma level's parity pair
// with it, coupled by V sqrt(2X); the others stay at B X + E2. With Sigma+
// these are the e levels, with Sigma- the f levels.
TEST(LinearPerturbationTest, LUncouplingOfPiAndSigma) {
  const double B = 1.1, E2 = 30, V = 0.4;
  for (int32_t sigma : {0, -1}) {
    TLinearModel m;
    TLinear* x = m.AddState("X", 0, sigma);
    x->SetParameter(TLinear::pB, B);
    TLinear* y = m.AddState("Y", 0, 2);
    y->SetParameter(TLinear::pB, B);
    y->SetParameter(TState::pOrigin, E2);
    AddPerturbation(m, "Y", "X", Op::Luncouple, V, 1);
    m.SetJmax(16);
    ASSERT_EQ(m.Fixup(), nullptr);
    for (int32_t J = 1; J <= 6; ++J) {
      const double X = J * (J + 1.0);
      for (int32_t s = 0; s <= 1; ++s) {
        TEigenvalues* e = LinearBlock(m.Man, 2 * J, s);
        bool hasSigma = false;
        for (int32_t i = 1; i <= e->NBasis; ++i) {
          auto* b = static_cast<TLinearBasisState*>(e->Basis.at(size_t(i)));
          if (b->State == x) {
            hasSigma = true;
            EXPECT_EQ(b->EFLabel(), sigma == 0 ? "e" : "f");
          }
        }
        std::vector<double> expected{B * X + E2};
        if (hasSigma) {
          const double r = std::sqrt(E2 * E2 / 4 + 2 * V * V * X);
          expected = {B * X + E2 / 2 - r, B * X + E2 / 2 + r};
        }
        std::vector<double> got = Levels(e);
        std::sort(got.begin(), got.end());
        ExpectSameLevels(got, expected, 1e-12, "J " + std::to_string(J));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Operators that stand for parameters

// N.S with value g in a 2Sigma+ state is the spin-rotation constant.
TEST(LinearPerturbationTest, NSIsGamma) {
  const double g = 0.07;
  TLinearModel a, b;
  a.AddState("X", 1, 0)->SetParameter(TLinear::pB, 2.0);
  AddPerturbation(a, "X", "X", Op::NS, g, 1);
  TLinear* bx = b.AddState("X", 1, 0);
  bx->SetParameter(TLinear::pB, 2.0);
  bx->SetParameter(TLinear::pgamma, g);
  a.SetJmax(21);
  b.SetJmax(21);
  ASSERT_EQ(a.Fixup(), nullptr);
  ASSERT_EQ(b.Fixup(), nullptr);
  for (int32_t J2 = 1; J2 <= 19; J2 += 2) {
    ExpectSameLevels(AllLevels(a.Man, J2), AllLevels(b.Man, J2), 1e-12, "J2 " + std::to_string(J2));
    // F1 - F2 = g (N + 1/2) between the two levels of one N.
  }
  const std::vector<double> l1 = AllLevels(a.Man, 3), l3 = AllLevels(a.Man, 1);
  // N = 1: F1 (J = 3/2) at 2B + g/2, F2 (J = 1/2) at 2B - g.
  EXPECT_NEAR(l1[0] - l3.back(), 1.5 * g, 1e-12);
}

// One nucleus of spin I on X.
struct TNucleusModel : TLinearModel {
  // The J-changing hyperfine terms are kept (MaxDJ "all"): the
  // perturbation operators have them too.
  TNucleusModel(int32_t S2, int32_t Lambda, int32_t I2) {
    X = AddState("X", S2, Lambda);
    X->SetParameter(TLinear::pB, 2.0);
    Mol->SetSetting(TMolecule::snNuclei, 1);
    X->NucleusWithSpin(0)->SetSetting(TNucleusWithSpin::sSpin, I2);
    SetJmax(15);
  }
  TLinear* AddOther(const std::string& name, int32_t S2, int32_t Lambda) {
    TLinear* s = AddState(name, S2, Lambda);
    if (TNucleusWithSpin* n = s->NucleusWithSpin(0))
      n->SetSetting(TNucleusWithSpin::sSpin, X->NucleusWithSpin(0)->Spin());
    return s;
  }
  TLinear* X;
};

// bF on nucleus 1 is the nucleus's b; eQq1 with V is eQq with n 1 and
// -V sqrt(2/3) (a Pi - Sigma pair, where |Delta Lambda| = 1).
TEST(LinearPerturbationTest, NuclearOperatorsAreTheNucleusConstants) {
  {
    TNucleusModel a(1, 0, 1), b(1, 0, 1);
    auto* p = AddPerturbation(a, "X", "X", Op::bF, 0.05, 0);
    p->SetSetting(TPerturbation::sNucleus, 1);
    b.X->NucleusWithSpin(0)->SetParameter(TLinearNucleus::pb, 0.05);
    ASSERT_EQ(a.Fixup(), nullptr);
    ASSERT_EQ(b.Fixup(), nullptr);
    for (int32_t F2 = 0; F2 <= 10; F2 += 2)
      ExpectSameLevels(AllLevels(a.Man, F2), AllLevels(b.Man, F2), 1e-12,
                       "F2 " + std::to_string(F2));
    // N = 0: E(F = 1) - E(F = 0) = b, to second order in b / B.
    EXPECT_NEAR(AllLevels(a.Man, 2)[0] - AllLevels(a.Man, 0)[0], 0.05, 1e-4);
  }
  std::vector<double> levels[2];
  for (int32_t k = 0; k < 2; ++k) {
    TNucleusModel m(0, 2, 3);
    TLinear* s = m.AddOther("S", 0, 0);
    s->SetParameter(TLinear::pB, 2.1);
    s->SetParameter(TState::pOrigin, 15);
    const double V = 0.8;
    auto* p = k == 0 ? AddPerturbation(m, "X", "S", Op::eQq1, V, 0)
                     : AddPerturbation(m, "X", "S", Op::eQq, -V * std::sqrt(2.0 / 3.0), 1);
    p->SetSetting(TPerturbation::sNucleus, 1);
    ASSERT_EQ(m.Fixup(), nullptr);
    for (int32_t F2 = 1; F2 <= 11; F2 += 2)
      for (double e : AllLevels(m.Man, F2))
        levels[k].push_back(e);
  }
  ExpectSameLevels(levels[0], levels[1], 1e-12, "eQq1 against eQq");
  // The coupling is there: not the unperturbed levels.
  TNucleusModel m(0, 2, 3);
  TLinear* s0 = m.AddOther("S", 0, 0);
  s0->SetParameter(TState::pOrigin, 15);
  s0->SetParameter(TLinear::pB, 2.1);
  ASSERT_EQ(m.Fixup(), nullptr);
  double moved = 0;
  size_t i = 0;
  for (int32_t F2 = 1; F2 <= 11; F2 += 2)
    for (double e : AllLevels(m.Man, F2))
      moved = std::max(moved, std::fabs(e - levels[0][i++]));
  EXPECT_GT(moved, 1e-4);
}

// A spin 1/2 has no quadrupole moment: zero elements, not NaN.
TEST(LinearPerturbationTest, QuadrupoleOperatorsOfSpinOneHalfAreZero) {
  TNucleusModel m(0, 2, 1);
  TLinear* s = m.AddOther("S", 0, 0);
  TLinearPerturbation* ps[] = {AddPerturbation(m, "X", "S", Op::eQq1, 1.0, 1),
                               AddPerturbation(m, "X", "S", Op::eQq, 1.0, 1)};
  for (auto* p : ps)
    p->SetSetting(TPerturbation::sNucleus, 1);
  ASSERT_EQ(m.Fixup(), nullptr);
  TFunctions f;
  TLinearBasisState* a = f.Get(m.Man, 5, m.X, 2, 4);
  TLinearBasisState* b = f.Get(m.Man, 5, s, 0, 4);
  for (auto* p : ps)
    for (int32_t sa : {1, -1})
      EXPECT_EQ(Element(m.X, p, a, b, sa, 1), 0.0);
  // And the levels stay finite.
  for (double e : AllLevels(m.Man, 5))
    EXPECT_TRUE(std::isfinite(e));
}

// ---------------------------------------------------------------------------
// Single elements

TEST(LinearPerturbationTest, ElementTable) {
  TNucleusModel m(1, 2, 3); // 2Pi with a nucleus of spin 3/2
  TLinear* pi = m.X;
  TLinear* sg = m.AddOther("S", 1, 0);
  auto* ns = AddPerturbation(m, "X", "X", Op::NS, 1.0, 1);
  auto* rs = AddPerturbation(m, "X", "X", Op::RS, 1.0, 1);
  ASSERT_EQ(m.Fixup(), nullptr);
  TFunctions f;
  const int32_t F2 = 8, J2 = 7; // F = 4, J = 7/2
  TLinearBasisState* o1 = f.Get(m.Man, F2, pi, 1, J2);
  TLinearBasisState* o3 = f.Get(m.Man, F2, pi, 3, J2);
  // N.S: Sigma Omega - S(S+1) on the diagonal.
  EXPECT_NEAR(Element(pi, ns, o3, o3), 0, 1e-15);
  EXPECT_NEAR(Element(pi, ns, o1, o1), -1, 1e-15);
  // R.S = N.S - Sigma Lambda on the diagonal (Lambda = 1).
  EXPECT_NEAR(Element(pi, rs, o3, o3) - Element(pi, ns, o3, o3), -0.5, 1e-15);
  EXPECT_NEAR(Element(pi, rs, o1, o1) - Element(pi, ns, o1, o1), 0.5, 1e-15);
  const double off = Element(pi, ns, o1, o3);
  EXPECT_NEAR(off, 0.5 * std::sqrt(3.5 * 4.5 - 0.5 * 1.5), 1e-14); // R_J R_S / 2, R_S = 1
  EXPECT_EQ(Element(pi, rs, o1, o3), off);

  // Npower -2: times the ket's J(J+1).
  auto* h = AddPerturbation(m, "X", "X", Op::Homog, 2.0, 0);
  EXPECT_EQ(Element(pi, h, o1, o1), 2.0);
  EXPECT_EQ(Element(pi, h, o1, o1, 1, -1), 0.0); // opposite signs
  // n is a power of J(J+1) from 2 on: n = 1 is the bare V, n = 4 its square.
  h->SetSetting(TLinearPerturbation::sn, 1);
  EXPECT_EQ(Element(pi, h, o1, o1), 2.0);
  h->SetSetting(TLinearPerturbation::sn, 4);
  EXPECT_NEAR(Element(pi, h, o3, o3), 2.0 * std::pow(3.5 * 4.5, 2), 1e-9);
  EXPECT_EQ(Element(pi, h, o3, o3, -1, 1), 0.0);
  h->SetSetting(TLinearPerturbation::sn, 0);
  h->SetSetting(TLinearPerturbation::sNpower, -2);
  EXPECT_NEAR(Element(pi, h, o1, o1), 2.0 * 3.5 * 4.5, 1e-12);
  h->SetSetting(TLinearPerturbation::sNpower, -4);
  EXPECT_NEAR(Element(pi, h, o1, o1), 2.0 * std::pow(3.5 * 4.5, 2), 1e-9);
  h->SetSetting(TLinearPerturbation::sNpower, 1);
  EXPECT_EQ(Message([&] { Element(pi, h, o1, o1); }), "Linear.Nrn:NPower must be even:1");
  h->SetSetting(TLinearPerturbation::sNpower, 0);

  // Different J: only the nuclear operators connect them.
  TLinearBasisState* o1b = f.Get(m.Man, F2, pi, 1, J2 + 2);
  EXPECT_EQ(Element(pi, ns, o1, o1b), 0.0);
  EXPECT_EQ(Element(pi, h, o1, o1b), 0.0);
  auto* aL = AddPerturbation(m, "X", "X", Op::aL, 1.0, 0);
  aL->SetSetting(TPerturbation::sNucleus, 1);
  EXPECT_NE(Element(pi, aL, o1, o1b), 0.0);
  // aL, n = 0 between equal J: Lambda Omega / (J(J+1)) times the reduced
  // elements, (-1)^(J-O) (J 1 J; -O 0 O) = O / sqrt(J(J+1)(2J+1)).
  {
    const double J = 3.5, I = 1.5, O = 0.5;
    const double expected = 1.0 * O / std::sqrt(J * (J + 1) * (2 * J + 1)) *
                            std::sqrt(I * (I + 1) * (2 * I + 1)) * (2 * J + 1);
    EXPECT_NEAR(Element(pi, aL, o1, o1), expected, 1e-12);
  }
  // A nucleus number past the molecule's nuclei gives 0.
  aL->SetSetting(TPerturbation::sNucleus, 2);
  EXPECT_EQ(Element(pi, aL, o1, o1), 0.0);

  // bF and cd with n = 1 vanish for every pair.
  TLinearBasisState* s1 = f.Get(m.Man, F2, sg, 1, J2);
  TLinearBasisState* fns[] = {o1, o3, o1b, s1};
  for (Op op : {Op::bF, Op::cd}) {
    auto* p = AddPerturbation(m, "X", "X", op, 1.0, 1);
    p->SetSetting(TPerturbation::sNucleus, 1);
    for (TLinearBasisState* a : fns)
      for (TLinearBasisState* b : fns)
        for (int32_t sa : {1, -1})
          for (int32_t sb : {1, -1})
            EXPECT_EQ(Element(pi, p, a, b, sa, sb), 0.0);
  }
  // IJ with n = 1: "Not Yet Implemented" where its selection holds (Pi -
  // Sigma, Delta Sigma = 0), 0 elsewhere.
  auto* ij = AddPerturbation(m, "X", "S", Op::IJ, 1.0, 1);
  ij->SetSetting(TPerturbation::sNucleus, 1);
  EXPECT_EQ(Message([&] { Element(pi, ij, o1, s1, -1, 1); }), "Not Yet Implemented");
  EXPECT_EQ(Element(pi, ij, o3, s1, -1, 1), 0.0); // Delta Sigma = -1
  EXPECT_EQ(Element(pi, ij, o1, o3), 0.0);        // Delta Lambda = 0

  // OmegaSelect 1: only Omega = 1/2 functions on both sides.
  ns->SetSetting(TLinearPerturbation::sOmegaSelect, 1);
  EXPECT_NE(Element(pi, ns, o1, o1), 0.0);
  EXPECT_EQ(Element(pi, ns, o1, o3), 0.0);
  EXPECT_EQ(Element(pi, ns, o3, o1), 0.0);
}

// ---------------------------------------------------------------------------
// Herman-Wallis terms of a 1Sigma+ - 1Sigma+ band

// The strengths of a band whose dipole mu carries one intensity
// perturbation, keyed by m = J" + 1 (R) and -J" (P).
namespace {
std::map<int32_t, double> HermanWallisStrengths(int32_t JPower, double V) {
  TLinearModel b;
  b.Man->SetFlag(TManifold::sInitial, true);
  b.AddState("X", 0, 0)->SetParameter(TLinear::pB, 1.0);
  TLinearManifold* upper = b.AddManifold("Upper");
  TLinear* a = b.AddState(upper, "A", 0, 0);
  a->SetParameter(TState::pOrigin, 1000);
  a->SetParameter(TLinear::pB, 0.9);
  auto* group = TMNodePair::New<TTransitionMoments>(b.Mol, upper, b.Man);
  auto* mu = TMNode::New<TSphericalTransitionMoment>(group);
  mu->SetBraKetName("A", "X");
  mu->SetParameter(TSingleTransitionMoment::pStrength, 1.4);
  auto* p = TMNode::New<TLinearIntensityPerturbation>(mu);
  p->SetSetting(TLinearIntensityPerturbation::sJPower, JPower);
  p->SetParameter(TPerturbation::pValue, V);
  b.SetJmax(24);
  EXPECT_EQ(b.Fixup(), nullptr);
  TLineList list(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> e;
  EXPECT_TRUE(b.Mol->AddToSpectrum(&list, TPrintLevel::plNone, DRintensity::RandomExcitation, e,
                                   b.Mix->GetSimulation(0), INT_MIN, -1, INT_MIN, -1, nullptr,
                                   nullptr, -10000, nullptr, nullptr, nullptr, nullptr, true, false,
                                   0, nullptr));
  EXPECT_EQ(e, nullptr) << (e ? e->what() : "");
  std::map<int32_t, double> r;
  for (int32_t i = 0; i < list.NLines; ++i) {
    const TLine& l = *list.GetPLine(i);
    const int32_t J = l.Lower->J / 2, dJ = (l.Upper->J - l.Lower->J) / 2;
    r[dJ > 0 ? J + 1 : -J] = l.Strength;
  }
  return r;
}
} // namespace

// S(R(J")) = f (J" + 1) (mu + V m^2)^2 and S(P(J")) = f J" (mu + V m^2)^2
// with one f for each branch; an inverse power of J(J+1) adds nothing at
// J = 0, so that the lines from and to J = 0 stay finite:
// mu + V/2 (1/(J'(J'+1)) + 1/(J"(J"+1))), a term 0 where its J is 0.
TEST(LinearPerturbationTest, HermanWallisClosedForms) {
  const double mu = 1.4, V = 0.004;
  const std::map<int32_t, double> s = HermanWallisStrengths(2, V);
  ASSERT_EQ(s.size(), 24u);
  double fR = 0, fP = 0;
  for (const auto& [m, S] : s) {
    const double J = m > 0 ? m - 1 : -m;
    const double f = S / ((m > 0 ? J + 1 : J) * std::pow(mu + V * m * m, 2));
    double& branch = m > 0 ? fR : fP;
    if (branch == 0) branch = f;
    EXPECT_NEAR(f / branch, 1, 1e-10) << m;
  }
  EXPECT_GT(fR, 0);
  EXPECT_NEAR(fP / fR, 1, 1e-10);

  const double W = 0.3;
  const std::map<int32_t, double> inv = HermanWallisStrengths(-2, W);
  ASSERT_EQ(inv.size(), 24u);
  auto reciprocal = [](double J) { return J == 0 ? 0 : 1 / (J * (J + 1)); };
  for (const auto& [m, S] : inv) {
    const double J = m > 0 ? m - 1 : -m, Ju = m > 0 ? J + 1 : J - 1;
    ASSERT_TRUE(std::isfinite(S)) << m;
    const double eff = mu + W / 2 * (reciprocal(Ju) + reciprocal(J));
    EXPECT_NEAR(S / ((m > 0 ? J + 1 : J) * eff * eff) / fR, 1, 1e-10) << m;
  }
}

TEST(LinearPerturbationTest, DeterminePhase) {
  TLinearModel m;
  TLinear* sp = m.AddState("A", 0, 0);  // Sigma+
  TLinear* sm = m.AddState("B", 2, -1); // 3Sigma-
  TLinear* pi = m.AddState("C", 2, 2);  // 3Pi
  bool flip = true, which = true;
  EXPECT_EQ(HundA::DeterminePhase(flip, which, 0, 0, 0, 0, sp, sp), 1);
  EXPECT_FALSE(flip);
  // Lambda1 = Lambda2 = -1: flipped; (-1)^(S2 - S1) with S 0 and 1.
  EXPECT_EQ(HundA::DeterminePhase(flip, which, -2, -2, -2, -2, sp, pi), -1);
  EXPECT_TRUE(flip);
  EXPECT_EQ(HundA::DeterminePhase(flip, which, -2, -2, -2, -2, pi, pi), 1);
  // Exactly one Sigma- state negates it once more.
  EXPECT_EQ(HundA::DeterminePhase(flip, which, -2, -2, -2, -2, sm, pi), -1);
  EXPECT_EQ(HundA::DeterminePhase(flip, which, -2, -2, -2, -2, sp, sm), 1);
  // Lambda changes: the side with non-positive Lambda decides.
  HundA::DeterminePhase(flip, which, 2, 2, 0, 0, pi, sp);
  EXPECT_FALSE(flip);
  EXPECT_FALSE(which);
  HundA::DeterminePhase(flip, which, -2, -2, 0, 0, pi, sp);
  EXPECT_TRUE(flip);
  EXPECT_FALSE(which);
}
