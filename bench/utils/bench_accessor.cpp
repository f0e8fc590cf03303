// Element accessors of the engine's matrices and vectors against a loop over
// the raw storage: the bound check is the only price the accessor may add.
#include <benchmark/benchmark.h>

#include <random>

#include "utils/ComplexMatrix.h"

namespace {

// Sums matrix and vector elements through the accessors and over the pointer from Data(), so that
// the times can be compared. The generator is seeded with the size, so a benchmark and its raw
// counterpart of the same size and mode read the same numbers; in cmReal mode the imaginary parts
// are zero. Filling comes before the timed loop, and each sum goes to DoNotOptimize so that the
// work is not dropped.
TComplexMatrix Filled(int n, TComplexMatrixMode mode) {
  std::mt19937 rng(n);
  std::uniform_real_distribution<double> u(-1, 1);
  TComplexMatrix m(n, n, mode);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      m.SetValue(i, j, mode == cmReal ? Complex(u(rng), 0) : Complex(u(rng), u(rng)));
  return m;
}

void BM_GetSqrMod(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto mode = static_cast<TComplexMatrixMode>(state.range(1));
  const TComplexMatrix m = Filled(n, mode);
  for (auto _ : state) {
    double s = 0;
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i)
        s += m.GetSqrMod(i, j);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * n * n);
}

// The same sums straight from the storage of each mode.
void BM_GetSqrModRaw(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto mode = static_cast<TComplexMatrixMode>(state.range(1));
  const TComplexMatrix m = Filled(n, mode);
  const double* d = m.Data();
  const size_t cells = static_cast<size_t>(n) * n;
  for (auto _ : state) {
    double s = 0;
    // The mode is chosen once per pass, outside the cell loops, so the raw sum carries no test per
    // element.
    switch (mode) {
    case cmReal:
      for (size_t k = 0; k < cells; ++k)
        s += d[k] * d[k];
      break;
    // The real parts come first, then the imaginary parts: with n = 200, cell 0 is d[0] and
    // d[40000].
    case cmComplex:
      for (size_t k = 0; k < cells; ++k)
        s += d[k] * d[k] + d[k + cells] * d[k + cells];
      break;
    // Here the two parts of a cell lie side by side: cell 3 is d[6] and d[7].
    case cmNComplex:
      for (size_t k = 0; k < cells; ++k)
        s += d[2 * k] * d[2 * k] + d[2 * k + 1] * d[2 * k + 1];
      break;
    }
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * n * n);
}

void BM_MatrixGetValue(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const TComplexMatrix c = Filled(n, cmReal);
  const TMatrix& m = c;
  for (auto _ : state) {
    double s = 0;
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i)
        s += m.GetValue(i, j);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * n * n);
}

void BM_VectorGetValue(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The n * n elements, 40000 for n = 200, match the matrix benchmarks' count, so the item rates
  // compare directly.
  TColumnVector v(n * n);
  for (int i = 1; i <= v.Size(); ++i)
    v.SetValue(i, 1.0 / i);
  for (auto _ : state) {
    double s = 0;
    for (int i = 1; i <= v.Size(); ++i)
      s += v[i];
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * n * n);
}

void BM_RawSum(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TColumnVector v(n * n);
  for (int i = 1; i <= v.Size(); ++i)
    v.SetValue(i, 1.0 / i);
  // The pointer counts from 0 and SetValue from 1, so d[k] is the element set as k + 1.
  const double* d = v.Data();
  for (auto _ : state) {
    double s = 0;
    for (int k = 0; k < n * n; ++k)
      s += d[k];
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * n * n);
}

// The benchmarks cast these mode numbers to TComplexMatrixMode, so they must stay in step with
// that enum's values.
void Modes(benchmark::internal::Benchmark* b) {
  for (int mode : {0, 1, 2})
    b->Args({200, mode});
  b->ArgNames({"n", "mode"})->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_GetSqrMod)->Apply(Modes);
BENCHMARK(BM_GetSqrModRaw)->Apply(Modes);
BENCHMARK(BM_MatrixGetValue)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorGetValue)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSum)->Arg(200)->Unit(benchmark::kMicrosecond);
