// Linear-molecule levels from the engine's blocks against closed forms
// derived here: Sigma states with distortion, spin-rotation doublets, the
// Hill-Van Vleck 2Pi levels, Lambda-doubling splittings, and a 2Pi matrix
// written in its textbook e/f form and diagonalised here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/LogCapture.h"
#include "tests/orvante/LinearModel.h"
#include "utils/MathSup.h"

namespace {

// Checks computed level energies by building a TLinearModel for each case, setting constants on
// its state, running Fixup and reading blocks through LinearBlock. J, N and Omega are passed and
// returned doubled, so J2 = 3 means J = 3/2, while symmetry 0 is parity + and 1 is parity -. A
// test that changes a parameter or setting calls Fixup again before it reads further results.
// Several cases run in both the N^2 and the R^2 form of the Hamiltonian, whose levels differ by B
// Lambda^2. The helpers below remove two details the formulas do not predict: the order of levels
// within a block and the parity block that holds a given level.
std::vector<double> Sorted(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Both parity blocks of doubled J, sorted.
std::vector<double> AllLevels(TManifold* m, int32_t J2) {
  // The parity of each level is lost here, which suits callers that look a level up by energy. The
  // final sort lets DoubletSigmaSpinRotation index the result: for B = 1 and gamma = 0.1, J = 5/2
  // gives 6.1 (N = 2, F1) and then 11.8 (N = 3, F2).
  std::vector<double> v = Levels(LinearBlock(m, J2, 0));
  for (double e : Levels(LinearBlock(m, J2, 1)))
    v.push_back(e);
  return Sorted(v);
}

// The e/f label of level i of a block, from its dominant function.
std::string EF(TEigenvalues* e, int32_t i) {
  // The cast is unchecked, so the block must come from a manifold of TLinear states. Levels count
  // from 1, as in Levels.
  return static_cast<TLinearBasisState*>(e->GetDominantBasisState(i))->EFLabel();
}

// The single level of the e (or f) block of doubled J.
double LevelOf(TManifold* m, int32_t J2, const std::string& ef) {
  // Which parity is e alternates with J (for J = 1 it is -, for J = 2 it is +), so both blocks are
  // tried instead of computing the parity here.
  for (int32_t s = 0; s <= 1; ++s) {
    TEigenvalues* e = LinearBlock(m, J2, s);
    // The size is tested first, so an empty block is never asked for a dominant function. A block
    // with two or more levels is skipped as well, which limits this helper to one-component cases
    // such as singlets or 2Pi at J = 1/2.
    if (e->NBasis == 1 && EF(e, 1) == ef) return e->GetEnergy(1);
  }
  // A fatal ASSERT cannot be used in a function that returns a value. The failure is recorded and
  // NAN returned, and any EXPECT_NEAR built on that NAN fails too, so a missing level cannot pass
  // unnoticed.
  ADD_FAILURE() << "no single " << ef << " level at J2 = " << J2;
  return NAN;
}

} // namespace

TEST(LinearMoleculeTest, SingletSigmaPolynomialInBothForms) {
  const double origin = 12.5, B = 1.9, D = 6.1e-6, H = 2e-11, L = -3e-16, M = 4e-21, PP = 1e-26;
  // For a singlet with Lambda = 0, N^2 and R^2 are both J(J+1), so the same polynomial must come
  // out with the flag on or off.
  for (bool r2 : {false, true}) {
    TLinearModel m;
    TLinear* x = m.AddState("X", 0, 0);
    m.Mol->SetFlag(TLinearMolecule::sRSquaredH, r2);
    m.Mol->SetSetting(TLinearMolecule::sSymWt, 3);
    x->SetParameter(TState::pOrigin, origin);
    x->SetParameter(TLinear::pB, B);
    x->SetParameter(TLinear::pD, D);
    x->SetParameter(TLinear::pH, H);
    x->SetParameter(TLinear::pL, L);
    x->SetParameter(TLinear::pM, M);
    x->SetParameter(TLinear::pPP, PP);
    // Jmax is doubled like the other quantum numbers: 100 covers the loop up to J = 50.
    m.SetJmax(100);
    ASSERT_EQ(m.Fixup(), nullptr);
    for (int32_t J = 0; J <= 50; ++J) {
      const double X = J * (J + 1.0);
      // D enters with a minus sign and the higher constants with a plus, so a negative L lowers
      // the level. The factor 1.0 in X makes the product a double before the powers are taken.
      const double want = origin + B * X - D * X * X + H * std::pow(X, 3) + L * std::pow(X, 4) +
                          M * std::pow(X, 5) + PP * std::pow(X, 6);
      const int32_t parity = J % 2; // (-1)^J: + is symmetry 0
      TEigenvalues* e = LinearBlock(m.Man, 2 * J, parity);
      ASSERT_EQ(e->NBasis, 1) << J;
      // The tolerance is relative, which works at J = 0 only because the origin keeps the expected
      // energy at 12.5 and not 0.
      EXPECT_NEAR(e->GetEnergy(1), want, 1e-12 * std::fabs(want)) << J << " " << r2;
      EXPECT_EQ(EF(e, 1), "e") << J;
      // The weight is the 2J+1 of the level times the SymWt of 3 set above: J = 2 gives 5 * 3 =
      // 15.
      EXPECT_EQ(e->Degeneracy(1), (2 * J + 1) * 3) << J;
      // A 1Sigma+ state has one level per J, so the other parity must be empty. Without this check
      // a level that appeared in both blocks would go unseen.
      EXPECT_EQ(LinearBlock(m.Man, 2 * J, 1 - parity)->NBasis, 0) << J;
    }
  }
}

TEST(LinearMoleculeTest, SingletSigmaListingHeader) {
  TLinearModel m;
  TLinear* x = m.AddState("X", 0, 0);
  x->SetParameter(TLinear::pB, 2);
  ASSERT_EQ(m.Fixup(), nullptr);
  std::string text;
  {
    // The capture lives only in this inner scope, so its text is copied out before the scope
    // closes, and the second request for the block below is not part of it.
    LogCapture log;
    // These are the arguments of LinearBlock with another print level. LinearBlock passes plNone,
    // so the call is written out here to get a listing.
    m.Man->Eigenvalues(2, 1, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField, true,
                       TPrintLevel::plEigenVectors, nullptr, true, 0, true);
    text = log.Text();
  }
  TEigenvalues* e = LinearBlock(m.Man, 2, 1);
  ASSERT_EQ(e->NBasis, 1);
  // The call passes doubled J = 2 while the header must print J = 1. The symmetry names come from
  // the molecule, so the test does not fix their spelling.
  const std::string first =
      "Eigenvalues for Ground, J = 1, Symmetry = " + m.Mol->BothSymNames(2, 1) + "\n";
  EXPECT_EQ(text.substr(0, first.size()), first) << text;
  EXPECT_NE(text.find("|" + e->Basis[1]->BasisLabel() + ">"), std::string::npos) << text;
  // The level row: energy 2 J(J+1) = 4.
  EXPECT_NE(text.find("4.000"), std::string::npos) << text;
}

// 2Pi with A and B: E = B(x^2 - 1) +- sqrt(A(A - 4B) + 4B^2 x^2)/2, x = J + 1/2.
TEST(LinearMoleculeTest, DoubletPiHillVanVleck) {
  // The three values give a well separated regular state, an inverted one, and one with A close to
  // 2B, where the spin-orbit and rotational terms are of similar size and the components mix
  // strongly.
  for (double A : {100.0, -100.0, 3.0}) {
    for (bool r2 : {true, false}) {
      TLinearModel m;
      TLinear* x = m.AddState("X", 1, 2);
      m.Mol->SetFlag(TLinearMolecule::sRSquaredH, r2);
      x->SetParameter(TLinear::pA, A);
      x->SetParameter(TLinear::pB, 1);
      m.SetJmax(61);
      ASSERT_EQ(m.Fixup(), nullptr);
      const double shift = r2 ? 0 : 1; // B Lambda^2 in the N^2 form
      for (int32_t J2 = 1; J2 <= 41; J2 += 2) {
        // J2 = 3 gives x = 2. With A = 100 the root is then sqrt(9600 + 16)/2 = 49.030603, and the
        // R^2 levels are 3 -+ 49.030603.
        const double xx = (J2 + 1) / 2.0;
        const double root = 0.5 * std::sqrt(A * (A - 4) + 4 * xx * xx);
        const double lo = xx * xx - 1 - root + shift, hi = xx * xx - 1 + root + shift;
        // Without p or q there is no Lambda doubling, so both parities must give the same pair of
        // levels.
        for (int32_t s = 0; s <= 1; ++s) {
          std::vector<double> got = Sorted(Levels(LinearBlock(m.Man, J2, s)));
          if (J2 == 1) {
            ASSERT_EQ(got.size(), 1u);
            // At J = 1/2 the Omega = 3/2 function does not exist, and the root at x = 1 is |A -
            // 2|/2. The one level is 1 - A/2, which is the lower root for A > 2 and the upper one
            // otherwise: A = 3 gives -0.5 and A = -100 gives 51, before the shift.
            EXPECT_NEAR(got[0], A > 2 ? lo : hi, 1e-10) << A;
          } else {
            ASSERT_EQ(got.size(), 2u) << J2;
            // Both tolerances scale with the upper level because the lower one passes close to
            // zero: for A = 100 in the R^2 form it is about -1.5 at x = 7 and 13.4 at x = 8.
            EXPECT_NEAR(got[0], lo, 1e-10 * std::fabs(hi)) << A << " " << J2;
            EXPECT_NEAR(got[1], hi, 1e-10 * std::fabs(hi)) << A << " " << J2;
          }
        }
      }
    }
  }
  // The worked numbers, R^2 form.
  TLinearModel m;
  TLinear* x = m.AddState("X", 1, 2);
  m.Mol->SetFlag(TLinearMolecule::sRSquaredH, true);
  x->SetParameter(TLinear::pA, 100);
  x->SetParameter(TLinear::pB, 1);
  ASSERT_EQ(m.Fixup(), nullptr);
  // This is 1 - A/2 with A = 100.
  EXPECT_NEAR(LinearBlock(m.Man, 1, 0)->GetEnergy(1), -49, 1e-12);
  std::vector<double> j32 = Sorted(Levels(LinearBlock(m.Man, 3, 0)));
  EXPECT_NEAR(j32[0], -46.030603, 1e-6);
  EXPECT_NEAR(j32[1], 52.030603, 1e-6);
  std::vector<double> j52 = Sorted(Levels(LinearBlock(m.Man, 5, 1)));
  EXPECT_NEAR(j52[0], -41.081565, 1e-6);
  EXPECT_NEAR(j52[1], 57.081565, 1e-6);
  // Reversing A moves the single J = 1/2 level to 1 + 50 = 51. Fixup runs again before the block
  // is read.
  x->SetParameter(TLinear::pA, -100);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_NEAR(LinearBlock(m.Man, 1, 1)->GetEnergy(1), 51, 1e-12);
}

TEST(LinearMoleculeTest, OmegaSelectKeepsOneComponent) {
  TLinearModel m;
  TLinear* x = m.AddState("X", 1, 2);
  m.Mol->SetFlag(TLinearMolecule::sRSquaredH, true);
  x->SetParameter(TLinear::pA, 100);
  x->SetParameter(TLinear::pB, 1);
  ASSERT_EQ(m.Fixup(), nullptr);
  // With both components allowed the estimate is that of Omega = 1/2, -A/2. Once Omega = 3/2 is
  // selected below it must become +A/2.
  EXPECT_DOUBLE_EQ(x->EstimatedStateOrigin(), -50);
  x->SetSetting(TLinear::sOmegaSelect, 3);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_DOUBLE_EQ(x->EstimatedStateOrigin(), 50);
  // Omega = 3/2 cannot exist at J = 1/2, so the selection leaves nothing in this block.
  EXPECT_EQ(LinearBlock(m.Man, 1, 0)->NBasis, 0);
  for (int32_t J2 = 3; J2 <= 31; J2 += 2) {
    const double xx = (J2 + 1) / 2.0;
    for (int32_t s = 0; s <= 1; ++s) {
      TEigenvalues* e = LinearBlock(m.Man, J2, s);
      ASSERT_EQ(e->NBasis, 1) << J2;
      // With its partner removed the component is not repelled: J = 3/2 gives 50 + 2 = 52 exactly,
      // against 52.030603 when both components are diagonalised together.
      EXPECT_NEAR(e->GetEnergy(1), 50 + (xx * xx - 2), 1e-10) << J2;
      EXPECT_EQ(e->Qno(1, TQnoType::qtA), 3);
    }
  }
}

TEST(LinearMoleculeTest, ComponentOrderAndNumbers) {
  TLinearModel m;
  TLinear* x = m.AddState("X", 1, 2);
  x->SetParameter(TLinear::pA, -100);
  x->SetParameter(TLinear::pB, 1);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_TRUE(x->Inverted);
  EXPECT_EQ(x->SettingToPrettyStr(TLinear::sOmegaOrder), "Auto => Inverted");
  // Searching backwards from position 0 tests for a prefix, so the rest of the help text may
  // change freely.
  EXPECT_EQ(
      x->HelpOnSetting(TLinear::sOmegaOrder).rfind("Auto => Inverted with current parameters. ", 0),
      0u);
  // Inverted 2Pi, J = 1/2: the one function is component 2, N = 1.
  TEigenvalues* e = LinearBlock(m.Man, 1, 0);
  ASSERT_EQ(e->NBasis, 1);
  // In the inverted order Omega = 3/2 is component 1, so the Omega = 1/2 function, alone at J =
  // 1/2, is component 2. The component number is plain, whereas N is doubled and 2 means N = 1.
  EXPECT_EQ(e->Qno(1, TQnoType::qtB), 2);
  EXPECT_EQ(e->Qno(1, TQnoType::qtN), 2);
  // A is still -100 here, so an explicit order must win over the sign of A. The step after it
  // checks the opposite conflict, A = 100 with Inverted.
  x->SetOmegaOrder(HundA::TOmegaOrder::Regular);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_FALSE(x->Inverted);
  EXPECT_EQ(x->SettingToPrettyStr(TLinear::sOmegaOrder), "Regular");
  x->SetParameter(TLinear::pA, 100);
  x->SetOmegaOrder(HundA::TOmegaOrder::Inverted);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_TRUE(x->Inverted);
  x->SetOmegaOrder(HundA::TOmegaOrder::Auto);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_FALSE(x->Inverted);
  EXPECT_EQ(x->SettingToPrettyStr(TLinear::sOmegaOrder), "Auto => Regular");
  // Regular: J = 1/2 is component 1 with N = 1; at J = 3/2 the lower root
  // is component 1 (N = 1), the upper component 2 (N = 2).
  e = LinearBlock(m.Man, 1, 0);
  ASSERT_EQ(e->NBasis, 1);
  EXPECT_EQ(e->Qno(1, TQnoType::qtB), 1);
  EXPECT_EQ(e->Qno(1, TQnoType::qtN), 2);
  e = LinearBlock(m.Man, 3, 1);
  ASSERT_EQ(e->NBasis, 2);
  // The order of the two levels in the block is not assumed. The indices are 1 and 2, so 3 - low
  // is the other one.
  const int32_t low = e->GetEnergy(1) < e->GetEnergy(2) ? 1 : 2, high = 3 - low;
  EXPECT_EQ(e->Qno(low, TQnoType::qtB), 1);
  EXPECT_EQ(e->Qno(low, TQnoType::qtN), 2);
  EXPECT_EQ(e->Qno(high, TQnoType::qtB), 2);
  EXPECT_EQ(e->Qno(high, TQnoType::qtN), 4);

  // A singlet is never inverted under Auto.
  TLinearModel s;
  // With a single component there is nothing to order, so the negative A must not set Inverted.
  TLinear* y = s.AddState("Y", 0, 2);
  y->SetParameter(TLinear::pA, -100);
  y->SetParameter(TLinear::pB, 1);
  ASSERT_EQ(s.Fixup(), nullptr);
  EXPECT_FALSE(y->Inverted);
}

TEST(LinearMoleculeTest, SigmaBlocksAndComponents) {
  {
    // 2Sigma+, J = 1/2: + holds N = 0 (k = 1), - holds N = 1 (k = 2).
    TLinearModel m;
    TLinear* x = m.AddState("X", 1, 0);
    x->SetParameter(TLinear::pB, 1);
    ASSERT_EQ(m.Fixup(), nullptr);
    // Parity + holds N = 0 and parity - holds N = 1, because a Sigma+ level has parity (-1)^N.
    // Both blocks are read after both were requested, so the first must stay valid through the
    // second request.
    TEigenvalues* p = LinearBlock(m.Man, 1, 0);
    TEigenvalues* n = LinearBlock(m.Man, 1, 1);
    ASSERT_EQ(p->NBasis, 1);
    ASSERT_EQ(n->NBasis, 1);
    EXPECT_EQ(p->Qno(1, TQnoType::qtN), 0);
    EXPECT_EQ(p->Qno(1, TQnoType::qtB), 1);
    EXPECT_EQ(n->Qno(1, TQnoType::qtN), 2);
    EXPECT_EQ(n->Qno(1, TQnoType::qtB), 2);
    EXPECT_NEAR(p->GetEnergy(1), 0, 1e-12);
    EXPECT_NEAR(n->GetEnergy(1), 2, 1e-12); // B N(N+1), N = 1
  }
  {
    // 3Sigma-, J = 0: only Sigma = 0, in the parity + block (N = 1).
    TLinearModel m;
    // The setting -1 marks Sigma-, whose parity is opposite to (-1)^N. That is why N = 1 lies in
    // the + block here.
    TLinear* x = m.AddState("X", 2, -1);
    x->SetParameter(TLinear::pB, 1);
    ASSERT_EQ(m.Fixup(), nullptr);
    TEigenvalues* p = LinearBlock(m.Man, 0, 0);
    ASSERT_EQ(p->NBasis, 1);
    EXPECT_EQ(p->Qno(1, TQnoType::qtA), 0);
    EXPECT_EQ(p->Qno(1, TQnoType::qtN), 2);
    EXPECT_EQ(LinearBlock(m.Man, 0, 1)->NBasis, 0);
  }
  {
    // 4Sigma, J = 1/2, not inverted: components 1 and 2 with N = 1 and 2.
    TLinearModel m;
    TLinear* x = m.AddState("X", 3, 0);
    x->SetParameter(TLinear::pB, 1);
    // The order is set explicitly so that the expected numbers do not depend on what Auto chooses.
    x->SetOmegaOrder(HundA::TOmegaOrder::Regular);
    ASSERT_EQ(m.Fixup(), nullptr);
    ASSERT_FALSE(x->Inverted);
    std::vector<std::pair<int32_t, int32_t>> kn;
    for (int32_t s = 0; s <= 1; ++s) {
      TEigenvalues* e = LinearBlock(m.Man, 1, s);
      ASSERT_EQ(e->NBasis, 1);
      kn.push_back({e->Qno(1, TQnoType::qtB), e->Qno(1, TQnoType::qtN)});
    }
    // Sorting by component makes the comparison independent of which parity holds which function.
    std::sort(kn.begin(), kn.end());
    EXPECT_EQ(kn[0], std::make_pair(1, 2));
    EXPECT_EQ(kn[1], std::make_pair(2, 4));
  }
}

TEST(LinearMoleculeTest, DoubletSigmaSpinRotation) {
  for (bool r2 : {false, true}) {
    TLinearModel m;
    TLinear* x = m.AddState("X", 1, 0);
    m.Mol->SetFlag(TLinearMolecule::sRSquaredH, r2);
    const double B = 1, g = 0.1;
    x->SetParameter(TLinear::pB, B);
    x->SetParameter(TLinear::pgamma, g);
    x->SetParameter(TLinear::pgammaS, 7); // no effect below S = 3/2
    m.SetJmax(81);
    ASSERT_EQ(m.Fixup(), nullptr);
    for (int32_t N = 0; N <= 30; ++N) {
      const double NN = N * (N + 1.0);
      // N.S = (J(J+1) - N(N+1) - 3/4)/2 gives N/2 for J = N + 1/2 and -(N+1)/2 for J = N - 1/2.
      // For N = 2 the levels are 6 + 0.1 = 6.1 and 6 - 0.15 = 5.85.
      const double F1 = B * NN + g * N / 2, F2 = B * NN - g * (N + 1) / 2;
      // F1 has J = N + 1/2, F2 has J = N - 1/2; both lie in one parity
      // block per J.
      std::vector<double> j = AllLevels(m.Man, 2 * N + 1);
      EXPECT_TRUE(std::any_of(j.begin(), j.end(), [&](double e) {
        return std::fabs(e - F1) < 1e-10;
      })) << N;
      // N = 0 has only J = 1/2, and 2N - 1 would be a negative J.
      if (N > 0) {
        std::vector<double> k = AllLevels(m.Man, 2 * N - 1);
        EXPECT_TRUE(std::any_of(k.begin(), k.end(), [&](double e) {
          return std::fabs(e - F2) < 1e-10;
        })) << N;
      }
    }
    if (r2) {
      std::vector<double> j52 = AllLevels(m.Man, 5);
      EXPECT_NEAR(j52[0], 6.1, 1e-12); // F1, N = 2
      std::vector<double> j32 = AllLevels(m.Man, 3);
      EXPECT_NEAR(j32[1], 5.85, 1e-12); // F2, N = 2
    }
  }
}

// The distortion of gamma in a 2Sigma state: N^2 commutes with N.S there, so
// gamma is replaced by gamma + gammaD N(N+1) in the doublet formulas.
TEST(LinearMoleculeTest, DoubletSigmaGammaDistortion) {
  TLinearModel m;
  TLinear* x = m.AddState("X", 1, 0);
  const double B = 1.3, D = 2e-5, g = 0.07, gD = 3e-4;
  x->SetParameter(TLinear::pB, B);
  x->SetParameter(TLinear::pD, D);
  x->SetParameter(TLinear::pgamma, g);
  x->SetParameter(TLinear::pgammaD, gD);
  m.SetJmax(61);
  ASSERT_EQ(m.Fixup(), nullptr);
  for (int32_t N = 1; N <= 25; ++N) {
    // For N = 2 the effective constant is 0.07 + 0.0003 * 6 = 0.0718.
    const double NN = N * (N + 1.0), ge = g + gD * NN;
    const double F1 = B * NN - D * NN * NN + ge * N / 2;
    const double F2 = B * NN - D * NN * NN - ge * (N + 1) / 2;
    std::vector<double> j = AllLevels(m.Man, 2 * N + 1), k = AllLevels(m.Man, 2 * N - 1);
    EXPECT_TRUE(std::any_of(j.begin(), j.end(), [&](double e) { return std::fabs(e - F1) < 1e-9; }))
        << N;
    EXPECT_TRUE(std::any_of(k.begin(), k.end(), [&](double e) { return std::fabs(e - F2) < 1e-9; }))
        << N;
  }
}

TEST(LinearMoleculeTest, TripletSigmaF2) {
  for (bool r2 : {false, true}) {
    TLinearModel m;
    TLinear* x = m.AddState("X", 2, -1);
    m.Mol->SetFlag(TLinearMolecule::sRSquaredH, r2);
    const double B = 1.44, D = 5e-6, lambda = 1.98, g = -0.0084;
    x->SetParameter(TLinear::pB, B);
    x->SetParameter(TLinear::pD, D);
    x->SetParameter(TLinear::pLambdaSS, lambda);
    x->SetParameter(TLinear::pgamma, g);
    m.SetJmax(80);
    ASSERT_EQ(m.Fixup(), nullptr);
    for (int32_t N = 1; N <= 35; ++N) {
      const double X = N * (N + 1.0);
      // The J = N level has |Sigma| = 1, where the spin-spin term is 2 lambda/3, and N.S = -1,
      // hence -gamma. N = 1 gives 2.88 - 0.00002 + 1.32 + 0.0084 = 4.20838.
      const double F2 = B * X - D * X * X + (2.0 / 3.0) * lambda - g;
      // F2 (J = N) is alone in its parity block.
      int32_t found = 0;
      for (int32_t s = 0; s <= 1; ++s) {
        TEigenvalues* e = LinearBlock(m.Man, 2 * N, s);
        // The other parity holds the mixed levels with N = J - 1 and N = J + 1, which this closed
        // form does not cover.
        if (e->NBasis != 1) continue;
        ++found;
        EXPECT_NEAR(e->GetEnergy(1), F2, 1e-10 * std::fabs(F2)) << N;
      }
      // Without the count, a J at which both blocks were skipped would pass with nothing compared.
      EXPECT_EQ(found, 1) << N;
    }
  }
}

TEST(LinearMoleculeTest, LambdaDoublingSplittings) {
  const double q = 1e-3, qD = -2e-7, qH = 3e-11, qL = -4e-15;
  for (bool r2 : {false, true}) {
    // 1Pi: E(e) - E(f) = X (q + qD Y + qH Y^2 + qL Y^3), Y = X (N^2) or X - 1 (R^2).
    TLinearModel m;
    TLinear* x = m.AddState("X", 0, 2);
    m.Mol->SetFlag(TLinearMolecule::sRSquaredH, r2);
    x->SetParameter(TLinear::pB, 1.1);
    x->SetParameter(TLinear::pq, q);
    x->SetParameter(TLinear::pqD, qD);
    x->SetParameter(TLinear::pqH, qH);
    x->SetParameter(TLinear::pqL, qL);
    m.SetJmax(60);
    ASSERT_EQ(m.Fixup(), nullptr);
    for (int32_t J = 1; J <= 25; ++J) {
      // At J = 1 the centrifugal factor is N^2 = 2, or 1 in the R^2 form. The splitting there is
      // about 2 * (0.001 - 0.0000002) = 0.0019996 in the R^2 form.
      const double X = J * (J + 1.0), Y = r2 ? X - 1 : X;
      const double want = X * (q + qD * Y + qH * Y * Y + qL * Y * Y * Y);
      // Taking the difference cancels B and the form shift, which are equal for e and f. The fixed
      // 1e-12 allows for rounding in the subtraction of two much larger energies.
      EXPECT_NEAR(LevelOf(m.Man, 2 * J, "e") - LevelOf(m.Man, 2 * J, "f"), want,
                  1e-9 * std::fabs(want) + 1e-12)
          << J << " " << r2;
    }
  }
  for (bool r2 : {false, true}) {
    // 2Pi, J = 1/2: E(f) - E(e) = (p + 2q) + (pD + 2qD) Y + ..., Y = 1 (R^2) or 2 (N^2).
    TLinearModel m;
    TLinear* x = m.AddState("X", 1, 2);
    m.Mol->SetFlag(TLinearMolecule::sRSquaredH, r2);
    const double p = 0.011, pD = 3e-5, pH = -2e-7, pL = 5e-9;
    x->SetParameter(TLinear::pA, 60);
    x->SetParameter(TLinear::pB, 1.2);
    x->SetParameter(TLinear::pp, p);
    x->SetParameter(TLinear::pq, q);
    x->SetParameter(TLinear::ppD, pD);
    x->SetParameter(TLinear::pqD, qD);
    x->SetParameter(TLinear::ppH, pH);
    x->SetParameter(TLinear::pqH, qH);
    x->SetParameter(TLinear::ppL, pL);
    x->SetParameter(TLinear::pqL, qL);
    ASSERT_EQ(m.Fixup(), nullptr);
    const double Y = r2 ? 1 : 2;
    // In the R^2 form the leading terms are 0.011 + 0.002 = 0.013 and 0.00003 - 0.0000004 =
    // 0.0000296. Note that this is f minus e, the reverse of the 1Pi case.
    const double want =
        (p + 2 * q) + (pD + 2 * qD) * Y + (pH + 2 * qH) * Y * Y + (pL + 2 * qL) * Y * Y * Y;
    EXPECT_NEAR(LevelOf(m.Man, 1, "f") - LevelOf(m.Man, 1, "e"), want, 1e-12) << r2;
  }
  {
    // 1Delta: E(e) - E(f) = q (J - 1) J (J + 1) (J + 2).
    TLinearModel m;
    TLinear* x = m.AddState("X", 0, 4);
    x->SetParameter(TLinear::pB, 0.9);
    x->SetParameter(TLinear::pq, 1e-6);
    m.SetJmax(60);
    ASSERT_EQ(m.Fixup(), nullptr);
    // J starts at Lambda = 2, where the product is 1 * 2 * 3 * 4 = 24 and the splitting 2.4e-5.
    for (int32_t J = 2; J <= 25; ++J) {
      const double want = 1e-6 * (J - 1.0) * J * (J + 1.0) * (J + 2.0);
      EXPECT_NEAR(LevelOf(m.Man, 2 * J, "e") - LevelOf(m.Man, 2 * J, "f"), want, 1e-9 * want) << J;
    }
  }
}

// 2Pi with A, B, gamma, p and q: the 2 x 2 matrix of each parity written in
// its textbook case (a) form (R^2), e: epsilon = +1, f: -1, diagonalised here.
TEST(LinearMoleculeTest, DoubletPiAgainstTextbookMatrix) {
  const double A = -27.5, B = 1.7, g = 0.03, p = 0.02, q = -0.004;
  for (bool r2 : {true, false}) {
    TLinearModel m;
    TLinear* x = m.AddState("X", 1, 2);
    m.Mol->SetFlag(TLinearMolecule::sRSquaredH, r2);
    x->SetParameter(TLinear::pA, A);
    x->SetParameter(TLinear::pB, B);
    x->SetParameter(TLinear::pgamma, g);
    x->SetParameter(TLinear::pp, p);
    x->SetParameter(TLinear::pq, q);
    m.SetJmax(81);
    ASSERT_EQ(m.Fixup(), nullptr);
    const double shift = r2 ? 0 : B;
    // J = 1/2 is left out because there w = 0 and Omega = 3/2 does not exist, so the problem is
    // not 2 x 2.
    for (int32_t J2 = 3; J2 <= 61; J2 += 2) {
      const double xx = (J2 + 1) / 2.0, w = std::sqrt(xx * xx - 1);
      for (int32_t s = 0; s <= 1; ++s) {
        TEigenvalues* e = LinearBlock(m.Man, J2, s);
        ASSERT_EQ(e->NBasis, 2);
        // Levels of one J and parity share their e/f label, so the label of level 1 gives the sign
        // for the whole block.
        const double eps = EF(e, 1) == "e" ? 1 : -1;
        // Gamma is missing from the Omega = 3/2 element because N.S there is Omega Sigma - 3/4 =
        // 0, while for Omega = 1/2 it is -1. At x = 2 in the R^2 form, h33 = -13.75 + 3.4 = -10.35
        // and h11 = 20.508 for e or 20.532 for f.
        const double h33 = A / 2 + B * (xx * xx - 2) + shift;
        const double h11 = -A / 2 + B * xx * xx - g - eps * (p + 2 * q) * xx / 2 + shift;
        const double h31 = -(B - g / 2) * w + eps * q * xx * w / 2;
        // These are the roots of a symmetric 2 x 2 matrix. The off-diagonal element enters
        // squared, so its overall sign is free, but the relative sign of its B and q parts is
        // tested.
        const double mid = (h33 + h11) / 2,
                     half = std::sqrt((h33 - h11) * (h33 - h11) / 4 + h31 * h31);
        std::vector<double> got = Sorted(Levels(e));
        EXPECT_NEAR(got[0], mid - half, 1e-10 * std::fabs(half)) << J2 << " " << s;
        EXPECT_NEAR(got[1], mid + half, 1e-10 * std::fabs(half)) << J2 << " " << s;
      }
    }
  }
}
