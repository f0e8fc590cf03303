// The transition selection on a C3v parallel band whose whole line list has
// about 10^5 lines (J" <= 255): the whole list as the reference time per
// line; a selection by lower J and J change through the model with its
// filter (time per line made); the filter preparation a residual scan asks
// for (no block is made); the filter of lines made elsewhere over the whole
// list; and the transition matrices of two blocks of about 200 levels.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench/QuietLog.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/app/TransitionMatrices.h"
#include "orvante/app/TransitionSelection.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/symtop/SymT.h"
#include "utils/Worker.h"

namespace TS = TransitionSelection;

namespace {

constexpr int32_t J2max = 510;

struct TParallelBand {
  TParallelBand() {
    Startup::InitOrvante();
    BenchLog::QuietWorkerLog();
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* sp = TMNode::New<TSpecies>(Mix.get());
    Mol = TMNode::New<TSymmetricMolecule>(sp);
    Mol->SetName("Top");
    Mol->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C3v);
    Mol->SetFlag(TMolecule::sJAdjustSym, false);
    Mol->SetSetting(TMolecule::sJmax, J2max);
    Lower = TMNode::New<TSymmetricManifold>(Mol);
    Lower->SetName("Ground");
    Lower->SetFlag(TManifold::sInitial, true);
    Upper = TMNode::New<TSymmetricManifold>(Mol);
    Upper->SetName("Upper");
    State(Lower, "X", 0, 1.0, 1.5);
    State(Upper, "A", 1000, 0.95, 1.45);
    auto* g = TMNodePair::New<TTransitionMoments>(Mol, Upper, Lower);
    auto* mu = TMNode::New<TSphericalTransitionMoment>(g);
    mu->SetSetting(TSphericalTransitionMoment::sRank, 2);
    mu->SetSetting(TSphericalTransitionMoment::sComponent, 0);
    mu->SetBraKetName("A", "X");
    (void)Mix->FixupProperties();
    Sim()->SetParameter(TSimulation::pFmin, 0);
    Sim()->SetParameter(TSimulation::pFmax, 5000);
  }
  void State(TSymmetricManifold* m, const char* name, double origin, double B, double C) {
    auto* s = TMNode::New<TSymmetricTop>(m);
    s->SetName(name);
    s->SetSetting(TSymmetricTop::sSymmetry, 0);
    s->SetParameter(TState::pOrigin, origin);
    s->SetParameter(TSymmetricTop::pB, B);
    s->SetParameter(TSymmetricTop::pC, C);
  }
  TSimulation* Sim() const { return Mix->GetSimulation(0); }
  std::unique_ptr<TMixture> Mix;
  TSymmetricMolecule* Mol = nullptr;
  TSymmetricManifold *Lower = nullptr, *Upper = nullptr;
};

TParallelBand& Band() {
  static TParallelBand band;
  return band;
}

// Times one way of making lines from a cleared cache; "ns/line" per line made.
template <class F> void TimeLines(benchmark::State& state, F make) {
  Worker::StartWorkers(1, &TInterlockedWorker::Create);
  TParallelBand& b = Band();
  int64_t lines = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.Mix->ClearCache(true);
    (void)b.Mix->FixupProperties();
    TLineList list(TResonanceUnits::cm1, false);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    make(list);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    lines += list.NLines;
  }
  state.counters["lines"] = double(lines) / double(state.iterations());
  state.counters["ns/line"] = lines > 0 ? 1e9 * seconds / double(lines) : 0;
}

void BM_TransitionsWholeList(benchmark::State& state) {
  TimeLines(state, [](TLineList& list) {
    std::unique_ptr<Exception> e;
    Band().Mol->AddToSpectrum(&list, e, Band().Sim());
  });
}
BENCHMARK(BM_TransitionsWholeList)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// Lower J 100 and the R branch, through the model and its filter.
void BM_TransitionsSelectedByLowerJ(benchmark::State& state) {
  TimeLines(state, [](TLineList& list) {
    TTransitionSelection s;
    s.Molecule = Band().Mol;
    s.LowerJValue = 200;
    s.JChangeValue = 2;
    TS::TRunModel m;
    m.Molecule = Band().Mol;
    m.Simulation = Band().Sim();
    m.Filtered = s.PrepareFlags();
    (void)TS::MakeLines(s, m, list);
  });
}
BENCHMARK(BM_TransitionsSelectedByLowerJ)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// What a residual scan's filter costs the window: the model's checks, the
// selection read and its flags; no block is made.
void BM_TransitionsPrepareFilter(benchmark::State& state) {
  TParallelBand& b = Band();
  const int64_t blocks = TransitionMatrices::BlocksMade();
  for (auto _ : state) {
    b.Mol->CheckProperties();
    (void)b.Mix->FixupProperties();
    TTransitionSelection s;
    s.Molecule = b.Mol;
    s.LowerJValue = 200;
    s.JChangeValue = 2;
    s.LowerSym = 2;
    s.SymmetryChange = 0;
    s.CompleteSymmetries(b.Mol->LastSym() + 1);
    TS::PlotRanges(*b.Mix, b.Mix->GetEUnits(), s.RangeLows, s.RangeHighs);
    benchmark::DoNotOptimize(s.PrepareFlags());
  }
  if (TransitionMatrices::BlocksMade() != blocks) state.SkipWithError("a block was made");
}
BENCHMARK(BM_TransitionsPrepareFilter)->Unit(benchmark::kMicrosecond);

void BM_TransitionsExternalFilter(benchmark::State& state) {
  TParallelBand& b = Band();
  Worker::StartWorkers(1, &TInterlockedWorker::Create);
  b.Mix->ClearCache(true);
  (void)b.Mix->FixupProperties();
  TLineList list(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> e;
  b.Mol->AddToSpectrum(&list, e, b.Sim());
  TTransitionSelection s;
  s.Molecule = b.Mol;
  s.LowerJValue = 200;
  s.JChangeValue = 2;
  s.UpperManifold = b.Upper;
  s.PrepareFlags();
  int64_t kept = 0;
  for (auto _ : state) {
    kept = 0;
    for (int32_t i = 0; i < list.NLines; ++i)
      kept += s.ExternalFilter(*list.GetPLine(i), false) ? 1 : 0;
    benchmark::DoNotOptimize(kept);
  }
  state.counters["lines"] = double(list.NLines);
  state.counters["kept"] = double(kept);
}
BENCHMARK(BM_TransitionsExternalFilter)->Unit(benchmark::kMillisecond);

// J' = 301 and J" = 300 of the E species: about 200 levels each.
void BM_TransitionsCalculateMatrices(benchmark::State& state) {
  TParallelBand& b = Band();
  b.Mol->SetSetting(TMolecule::sJmax, 604);
  (void)b.Mix->FixupProperties();
  TTransitionSelection s;
  s.Molecule = b.Mol;
  s.UpperManifold = b.Upper;
  s.LowerManifold = b.Lower;
  s.UpperJValue = 602;
  s.LowerJValue = 600;
  s.UpperSym = 2;
  s.LowerSym = 2;
  int32_t levels = 0;
  for (auto _ : state) {
    TransitionMatrices::TDisplay d =
        TransitionMatrices::CalculateMatrices(s, b.Mol, nullptr, nullptr, b.Sim(), true, {});
    levels = d.Lower ? d.Lower->NBasis : 0;
    benchmark::DoNotOptimize(d.Transformed.Matrix.get());
  }
  state.counters["levels"] = levels;
  b.Mol->SetSetting(TMolecule::sJmax, J2max);
}
BENCHMARK(BM_TransitionsCalculateMatrices)->Unit(benchmark::kMillisecond);

} // namespace
