// The vibronic basis: the energy cut, the species of abelian products, the
// polyad sub-bases of a grouping perturbation, and the refusal of a basis
// whose size does not fit a count.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "orvante/engine/Progress.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/molecules/vib/VibModel.h"
#include "utils/Worker.h"

namespace {

using Vib::TPointGroup;
using Vib::TVibrationalOperator;
using VibTest::Fn;
using VibTest::TModel;

std::vector<std::vector<int32_t>> Vs(TEigenvalues* e) {
  std::vector<std::vector<int32_t>> r;
  for (int32_t i = 1; i <= e->NBasis; ++i)
    r.push_back(Fn(e, i)->Qnos);
  std::sort(r.begin(), r.end());
  return r;
}

} // namespace

TEST(VibBasis, EnergyCut) {
  struct TCase {
    double Emax;
    int32_t Kept;
  };
  // Diagonal energies 500, 1500, ..., 5500.
  for (const TCase c : {TCase{2600, 3}, TCase{2500, 3}, TCase{2499, 2}, TCase{1e99, 6},
                        TCase{1e100, 6}, TCase{100, 0}}) {
    TModel m(TPointGroup::C1, 1);
    TElectronicState* s = m.AddState("X");
    s->SetParameter(TElectronicState::pEmax, c.Emax);
    TModel::SetMode(s, 0, 5, {1000});
    m.Fixup();
    TEigenvalues* e = m.Block(0, 0);
    EXPECT_EQ(e->NBasis, c.Kept) << c.Emax;
    for (int32_t i = 1; i <= e->NBasis; ++i)
      EXPECT_LE(e->GetEnergy(i), c.Emax);
  }
}

// The cut build skips whole runs of combinations by a lower bound of their
// energy: it must keep exactly the functions of the uncut build whose
// diagonal energy is at most Emax, with the same level numbers. Strong
// negative anharmonicity (energies that fall again at high v), a vMin, a
// negative gll and spin-orbit make the bound work.
TEST(VibBasis, EnergyCutKeepsWhatTheUncutBasisKeeps) {
  struct TCase {
    TPointGroup Group;
    int32_t StateSym, S2;
    std::vector<int32_t> ModeSym;
    double Emax;
  };
  for (const TCase& c : {TCase{TPointGroup::C1, 0, 0, {0, 0, 0, 0}, 5200},
                         TCase{TPointGroup::CInfinityv, 2, 1, {0, 2, 2}, 3900}}) {
    auto build = [&](double emax) {
      auto m = std::make_unique<TModel>(c.Group, int32_t(c.ModeSym.size()));
      TElectronicState* s = m->AddState("X", c.StateSym, c.S2);
      s->SetParameter(TState::pOrigin, 40);
      s->SetParameter(TElectronicState::pA, -300);
      s->SetParameter(TElectronicState::pEmax, emax);
      const std::vector<std::vector<double>> k = {
          {1000, -120, 2}, {700, -4, 0, 0, -25}, {1500, -9, 0.5, 0, -10}, {400, 3}};
      for (size_t i = 0; i < c.ModeSym.size(); ++i) {
        s->Mode(int32_t(i))->SetSetting(TBaseVibrationalMode::sSymmetry, c.ModeSym[i]);
        TModel::SetMode(s, int32_t(i), 5, k[i], i == 3 ? 1 : 0);
      }
      m->Fixup();
      return m;
    };
    auto cut = build(c.Emax), all = build(1e100);
    auto* s = static_cast<TElectronicState*>(all->Man->GetState(0));
    int32_t kept = 0, dropped = 0;
    for (int32_t sym = 0; sym <= std::min(all->Mol->LastSym(), 5); ++sym) {
      using TKey = std::tuple<std::vector<int32_t>, int64_t, int32_t>;
      std::vector<TKey> want, got;
      TEigenvalues* e = all->Block(0, sym);
      for (int32_t i = 1; i <= e->NBasis; ++i) {
        TVibrationalBasisState* f = Fn(e, i);
        if (s->VibronicElement(*f, *f, 1, 1) <= c.Emax)
          want.emplace_back(f->Qnos, f->VibLevel, f->SymmetrySign);
      }
      TEigenvalues* k = cut->Block(0, sym);
      for (int32_t i = 1; i <= k->NBasis; ++i)
        got.emplace_back(Fn(k, i)->Qnos, Fn(k, i)->VibLevel, Fn(k, i)->SymmetrySign);
      std::sort(want.begin(), want.end());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want) << sym;
      kept += int32_t(want.size());
      dropped += std::max(e->NBasis, 0) - int32_t(want.size());
    }
    // Both sides of the cut are populated.
    EXPECT_GT(kept, 10) << c.Emax;
    EXPECT_GT(dropped, kept) << c.Emax;
  }
}

TEST(VibBasis, AbelianSpeciesAreTheXorOfOddModes) {
  // C2v: an A2 state with a B1 and a B2 mode.
  TModel m(TPointGroup::C2v, 2);
  TElectronicState* s = m.AddState("X", 1);
  s->Mode(0)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
  s->Mode(1)->SetSetting(TBaseVibrationalMode::sSymmetry, 3);
  TModel::SetMode(s, 0, 2, {1000});
  TModel::SetMode(s, 1, 1, {700});
  m.Fixup();
  using V = std::vector<std::vector<int32_t>>;
  EXPECT_EQ(Vs(m.Block(0, 1)), (V{{0, 0}, {2, 0}}));
  EXPECT_EQ(Vs(m.Block(0, 3)), (V{{1, 0}}));
  EXPECT_EQ(Vs(m.Block(0, 2)), (V{{0, 1}, {2, 1}}));
  EXPECT_EQ(Vs(m.Block(0, 0)), (V{{1, 1}}));
  // The level number counts v combinations in mixed radix, last mode fastest.
  for (int32_t sym = 0; sym < 4; ++sym) {
    TEigenvalues* e = m.Block(0, sym);
    for (int32_t i = 1; i <= e->NBasis; ++i)
      EXPECT_EQ(Fn(e, i)->VibLevel, 1 + 2 * Fn(e, i)->Qnos[0] + Fn(e, i)->Qnos[1]);
  }
}

TEST(VibBasis, GroupingPerturbationNumbersThePolyads) {
  auto levels = [](bool group, std::vector<int32_t>* polyads) {
    TModel m(TPointGroup::C1, 2);
    TElectronicState* s = m.AddState("X");
    TModel::SetMode(s, 0, 2, {2000});
    TModel::SetMode(s, 1, 4, {1010});
    TVibrationalPerturbation* p = m.AddPerturbation(s, TVibrationalOperator::qSigned, {1, -2}, 30);
    p->SetFlag(TVibrationalPerturbation::sEffectiveQno, group);
    m.Fixup();
    TEigenvalues* e = m.Block(0, 0);
    if (polyads)
      for (int32_t i = 1; i <= e->NBasis; ++i) {
        const auto* f = Fn(e, i);
        EXPECT_EQ(f->SubBasis, 2 * f->Qnos[0] + f->Qnos[1]);
        polyads->push_back(f->SubBasis);
      }
    return m.Levels(0, 0);
  };
  std::vector<int32_t> polyads;
  const std::vector<double> grouped = levels(true, &polyads);
  const std::vector<double> plain = levels(false, nullptr);
  ASSERT_EQ(grouped.size(), 15u);
  ASSERT_EQ(plain.size(), grouped.size());
  std::vector<double> a = grouped, b = plain;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_NEAR(a[i], b[i], 1e-9) << i;
  EXPECT_EQ(*std::max_element(polyads.begin(), polyads.end()), 8);
}

TEST(VibBasis, ACountThatOverflowsIsRefused) {
  TModel m(TPointGroup::C1, 5);
  TElectronicState* s = m.AddState("X");
  for (int32_t i = 0; i < 5; ++i)
    TModel::SetMode(s, i, 2000000000, {1000});
  m.Fixup();
  const std::string text = Message([&] { (void)m.Block(0, 0); });
  EXPECT_NE(text.find("Too many vibrational basis combinations in "), std::string::npos) << text;
}

// An abort during a basis of more than 1000 combinations ends the build
// silently; the block is built in full at the next request.
TEST(VibBasis, AbortEndsALargeBuildSilently) {
  TModel m(TPointGroup::C1, 2);
  TElectronicState* s = m.AddState("X");
  TModel::SetMode(s, 0, 40, {1000});
  TModel::SetMode(s, 1, 40, {700});
  m.Fixup();
  Worker::Aborted.store(true);
  bool aborted = false;
  try {
    (void)m.Block(0, 0);
  } catch (const EAbort&) {
    aborted = true;
  }
  Worker::Aborted.store(false);
  Progress::ResetProgress();
  EXPECT_TRUE(aborted);
  EXPECT_EQ(m.Block(0, 0)->NBasis, 41 * 41);
}
