// Small matrix products, V^T M as the engine makes them for every block pair,
// on one thread and on eight at once: the program's own product against the
// library's dgemm. Alone the two are about as fast; on eight threads the
// library's calls wait on the one lock it takes around its work buffer on
// every call, and its time per product grows several times over.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "utils/Lapack.h"

namespace {

struct TFactors {
  std::vector<double> V, M, Out;
  explicit TFactors(int n) : V(size_t(n) * size_t(n)), M(V.size()), Out(V.size()) {
    std::mt19937 rng{unsigned(n)};
    std::uniform_real_distribution<double> u(-1, 1);
    for (double& x : V)
      x = u(rng);
    for (double& x : M)
      x = u(rng);
  }
};

template <bool Own> void BM_SmallProduct(benchmark::State& state) {
  const LapackInt n = LapackInt(state.range(0));
  TFactors f(n);
  const double one = 1, zero = 0;
  for (auto _ : state) {
    if (Own)
      Lapack::DGEMM(true, false, n, n, n, f.V.data(), n, f.M.data(), n, f.Out.data(), n);
    else
      dgemm_("T", "N", &n, &n, &n, &one, f.V.data(), &n, f.M.data(), &n, &zero, f.Out.data(), &n, 1,
             1);
    benchmark::DoNotOptimize(f.Out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void Shapes(benchmark::internal::Benchmark* b) {
  for (int n : {8, 12, 24, 32})
    b->Arg(n);
  b->Threads(1)->Threads(8)->UseRealTime();
}

BENCHMARK(BM_SmallProduct<true>)->Name("BM_SmallProductOwn")->Apply(Shapes);
BENCHMARK(BM_SmallProduct<false>)->Name("BM_SmallProductLibrary")->Apply(Shapes);

} // namespace
