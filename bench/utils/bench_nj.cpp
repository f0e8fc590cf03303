// Cost of the coupling coefficients: every admissible 6j symbol with doubled
// arguments up to 20, the repeated small symbols of hyperfine recoupling, and
// 3j and 9j symbols for comparison.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "utils/nj.h"

namespace {

// Triangle rule on doubled arguments: an even sum means the real values add up to an integer.
// Tri(1, 1, 2) holds, since the sum is 4 and 0 <= 2 <= 2; Tri(1, 1, 1) fails on its odd sum.
bool Tri(int a, int b, int c) {
  return ((a + b + c) & 1) == 0 && std::abs(a - b) <= c && c <= a + b;
}

struct Six {
  int a, b, c, d, e, f;
};

// The list is filled once and kept, so top counts only in the call that fills it. For 20 that call
// tries 21^6, about 86 million, combinations, which is why the caller fetches the list before its
// timed loop.
const std::vector<Six>& AllSixJ(int top) {
  static std::vector<Six> list;
  if (list.empty())
    for (int a = 0; a <= top; ++a)
      for (int b = 0; b <= top; ++b)
        for (int c = 0; c <= top; ++c)
          for (int d = 0; d <= top; ++d)
            for (int e = 0; e <= top; ++e)
              for (int f = 0; f <= top; ++f)
                if (Tri(a, b, c) && Tri(a, e, f) && Tri(d, b, f) && Tri(d, e, c))
                  list.push_back({a, b, c, d, e, f});
  return list;
}

void BM_SixJAllUpTo20(benchmark::State& state) {
  const auto& list = AllSixJ(20);
  for (auto _ : state) {
    double s = 0;
    for (const auto& x : list)
      s += NJ::SixJ(x.a, x.b, x.c, x.d, x.e, x.f);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
  state.counters["symbols"] = double(list.size());
  // Rate and invert together give time per symbol, in seconds: 10^6 symbols in 0.1 s yield 1e-7,
  // that is 100 ns.
  state.counters["ns_per_symbol"] =
      benchmark::Counter(double(state.iterations()) * double(list.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SixJAllUpTo20)->Unit(benchmark::kMillisecond);

// The recoupling factors of a hyperfine block: {lowA FA I; FB lowB r} with
// small I and r, called over and over.
void BM_SixJHyperfineRepeat(benchmark::State& state) {
  // Every row passes the four Tri checks of AllSixJ; the first gives (10, 11, 1), (10, 10, 2),
  // (11, 11, 2) and (11, 10, 1). The factor 6 in the counter below is the number of rows.
  const Six few[] = {{10, 11, 1, 11, 10, 2}, {10, 9, 1, 11, 10, 2}, {12, 13, 3, 11, 12, 4},
                     {20, 21, 1, 21, 20, 2}, {8, 9, 3, 7, 8, 2},    {14, 15, 1, 13, 14, 2}};
  for (auto _ : state) {
    double s = 0;
    for (const auto& x : few)
      s += NJ::SixJ(x.a, x.b, x.c, x.d, x.e, x.f);
    benchmark::DoNotOptimize(s);
  }
  state.counters["ns_per_symbol"] = benchmark::Counter(
      double(state.iterations()) * 6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SixJHyperfineRepeat);

void BM_ThreeJ(benchmark::State& state) {
  const int j = int(state.range(0));
  for (auto _ : state) {
    double s = 0;
    // Projections are doubled too, hence the step of 2: j = 2 visits -2, 0 and 2, the j + 1
    // symbols the counter assumes.
    for (int m = -j; m <= j; m += 2)
      s += NJ::ThreeJ(j, m, 4, 0, j, -m);
    benchmark::DoNotOptimize(s);
  }
  state.counters["ns_per_symbol"] =
      benchmark::Counter(double(state.iterations()) * (j + 1),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ThreeJ)->Arg(2)->Arg(20)->Arg(200);

void BM_NineJ(benchmark::State& state) {
  // Read three by three, all rows and columns of these arguments satisfy Tri, for instance (4, 1,
  // 3) and (3, 1, 2).
  for (auto _ : state)
    benchmark::DoNotOptimize(NJ::NineJ(2, 3, 3, 4, 1, 3, 2, 2, 2));
}
BENCHMARK(BM_NineJ);

} // namespace
