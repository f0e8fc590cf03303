// The band benchmarks' kinds of model, smaller: a hyperfine 2Pi - 2Sigma+
// band of a linear molecule, a perpendicular band of a C3v symmetric top and
// the rotational spectrum of an asymmetric top (with and without its point
// group). Each line list made with 0, 1, 2 and 8 workers is the serial one,
// line for line and field for field: the workers make the lines of their
// pairs of blocks and the calling thread puts them together in walk order.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Progress.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/symtop/SymT.h"
#include "utils/Profile.h"
#include "utils/Worker.h"

namespace {

struct TPool {
  explicit TPool(int32_t n) { Worker::StartWorkers(n, &TInterlockedWorker::Create); }
  ~TPool() { Worker::StartWorkers(0); }
};

// Everything a line carries but its name, with the blocks by what they are.
struct TFullLine {
  std::string Upper, Lower;
  int32_t UpperJ, UpperSym, LowerJ, LowerSym, UpperIndex, LowerIndex, ColourAndType;
  double Position, Strength;
  float Width;
  bool operator==(const TFullLine&) const = default;
};

std::vector<TFullLine> Lines(TMixture* mix, TMolecule* mol, int32_t workers) {
  TPool pool(workers);
  Worker::WaitNoBusyWorkers({}, 1000);
  mix->ClearCache(true);
  (void)mix->FixupProperties();
  TLineList list(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> problem;
  mol->AddToSpectrum(&list, problem, mix->GetSimulation(0));
  EXPECT_FALSE(problem) << (problem ? problem->what() : "");
  std::vector<TFullLine> r;
  for (int32_t i = 0; i < list.NLines; ++i) {
    const TLine& l = *list.GetPLine(i);
    r.push_back({l.Upper->Manifold->GetName(), l.Lower->Manifold->GetName(), l.Upper->J,
                 l.Upper->Symmetry, l.Lower->J, l.Lower->Symmetry, l.UpperIndex, l.LowerIndex,
                 l.ColourAndType, l.Position, l.Strength, l.Width});
  }
  Worker::WaitNoBusyWorkers({}, 1000);
  mix->ClearCache(true);
  return r;
}

// The walk goes by stretches of initial J; stretches of a few blocks each
// put the joints between them everywhere in the band.
struct TStretchBlocks {
  explicit TStretchBlocks(int32_t n) { Mixture::SetLineWindowBlocks(n); }
  ~TStretchBlocks() { Mixture::SetLineWindowBlocks(0); }
};

void ExpectSameOnEveryPool(TMixture* mix, TMolecule* mol, size_t atLeast) {
  const auto serial = Lines(mix, mol, 0);
  ASSERT_GE(serial.size(), atLeast);
  for (int32_t blocks : {0, 3}) {
    TStretchBlocks stretch(blocks);
    for (int32_t workers : {0, 1, 2, 8}) {
      if (blocks == 0 && workers == 0) continue;
      const auto made = Lines(mix, mol, workers);
      ASSERT_EQ(made.size(), serial.size()) << workers << " workers, stretch " << blocks;
      for (size_t k = 0; k < made.size(); ++k)
        ASSERT_EQ(made[k], serial[k])
            << "line " << k << " on " << workers << " workers, stretch " << blocks;
    }
  }
}

// A hyperfine 2Pi - 2Sigma+ band; with `rotations` both manifolds are
// initial and each has its rotational spectrum beside the band, three
// groups whose walks share the blocks of both manifolds.
TLinearMolecule* LinearBand(TMixture* mix, bool rotations) {
  auto* sp = TMNode::New<TSpecies>(mix);
  auto* mol = TMNode::New<TLinearMolecule>(sp);
  mol->SetSetting(TMolecule::sJmax, 41);
  mol->SetSetting(TMolecule::snNuclei, 1);
  auto* lower = TMNode::New<TLinearManifold>(mol);
  lower->SetName("Ground");
  lower->SetFlag(TManifold::sInitial, true);
  auto* upper = TMNode::New<TLinearManifold>(mol);
  upper->SetName("Upper");
  auto state = [](TManifold* m, const char* name, int32_t lambda, double B) {
    auto* s = TMNode::New<TLinear>(m);
    s->SetName(name);
    s->SetSetting(TState::sS, 1);
    s->SetSetting(TLinear::sLambda, lambda);
    s->SetParameter(TLinear::pB, B);
    TNucleusWithSpin* n = s->NucleusWithSpin(0);
    n->SetSetting(TNucleusWithSpin::sSpin, 3);
    n->SetParameter(TLinearNucleus::pa, 0.01);
    n->SetParameter(TLinearNucleus::pb, 0.02);
    n->SetParameter(TLinearNucleus::peQq0, -0.04);
    return s;
  };
  state(lower, "X", 0, 1.9)->SetParameter(TLinear::pgamma, 0.01);
  auto* a = state(upper, "A", 2, 1.7);
  a->SetParameter(TState::pOrigin, 20000);
  a->SetParameter(TLinear::pA, 30);
  a->SetParameter(TLinear::pp, 0.02);
  // A colour of the upper state only: each line takes it or the default by
  // which of its levels is the initial one.
  a->SetColour(TState::sColour, 5);
  auto* g = TMNodePair::New<TTransitionMoments>(mol, upper, lower);
  TMNode::New<TSphericalTransitionMoment>(g)->SetBraKetName("A", "X");
  if (rotations) {
    upper->SetFlag(TManifold::sInitial, true);
    for (auto [m, s] : {std::pair{lower, "X"}, std::pair{upper, "A"}}) {
      auto* r = TMNodePair::New<TTransitionMoments>(mol, m, m);
      TMNode::New<TSphericalTransitionMoment>(r)->SetBraKetName(s, s);
    }
  }
  return mol;
}

TEST(BandWorkersTest, LinearHyperfineBand) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  ExpectSameOnEveryPool(mix.get(), LinearBand(mix.get(), false), 1000);
}

TEST(BandWorkersTest, LinearBandBesideTheRotationalSpectraOfBothManifolds) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  TMolecule* mol = LinearBand(mix.get(), true);
  const auto band = Lines(mix.get(), LinearBand(mix.get(), false), 0);
  ExpectSameOnEveryPool(mix.get(), mol, band.size() + 1000);
}

TEST(BandWorkersTest, SymmetricTopPerpendicularBand) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* sp = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TSymmetricMolecule>(sp);
  mol->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C3v);
  mol->SetFlag(TMolecule::sJAdjustSym, false);
  mol->SetSetting(TMolecule::sJmax, 41);
  auto* lower = TMNode::New<TSymmetricManifold>(mol);
  lower->SetName("Ground");
  lower->SetFlag(TManifold::sInitial, true);
  auto* upper = TMNode::New<TSymmetricManifold>(mol);
  upper->SetName("Upper");
  auto state = [](TSymmetricManifold* m, const char* name, int32_t sym, double B, double C) {
    auto* s = TMNode::New<TSymmetricTop>(m);
    s->SetName(name);
    s->SetSetting(TSymmetricTop::sSymmetry, sym);
    s->SetSetting(TState::sS, 1);
    s->SetParameter(TSymmetricTop::pB, B);
    s->SetParameter(TSymmetricTop::pC, C);
    s->SetParameter(TSymmetricTop::pebb, 0.02);
    s->SetParameter(TSymmetricTop::pecc, 0.05);
    return s;
  };
  state(lower, "X", 0, 1.0, 1.5);
  auto* a = state(upper, "A", 2, 0.95, 1.45);
  a->SetParameter(TState::pOrigin, 1000);
  a->SetParameter(TSymmetricTop::pzeta, 0.3);
  a->SetParameter(TSymmetricTop::pqplus, 0.01);
  auto* g = TMNodePair::New<TTransitionMoments>(mol, upper, lower);
  TMNode::New<TSphericalTransitionMoment>(g)->SetBraKetName("A", "X");
  ExpectSameOnEveryPool(mix.get(), mol, 1000);
}

TEST(BandWorkersTest, AsymmetricTopRotationalSpectrum) {
  for (bool c2v : {true, false}) {
    SCOPED_TRACE(c2v ? "C2v" : "C1");
    Startup::InitOrvante();
    std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
    auto* sp = TMNode::New<TSpecies>(mix.get());
    auto* mol = TMNode::New<TAsymmetricMolecule>(sp);
    auto* man = TMNode::New<TAsymmetricManifold>(mol);
    man->SetName("Ground");
    man->SetFlag(TManifold::sInitial, true);
    auto* s = TMNode::New<TAsymmetricTop>(man);
    s->SetName("X");
    mol->SetSetting(TMolecule::sJmax, 40);
    if (c2v)
      mol->SetPointGroup(TAsymmetricMolecule::sPointGroup, TAbelianPointGroup::C2v);
    else
      mol->SetFlag(TMolecule::sBlockMatrix, false);
    s->SetParameter(TAsymmetricTop::pA, 3.1);
    s->SetParameter(TAsymmetricTop::pB, 1.4);
    s->SetParameter(TAsymmetricTop::pC, 0.9);
    s->SetParameter(TAsymmetricTop::pDJ, 1e-6);
    s->SetParameter(TAsymmetricTop::pDK, 4e-6);
    auto* group = TMNode::New<TTransitionMoments>(mol);
    group->SetBraKetName("Ground", "Ground");
    for (TabcAxis axis : {TabcAxis::a, TabcAxis::b, TabcAxis::c}) {
      auto* t = TMNode::New<TCartesianTransitionMoment>(group);
      t->SetBraKetName("X", "X");
      t->SetAxis(axis);
    }
    ExpectSameOnEveryPool(mix.get(), mol, 1000);
  }
}

// An asymmetric top's rotational spectrum, its a and b moments in one group
// and its c moment in a second one: the second group walks the blocks again,
// so the first may not let their vectors go.
TAsymmetricMolecule* AsymmetricTop(TMixture* mix, int32_t jmax, bool twoGroups, bool withC = true) {
  auto* sp = TMNode::New<TSpecies>(mix);
  auto* mol = TMNode::New<TAsymmetricMolecule>(sp);
  auto* man = TMNode::New<TAsymmetricManifold>(mol);
  man->SetName("Ground");
  man->SetFlag(TManifold::sInitial, true);
  auto* s = TMNode::New<TAsymmetricTop>(man);
  s->SetName("X");
  mol->SetSetting(TMolecule::sJmax, jmax);
  mol->SetPointGroup(TAsymmetricMolecule::sPointGroup, TAbelianPointGroup::C2v);
  s->SetParameter(TAsymmetricTop::pA, 3.1);
  s->SetParameter(TAsymmetricTop::pB, 1.4);
  s->SetParameter(TAsymmetricTop::pC, 0.9);
  s->SetParameter(TAsymmetricTop::pDJ, 1e-6);
  auto* group = TMNode::New<TTransitionMoments>(mol);
  group->SetBraKetName("Ground", "Ground");
  for (TabcAxis axis : {TabcAxis::a, TabcAxis::b, TabcAxis::c}) {
    if (axis == TabcAxis::c && !withC) break;
    if (axis == TabcAxis::c && twoGroups) {
      group = TMNode::New<TTransitionMoments>(mol);
      group->SetBraKetName("Ground", "Ground");
    }
    auto* t = TMNode::New<TCartesianTransitionMoment>(group);
    t->SetBraKetName("X", "X");
    t->SetAxis(axis);
  }
  return mol;
}

TEST(BandWorkersTest, AsymmetricTopInTwoGroups) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  TMolecule* mol = AsymmetricTop(mix.get(), 30, true);
  ExpectSameOnEveryPool(mix.get(), mol, 1000);
}

// In a static electric field the blocks are M blocks and the stretches go
// over M, from -Mmax up.
TEST(BandWorkersTest, AsymmetricTopInAField) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  TMolecule* mol = AsymmetricTop(mix.get(), 10, false, false);
  mix->GetSimulation(0)->SetParameter(TSimulation::pEField, 3e5);
  ASSERT_TRUE(mix->GetSimulation(0)->HasFields());
  ExpectSameOnEveryPool(mix.get(), mol, 300);
}

// A walk stopped by the user while chunks of blocks and pairs still wait
// for workers leaves nothing behind: the caches clear and the next run
// gives the whole list.
TEST(BandWorkersTest, AStoppedWalkLeavesNoWorkQueued) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  TMolecule* mol = AsymmetricTop(mix.get(), 120, false);
  const auto whole = Lines(mix.get(), mol, 0);
  TStretchBlocks stretch(4);
  for (int32_t after : {1, 2000, 20000}) {
    SCOPED_TRACE(after);
    TPool pool(8);
    Worker::WaitNoBusyWorkers({}, 1000);
    mix->ClearCache(true);
    (void)mix->FixupProperties();
    const int64_t base = TEigenValueCache::Bytes().load();
    TLineList list(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> problem;
    int32_t seen = 0;
    const TOnAddLine stop = [&](TLine&, bool) {
      if (++seen == after) Worker::Aborted.store(true);
      return true;
    };
    EXPECT_THROW(mol->AddToSpectrum(&list, TPrintLevel::plNone, DRintensity::RandomExcitation,
                                    problem, mix->GetSimulation(0), INT_MIN, -1, INT_MIN, -1,
                                    nullptr, nullptr, -10000, nullptr, nullptr, nullptr, nullptr,
                                    true, false, 0, &stop),
                 EAbort);
    Worker::Aborted.store(false);
    Progress::ResetProgress();
    EXPECT_EQ(Worker::NFreeWorkers(), Worker::NWorkers());
    mix->ClearCache(true);
    EXPECT_EQ(TEigenValueCache::Bytes().load(), base);
  }
  EXPECT_EQ(Lines(mix.get(), mol, 8), whole);
}

// Hamiltonians made so far, on any thread (the timing sections count them).
int64_t HamiltoniansMade() {
  int64_t n = 0;
  for (int slot = 0; slot < Profile::SectionSlotCount(); ++slot)
    if (Profile::SectionName(slot) == "Make Hamiltonian Matrix")
      for (int row = 1; row < Profile::ThreadRowCount(); ++row)
        n += Profile::GetMark(row, slot).Count;
  return n;
}

// A line list holds the eigenvectors of a band of J at a time: stretches
// of 8 blocks are two J values of the four Wang classes, and the run keeps
// the vectors of three stretches and the J on either side that their pairs
// reach. The figure to stay below is those vectors at the top of the model,
// where the blocks are largest, with the energies of every block; a run
// that kept every block's vectors held far more.
TEST(BandWorkersTest, LineListHoldsTheVectorsOfABandOfJ) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  TMolecule* mol = AsymmetricTop(mix.get(), 160, false);
  TStretchBlocks stretch(8);
  for (int32_t workers : {0, 2}) {
    SCOPED_TRACE(workers);
    TPool pool(workers);
    Worker::WaitNoBusyWorkers({}, 1000);
    mix->ClearCache(true);
    (void)mix->FixupProperties();
    const int64_t base = TEigenValueCache::Bytes().load();
    TEigenValueCache::ResetPeakBytes();
    const int64_t made = HamiltoniansMade();
    TLineList list(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> problem;
    mol->AddToSpectrum(&list, problem, mix->GetSimulation(0));
    ASSERT_FALSE(problem);
    Worker::WaitNoBusyWorkers({}, 1000);
    const int64_t peak = TEigenValueCache::PeakBytes() - base;
    // Each block was diagonalised once: none let go while a pair still
    // wanted it.
    const int64_t madeInRun = HamiltoniansMade() - made;
    int64_t withLevels = 0;
    // Each block made again with its vectors.
    std::map<int32_t, int64_t> vectorsByJ;
    int64_t light = 0, whole = 0;
    for (TManifold* man : mol->Manifolds)
      for (const auto& bucket : man->Cache.Buckets)
        for (const auto& b : bucket) {
          if (!b || b->NBasis <= 0) continue;
          ++withLevels;
          EXPECT_EQ(b->Vectors, nullptr) << "J " << b->J << " kept its vectors";
          const int64_t without = b->MemoryUsed();
          b->Make(true, TMatElemTypes{TMatElemType::meHrot});
          ASSERT_NE(b->Vectors, nullptr);
          light += without;
          whole += b->MemoryUsed();
          vectorsByJ[b->J] += b->MemoryUsed() - without;
        }
    ASSERT_GE(vectorsByJ.size(), 80u);
    EXPECT_EQ(madeInRun, withLevels);
    int64_t band = light;
    int32_t top = 0;
    for (auto it = vectorsByJ.rbegin(); it != vectorsByJ.rend() && top < 3 * 2 + 2; ++it, ++top)
      band += it->second;
    EXPECT_GT(peak, 0);
    EXPECT_LE(peak, band);
    EXPECT_LT(band, whole / 3);
    // The lines point at blocks that are still there.
    ASSERT_GT(list.NLines, 0);
    EXPECT_EQ(list.GetPLine(list.NLines - 1)->Upper->Manifold, mol->Manifolds[0]);
    mix->ClearCache(true);
  }
}

} // namespace
