// The walk of one molecule over its manifold pairs, J values and
// symmetries, seen through a group that records what it is handed.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvante/engine/Interlock.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/PartFunc.h"
#include "orvante/engine/Progress.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/RotorModel.h"
#include "utils/Worker.h"

namespace {

// A group that records the block pairs, the verdicts asked and the progress
// stage open at each call; with AddLines it emits one line per level pair
// (population style when both blocks are one).
class TRecordingMoments : public TTransitionMoments {
  ORV_CLASS(TRecordingMoments, TTransitionMoments)
public:
  using TTransitionMoments::TTransitionMoments;
  TMNodeClass BraKetClass() const override { return &TManifold::StaticClassInfo(); }
  std::string PairName() const override { return "mu"; }
  std::unique_ptr<Exception> FixupProperties() override {
    auto e = TTransitionMoments::FixupProperties();
    MaxRank = Rank;
    return e;
  }
  struct TCall {
    TEigenvalues* Ei;
    TEigenvalues* Ef;
    bool AddLines;
    std::string Stage;
    int32_t Ji, Jf; // kept: a cache clear frees the blocks
    TManifold* FinalManifold;
  };
  void AddToSpectrum(TSpectrum* Spectrum, TEigenvalues* Ei, TEigenvalues* Ef, TTransitionMoment*,
                     TSimulation* Simulation, bool AddLines, TPrintLevel, const TExcitation&,
                     std::unique_ptr<Exception>& Problem, bool, const TOnAddLine*) override {
    Calls.push_back(
        {Ei, Ef, AddLines, Progress::StageName(Progress::Level()), Ei->J, Ef->J, Ef->Manifold});
    if (OnCall) OnCall();
    if (!AddLines) return;
    for (int32_t i = 1; i <= Ei->NBasis; ++i) {
      TLine line;
      line.Lower = Ei;
      line.LowerIndex = int16_t(i);
      if (Ef != Ei) {
        line.Upper = Ef;
        line.UpperIndex = 1;
      }
      line.Position = Ei->GetEnergy(i);
      line.Strength = 1;
      Spectrum->AddLine(line, Simulation, TResonanceUnits::cm1, Problem, false, -1);
    }
  }
  bool MakeLine(TLine&, const TTransitionMatrices&, TEigenvalues*, TEigenvalues*, int32_t, int32_t,
                const TExcitation&, bool) override {
    return false;
  }
  bool Allowed(int32_t J1, int32_t Sym1, int32_t J2, int32_t Sym2) override {
    Verdicts.push_back({J1, J2});
    if (Diagonal) return J1 == J2 && Sym1 == Sym2;
    return true;
  }
  std::vector<TCall> Calls;
  std::vector<std::pair<int32_t, int32_t>> Verdicts; // (initial J, final J), doubled
  int32_t Rank = 2;
  bool Diagonal = false;
  std::function<void()> OnCall;
};

// Ground and Upper manifolds of the rotor, J <= 2, and groups on request.
struct TWalkModel : TRotorModel {
  TWalkModel() {
    Mol->SetSetting(TMolecule::sJmax, 4);
    Upper = AddManifold("Upper");
    UpperState = AddState(Upper, "A");
    UpperState->SetParameter(TState::pOrigin, 100);
    Man->SetFlag(TManifold::sInitial, true);
  }
  TRecordingMoments* Group(TManifold* a, TManifold* b) {
    return TMNodePair::New<TRecordingMoments>(Mol, a, b);
  }
  // The full walk with the species' defaults but for the given filters.
  bool Walk(TSpectrum& list, std::unique_ptr<Exception>& e, int32_t InitialJ = INT_MIN,
            int32_t DeltaJ = -10000, TManifold* InitialManifold = nullptr,
            TManifold* FinalManifold = nullptr) {
    return Mol->AddToSpectrum(&list, Mix->GetPrintLevel(), DRintensity::RandomExcitation, e, Sim(),
                              InitialJ, -1, INT_MIN, -1, InitialManifold, FinalManifold, DeltaJ,
                              nullptr, nullptr, nullptr, nullptr, true, false, 0, nullptr);
  }
  TManifold* Upper;
  TRotorState* UpperState;
};

std::set<std::pair<TManifold*, TManifold*>> PairsOf(const TRecordingMoments* g) {
  std::set<std::pair<TManifold*, TManifold*>> r;
  for (const auto& c : g->Calls)
    r.insert({c.Ei->Manifold, c.Ef->Manifold});
  return r;
}

struct TPool {
  explicit TPool(int32_t n) { Worker::StartWorkers(n, &TInterlockedWorker::Create); }
  ~TPool() { Worker::StartWorkers(0); }
};

// A rotor state with no functions to give at one J: building the basis of a
// block with that J fails.
class TNoBasisState : public TRotorState {
  ORV_CLASS(TNoBasisState, TRotorState)
public:
  using TRotorState::TRotorState;
  int32_t AddOneJ(TEigenvalues* E, int32_t J, int32_t F, int32_t M, int32_t Sym,
                  const THyperfineSteps& Steps, int32_t S) override {
    if (J == FailAt) throw EReportException("No functions at this J in " + GetName());
    return TRotorState::AddOneJ(E, J, F, M, Sym, Steps, S);
  }
  int32_t FailAt = -1;
};

} // namespace

ORV_CLASS_INFO(TRecordingMoments, "")
ORV_CLASS_INFO(TNoBasisState, "")

TEST(MoleculeWalkTest, AbundanceZeroAndNoInitialManifold) {
  TWalkModel m;
  TRecordingMoments* g = m.Group(m.Man, m.Upper);
  ASSERT_EQ(m.Fixup(), nullptr);
  TLineList list(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> e;
  m.Mol->SetParameter(TMolecule::pAbundance, 0);
  EXPECT_FALSE(m.Walk(list, e));
  EXPECT_EQ(e, nullptr);
  EXPECT_TRUE(g->Calls.empty());
  EXPECT_TRUE(g->Verdicts.empty());

  m.Mol->SetParameter(TMolecule::pAbundance, 1);
  m.Man->SetFlag(TManifold::sInitial, false);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(Message([&] { m.Walk(list, e); }),
            "No Initial States set for " + m.Mol->UniqueName(false));
  // A manifold filter names the initial side itself.
  EXPECT_TRUE(m.Walk(list, e, INT_MIN, -10000, m.Man));
  EXPECT_FALSE(g->Calls.empty());
}

TEST(MoleculeWalkTest, TwoInitialManifoldsArePairedOnce) {
  TWalkModel m;
  m.Upper->SetFlag(TManifold::sInitial, true);
  TRecordingMoments* gg = m.Group(m.Man, m.Man);
  TRecordingMoments* gu = m.Group(m.Man, m.Upper);
  TRecordingMoments* uu = m.Group(m.Upper, m.Upper);
  ASSERT_EQ(m.Fixup(), nullptr);
  TLineList list(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> e;
  EXPECT_TRUE(m.Walk(list, e));
  EXPECT_EQ(e, nullptr);
  using P = std::set<std::pair<TManifold*, TManifold*>>;
  EXPECT_EQ(PairsOf(gg), (P{{m.Man, m.Man}}));
  // The pair of two initial manifolds: the lower child index is the initial one.
  EXPECT_EQ(PairsOf(gu), (P{{m.Man, m.Upper}}));
  EXPECT_EQ(PairsOf(uu), (P{{m.Upper, m.Upper}}));
  // J = 0..2 on each side, every final J within one of the initial J.
  std::set<std::pair<int32_t, int32_t>> js;
  for (const auto& c : gu->Calls)
    js.insert({c.Ei->J, c.Ef->J});
  EXPECT_EQ(js, (std::set<std::pair<int32_t, int32_t>>{
                    {0, 0}, {0, 2}, {2, 0}, {2, 2}, {2, 4}, {4, 2}, {4, 4}}));
  for (const auto& c : gu->Calls) {
    EXPECT_GT(c.Ei->NBasis, 0);
    EXPECT_GT(c.Ef->NBasis, 0);
    EXPECT_TRUE(c.AddLines); // one pass without workers
    EXPECT_EQ(c.Stage, "Upper - Ground");
  }
}

TEST(MoleculeWalkTest, FinalJRangesFromInitialJAndDeltaJ) {
  TWalkModel m;
  m.Mol->SetSetting(TMolecule::sJmax, 12);
  TRecordingMoments* g = m.Group(m.Man, m.Upper);
  ASSERT_EQ(m.Fixup(), nullptr);
  TLineList list(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> e;
  auto finals = [&](int32_t initialJ, int32_t deltaJ) {
    g->Verdicts.clear();
    g->Calls.clear();
    EXPECT_TRUE(m.Walk(list, e, initialJ, deltaJ));
    std::set<int32_t> r;
    for (const auto& [ji, jf] : g->Verdicts) {
      EXPECT_EQ(ji, initialJ);
      r.insert(jf);
    }
    return r;
  };
  const struct {
    int32_t J, DeltaJ;
    std::set<int32_t> Finals;
  } cases[] = {
      {4, 0, {4}},            // J = 2, DeltaJ 0: the one final J
      {4, -10001, {2, 6}},    // every final J of the rank-1 range but J itself
      {4, -10000, {2, 4, 6}}, // no restriction
      {4, 2, {6}},            // one up
      {0, -10001, {2}},       // from J = 0 only J = 1
  };
  for (const auto& c : cases)
    EXPECT_EQ(finals(c.J, c.DeltaJ), c.Finals) << c.J << " " << c.DeltaJ;
  // A rank-2 group reaches two units of J.
  g->Rank = 4;
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(finals(4, -10001), (std::set<int32_t>{0, 2, 6, 8}));
  g->Rank = 2;
  ASSERT_EQ(m.Fixup(), nullptr);

  // A fixed final J below 0 ends the walk quietly.
  g->Calls.clear();
  EXPECT_FALSE(m.Walk(list, e, 0, -2));
  EXPECT_EQ(e, nullptr);
  EXPECT_TRUE(g->Calls.empty());
}

TEST(MoleculeWalkTest, ThreePassesOnWorkers) {
  TWalkModel m;
  TRecordingMoments* g = m.Group(m.Man, m.Upper);
  TLineList serial(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> e;
  ASSERT_EQ(m.Fixup(), nullptr);
  ASSERT_TRUE(m.Walk(serial, e));
  const auto serialCalls = g->Calls;
  g->Calls.clear();
  m.Mix->ClearCache(true);
  {
    TPool pool(2);
    ASSERT_EQ(m.Fixup(), nullptr);
    TLineList parallel(TResonanceUnits::cm1, false);
    ASSERT_TRUE(m.Walk(parallel, e));
    EXPECT_EQ(e, nullptr);
    // Pass 2 prepares every pair, pass 3 adds the lines, each in walk order.
    ASSERT_EQ(g->Calls.size(), 2 * serialCalls.size());
    const size_t n = serialCalls.size();
    for (size_t k = 0; k < n; ++k) {
      const auto& prepare = g->Calls[k];
      const auto& add = g->Calls[n + k];
      EXPECT_FALSE(prepare.AddLines);
      EXPECT_TRUE(add.AddLines);
      EXPECT_EQ(prepare.Stage, "Transition Matrices Upper - Ground");
      EXPECT_EQ(add.Stage, "Upper - Ground");
      for (const auto* c : {&prepare, &add}) {
        EXPECT_EQ(c->Ji, serialCalls[k].Ji);
        EXPECT_EQ(c->Jf, serialCalls[k].Jf);
        EXPECT_EQ(c->FinalManifold, serialCalls[k].FinalManifold);
      }
    }
    ASSERT_EQ(parallel.NLines, serial.NLines);
    for (int32_t i = 0; i < serial.NLines; ++i)
      EXPECT_EQ(parallel.GetPLine(i)->Position, serial.GetPLine(i)->Position);

    // A print level above the line list forces one pass.
    g->Calls.clear();
    m.Mix->SetPrintLevel(TPrintLevel::plEigenVectors);
    TLineList single(TResonanceUnits::cm1, false);
    ASSERT_TRUE(m.Mol->AddToSpectrum(&single, TPrintLevel::plEigenVectors,
                                     DRintensity::RandomExcitation, e, m.Sim(), INT_MIN, -1,
                                     INT_MIN, -1, nullptr, nullptr, -10000, nullptr, nullptr,
                                     nullptr, nullptr, true, false, 0, nullptr));
    EXPECT_EQ(g->Calls.size(), n);
    m.Mix->SetPrintLevel(TPrintLevel::plMinimal);
  }
}

TEST(MoleculeWalkTest, PassOneHandsOutFinalBlocksOfNewInitialBlocks) {
  // Pass 1 asks for a final block only where the initial block reports
  // levels; a block handed out has its basis already, so every final block
  // of the band is asked for before pass 2 starts.
  TWalkModel m;
  m.Mol->SetSetting(TMolecule::sJmax, 20);
  TRecordingMoments* g = m.Group(m.Man, m.Upper);
  TPool pool(2);
  ASSERT_EQ(m.Fixup(), nullptr);
  int32_t atFirstCall = -1;
  g->OnCall = [&] {
    if (atFirstCall >= 0) return;
    atFirstCall = 0;
    for (const auto& bucket : m.Upper->Cache.Buckets)
      for (const auto& b : bucket)
        if (b) ++atFirstCall;
  };
  TLineList list(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> e;
  ASSERT_TRUE(m.Walk(list, e));
  EXPECT_FALSE(g->Calls.front().AddLines);
  EXPECT_EQ(atFirstCall, 22); // J = 0..10 in two symmetries
}

TEST(MoleculeWalkTest, PopulationSpectrumGivesOneEntryPerLevel) {
  TWalkModel m;
  m.Group(m.Man, m.Upper); // not used for populations
  m.State->SetParameter(TRotorState::pB, 2);
  ASSERT_EQ(m.Fixup(), nullptr);
  ASSERT_NE(Mixture::PopulationConnection, nullptr);
  TLineList list(TResonanceUnits::cm1, true);
  std::unique_ptr<Exception> e;
  EXPECT_TRUE(m.Walk(list, e));
  EXPECT_EQ(e, nullptr);
  // The initial manifold only, each level once: J = 0, 1, 2 at B J(J+1).
  ASSERT_EQ(list.NLines, 3);
  for (int32_t k = 0; k < 3; ++k) {
    const TLine& l = *list.GetPLine(k);
    TEigenvalues* level = l.Lower ? l.Lower : l.Upper;
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(l.Lower == nullptr || l.Upper == nullptr || l.Lower == l.Upper);
    EXPECT_EQ(level->Manifold, m.Man);
    EXPECT_EQ(level->J, 2 * k);
    EXPECT_DOUBLE_EQ(l.Position, 2.0 * k * (k + 1));
  }
}

TEST(MoleculeWalkTest, EinsteinAOfRotorLine) {
  // A = 64 pi^4 nu^3 S / (3 h (2J'+1)) in CGS units: nu in cm-1, S in
  // (esu cm)^2 = 1e-36 D^2, h in erg s = 1e7 J s.
  const double h = 6.626070040e-34; // CODATA 2014
  const double pi = std::numbers::pi;
  const double constant = 64 * std::pow(pi, 4) * 1e-36 / (3 * h * 1e7);
  EXPECT_NEAR(constant, 3.136189e-7, 1e-12);
  TWalkModel m;
  ASSERT_EQ(m.Fixup(), nullptr);
  const double mu = 1.7; // debye
  for (int32_t J : {0, 1, 5}) {
    auto lower = BlockWithEnergies(m.Man, 2 * J, J % 2, {0});
    auto upper = BlockWithEnergies(m.Man, 2 * J + 2, (J + 1) % 2, {0});
    TLine line;
    line.Upper = upper.get();
    line.Lower = lower.get();
    line.UpperIndex = 1;
    line.LowerIndex = 1;
    line.Position = 2 * 1.9 * (J + 1);     // 2B(J+1), B = 1.9 cm-1
    line.Strength = mu * mu * (J + 1) / 3; // the engine's strength of R(J)
    const double nu = line.Position;
    const double physical = constant * nu * nu * nu * mu * mu * (J + 1) / (2 * J + 3);
    EXPECT_NEAR(m.Mol->EinsteinA(line, TResonanceUnits::cm1), physical, 1e-9 * physical) << J;
    // The same line given in MHz.
    TLine mhz = line;
    mhz.Position =
        double(Units::Convert(line.Position, TResonanceUnits::cm1, TResonanceUnits::MHz));
    EXPECT_NEAR(m.Mol->EinsteinA(mhz, TResonanceUnits::MHz), physical, 1e-9 * physical) << J;
  }
}

TEST(MoleculeWalkTest, OnThePoolEachBasisIsBuiltOnceAndAFailedOneEndsTheWalk) {
  // The workers build the bases of the blocks they make, and the calling
  // thread asks for the sizes while they may still be at it: every basis is
  // still built once, the walk meets the same pairs, and a basis that
  // cannot be built fails the walk as it does without the pool.
  TWalkModel m;
  TRecordingMoments* g = m.Group(m.Man, m.Upper);
  auto* other = TMNode::New<TNoBasisState>(m.Upper);
  other->SetName("B");
  ASSERT_EQ(m.Fixup(), nullptr);
  std::unique_ptr<Exception> e;
  TLineList serial(TResonanceUnits::cm1, false);
  int32_t builds = RigidRotor::BasisBuilds.load();
  ASSERT_TRUE(m.Walk(serial, e));
  const int32_t serialBuilds = RigidRotor::BasisBuilds.load() - builds;
  const auto serialPairs = PairsOf(g);
  const size_t serialCalls = g->Calls.size();
  ASSERT_GT(serialBuilds, 0);
  for (int32_t workers : {2, 8}) {
    SCOPED_TRACE(workers);
    m.Mix->ClearCache(true);
    g->Calls.clear();
    TPool pool(workers);
    ASSERT_EQ(m.Fixup(), nullptr);
    TLineList parallel(TResonanceUnits::cm1, false);
    builds = RigidRotor::BasisBuilds.load();
    ASSERT_TRUE(m.Walk(parallel, e));
    EXPECT_EQ(RigidRotor::BasisBuilds.load() - builds, serialBuilds);
    EXPECT_EQ(PairsOf(g), serialPairs);
    EXPECT_EQ(g->Calls.size(), 2 * serialCalls); // prepared, then added
    ASSERT_EQ(parallel.NLines, serial.NLines);
    for (int32_t i = 0; i < serial.NLines; ++i)
      EXPECT_EQ(parallel.GetPLine(i)->Position, serial.GetPLine(i)->Position);
  }
  other->FailAt = 2;
  for (int32_t workers : {0, 8}) {
    SCOPED_TRACE(workers);
    m.Mix->ClearCache(true);
    TPool pool(workers);
    ASSERT_EQ(m.Fixup(), nullptr);
    TLineList failed(TResonanceUnits::cm1, false);
    const std::string text = Message([&] { m.Walk(failed, e); });
    EXPECT_NE(text.find("No functions at this J in B"), std::string::npos) << text;
  }
  other->FailAt = -1;
  m.Mix->ClearCache(true);
}
