// The line fit: every observation of 1e5 R lines of a 1Sigma+ linear
// molecule (J up to 200) calculated on 1 and on 8 workers, in observations
// per second (the lines in level order, as a sorted file gives them); one
// whole iteration with B and D floated; the line window's
// row text of 1e5 lines written and read back, in lines per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/OVWork.h"
#include "orvante/fit/LineFitter.h"
#include "orvante/fit/LineList.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/node/Global.h"
#include "tests/orvante/TestShell.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"

namespace {

constexpr int32_t kJmax = 200;

struct TModel {
  TModel() {
    Startup::InitOrvante();
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* sp = TMNode::New<TSpecies>(Mix.get());
    auto* mol = TMNode::New<TLinearMolecule>(sp);
    mol->SetName("Lin");
    mol->SetSetting(TMolecule::sJmax, 2 * kJmax + 2);
    Man = TMNode::New<TLinearManifold>(mol);
    Man->SetName("Ground");
    X = TMNode::New<TLinear>(Man);
    X->SetName("X");
    X->SetParameter(TLinear::pB, 1.5);
    X->SetParameter(TLinear::pD, 1e-5);
    Mix->FixupProperties();
  }
  TObservationArray Lines(int32_t n) const {
    auto a = std::make_shared<std::vector<TObservation>>(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
      TObservation& o = (*a)[size_t(i)];
      o.Clear();
      // In the order of a file sorted by level: runs that share a level.
      const int32_t J = int32_t(int64_t(i) * kJmax / n);
      o.UpperManifold = o.LowerManifold = Man;
      o.UpperJ = 2 * (J + 1);
      o.UpperSym = int8_t((J + 1) % 2);
      o.UpperNumber = 1;
      o.LowerJ = 2 * J;
      o.LowerSym = int8_t(J % 2);
      o.LowerNumber = 1;
      o.Value = 3.0 * (J + 1);
      o.Weight = 0.001;
      o.LineNumber = i + 1;
      o.Source = "<bench>";
    }
    return a;
  }
  std::unique_ptr<TMixture> Mix;
  TLinearManifold* Man;
  TLinear* X;
};

TModel& Model() {
  static TModel m;
  return m;
}

// Arguments: workers, and 1 when every iteration starts from an empty
// eigenvalue cache (as each step of a fit does, its parameters changed).
void BM_CalculateAllObs(benchmark::State& state) {
  TModel& m = Model();
  const int32_t n = 100000;
  TObservationArray obs = m.Lines(n);
  OVWork::StartWorkers(int32_t(state.range(0)));
  TParameters none;
  TLineFitter f(none, obs, m.Mix.get(), 0);
  for (auto _ : state) {
    if (state.range(1)) {
      state.PauseTiming();
      m.Mix->ClearCache(true);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(f.CalculateAllObs(f.Residuals));
  }
  state.SetItemsProcessed(state.iterations() * n);
  OVWork::StartWorkers(0);
}
BENCHMARK(BM_CalculateAllObs)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FitLinesIteration(benchmark::State& state) {
  TModel& m = Model();
  TObservationArray obs = m.Lines(10000);
  OVWork::StartWorkers(8);
  TextChannel& log = Worker::Log();
  for (auto _ : state) {
    m.X->SetParameter(TLinear::pB, 1.5);
    m.X->SetParameter(TLinear::pD, 1e-5);
    m.X->SetFloating(TLinear::pB, true);
    m.X->SetFloating(TLinear::pD, true);
    m.Mix->FillParameters();
    TParameters p = m.Mix->Parameters;
    double oldError = 0, newError = 0;
    benchmark::DoNotOptimize(Fitter::FitLines(p, obs, 6, m.Mix.get(), 0, oldError, newError, true));
  }
  log.Flush();
  state.SetItemsProcessed(state.iterations() * 10000);
  OVWork::StartWorkers(0);
}
BENCHMARK(BM_FitLinesIteration)->Unit(benchmark::kMillisecond)->UseRealTime();

TLines MakeList(int32_t n) {
  TLines l;
  TLineW w;
  w.Clear();
  w.Molecule = "Lin";
  w.Upper.Manifold = w.Lower.Manifold = "Ground";
  for (int32_t i = 0; i < n; ++i) {
    w.Upper.J = 2 * (i % kJmax + 1);
    w.Lower.J = 2 * (i % kJmax);
    w.Line.Position = 3.0 * (i % kJmax + 1) + 1e-6 * i;
    w.StdDev = 0.001;
    w.Line.Name = "R(" + std::to_string(i % kJmax) + ") : X - X";
    l.AddLine(w);
  }
  return l;
}

void BM_LinesToString(benchmark::State& state) {
  TTestShell shell;
  shell.OnGlobalMixture = [] { return Model().Mix.get(); };
  TLines l = MakeList(100000);
  for (auto _ : state)
    benchmark::DoNotOptimize(l.ToString());
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_LinesToString)->Unit(benchmark::kMillisecond);

void BM_LinesFromString(benchmark::State& state) {
  TTestShell shell;
  shell.OnGlobalMixture = [] { return Model().Mix.get(); };
  const std::string text = MakeList(100000).ToString();
  for (auto _ : state) {
    TLines l;
    l.AddFromString(text, TQuantumNumberFormat::qftJ);
    benchmark::DoNotOptimize(l.Count());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_LinesFromString)->Unit(benchmark::kMillisecond);

} // namespace
