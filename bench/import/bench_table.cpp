// A parameter table onto as many "v=*" states as it has rows (10^4 and 10^5;
// goal: the run grows linearly, the larger no more than 12 times the
// smaller). Every row but the first makes a new state, so the lookup of
// names seen and of siblings by name is what is measured.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/QuietLog.h"
#include "lutils/ItemStrm.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Mixture.h"
#include "orvante/import/Importer.h"
#include "orvante/molecules/linear/HundA.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"

namespace {

std::string Table(int64_t rows) {
  std::string t = "v=*,Origin,B,D\n";
  for (int64_t v = 0; v < rows; ++v)
    t += std::to_string(v) + "," + std::to_string(1000.5 * double(v)) + ",1.9,6e-6\n";
  return t;
}

void BM_TableImport(benchmark::State& state) {
  Startup::InitOrvante();
  const std::string table = Table(state.range(0));
  TextChannel log;
  BenchLog::DropOutput(log);
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
    auto* species = TMNode::New<TSpecies>(mix.get());
    auto* mol = TMNode::New<TLinearMolecule>(species);
    auto* man = TMNode::New<TLinearManifold>(mol);
    auto* v0 = TMNode::New<TLinear>(man);
    v0->SetName("v=0");
    TMemoryStream ms(table);
    TTextItemStream items(ms, "b.csv");
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        Importer::ImportMNodes(log, v0, items, "b.csv", true, true, false, false));
    state.PauseTiming();
    mix.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  state.counters["rows/s"] =
      benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TableImport)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
