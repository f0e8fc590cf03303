// The line list of a 2Pi - 2Sigma+ band with one I = 3/2 nucleus (a, b, c,
// d, eQq0, cI in both states), J" <= 60 1/2, on one and on eight workers.
// Reported as lines per second. And that line list accumulated into a
// sampled spectrum at 300 K on one thread: the weight of lines with levels
// (their populations and the partition function).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BandBench.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/spectrum/SpectrumPlot.h"

namespace {

struct TBand {
  TBand() {
    Startup::InitOrvante();
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* sp = TMNode::New<TSpecies>(Mix.get());
    Mol = TMNode::New<TLinearMolecule>(sp);
    Mol->SetSetting(TMolecule::sJmax, 123);
    Mol->SetSetting(TMolecule::snNuclei, 1);
    auto* lower = TMNode::New<TLinearManifold>(Mol);
    lower->SetName("Ground");
    lower->SetFlag(TManifold::sInitial, true);
    auto* upper = TMNode::New<TLinearManifold>(Mol);
    upper->SetName("Upper");
    auto* x = State(lower, "X", 0, 1.9);
    x->SetParameter(TLinear::pgamma, 0.01);
    auto* a = State(upper, "A", 2, 1.7);
    a->SetParameter(TState::pOrigin, 20000);
    a->SetParameter(TLinear::pA, 30);
    a->SetParameter(TLinear::pp, 0.02);
    a->SetParameter(TLinear::pq, 0.001);
    auto* g = TMNodePair::New<TTransitionMoments>(Mol, upper, lower);
    auto* mu = TMNode::New<TSphericalTransitionMoment>(g);
    mu->SetBraKetName("A", "X");
  }
  TLinear* State(TManifold* m, const char* name, int32_t lambda, double B) {
    auto* s = TMNode::New<TLinear>(m);
    s->SetName(name);
    s->SetSetting(TState::sS, 1);
    s->SetSetting(TLinear::sLambda, lambda);
    s->SetParameter(TLinear::pB, B);
    TNucleusWithSpin* n = s->NucleusWithSpin(0);
    n->SetSetting(TNucleusWithSpin::sSpin, 3);
    n->SetParameter(TLinearNucleus::pa, 0.01);
    n->SetParameter(TLinearNucleus::pb, 0.02);
    n->SetParameter(TLinearNucleus::pc, 0.005);
    n->SetParameter(TLinearNucleus::pd, 0.003);
    n->SetParameter(TLinearNucleus::peQq0, -0.04);
    n->SetParameter(TLinearNucleus::pcI, 1e-4);
    return s;
  }
  std::unique_ptr<TMixture> Mix;
  TLinearMolecule* Mol;
};

void BM_HyperfineBandLineList(benchmark::State& state) {
  TBand m;
  TimeBandLineList(state, m);
}
BENCHMARK(BM_HyperfineBandLineList)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_HyperfineBandSpectrum(benchmark::State& state) {
  TBand m;
  Worker::StartWorkers(0);
  TSimulation* sim = m.Mix->GetSimulation(0);
  sim->SetParameter(TSimulation::pTemperature, 300);
  sim->SetIntensityUnits(
      TSimulation::sIntensityUnits,
      TIntensityUnits(state.range(0) ? TIntensityUnits::Normalized : TIntensityUnits::Arbitrary));
  sim->SetParameter(TSimulation::pFmin, 19000);
  sim->SetParameter(TSimulation::pFmax, 21000);
  sim->SetSetting(TSimulation::snDF, 100000);
  (void)m.Mix->FixupProperties();
  TLineList list(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> e;
  m.Mol->AddToSpectrum(&list, e, sim);
  for (auto _ : state) {
    TSpectrumPlot plot(TResonanceUnits::cm1, false);
    plot.InitializeFromSimulation(sim, false, true);
    plot.AddIn(&list, sim, e, 0, -1);
    benchmark::DoNotOptimize(plot.Samples.data());
  }
  state.counters["lines"] = list.NLines;
  state.SetItemsProcessed(state.iterations() * list.NLines);
}
// Args: 0 arbitrary units, 1 normalised (the partition function).
BENCHMARK(BM_HyperfineBandSpectrum)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
