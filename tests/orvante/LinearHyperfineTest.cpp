// Hyperfine levels of linear states against the closed forms of one
// nucleus: the spin-rotation interval rule, the Casimir quadrupole formula,
// the Fermi-contact splitting of a 2Sigma N = 0 level, and the outline
// J-dependent constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "tests/ExceptionText.h"
#include "tests/orvante/LinearModel.h"
#include "tests/orvante/ProjectText.h"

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

// 2Pi in the case (a) limit (A = 1e5 B) with I = 1/2 and small a, b, c,
// d: every level moves by [a Lambda + (b + c) Sigma] Omega c_F / (2J(J+1))
// to first order, and d splits the e and f levels of Omega = 1/2 by
// d (J + 1/2) c_F / (2J(J+1)) (its element (d/2)(J + 1/2) <I.J>/(J(J+1))
// joins Omega = 1/2 and -1/2) and leaves Omega = 3/2 alone.
TEST(LinearHyperfineTest, PiCaseAFirstOrder) {
  const double a = 1e-4, b = 2e-4, c = 3e-4, d = 1.5e-4;
  auto levels = [&](bool on) {
    auto m = std::make_unique<THyperfineModel>(1, 2, 1);
    m->X->SetParameter(TLinear::pB, 1.0);
    m->X->SetParameter(TLinear::pA, 1e5);
    if (on) {
      m->Nucleus()->SetParameter(TLinearNucleus::pa, a);
      m->Nucleus()->SetParameter(TLinearNucleus::pb, b);
      m->Nucleus()->SetParameter(TLinearNucleus::pc, c);
      m->Nucleus()->SetParameter(TLinearNucleus::pd, d);
    }
    EXPECT_EQ(m->Fixup(), nullptr);
    // (F2, J2, Omega2) of the levels: their energies, one per parity.
    std::map<std::array<int32_t, 3>, std::vector<double>> r;
    for (int32_t F2 = 2; F2 <= 16; F2 += 2)
      for (int32_t s = 0; s <= 1; ++s) {
        TEigenvalues* e = LinearBlock(m->Man, F2, s);
        for (int32_t i = 1; i <= e->NBasis; ++i) {
          auto* f = static_cast<TLinearBasisState*>(e->GetDominantBasisState(i));
          r[{F2, f->J, f->Omega}].push_back(e->GetEnergy(i));
        }
      }
    return r;
  };
  const auto off = levels(false), on = levels(true);
  ASSERT_EQ(off.size(), on.size());
  int32_t checked[2] = {0, 0};
  for (const auto& [key, v] : on) {
    const double F = key[0] / 2.0, J = key[1] / 2.0, Omega = key[2] / 2.0, I = 0.5;
    if (J > 7) continue; // F up to 8: J = F + 1/2 is cut by the F range
    const double Sigma = Omega - 1, cF = CF(F, I, J);
    const double shift = (a + (b + c) * Sigma) * Omega * cF / (2 * J * (J + 1));
    const double split = Omega < 1 ? d * (J + 0.5) * cF / (2 * J * (J + 1)) : 0;
    const auto& w = off.at(key);
    ASSERT_EQ(v.size(), 2u) << F << " " << J << " " << Omega;
    ASSERT_EQ(w.size(), 2u);
    const double s0 = v[0] - w[0], s1 = v[1] - w[1];
    const double scale = std::fabs(shift) + std::fabs(split);
    EXPECT_NEAR((s0 + s1) / 2, shift, 1e-3 * scale) << F << " " << J << " " << Omega;
    EXPECT_NEAR(std::fabs(s0 - s1), std::fabs(split), 1e-3 * scale)
        << F << " " << J << " " << Omega;
    ++checked[Omega < 1 ? 0 : 1];
  }
  EXPECT_GT(checked[0], 10);
  EXPECT_GT(checked[1], 10);
}

// The d term joins only signed components with 2(Omega1 - Omega2) =
// Lambda1 - Lambda2: in 2Pi the Omega = 1/2 pair of opposite Lambda.
TEST(LinearHyperfineTest, DTermJoinsOnlyTheOmegaOneHalfPair) {
  THyperfineModel m(1, 2, 1);
  m.X->SetParameter(TLinear::pA, 20);
  m.Nucleus()->SetParameter(TLinearNucleus::pd, 0.01);
  ASSERT_EQ(m.Fixup(), nullptr);
  int32_t nonZero = 0;
  for (int32_t F2 : {2, 4})
    for (int32_t sym = 0; sym <= 1; ++sym) {
      TEigenvalues* e = LinearBlock(m.Man, F2, sym);
      ASSERT_GE(e->NBasis, 3);
      for (int32_t i = 1; i <= e->NBasis; ++i)
        for (int32_t j = 1; j <= e->NBasis; ++j)
          for (int32_t sa : {1, -1})
            for (int32_t sb : {1, -1}) {
              auto* x = static_cast<TLinearBasisState*>(e->Basis.at(size_t(i)));
              auto* y = static_cast<TLinearBasisState*>(e->Basis.at(size_t(j)));
              const double v = m.X->HyperfineMatrixElement(x, y, sa, sb, m.Nucleus(), 2).Re;
              const bool joined = 2 * (sa * x->Omega - sb * y->Omega) == 2 * (sa - sb) && sa != sb;
              EXPECT_EQ(v != 0, joined) << F2 << " " << x->J << " " << sa * x->Omega << " " << y->J
                                        << " " << sb * y->Omega;
              nonZero += v != 0;
            }
    }
  EXPECT_GT(nonZero, 4);
}

// 1Pi with I = 3/2 and MaxDJ 0: the quadrupole shift of the Omega = 1
// levels is eQq0 Y(F) (3 - J(J+1))/(J(J+1)) (the Omega^2 form of the Sigma
// -eQq0 Y), and eQq2 splits e from f by eQq2 Y(F) exactly: with
// <+-1|T2(+-2)|-+1> = q2/(2 sqrt 6) against <T2(0)> = q0/2, and the
// rotational ratio |<J -1|J-^2/2|J 1>| / |<J 1|(3Jz^2 - J^2)/sqrt 6|J 1>| =
// (J(J+1)/2) / ((J(J+1) - 3)/sqrt 6), each level moves by +-eQq2 Y/2.
TEST(LinearHyperfineTest, PiQuadrupoleAndItsLambdaDoubling) {
  const double eQq0 = 0.05, eQq2 = 0.03;
  auto levels = [&](bool on) {
    auto m = std::make_unique<THyperfineModel>(0, 2, 3);
    if (on) {
      m->Nucleus()->SetParameter(TLinearNucleus::peQq0, eQq0);
      m->Nucleus()->SetParameter(TLinearNucleus::peQq2, eQq2);
    }
    EXPECT_EQ(m->Fixup(), nullptr);
    std::map<std::pair<int32_t, int32_t>, std::vector<double>> r; // (F2, J2)
    for (int32_t F2 = 1; F2 <= 17; F2 += 2)
      for (int32_t s = 0; s <= 1; ++s) {
        TEigenvalues* e = LinearBlock(m->Man, F2, s);
        for (int32_t i = 1; i <= e->NBasis; ++i)
          r[{F2, e->GetDominantBasisState(i)->J}].push_back(e->GetEnergy(i));
      }
    return r;
  };
  const auto off = levels(false), on = levels(true);
  int32_t checked = 0;
  for (const auto& [key, v] : on) {
    const double F = key.first / 2.0, J = key.second / 2.0, I = 1.5;
    if (J > 9) continue;
    const auto& w = off.at(key);
    ASSERT_EQ(v.size(), 2u) << F << " " << J;
    const double s0 = v[0] - w[0], s1 = v[1] - w[1], y = Y(F, I, J);
    EXPECT_NEAR((s0 + s1) / 2, eQq0 * y * (3 - J * (J + 1)) / (J * (J + 1)), 1e-12)
        << F << " " << J;
    EXPECT_NEAR(std::fabs(s0 - s1), std::fabs(eQq2 * y), 1e-12) << F << " " << J;
    ++checked;
  }
  EXPECT_GT(checked, 20);
  // Between Lambda = 1 and 0 (|q| = 1) the quadrupole element is 0.
  THyperfineModel m(0, 2, 3);
  TLinear* sigma = m.AddState(m.AddManifold("S"), "S", 0, 0);
  sigma->NucleusWithSpin(0)->SetSetting(TNucleusWithSpin::sSpin, 3);
  m.Nucleus()->SetParameter(TLinearNucleus::peQq0, eQq0);
  m.Nucleus()->SetParameter(TLinearNucleus::peQq2, eQq2);
  ASSERT_EQ(m.Fixup(), nullptr);
  TEigenvalues* pi = LinearBlock(m.Man, 5, 0);
  TEigenvalues* sg = LinearBlock(m.Mol->GetManifold(1), 5, 0);
  ASSERT_GT(pi->NBasis, 0);
  ASSERT_GT(sg->NBasis, 0);
  for (int32_t i = 1; i <= pi->NBasis; ++i)
    for (int32_t j = 1; j <= sg->NBasis; ++j)
      for (int32_t sa : {1, -1})
        EXPECT_EQ(m.X->HyperfineMatrixElement(pi->Basis.at(size_t(i)), sg->Basis.at(size_t(j)), sa,
                                              1, m.Nucleus(), 4)
                      .Re,
                  0);
}

// The outline constants' W at doubled J1, J2: Jbar(Jbar + 1/2), Jbar the
// mean; an element with bJ = x is the element with b = W x.
TEST(LinearHyperfineTest, OutlineFactorW) {
  THyperfineModel m(1, 0, 1);
  m.Nucleus()->SetSetting(TNucleusWithSpin::sMaxDJ, -1);
  ASSERT_EQ(m.Fixup(), nullptr);
  struct TCase {
    int32_t F2, J2a, J2b;
    double W;
  };
  for (const TCase& c : {TCase{2, 3, 3, 3.0}, TCase{2, 1, 3, 1.5}, TCase{4, 3, 5, 5.0}}) {
    // A basis of its own: a changed parameter clears the cached blocks.
    TEigenvalues e(m.Man, c.F2, 0, StaticField::ZeroField, true, nullptr, 0);
    e.MakeBasis(TBasisOrder::boDefault);
    TBasisState *x = nullptr, *y = nullptr;
    for (int32_t i = 1; i <= e.NBasis; ++i) {
      TBasisState* f = e.Basis.at(size_t(i));
      if (f->J == c.J2a && !x) x = f;
      if (f->J == c.J2b && !y) y = f;
    }
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    auto element = [&](int32_t i, double v) {
      m.Nucleus()->SetParameter(TLinearNucleus::pb, 0);
      m.Nucleus()->SetParameter(TLinearNucleus::pbJ, 0);
      m.Nucleus()->SetParameter(i, v);
      return m.X->HyperfineMatrixElement(x, y, 1, 1, m.Nucleus(), 2).Re;
    };
    const double withB = element(TLinearNucleus::pb, 0.02 * c.W);
    EXPECT_NE(withB, 0) << c.J2a << " " << c.J2b;
    EXPECT_NEAR(element(TLinearNucleus::pbJ, 0.02), withB, 1e-15) << c.J2a << " " << c.J2b;
  }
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

// Files below 7001143 (7.1.143) of a symmetric molecule with an AsNext
// nucleus held no weight for the antisymmetric levels: AsymWt 0 and
// JAdjustSym off. Later files, and files without such a nucleus, keep what
// they say.
TEST(LinearHyperfineTest, OldFilesOfEquivalentNuclei) {
  auto project = [](const std::string& version, bool asNext) {
    return ProjectFromText(
        "<Mixture Version=\"ORVANTE " + version +
        "\"><Species Name=\"S\"><LinearMolecule Name=\"M\" Symmetric=\"True\" AsymWt=\"3\" "
        "JAdjustSym=\"True\" nNuclei=\"2\"><LinearManifold Name=\"G\"><Linear Name=\"X\">"
        "<HundANucleus Spin=\"1\" AsNext=\"" +
        (asNext ? "True" : "False") +
        "\"/><HundANucleus Spin=\"1\"/></Linear></LinearManifold></LinearMolecule></Species>"
        "</Mixture>");
  };
  struct TCase {
    const char* Version;
    bool AsNext;
    int32_t AsymWt;
    bool JAdjustSym;
  };
  for (const TCase& c : {TCase{"7.1.142", true, 0, false}, TCase{"7.1.143", true, 3, true},
                         TCase{"7.1.142", false, 3, true}}) {
    auto mix = project(c.Version, c.AsNext);
    auto* mol = dynamic_cast<TLinearMolecule*>(mix->GetSpecies(0)->GetItem(0));
    ASSERT_NE(mol, nullptr);
    ASSERT_EQ(mol->NuclearInfo.size(), 2u);
    EXPECT_EQ(mol->NuclearInfo[0].AsNext, c.AsNext) << c.Version;
    EXPECT_EQ(mol->GetSetting(TLinearMolecule::sAsymWt), c.AsymWt) << c.Version << " " << c.AsNext;
    EXPECT_EQ(mol->GetFlag(TMolecule::sJAdjustSym), c.JAdjustSym) << c.Version << " " << c.AsNext;
  }
}

// The engine's check of symmetrised elements accepts the opposite sign
// (StrictSymmetryCheck off) for a state with Lambda or spin of a symmetric
// molecule with an AsNext nucleus; otherwise it stays strict.
TEST(LinearHyperfineTest, StrictSymmetryCheckOfStates) {
  struct TCase {
    int32_t S2, Lambda;
    bool Symmetric, AsNext, Strict;
  };
  for (const TCase& c : {TCase{0, 2, true, true, false}, TCase{2, 0, true, true, false},
                         TCase{0, 0, true, true, true}, TCase{0, 2, false, true, true},
                         TCase{0, 2, true, false, true}}) {
    TPairModel m(1, c.AsNext);
    m.Mol->SetFlag(TLinearMolecule::sSymmetric, c.Symmetric);
    m.X->SetSetting(TState::sS, c.S2);
    m.X->SetSetting(TLinear::sLambda, c.Lambda);
    m.Fixup();
    EXPECT_EQ(m.X->StrictSymmetryCheck, c.Strict)
        << c.S2 << " " << c.Lambda << " " << c.Symmetric << " " << c.AsNext;
  }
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
