// Symmetric-top levels through the engine (blocks built, factored and
// diagonalised) against closed forms derived here: rigid and distorted
// rotor, Coriolis and l-doubling, spin-rotation and spin-spin, widths,
// quadrupole and nuclear spin-rotation; the basis of a block; point-group
// tables, statistical weights and symmetry rules; the molecule node's names,
// conversions and project files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orvante/engine/Interlock.h"
#include "orvante/molecules/symtop/SymT.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/RigidRotor.h"
#include "tests/orvante/RigidRotorMoments.h"
#include "utils/Streams.h"
#include "utils/Vector.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace {

using SymT::TPointGroup;
using L = long double;
// Block uses this as its default request, so a block carries the rotational Hamiltonian alone. The
// width test passes its own list with meWidth added, because the widths must be asked for by name.
const TMatElemTypes Hrot{TMatElemType::meHrot};

// Builds the smallest usable tree: mixture, species, molecule, manifold and one state, each made
// with the one above as its parent. A test sets constants, calls Fix, then asks for blocks. The
// species number indexes the group's table, so for C3v 0 is A1, 1 is A2 and 2 is E.
struct TTop {
  explicit TTop(TPointGroup group = TPointGroup::C3v, int32_t species = 0) {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    Species = TMNode::New<TSpecies>(Mix.get());
    Species->SetName("Sp");
    Mol = TMNode::New<TSymmetricMolecule>(Species);
    Mol->SetName("Top");
    Mol->SetPointGroup(TSymmetricMolecule::sPointGroup, group);
    // With this flag on, a symmetry number depends on J: at J = 1 species 0 becomes 1. Turning it
    // off lets the tests pass and read plain table indexes at each J. It also has to be off for
    // the hyperfine tests, since the fix-up refuses the combination.
    Mol->SetFlag(TMolecule::sJAdjustSym, false);
    Man = TMNode::New<TSymmetricManifold>(Mol);
    Man->SetName("Ground");
    State = TMNode::New<TSymmetricTop>(Man);
    State->SetName("X");
    State->SetSetting(TSymmetricTop::sSymmetry, species);
  }
  void Set(int32_t i, double v) { State->SetParameter(i, v); }
  // FixupProperties hands back an exception object on failure and null on success, so e is
  // dereferenced only when the assertion has failed. A failed ASSERT leaves this function but not
  // the test that called it. Tests that change a constant between two sets of blocks call this
  // again before the second set.
  void Fix() {
    std::unique_ptr<Exception> e = Mix->FixupProperties();
    ASSERT_EQ(e, nullptr) << e->what();
  }
  // J2 is twice the total angular momentum, so J = 3 is passed as 6; with a nuclear spin it is
  // twice F. The pointer is borrowed and must not be deleted. Fetch it again after a change of
  // settings and a Fix, because that drops the cached blocks. Levels are numbered from 1 to
  // NBasis.
  TEigenvalues* Block(int32_t J2, int32_t sym, TMatElemTypes types = Hrot) {
    return Man->Eigenvalues(J2, sym, types, StaticField::ZeroField, true, TPrintLevel::plNone,
                            nullptr, true, 0, true);
  }
  // A block built but not diagonalised, for its basis.
  std::unique_ptr<TEigenvalues> Basis(int32_t J2, int32_t sym) {
    // The caller owns this block, unlike one from Block, but it still refers to Man, so it must be
    // destroyed before the TTop it came from.
    auto b = std::make_unique<TEigenvalues>(Man, J2, sym, StaticField::ZeroField, true, nullptr, 0);
    b->MakeBasis(TBasisOrder::boDefault);
    return b;
  }
  // The one owning member. The raw pointers below refer to nodes inside this tree and become
  // invalid when it is destroyed.
  std::unique_ptr<TMixture> Mix;
  TSpecies* Species;
  TSymmetricMolecule* Mol;
  TSymmetricManifold* Man;
  TSymmetricTop* State;
};

// Takes the same one-based index as the level loops. The result is basis function i, which need
// not be the main function of eigenvalue i; labels that belong to an energy are read with Qno
// instead. The cast is unchecked and holds because these manifolds contain TSymmetricTop states.
TSymmetricTopBasisState* Fn(TEigenvalues* e, int32_t i) {
  return static_cast<TSymmetricTopBasisState*>(e->Basis.at(size_t(i)));
}

// The distortion constants of the closed-form checks.
struct TRotor {
  // The values differ in size and sign, so a mixed-up pair of constants changes the energies. The
  // small ones still count: at J = 20, X is 420, and the LJ term is 1.3e-13 times 420 to the
  // fourth power, about 0.004, far above the relative tolerance of 1e-12 on an energy of several
  // hundred.
  L Origin = 123.25, B = 1.3, C = 2.1, DJ = 3.1e-5, DJK = -2.2e-5, DK = 4.7e-5, HJ = 2.3e-9,
    HJK = -1.7e-9, HKJ = 3.9e-9, HK = 1.1e-9, LJ = 1.3e-13, LJJK = -2.9e-13, LJK = 1.7e-13,
    LKKJ = 2.1e-13, LK = -1.9e-13;
  // Writes the current values into the state, so any swap of B and C must come first. Energy reads
  // the same members, which keeps the model and the expected values in step.
  void Apply(TTop& t) const {
    const std::pair<int32_t, L> v[] = {
        {TState::pOrigin, Origin},  {TSymmetricTop::pB, B},       {TSymmetricTop::pC, C},
        {TSymmetricTop::pDJ, DJ},   {TSymmetricTop::pDJK, DJK},   {TSymmetricTop::pDK, DK},
        {TSymmetricTop::pHJ, HJ},   {TSymmetricTop::pHJK, HJK},   {TSymmetricTop::pHKJ, HKJ},
        {TSymmetricTop::pHK, HK},   {TSymmetricTop::pLJ, LJ},     {TSymmetricTop::pLJJK, LJJK},
        {TSymmetricTop::pLJK, LJK}, {TSymmetricTop::pLKKJ, LKKJ}, {TSymmetricTop::pLK, LK}};
    for (const auto& [i, x] : v)
      t.Set(i, double(x));
  }
  // E(N, K) of the prolate/oblate top with its distortion, X = N(N+1).
  L Energy(int32_t N, int32_t K) const {
    const L X = L(N) * (N + 1), Y = L(K) * K;
    // The node stores doubles, while these members are long double. Rounding each constant to
    // double first, then summing in long double, leaves only the engine's own arithmetic as a
    // difference. Without it, 1.3 here and 1.3 in the node would already disagree beyond double
    // precision.
    auto d = [](L x) { return L(double(x)); }; // the stored doubles
    return d(Origin) + d(B) * X + (d(C) - d(B)) * Y - d(DJ) * X * X - d(DJK) * X * Y -
           d(DK) * Y * Y + d(HJ) * X * X * X + d(HJK) * X * X * Y + d(HKJ) * X * Y * Y +
           d(HK) * Y * Y * Y + d(LJ) * X * X * X * X + d(LJJK) * X * X * X * Y +
           d(LJK) * X * X * Y * Y + d(LKKJ) * X * Y * Y * Y + d(LK) * Y * Y * Y * Y;
  }
};

// Degeneracy of a block's levels: an E species counts twice.
int32_t Weight(TSymmetricMolecule* m, int32_t sym) {
  // A block of an E species holds one of its two components. At J = 1 the |K| = 1 level therefore
  // appears once, in E, and counts as 2; at J = 3 the |K| = 3 level appears once in A1 and once in
  // A2, which also makes 2.
  return m->IsDegenerate(sym) ? 2 : 1;
}

// Copies the bytes by their explicit size, so the result does not depend on a terminating zero in
// the stream's memory.
std::string Saved(TMixture* m) {
  TMemoryStream s;
  m->SaveToStream(s, false, nullptr);
  return std::string(static_cast<const char*>(s.Memory()), size_t(s.GetSize()));
}

// The caller owns the loaded tree. Assigning a new result to the same pointer destroys the earlier
// tree, so node pointers taken from it have to be looked up again.
std::unique_ptr<TMixture> Loaded(const std::string& text) {
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  TMemoryStream s(text);
  m->LoadFromStream(s, "t.ovt", false);
  return m;
}

} // namespace

// ---------------------------------------------------------------------------
// Rotation and distortion

TEST(SymTopTest, RigidRotorWithDistortionInEveryBlock) {
  for (const bool prolate : {true, false}) {
    TTop t;
    TRotor r;
    // As declared, C is larger than B, which makes the top prolate; the swap makes it oblate, with
    // B = 2.1 and C = 1.3. It must happen before Apply and applies to Energy as well.
    if (!prolate) std::swap(r.B, r.C);
    r.Apply(t);
    t.Fix();
    for (int32_t J = 0; J <= 20; ++J) {
      std::map<int32_t, int32_t> count; // |K| -> levels, an E level twice
      for (int32_t s = 0; s <= t.Mol->LastSym(); ++s) {
        TEigenvalues* e = t.Block(2 * J, s);
        int32_t last = -1;
        for (int32_t i = 1; i <= e->NBasis; ++i) {
          // Qno gives doubled values, and for qtA the absolute value of K, so 6 means |K| = 3.
          const int32_t K = e->Qno(i, TQnoType::qtA) / 2;
          const L want = r.Energy(J, K);
          EXPECT_NEAR(e->GetEnergy(i), double(want), 1e-12 * std::fabs(double(want)))
              << J << " " << s << " K=" << K;
          count[K] += Weight(t.Mol, s);
          // The basis lists K in the order of the energies of a rigid top.
          const int32_t k = std::abs(Fn(e, i)->K2) / 2;
          if (i > 1) {
            // The K-dependent part of a rigid top is (C - B)K^2, which rises with |K| for a
            // prolate top and falls for an oblate one. In the E block at J = 3 the functions have
            // K = -1 and K = 2, so the expected order of |K| is 1, 2 for prolate and 2, 1 for
            // oblate.
            EXPECT_TRUE(prolate ? k > last : k < last) << J << " " << s;
          }
          last = k;
        }
      }
      EXPECT_EQ(count[0], 1) << J;
      for (int32_t K = 1; K <= J; ++K)
        EXPECT_EQ(count[K], 2) << J << " K=" << K;
      // The lookups above have already created the keys 0 to J, so the size can exceed J + 1 only
      // if some level carried a |K| greater than J. Missing levels are caught earlier, by their
      // zero counts.
      EXPECT_EQ(int32_t(count.size()), J + 1);
    }
  }
}

TEST(SymTopTest, RigidRotorInOtherGroups) {
  struct TCase {
    TPointGroup Group;
    int32_t Species;
    bool Alternate;
  };
  // C3h runs twice, with and without the alternate basis: the choice of basis functions may change
  // which block a component falls in, but not the energies or the total count.
  for (const TCase c : {TCase{TPointGroup::D3h, 0, false}, TCase{TPointGroup::D6h, 0, false},
                        TCase{TPointGroup::S4, 0, false}, TCase{TPointGroup::C3h, 0, true},
                        TCase{TPointGroup::C3h, 0, false}}) {
    for (const bool prolate : {true, false}) {
      TTop t(c.Group, c.Species);
      t.Mol->SetFlag(TSymmetricMolecule::sAlternateBasis, c.Alternate);
      TRotor r;
      if (!prolate) std::swap(r.B, r.C);
      r.Apply(t);
      t.Fix();
      for (int32_t J = 0; J <= 20; ++J) {
        std::map<int32_t, int32_t> count;
        for (int32_t s = 0; s <= t.Mol->LastSym(); ++s) {
          TEigenvalues* e = t.Block(2 * J, s);
          for (int32_t i = 1; i <= e->NBasis; ++i) {
            const int32_t K = e->Qno(i, TQnoType::qtA) / 2;
            const L want = r.Energy(J, K);
            EXPECT_NEAR(e->GetEnergy(i), double(want), 1e-12 * std::fabs(double(want)))
                << t.Mol->SymName(s) << " J=" << J << " K=" << K;
            count[K] += Weight(t.Mol, s);
          }
        }
        // Every K = 1..J has its two components, K = 0 one.
        EXPECT_EQ(count[0], 1) << int(c.Group) << " J=" << J;
        for (int32_t K = 1; K <= J; ++K)
          EXPECT_EQ(count[K], 2) << J << " K=" << K;
      }
    }
  }
}

TEST(SymTopTest, ElementsOfThePart) {
  TTop t;
  t.Set(TSymmetricTop::pB, 1);
  t.Set(TSymmetricTop::pC, 2);
  t.Fix();
  // HRot takes doubled quantum numbers: N, then K and l of one function, then K and l of the
  // other. With B = 1 and C = 2 the result is 1 * 12 + (2 - 1) * 4 = 16, exact in binary, so
  // equality is used instead of a tolerance.
  EXPECT_EQ(double(t.State->HRot(6, 4, 0, 4, 0)), 16.0); // N = 3, K = 2
  t.Set(TSymmetricTop::pzeta, 0.5);
  // At l = 0 the zeta term vanishes, so this is the plain K = 1 energy. Subtracting it leaves the
  // Coriolis part alone: -2 * 2 * 0.5 * 1 * 1 = -2.
  const L rigid = t.State->HRot(6, 2, 0, 2, 0);
  EXPECT_EQ(double(t.State->HRot(6, 2, 2, 2, 2) - rigid), -2.0); // -2 C zeta K l
}

// Which (K, l) pairs each l-doubling constant joins, on doubled values at
// N = 4 (X = 20).
TEST(SymTopTest, LDoublingSelectionRules) {
  // K and l belong to one side of the element, Kk and lk to the other. The table holds plain
  // values, and the calls double them.
  struct TCase {
    int32_t Param, K, l, Kk, lk;
    double Want;
  };
  const double X = 20;
  // A step of two in K, from 1 to 3, passes through M = 2 and gives the product of two ladder
  // factors, X - M(M+1) = 14 and X - M(M-1) = 18. Half the square root of 252 is about 7.94.
  const double q = 0.5 * std::sqrt((X - 2 * 3) * (X - 2 * 1)); // M = 2
  const TCase cases[] = {
      {TSymmetricTop::pqplus, 1, -1, 3, 1, q},
      {TSymmetricTop::pqplus, 1, -1, 3, -1, 0},
      {TSymmetricTop::pqplus, 1, 1, 3, -1, 0},
      {TSymmetricTop::pqminus, 1, 1, 3, -1, q},
      {TSymmetricTop::pqminus, 1, -1, 3, -1, 0},
      {TSymmetricTop::pqminus, 1, -1, 3, 1, 0},
      {TSymmetricTop::pr, 0, 1, 1, -1, std::sqrt(X)},
      {TSymmetricTop::pr, 0, 1, 1, 1, 0},
      {TSymmetricTop::pr, 0, -1, 1, 1, 0},
  };
  for (const TCase& c : cases) {
    // A fresh top for each case leaves a single l-doubling constant non-zero. The default
    // rotational constants do no harm, because the rigid part is diagonal in K and these elements
    // are not. The zero rows pin the rule for l: qplus raises K and l together by two, while
    // qminus and r lower l by two as K rises.
    TTop t(TPointGroup::C3v, 2);
    t.Set(c.Param, 1);
    t.Fix();
    EXPECT_NEAR(double(t.State->HRot(8, 2 * c.K, 2 * c.l, 2 * c.Kk, 2 * c.lk)), c.Want, 1e-13)
        << t.State->GetParameterNames(c.Param) << " (" << c.K << "," << c.l << ")-(" << c.Kk << ","
        << c.lk << ")";
    // Hermitian: the same element the other way round.
    EXPECT_NEAR(double(t.State->HRot(8, 2 * c.Kk, 2 * c.lk, 2 * c.K, 2 * c.l)), c.Want, 1e-13);
  }
}

// ---------------------------------------------------------------------------
// The basis of a block

TEST(SymTopTest, BasisOfABlock) {
  TTop t;
  t.Fix();
  // Returns the signed K and the symmetry sign of each function: +1 or -1 for the two combinations
  // of K and -K, and 0 where there is no such combination. Sorting makes the comparison
  // independent of the energy order of the basis.
  auto functions = [&](int32_t J2, int32_t sym) {
    std::vector<std::pair<int32_t, int32_t>> r; // (K, s)
    auto b = t.Basis(J2, sym);
    for (int32_t i = 1; i <= b->NBasis; ++i)
      r.push_back({Fn(b.get(), i)->K2 / 2, Fn(b.get(), i)->SymmetrySign});
    std::sort(r.begin(), r.end());
    return r;
  };
  using V = std::vector<std::pair<int32_t, int32_t>>;
  // The three blocks together account for all 2J + 1 = 7 functions at J = 3: one in A1, two in A2,
  // and two in E that count twice. The E functions have K = -1 and K = 2, which are the same
  // number modulo 3.
  EXPECT_EQ(functions(6, 0), (V{{3, 1}}));
  EXPECT_EQ(functions(6, 1), (V{{0, 0}, {3, -1}}));
  EXPECT_EQ(functions(6, 2), (V{{-1, 0}, {2, 0}}));
  // K = 0 goes with A1 for even J.
  EXPECT_EQ(functions(4, 0), (V{{0, 0}}));
  // A block may have no functions at all, and building it must still succeed.
  EXPECT_EQ(functions(4, 1), (V{}));

  t.State->SetSetting(TSymmetricTop::sKmin, 2); // |K| >= 1
  t.Fix();
  EXPECT_EQ(functions(6, 1), (V{{3, -1}}));
  t.State->SetSettingFromStr(TSymmetricTop::sKmin, "all");
  EXPECT_EQ(t.State->GetSetting(TSymmetricTop::sKmin), TSymmetricTop::AllK);
  EXPECT_EQ(t.State->SettingToStr(TSymmetricTop::sKmin), "all");
  // The limits are stored doubled, like the quantum numbers. Both |K| = 3 combinations go, which
  // empties A1 and leaves just K = 0 in A2.
  t.State->SetSetting(TSymmetricTop::sKmax, 4); // |K| <= 2
  t.Fix();
  EXPECT_EQ(functions(6, 1), (V{{0, 0}}));
  EXPECT_EQ(functions(6, 0), (V{}));
  t.State->SetSettingFromStr(TSymmetricTop::sKmax, "all");

  // The weight settings follow the weight sets: sWt0 is the set of A1 and A2, the next one that of
  // E. A set with weight zero contributes no functions, so its block comes out empty instead of
  // holding levels of zero weight.
  t.Mol->SetSetting(TSymmetricMolecule::sWt0 + 1, 0); // the set of E
  t.Fix();
  EXPECT_EQ(functions(6, 2), (V{}));
  TEigenvalues e(t.Man, 6, 2, StaticField::ZeroField, true, nullptr, 0);
  // Calls the state directly, without MakeBasis. The result is the number of functions added, so
  // the excluded E species gives 0 and must leave no component behind, while A1 adds its single K
  // = 3 function.
  EXPECT_EQ(t.State->AddOneJ(&e, 6, 6, 0, 2, std::make_shared<const THyperfineBasis>(), 0), 0);
  EXPECT_EQ(e.NComponents(), 0);
  EXPECT_EQ(t.State->AddOneJ(&e, 6, 6, 0, 0, std::make_shared<const THyperfineBasis>(), 0), 1);
  // The weight and set of the functions of A1.
  EXPECT_EQ(e.Component(0)->StatisticalWeight, 1);
  // Set numbers start at 1, so A1 belongs to set 1 although its weight is the setting sWt0 + 0.
  EXPECT_EQ(e.Component(0)->SpinSpecies, 1);
}

// ---------------------------------------------------------------------------
// A degenerate vibronic state

TEST(SymTopTest, DegenerateStateCoriolisAndLDoubling) {
  const double B = 1.1, C = 1.7, zeta = 0.31, etaJ = 2.1e-4, etaK = -3.3e-4, qplus = 0.013,
               DqJ = 1.1e-5, DqK = -2.3e-5;
  TTop t(TPointGroup::C3v, 2);
  const std::pair<int32_t, double> v[] = {
      {TSymmetricTop::pB, B},       {TSymmetricTop::pC, C},       {TSymmetricTop::pzeta, zeta},
      {TSymmetricTop::petaJ, etaJ}, {TSymmetricTop::petaK, etaK}, {TSymmetricTop::pqplus, qplus},
      {TSymmetricTop::pDqJ, DqJ},   {TSymmetricTop::pDqK, DqK}};
  for (const auto& [i, x] : v)
    t.Set(i, x);
  t.Fix();
  for (int32_t J = 1; J <= 15; ++J) {
    const double X = J * (J + 1.0);
    // The mean energy of the pair (K, l) = (1, 1) and (-1, -1), which are degenerate until
    // l-doubling joins them. At J = 1 this is 2.2 + 0.6 - 1.054, about 1.746, plus the small eta
    // terms.
    const double mid = B * X + (C - B) + (-2 * C * zeta + etaJ * X + etaK);
    // The l-doubling element between K = -1 and K = 1 grows with X, and the two levels lie this
    // far above and below the mean. At J = 1 it is close to 0.5 * 0.013 * 2 = 0.013, so the
    // splitting is about 0.026.
    const double half = 0.5 * (qplus + DqJ * X + 2 * DqK) * X;
    std::vector<double> found;
    // One component falls in A1 and the other in A2. Collecting both and sorting them avoids any
    // assumption about which species lies higher at a given J.
    for (int32_t s = 0; s <= 1; ++s) {
      TEigenvalues* e = t.Block(2 * J, s);
      for (int32_t i = 1; i <= e->NBasis; ++i)
        if (e->Qno(i, TQnoType::qtA) == 2) found.push_back(e->GetEnergy(i));
    }
    ASSERT_EQ(found.size(), 2u) << J;
    std::sort(found.begin(), found.end());
    EXPECT_NEAR(found[0], mid - std::fabs(half), 1e-12 * mid) << J;
    EXPECT_NEAR(found[1], mid + std::fabs(half), 1e-12 * mid) << J;
  }
  // Without l-doubling the (K, l) = (1, -1) level of the E block.
  for (int32_t i : {TSymmetricTop::pqplus, TSymmetricTop::pDqJ, TSymmetricTop::pDqK})
    t.Set(i, 0);
  t.Fix();
  for (int32_t J = 1; J <= 15; ++J) {
    const double X = J * (J + 1.0);
    TEigenvalues* e = t.Block(2 * J, 2);
    int32_t n = 0;
    for (int32_t i = 1; i <= e->NBasis; ++i)
      if (e->Qno(i, TQnoType::qtA) == 2) {
        ++n;
        // qtB carries the doubled l with its sign taken relative to K, here -2 for l opposite to
        // K. The Coriolis and eta terms therefore enter with the opposite sign to the pair above.
        EXPECT_EQ(e->Qno(i, TQnoType::qtB), -2);
        const double want = B * X + (C - B) + 2 * C * zeta - etaJ * X - etaK;
        EXPECT_NEAR(e->GetEnergy(i), want, 1e-12 * want) << J;
      }
    EXPECT_EQ(n, 1) << J;
  }
}

// ---------------------------------------------------------------------------
// Electron spin

namespace {

// The levels of one J of a state: (N, |K|, energy) from the dominant
// functions, all blocks.
struct TLevel {
  int32_t N, K;
  double E;
};
// Gives one entry per eigenvalue, with an E level listed once, not twice. The order is fixed, by
// block and then by index within the block, which lets two calls on the same model be compared
// entry by entry.
std::vector<TLevel> Levels(TTop& t, int32_t J2) {
  std::vector<TLevel> r;
  for (int32_t s = 0; s <= t.Mol->LastSym(); ++s) {
    TEigenvalues* e = t.Block(J2, s);
    for (int32_t i = 1; i <= e->NBasis; ++i)
      r.push_back({e->Qno(i, TQnoType::qtN) / 2, e->Qno(i, TQnoType::qtA) / 2, e->GetEnergy(i)});
  }
  return r;
}

// Contains no origin, so it fits models that leave the state's origin unset.
double Rigid(double B, double C, int32_t N, int32_t K) {
  return B * N * (N + 1.0) + (C - B) * K * K;
}

} // namespace

TEST(SymTopTest, DoubletSpinRotationAndItsDistortion) {
  const double B = 1.4, C = 0.9, eps = 0.031, DsN = 2.3e-5, DsKN = -4.1e-5;
  TTop t;
  t.State->SetSetting(TState::sS, 1);
  t.Set(TSymmetricTop::pB, B);
  t.Set(TSymmetricTop::pC, C);
  t.Set(TSymmetricTop::pebb, eps);
  // Equal constants along and across the axis make the coupling proportional to N.S, which does
  // not mix different N. That is why the closed form holds to rounding here, and not merely to
  // first order.
  t.Set(TSymmetricTop::pecc, eps);
  t.Set(TSymmetricTop::pDsN, DsN);
  t.Set(TSymmetricTop::pDsKN, DsKN);
  t.Fix();
  for (int32_t J2 = 1; J2 <= 31; J2 += 2) {
    int32_t n = 0;
    for (const TLevel& l : Levels(t, J2)) {
      // At N = 0 the expected energy is zero, and a relative tolerance would shrink to zero with
      // it.
      if (l.N == 0) continue;
      const double X = l.N * (l.N + 1.0);
      const double term = eps + DsN * X + DsKN * l.K * l.K;
      const bool f1 = J2 == 2 * l.N + 1;
      // The factor is the value of N.S for spin 1/2: N/2 when J = N + 1/2 and -(N + 1)/2 when J =
      // N - 1/2. For N = 1 these are +0.5 and -1, and weighted by 2J + 1 they cancel: 4 * 0.5 - 2
      // * 1 = 0.
      const double want = Rigid(B, C, l.N, l.K) + (f1 ? 0.5 * l.N : -0.5 * (l.N + 1)) * term;
      EXPECT_NEAR(l.E, want, 1e-12 * std::fabs(want)) << J2 << " N=" << l.N << " K=" << l.K;
      ++n;
    }
    EXPECT_GT(n, 0);
  }
}

TEST(SymTopTest, DoubletAnisotropicSpinRotationToFirstOrder) {
  const double B = 2.0, C = 1.3, ebb = 1.1e-4, ecc = 1.7e-4;
  TTop t;
  t.State->SetSetting(TState::sS, 1);
  t.Set(TSymmetricTop::pB, B);
  t.Set(TSymmetricTop::pC, C);
  t.Set(TSymmetricTop::pebb, ebb);
  t.Set(TSymmetricTop::pecc, ecc);
  t.Fix();
  for (int32_t J2 = 1; J2 <= 21; J2 += 2) {
    const double J = J2 / 2.0;
    for (const TLevel& l : Levels(t, J2)) {
      if (l.N == 0) continue;
      const double X = l.N * (l.N + 1.0);
      // The first factor is the value of N.S, for example 0.5 * (3.75 - 2 - 0.75) = 0.5 at N = 1,
      // J = 3/2. The second is the constant averaged over the rotation; it divides by X, hence the
      // skip of N = 0. Unequal constants mix neighbouring N, but with values near 1e-4 against B =
      // 2 that second-order part stays within the tolerance.
      const double want = Rigid(B, C, l.N, l.K) +
                          0.5 * (J * (J + 1) - X - 0.75) * (ebb + (ecc - ebb) * l.K * l.K / X);
      EXPECT_NEAR(l.E, want, 1e-3 * std::fabs(ecc - ebb)) << J2 << " N=" << l.N << " K=" << l.K;
    }
  }
}

TEST(SymTopTest, TripletSpinSpinAtKZero) {
  const double B = 1.2, C = 0.8, a = 0.071, e = 0.013;
  // At K = 0 the component of N along the axis is zero, so ecc must not move these levels. Running
  // with zero and a non-zero value shows that it has no effect.
  for (const double ecc : {0.0, 0.029}) {
    TTop t;
    t.State->SetSetting(TState::sS, 2);
    t.Set(TSymmetricTop::pB, B);
    t.Set(TSymmetricTop::pC, C);
    t.Set(TSymmetricTop::palpha, a);
    t.Set(TSymmetricTop::pebb, e);
    t.Set(TSymmetricTop::pecc, ecc);
    t.Fix();
    for (int32_t J = 1; J <= 12; ++J) {
      int32_t n = 0;
      for (const TLevel& l : Levels(t, 2 * J))
        if (l.K == 0 && l.N == J) {
          ++n;
          // For S = 1 and N = J the value of N.S is (J(J+1) - J(J+1) - 2)/2 = -1, which gives the
          // term -e. Levels with N = J - 1 and N = J + 1 mix with each other through the spin-spin
          // term and have no such simple form, so the filter leaves them out.
          const double want = Rigid(B, C, J, 0) + a - e;
          EXPECT_NEAR(l.E, want, 1e-12 * want) << J << " ecc=" << ecc;
        }
      EXPECT_EQ(n, 1) << J;
    }
  }
}

TEST(SymTopTest, NoSpinTermsForASingletNoSpinSpinForADoublet) {
  const double B = 1.2, C = 0.8;
  TTop singlet;
  singlet.Set(TSymmetricTop::pB, B);
  singlet.Set(TSymmetricTop::pC, C);
  // The value 0.37 is as large as the rotational constants, so a spin term that leaked into a
  // singlet could not pass as rounding.
  for (int32_t i : {TSymmetricTop::pebb, TSymmetricTop::pecc, TSymmetricTop::palpha,
                    TSymmetricTop::pbeta, TSymmetricTop::pDsN, TSymmetricTop::paeff})
    singlet.Set(i, 0.37);
  singlet.Fix();
  for (int32_t J = 0; J <= 8; ++J)
    for (const TLevel& l : Levels(singlet, 2 * J))
      EXPECT_NEAR(l.E, Rigid(B, C, l.N, l.K), 1e-12 * (1 + l.E)) << J;

  std::vector<double> before, after;
  TTop d;
  d.State->SetSetting(TState::sS, 1);
  d.Set(TSymmetricTop::pB, B);
  d.Set(TSymmetricTop::pC, C);
  d.Set(TSymmetricTop::pebb, 0.02);
  d.Set(TSymmetricTop::pecc, 0.05);
  d.Fix();
  for (int32_t J2 = 1; J2 <= 15; J2 += 2)
    for (const TLevel& l : Levels(d, J2))
      before.push_back(l.E);
  d.Set(TSymmetricTop::palpha, 1);
  // The second fix-up makes the engine take up the new alpha before the levels are computed again.
  // Exact equality is intended below: for S = 1/2 the spin-spin term must add nothing whatever,
  // not just something small.
  d.Fix();
  for (int32_t J2 = 1; J2 <= 15; J2 += 2)
    for (const TLevel& l : Levels(d, J2))
      after.push_back(l.E);
  EXPECT_EQ(before, after);
}

// ---------------------------------------------------------------------------
// Widths

TEST(SymTopTest, JDependentWidths) {
  TTop t;
  const double W = 0.02, wJ = 1.5e-3, wK = -4e-4;
  t.Set(TState::pWidth, W);
  t.Set(TSymmetricTop::pB, 1.3);
  t.Set(TSymmetricTop::pC, 0.7);
  EXPECT_FALSE(t.State->HasWidth() && t.State->GetParameter(TState::pWidth) == 0);
  t.Set(TSymmetricTop::pwJ, wJ);
  t.Set(TSymmetricTop::pwK, wK);
  t.Fix();
  EXPECT_TRUE(t.State->HasWidth());
  EXPECT_TRUE(t.State->MayHaveNegativeWidths());
  // The arguments are doubled, and N(N+1) - K^2 = 6 - 1 = 5, so the width is 0.02 + 0.0075 -
  // 0.0004 = 0.0271.
  EXPECT_DOUBLE_EQ(t.State->HWidth(4, 2, 0, 2, 0), W + 5 * wJ + wK); // N = 2, K = 1
  for (int32_t J = 0; J <= 10; ++J)
    for (int32_t s = 0; s <= 2; ++s) {
      TEigenvalues* e = t.Block(2 * J, s, {TMatElemType::meHrot, TMatElemType::meWidth});
      // An empty block, such as A2 at J = 0, may have no width vector, so the pointer is required
      // only when there are levels.
      ASSERT_TRUE(e->NBasis == 0 || e->Widths) << J << " " << s;
      for (int32_t i = 1; i <= e->NBasis; ++i) {
        const int32_t K = e->Qno(i, TQnoType::qtA) / 2;
        EXPECT_NEAR(e->Widths->GetValue(i), W + wJ * (J * (J + 1.0) - K * K) + wK * K * K, 1e-15)
            << J << " K=" << K;
      }
    }

  TTop u;
  EXPECT_FALSE(u.State->HasWidth());
  // (A NaN cannot be stored: the node keeps the default for it.)
  u.Set(TSymmetricTop::pwJ, 1e-3);
  // A J-dependent term is enough to give the state a width, even though pWidth was not set. Being
  // positive, it does not raise the warning about negative widths, unlike the negative wK above.
  EXPECT_TRUE(u.State->HasWidth());
  EXPECT_FALSE(u.State->MayHaveNegativeWidths());
}

// ---------------------------------------------------------------------------
// Hyperfine structure

namespace {

// A singlet top with one nucleus. I2 is the doubled spin, 3 for I = 3/2. A maxDJ of 0 keeps the
// hyperfine terms diagonal in J, where the closed forms are exact; -1 lets in the terms that mix
// different J.
struct THyperfine {
  double B = 3.0, C = 2.2;
  int32_t I2 = 3;
  THyperfine(double eQq, double Czz, double Cperp, int32_t maxDJ, int32_t spin = 3) : I2(spin) {
    t.Set(TSymmetricTop::pB, B);
    t.Set(TSymmetricTop::pC, C);
    // The nucleus exists only once the molecule's count has been raised, so this comes before
    // Nucleus(0).
    t.Mol->SetSetting(TMolecule::snNuclei, 1);
    Nucleus = dynamic_cast<TsymmetricTopNucleus*>(t.State->Nucleus(0));
    Nucleus->SetSetting(TNucleusWithSpin::sSpin, I2);
    Nucleus->SetSetting(TNucleusWithSpin::sMaxDJ, maxDJ);
    Nucleus->SetParameter(TsymmetricTopNucleus::peQq, eQq);
    Nucleus->SetParameter(TsymmetricTopNucleus::pCzz, Czz);
    Nucleus->SetParameter(TsymmetricTopNucleus::pCperp, Cperp);
    t.Fix();
  }
  // Calls f(J, K, F, shift) for every level whose J is 1..10.
  template <class Fn> void Each(Fn f) {
    // J is a whole number here, so F2 has the parity of I2 and steps by 2. The upper end, 20 + I2,
    // is J = 10 with the largest F; for I = 3/2 the values run 1, 3, ..., 23 and cover each F of J
    // = 1 to 10.
    for (int32_t F2 = I2 % 2; F2 <= 20 + I2; F2 += 2)
      for (int32_t s = 0; s <= t.Mol->LastSym(); ++s) {
        TEigenvalues* e = t.Block(F2, s);
        for (int32_t i = 1; i <= e->NBasis; ++i) {
          const int32_t J2 = e->Qno(i, TQnoType::qtJ);
          // J = 0 is dropped because the closed forms divide by J(J+1). Levels above J = 10 would
          // appear with some of their F values missing.
          if (J2 < 2 || J2 > 20) continue;
          const int32_t K = e->Qno(i, TQnoType::qtA) / 2;
          // Subtracts the rigid energy using the member B, so a test that changes the state's
          // constant must change the member too.
          f(J2 / 2.0, K, F2 / 2.0, e->GetEnergy(i) - Rigid(B, C, J2 / 2, K));
        }
      }
  }
  TTop t;
  TsymmetricTopNucleus* Nucleus;
};

// Needs I > 1/2 and J > 0, or the denominators vanish. For I = 3/2, J = 1, F = 5/2 the value c is
// 8.75 - 3.75 - 2 = 3, and the shift is -0.05 eQq at K = 0 and +0.025 eQq at K = 1.
double Casimir(double eQq, double I, double J, double K, double F) {
  const double c = F * (F + 1) - I * (I + 1) - J * (J + 1);
  return eQq * (3 * K * K / (J * (J + 1)) - 1) * (0.75 * c * (c + 1) - I * (I + 1) * J * (J + 1)) /
         (2 * I * (2 * I - 1) * (2 * J - 1) * (2 * J + 3));
}

// The constant is Cperp at K = 0 and moves towards Czz as K approaches J. For I = 3/2, J = 1, K =
// 1, F = 5/2, c is 3 and the shift is 0.75 (Czz + Cperp). J must be above 0.
double SpinRotation(double Czz, double Cperp, double I, double J, double K, double F) {
  const double c = F * (F + 1) - I * (I + 1) - J * (J + 1);
  return 0.5 * (Cperp + (Czz - Cperp) * K * K / (J * (J + 1))) * c;
}

} // namespace

TEST(SymTopTest, QuadrupoleIsTheCasimirFormula) {
  const double eQq = -0.0437;
  THyperfine h(eQq, 0, 0, 0);
  int32_t n = 0;
  h.Each([&](double J, int32_t K, double F, double shift) {
    EXPECT_NEAR(shift, Casimir(eQq, 1.5, J, K, F), 1e-12) << J << " " << K << " " << F;
    ++n;
  });
  // Guards against an empty loop: with no levels visited, the checks inside the callback would
  // pass without testing anything.
  EXPECT_GT(n, 100);
  // With the J-off-diagonal terms, to first order.
  THyperfine all(eQq, 0, 0, -1);
  all.Each([&](double J, int32_t K, double F, double shift) {
    EXPECT_NEAR(shift, Casimir(eQq, 1.5, J, K, F), 1e-3 * std::fabs(eQq))
        << J << " " << K << " " << F;
  });
}

TEST(SymTopTest, NuclearSpinRotation) {
  const double Czz = 2.3e-3, Cperp = -1.1e-3;
  THyperfine h(0, Czz, Cperp, 0);
  int32_t n = 0;
  h.Each([&](double J, int32_t K, double F, double shift) {
    EXPECT_NEAR(shift, SpinRotation(Czz, Cperp, 1.5, J, K, F), 1e-12) << J << " " << K << " " << F;
    ++n;
  });
  EXPECT_GT(n, 100);
  THyperfine all(0, Czz, Cperp, -1);
  // A larger B widens the gaps between different J and so reduces the second-order part. With B =
  // 30 and J = 10 that part is about 5.3e-6 * 10 / 30 = 1.8e-6, inside the tolerance of 4.6e-6.
  // The member and the parameter must change together, followed by a new fix-up.
  all.B = 30;
  all.t.Set(TSymmetricTop::pB, all.B);
  all.t.Fix();
  all.Each([&](double J, int32_t K, double F, double shift) {
    // The second-order part is of order Czz^2 J / B here.
    EXPECT_NEAR(shift, SpinRotation(Czz, Cperp, 1.5, J, K, F), 2e-3 * std::fabs(Czz))
        << J << " " << K << " " << F;
  });
}

TEST(SymTopTest, SpinHalfHasNoQuadrupoleAndJAdjustedHyperfineIsRefused) {
  // The last argument sets I = 1/2, for which a non-zero eQq must have no effect. The expected
  // shift is written as plain zero because the Casimir formula would divide by 2I - 1 = 0.
  THyperfine h(0.5, 0, 0, -1, 1);
  EXPECT_EQ(h.Nucleus->Z(), 0);
  h.Each([&](double J, int32_t K, double F, double shift) {
    EXPECT_NEAR(shift, 0, 1e-12) << J << " " << K << " " << F;
  });
  EXPECT_TRUE(h.Nucleus->HasIdentical());
  EXPECT_EQ(h.Nucleus->HelpOnParameter(TsymmetricTopNucleus::peQq), "Qudrupole Coupling Constant");

  h.t.Mol->SetFlag(TMolecule::sJAdjustSym, true);
  std::unique_ptr<Exception> e = h.t.Mix->FixupProperties();
  ASSERT_NE(e, nullptr);
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // beginning of the message. The molecule's name is looked for separately.
  EXPECT_EQ(std::string(e->what()).rfind(
                "J adjusted symmetry not implemented for hyperfine structure for ", 0),
            0u)
      << e->what();
  EXPECT_NE(std::string(e->what()).find("Top"), std::string::npos) << e->what();
  // With zero spin there is no hyperfine structure left, and the same flag is accepted.
  h.Nucleus->SetSetting(TNucleusWithSpin::sSpin, 0);
  EXPECT_EQ(h.t.Mix->FixupProperties(), nullptr);
}

// ---------------------------------------------------------------------------
// Point groups and symmetry rules

namespace {

// The species of each statistical-weight set, from the table.
std::vector<std::vector<std::string>> Sets(TPointGroup g) {
  const SymT::TCharacterTable& t = SymT::CharacterTable(g);
  std::vector<std::vector<std::string>> r(size_t(t.NStatWtSets));
  // Set numbers in the table start at 1, hence the subtraction. Within a set the names keep the
  // order of the table, which the expected lists and the set names below rely on.
  for (int32_t i = 0; i < t.NIrreps; ++i)
    r.at(size_t(t.StatWtGroup[size_t(i)] - 1)).push_back(t.Entries[size_t(i)].Name);
  return r;
}

} // namespace

TEST(SymTopTest, StatisticalWeightSetsAndTheirNames) {
  using S = std::vector<std::vector<std::string>>;
  struct TCase {
    TPointGroup Group;
    S Want;
  };
  const TCase cases[] = {
      {TPointGroup::C3v, {{"A1", "A2"}, {"E"}}},
      {TPointGroup::D3h, {{"A1'", "A1\""}, {"A2'", "A2\""}, {"E'", "E\""}}},
      {TPointGroup::D2d, {{"A1", "B1"}, {"A2", "B2"}, {"E"}}},
      {TPointGroup::S12, {{"A", "B"}, {"E1", "E5"}, {"E2", "E4"}, {"E3"}}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Sets(c.Group), c.Want) << int(c.Group);
    const SymT::TCharacterTable& t = SymT::CharacterTable(c.Group);
    for (size_t k = 0; k < c.Want.size(); ++k) {
      std::string name = "wt(";
      for (size_t j = 0; j < c.Want[k].size(); ++j)
        name += (j ? "," : "") + c.Want[k][j];
      EXPECT_EQ(std::string(t.StatWtSetNames[k]), name + ")");
    }
  }
  EXPECT_NO_THROW(SymT::CheckTables());
  // AddG folds its first argument modulo the second into the range around zero whose upper end,
  // half the modulus, is included: 7 modulo 8 gives -1 and -7 modulo 5 gives -2, while 2 modulo 4
  // stays 2.
  EXPECT_EQ(SymT::AddG(-1, 3), -1);
  EXPECT_EQ(SymT::AddG(2, 3), -1);
  EXPECT_EQ(SymT::AddG(2, 4), 2);
  EXPECT_EQ(SymT::AddG(7, 8), -1);
  EXPECT_EQ(SymT::AddG(-7, 5), -2); // C5h folds modulo 5 like every five-fold group
  EXPECT_EQ(SymT::CharacterTable(TPointGroup::C5h).Order, 5);
  EXPECT_EQ(Message([] { SymT::FindIrep(SymT::CharacterTable(TPointGroup::C3v), 2, 0, 0); }),
            "FindIrep");
  // Every group's dipole species and degeneracy indexes, by their names.
  for (int32_t g = 0; g < SymT::NPointGroups; ++g) {
    const SymT::TCharacterTable& t = SymT::CharacterTable(TPointGroup(g));
    // The list of names ends with a null entry directly after the last species.
    EXPECT_EQ(t.IrrepNames[size_t(t.NIrreps)], nullptr);
    for (int32_t i = 0; i < t.NIrreps; ++i) {
      const std::string n = t.Entries[size_t(i)].Name;
      // Derives the index from the name: zero unless it starts with E, the digit after the E if
      // there is one, and otherwise 1. So "E2g" gives 2, and both "E" and "E'" give 1.
      const int32_t want = n[0] != 'E'                                  ? 0
                           : n.size() > 1 && n[1] >= '1' && n[1] <= '9' ? n[1] - '0'
                                                                        : 1;
      EXPECT_EQ(t.DegeneracyIndex[size_t(i)], want) << t.Name << " " << n;
      EXPECT_GE(t.StatWtGroup[size_t(i)], 1);
    }
  }
}

TEST(SymTopTest, DipoleAndVibronicRules) {
  TTop t;
  t.Fix();
  TSymmetricMolecule* m = t.Mol;
  // The overall product must contain A2, the species of the space-fixed dipole. A1 with A2 and E
  // with E satisfy this; the equal non-degenerate pairs and A1 with E do not.
  EXPECT_TRUE(m->DipoleAllowed(0, 1));
  EXPECT_TRUE(m->DipoleAllowed(1, 0));
  EXPECT_TRUE(m->DipoleAllowed(2, 2));
  EXPECT_FALSE(m->DipoleAllowed(0, 0));
  EXPECT_FALSE(m->DipoleAllowed(1, 1));
  EXPECT_FALSE(m->DipoleAllowed(0, 2));

  // Two manifolds, a spherical rank-1 moment between their states.
  auto* up = TMNode::New<TSymmetricManifold>(m);
  up->SetName("Upper");
  auto* a = TMNode::New<TSymmetricTop>(up);
  a->SetName("A");
  auto* group = TMNodePair::New<TRotorMoments>(m, up, t.Man);
  auto* mu = TMNode::New<TSphericalTransitionMoment>(group);
  mu->SetSetting(TSphericalTransitionMoment::sComponent, 0);
  // Ties the moment to its two states by their names, upper first, so both states must be named
  // before this.
  mu->SetBraKetName("A", "X");
  // Sets both species and the component, then fixes up before asking. The answers are 1 for
  // allowed, 2 for forbidden and 0 for undecided. The component is doubled: 0 lies along the axis
  // and joins equal species, while 2 and -2 lie across it and join A1 with E.
  auto verdict = [&](int32_t upper, int32_t lower, int32_t q2) {
    a->SetSetting(TSymmetricTop::sSymmetry, upper);
    t.State->SetSetting(TSymmetricTop::sSymmetry, lower);
    mu->SetSetting(TSphericalTransitionMoment::sComponent, q2);
    t.Fix();
    return m->VibronicallyAllowed(mu);
  };
  EXPECT_EQ(verdict(0, 0, 0), 1);
  EXPECT_EQ(verdict(2, 2, 0), 1);
  EXPECT_EQ(verdict(0, 1, 0), 2);
  EXPECT_EQ(verdict(0, 2, 0), 2);
  EXPECT_EQ(verdict(0, 2, 2), 1);
  EXPECT_EQ(verdict(2, 0, -2), 1);
  EXPECT_EQ(verdict(0, 0, 2), 2);
  t.State->SetSetting(TState::sS, 2); // a triplet below a singlet: undecided
  EXPECT_EQ(verdict(0, 0, 0), 0);
  // Restores the singlet, because the checks of the cached verdict need a band that the vibronic
  // rule can decide.
  t.State->SetSetting(TState::sS, 0);

  // The cached verdict: a forbidden band answers no for every pair.
  verdict(0, 1, 0);
  EXPECT_EQ(mu->AllowedVerdict.load(), 0);
  // The pair A1 and A2 is dipole-allowed in itself, so a refusal here can come only from the
  // vibronic verdict. Asking is what fills the cache: it still read 0 on the line before.
  EXPECT_FALSE(m->Allowed(mu, 0, 1));
  EXPECT_EQ(mu->AllowedVerdict.load(), 2);
  verdict(0, 0, 0); // the fix-up forgets it
  EXPECT_TRUE(m->Allowed(mu, 0, 1));
  EXPECT_FALSE(m->Allowed(mu, 0, 0));
  EXPECT_EQ(mu->AllowedVerdict.load(), 1);

  // Eight threads deciding at once agree.
  t.Fix();
  std::vector<std::thread> threads;
  // Each thread writes its own int, so no lock is needed around the answers; the packed bits of a
  // vector of bool would share storage. The loop index is captured by value because it changes
  // while the threads run.
  std::vector<int> answers(8, -1);
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&, k] { answers[size_t(k)] = m->Allowed(mu, 0, 1) ? 1 : 0; });
  for (std::thread& th : threads)
    th.join();
  EXPECT_EQ(answers, std::vector<int>(8, 1));
  EXPECT_EQ(mu->AllowedVerdict.load(), 1);
}

// ---------------------------------------------------------------------------
// The molecule node

TEST(SymTopTest, JAdjustedSymmetriesAndNames) {
  TTop t;
  t.Mol->SetFlag(TMolecule::sJAdjustSym, true);
  t.Fix();
  TSymmetricMolecule* m = t.Mol;
  // J2 = 2 is J = 1, where an odd J exchanges A1 and A2 and leaves E alone; at J = 2 nothing
  // changes. JDeadjustedSym undoes the exchange, taking 1 back to 0. A species of -1 is shown as
  // "-" in both forms of the name.
  EXPECT_EQ(m->JAdjustedSym(2, 0), 1);
  EXPECT_EQ(m->JAdjustedSym(2, 1), 0);
  EXPECT_EQ(m->JAdjustedSym(2, 2), 2);
  EXPECT_EQ(m->JAdjustedSym(4, 0), 0);
  EXPECT_EQ(m->JAdjustedSymName(2, 0), "A-");
  EXPECT_EQ(m->JAdjustedSymName(2, 1), "A+");
  EXPECT_EQ(m->JAdjustedSymName(0, 0), "A+");
  EXPECT_EQ(m->JAdjustedSymName(0, 1), "A-");
  EXPECT_EQ(m->JAdjustedSymName(2, 2), "E");
  EXPECT_EQ(m->JAdjustedSymName(0, -1), "-");
  EXPECT_EQ(m->SymName(2), "E");
  EXPECT_EQ(m->SymName(-1), "-");
  EXPECT_EQ(m->JDeadjustedSym(2, 1), 0);
  t.Mol->SetFlag(TMolecule::sJAdjustSym, false);
  EXPECT_EQ(m->JAdjustedSym(2, 0), 0);
  EXPECT_EQ(m->JAdjustedSymName(2, 0), "A1");

  // A partial symmetry is a name that stands for several species without being one itself. "A"
  // covers A1 and A2, while "E" is a complete species in C3v but becomes partial in C5v, which has
  // E1 and E2.
  EXPECT_TRUE(m->IsPartialSymmetry("A"));
  EXPECT_FALSE(m->IsPartialSymmetry("E"));
  EXPECT_FALSE(m->IsPartialSymmetry("A1"));
  m->SetPointGroup(TSymmetricMolecule::sPointGroup, TPointGroup::C5v);
  EXPECT_TRUE(m->IsPartialSymmetry("E"));
  EXPECT_EQ(m->QnoInfo(TQnoType::qtA).Name, "|K|");
  EXPECT_EQ(m->QnoInfo(TQnoType::qtB).Name, "Kl");
}

TEST(SymTopTest, SwitchingTheGroupRenamesTheWeights) {
  TTop t;
  TSymmetricMolecule* m = t.Mol;
  EXPECT_EQ(m->GetSettingNames(TSymmetricMolecule::sWt0), "wt(A1,A2)");
  EXPECT_EQ(m->GetSettingNames(TSymmetricMolecule::sWt0 + 1), "wt(E)");
  // C3v has two weight sets, so the settings beyond them are unused and show a placeholder name in
  // brackets.
  EXPECT_EQ(m->GetSettingNames(TSymmetricMolecule::sWt0 + 2), "(Wt2)");
  EXPECT_EQ(m->HelpOnSetting(TSymmetricMolecule::sWt0),
            "Statistical weight for A1,A2 rotational levels.");
  EXPECT_EQ(m->HelpOnSetting(TSymmetricMolecule::sWt0 + 2), "Unused");
  EXPECT_EQ(m->NSpinSpecies, 2);
  // Records the setting index of each notice for the watched node and ignores other nodes. It
  // lives on the stack, so the listener has to be removed before the test ends.
  struct TCounter {
    TMNode* Node;
    std::vector<int32_t> Seen;
    void Changed(TMNode* s, TMNodeChange, int32_t i) {
      if (s == Node) Seen.push_back(i);
    }
  } counter{m, {}};
  const auto listener = OnMNodeChange::Of<&TCounter::Changed>(&counter);
  MNode::AddMNodeNotification(listener, {TMNodeChange::mnPropNameChange});
  m->SetSettingFromStr(TSymmetricMolecule::sPointGroup, "D6h");
  m->SetSettingFromStr(TSymmetricMolecule::sPointGroup, "D6h"); // no change, no notice
  MNode::RemoveMNodeNotification(listener);
  // One entry for two assignments: the second sets the group that is already there, and must not
  // announce a change of names.
  EXPECT_EQ(counter.Seen, std::vector<int32_t>{TSymmetricMolecule::sPointGroup});
  EXPECT_EQ(m->GetPointGroup(), TPointGroup::D6h);
  EXPECT_EQ(m->NSpinSpecies, 6);
  const char* names[] = {"wt(A1g,A1u)", "wt(A2g,A2u)", "wt(B1g,B1u)",
                         "wt(B2g,B2u)", "wt(E1g,E1u)", "wt(E2g,E2u)"};
  for (int32_t k = 0; k < 6; ++k)
    EXPECT_EQ(m->GetSettingNames(TSymmetricMolecule::sWt0 + k), names[k]);
  EXPECT_EQ(m->GetSettingNames(TSymmetricMolecule::sWt0 + 6), "(Wt6)");
  EXPECT_EQ(m->LastSym(), 11);
  EXPECT_EQ(t.Man->NSym(), 12);
  EXPECT_EQ(m->SettingToStr(TSymmetricMolecule::sPointGroup), "D6h");
}

TEST(SymTopTest, CatalogueQuantumNumbers) {
  TTop t;
  t.Fix();
  TSymmetricMolecule* m = t.Mol;
  // Starts from a highest index of zero for each call. The flag tells whether the text was
  // accepted, and the value comes back through v.
  auto convert = [&](const std::string& text, int32_t& v) {
    int32_t maxIndex = 0;
    return m->TryStrToSimpleQuantumNumber(text, v, TQuantumNumberFormat::qftJ, maxIndex, 3);
  };
  int32_t v = 0;
  ASSERT_TRUE(convert("+-3", v));
  // The packed form is (2J + 100000) * 1600, then a sign times 400, a sign times 100 and a label
  // code. A plus counts 1 and a minus 2. For "+-3" that is 160009600 + 400 + 200 = 160010200.
  EXPECT_EQ(v, (6 + 100000) * 1600 + 1 * 400 + 2 * 100 + 0);
  EXPECT_EQ(v, 160010200);
  ASSERT_TRUE(convert("-3E", v));
  // A lone sign uses the place worth 100, so the minus adds 200. The label code is the species
  // index plus one, 3 for E, with 0 left for no label: 160009600 + 200 + 3.
  EXPECT_EQ(v, 160009803);
  v = 17;
  // A third sign and an unknown label are both refused, and a refusal must leave v as it was,
  // which the 17 shows.
  EXPECT_FALSE(convert("+-+3", v));
  EXPECT_FALSE(convert("3Q", v));
  EXPECT_EQ(v, 17);
  ASSERT_TRUE(convert("5", v)); // a plain number stays a plain number
  EXPECT_EQ(v, 10);
  int32_t maxIndex = 1;
  EXPECT_TRUE(m->TryStrToSimpleQuantumNumber("+2A2", v, TQuantumNumberFormat::qftJ, maxIndex, 4));
  // The highest index rises from 1 to the 4 passed as the last argument. In the next call, where
  // that argument is 0, the signed form is refused.
  EXPECT_EQ(maxIndex, 4);
  EXPECT_EQ(v, (4 + 100000) * 1600 + 100 + 2);
  EXPECT_FALSE(m->TryStrToSimpleQuantumNumber("+2", v, TQuantumNumberFormat::qftJ, maxIndex, 0));

  // One line per step of the tidying.
  struct TCase {
    std::string Before, After;
  };
  const TCase cases[] = {
      {"  3  4   A1  12", "  3  4A1  12"},    // the label moves up
      {"  3  4   E   12", "  3  4    12"},    // an E label is blanked
      {"  3  4 +1 E   12", "  3  4     12"},  // "+1" goes
      {"  3  4 -1 E   12", "  3 -4     12"},  // "-1" goes: two blanks, one becomes "-"
      {"  3 14 -1 E   12", "  3 -14     12"}, // one blank before K: "-" is put in
      {"5 -1 E", "-5   "},                    // the blanked label keeps the label width
      {" 12", " 12"},                         // nothing before the numbers
  };
  for (const TCase& c : cases) {
    std::string s = c.Before;
    // Edits the string in place, so the loop works on a copy and can still print the original text
    // when a check fails.
    m->FixSimpleFormat(s);
    EXPECT_EQ(s, c.After) << "[" << c.Before << "]";
  }
}

TEST(SymTopTest, ValidChildrenAndHelp) {
  TTop t;
  TSymmetricMolecule* m = t.Mol;
  // Among the moment classes tried here, the spherical, Cartesian, orbital and quadrupole ones are
  // accepted under this molecule, and the magnetic, spin, rotational and forbidden ones are not.
  // Manifolds are accepted as well.
  EXPECT_TRUE(m->IsValidChildClass(&TSphericalTransitionMoment::StaticClassInfo()));
  EXPECT_TRUE(m->IsValidChildClass(&TCartesianTransitionMoment::StaticClassInfo()));
  EXPECT_TRUE(m->IsValidChildClass(&TOrbitalTransitionMoment::StaticClassInfo()));
  EXPECT_TRUE(m->IsValidChildClass(&TQuadrupoleTransitionMoment::StaticClassInfo()));
  EXPECT_FALSE(m->IsValidChildClass(&TMagneticTransitionMoment::StaticClassInfo()));
  EXPECT_FALSE(m->IsValidChildClass(&TSpinTransitionMoment::StaticClassInfo()));
  EXPECT_FALSE(m->IsValidChildClass(&TRotationalTransitionMoment::StaticClassInfo()));
  EXPECT_FALSE(m->IsValidChildClass(&TForbiddenTransitionMoment::StaticClassInfo()));
  EXPECT_TRUE(m->IsValidChildClass(&TSymmetricManifold::StaticClassInfo()));

  TSymmetricTop* s = t.State;
  EXPECT_EQ(s->HelpOnParameter(TSymmetricTop::pB),
            "Rotational constant perpendicular to symmetry axis.");
  EXPECT_EQ(s->HelpOnParameter(TSymmetricTop::pwJ), "multiplier of <J(J+1)-K^2> for linewidth");
  EXPECT_EQ(s->GetParameterNames(TSymmetricTop::pwJ), "wJ");
  EXPECT_EQ(s->GetParameterNames(TSymmetricTop::pB), "B");
  EXPECT_EQ(s->GetNParameters(), 37);
  EXPECT_EQ(s->HelpOnSetting(TSymmetricTop::sKmin),
            "Minimum |K| to use; \"all\" (default) for no lower limit.");
  EXPECT_TRUE(s->IsSettingQuantum(TSymmetricTop::sKmax));
  EXPECT_EQ(s->SettingToStr(TSymmetricTop::sSymmetry), "A1");
  s->SetSettingFromStr(TSymmetricTop::sSymmetry, "E");
  EXPECT_EQ(s->Symmetry(), 2);
  // A new state takes the default rotational constant, and C = B.
  EXPECT_EQ(s->GetParameter(TSymmetricTop::pB), s->DefaultRotationalConstant());
  EXPECT_EQ(s->GetParameter(TSymmetricTop::pC), s->GetParameter(TSymmetricTop::pB));
  EXPECT_EQ(s->NucleusType(), &TsymmetricTopNucleus::StaticClassInfo());
}

// ---------------------------------------------------------------------------
// Project files

namespace {

// Changes the first match and no later one, which is why an element's opening and closing tags are
// replaced by separate calls. Failing when the text is absent matters: an unchanged file would
// otherwise load normally and make the test pass without trying the variant.
void Replace(std::string& s, const std::string& from, const std::string& to) {
  const size_t p = s.find(from);
  ASSERT_NE(p, std::string::npos) << from << " in " << s;
  s.replace(p, from.size(), to);
}

} // namespace

TEST(SymTopTest, ProjectRoundTripAndOldFiles) {
  TTop t;
  t.State->SetSetting(TState::sS, 1);
  t.State->SetSetting(TSymmetricTop::sKmax, 6);
  // Gives each parameter its own value, so one that was lost or exchanged with another in the file
  // would show. Together with the text comparison below, this covers the whole range from pB up
  // to, but not including, pLast.
  for (int32_t i = TSymmetricTop::pB; i < TSymmetricTop::pLast; ++i)
    t.Set(i, 0.001 * i + 0.5);
  t.Mol->SetSetting(TMolecule::snNuclei, 1);
  auto* n = dynamic_cast<TsymmetricTopNucleus*>(t.State->Nucleus(0));
  ASSERT_NE(n, nullptr);
  n->SetSetting(TNucleusWithSpin::sSpin, 3);
  n->SetParameter(TsymmetricTopNucleus::peQq, 0.25);
  n->SetParameter(TsymmetricTopNucleus::pCperp, 0.125);
  t.Fix();
  const std::string first = Saved(t.Mix.get());
  std::unique_ptr<TMixture> back = Loaded(first);
  std::string again = Saved(back.get());
  Replace(again, " Name=\"t.ovt\"", ""); // the loaded project takes the file's name
  EXPECT_EQ(again, first);
  auto* mol = dynamic_cast<TSymmetricMolecule*>(back->GetSpecies(0)->GetItem(0));
  ASSERT_NE(mol, nullptr);
  auto* s = dynamic_cast<TSymmetricTop*>(mol->GetManifold(0)->GetState(0));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetSetting(TSymmetricTop::sKmax), 6);
  EXPECT_EQ(s->GetSetting(TSymmetricTop::sKmin), TSymmetricTop::AllK);
  EXPECT_EQ(s->GetParameter(TSymmetricTop::palpha), 0.001 * int32_t(TSymmetricTop::palpha) + 0.5);
  ASSERT_NE(dynamic_cast<TsymmetricTopNucleus*>(s->Nucleus(0)), nullptr);
  EXPECT_EQ(s->Nucleus(0)->GetParameter(TsymmetricTopNucleus::peQq), 0.25);

  // The nucleus element as the other spelling writes it.
  std::string other = first;
  // The two spellings differ only in the case of the first letter, and both must load as the same
  // nucleus class with its parameters intact.
  Replace(other, "<symmetricTopNucleus", "<SymmetricTopNucleus");
  Replace(other, "</symmetricTopNucleus>", "</SymmetricTopNucleus>");
  back = Loaded(other);
  mol = dynamic_cast<TSymmetricMolecule*>(back->GetSpecies(0)->GetItem(0));
  s = dynamic_cast<TSymmetricTop*>(mol->GetManifold(0)->GetState(0));
  ASSERT_NE(dynamic_cast<TsymmetricTopNucleus*>(s->Nucleus(0)), nullptr);
  EXPECT_EQ(s->Nucleus(0)->GetParameter(TsymmetricTopNucleus::pCperp), 0.125);

  // The alternate basis in the group's name.
  std::string alt = first;
  Replace(alt, "<SymmetricMolecule", "<SymmetricMolecule PointGroup=\"C3halt\"");
  back = Loaded(alt);
  mol = dynamic_cast<TSymmetricMolecule*>(back->GetSpecies(0)->GetItem(0));
  EXPECT_EQ(mol->GetPointGroup(), TPointGroup::C3h);
  // One name in the file sets two things: the suffix "alt" selects the alternate basis, while the
  // group itself is still C3h. The plain name below must leave the flag off.
  EXPECT_TRUE(mol->AlternateBasis());
  std::string plain = first;
  Replace(plain, "<SymmetricMolecule", "<SymmetricMolecule PointGroup=\"C3h\"");
  back = Loaded(plain);
  mol = dynamic_cast<TSymmetricMolecule*>(back->GetSpecies(0)->GetItem(0));
  EXPECT_EQ(mol->GetPointGroup(), TPointGroup::C3h);
  EXPECT_FALSE(mol->AlternateBasis());
}

TEST(SymTopTest, OldFilesConvertAlphaAndBeta) {
  TTop t;
  t.Set(TSymmetricTop::palpha, 1);
  t.Set(TSymmetricTop::pbeta, 1);
  auto* second = TMNode::New<TSymmetricTop>(t.Man);
  second->SetName("Y");
  second->SetParameter(TSymmetricTop::palpha, 2);
  auto* third = TMNode::New<TSymmetricTop>(t.Man);
  third->SetName("Z");
  const std::string text = Saved(t.Mix.get());
  const size_t v = text.find("Version=\"");
  ASSERT_NE(v, std::string::npos) << text;
  // Skips the nine characters of Version=" to reach the value, and finds the quote that closes it.
  // Replacing just that span turns one saved text into files of different versions.
  const size_t e = text.find('"', v + 9);
  for (const std::string version : {"7.1.323", "7.1.324"}) {
    std::string old = text;
    old.replace(v + 9, e - v - 9, version);
    LogCapture log;
    std::unique_ptr<TMixture> back = Loaded(old);
    auto* man = back->GetSpecies(0)->GetItem(0)->GetItem(0);
    auto* x = dynamic_cast<TSymmetricTop*>(man->GetItem(0));
    auto* y = dynamic_cast<TSymmetricTop*>(man->GetItem(1));
    auto* z = dynamic_cast<TSymmetricTop*>(man->GetItem(2));
    ASSERT_TRUE(x && y && z);
    // The definition changed between these two versions: a file from 7.1.323 has alpha multiplied
    // by the square root of 5 and beta by the square root of 6, and one from 7.1.324 is read as it
    // stands. An alpha of 2 becomes about 4.47.
    const bool converted = version == "7.1.323";
    EXPECT_EQ(x->GetParameter(TSymmetricTop::palpha), converted ? std::sqrt(5.0) : 1.0);
    EXPECT_EQ(x->GetParameter(TSymmetricTop::pbeta), converted ? std::sqrt(6.0) : 1.0);
    EXPECT_EQ(y->GetParameter(TSymmetricTop::palpha), converted ? 2 * std::sqrt(5.0) : 2.0);
    const std::string w = "Warning: definition of alpha and beta has changed; values have been "
                          "changed to reflect this in ";
    // Warnings come once per state and not once per constant: X has both constants set and still
    // gives one. Z has neither and stays silent, so the total is two for three states.
    EXPECT_EQ(log.Count(w), converted ? 2 : 0) << log.Text();
    EXPECT_EQ(log.Count(w + x->UniqueName(false)), converted ? 1 : 0) << log.Text();
    EXPECT_EQ(log.Count(w + z->UniqueName(false)), 0);
  }
}

// The effective spin-orbit term 2 aeff l Sz of a degenerate doublet, to
// first order: <Sz> = K [J(J+1) - N(N+1) - S(S+1)] / (2 N(N+1)).
TEST(SymTopTest, EffectiveSpinOrbitToFirstOrder) {
  const double B = 1.5, C = 1.1, aeff = 1e-3;
  TTop t(TPointGroup::C3v, 2);
  t.State->SetSetting(TState::sS, 1);
  t.Set(TSymmetricTop::pB, B);
  t.Set(TSymmetricTop::pC, C);
  t.Set(TSymmetricTop::paeff, aeff);
  t.Fix();
  int32_t n = 0;
  for (int32_t J2 = 1; J2 <= 21; J2 += 2) {
    const double J = J2 / 2.0;
    for (int32_t s = 0; s <= 2; ++s) {
      TEigenvalues* e = t.Block(J2, s);
      for (int32_t i = 1; i <= e->NBasis; ++i) {
        const int32_t N = e->Qno(i, TQnoType::qtN) / 2, K = e->Qno(i, TQnoType::qtA) / 2;
        if (N == 0) continue;
        const double X = N * (N + 1.0);
        // qtB holds twice l relative to the sign of K, so halving it and multiplying by |K| gives
        // the signed product. At N = K = 1, l along K and J = 3/2, the shift is 2 * aeff * 1 * 1 /
        // 4 = 0.5 aeff.
        const double kl = K * (e->Qno(i, TQnoType::qtB) / 2.0); // K l
        const double want = Rigid(B, C, N, K) + 2 * aeff * kl * (J * (J + 1) - X - 0.75) / (2 * X);
        EXPECT_NEAR(e->GetEnergy(i), want, 1e-2 * aeff) << J2 << " N=" << N << " K=" << K;
        ++n;
      }
    }
  }
  EXPECT_GT(n, 50);
}

// ---------------------------------------------------------------------------
// Threads

TEST(SymTopTest, WorkersGiveTheSerialLevels) {
  // Both runs use this same setup, so any difference between them must come from the threads. It
  // turns on electron spin, l-doubling and a quadrupole nucleus, which gives blocks with many
  // coupled functions.
  auto model = [](TTop& t) {
    t.State->SetSetting(TState::sS, 1);
    const std::pair<int32_t, double> v[] = {
        {TSymmetricTop::pB, 0.9},      {TSymmetricTop::pC, 1.3},       {TSymmetricTop::pzeta, -0.2},
        {TSymmetricTop::pqplus, 0.01}, {TSymmetricTop::pqminus, 3e-3}, {TSymmetricTop::pr, 2e-3},
        {TSymmetricTop::pebb, 0.02},   {TSymmetricTop::pecc, 0.05},    {TSymmetricTop::pDJ, 1e-5}};
    for (const auto& [i, x] : v)
      t.Set(i, x);
    t.Mol->SetSetting(TMolecule::snNuclei, 1);
    TNucleus* n = t.State->Nucleus(0);
    n->SetSetting(TNucleusWithSpin::sSpin, 3);
    n->SetParameter(TsymmetricTopNucleus::peQq, 0.03);
    n->SetParameter(TsymmetricTopNucleus::pCzz, 1e-3);
    t.Fix();
  };
  // S = 1/2 and I = 3/2 add to whole numbers, so the doubled F is even and starts at 0.
  const int32_t F0 = 0;
  std::vector<std::vector<double>> want;
  {
    // The reference levels are computed before the pool starts. The values are copied out, because
    // this top and its blocks are gone at the end of the scope.
    TTop t(TPointGroup::C3v, 2);
    model(t);
    for (int32_t F = F0; F <= 62; F += 2)
      for (int32_t s = 0; s <= 2; ++s) {
        TEigenvalues* e = t.Block(F, s);
        std::vector<double> v;
        for (int32_t i = 1; i <= e->NBasis; ++i)
          v.push_back(e->GetEnergy(i));
        want.push_back(v);
      }
  }
  // Stops the workers in its destructor, so the pool is shut down even when a failed ASSERT leaves
  // the test early. Otherwise later tests would run with workers still active.
  struct TPool {
    TPool() { Worker::StartWorkers(8, &TInterlockedWorker::Create); }
    ~TPool() { Worker::StartWorkers(0); }
  } pool;
  TTop t(TPointGroup::C3v, 2);
  model(t);
  // Sets up the cache's lock before the batch starts, while no worker is using this manifold.
  t.Man->Cache.Lock().SetupLock();
  {
    // The batch ends with this scope, before the wait below. The results of the calls are not used
    // here; the blocks are asked for again once the workers are idle.
    Interlock::TBatch batch(4);
    for (int32_t F = F0; F <= 62; F += 2)
      for (int32_t s = 0; s <= 2; ++s)
        t.Man->Eigenvalues(F, s, Hrot, StaticField::ZeroField, false, TPrintLevel::plNone, nullptr,
                           true, 0, true);
  }
  Worker::WaitNoBusyWorkers({}, 600000);
  // k counts the blocks in the order in which the reference was filled, F outside and species
  // inside, so the two pairs of loops must stay alike.
  size_t k = 0;
  for (int32_t F = F0; F <= 62; F += 2)
    for (int32_t s = 0; s <= 2; ++s, ++k) {
      TEigenvalues* e = t.Block(F, s);
      ASSERT_EQ(size_t(e->NBasis), want[k].size()) << F << " " << s;
      for (int32_t i = 1; i <= e->NBasis; ++i)
        EXPECT_EQ(e->GetEnergy(i), want[k][size_t(i - 1)]) << F << " " << s << " " << i;
    }
}

TEST(SymTopTest, LevelLabels) {
  TTop t;
  t.Fix();
  TEigenvalues* e = t.Block(6, 0); // J = 3, A1: K = 3 only
  ASSERT_EQ(e->NBasis, 1);
  EXPECT_EQ(Fn(e, 1)->StateLabel(TQuantumNumberFormat::qftJ), "X  3  3 A1");
  EXPECT_EQ(Fn(e, 1)->StateLabelKey(), "Name J K (kl) Sym");
  EXPECT_EQ(Fn(e, 1)->Qno(TQnoType::qtB), 0);

  TTop d(TPointGroup::C3v, 2);
  d.Fix();
  TEigenvalues* b = d.Block(6, 2);
  bool seen = false;
  for (int32_t i = 1; i <= b->NBasis; ++i) {
    TSymmetricTopBasisState* f = Fn(b, i);
    // The function with K = 1 and l = -1, in doubled values. The flag proves that the block held
    // it, since without a match the label checks would never run.
    if (f->K2 == 2 && f->L2 == -2) {
      seen = true;
      EXPECT_EQ(f->StateLabel(TQuantumNumberFormat::qftJ), "X  3  1-1 E ");
      EXPECT_EQ(f->Qno(TQnoType::qtB), -2);
      EXPECT_EQ(f->Qno(TQnoType::qtA), 2);
    }
  }
  EXPECT_TRUE(seen);
  d.Mol->SetFlag(TSymmetricMolecule::sCompactKLabels, true);
  d.Mol->SetSymmetryLabels(TSymmetricMolecule::sSymmetryLabels, SymT::TSymmetryLabels::Always);
  d.Fix(); // the change of settings dropped the cached blocks
  // The fix-up has invalidated the earlier pointer, so the block is fetched again before its
  // labels are read. In the compact form l is cut to its sign, and "1-1" becomes "1-".
  b = d.Block(6, 2);
  for (int32_t i = 1; i <= b->NBasis; ++i) {
    if (Fn(b, i)->K2 == 2 && Fn(b, i)->L2 == -2) {
      EXPECT_EQ(Fn(b, i)->StateLabel(TQuantumNumberFormat::qftJ), "X  3  1-E ");
    }
  }
}
