// Hyperfine levels of linear states against the closed forms of one
// nucleus: the spin-rotation interval rule, the Casimir quadrupole formula,
// the Fermi-contact splitting of a 2Sigma N = 0 level, and the outline
// J-dependent constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "tests/ExceptionText.h"
#include "tests/orvante/LinearModel.h"

namespace {

struct THyperfineModel : TLinearModel {
  THyperfineModel(int32_t S2, int32_t Lambda, int32_t I2) {
    X = AddState("X", S2, Lambda);
    X->SetParameter(TLinear::pB, B);
    Mol->SetSetting(TMolecule::snNuclei, 1);
    Nucleus()->SetSetting(TNucleusWithSpin::sSpin, I2);
    Nucleus()->SetSetting(TNucleusWithSpin::sMaxDJ, 0);
    SetJmax(24);
  }
  TNucleusWithSpin* Nucleus() { return X->NucleusWithSpin(0); }
  // The levels of doubled F, both parities, sorted.
  std::vector<double> F(int32_t F2) {
    std::vector<double> r;
    for (int32_t s = 0; s <= 1; ++s)
      for (double e : Levels(LinearBlock(Man, F2, s)))
        r.push_back(e);
    std::sort(r.begin(), r.end());
    return r;
  }
  TLinear* X;
  const double B = 2.0;
};

double CF(double F, double I, double J) {
  return F * (F + 1) - I * (I + 1) - J * (J + 1);
}
double Y(double F, double I, double J) {
  const double c = CF(F, I, J);
  return (0.75 * c * (c + 1) - I * (I + 1) * J * (J + 1)) /
         (2 * I * (2 * I - 1) * (2 * J - 1) * (2 * J + 3));
}

// Every level of 1Sigma+ with one nucleus of spin I at F: B J(J+1) plus the
// shift of each J that reaches F.
std::vector<double> Expected(double I, double F, int32_t Jmax, double B, double cI, double eQq0) {
  std::vector<double> r;
  for (int32_t J = 0; J <= Jmax; ++J) {
    if (F > J + I + 1e-9 || F < std::fabs(J - I) - 1e-9) continue;
    double e = B * J * (J + 1) + 0.5 * cI * CF(F, I, J);
    if (J >= 1 && eQq0 != 0) e -= eQq0 * Y(F, I, J);
    r.push_back(e);
  }
  std::sort(r.begin(), r.end());
  return r;
}

} // namespace

TEST(LinearHyperfineTest, SigmaSpinRotationAndQuadrupoleAreExact) {
  // At J = 1, I = 3/2: -eQq0 Y(F) is -eQq0/4, +eQq0/5, -eQq0/20 for F = 1/2, 3/2, 5/2.
  EXPECT_DOUBLE_EQ(Y(0.5, 1.5, 1), 0.25);
  EXPECT_DOUBLE_EQ(Y(1.5, 1.5, 1), -0.2);
  EXPECT_DOUBLE_EQ(Y(2.5, 1.5, 1), 0.05);
  struct TCase {
    double cI, eQq0;
  };
  for (const TCase& c : {TCase{0.013, 0}, TCase{0, -0.047}, TCase{0.013, 0.31}}) {
    THyperfineModel m(0, 0, 3);
    m.Nucleus()->SetParameter(TLinearNucleus::pcI, c.cI);
    m.Nucleus()->SetParameter(TLinearNucleus::peQq0, c.eQq0);
    ASSERT_EQ(m.Fixup(), nullptr);
    for (int32_t F2 = 1; F2 <= 15; F2 += 2) {
      const auto want = Expected(1.5, F2 / 2.0, 12, m.B, c.cI, c.eQq0);
      const auto got = m.F(F2);
      ASSERT_EQ(got.size(), want.size()) << F2;
      for (size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(got[k], want[k], 1e-11) << "F2 " << F2 << " cI " << c.cI << " eQq0 " << c.eQq0;
    }
  }
}

TEST(LinearHyperfineTest, SpinOneHalfHasNoQuadrupoleShift) {
  THyperfineModel m(0, 0, 1);
  m.Nucleus()->SetParameter(TLinearNucleus::peQq0, 5);
  m.Nucleus()->SetParameter(TLinearNucleus::peQq2, 3);
  ASSERT_EQ(m.Fixup(), nullptr);
  for (int32_t F2 = 1; F2 <= 11; F2 += 2) {
    const auto want = Expected(0.5, F2 / 2.0, 12, m.B, 0, 0);
    const auto got = m.F(F2);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k)
      EXPECT_NEAR(got[k], want[k], 1e-12) << F2; // a NaN fails here too
  }
}

// The outline constants scale with W = Jbar(Jbar + 1/2): eQq0J alone acts as
// eQq0 = 2 W eQq0J, so 3 eQq0J at J = 1 and 10 eQq0J at J = 2 (J(J+1)
// would give 4 and 12).
TEST(LinearHyperfineTest, OutlineConstantsUseJTimesJPlusOneHalf) {
  THyperfineModel m(0, 0, 3);
  const double x = 0.02;
  m.Nucleus()->SetParameter(TLinearNucleus::peQq0J, x);
  ASSERT_EQ(m.Fixup(), nullptr);
  for (int32_t J : {1, 2}) {
    const double W = J * (J + 0.5);
    for (int32_t F2 = 2 * J - 3 < 1 ? 1 : 2 * J - 3; F2 <= 2 * J + 3; F2 += 2) {
      const double F = F2 / 2.0;
      const double want = m.B * J * (J + 1) - 2 * W * x * Y(F, 1.5, J);
      const auto got = m.F(F2);
      double best = 1e9;
      for (double e : got)
        best = std::min(best, std::fabs(e - want));
      EXPECT_LT(best, 1e-11) << J << " " << F2;
    }
  }
}

// 2Sigma+ at N = 0 with I = 1/2: E(F = 1) - E(F = 0) = b + c/3 exactly
// (the Fermi contact constant; c acts only from N = 1 on), and neither the
// orbital a nor the Lambda-doubling d moves a Sigma level.
TEST(LinearHyperfineTest, DoubletSigmaFermiContact) {
  const double b = 0.07, c = 0.021;
  std::vector<double> plain;
  for (bool extra : {false, true}) {
    THyperfineModel m(1, 0, 1);
    m.Nucleus()->SetParameter(TLinearNucleus::pb, b);
    m.Nucleus()->SetParameter(TLinearNucleus::pc, c);
    if (extra) {
      m.Nucleus()->SetParameter(TLinearNucleus::pa, 0.3);
      m.Nucleus()->SetParameter(TLinearNucleus::pd, 0.2);
    }
    ASSERT_EQ(m.Fixup(), nullptr);
    const auto f0 = m.F(0), f1 = m.F(2);
    EXPECT_NEAR(f1[0] - f0[0], b + c / 3, 1e-12);
    std::vector<double> all = f0;
    all.insert(all.end(), f1.begin(), f1.end());
    for (int32_t F2 = 4; F2 <= 10; F2 += 2) {
      const auto v = m.F(F2);
      all.insert(all.end(), v.begin(), v.end());
    }
    if (!extra)
      plain = all;
    else
      for (size_t k = 0; k < all.size(); ++k)
        EXPECT_EQ(all[k], plain[k]) << k;
  }
}

TEST(LinearHyperfineTest, NucleusNode) {
  THyperfineModel m(0, 0, 3);
  auto* n = dynamic_cast<TLinearNucleus*>(m.Nucleus());
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->HelpOnParameter(TLinearNucleus::pb),
            "Nuclear spin - electron spin (I.S). Note that b = bF - c/3.");
  EXPECT_EQ(n->HelpOnParameter(TLinearNucleus::peQq2J),
            "Centrifugal distortion of nuclear quadrupole coupling constant off diagonal in Lambda "
            "by 2. (Outline implementation)");
  EXPECT_FALSE(n->HasIdentical());
  m.Mol->SetFlag(TLinearMolecule::sSymmetric, true);
  EXPECT_TRUE(n->HasIdentical());
}

// 2Pi in the case (a) limit (A = 1e5 B) with I = 1/2 and small a, b, c: the
// Omega = 3/2 levels move by [a Lambda + (b + c) Sigma] Omega c_F / (2J(J+1))
// to first order.
TEST(LinearHyperfineTest, PiCaseAFirstOrder) {
  const double a = 1e-4, b = 2e-4, c = 3e-4;
  auto levels = [&](bool on) {
    auto m = std::make_unique<THyperfineModel>(1, 2, 1);
    m->X->SetParameter(TLinear::pB, 1.0);
    m->X->SetParameter(TLinear::pA, 1e5);
    if (on) {
      m->Nucleus()->SetParameter(TLinearNucleus::pa, a);
      m->Nucleus()->SetParameter(TLinearNucleus::pb, b);
      m->Nucleus()->SetParameter(TLinearNucleus::pc, c);
    }
    EXPECT_EQ(m->Fixup(), nullptr);
    // (F2, J2) of the Omega = 3/2 levels, one per parity: their energies.
    std::map<std::pair<int32_t, int32_t>, std::vector<double>> r;
    for (int32_t F2 = 2; F2 <= 16; F2 += 2)
      for (int32_t s = 0; s <= 1; ++s) {
        TEigenvalues* e = LinearBlock(m->Man, F2, s);
        for (int32_t i = 1; i <= e->NBasis; ++i) {
          auto* f = static_cast<TLinearBasisState*>(e->GetDominantBasisState(i));
          if (f->Omega == 3) r[{F2, f->J}].push_back(e->GetEnergy(i));
        }
      }
    return r;
  };
  const auto off = levels(false), on = levels(true);
  ASSERT_EQ(off.size(), on.size());
  int32_t checked = 0;
  for (const auto& [key, v] : on) {
    const double F = key.first / 2.0, J = key.second / 2.0, I = 0.5;
    if (J > 7) continue; // F up to 8: J = F + 1/2 is cut by the F range
    const double shift = (a + (b + c) / 2) * 1.5 * CF(F, I, J) / (2 * J * (J + 1));
    const auto& w = off.at(key);
    ASSERT_EQ(v.size(), w.size());
    for (size_t k = 0; k < v.size(); ++k)
      EXPECT_NEAR(v[k] - w[k], shift, 1e-3 * std::fabs(shift)) << F << " " << J;
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

namespace {

// 1Sigma g+ of a symmetric molecule with two equivalent I = 1/2 nuclei.
struct TPairModel : TLinearModel {
  TPairModel(int32_t asymWt, bool equivalent) {
    Mol->SetFlag(TLinearMolecule::sSymmetric, true);
    Mol->SetSetting(TLinearMolecule::sSymWt, 1);
    Mol->SetSetting(TLinearMolecule::sAsymWt, asymWt);
    X = AddState("X", 0, 0);
    X->SetFlag(TLinear::sgerade, true);
    X->SetParameter(TLinear::pB, 1.0);
    Mol->SetSetting(TMolecule::snNuclei, 2);
    for (int32_t k = 0; k < 2; ++k) {
      X->NucleusWithSpin(k)->SetSetting(TNucleusWithSpin::sSpin, 1);
      X->NucleusWithSpin(k)->SetFlag(TNucleusWithSpin::sAsNext, k == 0 && equivalent);
    }
    SetJmax(12);
  }
  std::vector<double> F(int32_t F2) {
    std::vector<double> r;
    for (int32_t s = 0; s <= 1; ++s)
      for (double e : Levels(LinearBlock(Man, F2, s)))
        r.push_back(e);
    std::sort(r.begin(), r.end());
    return r;
  }
  TLinear* X;
};

} // namespace

TEST(LinearHyperfineTest, EquivalentPairScalarCoupling) {
  const double j = 0.4;
  TPairModel m(1, true);
  auto* ss = TMNode::New<TLinearSpinSpin>(m.X);
  ss->SetBraKetName(m.X->NucleusWithSpin(0)->GetName(), m.X->NucleusWithSpin(1)->GetName());
  ss->SetParameter(TLinearSpinSpin::pJ, j);
  ASSERT_EQ(m.Fixup(), nullptr);
  // J = 0: pair spin 1 (F = 1) at +j/4, pair spin 0 (F = 0) at -3j/4.
  EXPECT_NEAR(m.F(2).at(0), j / 4, 1e-12);
  EXPECT_NEAR(m.F(0).at(0), -3 * j / 4, 1e-12);
}

TEST(LinearHyperfineTest, SpinSpinNeedsEquivalentNuclei) {
  TPairModel m(1, false);
  m.Mol->SetFlag(TLinearMolecule::sSymmetric, false);
  auto* ss = TMNode::New<TLinearSpinSpin>(m.X);
  ss->SetParameter(TLinearSpinSpin::pJ, 0.4);
  ss->SetBraKetName(m.X->NucleusWithSpin(0)->GetName(), m.X->NucleusWithSpin(1)->GetName());
  // The engine's fix-up refuses a term outside a coupled pair; the element
  // refuses it too.
  EXPECT_NE(m.Fixup(), nullptr);
  ASSERT_NE(ss->Bra(), nullptr);
  TEigenvalues e(m.Man, 2, 0, StaticField::ZeroField, true, nullptr, 0);
  e.MakeBasis(TBasisOrder::boDefault);
  ASSERT_GT(e.NBasis, 0);
  EXPECT_EQ(
      Message([&] { m.X->HyperfineMatrixElement(e.Basis.at(1), e.Basis.at(1), 1, 1, ss, 0); }),
      "Not Yet Implemented");
}

// SymWt 1, AsymWt 0: even J (symmetric in 1Sigma g+) carry only pair spin 0
// and odd J only pair spin 1. F = 0 then holds J = 0 and J = 1; F = 1 only
// J = 1.
TEST(LinearHyperfineTest, StatisticalWeightsSelectThePairSpin) {
  TPairModel m(0, true);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(m.F(0), (std::vector<double>{0, 2}));
  EXPECT_EQ(m.F(2), (std::vector<double>{2}));
  const auto f4 = m.F(4); // J = 1 (pair 1), J = 2 (pair 0), J = 3 (pair 1)
  EXPECT_EQ(f4, (std::vector<double>{2, 6, 12}));
}

// With the J-changing terms kept (MaxDJ -1) the closed forms hold to first
// order: B = 2 against eQq0 = 0.047 leaves second-order shifts near
// eQq0^2/(100 B).
TEST(LinearHyperfineTest, JChangingTermsOnlyShiftToSecondOrder) {
  THyperfineModel m(0, 0, 3);
  m.Nucleus()->SetSetting(TNucleusWithSpin::sMaxDJ, -1);
  m.Nucleus()->SetParameter(TLinearNucleus::pcI, 0.013);
  m.Nucleus()->SetParameter(TLinearNucleus::peQq0, -0.047);
  ASSERT_EQ(m.Fixup(), nullptr);
  double largest = 0;
  for (int32_t F2 = 1; F2 <= 13; F2 += 2) {
    const auto want = Expected(1.5, F2 / 2.0, 12, m.B, 0.013, -0.047);
    const auto got = m.F(F2);
    ASSERT_EQ(got.size(), want.size()) << F2;
    for (size_t k = 0; k + 2 < want.size(); ++k) // the top J feel the cut
      largest = std::max(largest, std::fabs(got[k] - want[k]));
  }
  EXPECT_LT(largest, 1e-4);
  EXPECT_GT(largest, 0); // the J-changing terms do act
}
