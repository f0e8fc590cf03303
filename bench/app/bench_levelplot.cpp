// The energy-level plot of an asymmetric top with about 10^4 levels (J <= 99,
// one block of 2J + 1 levels per J): with the blocks cached, as points and
// lines by rank (goal 0.3 s) and with quanta and states tracked (goal 1 s);
// from an empty cache with the blocks made on eight workers, with the share
// of the wall time the calling thread spent waiting for them; a field sweep
// of 20 samples over M = 0 .. 20 of a symmetric top; and the constants plot
// of 10^3 states with every parameter joined (goal 50 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/QuietLog.h"
#include "orvante/app/ConstantsPlot.h"
#include "orvante/app/LevelPlotter.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/app/Settings.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/symtop/SymT.h"
#include "orvante/node/MNodePair.h"
#include "utils/Worker.h"
#include "wutils/GraphM.h"

namespace {

constexpr int32_t kJmax = 99;

struct TTop {
  TTop() {
    Startup::InitOrvante();
    BenchLog::QuietWorkerLog();
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* sp = TMNode::New<TSpecies>(Mix.get());
    Mol = TMNode::New<TAsymmetricMolecule>(sp);
    Man = TMNode::New<TAsymmetricManifold>(Mol);
    auto* s = TMNode::New<TAsymmetricTop>(Man);
    Mol->SetSetting(TMolecule::sJmax, 2 * kJmax);
    Mol->SetFlag(TMolecule::sBlockMatrix, false);
    s->SetParameter(TAsymmetricTop::pA, 3.1);
    s->SetParameter(TAsymmetricTop::pB, 1.4);
    s->SetParameter(TAsymmetricTop::pC, 0.9);
    (void)Mix->FixupProperties();
  }
  std::unique_ptr<TMixture> Mix;
  TAsymmetricMolecule* Mol;
  TAsymmetricManifold* Man;
};

TLevelPlotter& Plotter(bool track) {
  static TLevelPlotter p;
  p.SetText("XMax", std::to_string(2 * kJmax));
  p.SetParameter("Ymax", 1e5);
  p.SetFlag("TrackQuanta", track);
  p.SetFlag("TrackState", track);
  p.SetFlag("ObsUpper", false);
  return p;
}

void CachedPlot(benchmark::State& state, bool track) {
  TTop t;
  TGraphM g;
  TLevelPlotter& p = Plotter(track);
  p.PlotItem(g, t.Mix.get(), false, false); // makes the blocks
  for (auto _ : state)
    p.PlotItem(g, t.Mix.get(), false, false);
  state.counters["levels"] = double(g.PlottedPoints.size());
}

void BM_LevelPlotCached(benchmark::State& state) {
  CachedPlot(state, false);
}
BENCHMARK(BM_LevelPlotCached)->Unit(benchmark::kMillisecond);

void BM_LevelPlotCachedTracked(benchmark::State& state) {
  CachedPlot(state, true);
}
BENCHMARK(BM_LevelPlotCachedTracked)->Unit(benchmark::kMillisecond);

// Every plot from an empty cache, the blocks made on the pool.
void BM_LevelPlotEmptyCache(benchmark::State& state) {
  TTop t;
  TGraphM g;
  TLevelPlotter& p = Plotter(false);
  Worker::StartWorkers(8, &TInterlockedWorker::Create);
  double waited = 0, wall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    t.Man->ClearCache(true);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const double before = p.WaitSeconds;
    p.PlotItem(g, t.Mix.get(), false, false);
    waited += p.WaitSeconds - before;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Worker::WaitNoBusyWorkers({}, 1000);
  Worker::StartWorkers(0);
  state.counters["waited_share"] = wall > 0 ? waited / wall : 0;
}
BENCHMARK(BM_LevelPlotEmptyCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// 20 samples of M = 0 .. 20 of a symmetric top with a permanent dipole.
void BM_LevelPlotFieldSweep(benchmark::State& state) {
  Startup::InitOrvante();
  BenchLog::QuietWorkerLog();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* sp = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TSymmetricMolecule>(sp);
  mol->SetSetting(TMolecule::sJmax, 40);
  auto* man = TMNode::New<TSymmetricManifold>(mol);
  man->SetName("Ground");
  auto* st = TMNode::New<TSymmetricTop>(man);
  st->SetName("X");
  st->SetParameter(TSymmetricTop::pB, 1);
  st->SetParameter(TSymmetricTop::pC, 0.5);
  auto* g = TMNodePair::New<TTransitionMoments>(mol, man, man);
  auto* t = TMNode::New<TSphericalTransitionMoment>(g);
  t->SetSetting(TSphericalTransitionMoment::sRank, 2);
  t->SetSetting(TSphericalTransitionMoment::sComponent, 0);
  t->SetBraKetNameE("X", "X", nullptr);
  t->SetParameter(TSingleTransitionMoment::pStrength, 1);
  (void)mix->FixupProperties();
  TLevelPlotter p;
  p.SetFlag("ExternalField", true);
  p.SetParameter("MaxField", 1e5);
  p.SetText("FieldSamples", "20");
  p.SetText("XMax", "40");
  TGraphM graph;
  for (auto _ : state) {
    state.PauseTiming();
    man->ClearCache(true);
    state.ResumeTiming();
    p.PlotItem(graph, mix.get(), false, false);
  }
  state.counters["points"] = double(graph.PlottedPoints.size());
}
BENCHMARK(BM_LevelPlotFieldSweep)->Unit(benchmark::kMillisecond);

// 10^3 states of one manifold, every parameter joined.
void BM_ConstantsPlot1000States(benchmark::State& state) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* sp = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TLinearMolecule>(sp);
  auto* man = TMNode::New<TLinearManifold>(mol);
  for (int v = 0; v < 1000; ++v) {
    auto* s = TMNode::New<TLinear>(man);
    s->SetName("v=" + std::to_string(v));
    s->SetParameter(TState::pOrigin, 2000.0 * v);
    s->SetParameter(TLinear::pB, 1.9 - 0.01 * v);
    s->SetParameter(TLinear::pD, 6e-6 + 1e-9 * v);
  }
  (void)mix->FixupProperties();
  TConstantsPlot c;
  c.Join = true;
  c.XAxis = ConstantsPlot::TXAxis::V;
  TGraphM g;
  for (auto _ : state)
    c.Replot(g, man);
  state.counters["points"] = double(g.PlottedPoints.size());
}
BENCHMARK(BM_ConstantsPlot1000States)->Unit(benchmark::kMillisecond);

} // namespace
