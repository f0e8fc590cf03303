// Experimental-spectrum work on 10^6 points: removing every second point as
// null (one linear compacting pass), the floating baseline with a window of
// 50 (its passes are linear in the points whatever the window) and an odd
// convolution with 21 coefficients.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/PeakFinders.h"

namespace {

constexpr int32_t NPoints = 1000000;

void Startup() {
  static bool done = false;
  if (done) return;
  done = true;
  Startup::InitOrvante();
}

TDoubleArray NoisyTrace() {
  std::mt19937_64 rng(11);
  std::normal_distribution<double> noise(0, 0.01);
  TDoubleArray y(NPoints);
  for (int32_t i = 0; i < NPoints; ++i)
    y[size_t(i)] = 1e-6 * i + std::exp(-0.5 * std::pow((i % 5000 - 2500) / 4.0, 2)) + noise(rng);
  return y;
}

void BM_ExpPlotRemoveNullPoints(benchmark::State& state) {
  Startup();
  std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
  auto* p = TMNode::New<TExperimentalPlot>(o.get());
  for (auto _ : state) {
    state.PauseTiming();
    p->X.resize(NPoints);
    p->Y.assign(NPoints, 1.0);
    for (int32_t i = 0; i < NPoints; ++i)
      p->X[size_t(i)] = i % 2 ? std::numeric_limits<double>::quiet_NaN() : double(i);
    state.ResumeTiming();
    benchmark::DoNotOptimize(p->RemoveNullPoints(true));
  }
  state.SetItemsProcessed(state.iterations() * NPoints);
}
BENCHMARK(BM_ExpPlotRemoveNullPoints)->Unit(benchmark::kMillisecond);

void BM_PeakFindersFloatingBaseline(benchmark::State& state) {
  Startup();
  const TDoubleArray y = NoisyTrace();
  TDoubleArray baseline;
  double noise = 0;
  for (auto _ : state)
    PeakFinders::MakeFloatingBaseline({}, noise, y, int32_t(state.range(0)), 3, 1, false, false,
                                      false, 0, -1, baseline);
  state.SetItemsProcessed(state.iterations() * NPoints);
}
BENCHMARK(BM_PeakFindersFloatingBaseline)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_PeakFindersConvolute(benchmark::State& state) {
  Startup();
  const TDoubleArray y = NoisyTrace();
  const TDoubleArray c(21, 1.0 / 21);
  TDoubleArray out;
  for (auto _ : state)
    PeakFinders::Convolute(y, c, y.front(), y.back(), 0, -1, out);
  state.SetItemsProcessed(state.iterations() * NPoints);
}
BENCHMARK(BM_PeakFindersConvolute)->Unit(benchmark::kMillisecond);

} // namespace
