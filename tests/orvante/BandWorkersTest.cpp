// The band benchmarks' kinds of model, smaller: a hyperfine 2Pi - 2Sigma+
// band of a linear molecule, a perpendicular band of a C3v symmetric top and
// the rotational spectrum of an asymmetric top (with and without its point
// group). Each line list made with 0, 1, 2 and 8 workers is the serial one,
// line for line and field for field: the workers make the lines of their
// pairs of blocks and the calling thread puts them together in walk order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/symtop/SymT.h"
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

void ExpectSameOnEveryPool(TMixture* mix, TMolecule* mol, size_t atLeast) {
  const auto serial = Lines(mix, mol, 0);
  ASSERT_GE(serial.size(), atLeast);
  for (int32_t workers : {1, 2, 8}) {
    const auto made = Lines(mix, mol, workers);
    ASSERT_EQ(made.size(), serial.size()) << workers << " workers";
    for (size_t k = 0; k < made.size(); ++k)
      ASSERT_EQ(made[k], serial[k]) << "line " << k << " on " << workers << " workers";
  }
}

TEST(BandWorkersTest, LinearHyperfineBand) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* sp = TMNode::New<TSpecies>(mix.get());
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
  ExpectSameOnEveryPool(mix.get(), mol, 1000);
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

} // namespace
