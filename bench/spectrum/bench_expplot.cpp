// Experimental-spectrum work on 10^6 points: removing every second point as
// null (one linear compacting pass), the floating baseline with a window of
// 50 (its passes are linear in the points whatever the window) and an odd
// convolution with 21 coefficients; the convolution workspace of a line list
// of 10^6 lines and of a trace of 10^6 points on a grid of 10^6 points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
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

// A grid of 10^6 points of step 1.
std::unique_ptr<TSimulation> Grid() {
  std::unique_ptr<TSimulation> sim(TMNode::New<TSimulation>(nullptr));
  sim->SetParameter(TSimulation::pFmin, 0);
  sim->SetParameter(TSimulation::pFmax, NPoints - 1);
  sim->SetParameter(TSimulation::pGaussian, 0);
  sim->SetParameter(TSimulation::pLorentzian, 0);
  sim->SetSetting(TSimulation::snDF, NPoints);
  return sim;
}

// Arg: the overlay's Gaussian in grid steps.
void BM_ExpPlotConvolveLineList(benchmark::State& state) {
  Startup();
  std::unique_ptr<TSimulation> sim = Grid();
  std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
  auto* p = TMNode::New<TExperimentalPlot>(o.get());
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> at(0, NPoints - 1);
  p->X.resize(NPoints);
  p->Y.assign(NPoints, 1.0);
  for (double& x : p->X)
    x = at(rng);
  p->SetLineList(TExperimentalPlot::sIsLineList, true);
  p->ClearSelection();
  p->SetParameter(TExperimentalPlot::pGaussian, double(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(p->PrepareConvolution(sim.get(), TIntensityUnits::Arbitrary, 0, true));
  state.SetItemsProcessed(state.iterations() * NPoints);
}
BENCHMARK(BM_ExpPlotConvolveLineList)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond);

// A sorted trace resampled onto the grid, with a Gaussian of 4 grid steps
// (just wider than a stick spectrum) so that the convolution is small.
void BM_ExpPlotConvolveTrace(benchmark::State& state) {
  Startup();
  std::unique_ptr<TSimulation> sim = Grid();
  std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
  auto* p = TMNode::New<TExperimentalPlot>(o.get());
  p->X.resize(NPoints);
  for (int32_t i = 0; i < NPoints; ++i)
    p->X[size_t(i)] = 0.5 + i * 0.999;
  p->Y = NoisyTrace();
  p->ClearSelection();
  if (auto e = p->FixupProperties()) state.SkipWithError(e->what());
  p->SetParameter(TExperimentalPlot::pGaussian, 4);
  for (auto _ : state)
    benchmark::DoNotOptimize(p->PrepareConvolution(sim.get(), TIntensityUnits::Arbitrary, 0, true));
  state.SetItemsProcessed(state.iterations() * NPoints);
}
BENCHMARK(BM_ExpPlotConvolveTrace)->Unit(benchmark::kMillisecond);

} // namespace
