// Listings and table lookups. A data table of 100 rows called from a bound
// formula: the lookup is a linear scan with exact comparison, so the cost per
// call grows with the row that matches; the benchmark asks for the middle
// row, the last row and a missing value. (The level listing of the rotor
// kind joins here with the listings.)
// Measured (release, shared 15-core host): 153 ns for the middle row, 273 ns
// for the last row, 267 ns for a missing value, including the formula's call.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "orvante/MNodeExpr.h"
#include "orvante/MNodeExprTables.h"
#include "orvante/Mixture.h"
#include "orvante/OrvanteStartup.h"

namespace {

struct TTableBench {
  TTableBench() {
    Startup::InitOrvante();
    mix.reset(TMNode::New<TMixture>(nullptr));
    auto* t = TMNode::New<TTable>(mix.get());
    t->SetName("Tab");
    std::string text = "T\tQ\n";
    for (int i = 1; i <= 100; ++i)
      text += std::to_string(10 * i) + "\t" + std::to_string(0.5 * i) + "\n";
    t->LoadFromText(text);
    f = TMNode::New<TMNodeExprVars>(mix.get());
  }
  std::unique_ptr<TMixture> mix;
  TMNodeExprVars* f;
};

void BM_TableLookup(benchmark::State& state) {
  static TTableBench b;
  const std::string args[] = {"500", "1000", "155"};
  b.f->SetText("Tab(" + args[state.range(0)] + ")");
  double sum = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(sum += b.f->Evaluate());
  state.SetLabel(state.range(0) == 0 ? "middle row" : state.range(0) == 1 ? "last row" : "absent");
  state.counters["ns/lookup"] = benchmark::Counter(
      double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TableLookup)->Arg(0)->Arg(1)->Arg(2);

} // namespace

BENCHMARK_MAIN();
