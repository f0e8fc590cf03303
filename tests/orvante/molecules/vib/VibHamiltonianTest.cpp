// Vibronic levels from the engine's blocks against closed forms: term
// values, the linear-molecule pair rule, spin-orbit, spin-spin and o-type
// doubling, Renner-Teller structure, and Fermi resonance (exact two-level
// form and a dense matrix written here).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/Jacobi.h"
#include "tests/orvante/molecules/vib/VibModel.h"

namespace {

using Vib::TPointGroup;
using Vib::TVibrationalOperator;
using VibTest::Fn;
using VibTest::TModel;

// Harmonic-oscillator elements of q and q² written out.
double Q1(int32_t v, int32_t w) {
  // Elements of the dimensionless q join neighbouring v only, and the larger v sits under the
  // root: Q1(1, 0) = √(1/2) ≈ 0.7071.
  if (v == w + 1) return std::sqrt(v / 2.0);
  if (w == v + 1) return std::sqrt(w / 2.0);
  return 0;
}
// Using the smaller of the two quanta keeps the matrix symmetric: Q2(0, 2) = Q2(2, 0) = √2 / 2 ≈
// 0.7071. On the diagonal q² gives v + 1/2.
double Q2(int32_t v, int32_t w) {
  if (v == w) return v + 0.5;
  const int32_t lo = std::min(v, w);
  if (std::abs(v - w) == 2) return std::sqrt((lo + 1.0) * (lo + 2.0)) / 2;
  return 0;
}

// Both lists are taken by value because they are sorted here, so callers may pool levels from
// several blocks in any order. The size assertion guards the indexing below, but it leaves only
// this helper, and the calling test goes on.
void ExpectLevels(std::vector<double> got, std::vector<double> want, double tol = 1e-9) {
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], tol) << i;
}

} // namespace

TEST(VibHamiltonian, TermValuesOfOneModeAndADegenerateMode) {
  const double w = 1000, x = -5, y = 0.25, z = -0.0125, origin = 20;
  {
    TModel m(TPointGroup::C1, 1);
    TElectronicState* s = m.AddState("X");
    s->SetParameter(TState::pOrigin, origin);
    TModel::SetMode(s, 0, 2, {w, x});
    m.Fixup();
    const std::vector<double> e = m.Levels(0, 0);
    ASSERT_EQ(e.size(), 3u);
    // For v = 1 the term is 1000 · 1.5 − 5 · 2.25 = 1488.75, above the origin. In the differences
    // below the origin cancels and x is multiplied by 2.25 − 0.25 = 2 and 6.25 − 0.25 = 6.
    EXPECT_NEAR(e[1], origin + 1488.75, 1e-9);
    EXPECT_NEAR(e[1] - e[0], w + 2 * x, 1e-9);
    EXPECT_NEAR(e[2] - e[0], 2 * w + 6 * x, 1e-9);
    // The estimate has to include the zero-point term: 20 + 500 − 1.25 = 518.75.
    EXPECT_NEAR(s->EstimatedStateOrigin(), e[0], 1e-9);
  }
  {
    TModel m(TPointGroup::C1, 1);
    TElectronicState* s = m.AddState("X");
    s->SetParameter(TState::pOrigin, origin);
    TModel::SetMode(s, 0, 4, {w, x, y, z});
    m.Fixup();
    std::vector<double> want;
    for (int v = 0; v <= 4; ++v) {
      const double t = v + 0.5;
      want.push_back(origin + w * t + x * t * t + y * t * t * t + z * t * t * t * t);
    }
    ExpectLevels(m.Levels(0, 0), want);
  }
  {
    // A Π mode of a linear molecule: v = 1, l = 1 lies at 2ω + gll.
    TModel m(TPointGroup::CInfinityv, 1);
    TElectronicState* s = m.AddState("X");
    s->Mode(0)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
    // The fifth constant multiplies l². A doubly degenerate mode has the vibrational term ω(v +
    // 1), hence 2ω at v = 1.
    TModel::SetMode(s, 0, 1, {w, 0, 0, 0, 2});
    m.Fixup();
    ExpectLevels(m.Levels(0, 2), {2 * w + 2});
  }
}

TEST(VibHamiltonian, LinearPairRuleAndBlocks) {
  const double w = 700, g = 3;
  {
    TModel m(TPointGroup::CInfinityv, 1);
    TElectronicState* s = m.AddState("X");
    s->Mode(0)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
    TModel::SetMode(s, 0, 2, {w, 0, 0, 0, g});
    m.Fixup();
    // With vMax 2 the functions with l = 0 are v = 0 and v = 2. They have no partner of opposite
    // l, so their symmetry sign is 0. Basis functions are numbered from 1.
    TEigenvalues* sig = m.Block(0, 0);
    ASSERT_EQ(sig->NBasis, 2);
    std::vector<std::vector<int32_t>> q;
    for (int32_t i = 1; i <= 2; ++i) {
      q.push_back(Fn(sig, i)->Qnos);
      EXPECT_EQ(Fn(sig, i)->SymmetrySign, 0);
    }
    std::sort(q.begin(), q.end());
    EXPECT_EQ(q, (std::vector<std::vector<int32_t>>{{0, 0}, {2, 0}}));
    TEigenvalues* pi = m.Block(0, 2);
    ASSERT_EQ(pi->NBasis, 1);
    EXPECT_EQ(Fn(pi, 1)->Qnos, (std::vector<int32_t>{1, 1}));
    // One function stands for both l = +1 and l = −1, hence the weight of 2.
    EXPECT_EQ(pi->Basis[1]->StatisticalWeight, 2);
    TEigenvalues* delta = m.Block(0, 3);
    ASSERT_EQ(delta->NBasis, 1);
    EXPECT_EQ(Fn(delta, 1)->Qnos, (std::vector<int32_t>{2, 2}));
    // Both levels have v = 2, so the vibrational term cancels and g(2² − 0²) = 12 remains. Level 2
    // of the Σ block is its upper one.
    EXPECT_NEAR(delta->GetEnergy(1) - sig->GetEnergy(2), 4 * g, 1e-9);
    EXPECT_EQ(m.Block(0, 1)->NBasis, 0);
    // J = 1/2 builds, J = 1 adds nothing.
    EXPECT_EQ(m.Block(1, 0)->NBasis, 2);
    EXPECT_EQ(m.Block(2, 0)->NBasis, 0);
  }
  {
    // Two Π modes at v = 1: (+1, −1) is skipped, (−1, +1) gives Σ⁺ and Σ⁻.
    TModel m(TPointGroup::CInfinityv, 2);
    TElectronicState* s = m.AddState("X");
    for (int32_t i = 0; i < 2; ++i) {
      s->Mode(i)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
      // The last argument is vMin, so v = 1 is the single value each mode takes and one pair of l
      // values with sum zero remains.
      TModel::SetMode(s, i, 1, {w + 100 * i}, 1);
    }
    m.Fixup();
    for (int32_t sym = 0; sym < 2; ++sym) {
      TEigenvalues* e = m.Block(0, sym);
      ASSERT_EQ(e->NBasis, 1) << sym;
      EXPECT_EQ(Fn(e, 1)->Qnos, (std::vector<int32_t>{1, 1, -1, 1})) << sym;
      // The quanta are identical in the two blocks, so the sign alone tells the Σ⁺ combination
      // from the Σ⁻ one.
      EXPECT_EQ(Fn(e, 1)->SymmetrySign, sym == 0 ? 1 : -1);
      // A mode with vMin 1 still counts its v = 0 in the level number.
      EXPECT_EQ(Fn(e, 1)->VibLevel, 4);
    }
  }
}

TEST(VibHamiltonian, SpinOrbitSpinSpinAndOTypeDoubling) {
  {
    // ²Π, A = 100: Ω = 3/2 at +50, Ω = ½ at −50 about the vibrational term.
    TModel m(TPointGroup::CInfinityv, 1);
    TElectronicState* s = m.AddState("X", 2, 1);
    s->SetParameter(TElectronicState::pA, 100);
    // With vMax 0 the vibrational term is 500 for every function, and the spin-orbit energy ±A/2
    // puts the levels at 450 and 550.
    TModel::SetMode(s, 0, 0, {1000});
    m.Fixup();
    std::vector<double> all;
    for (int32_t sym = 0; sym <= 3; ++sym)
      for (double e : m.Levels(1, sym))
        all.push_back(e);
    ExpectLevels(all, {450, 550});
    ExpectLevels(m.Levels(1, 0), {450});
    ExpectLevels(m.Levels(1, 1), {550});
    // The estimate follows the lowest spin component, 450, rather than the bare zero-point term of
    // 500.
    EXPECT_NEAR(s->EstimatedStateOrigin(), 450, 1e-12);
  }
  {
    // A ³Π state without modes leaves just the spin terms. The spin-spin part is (2λ/3)(3Σ² − 2),
    // which is 8 for Σ = ±1 and −16 for Σ = 0, so Ω = 2 lies at 108 and Ω = 1 at −16.
    const double A = 100, lambda = 12, o = 4;
    TModel m(TPointGroup::CInfinityv, 0);
    TElectronicState* s = m.AddState("X", 2, 2);
    s->SetParameter(TElectronicState::pA, A);
    s->SetParameter(TElectronicState::pLambdaSS, lambda);
    s->SetParameter(TElectronicState::po, o);
    m.Fixup();
    ExpectLevels(m.Levels(0, 3), {A + 2 * lambda / 3});
    ExpectLevels(m.Levels(0, 2), {-4 * lambda / 3});
    std::vector<double> zero = m.Levels(0, 0);
    for (double e : m.Levels(0, 1))
      zero.push_back(e);
    // The two Ω = 0 levels, −96 and −88, lie in blocks 0 and 1. They are pooled, so the test does
    // not fix which block holds which.
    ExpectLevels(zero, {-A + 2 * lambda / 3 - o, -A + 2 * lambda / 3 + o});
  }
}

TEST(VibHamiltonian, RennerTellerClosedForm) {
  const double w = 800, eps = 0.1;
  TModel m(TPointGroup::CInfinityv, 1);
  TElectronicState* s = m.AddState("X", 2);
  s->Mode(0)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
  TModel::SetMode(s, 0, 1, {w, 0, 0, 0, 0, eps});
  m.Fixup();
  // Here v = 0, and the partner with reversed Λ would need l = 2, beyond vMax 1. The Δ level
  // likewise would need l = 3. Both therefore stay unshifted, while the Σ pair at v = 1 splits to
  // 1599.8 and 1600.2.
  ExpectLevels(m.Levels(0, 2), {w});
  ExpectLevels(m.Levels(0, 3), {2 * w});
  std::vector<double> sigma = m.Levels(0, 0);
  for (double e : m.Levels(0, 1))
    sigma.push_back(e);
  ExpectLevels(sigma, {2 * w - 2 * eps, 2 * w + 2 * eps});

  // Equal signed l, different v of the degenerate mode: no element.
  TVibrationalBasisState a(nullptr, 0, 0, 2), b(nullptr, 0, 0, 2);
  // These functions are built by hand rather than by a block, so their state has to be set before
  // the element is asked for.
  a.State = b.State = s;
  a.Qnos = {0, 0, 2, 2};
  b.Qnos = {1, 0, -2, -2};
  EXPECT_EQ(s->VibronicElement(a, b, 1, 1), 0.0);
}

TEST(VibHamiltonian, FermiResonanceExactAndDense) {
  const double w1 = 2000, w2 = 1010, k = 30;
  // The powers hold one entry per mode. With signed operators {1, −2} raises the first mode by one
  // quantum while lowering the second by two.
  auto model = [&](TVibrationalOperator op, std::vector<int32_t> powers) {
    auto m = std::make_unique<TModel>(TPointGroup::C1, 2);
    TElectronicState* s = m->AddState("X");
    TModel::SetMode(s, 0, 1, {w1});
    TModel::SetMode(s, 1, 2, {w2});
    m->AddPerturbation(s, op, powers, k);
    m->Fixup();
    return m;
  };
  auto diag = [&](int v1, int v2) { return w1 * (v1 + 0.5) + w2 * (v2 + 0.5); };
  {
    auto m = model(TVibrationalOperator::qSigned, {1, -2});
    // These are 3505 and 3525. The coupling is k · √(1/2) · √2/2 = 15, so r = √(10² + 15²) ≈ 18.03
    // and the pair moves to about 3496.97 and 3533.03.
    const double e1 = diag(1, 0), e2 = diag(0, 2);
    const double mean = (e1 + e2) / 2, half = (e1 - e2) / 2;
    const double r = std::sqrt(half * half + k * k / 4);
    // In this basis (1,0) and (0,2) are the only functions the signed operator joins, so the other
    // four levels keep their diagonal energies.
    ExpectLevels(m->Levels(0, 0),
                 {diag(0, 0), diag(0, 1), diag(1, 1), diag(1, 2), mean - r, mean + r}, 1e-12 * 1e4);
  }
  {
    auto m = model(TVibrationalOperator::q, {1, 2});
    std::vector<std::pair<int, int>> fns;
    for (int v1 = 0; v1 <= 1; ++v1)
      for (int v2 = 0; v2 <= 2; ++v2)
        fns.push_back({v1, v2});
    std::vector<std::vector<double>> h(fns.size(), std::vector<double>(fns.size(), 0));
    for (size_t i = 0; i < fns.size(); ++i)
      for (size_t j = 0; j < fns.size(); ++j) {
        // The unsigned product also joins levels of equal v2, such as (0,0) and (1,0) with 30 ·
        // 0.7071 · 0.5 ≈ 10.6, so no two-level form suffices and the full 6 × 6 matrix is
        // diagonalised. Q1 vanishes for equal v1, so the diagonal gets no coupling term.
        h[i][j] = k * Q1(fns[i].first, fns[j].first) * Q2(fns[i].second, fns[j].second);
        if (i == j) h[i][j] += diag(fns[i].first, fns[i].second);
      }
    ExpectLevels(m->Levels(0, 0), TestMath::JacobiEigenvalues(h), 1e-8);
  }
}
