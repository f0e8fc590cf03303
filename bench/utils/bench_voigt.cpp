// Voigt profile and Faddeeva function over the points of a convolved
// spectrum: 10^7 values per iteration, spread over all three regions of the
// Faddeeva algorithm.
#include <benchmark/benchmark.h>

#include <vector>

#include "utils/Wofz.h"

namespace {

constexpr int N = 10000000;

void BM_Voigt(benchmark::State& state) {
  const double L = state.range(0) * 0.01, G = 1.0;
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < N; ++i)
      sum += Wofz::Voigt(-10 + i * (20.0 / N), L, G);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * N);
}
// L/G = 0.01 (mostly series and Taylor), 0.3, 3 (continued fraction).
BENCHMARK(BM_Voigt)->Arg(1)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_Faddeeva(benchmark::State& state) {
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < N; ++i) {
      double u, v;
      Wofz::Faddeeva((i % 1000) * 0.008, (i / 1000 % 100) * 0.05, u, v);
      sum += u + v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_Faddeeva)->Unit(benchmark::kMillisecond);

} // namespace
