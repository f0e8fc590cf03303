// Diagonalisation of real symmetric matrices through EigLA::Eigen against
// dsyevr called directly (workspace query, allocation, call): the difference
// is the wrapper's own cost. The two-stage driver, called directly too, shows
// the size from which the wrapper should prefer it for eigenvalues only.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "utils/EigLA.h"
#include "utils/Lapack.h"

namespace {

TMatrix RandomSymmetric(int n) {
  std::mt19937 rng(n);
  std::uniform_real_distribution<double> u(-1, 1);
  TMatrix m(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = j; i <= n; ++i) {
      double x = u(rng);
      m.SetValue(i, j, x);
      m.SetValue(j, i, x);
    }
  return m;
}

void BM_EigenWrapper(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool vectors = state.range(1) != 0;
  const TMatrix a = RandomSymmetric(n);
  TColumnVector ev(n);
  for (auto _ : state) {
    TMatrix m(a);
    EigLA::Eigen(ev, m, vectors);
    benchmark::DoNotOptimize(ev.Data());
  }
}

template <bool TwoStage> void BM_Direct(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool vectors = state.range(1) != 0;
  const TMatrix a = RandomSymmetric(n);
  std::vector<double> w(n);
  auto routine = TwoStage ? dsyevr_2stage_ : dsyevr_;
  for (auto _ : state) {
    TMatrix m(a);
    std::vector<double> z(vectors ? static_cast<size_t>(n) * n : 1);
    std::vector<LapackInt> isuppz(2 * n);
    LapackInt N = n, il = 0, iu = 0, found = 0, info = 0, lwork = -1, liwork = -1, iworkSize = 0;
    double vl = 0, vu = 0, tol = dlamch_("S", 1), workSize = 0;
    routine(vectors ? "V" : "N", "A", "L", &N, m.Data(), &N, &vl, &vu, &il, &iu, &tol, &found,
            w.data(), z.data(), &N, isuppz.data(), &workSize, &lwork, &iworkSize, &liwork, &info, 1,
            1, 1);
    lwork = static_cast<LapackInt>(std::lround(workSize));
    liwork = iworkSize;
    std::vector<double> work(lwork);
    std::vector<LapackInt> iwork(liwork);
    routine(vectors ? "V" : "N", "A", "L", &N, m.Data(), &N, &vl, &vu, &il, &iu, &tol, &found,
            w.data(), z.data(), &N, isuppz.data(), work.data(), &lwork, iwork.data(), &liwork,
            &info, 1, 1, 1);
    benchmark::DoNotOptimize(w.data());
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int vectors : {1, 0})
    for (int n : {60, 200, 250, 500, 1000, 1500, 2000})
      b->Args({n, vectors});
  b->ArgNames({"n", "vectors"})->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_EigenWrapper)->Apply(Sizes);
BENCHMARK(BM_Direct<false>)->Name("BM_DsyevrDirect")->Apply(Sizes);
// The two-stage driver only computes eigenvalues; it shows where it overtakes
// the plain one.
BENCHMARK(BM_Direct<true>)
    ->Name("BM_Dsyevr2StageDirect")
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (int n : {60, 200, 250, 500, 1000, 1500, 2000})
        b->Args({n, 0});
      b->ArgNames({"n", "vectors"})->Unit(benchmark::kMicrosecond);
    });
