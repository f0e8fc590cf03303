// Oscillator elements: calls per second over all v, v' ≤ 20, closed forms
// and recursions separately.
#include <benchmark/benchmark.h>

#include "orvante/molecules/vib/VibOscillator.h"

namespace {

template <class F> void Sweep(benchmark::State& state, int nLow, int nHigh, F f) {
  int64_t calls = 0;
  for (auto _ : state) {
    double sum = 0;
    for (int n = nLow; n <= nHigh; ++n)
      for (int v = 0; v <= 20; ++v)
        for (int vp = 0; vp <= 20; ++vp) {
          sum += f(v, n, vp);
          ++calls;
        }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["calls/s"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate);
}

void BM_VibVNVPClosed(benchmark::State& state) {
  Sweep(state, 0, 4, Vib::VNVP);
}
void BM_VibVNVPRecursion(benchmark::State& state) {
  Sweep(state, 5, 6, Vib::VNVP);
}
void BM_VibVNVPLClosed(benchmark::State& state) {
  Sweep(state, 0, 2,
        [](int v, int n, int vp) { return (n & 1) ? 0.0 : Vib::VNVPL(v, n, vp, v & 1); });
}
void BM_VibVNVPLRecursion(benchmark::State& state) {
  Sweep(state, 4, 6,
        [](int v, int n, int vp) { return (n & 1) ? 0.0 : Vib::VNVPL(v, n, vp, v & 1); });
}
void BM_VibVNVPLLClosed(benchmark::State& state) {
  Sweep(state, 0, 1,
        [](int v, int n, int vp) { return Vib::VNVPLL(v, v & 1, n, vp, (vp & 1) ? 1 : 0); });
}
void BM_VibVNVPLLRecursion(benchmark::State& state) {
  Sweep(state, 2, 6,
        [](int v, int n, int vp) { return Vib::VNVPLL(v, v & 1, n, vp, (vp & 1) ? 1 : 0); });
}

} // namespace

BENCHMARK(BM_VibVNVPClosed);
BENCHMARK(BM_VibVNVPRecursion);
BENCHMARK(BM_VibVNVPLClosed);
BENCHMARK(BM_VibVNVPLRecursion);
BENCHMARK(BM_VibVNVPLLClosed);
BENCHMARK(BM_VibVNVPLLRecursion);
