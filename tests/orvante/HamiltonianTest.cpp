// Hamiltonian blocks on the rotor kind, each against a closed form: rigid
// rotor energies, a two-level perturbation, Landé and Casimir hyperfine
// shifts; factoring, assignment, derivatives, widths, the block cache and
// the listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "orvante/engine/Interlock.h"
#include "orvante/engine/Progress.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/RotorModel.h"
#include "utils/ComplexMatrix.h"
#include "utils/IntVec.h"
#include "utils/MathSup.h"
#include "utils/Sysinfo.h"
#include "utils/UCompat.h"
#include "utils/Vector.h"
#include "utils/Worker.h"
#include "utils/nj.h"
#include "wutils/Prompts.h"

namespace {

const TMatElemTypes Hrot{TMatElemType::meHrot};

// Asks the manifold for a block with waiting, without listing, for all states and with the
// perturbations switched on. The block belongs to the manifold's cache: asking again with the same
// arguments gives the same pointer, and a Fixup after a changed parameter or a ClearCache ends its
// life.
TEigenvalues* Block(TManifold* m, int32_t J2, int32_t sym, TMatElemTypes types = Hrot,
                    const TStaticFields& fields = StaticField::ZeroField) {
  return m->Eigenvalues(J2, sym, types, fields, true, TPrintLevel::plNone, nullptr, true, 0, true);
}

// Parity of a rotor level of doubled J.
int32_t Sym(int32_t J2) {
  // Works for integer J, where J2 is even: J = 3 comes in as 6 and gives 1, J = 4 comes in as 8
  // and gives 0.
  return (J2 / 2) % 2;
}

// Couples two states of the manifold by name. The tests run Fixup after this and before they ask
// for a block, so the term is resolved and older blocks are gone.
TRotorPerturbation* AddPerturbation(TRotorModel& r, TManifold* m, const std::string& bra,
                                    const std::string& ket, double value) {
  auto* p = TMNode::New<TRotorPerturbation>(m);
  p->SetBraKetName(bra, ket);
  p->SetParameter(TPerturbation::pValue, value);
  return p;
}

} // namespace

TEST(HamiltonianTest, RigidRotorEnergies) {
  TRotorModel r;
  r.State->SetParameter(TState::pOrigin, 1234.5);
  r.State->SetParameter(TRotorState::pB, 1.9);
  r.State->SetParameter(TRotorState::pD, 6.1e-6);
  // Jmax is doubled like the other angular momenta: 400 lets the loop run up to J = 200.
  r.Mol->SetSetting(TMolecule::sJmax, 400);
  ASSERT_EQ(r.Fixup(), nullptr);
  for (int32_t J = 0; J <= 200; ++J) {
    TEigenvalues* e = Block(r.Man, 2 * J, Sym(2 * J));
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->NBasis, 1) << J;
    const double x = J * (J + 1.0);
    // Worked for J = 1: x = 2, so the energy is 1234.5 + 3.8 - 0.0000244 = 1238.2999756. The
    // tolerance grows with the energy because D x^2 and B x become large at J = 200.
    const double expected = 1234.5 + 1.9 * x - 6.1e-6 * x * x;
    EXPECT_NEAR(e->GetEnergy(1), expected, 1e-12 * std::fabs(expected)) << J;
    EXPECT_EQ(e->Degeneracy(1), 2 * J + 1);
    // The other parity has no level of this J.
    EXPECT_EQ(Block(r.Man, 2 * J, 1 - Sym(2 * J))->NBasis, 0);
  }
  // In a field the block is one M: no 2J + 1 factor.
  TStaticFields f = StaticField::ZeroField;
  f.B = 1;
  // A field mixes the J values, so its block holds every J up to the limit. Lowering the limit
  // from 200 to 3 keeps this one at four functions.
  r.Mol->SetSetting(TMolecule::sJmax, 6);
  ASSERT_EQ(r.Fixup(), nullptr);
  TEigenvalues* e = Block(r.Man, 0, 0, Hrot, f);
  ASSERT_EQ(e->NBasis, 4); // J = 0 .. 3, one function each
  for (int32_t i = 1; i <= 4; ++i)
    EXPECT_EQ(e->Degeneracy(i), 1);
}

TEST(HamiltonianTest, TwoLevelPerturbation) {
  TRotorModel r;
  TRotorState* y = r.AddState(r.Man, "Y");
  r.State->SetParameter(TRotorState::pB, 1.0);
  y->SetParameter(TState::pOrigin, 3.0);
  y->SetParameter(TRotorState::pB, 1.1);
  // At J = 0 the states lie at 0 and 3: the mean is 1.5, the half distance sqrt(2.25 + 0.49) =
  // 1.6553, and the levels are -0.1553 and 3.1553. The gap 3 + 0.1 x grows with J, so the order of
  // the states holds through the whole loop.
  const double V = 0.7;
  AddPerturbation(r, r.Man, "X", "Y", V);
  r.Mol->SetSetting(TMolecule::sJmax, 60);
  ASSERT_EQ(r.Fixup(), nullptr);
  for (int32_t J = 0; J <= 30; ++J) {
    TEigenvalues* e = Block(r.Man, 2 * J, Sym(2 * J));
    ASSERT_EQ(e->NBasis, 2);
    const double x = J * (J + 1.0);
    const double ex = 1.0 * x, ey = 3.0 + 1.1 * x;
    const double mean = (ex + ey) / 2, half = std::sqrt((ex - ey) * (ex - ey) / 4 + V * V);
    EXPECT_NEAR(e->GetEnergy(1), mean - half, 1e-12 * (mean + half)) << J;
    EXPECT_NEAR(e->GetEnergy(2), mean + half, 1e-12 * (mean + half)) << J;
    // Each level goes to its dominant function: X lies below Y.
    EXPECT_EQ(e->GetDominantBasisState(1)->State, r.State) << J;
    EXPECT_EQ(e->GetDominantBasisState(2)->State, y) << J;
  }
  // Without the perturbation the states separate.
  TEigenvalues* e = r.Man->Eigenvalues(2, Sym(2), Hrot, StaticField::ZeroField, true,
                                       TPrintLevel::plNone, nullptr, false, 0, true);
  // At J = 1, x is 2 and the bare energies are 1.0 * 2 and 3.0 + 1.1 * 2. This block was asked for
  // with the perturbation switch off, so the 0.7 leaves no trace in it.
  EXPECT_NEAR(e->GetEnergy(1), 2.0, 1e-12);
  EXPECT_NEAR(e->GetEnergy(2), 5.2, 1e-12);
  // Derivative of a level against central differences.
  r.Mix->SetFlag(TMixture::sShowDerivatives, true);
  ASSERT_EQ(r.Fixup(), nullptr);
  auto* p = dynamic_cast<TPerturbation*>(r.Man->Perturbations.at(0));
  e = Block(r.Man, 8, Sym(8), TMatElemTypes{TMatElemType::meHrot, TMatElemType::meAllDerivatives});
  // A parameter without a derivative entry gives -1, so the sign is asserted before the number is
  // used as an index.
  const int32_t k = e->FindDerivatives(p, TPerturbation::pValue);
  ASSERT_GE(k, 0);
  const double analytic = e->Derivatives[size_t(k)].Values->GetValue(1);
  EXPECT_DOUBLE_EQ(p->GetParameter(TPerturbation::pValue), V); // values restored
  // The error of a central difference goes with h squared, here about 1e-8, which stays below the
  // tolerance of 1e-7.
  const double h = 1e-4;
  // Sets the value itself and runs Fixup before it asks for the block, so no block built for
  // another value can answer. That also makes the order in which the two calls of the difference
  // run unimportant.
  auto lower = [&](double v) {
    p->SetParameter(TPerturbation::pValue, v);
    EXPECT_EQ(r.Fixup(), nullptr);
    return Block(r.Man, 8, Sym(8))->GetEnergy(1);
  };
  const double numeric = (lower(V + h) - lower(V - h)) / (2 * h);
  EXPECT_NEAR(analytic, numeric, 1e-7);
}

TEST(HamiltonianTest, ScalePrevChain) {
  TRotorModel r;
  r.AddState(r.Man, "Y");
  auto* a = AddPerturbation(r, r.Man, "X", "Y", 0);
  TMNode::New<TRotorState>(r.Man)->SetName("Z"); // not a perturbation: no break
  auto* b = AddPerturbation(r, r.Man, "X", "Y", 0);
  auto* c = AddPerturbation(r, r.Man, "X", "Y", 0);
  auto* d = AddPerturbation(r, r.Man, "X", "Y", 5);
  // A factor other than 0 ties a perturbation to the one before it in the manifold. Setting a to 3
  // gives b = 2 * 3 = 6 and then c = -1 * 6 = -6; d has factor 0 and keeps its 5.
  b->SetSetting(TPerturbation::sScalePrev, 2);
  c->SetSetting(TPerturbation::sScalePrev, -1);
  a->SetParameter(TPerturbation::pValue, 3);
  EXPECT_EQ(b->GetParameter(TPerturbation::pValue), 6);
  EXPECT_EQ(c->GetParameter(TPerturbation::pValue), -6);
  EXPECT_EQ(d->GetParameter(TPerturbation::pValue), 5); // ScalePrev 0 ends the chain
  // The same value changes nothing further down.
  c->SetParameter(TPerturbation::pValue, 1);
  a->SetParameter(TPerturbation::pValue, 3);
  // The value 1 given to c by hand survives, because a already was 3 and an unchanged value is not
  // passed down the chain.
  EXPECT_EQ(c->GetParameter(TPerturbation::pValue), 1);
  // NaN always stores (as the default value) and runs down the chain.
  a->SetParameter(TPerturbation::pValue, NAN);
  EXPECT_EQ(a->GetParameter(TPerturbation::pValue), 0);
  // c goes from 1 to 0 here, which shows that the NaN ran through b as well.
  EXPECT_EQ(c->GetParameter(TPerturbation::pValue), 0);
  EXPECT_EQ(a->PairName(), "H");
}

TEST(HamiltonianTest, SymSelectLimitsThePerturbation) {
  TRotorModel r;
  TRotorState* y = r.AddState(r.Man, "Y");
  y->SetParameter(TState::pOrigin, 1.0);
  auto* p = AddPerturbation(r, r.Man, "X", "Y", 0.5);
  // Every rotor level is "e": selecting "f" removes the term everywhere.
  p->SetSetting(TPerturbation::sSymSelect, 1);
  r.Mol->SetSetting(TMolecule::sJmax, 10);
  ASSERT_EQ(r.Fixup(), nullptr);
  // With the term removed both levels are those of the bare rotor, 0 and B * 2 = 2 with the
  // default B of 1.
  EXPECT_NEAR(Block(r.Man, 0, 0)->GetEnergy(1), 0.0, 1e-14);
  EXPECT_NEAR(Block(r.Man, 2, 1)->GetEnergy(1), 2.0, 1e-14);
  p->SetSetting(TPerturbation::sSymSelect, 0);
  ASSERT_EQ(r.Fixup(), nullptr);
  // The states are 1 apart and coupled by 0.5: half the gap squared and the coupling squared are
  // both 0.25. The lower level falls to 0.5 - 0.7071 = -0.2071, and at J = 1 to 1.7929.
  const double mean = 0.5, half = std::sqrt(0.25 + 0.25);
  EXPECT_NEAR(Block(r.Man, 0, 0)->GetEnergy(1), mean - half, 1e-12);
  EXPECT_NEAR(Block(r.Man, 2, 1)->GetEnergy(1), 2 + mean - half, 1e-12);
}

TEST(HamiltonianTest, FactoringAndAssignment) {
  // Three states of one J, none coupled: three blocks of one function.
  TRotorModel r;
  TRotorState* y = r.AddState(r.Man, "Y");
  TRotorState* z = r.AddState(r.Man, "Z");
  r.State->SetParameter(TState::pOrigin, 5);
  y->SetParameter(TState::pOrigin, 1);
  z->SetParameter(TState::pOrigin, 3);
  ASSERT_EQ(r.Fixup(), nullptr);
  {
    // Built by hand and outside the cache, so the matrices can be looked at between the steps. The
    // order is fixed: the basis first, then the Hamiltonian over it, then the diagonalization.
    TEigenvalues e(r.Man, 0, 0, StaticField::ZeroField, true, nullptr, 0);
    e.MakeBasis(TBasisOrder::boDefault);
    TEigenvalues::TComplexMatrices H;
    e.MakeHamiltonian(H, true);
    ASSERT_EQ(H.size(), 3u);
    for (size_t b = 0; b < 3; ++b)
      EXPECT_EQ(H[b]->RowCount(), 1);
    // The matrices follow the basis order X, Y, Z with 5, 1, 3 on the diagonal. Diagonalize sorts
    // the energies over all blocks to 1, 3, 5, so the dominant states come out as Y, Z, X.
    EXPECT_EQ(H[0]->GetRe(1, 1), 5); // basis order kept
    EXPECT_EQ(H[2]->GetRe(1, 1), 3);
    e.Diagonalize(H, true, true, false);
    // Several blocks without search: level j of a block is its function j.
    EXPECT_EQ(e.GetEnergy(1), 1);
    EXPECT_EQ(e.GetDominantBasisState(1)->State, y);
    EXPECT_EQ(e.GetDominantBasisState(2)->State, z);
    EXPECT_EQ(e.GetDominantBasisState(3)->State, r.State);
  }
  // 1-3 and 2-3 coupled, 1-2 not: one block.
  AddPerturbation(r, r.Man, "X", "Z", 0.1);
  AddPerturbation(r, r.Man, "Y", "Z", 0.2);
  ASSERT_EQ(r.Fixup(), nullptr);
  {
    TEigenvalues e(r.Man, 0, 0, StaticField::ZeroField, true, nullptr, 0);
    e.MakeBasis(TBasisOrder::boDefault);
    TEigenvalues::TComplexMatrices H;
    e.MakeHamiltonian(H, true);
    // X and Y have no direct term, but both are tied to Z. The search for connected functions
    // follows such chains, so the three must end up in one matrix.
    ASSERT_EQ(H.size(), 1u);
    EXPECT_EQ(H[0]->RowCount(), 3);
  }
  // 2-3 only: the block holding the last function is the last matrix.
  TRotorModel q;
  TRotorState* qy = q.AddState(q.Man, "Y");
  TRotorState* qz = q.AddState(q.Man, "Z");
  qy->SetParameter(TState::pOrigin, 1);
  qz->SetParameter(TState::pOrigin, 1); // equal diagonals in two blocks
  AddPerturbation(q, q.Man, "Y", "Z", 0.0);
  q.State->SetParameter(TState::pOrigin, 1);
  ASSERT_EQ(q.Fixup(), nullptr);
  {
    TEigenvalues e(q.Man, 0, 0, StaticField::ZeroField, true, nullptr, 0);
    e.MakeBasis(TBasisOrder::boDefault);
    TEigenvalues::TComplexMatrices H;
    e.MakeHamiltonian(H, true);
    // All three origins are 1, so the energies cannot decide the order of the levels and the tie
    // rule shows. The assignment gives for a level the number of its basis function.
    ASSERT_EQ(H.size(), 3u); // a zero perturbation connects nothing
    e.Diagonalize(H, true, false, false);
    // Equal values: the later block comes first.
    EXPECT_EQ(e.Assignment->GetValue(1), 3);
    EXPECT_EQ(e.Assignment->GetValue(2), 2);
    EXPECT_EQ(e.Assignment->GetValue(3), 1);
  }
}

TEST(HamiltonianTest, EigenSearchRules) {
  TRotorModel r;
  r.AddState(r.Man, "Y");
  r.AddState(r.Man, "Z");
  ASSERT_EQ(r.Fixup(), nullptr);
  // This block gets a basis but is not diagonalized; the searches below are fed with hand-made
  // eigenvectors, whose columns are levels and whose rows are basis functions.
  TEigenvalues e(r.Man, 0, 0, StaticField::ZeroField, true, nullptr, 0);
  e.MakeBasis(TBasisOrder::boDefault);
  ASSERT_EQ(e.NBasis, 3);
  // Half and half in eigenvector 1: the lower-numbered row takes it; an
  // eigenvector with nothing on the free rows takes the first free one.
  TComplexMatrix V(3, 3, cmReal);
  V.SetRe(1, 1, M_SQRT1_2);
  V.SetRe(2, 1, M_SQRT1_2);
  V.SetRe(1, 2, -M_SQRT1_2);
  V.SetRe(2, 2, M_SQRT1_2);
  V.SetRe(3, 3, 0);
  // Traced: column 1 has 0.5 on rows 1 and 2 and takes row 1; column 2 has the same shares, but
  // row 1 is gone, so it takes row 2; column 3 is zero and gets row 3, the one left over.
  e.DoEigenSearch(V, 0);
  EXPECT_EQ(e.Assignment->GetValue(1), 1);
  EXPECT_EQ(e.Assignment->GetValue(2), 2);
  EXPECT_EQ(e.Assignment->GetValue(3), 3);
  // A limited search with one sub-basis is no search at all.
  e.NSubBases = 1;
  e.DoLimitedEigenSearch(V, 0);
  // The search before left an assignment behind, so a null pointer here shows that the limited
  // search removes it and does not just return.
  EXPECT_EQ(e.Assignment, nullptr);
  // Two sub-bases keep the energy order within each.
  e.NSubBases = 2;
  // Function 1 goes into a sub-basis of its own, while 2 and 3 stay together. Each eigenvector of
  // W lies wholly on one function, so both the sub-bases and the energy order lead to the
  // assignment 1, 2, 3.
  e.Basis[1]->SubBasis = 1;
  TComplexMatrix W(3, 3, cmReal);
  W.SetRe(1, 1, 1); // eigenvector 1 lies on function 1 (sub-basis 1)
  W.SetRe(2, 2, 1);
  W.SetRe(3, 3, 1);
  e.DoLimitedEigenSearch(W, 0);
  EXPECT_EQ(e.Assignment->GetValue(1), 1);
  EXPECT_EQ(e.Assignment->GetValue(2), 2);
  EXPECT_EQ(e.Assignment->GetValue(3), 3);
  // 5 is outside the two sub-bases set above. The search refuses the function and names it by its
  // label, so the message tells which one is wrong.
  e.Basis[2]->SubBasis = 5;
  e.Assignment.reset();
  EXPECT_EQ(Message([&] { e.DoLimitedEigenSearch(W, 0); }), e.Basis[2]->BasisLabel());
  TComplexMatrix M(2, 2, cmReal);
  // The eigenvectors are 3 x 3 and the matrix is 2 x 2, so the product is not defined and has to
  // be refused.
  e.Vectors = std::make_unique<TComplexMatrix>(3, 3, cmReal);
  EXPECT_EQ(Message([&] { e.Multiply(M); }), "TEigenvalues.Multiply: Size mismatch");
}

TEST(HamiltonianTest, SingleMatrixWithoutSearch) {
  TRotorModel r;
  TRotorState* y = r.AddState(r.Man, "Y");
  r.State->SetParameter(TState::pOrigin, 2);
  // X lies at 2 and Y at 0, and a coupling of 5 mixes them almost evenly. Y has the larger share
  // in the lower level, yet with the search off level 1 answers with function 1, which is X: the
  // numbers are simply taken over.
  AddPerturbation(r, r.Man, "X", "Y", 5); // strongly mixed
  r.Man->SetFlag(TManifold::sEigenSearch, false);
  ASSERT_EQ(r.Fixup(), nullptr);
  TEigenvalues* e = Block(r.Man, 0, 0);
  EXPECT_EQ(e->Assignment, nullptr);
  EXPECT_EQ(e->GetDominantBasisState(1), e->Basis[1]);
  EXPECT_EQ(e->GetDominantBasisState(2), e->Basis[2]);
  (void)y;
}

TEST(HamiltonianTest, HyperfineLandeAndCasimir) {
  for (bool withQ : {false, true}) {
    TRotorModel r;
    r.State->SetParameter(TRotorState::pB, 2.0);
    r.SetNuclei({3});
    const double a = 0.013, eQq = withQ ? -0.047 : 0.0;
    auto* n = r.State->NucleusWithSpin(0);
    n->SetParameter(TRotorNucleus::pa, a);
    n->SetParameter(TRotorNucleus::peQq, eQq);
    r.Mol->SetSetting(TMolecule::sJmax, 20);
    ASSERT_EQ(r.Fixup(), nullptr);
    const double I = 1.5;
    for (int32_t F2 = 1; F2 <= 13; F2 += 2)
      for (int32_t sym = 0; sym < 2; ++sym) {
        std::vector<double> expected;
        const double F = F2 / 2.0;
        for (int32_t J = 0; J <= 10; ++J) {
          // A level enters when J has the parity of the block and F lies between |J - I| and J +
          // I. For F = 5/2 and I = 3/2 this leaves J = 2 and 4 in the even block and J = 1 and 3
          // in the odd one.
          if (J % 2 != sym || std::fabs(F - J) > I || F > J + I || F < std::fabs(J - I)) continue;
          // Worked for J = 1, F = 5/2: C = 8.75 - 3.75 - 2 = 3. The magnetic term is 0.0065 * 3 =
          // 0.0195 and the quadrupole term eQq * (9 - 7.5) / 6 = 0.25 eQq.
          const double C = F * (F + 1) - I * (I + 1) - J * (J + 1.0);
          double e = 2.0 * J * (J + 1) + a / 2 * C;
          // J = 0 has no quadrupole shift, and the denominator holds a factor J, so the term must
          // be left out and not worked out there.
          if (J >= 1)
            e += eQq * (0.75 * C * (C + 1) - I * (I + 1) * J * (J + 1)) /
                 (2 * I * (2 * I - 1) * J * (2 * J - 1));
          expected.push_back(e);
        }
        // The levels were collected in the order of J, but the block numbers them by energy, so
        // both lists have to be ascending before they are compared in pairs.
        std::sort(expected.begin(), expected.end());
        TEigenvalues* b = Block(r.Man, F2, sym);
        if (F2 > 9) continue; // J above 10 enters these blocks
        ASSERT_EQ(b->NBasis, int32_t(expected.size())) << F2 << " " << sym;
        for (size_t k = 0; k < expected.size(); ++k)
          EXPECT_NEAR(b->GetEnergy(int32_t(k) + 1), expected[k],
                      1e-12 * (1 + std::fabs(expected[k])))
              << "F=" << F << " sym " << sym << (withQ ? " with eQq" : "");
      }
  }
}

TEST(HamiltonianTest, HyperfineSelectionRules) {
  // Spin 1/2 has no rank-2 term; MaxDJ 0 drops the J-changing quadrupole.
  TRotorModel r;
  r.SetNuclei({1});
  auto* n = r.State->NucleusWithSpin(0);
  // Both constants are as large as B. If the spin 1/2 let them through, the levels would move far
  // beyond the tolerance of 1e-12 from the plain J(J+1).
  n->SetParameter(TRotorNucleus::peQq, 1.0);
  n->SetParameter(TRotorNucleus::peQq2, 1.0);
  ASSERT_EQ(r.Fixup(), nullptr);
  TEigenvalues* b = Block(r.Man, 3, 0); // F = 3/2
  for (int32_t i = 1; i <= b->NBasis; ++i) {
    const int32_t J = b->GetDominantBasisState(i)->J / 2;
    EXPECT_NEAR(b->GetEnergy(i), J * (J + 1.0), 1e-12);
  }
  TRotorModel q;
  q.SetNuclei({3});
  auto* m = q.State->NucleusWithSpin(0);
  m->SetParameter(TRotorNucleus::peQq2, 0.5);
  q.Mol->SetSetting(TMolecule::sJmax, 20);
  ASSERT_EQ(q.Fixup(), nullptr);
  // F = 5/2, even J: J = 2 and 4 (and 0 cannot reach); eQq2 mixes 2 and 4.
  TEigenvalues* e = Block(q.Man, 5, 0);
  ASSERT_EQ(e->NBasis, 2);
  // The term between J = 2 and J = 4 pushes the lower level off its bare value of 6. With the J
  // change limited to 0 the levels go back to exactly 6 and 20, so the shift came from that term
  // alone.
  EXPECT_GT(std::fabs(e->GetEnergy(1) - 6.0), 1e-6);
  m->SetSetting(TNucleusWithSpin::sMaxDJ, 0);
  ASSERT_EQ(q.Fixup(), nullptr);
  e = Block(q.Man, 5, 0);
  EXPECT_NEAR(e->GetEnergy(1), 6.0, 1e-12);
  EXPECT_NEAR(e->GetEnergy(2), 20.0, 1e-12);
}

TEST(HamiltonianTest, DerivativesAndWidths) {
  TRotorModel r;
  r.State->SetParameter(TRotorState::pB, 1.5);
  r.State->SetParameter(TRotorState::pD, 1e-4);
  // A negative width is given on purpose: the check further down would not notice a lost sign with
  // a positive one.
  r.State->SetParameter(TState::pWidth, -0.25);
  r.Mix->SetFlag(TMixture::sShowDerivatives, true);
  ASSERT_EQ(r.Fixup(), nullptr);
  const TMatElemTypes all{TMatElemType::meHrot, TMatElemType::meAllDerivatives,
                          TMatElemType::meWidth};
  for (int32_t J : {0, 3, 17}) {
    TEigenvalues* e = Block(r.Man, 2 * J, Sym(2 * J), all);
    const double x = J * (J + 1.0);
    const int32_t kB = e->FindDerivatives(r.State, TRotorState::pB);
    const int32_t kD = e->FindDerivatives(r.State, TRotorState::pD);
    ASSERT_GE(kB, 0);
    ASSERT_GE(kD, 0);
    // The blocks hold one function, so the derivatives are exact: J(J+1) for B and -[J(J+1)]^2 for
    // D, which at J = 3 are 12 and -144. That is why these are compared for equality and not
    // within a tolerance.
    EXPECT_EQ(e->Derivatives[size_t(kB)].Values->GetValue(1), x);
    EXPECT_EQ(e->Derivatives[size_t(kD)].Values->GetValue(1), -x * x);
    // Origin is 0 and not floated: no entry.
    EXPECT_EQ(e->FindDerivatives(r.State, TState::pOrigin), -1);
    ASSERT_NE(e->Widths, nullptr);
    EXPECT_DOUBLE_EQ(e->Widths->GetValue(1), -0.25); // a negative width keeps its sign
  }
  // Building derivatives must leave the model as it was: the parameters have their own values
  // again and the state is out of derivative mode. Otherwise the next block would be built from
  // changed constants.
  EXPECT_EQ(r.State->GetParameter(TRotorState::pB), 1.5);
  EXPECT_EQ(r.State->GetParameter(TRotorState::pD), 1e-4);
  EXPECT_FALSE(r.State->InDerivativeMode());
}

TEST(HamiltonianTest, CacheBucketsAndBytes) {
  // The three values agree with the sum of both numbers, taken without sign, modulo 32: 62 + 1 =
  // 63 leaves 31, and -5 - 1 = -6 gives 6. Different blocks may thus share a bucket.
  EXPECT_EQ(TEigenValueCache::Hash(31, 0), 31);
  EXPECT_EQ(TEigenValueCache::Hash(62, 1), 31);
  EXPECT_EQ(TEigenValueCache::Hash(-5, -1), 6);
  TRotorModel r;
  TRotorState* y = r.AddState(r.Man, "Y");
  AddPerturbation(r, r.Man, "X", "Y", 0.3);
  r.Mol->SetSetting(TMolecule::sJmax, 80);
  ASSERT_EQ(r.Fixup(), nullptr);
  // The byte count covers all caches of the process, so the test works with the difference from
  // this starting value.
  const int64_t before = TEigenValueCache::Bytes().load();
  TEigenvalues* e = Block(r.Man, 62, 1);
  // One block is stored, yet the bucket has 10 places: its size is the room it has set aside. The
  // number of blocks is in Count.
  EXPECT_EQ(r.Man->Cache.Buckets[31].size(), 10u);
  EXPECT_EQ(r.Man->Cache.Count, 1);
  EXPECT_EQ(TEigenValueCache::Bytes().load() - before, e->MemoryUsed());
  EXPECT_GT(e->MemoryUsed(), 0);
  TEigenvalues* e2 = Block(r.Man, 62, 1);
  EXPECT_EQ(e, e2);
  // Different switch, state restriction or fields: different entries.
  TEigenvalues* np = r.Man->Eigenvalues(62, 1, Hrot, StaticField::ZeroField, true,
                                        TPrintLevel::plNone, nullptr, false, 0, true);
  TEigenvalues* st = r.Man->Eigenvalues(62, 1, Hrot, StaticField::ZeroField, true,
                                        TPrintLevel::plNone, y, true, 0, true);
  EXPECT_NE(np, e);
  EXPECT_NE(st, e);
  EXPECT_NE(st, np);
  EXPECT_EQ(st->NBasis, 1);
  EXPECT_EQ(r.Man->Cache.Count, 3);
  // The energy is copied because the Fixup after the change empties the cache. From then on e, np
  // and st point to blocks that are gone.
  const double old = e->GetEnergy(1);
  // A change of B rebuilds with the new energies.
  y->SetParameter(TRotorState::pB, 2.0);
  ASSERT_EQ(r.Fixup(), nullptr);
  // Blocks count and bytes both have to return to their starting values, which shows that dropped
  // entries also give back their share of the byte count.
  EXPECT_EQ(r.Man->Cache.Count, 0);
  EXPECT_EQ(TEigenValueCache::Bytes().load(), before);
  TEigenvalues* e3 = Block(r.Man, 62, 1);
  EXPECT_NE(e3->GetEnergy(2), old);
  r.Man->ClearCache(false);
  EXPECT_EQ(TEigenValueCache::Bytes().load(), before);
}

TEST(HamiltonianTest, EightThreadsOneBlock) {
  // The cache's lock is live only with a pool.
  struct TPool {
    // The pool is declared before the model, so it is destroyed after it, and the destructor stops
    // the workers even when an assertion leaves the test early. Later tests then run without a
    // pool again.
    TPool() { Worker::StartWorkers(2, &TInterlockedWorker::Create); }
    ~TPool() { Worker::StartWorkers(0); }
  } pool;
  TRotorModel r;
  r.AddState(r.Man, "Y");
  r.SetNuclei({7, 7});
  r.Mol->SetSetting(TMolecule::sJmax, 40);
  ASSERT_EQ(r.Fixup(), nullptr);
  // The lock is set up while one thread is still running; after that the eight requests may meet
  // in the cache.
  r.Man->Cache.Lock().SetupLock();
  // The counter goes on across tests, so the number of builds is taken as a difference around the
  // eight requests.
  const int32_t builds = RigidRotor::BasisBuilds.load();
  std::vector<TEigenvalues*> got(8);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 8; ++t)
    threads.emplace_back([&, t] { got[size_t(t)] = Block(r.Man, 20, 0); });
  for (auto& t : threads)
    t.join();
  for (TEigenvalues* g : got)
    EXPECT_EQ(g, got[0]);
  EXPECT_GT(got[0]->NBasis, 0);
  // One AddOneJ round per state for the one block.
  const int32_t once = RigidRotor::BasisBuilds.load() - builds;
  // A block made by hand tells how many rounds one basis costs. If two threads had built the same
  // block, the difference counted above would be larger than this.
  TEigenvalues probe(r.Man, 20, 0, StaticField::ZeroField, true, nullptr, 0);
  const int32_t b0 = RigidRotor::BasisBuilds.load();
  probe.MakeBasis(TBasisOrder::boDefault);
  EXPECT_EQ(once, RigidRotor::BasisBuilds.load() - b0);
}

TEST(HamiltonianTest, BatchedHandOutGivesTheSerialBlocks) {
  // An assertion inside the lambda leaves just the lambda, so the blocks below it are asked for
  // even when the Fixup failed.
  auto model = [](TRotorModel& r) {
    r.SetNuclei({3, 1});
    r.Mol->SetSetting(TMolecule::sJmax, 30);
    ASSERT_EQ(r.Fixup(), nullptr);
  };
  TRotorModel serial;
  // The reference energies are worked out before the pool is started, so they come from this
  // thread alone. They are copied as numbers, in the order of the loops, F outside and symmetry
  // inside.
  model(serial);
  std::vector<std::vector<double>> want;
  // The spins 3/2 and 1/2 add up to a whole number, so F starts at 0 and the loop in steps of 2
  // runs through the 16 values 0 to 15.
  const int32_t h = serial.Man->HalfSpin(0);
  for (int32_t F = h; F <= 30; F += 2)
    for (int32_t s = 0; s <= 1; ++s) {
      TEigenvalues* e = Block(serial.Man, F, s);
      std::vector<double> v;
      for (int32_t i = 1; i <= e->NBasis; ++i)
        v.push_back(e->GetEnergy(i));
      want.push_back(v);
    }
  struct TPool {
    TPool() { Worker::StartWorkers(3, &TInterlockedWorker::Create); }
    ~TPool() { Worker::StartWorkers(0); }
  } pool;
  TRotorModel r;
  model(r);
  r.Man->Cache.Lock().SetupLock();
  std::vector<TEigenvalues*> out;
  {
    // Batches of 5 over 32 blocks: the last one goes out as the batch ends;
    // one block asked for with waiting on the way is made at once.
    Interlock::TBatch batch(5);
    for (int32_t F = h; F <= 30; F += 2)
      for (int32_t s = 0; s <= 1; ++s)
        out.push_back(r.Man->Eigenvalues(F, s, Hrot, StaticField::ZeroField, F == 10,
                                         TPrintLevel::plNone, nullptr, true, 0, true));
  }
  // Without waiting, most blocks were handed out before they were finished, so the workers have to
  // be idle before any energy is read.
  Worker::WaitNoBusyWorkers({}, 1000);
  size_t k = 0;
  for (int32_t F = h; F <= 30; F += 2)
    for (int32_t s = 0; s <= 1; ++s, ++k) {
      TEigenvalues* e = Block(r.Man, F, s);
      // The pointer handed out early must be the entry that the cache gives now: the worker fills
      // the block in place. The energies are compared for equality, since the thread that does the
      // work must not change the arithmetic.
      EXPECT_EQ(e, out[k]);
      ASSERT_EQ(size_t(e->NBasis), want[k].size()) << F << " " << s;
      for (int32_t i = 1; i <= e->NBasis; ++i)
        EXPECT_EQ(e->GetEnergy(i), want[k][size_t(i - 1)]) << F << " " << s << " " << i;
    }
}

TEST(HamiltonianTest, NonFiniteEnergiesFailAndRecover) {
  TRotorModel r;
  // At J = 200 the factor J(J+1) is 40200, and 1e305 times that is beyond the largest double of
  // about 1.8e308, so the energy becomes infinite.
  r.State->SetParameter(TRotorState::pB, 1e305);
  r.Mol->SetSetting(TMolecule::sJmax, 400);
  ASSERT_EQ(r.Fixup(), nullptr);
  const std::string first = Message([&] { Block(r.Man, 400, 0); });
  EXPECT_NE(first.find("Eigen: eigenvalue 1 is not finite"), std::string::npos) << first;
  // The second request has to fail with the same text. A failed block that stayed in the cache as
  // if finished would answer here with useless energies.
  EXPECT_EQ(Message([&] { Block(r.Man, 400, 0); }), first);
  r.State->SetParameter(TRotorState::pB, 1.0);
  ASSERT_EQ(r.Fixup(), nullptr);
  EXPECT_EQ(Block(r.Man, 400, 0)->GetEnergy(1), 200.0 * 201.0);
}

TEST(HamiltonianTest, FieldLabelAndEmptyListing) {
  TRotorModel r;
  ASSERT_EQ(r.Fixup(), nullptr);
  TStaticFields f = StaticField::ZeroField;
  f.B = 0.5;
  // The angle is set from the start but is shown only once both fields are there, since it
  // describes the angle between them; with the magnetic field alone the label leaves it out.
  f.Angle = 30;
  TEigenvalues mag(r.Man, 0, 0, f, true, nullptr, 0);
  EXPECT_EQ(mag.FieldLabel(), "Magnetic Field = 0.5");
  f.E = 1000;
  TEigenvalues both(r.Man, 0, 0, f, true, nullptr, 0);
  EXPECT_EQ(both.FieldLabel(), "Electric Field = 1000, Magnetic Field = 0.5, Angle = 30");
  TEigenvalues none(r.Man, 0, 0, StaticField::ZeroField, true, nullptr, 0);
  EXPECT_EQ(none.FieldLabel(), "");
  TEigenvalues* e = Block(r.Man, 2, 1);
  LogCapture log;
  // The same block stands on both sides, so the title names it once; the listing test below covers
  // two different blocks, which are written as bra and ket. A null matrix gives "(Empty)" in place
  // of rows.
  e->ShowTransitionMatrix(e, nullptr, "T", 0, true, 0);
  EXPECT_EQ(log.Text(), "T Ground, J = 1, Symmetry = " + r.Mol->BothSymNames(2, 1) + " (Empty)\n");
}

namespace {

// One component |J MJ>|I1 m1>|I2 m2> of a coupled function (doubled).
struct TProduct {
  int32_t J, MJ, m1, m2;
  double c;
};

// |J F1 F M> expanded with J + I1 = F1, F1 + I2 = F.
std::vector<TProduct> Expand(int32_t J, int32_t F1, int32_t F, int32_t M, int32_t I1, int32_t I2) {
  // The sums of the projections leave two free loops: m2 fixes the projection of F1 as M - m2, and
  // m1 then fixes that of J. Example: J = 0, I1 = 2, F1 = 2, I2 = 1, F = M = 3 allows just m2 = 1
  // and m1 = 2, one product with coefficient 1.
  std::vector<TProduct> r;
  for (int32_t m2 = -I2; m2 <= I2; m2 += 2) {
    const int32_t mf1 = M - m2;
    if (std::abs(mf1) > F1) continue;
    const double c2 = NJ::CG(F1, mf1, I2, m2, F, M);
    if (c2 == 0) continue;
    for (int32_t m1 = -I1; m1 <= I1; m1 += 2) {
      const int32_t mj = mf1 - m1;
      if (std::abs(mj) > J) continue;
      const double c1 = NJ::CG(J, mj, I1, m1, F1, mf1);
      if (c1 != 0) r.push_back({J, mj, m1, m2, c1 * c2});
    }
  }
  return r;
}

// <j' m'|T^k_q|j m> without the reduced element (Wigner-Eckart), doubled.
double Geometry(int32_t j2, int32_t m2, int32_t k, int32_t q, int32_t j, int32_t m) {
  // The doubled difference j2 - m2 is even and not negative, so half of it is the exponent of the
  // sign: 3 - 1 = 2 gives exponent 1 and the factor -1. The 3j symbol is zero unless m2 = q + m,
  // which makes the selection rule for the projections.
  const double phase = ((j2 - m2) / 2) % 2 == 0 ? 1 : -1;
  return phase * NJ::ThreeJ(j2, -m2, k, q, j, m);
}

// <a|T^k(J).U^k(I)|b> in the product basis, for the nuclear spin I of the
// nucleus whose projections are m (bra) and mb (ket); R the product of the
// reduced elements.
double ScalarProduct(const TProduct& a, const TProduct& b, int32_t k, int32_t I, int32_t ma,
                     int32_t mb, double R) {
  double s = 0;
  // The ranks are doubled: k = 2 is the magnetic term of rank 1, k = 4 the quadrupole of rank 2. A
  // negative odd q / 2 leaves the remainder -1, which is also not 0, so the sign comes out right
  // on both sides of zero.
  for (int32_t q = -k; q <= k; q += 2) {
    const double phase = (q / 2) % 2 == 0 ? 1 : -1;
    s += phase * Geometry(a.J, a.MJ, k, q, b.J, b.MJ) * Geometry(I, ma, k, -q, I, mb);
  }
  return s * R;
}

} // namespace

TEST(HamiltonianTest, TwoNucleiAgainstTheProductBasis) {
  // The Hamiltonian is checked in a second way that shares no coupling formulas with the engine:
  // both functions are expanded into products of projections, and the operators act there on one
  // spin at a time.
  const int32_t I1 = 2, I2 = 1; // spins 1 and 1/2
  const double a1 = 0.031, a2 = -0.017, eQq = 0.23, eQq2 = 0.041, B = 1.3;
  TRotorModel r;
  r.State->SetParameter(TRotorState::pB, B);
  r.SetNuclei({I1, I2});
  auto* n1 = r.State->NucleusWithSpin(0);
  auto* n2 = r.State->NucleusWithSpin(1);
  n1->SetParameter(TRotorNucleus::pa, a1);
  n1->SetParameter(TRotorNucleus::peQq, eQq);
  n1->SetParameter(TRotorNucleus::peQq2, eQq2);
  n2->SetParameter(TRotorNucleus::pa, a2);
  r.Mol->SetSetting(TMolecule::sJmax, 16);
  ASSERT_EQ(r.Fixup(), nullptr);
  // The root of j(j+1)(2j+1), where j arrives doubled, so j + 1 is already the last factor. For j
  // = 2, a spin of 1, it is sqrt(1 * 2 * 3).
  auto reduced = [](int32_t j) { return std::sqrt(j / 2.0 * (j / 2.0 + 1) * (j + 1)); };
  // The quadrupole constants refer to the nucleus in its stretched state, so this symbol is
  // divided out. It is not zero for spin 1; for a spin of 1/2 it would be, which is why nucleus 2
  // gets no quadrupole here.
  const double u2 = NJ::ThreeJ(I1, -I1, 4, 0, I1, I1);
  int32_t checked = 0, coupledJ = 0;
  for (int32_t F = 1; F <= 11; F += 2)
    for (int32_t sym = 0; sym < 2; ++sym) {
      TEigenvalues e(r.Man, F, sym, StaticField::ZeroField, true, nullptr, 0);
      e.MakeBasis(TBasisOrder::boDefault);
      TEigenvalues::TComplexMatrices H;
      // Factoring is off, so there is one matrix and its rows and columns carry the numbers of the
      // basis functions, even where some of them are not coupled.
      e.MakeHamiltonian(H, false);
      ASSERT_EQ(H.size(), 1u);
      std::vector<std::vector<TProduct>> expanded;
      for (int32_t i = 1; i <= e.NBasis; ++i) {
        TBasisState* b = e.Basis[size_t(i)];
        // The second hyperfine value is stored as a distance from F, so F1 is F minus it. The
        // energies do not depend on M, and M = F keeps the expansion short.
        const int32_t F1 = F - b->HyperfineAt(1);
        expanded.push_back(Expand(b->J, F1, F, F, I1, I2));
      }
      for (int32_t i = 1; i <= e.NBasis; ++i)
        for (int32_t j = 1; j <= e.NBasis; ++j) {
          double ref = 0;
          for (const TProduct& pa : expanded[size_t(i - 1)])
            for (const TProduct& pb : expanded[size_t(j - 1)]) {
              double h = 0;
              const bool sameJ = pa.J == pb.J;
              // Operators on nucleus 1 leave the projection of nucleus 2 alone, so products with
              // different m2 contribute nothing. The term of nucleus 2 below has the same
              // condition on m1.
              if (pa.m2 == pb.m2) {
                if (sameJ && pa.MJ == pb.MJ && pa.m1 == pb.m1) {
                  const double x = pa.J / 2.0 * (pa.J / 2.0 + 1);
                  h += B * x;
                }
                if (sameJ)
                  h += ScalarProduct(pa, pb, 2, I1, pa.m1, pb.m1, a1 * reduced(pa.J) * reduced(I1));
                double R = 0;
                if (sameJ) {
                  // The diagonal quadrupole element is scaled by the symbol of the stretched rotor
                  // state. It is zero for J = 0, where there is no such term, and the test on t
                  // avoids the division.
                  const double t = NJ::ThreeJ(pa.J, -pa.J, 4, 0, pa.J, pa.J);
                  if (t != 0) R = eQq / 4 / (t * u2);
                } else if (std::abs(pa.J - pb.J) == 4) {
                  // A doubled difference of 4 is a change of J by 2. This part is scaled by the
                  // nuclear symbol alone, as the element between two different J has no stretched
                  // value to refer to.
                  R = eQq2 / 4 / u2;
                }
                if (R != 0) h += ScalarProduct(pa, pb, 4, I1, pa.m1, pb.m1, R);
              }
              if (pa.m1 == pb.m1 && sameJ)
                h += ScalarProduct(pa, pb, 2, I2, pa.m2, pb.m2, a2 * reduced(pa.J) * reduced(I2));
              ref += pa.c * pb.c * h;
            }
          EXPECT_NEAR(H[0]->GetRe(i, j), ref, 1e-12 * (1 + std::fabs(ref)))
              << "F=" << F << " sym " << sym << " " << e.Basis[size_t(i)]->BasisLabel() << " | "
              << e.Basis[size_t(j)]->BasisLabel();
          ++checked;
          // Counts the compared elements that really join different J. Without the check on this
          // count the test could pass on blocks in which that term is zero throughout.
          if (e.Basis[size_t(i)]->J != e.Basis[size_t(j)]->J && ref != 0) ++coupledJ;
        }
    }
  EXPECT_GT(checked, 50);
  EXPECT_GT(coupledJ, 10); // the J-changing quadrupole is in the comparison
}

namespace {

// <m|I_q|m'> of one spin (doubled I, m, m') in spherical components.
double SpinComponent(int32_t I, int32_t m, int32_t q, int32_t mp) {
  // The projections are doubled but q is not, so q = 1 raises m by 2. For a spin of 1/2 with mp =
  // -1 the raising element is -sqrt((0.75 + 0.25) / 2) = -0.7071; the minus sign belongs to the
  // spherical component +1.
  const double j = 0.5 * I, x = 0.5 * mp;
  if (q == 0) return m == mp ? x : 0.0;
  if (q == 1) return m == mp + 2 ? -std::sqrt((j * (j + 1) - x * (x + 1)) / 2) : 0.0;
  return m == mp - 2 ? std::sqrt((j * (j + 1) - x * (x - 1)) / 2) : 0.0;
}

// <(s1 s2) I M | [I1 x I2]^2_0 | (s1 s2) I' M> from the product basis
// |m1>|m2> and Clebsch-Gordan coefficients (all doubled).
double CoupledTensor(int32_t s1, int32_t s2, int32_t I, int32_t Ip, int32_t M) {
  double sum = 0;
  for (int32_t m1 = -s1; m1 <= s1; m1 += 2)
    for (int32_t m1p = -s1; m1p <= s1; m1p += 2) {
      // The component 0 of the tensor keeps M, so bra and ket have the same M and the second
      // projection follows from the first on each side.
      const int32_t m2 = M - m1, m2p = M - m1p;
      if (std::abs(m2) > s2 || std::abs(m2p) > s2) continue;
      const double c = NJ::CG(s1, m1, s2, m2, I, M) * NJ::CG(s1, m1p, s2, m2p, Ip, M);
      if (c == 0) continue;
      double t = 0;
      // Couples two vectors to rank 2. The q of one spin is cancelled by -q of the other, and
      // NJ::CG takes doubled values, hence the 2 * q beside the plain q of SpinComponent.
      for (int32_t q = -1; q <= 1; ++q)
        t += NJ::CG(2, 2 * q, 2, -2 * q, 4, 0) * SpinComponent(s1, m1, q, m1p) *
             SpinComponent(s2, m2, -q, m2p);
      sum += c * t;
    }
  return sum;
}

} // namespace

TEST(HamiltonianTest, SpinSpinPairTable) {
  for (auto [s1, s2] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 1}, {2, 2}, {3, 2}}) {
    SCOPED_TRACE(std::to_string(s1) + " " + std::to_string(s2));
    TRotorModel r;
    r.SetNuclei({s1, s2}, {true, false});
    const std::string n1 = r.State->Nucleus(0)->GetName(), n2 = r.State->Nucleus(1)->GetName();
    // The same pair is entered twice, once in each order. Both terms must get the same table,
    // while the chains at the nuclei tell apart which one is named first.
    auto* ab = TMNode::New<TSpinSpin>(r.State);
    ab->SetBraKetName(n1, n2);
    auto* ba = TMNode::New<TSpinSpin>(r.State);
    ba->SetBraKetName(n2, n1);
    ASSERT_EQ(r.Fixup(), nullptr);
    EXPECT_EQ(ab->PairName(), "II");
    EXPECT_EQ(ab->MinPairSpin, std::abs(s1 - s2));
    // The table is indexed by the doubled pair spin minus the smallest one. For spins 3 and 2 the
    // pair spins are 1, 3 and 5, at the offsets 0, 2 and 4, so five rows are needed and the odd
    // ones stay unused.
    ASSERT_EQ(ab->PairTable.size(), size_t(2 * std::min(s1, s2) + 1));
    EXPECT_EQ(ba->PairTable, ab->PairTable);
    for (int32_t I = ab->MinPairSpin; I <= s1 + s2; I += 2)
      for (int32_t Ip = ab->MinPairSpin; Ip <= s1 + s2; Ip += 2) {
        // Wigner-Eckart at the projection where the 3j symbol is largest.
        int32_t best = 0;
        double w = 0;
        // The reduced element is found by dividing by a 3j symbol, so the projection with the
        // largest one is picked; at some projections the symbol vanishes although the element does
        // not.
        for (int32_t M = -std::min(I, Ip); M <= std::min(I, Ip); M += 2)
          if (std::abs(NJ::ThreeJ(I, -M, 4, 0, Ip, M)) > std::abs(w)) {
            w = NJ::ThreeJ(I, -M, 4, 0, Ip, M);
            best = M;
          }
        // If no projection gives a symbol, the triangle rule forbids the element and 0 is
        // expected, as between the pair spins 0 and 1. Otherwise the sign (-1)^(I - M) goes into
        // the divisor.
        const double want =
            w == 0 ? 0.0 : CoupledTensor(s1, s2, I, Ip, best) / (((I - best) / 2) % 2 ? -w : w);
        EXPECT_NEAR(ab->PairElement(I, Ip), want, 1e-12) << I << " " << Ip;
      }
    // Odd offsets hold nothing.
    for (size_t k = 1; k < ab->PairTable.size(); k += 2)
      for (double v : ab->PairTable[k])
        EXPECT_EQ(v, 0.0);
    if (s1 == 1 && s2 == 1) {
      // Pair spins 0 and 1: only the spin-1 entry is non-zero.
      EXPECT_EQ(ab->PairTable[0][0], 0.0);
      EXPECT_EQ(ab->PairTable[0][2], 0.0);
      EXPECT_NE(ab->PairTable[2][2], 0.0);
    }
    // The engine's chains hold both terms for each nucleus.
    auto* w1 = r.State->NucleusWithSpin(0);
    auto* w2 = r.State->NucleusWithSpin(1);
    EXPECT_EQ(w1->BraSpinSpin, ab);
    EXPECT_EQ(w2->BraSpinSpin, ba);
    EXPECT_EQ(w1->KetSpinSpin, ba);
    EXPECT_EQ(w2->KetSpinSpin, ab);
    // Lookups: the first child in either order; by the chains, this nucleus
    // as bra first.
    EXPECT_EQ(r.State->FindSpinSpin(0, 1), ab);
    EXPECT_EQ(r.State->FindSpinSpin(1, 0), ab);
    EXPECT_EQ(w1->FindSpinSpin(w2), ab);
    EXPECT_EQ(w2->FindSpinSpin(w1), ba);
    EXPECT_EQ(w1->FindSpinSpin(w1), nullptr);
    // The rotor kind has no spin-spin class: nothing is created.
    const int32_t children = r.State->Count();
    EXPECT_EQ(r.State->FindSpinSpin(0, 0), nullptr);
    EXPECT_EQ(r.State->Count(), children);
  }
  // Not a coupled pair: AsNext missing on the lower nucleus.
  TRotorModel r;
  r.SetNuclei({1, 1}, {false, false});
  auto* ss = TMNode::New<TSpinSpin>(r.State);
  ss->SetBraKetName(r.State->Nucleus(0)->GetName(), r.State->Nucleus(1)->GetName());
  // Fixup hands the problem back as an object and does not throw. The comparison looks at the
  // start of the message, since the name of the place follows it.
  const std::unique_ptr<Exception> e = r.Fixup();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e->what()).rfind("Nuclear Spin Spin operators must currently connect "
                                         "adjacent nuclei with AsNext set on first in ",
                                         0),
            0u)
      << e->what();
}

TEST(HamiltonianTest, NucleiAcrossStates) {
  TRotorModel r;
  TRotorState* y = r.AddState(r.Man, "Y");
  r.Mol->SetSetting(TMolecule::snNuclei, 3);
  auto nuc = [](TState* s, int32_t k) { return s->NucleusWithSpin(k); };
  // The spin of a nucleus is a property of the molecule: set in one state, it shows up in the
  // other state and in NuclearInfo. Parameters such as pa stay with their own state, as the last
  // check of this test shows.
  nuc(r.State, 1)->SetSetting(TNucleusWithSpin::sSpin, 3);
  EXPECT_EQ(nuc(y, 1)->Spin(), 3);
  EXPECT_EQ(r.Mol->NuclearInfo[1].Spin, 3);
  nuc(y, 1)->SetSetting(TNucleusWithSpin::sSpin, 3); // the same value: nothing moves
  EXPECT_EQ(nuc(r.State, 1)->Spin(), 3);
  // A run of equivalent nuclei shares its parameters.
  r.Mol->SetFlag(TRotorMolecule::sHomonuclear, true);
  TNucleusWithSpin* a = nuc(r.State, 0);
  TNucleusWithSpin* b = nuc(r.State, 1);
  TNucleusWithSpin* c = nuc(r.State, 2);
  a->SetSetting(TNucleusWithSpin::sAsNext, 1);
  b->SetSetting(TNucleusWithSpin::sAsNext, 1);
  // The two marks join the three nuclei into one run, and each nucleus points to the next with the
  // last leading back to the first. Through this ring a value or a float mark set on any of them
  // reaches the others.
  EXPECT_EQ(a->MatchingNucleus(), b);
  EXPECT_EQ(b->MatchingNucleus(), c);
  EXPECT_EQ(c->MatchingNucleus(), a);
  b->SetParameter(TRotorNucleus::pa, 0.25);
  EXPECT_EQ(a->GetParameter(TRotorNucleus::pa), 0.25);
  EXPECT_EQ(c->GetParameter(TRotorNucleus::pa), 0.25);
  a->SetFloating(TRotorNucleus::pa, true);
  EXPECT_TRUE(b->GetFloating(TRotorNucleus::pa));
  EXPECT_TRUE(c->GetFloating(TRotorNucleus::pa));
  // All three nuclei are asked, but the run must appear as a single parameter, entered by its last
  // nucleus. Three entries would make a fit vary one quantity three times.
  TParameters list;
  for (TNucleusWithSpin* n : {a, b, c})
    n->AddNodeParameters(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Node, c);
  EXPECT_EQ(nuc(y, 0)->GetParameter(TRotorNucleus::pa), 0); // another state's own
}

TEST(HamiltonianTest, GlobalShift) {
  TRotorModel r;
  TRotorState* y = r.AddState(r.Man, "Y");
  r.Mol->SetSetting(TMolecule::snNuclei, 2);
  for (TState* s : {static_cast<TState*>(r.State), static_cast<TState*>(y)}) {
    s->NucleusWithSpin(0)->SetParameter(TRotorNucleus::pa, 1);
    s->NucleusWithSpin(1)->SetParameter(TRotorNucleus::pa, 2);
  }
  r.State->NucleusWithSpin(0)->SetName("N");
  r.State->NucleusWithSpin(1)->SetName("Cl");
  r.State->NucleusWithSpin(0)->SetSetting(TNucleusWithSpin::sSpin, 2);
  r.State->NucleusWithSpin(1)->SetSetting(TNucleusWithSpin::sSpin, 3);
  y->AdjustNuclei(false);
  // Moves past either end must change nothing, so they are made first, while the names, spins and
  // constants still have their known order.
  r.State->NucleusWithSpin(0)->GlobalShift(-1); // first up: nothing
  r.State->NucleusWithSpin(1)->GlobalShift(+1); // last down: nothing
  EXPECT_EQ(y->NucleusWithSpin(0)->GetName(), "N");
  EXPECT_EQ(y->NucleusWithSpin(0)->GetParameter(TRotorNucleus::pa), 1);
  // One move swaps the two nuclei in both states at once, with name, spin and constant staying
  // together. A state left behind would disagree with the others about which nucleus is number 0.
  r.State->NucleusWithSpin(0)->GlobalShift(+1);
  for (TState* s : {static_cast<TState*>(r.State), static_cast<TState*>(y)}) {
    EXPECT_EQ(s->NucleusWithSpin(0)->GetName(), "Cl") << s->GetName();
    EXPECT_EQ(s->NucleusWithSpin(1)->GetName(), "N") << s->GetName();
    EXPECT_EQ(s->NucleusWithSpin(0)->GetParameter(TRotorNucleus::pa), 2) << s->GetName();
    EXPECT_EQ(s->NucleusWithSpin(1)->GetParameter(TRotorNucleus::pa), 1) << s->GetName();
    EXPECT_EQ(s->NucleusWithSpin(0)->Spin(), 3) << s->GetName();
    EXPECT_EQ(s->NucleusWithSpin(1)->Spin(), 2) << s->GetName();
  }
  EXPECT_EQ(r.Mol->NuclearInfo[0].Name, "Cl");
  EXPECT_EQ(r.Mol->NuclearInfo[0].Spin, 3);
}

TEST(HamiltonianTest, PopulationParametersFromLevels) {
  TRotorModel r;
  r.State->SetParameter(TRotorState::pB, 2.0);
  r.Mol->SetSetting(TMolecule::sJmax, 8);
  ASSERT_EQ(r.Fixup(), nullptr);
  TSimulation* sim = r.Sim();
  std::vector<double> boltzmann;
  // Population reports trouble through this pointer; it stays null when all values could be worked
  // out, which is checked after both rounds.
  std::unique_ptr<Exception> problem;
  for (int32_t J = 0; J <= 4; ++J)
    boltzmann.push_back(r.Man->Population(Block(r.Man, 2 * J, Sym(2 * J)), 1, sim, problem, 0));
  // Turns the levels into parameters that start with the populations they have now. The second
  // round reads these parameters, so it must give the numbers collected before.
  r.Man->AddAllLevels(nullptr);
  ASSERT_GT(r.Man->NPopulations(), 4);
  // The Fixup after the flag makes the earlier blocks invalid, so the loop below fetches them
  // again.
  r.Man->SetFlag(TManifold::sUsePopParams, true);
  ASSERT_EQ(r.Fixup(), nullptr);
  for (int32_t J = 0; J <= 4; ++J) {
    TEigenvalues* e = Block(r.Man, 2 * J, Sym(2 * J));
    EXPECT_DOUBLE_EQ(r.Man->Population(e, 1, sim, problem, 0), boltzmann[size_t(J)]) << J;
  }
  EXPECT_EQ(problem, nullptr);
  const int32_t i = r.Man->PopulationIndex(2, Sym(2), 1, false);
  ASSERT_GT(i, 0);
  TEigenvalues* e = Block(r.Man, 2, Sym(2));
  EXPECT_EQ(r.Man->HelpOnParameter(i),
            "Population for J=" + r.Man->GetParameterNames(i) + " level:" +
                e->DominantLabel(1, r.Man->QuantumNumberFormat()) + " E= " + FloatToStr(4.0));
  // The help text reads the level from the cache and does not build a block for it. Before this
  // line it can name the level with its energy 2 * 2 = 4; afterwards the same parameter has no
  // level to show.
  r.Man->ClearCache(false);
  EXPECT_EQ(r.Man->HelpOnParameter(i),
            "Population for J=" + r.Man->GetParameterNames(i) + " level (non existent level)");
}

TEST(HamiltonianTest, FirstPerturbationCannotScale) {
  TRotorModel r;
  r.AddState(r.Man, "Y");
  auto* p = AddPerturbation(r, r.Man, "X", "Y", 1);
  // There is nothing before the first perturbation that it could be scaled to. The setting itself
  // is accepted, and the error comes from Fixup, which also names the manifold.
  p->SetSetting(TPerturbation::sScalePrev, 2);
  auto e = r.Fixup();
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->what(), "First perturbation scaled to previous in Ground");
}

TEST(HamiltonianTest, EstimatedUncertaintyOfALevel) {
  TRotorModel r;
  r.State->SetParameter(TRotorState::pB, 1.5);
  r.State->SetParameter(TRotorState::pD, 1e-4);
  r.Mix->SetFlag(TMixture::sShowDerivatives, true);
  ASSERT_EQ(r.Fixup(), nullptr);
  TCorrelations* c = r.Mix->Correlations();
  // The expected value follows the usual propagation of errors, with the two derivatives and the
  // correlation. At J = 7 the parts are 0.056 and -0.006272; as the signs differ, the positive
  // correlation lowers the result to about 0.0525.
  const double sB = 1e-3, sD = 2e-6, rho = 0.6;
  TParameter pb, pd;
  pb.Node = r.State;
  pb.Index = TRotorState::pB;
  pb.StdDev = sB;
  pd.Node = r.State;
  pd.Index = TRotorState::pD;
  pd.StdDev = sD;
  // The estimate finds the derivatives by node and index, so both must match the state above. The
  // matrix stores the part below the diagonal: row 0 is empty and row 1 holds the correlation with
  // parameter 0.
  c->Parameters = {pb, pd};
  c->Matrix = {{}, {rho}};
  const int32_t J = 7;
  TEigenvalues* e = Block(r.Man, 2 * J, Sym(2 * J),
                          TMatElemTypes{TMatElemType::meHrot, TMatElemType::meAllDerivatives});
  const double x = J * (J + 1.0), y = -x * x;
  const double expected = std::sqrt(sB * sB * x * x + sD * sD * y * y + 2 * rho * sB * sD * x * y);
  EXPECT_NEAR(Mixture::EstErr(nullptr, e, -1, 1), expected, 1e-15);
  EXPECT_EQ(Mixture::EstErr(nullptr, nullptr, -1, 1), 0);
}

TEST(HamiltonianTest, SymmetrisedElements) {
  TRotorModel r;
  auto* s = TMNode::New<TRotorSymState>(r.Man);
  s->SetName("S");
  ASSERT_EQ(r.Fixup(), nullptr);
  // Basis functions made by hand, without a block behind them, so signs and phases can be set
  // freely. SymmetrySign is 0 for a plain function and 1 or -1 for a symmetrised one.
  TRotorBasisState a(nullptr, 0, 0, 0), b(nullptr, 0, 0, 0), other(nullptr, 0, 0, 0);
  a.State = b.State = s;
  other.State = r.State;
  a.SymmetrySign = 1;
  b.SymmetrySign = 1;
  // Fills the four elements between the two halves of each function; the first letter is the half
  // of the bra, the second that of the ket.
  auto set = [&](Complex pp, Complex pm, Complex mp, Complex mm) {
    s->Values[0][0] = pp;
    s->Values[0][1] = pm;
    s->Values[1][0] = mp;
    s->Values[1][1] = mm;
  };
  auto element = [&](TSymCheck check) {
    return s->SymmetrizedRotationalMatrixElement(&a, &b, nullptr, 0,
                                                 &TState::CheckedRotationalMatrixElement, check);
  };
  set(1, 0.5, 0.5, 1); // equal halves
  // Half the sum of the four elements: (1 + 0.5 + 0.5 + 1) / 2 = 1.5. With the next set of values
  // the same sum is 0, which needs the check that lets the halves cancel.
  EXPECT_EQ(element(TSymCheck::MustEqual).Re, 1.5);
  set(1, 0.5, -0.5, -1); // equal and opposite halves cancel
  EXPECT_EQ(element(TSymCheck::MayCancel).Re, 0);
  set(1, 0.5, 0.5, 2);
  {
    LogCapture log;
    // The halves now give 1.5 and 2.5. The exception carries the short text, while the log gets
    // the functions, the state and the four elements needed to trace the mismatch.
    EXPECT_EQ(Message([&] { element(TSymCheck::MustEqual); }), "Symmetry mismatch 1");
    const std::string expected = "Symmetry mismatch 1 MustEqual:1,0 2,0 " + a.BasisLabel() + " " +
                                 b.BasisLabel() + " S\n" + Complex(1).Str('i') + "\n" +
                                 Complex(0.5).Str('i') + "\n" + Complex(0.5).Str('i') + "\n" +
                                 Complex(2).Str('i') + "\n";
    EXPECT_EQ(log.Text(), expected);
  }
  // Plain functions: the phase i^(p(B) - p(A)); a purely imaginary result
  // becomes real, a complex one is refused.
  a.SymmetrySign = b.SymmetrySign = 0;
  b.PhaseExponent = 1;
  set(2, 0, 0, 0);
  // The phase is i^1, so the element 2 turns into 2i and is returned as the real number 2. In the
  // next case (1 + i) i = -1 + i keeps both parts and cannot be made real.
  const Complex z = element(TSymCheck::MustEqual);
  EXPECT_EQ(z.Re, 2);
  EXPECT_EQ(z.Im, 0);
  set(Complex(1, 1), 0, 0, 0);
  EXPECT_EQ(Message([&] { element(TSymCheck::MustEqual); }), "Complex matrix element");
  b.PhaseExponent = 0;
  // One symmetrised function against a plain one.
  b.SymmetrySign = -1;
  set(1, 3, 0, 0);
  // One half runs over two elements and the other function has one, so the norm is 1 / sqrt(2).
  // The sign -1 makes it a difference: (1 - 3) * 0.7071 = -1.4142.
  EXPECT_DOUBLE_EQ(element(TSymCheck::MustEqual).Re, (1 - 3) * M_SQRT1_2);
  // Functions of different states give 0.
  EXPECT_EQ(s->MatrixElement(&a, &other, TMatElemType::meHrot).Re, 0);
}

namespace {

// The format has to fit the call: with a width it needs a star, which takes w as an additional
// argument; without one it must not have it.
std::string Fmt(const char* f, double v, int w = 0) {
  char buf[64];
  if (w)
    std::snprintf(buf, sizeof buf, f, w, v);
  else
    std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// Sets text to the right in a field. Text that fills the field or is longer comes back unchanged,
// so wide labels push the columns on and are not cut.
std::string Pad(const std::string& s, size_t w) {
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

} // namespace

TEST(HamiltonianTest, Listings) {
  TRotorModel r;
  TRotorState* y = r.AddState(r.Man, "Y");
  y->SetParameter(TState::pOrigin, 10);
  r.State->SetParameter(TState::pWidth, 0.5);
  ASSERT_EQ(r.Fixup(), nullptr);
  const std::string sym = r.Mol->BothSymNames(2, 1);
  const std::string desc = "Ground, J = 1, Symmetry = " + sym;
  // Two unconnected functions: two blocks, the second listed at offset 1.
  std::string text;
  {
    LogCapture log;
    r.Man->Eigenvalues(2, 1, TMatElemTypes{TMatElemType::meHrot, TMatElemType::meWidth},
                       StaticField::ZeroField, true, TPrintLevel::plEigenVectors, nullptr, true, 0,
                       true);
    text = log.Text();
  }
  // Taken from the cache after the listing, so the labels used for the expected text belong to the
  // very block that was written.
  TEigenvalues* e = Block(r.Man, 2, 1);
  const std::string lx = e->Basis[1]->BasisLabel(), ly = e->Basis[2]->BasisLabel();
  const auto fmt = r.Mix->GetQuantumNumberFormat();
  const std::string sx = e->Basis[1]->StateLabel(fmt), sy = e->Basis[2]->StateLabel(fmt);
  // The label column is as wide as the longest state label and at least 1. The eigenvector columns
  // need the basis label and 4 more places, at least 10 in all.
  const size_t w = std::max<size_t>({1, sx.size(), sy.size()});
  const int cx = int(std::max<size_t>(10, lx.size() + 4)),
            cy = int(std::max<size_t>(10, ly.size() + 4));
  // The indent of w + 28 is the sum of the columns before the vectors: 3 for the number, 1 blank,
  // w + 1 for the label, 13 for the energy and 10 for the width.
  std::string expected = "Eigenvalues for " + desc + "\n" + std::string(w + 28, ' ') +
                         Pad("|" + lx + ">", 10) + Pad("|" + ly + ">", 10) + "\n";
  // At J = 1 with the default B of 1 state X has the energy 2 and Y, 10 higher, has 12. The states
  // do not mix, so the vectors are plain ones and zeros.
  expected += Fmt("%3.0f", 1) + " " + Pad(sx, w + 1) + Fmt("%13.3f", 2) + Fmt("%10.5f", 0.5) +
              Fmt("%*.6f", 1, cx) + Fmt("%*.6f", 0, cy) + "\n";
  expected += Fmt("%3.0f", 2) + " " + Pad(sy, w + 1) + Fmt("%13.3f", 12) + Fmt("%10.5f", 0) +
              Fmt("%*.6f", 0, cx) + Fmt("%*.6f", 1, cy) + "\n\n";
  EXPECT_EQ(text, expected);

  // The block is dropped so that the next request has to build the Hamiltonian again, which is the
  // matrix this print level shows.
  r.Man->ClearCache(false);
  {
    LogCapture log;
    r.Man->Eigenvalues(2, 1, Hrot, StaticField::ZeroField, true, TPrintLevel::plHamiltonian,
                       nullptr, true, 0, true);
    text = log.Text();
  }
  auto matrix = [&](const std::string& title, const std::string& label, double v) {
    // Row labels get the width of "<label|" or at least 4; the value is set to the width of the
    // column title "|label>", so it ends below it.
    const size_t rw = std::max<size_t>(4, label.size() + 2);
    const std::string head = "|" + label + ">";
    return title + " " + desc + "\n" + std::string(rw, ' ') + head + "\n" +
           Pad("<" + label + "|", rw) + MathSup::DToSMA(v, int32_t(head.size()), -1) + "\n\n";
  };
  // The callers' titles end in a blank, and one more follows them.
  expected = "\n" + matrix("Block 1 of Hamiltonian Matrix for ", lx, 2) +
             matrix("Block 2 of Hamiltonian Matrix for ", ly, 12);
  // Compares the start of the log with the two matrices and leaves open what else is written at
  // this level.
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  // Limits and two blocks.
  TComplexMatrix M(2, 2, cmReal);
  M.SetRe(1, 1, 1);
  e = Block(r.Man, 2, 1);
  TEigenvalues* lower = Block(r.Man, 0, 0);
  {
    LogCapture log;
    // The two blocks differ, so the title shows both as bra and ket. The second call limits the
    // output to one row and column, and its title has to say so.
    e->ShowTransitionMatrix(lower, nullptr, "Tx", 0, false, 0);
    e->ShowBasisMatrix(&M, "M", 0, 1);
    text = log.Text();
  }
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Tx <" + desc + "| |Ground, J = 0, Symmetry = " +
                                                     r.Mol->BothSymNames(0, 0) + "> (Empty)\n");
  EXPECT_NE(text.find("M " + desc + " (first 1 rows and columns only)\n"), std::string::npos)
      << text;
}

TEST(HamiltonianTest, MemoryQuestionBeforeTheHamiltonian) {
  TRotorModel r;
  for (int32_t k = 0; k < 40; ++k)
    r.AddState(r.Man, "S" + IntToStr(k));
  ASSERT_EQ(r.Fixup(), nullptr);
  const int64_t limit = Sysinfo::MemoryLimit();
  // In use: just below the limit, so only the block's matrix passes it.
  Sysinfo::SetMemoryLimit(int64_t(1) << 30);
  // Leaves 1000 bytes below the limit. The matrix of the 41 states alone takes 41 * 41 * 8 = 13448
  // bytes, so the question comes when it is about to be made.
  Progress::SetMemoryInUse([] { return (int64_t(1) << 30) - 1000; });
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  // One answer is prepared, a refusal, which ends the build with EAbort. The count of questions
  // asked then shows that the block did not ask twice.
  prompts.Answers = {false};
  // Name and constant are noted before the refused build, to show that leaving it half way through
  // does not change the state.
  const std::string before =
      r.State->GetName() + FloatToStr(r.State->GetParameter(TRotorState::pB));
  {
    LogCapture log;
    EXPECT_THROW(Block(r.Man, 0, 0), EAbort);
  }
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0].rfind("AskYesAbort: Currently using", 0), 0u);
  EXPECT_EQ(r.State->GetName() + FloatToStr(r.State->GetParameter(TRotorState::pB)), before);
  // Memory source, progress and limit are process-wide, so they are set back before the block is
  // asked for again; otherwise the question would come a second time.
  Progress::SetMemoryInUse(nullptr);
  Progress::ResetProgress();
  Sysinfo::SetMemoryLimit(limit);
  // Answered, the block is made on the next request.
  EXPECT_EQ(Block(r.Man, 0, 0)->NBasis, 41);
}

TEST(HamiltonianTest, FindIndex) {
  TRotorModel r;
  TRotorState* y = r.AddState(r.Man, "Y");
  y->SetParameter(TState::pOrigin, 100);
  r.SetNuclei({3});
  r.Mol->SetSetting(TMolecule::sJmax, 20);
  ASSERT_EQ(r.Fixup(), nullptr);
  const auto fmt = TQuantumNumberFormat::qftJ;
  // INT32_MIN stands for a quantum number that is left open, in contrast to real values, among
  // which -1 may occur.
  const int32_t any = INT32_MIN;
  TManifold::TLevelMatch m;
  // F = 5/2, even J: J = 2 and 4 in X and in Y.
  ASSERT_TRUE(r.Man->FindIndex(5, 0, 4, -1, r.State, {}, {}, StaticField::ZeroField, 0, true, false,
                               fmt, m));
  ASSERT_NE(m.Block, nullptr);
  TBasisState* b = m.Block->GetDominantBasisState(m.Level);
  EXPECT_EQ(b->J, 4);
  EXPECT_EQ(b->State, r.State);
  EXPECT_EQ(m.Text, b->StateLabel(fmt));
  EXPECT_EQ(m.Sym1, 0);
  // None, and two.
  EXPECT_FALSE(r.Man->FindIndex(5, 0, 20, -1, r.State, {}, {}, StaticField::ZeroField, 0, true,
                                false, fmt, m));
  // A failed search says how many levels fitted: -1 for none here and -3 for the two found below,
  // that is minus the number less one. The block pointer is cleared, so an earlier match cannot be
  // used by mistake.
  EXPECT_EQ(m.Level, -1);
  EXPECT_EQ(m.Sym1, -1);
  EXPECT_EQ(m.Block, nullptr);
  EXPECT_EQ(m.Text, " 0 matches for " + r.State->UniqueName(false) +
                        " Jtot=" + QuantumNumber::QuantumNumberToStr(5, fmt) + " + J=10");
  // Without a state the same numbers fit a level of X and one of Y. Such a case must not be
  // settled by taking the first of them.
  EXPECT_FALSE(r.Man->FindIndex(5, 0, 4, -1, nullptr, {}, {}, StaticField::ZeroField, 0, true,
                                false, fmt, m));
  EXPECT_EQ(m.Level, -3);
  EXPECT_EQ(m.Sym1, -1); // symmetry 0 complemented
  EXPECT_EQ(m.Sym2, -1);
  EXPECT_EQ(m.Text, " 2 matches for " + r.Man->UniqueName(false) +
                        " Jtot=" + QuantumNumber::QuantumNumberToStr(5, fmt) + " + J=2");
  // Hyperfine values in the failure text: the intermediate reached.
  EXPECT_FALSE(r.Man->FindIndex(5, -1, -1, -1, nullptr, {}, {1}, StaticField::ZeroField, 0, true,
                                false, fmt, m));
  EXPECT_EQ(m.Text.substr(m.Text.find(" Hyperfine")),
            " Hyperfine=(" + QuantumNumber::QuantumNumberToStr(5, fmt) + ")");
  EXPECT_FALSE(r.Man->FindIndex(5, -1, -1, -1, nullptr, {}, {any}, StaticField::ZeroField, 0, true,
                                false, fmt, m));
  EXPECT_EQ(m.Text.find("Hyperfine"), std::string::npos);
  // Without creation a basis-only block answers and is not kept.
  const int32_t count = r.Man->Cache.Count;
  // F = 9/2 has not been asked for yet in this test, so the level has to be found without a stored
  // block. The count of the cache shows that none was left behind.
  ASSERT_TRUE(
      r.Man->FindIndex(9, 0, 8, -1, y, {}, {}, StaticField::ZeroField, 0, false, false, fmt, m));
  EXPECT_EQ(m.Block, nullptr);
  EXPECT_GT(m.Level, 0);
  EXPECT_EQ(r.Man->Cache.Count, count);
  // The rotor functions have no additional quantum numbers, so a value for one is an error and not
  // a search without matches.
  EXPECT_EQ(Message([&] {
              r.Man->FindIndex(5, 0, -1, -1, nullptr, {2}, {}, StaticField::ZeroField, 0, true,
                               false, fmt, m);
            }),
            "Unimplemeted quantum number");
}

TEST(HamiltonianTest, FindStateLabel) {
  // Two states with equal rotor levels: a label without state is unique only
  // through a hyperfine value or the symmetry.
  TRotorModel r;
  TRotorState* y = r.AddState(r.Man, "Y");
  y->SetParameter(TState::pOrigin, 100);
  r.Mol->SetSetting(TMolecule::sJmax, 20);
  ASSERT_EQ(r.Fixup(), nullptr);
  const auto fmt = r.Man->QuantumNumberFormat();
  const int32_t any = INT32_MIN;
  // These three are filled by the search: sym with the symmetry found or its complement, status
  // with the level or the negative count, second with a further symmetry if the matches differ in
  // it.
  int8_t sym = 0, second = 0;
  int16_t status = 0;
  // J = 4 exists in X and Y: two matches, both of symmetry Sym(8).
  std::string text = r.Man->FindStateLabel(8, -1, any, any, {}, StaticField::ZeroField, 0, sym,
                                           status, false, &second);
  EXPECT_EQ(status, -3);
  // The bitwise complement marks the symmetry as belonging to more than one match: Sym(8) is 0, so
  // -1 is returned, the same number as for no match. The status has to be read to tell the two
  // cases apart.
  EXPECT_EQ(sym, ~int8_t(Sym(8)));
  EXPECT_EQ(second, -1);
  EXPECT_EQ(text, " 2 matches for " + r.Man->UniqueName(false) +
                      " Jtot=" + QuantumNumber::QuantumNumberToStr(8, fmt) + " Sym=any");
  // A hyperfine value where the levels have none: no match.
  text = r.Man->FindStateLabel(8, -1, any, any, {1}, StaticField::ZeroField, 0, sym, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(sym, -1);
  // The same search through FindIndex with one state gives the same level.
  TManifold::TLevelMatch m;
  // Naming the state and the symmetry takes away the ambiguity, and the same J now leads to a
  // single level.
  ASSERT_TRUE(r.Man->FindIndex(8, Sym(8), -1, -1, y, {}, {}, StaticField::ZeroField, 0, true, false,
                               fmt, m));
  TBasisState* b = m.Block->GetDominantBasisState(m.Level);
  EXPECT_EQ(b->State, y);
  // A single-state manifold answers the label itself.
  TRotorModel one;
  one.Mol->SetSetting(TMolecule::sJmax, 20);
  ASSERT_EQ(one.Fixup(), nullptr);
  text = one.Man->FindStateLabel(8, Sym(8), any, any, {}, StaticField::ZeroField, 0, sym, status,
                                 false, &second);
  // A positive status is the number of the level within its block and can be passed to
  // GetDominantBasisState as it is.
  ASSERT_GT(status, 0);
  EXPECT_EQ(sym, Sym(8));
  TEigenvalues* e =
      one.Man->Eigenvalues(8, Sym(8), TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField,
                           true, TPrintLevel::plDefault, nullptr, true, 0, false);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetDominantBasisState(status)->J, 8);
  EXPECT_EQ(text, e->GetDominantBasisState(status)->StateLabel(fmt));
  // Listing the candidates writes the header and one label per level.
  {
    // The label found by the earlier call must turn up in the list; the start of the log is
    // compared with the header, so nothing may be written before it.
    LogCapture log;
    one.Man->FindStateLabel(8, Sym(8), any, any, {}, StaticField::ZeroField, 0, sym, status, true);
    EXPECT_EQ(log.Text().rfind("Possible Matches:\n", 0), 0u);
    EXPECT_NE(log.Text().find(text), std::string::npos);
  }
  // A given qtA value reaches the kind, which has none.
  EXPECT_EQ(Message([&] {
              one.Man->FindStateLabel(8, Sym(8), 2, any, {}, StaticField::ZeroField, 0, sym,
                                      status);
            }),
            "Unimplemeted quantum number");
}

TEST(HamiltonianTest, EquivalentPairAgainstTheProductBasis) {
  // J + (I1 + I2 = I) = F for a pair marked AsNext, spins 1/2 and 1.
  const int32_t I1 = 1, I2 = 2;
  // The magnetic constants differ on purpose. With a1 = a2 and no quadrupole the operator would
  // act on the total spin of the pair, and no element would join different pair spins.
  const double a1 = 0.021, a2 = 0.037, eQq = -0.11, B = 0.9;
  TRotorModel r;
  r.State->SetParameter(TRotorState::pB, B);
  r.SetNuclei({I1, I2}, {true, false});
  r.State->NucleusWithSpin(0)->SetParameter(TRotorNucleus::pa, a1);
  r.State->NucleusWithSpin(1)->SetParameter(TRotorNucleus::pa, a2);
  r.State->NucleusWithSpin(1)->SetParameter(TRotorNucleus::peQq, eQq);
  r.Mol->SetSetting(TMolecule::sJmax, 16);
  ASSERT_EQ(r.Fixup(), nullptr);
  auto reduced = [](int32_t j) { return std::sqrt(j / 2.0 * (j / 2.0 + 1) * (j + 1)); };
  const double u2 = NJ::ThreeJ(I2, -I2, 4, 0, I2, I2);
  int32_t checked = 0, mixedPairs = 0;
  for (int32_t F = 1; F <= 9; F += 2)
    for (int32_t sym = 0; sym < 2; ++sym) {
      TEigenvalues e(r.Man, F, sym, StaticField::ZeroField, true, nullptr, 0);
      e.MakeBasis(TBasisOrder::boDefault);
      TEigenvalues::TComplexMatrices H;
      e.MakeHamiltonian(H, false);
      std::vector<std::vector<TProduct>> expanded;
      for (int32_t i = 1; i <= e.NBasis; ++i) {
        TBasisState* b = e.Basis[size_t(i)];
        // In this coupling the first hyperfine value is the pair spin itself. In the test with two
        // separate nuclei the stored value was a distance from F.
        const int32_t I = b->HyperfineAt(0), J = b->J;
        std::vector<TProduct> v;
        for (int32_t mI = -I; mI <= I; mI += 2) {
          const int32_t mj = F - mI;
          if (std::abs(mj) > J) continue;
          const double c = NJ::CG(J, mj, I, mI, F, F);
          if (c == 0) continue;
          for (int32_t m1 = -I1; m1 <= I1; m1 += 2) {
            const int32_t m2 = mI - m1;
            if (std::abs(m2) > I2) continue;
            const double c2 = NJ::CG(I1, m1, I2, m2, I, mI);
            if (c2 != 0) v.push_back({J, mj, m1, m2, c * c2});
          }
        }
        expanded.push_back(v);
      }
      for (int32_t i = 1; i <= e.NBasis; ++i)
        for (int32_t j = 1; j <= e.NBasis; ++j) {
          double ref = 0;
          for (const TProduct& pa : expanded[size_t(i - 1)])
            for (const TProduct& pb : expanded[size_t(j - 1)]) {
              // No constant that changes J is set here, so products with different J have nothing
              // to add.
              if (pa.J != pb.J) continue;
              double h = 0;
              if (pa.m2 == pb.m2) {
                if (pa.MJ == pb.MJ && pa.m1 == pb.m1) h += B * (pa.J / 2.0) * (pa.J / 2.0 + 1);
                h += ScalarProduct(pa, pb, 2, I1, pa.m1, pb.m1, a1 * reduced(pa.J) * reduced(I1));
              }
              if (pa.m1 == pb.m1) {
                h += ScalarProduct(pa, pb, 2, I2, pa.m2, pb.m2, a2 * reduced(pa.J) * reduced(I2));
                // The quadrupole belongs to nucleus 2, the one with spin 1. The symbol t is zero
                // for J = 0, where the term is left out.
                const double t = NJ::ThreeJ(pa.J, -pa.J, 4, 0, pa.J, pa.J);
                if (t != 0) h += ScalarProduct(pa, pb, 4, I2, pa.m2, pb.m2, eQq / 4 / (t * u2));
              }
              ref += pa.c * pb.c * h;
            }
          EXPECT_NEAR(H[0]->GetRe(i, j), ref, 1e-12 * (1 + std::fabs(ref)))
              << "F=" << F << " " << e.Basis[size_t(i)]->BasisLabel() << " | "
              << e.Basis[size_t(j)]->BasisLabel();
          ++checked;
          if (e.Basis[size_t(i)]->HyperfineAt(0) != e.Basis[size_t(j)]->HyperfineAt(0) && ref != 0)
            ++mixedPairs;
        }
    }
  EXPECT_GT(checked, 30);
  EXPECT_GT(mixedPairs, 0); // elements between pair spins 1/2 and 3/2 are compared
}

TEST(HamiltonianTest, EnergiesFirstThenVectors) {
  // A block made for its energies alone and later for its eigenvectors keeps
  // the energies and assigns the levels as a single build would.
  TRotorModel r;
  TRotorState* y = r.AddState(r.Man, "Y");
  TRotorState* z = r.AddState(r.Man, "Z");
  r.State->SetParameter(TState::pOrigin, 7);
  y->SetParameter(TState::pOrigin, 1);
  z->SetParameter(TState::pOrigin, 4);
  AddPerturbation(r, r.Man, "X", "Z", 0.5);
  ASSERT_EQ(r.Fixup(), nullptr);
  // The empty set of types asks for the energies and nothing more. The later request with Hrot
  // completes the same object, so e stays valid and gains its vectors.
  TEigenvalues* e = Block(r.Man, 0, 0, TMatElemTypes{});
  ASSERT_NE(e->Energies, nullptr);
  const double e1 = e->GetEnergy(1), e2 = e->GetEnergy(2), e3 = e->GetEnergy(3);
  std::vector<TState*> first;
  // The states are noted while the block has no full request behind it, to be compared with the
  // assignment after the vectors have been added.
  for (int32_t i = 1; i <= 3; ++i)
    first.push_back(e->GetDominantBasisState(i)->State);
  EXPECT_EQ(Block(r.Man, 0, 0), e);
  ASSERT_NE(e->Vectors, nullptr);
  EXPECT_EQ(e->GetEnergy(1), e1);
  EXPECT_EQ(e->GetEnergy(2), e2);
  EXPECT_EQ(e->GetEnergy(3), e3);
  // Y lies at 1 and has no coupling, so it is the lowest level; X at 7 and Z at 4 are mixed by 0.5
  // but keep their order.
  EXPECT_EQ(first[0], y);
  for (int32_t i = 1; i <= 3; ++i)
    EXPECT_EQ(e->GetDominantBasisState(i)->State, first[size_t(i - 1)]) << i;
}

TEST(HamiltonianTest, WidthFunctionReplacesTheWidth) {
  TRotorModel r;
  r.State->SetParameter(TState::pWidth, 0.5);
  TMNode::New<TRotorWidthFunction>(r.State);
  ASSERT_EQ(r.Fixup(), nullptr);
  const TMatElemTypes widths{TMatElemType::meHrot, TMatElemType::meWidth};
  // The function gives 7 for the level J = 1 and leaves J = 2 to the width parameter of the state,
  // so both ways are covered by one model.
  EXPECT_EQ(Block(r.Man, 2, 1, widths)->Widths->GetValue(1), 7);
  EXPECT_EQ(Block(r.Man, 4, 0, widths)->Widths->GetValue(1), 0.5);
}

TEST(HamiltonianTest, ComplexBlock) {
  TRotorModel r;
  r.Mix->SetFlag(TMixture::sAllowComplex, true);
  auto* s1 = TMNode::New<TRotorSymState>(r.Man);
  s1->SetName("P");
  auto* s2 = TMNode::New<TRotorSymState>(r.Man);
  s2->SetName("Q");
  s2->Values[0][0] = 2;
  // The two couplings are conjugates of each other, which keeps the matrix Hermitian; the
  // perturbation of value 1 brings them into the block.
  s2->Coupling = Complex(0, 0.5);
  s1->Coupling = Complex(0, -0.5);
  AddPerturbation(r, r.Man, "P", "Q", 1);
  r.State->SetParameter(TState::pOrigin, 50); // X stays apart
  ASSERT_EQ(r.Fixup(), nullptr);
  std::string text;
  TEigenvalues* e;
  {
    LogCapture log;
    e = r.Man->Eigenvalues(0, 0, Hrot, StaticField::ZeroField, true, TPrintLevel::plEigenVectors,
                           nullptr, true, 0, true);
    text = log.Text();
  }
  ASSERT_EQ(e->NBasis, 3);
  // The states lie at 0 and 2 and are coupled by an element of size 0.5, so the levels are 1 -
  // 1.1180 and 1 + 1.1180. An imaginary coupling counts with its size, as a real one would.
  const double h = std::sqrt(1 + 0.25);
  EXPECT_NEAR(e->GetEnergy(1), 1 - h, 1e-12);
  EXPECT_NEAR(e->GetEnergy(2), 1 + h, 1e-12);
  EXPECT_NEAR(e->GetEnergy(3), 50, 1e-12);
  ASSERT_NE(e->Vectors, nullptr);
  EXPECT_EQ(e->Vectors->Mode(), cmNComplex); // one interleaved layout from the solver on
  // The eigenvector of level 1: H v = E v with the Hermitian 2 x 2 of P and Q.
  int32_t p = 0, q = 0;
  for (int32_t k = 1; k <= 3; ++k) {
    if (e->Basis[size_t(k)]->State == s1) p = k;
    if (e->Basis[size_t(k)]->State == s2) q = k;
  }
  const Complex vp = e->Vectors->GetValue(p, 1), vq = e->Vectors->GetValue(q, 1);
  // Row P: 0 * vp + <P|H|Q> vq = E vp, <P|H|Q> = conj(0.5i) = -0.5i.
  const Complex lhs = Complex(0, -0.5).Times(vq);
  // Both parts of the row equation are compared. This holds for whatever overall phase the solver
  // gave the vector, since the phase multiplies both sides.
  EXPECT_NEAR(lhs.Re, (1 - h) * vp.Re, 1e-12);
  EXPECT_NEAR(lhs.Im, (1 - h) * vp.Im, 1e-12);
  EXPECT_NE(text.find("  i"), std::string::npos) << text;
}
