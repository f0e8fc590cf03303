// Linear molecules beyond the level formulas: single elements of the
// Hamiltonian, the per-thread N-power cache on one thread and on workers,
// labels and catalogue texts, the node settings and project files, and the
// automatic component of spherical moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "orvante/engine/Interlock.h"
#include "orvante/engine/QuantumMath.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/LinearModel.h"
#include "tests/orvante/ProjectText.h"
#include "tests/orvante/RigidRotor.h"
#include "tests/orvante/RigidRotorMoments.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

// Checks the parts that the level energies rest on by taking basis functions from a computed block
// with Fn and passing them directly to the matrix-element, label and iteration routines. Basis
// functions count from 1, and J, Omega, Sigma and moment ranks are doubled. Walk lists the levels
// of a run of blocks in a fixed order, so that two models, or a serial and a threaded run, can be
// compared position by position. The Hund's case (a) routines keep working state between calls:
// SetupRMat comes before RMat, StartQnoCycle before QnoCycle, and CleanRN drops the scratch
// function used by NextBasis. Other tests cover node settings and project texts.
TLinearBasisState* Fn(TEigenvalues* e, int32_t i) {
  return static_cast<TLinearBasisState*>(e->Basis.at(size_t(i)));
}

// Every block of doubled J up to J2max of a manifold, in walk order.
std::vector<std::vector<double>> Walk(TManifold* m, int32_t J2min, int32_t J2max) {
  // An empty block still adds an empty entry, so entry k means the same J and symmetry in two
  // walks with equal limits. The step of 2 keeps doubled J even or odd as it started.
  std::vector<std::vector<double>> r;
  for (int32_t J2 = J2min; J2 <= J2max; J2 += 2)
    for (int32_t s = 0; s <= 1; ++s)
      r.push_back(Levels(LinearBlock(m, J2, s)));
  return r;
}

} // namespace

// ---------------------------------------------------------------------------
// Single elements

TEST(LinearNodesTest, LambdaDoublingElements) {
  {
    // 2Pi, J = 1/2: <+|H|-> = -(p + 2q)/2 - PQ[0][0]/2, PQ[0][0] the N^2
    // distortion sum at N^2 = 1 (R^2) or 2 (N^2).
    for (bool r2 : {true, false}) {
      TLinearModel m;
      TLinear* x = m.AddState("X", 1, 2);
      m.Mol->SetFlag(TLinearMolecule::sRSquaredH, r2);
      x->SetParameter(TLinear::pB, 1);
      x->SetParameter(TLinear::pp, 0.3);
      x->SetParameter(TLinear::pq, 0.05);
      x->SetParameter(TLinear::ppD, 1e-3);
      x->SetParameter(TLinear::pqD, 2e-4);
      x->SetParameter(TLinear::ppH, 3e-6);
      x->SetParameter(TLinear::pqH, -1e-6);
      ASSERT_EQ(m.Fixup(), nullptr);
      TEigenvalues* e = LinearBlock(m.Man, 1, 0);
      ASSERT_EQ(e->NBasis, 1);
      const double Y = r2 ? 1 : 2;
      // This is (pD + 2qD) Y + (pH + 2qH) Y^2. It is 0.001401 for Y = 1 and 0.002804 for Y = 2, so
      // the expected elements are -0.2007005 and -0.201402.
      const double PQ = (1e-3 + 2 * 2e-4) * Y + (3e-6 - 2e-6) * Y * Y;
      // The two integers after the functions are the signs of the reflected components of bra and
      // ket. The last argument is 0 for the energy element here; StateSettingsAndChecks passes 1
      // for the width.
      EXPECT_NEAR(x->RotationalMatrixElement(Fn(e, 1), Fn(e, 1), 1, -1, nullptr, 0).Re,
                  -0.5 * (0.3 + 0.1) - 0.5 * PQ, 1e-15);
      // The same element with the signs reflected.
      EXPECT_NEAR(x->RotationalMatrixElement(Fn(e, 1), Fn(e, 1), -1, 1, nullptr, 0).Re,
                  -0.5 * (0.3 + 0.1) - 0.5 * PQ, 1e-15);
    }
  }
  {
    // 3Pi, the Omega = 0 pair: <+|H|-> = (o + p + q)/2 R_S(-1 -> 1), and
    // R_S(-1 -> 1) = sqrt((S(S+1) - 0)(S(S+1) - 0)) = 2 for S = 1.
    TLinearModel m;
    TLinear* x = m.AddState("X", 2, 2);
    x->SetParameter(TLinear::pB, 1);
    x->SetParameter(TLinear::po, 0.7);
    x->SetParameter(TLinear::pp, 0.11);
    x->SetParameter(TLinear::pq, 0.013);
    m.SetJmax(10);
    ASSERT_EQ(m.Fixup(), nullptr);
    for (int32_t J2 = 2; J2 <= 8; J2 += 2) {
      // Which parity is used does not matter: the element is requested between signed components,
      // and the block serves only to supply a basis function.
      TEigenvalues* e = LinearBlock(m.Man, J2, 0);
      TLinearBasisState* o0 = nullptr;
      // The function is found by its Omega and not by position, because the order within the block
      // is not what is tested here.
      for (int32_t i = 1; i <= e->NBasis; ++i)
        if (Fn(e, i)->Omega == 0) o0 = Fn(e, i);
      ASSERT_NE(o0, nullptr) << J2;
      // The expected value 0.823 is the same for each J in the loop: for the Omega = 0 pair, o, p
      // and q enter with no factor of J.
      EXPECT_NEAR(x->RotationalMatrixElement(o0, o0, 1, -1, nullptr, 0).Re, 0.7 + 0.11 + 0.013,
                  1e-14);
    }
  }
  {
    // eta and theta act on the diagonal only: with nothing else set, every
    // element between different functions or components is 0, and the
    // diagonal is eta L S (S^2 - (3 s(s+1) - 1)/5) + theta/12 (35 S^4 -
    // 30 s(s+1) S^2 + 25 S^2 - 6 s(s+1) + 3 s^2 (s+1)^2).
    TLinearModel m;
    TLinear* x = m.AddState("X", 4, 2); // 5Pi
    x->SetParameter(TLinear::peta, 0.37);
    x->SetParameter(TLinear::ptheta, 0.19);
    // The order is fixed by hand because no A is set from which it could follow.
    x->SetOmegaOrder(HundA::TOmegaOrder::Regular);
    m.SetJmax(12);
    ASSERT_EQ(m.Fixup(), nullptr);
    const double ss = 6;
    // J = 5 is above the largest Omega, 3, so all five components from Omega = -1 to 3 are
    // present.
    TEigenvalues* e = LinearBlock(m.Man, 10, 1);
    ASSERT_EQ(e->NBasis, 5);
    for (int32_t i = 1; i <= e->NBasis; ++i)
      for (int32_t j = 1; j <= e->NBasis; ++j)
        for (int32_t a : {1, -1})
          for (int32_t b : {1, -1}) {
            const double v = x->RotationalMatrixElement(Fn(e, i), Fn(e, j), a, b, nullptr, 0).Re;
            // These elements are compared with exactly 0, not within a tolerance: nothing set here
            // may connect different functions or opposite signs.
            if (i != j || a != b) {
              EXPECT_EQ(v, 0) << i << j << a << b;
              continue;
            }
            // Sigma is recovered as Omega - Lambda, with both doubled: Omega = 6 gives (6 - 2)/2 =
            // 2. The eta part is then 0.37 * 2 * (4 - 3.4) = 0.444 and the theta part 0.19/12 * 12
            // = 0.19, together 0.634.
            const double S = (Fn(e, i)->Omega - 2) / 2.0, L = 1, S2 = S * S;
            const double want =
                0.37 * L * S * (S2 - (3 * ss - 1) / 5) +
                0.19 / 12 * (35 * S2 * S2 - 30 * ss * S2 + 25 * S2 - 6 * ss + 3 * ss * ss);
            EXPECT_NEAR(v, want, 1e-12) << i;
          }
  }
}

// ---------------------------------------------------------------------------
// The N-power cache

TEST(LinearNodesTest, NrnEqualsTheCache) {
  // Each case is a doubled spin with a Lambda setting: a 2Pi, a 3Pi and a 4Sigma- state. They
  // cover integer and half-integer J as well as Lambda = 0.
  struct TCase {
    int32_t S2, Lambda;
  };
  for (TCase c : {TCase{1, 2}, TCase{2, 2}, TCase{3, -1}})
    for (bool r2 : {false, true}) {
      TLinearModel m;
      TLinear* x = m.AddState("X", c.S2, c.Lambda);
      m.Mol->SetFlag(TLinearMolecule::sRSquaredH, r2);
      ASSERT_EQ(m.Fixup(), nullptr);
      // Lambda is read back from the state because the setting of Sigma- is -1, a label and not a
      // magnitude.
      const int32_t L = x->Lambda();
      // J2 starts at 0 for an even doubled spin and at 1 for an odd one, so J stays integer or
      // half-integer with S.
      for (int32_t J2 = (c.S2 & 1); J2 <= 21; J2 += 2) {
        // RMat takes no arguments and returns what SetupRMat last prepared, so the setup must be
        // repeated for each J, Lambda, spin and form before the matrix is read.
        HundA::SetupRMat(J2, L, c.S2, r2);
        const HundA::TRMatCache& rm = HundA::RMat();
        // An empty matrix would skip both loops below and let the test pass without comparing
        // anything.
        ASSERT_GT(rm.NOmegas, 0);
        for (int32_t a = 0; a < rm.NOmegas; ++a)
          for (int32_t b = 0; b < rm.NOmegas; ++b) {
            // Matrix indices count from 0 and one step is one unit of Omega, that is 2 in doubled
            // form.
            const int32_t Oa = rm.OmegaMin + 2 * a, Ob = rm.OmegaMin + 2 * b;
            EXPECT_NEAR(x->Nrn(2, J2, L, c.S2, Oa, Ob), rm.At(0, a, b), 1e-12) << J2;
            // Table 0 of the cache holds the second power of N and table 1 the fourth. The fourth
            // powers grow quickly with J, so their tolerance scales with the value.
            EXPECT_NEAR(x->Nrn(4, J2, L, c.S2, Oa, Ob), rm.At(1, a, b),
                        1e-12 * (1 + std::fabs(rm.At(1, a, b))))
                << J2;
          }
      }
      // An odd power must be refused with an exception, not rounded to a neighbouring even one.
      EXPECT_EQ(Message([&] { x->Nrn(3, 3, L, c.S2, 1, 1); }), "Linear.Nrn:NPower must be even:3");
    }
}

TEST(LinearNodesTest, CacheKeysOnOneThread) {
  // A 2Pi and a 4Sigma- state in one manifold, not coupled: the levels of
  // each state alone.
  auto pi = [](TLinear* s) {
    s->SetParameter(TLinear::pA, 30);
    s->SetParameter(TLinear::pB, 1.1);
    s->SetParameter(TLinear::pp, 0.01);
    s->SetParameter(TLinear::pD, 1e-5);
  };
  auto sigma = [](TLinear* s) {
    s->SetParameter(TState::pOrigin, 500);
    s->SetParameter(TLinear::pB, 0.8);
    s->SetParameter(TLinear::pLambdaSS, 0.6);
    s->SetParameter(TLinear::pgamma, 0.02);
    s->SetParameter(TLinear::pD, 3e-5);
  };
  // The first model holds both states, the other two one state each. Filling a mixed block needs
  // the N powers for two pairs of Lambda and S at the same J, so matrices kept under J alone would
  // give one state the powers of the other.
  TLinearModel both, a, b;
  pi(both.AddState("P", 1, 2));
  sigma(both.AddState("Q", 3, -1));
  pi(a.AddState("P", 1, 2));
  sigma(b.AddState("Q", 3, -1));
  for (TLinearModel* m : {&both, &a, &b}) {
    m->SetJmax(41);
    ASSERT_EQ(m->Fixup(), nullptr);
  }
  for (int32_t J2 = 1; J2 <= 41; J2 += 2)
    for (int32_t s = 0; s <= 1; ++s) {
      std::vector<double> want = Levels(LinearBlock(a.Man, J2, s));
      // The states do not interact, so the mixed block must hold exactly the union of the two
      // single-state blocks. Both lists are sorted because the engine may order the union
      // differently.
      for (double e : Levels(LinearBlock(b.Man, J2, s)))
        want.push_back(e);
      std::sort(want.begin(), want.end());
      std::vector<double> got = Levels(LinearBlock(both.Man, J2, s));
      std::sort(got.begin(), got.end());
      ASSERT_EQ(got.size(), want.size()) << J2;
      for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9 * (1 + std::fabs(want[i]))) << J2 << " " << i;
    }
  // Two molecules that differ only in the form, alternately on one thread:
  // the 2Pi levels keep the difference B Lambda^2.
  TLinearModel n2, r2;
  // Apart from the flag set below, the two molecules are identical, so only the form can tell
  // their cached matrices apart. The loop alternates between them at each J, which would expose a
  // matrix reused from the other form.
  for (TLinearModel* m : {&n2, &r2}) {
    TLinear* s = m->AddState("P", 1, 2);
    s->SetParameter(TLinear::pA, -40);
    s->SetParameter(TLinear::pB, 1.7);
    m->SetJmax(61);
  }
  r2.Mol->SetFlag(TLinearMolecule::sRSquaredH, true);
  ASSERT_EQ(n2.Fixup(), nullptr);
  ASSERT_EQ(r2.Fixup(), nullptr);
  for (int32_t J2 = 1; J2 <= 61; J2 += 2) {
    const std::vector<double> x = Levels(LinearBlock(n2.Man, J2, 0));
    const std::vector<double> y = Levels(LinearBlock(r2.Man, J2, 0));
    ASSERT_EQ(x.size(), y.size());
    // The levels can be compared by index without sorting, since a constant shift of B Lambda^2 =
    // 1.7 keeps their order.
    for (size_t i = 0; i < x.size(); ++i)
      EXPECT_NEAR(x[i] - y[i], 1.7, 1e-9) << J2;
  }
}

TEST(LinearNodesTest, WorkersGiveTheSerialLevels) {
  // One manifold per state, and the doublet and quartet in a second
  // molecule: a molecule's states share the parity of their spin.
  auto model = [](TLinearModel& m) {
    m.Man->SetName("S1");
    TLinear* a = m.AddState("A", 0, 0);
    a->SetParameter(TLinear::pB, 1.9);
    a->SetParameter(TLinear::pD, 1e-6);
    TLinear* c = m.AddState(m.AddManifold("P3"), "C", 2, 2);
    c->SetParameter(TLinear::pA, 5);
    c->SetParameter(TLinear::pB, 0.9);
    c->SetParameter(TLinear::pLambdaSS, 0.4);
    c->SetParameter(TLinear::po, 0.2);
    auto* odd = TMNode::New<TLinearMolecule>(m.Species);
    odd->SetName("Odd");
    // SetJmax acts on the model's own molecule only, so the second molecule needs its own limit.
    odd->SetSetting(TMolecule::sJmax, 81);
    auto* p2 = TMNode::New<TLinearManifold>(odd);
    p2->SetName("P2");
    TLinear* b = m.AddState(p2, "B", 1, 2);
    b->SetParameter(TLinear::pA, 25);
    b->SetParameter(TLinear::pB, 1.2);
    b->SetParameter(TLinear::pq, 1e-3);
    auto* s4 = TMNode::New<TLinearManifold>(odd);
    s4->SetName("S4");
    TLinear* d = m.AddState(s4, "D", 3, -1);
    d->SetParameter(TLinear::pB, 0.7);
    d->SetParameter(TLinear::pgamma, 0.01);
    d->SetParameter(TLinear::pLambdaSS, 0.3);
    m.SetJmax(81);
  };
  auto manifolds = [](TLinearModel& m) {
    std::vector<TManifold*> r;
    // Species items that are not molecules are skipped. The order follows the tree, which is built
    // the same way in both models, so index k names the same manifold in each.
    for (int32_t i = 0; i < m.Species->Count(); ++i)
      if (auto* mol = dynamic_cast<TMolecule*>(m.Species->GetItem(i)))
        for (TManifold* man : mol->Manifolds)
          r.push_back(man);
    return r;
  };
  TLinearModel serial;
  model(serial);
  {
    // The exception is kept in a variable so that its text can be shown if the assertion fails.
    auto e = serial.Fixup();
    ASSERT_EQ(e, nullptr) << e->what();
  }
  std::vector<std::vector<std::vector<double>>> want;
  // The walk starts at HalfSpin(0), which gives doubled J the parity of the manifold's spin.
  // Shifting the upper end by the same amount lets steps of 2 land on it.
  for (TManifold* man : manifolds(serial))
    want.push_back(Walk(man, man->HalfSpin(0), 80 + man->HalfSpin(0)));
  {
    struct TPool {
      // Tying the workers to an object means StartWorkers(0) runs also when an ASSERT leaves the
      // test early. The pool is declared before the parallel model, so the model is destroyed
      // first.
      TPool() { Worker::StartWorkers(8, &TInterlockedWorker::Create); }
      ~TPool() { Worker::StartWorkers(0); }
    } pool;
    TLinearModel par;
    model(par);
    ASSERT_EQ(par.Fixup(), nullptr);
    // The lock of each manifold's cache is set up before the batch opens, while no worker has yet
    // been given a block that would use that cache.
    for (TManifold* man : manifolds(par))
      man->Cache.Lock().SetupLock();
    {
      // The inner scope bounds the life of the batch, so it has closed before the workers are
      // waited for and the results read.
      Interlock::TBatch batch(4);
      for (TManifold* man : manifolds(par))
        for (int32_t J2 = man->HalfSpin(0); J2 <= 80 + man->HalfSpin(0); J2 += 2)
          for (int32_t s = 0; s <= 1; ++s)
            man->Eigenvalues(J2, s, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField,
                             false, TPrintLevel::plNone, nullptr, true, 0, true);
    }
    // The levels may only be read once no worker is busy, otherwise the walk below would compete
    // with blocks still being filled.
    Worker::WaitNoBusyWorkers({}, 1000);
    const std::vector<TManifold*> all = manifolds(par);
    ASSERT_EQ(all.size(), 4u);
    for (size_t k = 0; k < all.size(); ++k) {
      TManifold* man = all[k];
      const auto got = Walk(man, man->HalfSpin(0), 80 + man->HalfSpin(0));
      ASSERT_EQ(got.size(), want[k].size());
      // The comparison is exact, with no tolerance: the same arithmetic must give identical
      // doubles whichever thread did it. A cache shared or mixed up between threads would show
      // here even if the error were tiny.
      for (size_t b = 0; b < got.size(); ++b)
        EXPECT_EQ(got[b], want[k][b]) << k << " " << b;
    }
  }
}

// ---------------------------------------------------------------------------
// Labels and catalogue texts

TEST(LinearNodesTest, ParityLabelsAndSelectionRule) {
  TLinearModel m;
  m.AddState("X", 1, 2);
  ASSERT_EQ(m.Fixup(), nullptr);
  // Label e means parity (-1)^(J - 1/2) for half-integer J and (-1)^J for integer J. So + is e at
  // J = 1/2 but f at J = 3/2, and - is e at J = 1.
  EXPECT_EQ(m.Mol->JAdjustedSymNameBase(1, 0), "e");
  EXPECT_EQ(m.Mol->JAdjustedSymNameBase(1, 1), "f");
  EXPECT_EQ(m.Mol->JAdjustedSymNameBase(3, 0), "f");
  EXPECT_EQ(m.Mol->JAdjustedSymNameBase(2, 1), "e");
  EXPECT_EQ(m.Mol->SymName(0), "+");
  EXPECT_EQ(m.Mol->SymName(1), "-");
  auto* group = TMNodePair::New<TRotorMoments>(m.Mol, m.Man, m.Man);
  auto* dip = TMNode::New<TSphericalTransitionMoment>(group);
  auto* quad = TMNode::New<TQuadrupoleTransitionMoment>(group);
  // The rank is doubled, so 4 is a second-rank moment, as the check on Rank below confirms.
  quad->SetSetting(TSphericalTransitionMoment::sRank, 4);
  // The component is set by hand because the automatic choice refuses a quadrupole between two Pi
  // states and is not implemented for magnetic moments, as AllowedSphericalComponent shows.
  quad->SetSetting(TSphericalTransitionMoment::sComponent, 0);
  auto* mag = TMNode::New<TSpinTransitionMoment>(group);
  mag->SetSetting(TSphericalTransitionMoment::sComponent, 0);
  for (TTransitionMoment* t :
       {static_cast<TTransitionMoment*>(dip), static_cast<TTransitionMoment*>(quad),
        static_cast<TTransitionMoment*>(mag)})
    t->SetBraKetName("X", "X");
  for (TTransitionMoment* t :
       {static_cast<TTransitionMoment*>(dip), static_cast<TTransitionMoment*>(quad),
        static_cast<TTransitionMoment*>(mag)})
    ASSERT_EQ(t->FixupProperties(), nullptr);
  ASSERT_EQ(dip->Rank, 2);
  ASSERT_EQ(quad->Rank, 4);
  ASSERT_TRUE(mag->Magnetic);
  for (int32_t a = 0; a <= 1; ++a)
    for (int32_t b = 0; b <= 1; ++b) {
      // An electric dipole changes parity, while a quadrupole and a magnetic dipole keep it. The
      // two loops cover all four pairs of symmetries.
      EXPECT_EQ(m.Mol->Allowed(dip, a, b), a != b);
      EXPECT_EQ(m.Mol->Allowed(quad, a, b), a == b);
      EXPECT_EQ(m.Mol->Allowed(mag, a, b), a == b);
    }
}

TEST(LinearNodesTest, StateLabelsAndTransitionNames) {
  TLinearModel m;
  TLinear* x = m.AddState("X", 1, 2);
  x->SetParameter(TLinear::pA, 100);
  x->SetParameter(TLinear::pB, 1);
  m.SetJmax(11);
  ASSERT_EQ(m.Fixup(), nullptr);
  const auto fmt = TQuantumNumberFormat::qftJ;
  // J = 3/2, component 1, e.
  TBasisState* low32 = nullptr;
  // Both symmetries are searched, since the parity that carries e depends on J. At J = 3/2 it is
  // the - block.
  for (int32_t s = 0; s <= 1; ++s) {
    TEigenvalues* e = LinearBlock(m.Man, 3, s);
    for (int32_t i = 1; i <= e->NBasis; ++i) {
      auto* b = static_cast<TLinearBasisState*>(e->GetDominantBasisState(i));
      if (b->ComponentNumber == 1 && b->EFLabel() == "e") low32 = b;
    }
  }
  ASSERT_NE(low32, nullptr);
  const std::string label = low32->StateLabel(fmt);
  // Only the last 11 characters are compared, so the test does not depend on the molecule,
  // manifold and state names in front. They hold J = 1.5, N = 1, the component and e/f.
  EXPECT_EQ(label.substr(label.size() - 11), " 1.5  1 F1e") << label;
  const std::string key = low32->StateLabelKey();
  EXPECT_EQ(key.substr(key.size() - 10), "  J  N Fnp") << key;
  // R line, Delta N = +1, components 1 and 1, lower e, J" = 3/2.
  TBasisState* up52 = nullptr;
  for (int32_t s = 0; s <= 1; ++s) {
    TEigenvalues* e = LinearBlock(m.Man, 5, s);
    for (int32_t i = 1; i <= e->NBasis; ++i) {
      auto* b = static_cast<TLinearBasisState*>(e->GetDominantBasisState(i));
      // N is doubled, so 4 selects N = 2. Both parities hold such a function and the last one
      // found is kept, which is harmless because the e/f letter in a transition name is that of
      // the lower state.
      if (b->ComponentNumber == 1 && b->N == 4) up52 = b;
    }
  }
  ASSERT_NE(up52, nullptr);
  // The small r is Delta N = +1 and the capital R is Delta J = +1. A single 1 stands for equal
  // component numbers, and e and 1.5 belong to the lower state.
  EXPECT_EQ(up52->TxName(up52, low32), "rR1e(1.5)");
  EXPECT_EQ(up52->TxNameKey(up52, low32), "deltaN deltaJ (F') F\" e/f\"(J\")");
  // Delta N = 0, Delta J = +1: "qR" (J = 5/2 component 1 over J = 3/2
  // component 2, both N = 2).
  TBasisState* comp2 = nullptr;
  for (int32_t s = 0; s <= 1; ++s) {
    TEigenvalues* e = LinearBlock(m.Man, 3, s);
    for (int32_t i = 1; i <= e->NBasis; ++i)
      if (static_cast<TLinearBasisState*>(e->GetDominantBasisState(i))->ComponentNumber == 2)
        comp2 = e->GetDominantBasisState(i);
  }
  ASSERT_NE(comp2, nullptr);
  // The name tested next starts with q only if N is equal on both sides, so this is checked first.
  ASSERT_EQ(comp2->N, up52->N);
  // When the components differ both are printed, upper before lower: 12 is component 1 over
  // component 2.
  EXPECT_EQ(up52->TxName(up52, comp2).substr(0, 5),
            "qR12" + static_cast<TLinearBasisState*>(comp2)->EFLabel());

  // Without electron spin: no N, Omega or F column, e/f after a blank.
  TLinearModel s;
  TLinear* y = s.AddState("Y", 0, 0);
  y->SetParameter(TLinear::pB, 2);
  // The Omega column is switched on although the state has no electron spin, to show that the flag
  // alone does not bring it into the label.
  s.Mol->SetFlag(TLinearMolecule::sShowOmega, true);
  ASSERT_EQ(s.Fixup(), nullptr);
  TBasisState* j2 = LinearBlock(s.Man, 4, 0)->GetDominantBasisState(1);
  TBasisState* j1 = LinearBlock(s.Man, 2, 1)->GetDominantBasisState(1);
  const std::string sl = j2->StateLabel(fmt);
  EXPECT_EQ(sl.substr(sl.size() - 5), "  2 e") << sl;
  const std::string sk = j2->StateLabelKey();
  EXPECT_EQ(sk.substr(sk.size() - 5), "  J p") << sk;
  // The name is padded with blanks, and these belong to the expected text.
  EXPECT_EQ(j2->TxName(j2, j1), "R(1)    ");
  EXPECT_EQ(j2->TxNameKey(j2, j1), "deltaJ(J\")");
  TBasisState* j3 = LinearBlock(s.Man, 6, 1)->GetDominantBasisState(1);
  EXPECT_EQ(j3->TxName(j3, j2), "R(2)    ");
}

TEST(LinearNodesTest, OmegaRangeAndQnoInfo) {
  TLinearModel m;
  m.AddState("X", 1, 2);
  m.AddState(m.AddManifold("B"), "B", 1, 0);
  ASSERT_EQ(m.Fixup(), nullptr);
  int32_t lo, hi;
  // The range covers both manifolds in doubled units. The 2Pi state reaches Omega = 3/2, hence 3,
  // although the 2Sigma state stops at 1/2.
  m.Mol->OmegaRange(lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 3);
  TQnoInfo b = m.Mol->QnoInfo(TQnoType::qtB);
  EXPECT_EQ(b.Name, "Fn");
  EXPECT_EQ(b.Min, 1);
  // The largest component number is 2S + 1, here 2 for two doublets. With singlets alone it is 0
  // below, meaning there is no component to show.
  EXPECT_EQ(b.Max, 2);
  EXPECT_EQ(m.Mol->QnoInfo(TQnoType::qtA).Name, "Omega");
  EXPECT_FALSE(m.Mol->AllSigma);
  TLinearModel s;
  s.AddState("X", 0, 0);
  // One state is Sigma+ and the other Sigma-, so AllSigma must treat the settings 0 and -1 alike.
  s.AddState(s.AddManifold("B"), "B", 0, -1);
  ASSERT_EQ(s.Fixup(), nullptr);
  s.Mol->OmegaRange(lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(s.Mol->QnoInfo(TQnoType::qtB).Max, 0);
  EXPECT_TRUE(s.Mol->AllSigma);
}

TEST(LinearNodesTest, CatalogueQuantumNumbers) {
  TLinearModel m;
  struct TCase {
    const char* Text;
    bool Ok;
    int32_t Value;
  };
  // A plain number is returned doubled, so 3.5 gives 7, while texts with a component or an e/f
  // letter give negative codes that cannot be taken for a J. Among these cases F1 gives -10, e
  // gives -2 and F2e gives -22. A bare F without a number is refused.
  for (TCase c :
       {TCase{"F2e", true, -22}, TCase{"F1", true, -10}, TCase{"2.5e", true, -1005002},
        TCase{"e", true, -2}, TCase{"f", true, -1}, TCase{"F", false, 0}, TCase{"3.5", true, 7}}) {
    // The start value 12345 is a marker: a refused text must leave the result as it was.
    int32_t v = 12345, maxIndex = 1;
    EXPECT_EQ(
        m.Mol->TryStrToSimpleQuantumNumber(c.Text, v, TQuantumNumberFormat::qftJ, maxIndex, 3),
        c.Ok)
        << c.Text;
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
    }
    if (!c.Ok) {
      EXPECT_EQ(v, 12345) << c.Text;
    }
    // A negative code must also raise maxIndex from 1 to the last argument, 3. For the plain
    // number nothing is claimed about maxIndex.
    if (c.Ok && c.Value < 0) {
      EXPECT_EQ(maxIndex, 3) << c.Text;
    }
  }
  int32_t v = 0, maxIndex = 0;
  // The same F2e that was accepted with a last argument of 3 must be refused when that argument is
  // 0.
  EXPECT_FALSE(
      m.Mol->TryStrToSimpleQuantumNumber("F2e", v, TQuantumNumberFormat::qftJ, maxIndex, 0));
}

TEST(LinearNodesTest, FixSimpleFormat) {
  TLinearModel m;
  m.AddState("X", 1, 2);
  ASSERT_EQ(m.Fixup(), nullptr); // electron spin: N is shown
  std::string line = "  2.5  2 F1 e";
  m.Mol->FixSimpleFormat(line);
  // The label prints J before N, but the simple format wants N first, so the first two words
  // change places and runs of blanks shrink to one.
  EXPECT_EQ(line, "2 2.5 F1 e");
  line = "  2.5  2";
  m.Mol->FixSimpleFormat(line);
  EXPECT_EQ(line, "2 2.5");
  // A line of fewer than two words stays as it is.
  line = " 2.5 ";
  m.Mol->FixSimpleFormat(line);
  EXPECT_EQ(line, " 2.5 ");
  // The display flags are changed after Fixup and must take effect at once, since no further Fixup
  // is made in this test.
  m.Mol->SetFlag(TLinearMolecule::sShowJ, false);
  m.Mol->SetFlag(TLinearMolecule::sShowOmega, true);
  // F number and e/f: the e/f letter follows the Omega word.
  line = "X 2 1.5  F1  e";
  m.Mol->FixSimpleFormat(line);
  EXPECT_EQ(line, "X 2 1.5e");
  // F number only: the Omega word goes, F1 follows the word before it.
  m.Mol->SetFlag(TLinearMolecule::sShowef, false);
  line = "X 2 1.5  F1";
  m.Mol->FixSimpleFormat(line);
  EXPECT_EQ(line, "X 2 F1");
  // e/f only: the blanks before the e/f letter go.
  m.Mol->SetFlag(TLinearMolecule::sShowef, true);
  m.Mol->SetFlag(TLinearMolecule::sShowFNumber, false);
  line = "X 2 1.5   f";
  m.Mol->FixSimpleFormat(line);
  EXPECT_EQ(line, "X 2 1.5f");
  // Neither: the line is left alone and the log says why, once.
  m.Mol->SetFlag(TLinearMolecule::sShowef, false);
  std::string text;
  {
    LogCapture log;
    line = "X 2 1.5";
    // The same line is passed twice while the log is captured, so that a message written on each
    // call would appear two times.
    m.Mol->FixSimpleFormat(line);
    EXPECT_EQ(line, "X 2 1.5");
    m.Mol->FixSimpleFormat(line);
    text = log.Text();
  }
  const std::string msg = "If ShowOmega on, Showef should also be on for ";
  // Equal first and last positions mean that the message occurs at most once. They are also equal
  // when it is absent, so the next check is needed to prove that it was written.
  EXPECT_EQ(text.find(msg), text.rfind(msg)) << text;
  EXPECT_NE(text.find(msg), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// Nodes and files

TEST(LinearNodesTest, StateSettingsAndChecks) {
  TLinearModel m;
  TLinear* x = m.AddState("X", 0, -1);
  EXPECT_EQ(x->SettingToPrettyStr(TLinear::sLambda), "Sigma-");
  x->SetSetting(TLinear::sLambda, 2);
  EXPECT_EQ(x->SettingToStr(TLinear::sLambda), "Pi");
  // Lambda settings are doubled and 3 has no state name, so the bare number is shown.
  x->SetSetting(TLinear::sLambda, 3);
  EXPECT_EQ(x->SettingToPrettyStr(TLinear::sLambda), "3");
  // Names are read without regard to case: "delta" gives the setting 4, Lambda = 2.
  x->SetSettingFromStr(TLinear::sLambda, "delta");
  EXPECT_EQ(x->GetSetting(TLinear::sLambda), 4);
  // The full text of the setting is "all", while the display text is empty for the same value.
  EXPECT_EQ(x->SettingToStr(TLinear::sOmegaSelect), "all");
  EXPECT_EQ(x->SettingToPrettyStr(TLinear::sOmegaSelect), "");
  EXPECT_EQ(x->SettingToPrettyStr(TLinear::sgerade), ""); // not symmetric
  EXPECT_EQ(x->HelpOnParameter(TLinear::pL), "J^8  centrifugal distortion.");
  EXPECT_EQ(x->HelpOnParameter(TLinear::pp), x->HelpOnParameter(TLinear::pq));
  // Omega = 1/2 on a singlet is refused; on a doublet it is accepted.
  x->SetSetting(TLinear::sLambda, 0);
  // Doubled Omega 1 needs a half-integer spin, which a singlet does not have.
  x->SetSetting(TLinear::sOmegaSelect, 1);
  auto e = m.Fixup();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e->what()), "OmegaSelect invalid for " + x->UniqueName(false)) << e->what();
  x->SetSetting(TState::sS, 1);
  EXPECT_EQ(m.Fixup(), nullptr);
  // A negative spin is refused before anything is sized from it.
  x->SetSetting(TLinear::sOmegaSelect, TLinear::AllOmegas);
  x->SetSetting(TState::sS, -1);
  e = m.Fixup();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e->what()), "S is negative in " + x->UniqueName(false));
  x->SetSetting(TState::sS, 1);

  // A new state: B from the default and gerade from the manifold's first.
  TLinearModel g;
  TLinear* a = g.AddState("A", 0, 0);
  a->SetFlag(TLinear::sgerade, false);
  TLinear* b = g.AddState("B", 0, 0);
  // The new state must start out gerade, otherwise the change made by AdjustDefaults could not be
  // seen.
  ASSERT_TRUE(b->Gerade());
  b->AdjustDefaults();
  EXPECT_FALSE(b->Gerade());
  EXPECT_EQ(b->GetParameter(TLinear::pB), b->DefaultRotationalConstant());

  // The moment kinds a linear molecule takes.
  EXPECT_TRUE(g.Mol->IsValidChildClass(&TSphericalTransitionMoment::StaticClassInfo()));
  EXPECT_TRUE(g.Mol->IsValidChildClass(&TSpinTransitionMoment::StaticClassInfo()));
  EXPECT_TRUE(g.Mol->IsValidChildClass(&TQuadrupoleTransitionMoment::StaticClassInfo()));
  EXPECT_FALSE(g.Mol->IsValidChildClass(&TCartesianTransitionMoment::StaticClassInfo()));
  EXPECT_FALSE(g.Mol->IsValidChildClass(&TMagneticTransitionMoment::StaticClassInfo()));
  EXPECT_TRUE(g.Mol->IsValidChildClass(&TLinearManifold::StaticClassInfo()));

  // The width element: Width between a function and itself, same component.
  b->SetParameter(TState::pWidth, 0.25);
  ASSERT_EQ(g.Fixup(), nullptr);
  TEigenvalues* w = LinearBlock(g.Man, 0, 0);
  ASSERT_GE(w->NBasis, 1);
  TBasisState* f = w->Basis[1];
  // With 1 as the last argument the element is the width, not the energy. It is exactly the
  // parameter for equal signs and 0 between opposite signs, and the value 2 raises an exception.
  EXPECT_EQ(b->RotationalMatrixElement(f, f, 1, 1, nullptr, 1).Re, 0.25);
  EXPECT_EQ(b->RotationalMatrixElement(f, f, 1, -1, nullptr, 1).Re, 0);
  EXPECT_EQ(Message([&] { b->RotationalMatrixElement(f, f, 1, 1, nullptr, 2); }),
            "Not Yet Implemented");
}

TEST(LinearNodesTest, SymmetricMoleculeWeights) {
  TLinearModel m;
  m.Mol->SetFlag(TLinearMolecule::sSymmetric, true);
  m.Mol->SetSetting(TLinearMolecule::sSymWt, 1);
  m.Mol->SetSetting(TLinearMolecule::sAsymWt, 0);
  TLinear* x = m.AddState("X", 0, 0);
  x->SetParameter(TLinear::pB, 1);
  m.SetJmax(20);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(m.Mol->NSpinSpecies, 2);
  for (int32_t J = 0; J <= 10; ++J) {
    // J % 2 is the symmetry in which a 1Sigma+ level of that J lies, so the odd J are looked for
    // in the right block. They are absent because their weight is 0, not because of the parity
    // asked for.
    const int32_t n = LinearBlock(m.Man, 2 * J, J % 2)->NBasis;
    EXPECT_EQ(n, J % 2 == 0 ? 1 : 0) << J;
  }
  m.Mol->SetFlag(TLinearMolecule::sSymmetric, false);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(m.Mol->NSpinSpecies, 1);
  // The antisymmetric weight is still 0, but it no longer counts once the molecule is not
  // symmetric, and the J = 1 level comes back.
  EXPECT_EQ(LinearBlock(m.Man, 2, 1)->NBasis, 1);
}

TEST(LinearNodesTest, OldFilesAndRoundTrip) {
  // ParitySelect of old files.
  auto state = [](const std::string& attr) {
    return "<Mixture Version=\"ORVANTE 11.0.0\"><Species Name=\"S\"><LinearMolecule Name=\"M\">"
           "<LinearManifold Name=\"G\"><HundA Name=\"X\" " +
           attr + "/></LinearManifold></LinearMolecule></Species></Mixture>";
  };
  auto first = [](TMixture* mix) -> TLinear* {
    auto* mol = dynamic_cast<TLinearMolecule*>(mix->GetSpecies(0)->GetItem(0));
    // A null result means that the node has another class than expected, so callers that rely on
    // it check it first.
    return mol ? dynamic_cast<TLinear*>(mol->GetManifold(0)->GetState(0)) : nullptr;
  };
  {
    // The project is held in a variable because the state pointer taken from it is valid only
    // while the project lives.
    auto mix = ProjectFromText(state("ParitySelect=\"f_only\""));
    TLinear* x = first(mix.get());
    ASSERT_NE(x, nullptr); // "HundA" is read as TLinear
    EXPECT_EQ(x->GetSetting(TState::sRveSelect), 1);
    EXPECT_EQ(first(ProjectFromText(state("ParitySelect=\"e_only\"")).get())
                  ->GetSetting(TState::sRveSelect),
              0);
  }
  EXPECT_EQ(Message([&] { (void)ProjectFromText(state("ParitySelect=\"xyz\"")); }),
            "Bad ParitySelect in X: xyz");
  // Versions below 8000217: a molecule without a centre of symmetry has SymWt 1.
  const std::string old =
      "<Mixture Version=\"ORVANTE 8.0.216\"><Species Name=\"S\"><LinearMolecule "
      "Name=\"M\" SymWt=\"5\"/></Species></Mixture>";
  auto mix = ProjectFromText(old);
  auto* mol = dynamic_cast<TLinearMolecule*>(mix->GetSpecies(0)->GetItem(0));
  ASSERT_NE(mol, nullptr);
  // Version 8.0.216 counts as 8000216, just below the limit, so the stored 5 is replaced by 1. The
  // file marked 8.0.217 sits on the limit itself and must keep its 5.
  EXPECT_EQ(mol->GetSetting(TLinearMolecule::sSymWt), 1);
  auto mix2 =
      ProjectFromText("<Mixture Version=\"ORVANTE 8.0.217\"><Species Name=\"S\"><LinearMolecule "
                      "Name=\"M\" SymWt=\"5\"/></Species></Mixture>");
  EXPECT_EQ(dynamic_cast<TLinearMolecule*>(mix2->GetSpecies(0)->GetItem(0))
                ->GetSetting(TLinearMolecule::sSymWt),
            5);

  // Every setting changed and every parameter of a 2Pi state non-zero:
  // saved and loaded back to the same text.
  TLinearModel m;
  m.Mol->SetFlag(TLinearMolecule::sSymmetric, true);
  m.Mol->SetSetting(TLinearMolecule::sSymWt, 3);
  m.Mol->SetSetting(TLinearMolecule::sAsymWt, 2);
  m.Mol->SetFlag(TLinearMolecule::sRSquaredH, true);
  m.Mol->SetFlag(TLinearMolecule::sShowJ, false);
  m.Mol->SetFlag(TLinearMolecule::sShowOmega, true);
  m.Mol->SetFlag(TLinearMolecule::sShowN, false);
  m.Mol->SetFlag(TLinearMolecule::sShowFNumber, false);
  m.Mol->SetFlag(TLinearMolecule::sShowef, false);
  TLinear* x = m.AddState("X", 1, 2);
  // Each parameter gets a different value, so two that were swapped on saving or loading would
  // change the text. Steps of 0.25 are exact in binary, which allows the exact comparison further
  // down.
  for (int32_t i = TState::pOrigin; i <= TLinear::pgammaS; ++i)
    x->SetParameter(i, 0.5 + i * 0.25);
  x->SetFlag(TLinear::sgerade, false);
  x->SetSetting(TLinear::sOmegaSelect, 3);
  x->SetOmegaOrder(HundA::TOmegaOrder::Inverted);
  const std::string text = ProjectText(m.Mix.get());
  EXPECT_NE(text.find("Lambda=\"Pi\""), std::string::npos) << text;
  EXPECT_NE(text.find("OmegaOrder=\"Inverted\""), std::string::npos) << text;
  auto back = ProjectFromText(text);
  // Equal texts alone would not reveal a value that is never written, because it would be missing
  // from both. The checks on the loaded state after this close that gap for the last parameter and
  // the Omega selection.
  EXPECT_EQ(ProjectText(back.get()), text);
  TLinear* y = first(back.get());
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->GetParameter(TLinear::pgammaS), 0.5 + int32_t(TLinear::pgammaS) * 0.25);
  EXPECT_EQ(y->OmegaSelect(), 3);
}

// ---------------------------------------------------------------------------
// Automatic component of a spherical moment

TEST(LinearNodesTest, AllowedSphericalComponent) {
  TLinearModel m;
  TLinearManifold* up = m.AddManifold("Up");
  TLinear* pi = m.AddState(up, "P", 0, 2);
  TLinear* pi2 = m.AddState(up, "Q", 0, 2);
  TLinear* delta = m.AddState(up, "D", 0, 4);
  TLinear* sp = m.AddState("SP", 0, 0);
  TLinear* sm = m.AddState("SM", 0, -1);
  TLinear* trip = m.AddState("T", 2, 0);
  auto* group = TMNodePair::New<TRotorMoments>(m.Mol, up, m.Man);
  auto* dip = TMNode::New<TSphericalTransitionMoment>(group);
  dip->SetName("mu");
  auto* quad = TMNode::New<TQuadrupoleTransitionMoment>(group);
  quad->SetName("Q2");
  quad->SetSetting(TSphericalTransitionMoment::sRank, 4);
  auto* mag = TMNode::New<TSpinTransitionMoment>(group);
  mag->SetName("mag");
  // The start value -1 is not a valid answer here, so the 2 expected next must have been written
  // by the call. It is the doubled component 1, from Lambda = 0 to 1.
  int32_t c = -1;
  EXPECT_EQ(pi->AllowedSphericalComponent(dip, sp, c), nullptr);
  EXPECT_EQ(c, 2);
  // Between two Pi states a dipole can only keep Lambda, since going from +1 to -1 is a change of
  // 2. A second-rank moment can do both, which is why the quadrupole below is refused as
  // ambiguous.
  EXPECT_EQ(pi->AllowedSphericalComponent(dip, pi2, c), nullptr);
  EXPECT_EQ(c, 0);
  // Collects the text of a refusal. The marker 99 checks on each use that a refused request leaves
  // the component untouched.
  auto text = [&](TLinear* a, TTransitionMoment* t, TLinear* b) {
    int32_t k = 99;
    auto e = a->AllowedSphericalComponent(t, b, k);
    EXPECT_EQ(k, 99);
    return e ? std::string(e->what()) : std::string("(none)");
  };
  EXPECT_EQ(text(pi, quad, pi2),
            "More than one possible component for an allowed transition - please set component "
            "for " +
                quad->UniqueName(false));
  // Delta to Sigma changes Lambda by 2, more than the rank 1 of a dipole allows.
  EXPECT_EQ(text(delta, dip, sp),
            "Transition is forbidden - too large a change in lambda for " + dip->UniqueName(false));
  EXPECT_EQ(text(sp, dip, sm),
            "Sigma+ to Sigma- transitions are forbidden for " + dip->UniqueName(false));
  EXPECT_EQ(text(pi, dip, trip), "Spin forbidden transition - component must be specified for " +
                                     dip->UniqueName(false));
  EXPECT_EQ(text(pi, mag, sp),
            "Auto not implemented for magnetic dipole transitions for " + mag->UniqueName(false));
}

// ---------------------------------------------------------------------------
// Module routines

TEST(LinearNodesTest, QnoCycleAndNuclearRanks) {
  TLinearModel m;
  TLinear* pi = m.AddState("P", 2, 2);                       // 3Pi
  TLinear* sig = m.AddState(m.AddManifold("S"), "S", 2, -1); // 3Sigma-
  auto cycle = [](TLinear* s) {
    std::vector<std::array<int32_t, 3>> r;
    int32_t O, L, S;
    // The start call already yields the first set of numbers, so the loop records before it
    // advances. QnoCycle returns true when no set is left.
    HundA::StartQnoCycle(s, O, L, S);
    do
      r.push_back({L, S, O});
    while (!HundA::QnoCycle(s, O, L, S));
    return r;
  };
  using V = std::vector<std::array<int32_t, 3>>;
  // The cycle runs over both signs of Lambda and, within each, over Sigma from lowest to highest,
  // with Omega as their sum. That makes 2 * 3 = 6 sets for 3Pi. For 3Sigma- Lambda = 0 is visited
  // once, which leaves 3.
  EXPECT_EQ(cycle(pi),
            (V{{-2, -2, -4}, {-2, 0, -2}, {-2, 2, 0}, {2, -2, 0}, {2, 0, 2}, {2, 2, 4}}));
  EXPECT_EQ(cycle(sig), (V{{0, -2, -2}, {0, 0, 0}, {0, 2, 2}}));
  using Op = HundA::TLinearOperator;
  for (Op o : {Op::LS, Op::Luncouple, Op::Suncouple, Op::Homog, Op::NS, Op::RS, Op::LNuncouple})
    EXPECT_EQ(HundA::NuclearOperatorRank(o), 0);
  for (Op o : {Op::aL, Op::bF, Op::cd, Op::e, Op::IJ})
    EXPECT_EQ(HundA::NuclearOperatorRank(o), 1);
  EXPECT_EQ(HundA::NuclearOperatorRank(Op::eQq1), 2);
  EXPECT_EQ(HundA::NuclearOperatorRank(Op::eQq), 2);
  // The three groups above name 14 operators, which run up to 13 when counted from 0. A new
  // operator changes this number and needs a rank of its own.
  EXPECT_EQ(HundA::LinearOperatorInfo.High, 13);
}

TEST(LinearNodesTest, NextBasisStepsThroughTheReachableOmegas) {
  TLinearModel m;
  TLinear* x = m.AddState("X", 3, 2); // 4Pi: Omega 1/2 (Sigma -3/2) ... 5/2
  x->SetParameter(TLinear::pB, 1);
  x->SetParameter(TLinear::pA, 10);
  ASSERT_EQ(m.Fixup(), nullptr);
  auto* group = TMNodePair::New<TRotorMoments>(m.Mol, m.Man, m.Man);
  auto* dip = TMNode::New<TSphericalTransitionMoment>(group);
  // Of the doubled Omegas -1, 1, 3 and 5 of 4Pi, the last exceeds J = 3/2 and is missing from this
  // block.
  TEigenvalues* e = LinearBlock(m.Man, 3, 0); // J = 3/2: Omega = -1/2 ... 3/2 reachable
  TLinearBasisState* f = nullptr;
  for (int32_t i = 1; i <= e->NBasis; ++i)
    if (Fn(e, i)->Omega == 1) f = Fn(e, i);
  ASSERT_NE(f, nullptr);
  // A dipole reaches Omega - 1 ... Omega + 1 (doubled -1 ... 3), all with |Omega| <= J.
  std::vector<int32_t> seen;
  TBasisState* it = nullptr;
  // The walk starts from a null pointer. The first call sets it to the scratch function, and later
  // calls change that same object in place, so Omega has to be copied out at each step.
  ASSERT_TRUE(f->NextBasis(it, dip, 1));
  // The scratch function is fetched after the first NextBasis and is expected to be the object the
  // iterator points to.
  TLinearBasisState* s = TLinearBasisState::Scratch();
  ASSERT_EQ(it, s);
  ASSERT_NE(s, nullptr);
  do
    seen.push_back(s->Omega);
  while (f->NextBasis(it, dip, 1));
  EXPECT_EQ(seen, (std::vector<int32_t>{-1, 1, 3}));
  // The reflected component, and the step past |Omega| > J.
  seen.clear();
  TLinearBasisState* g = nullptr;
  for (int32_t i = 1; i <= e->NBasis; ++i)
    if (Fn(e, i)->Omega == 3) g = Fn(e, i);
  ASSERT_NE(g, nullptr);
  // The iterator has to be set back to null to begin a new walk, here from another function.
  it = nullptr;
  ASSERT_TRUE(g->NextBasis(it, dip, 1));
  ASSERT_EQ(it, s);
  do
    seen.push_back(s->Omega);
  while (g->NextBasis(it, dip, 1));
  // From Omega = 3/2 a dipole could reach 1/2, 3/2 and 5/2. The last is dropped because it exceeds
  // J, and the walk ends there.
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 3})); // 5/2 > J
  // After this call the pointer s must not be used any more, so it comes last.
  HundA::CleanRN();
  EXPECT_EQ(TLinearBasisState::Scratch(), nullptr);
}
