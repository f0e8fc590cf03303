// Accumulating and convolving a calculated spectrum: 10^7 synthetic lines
// (no levels, random positions, log-uniform intensities, arbitrary units)
// onto 10^6 points through TSpectrumPlot::AddIn and Convolute, on 1 and 8
// workers, beside a bandwidth-bound reference that reads every line's
// position and intensity once and writes every sample once, for profiles
// from a few samples to wider than the grid; and the convolution alone,
// the direct loop against the transform. The fit plot's
// profile evaluations (10^4 lines x 10^4 positions, Voigt) are the contour
// fit's cost. The line list takes about 1 GB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/OVWork.h"
#include "orvante/spectrum/Convolve.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "utils/Worker.h"

namespace {

constexpr int32_t NLines = 10000000;
constexpr int32_t NPoints = 1000000;
constexpr double Fmin = 0, Fmax = 1000;
constexpr double Step = (Fmax - Fmin) / (NPoints - 1);

struct TWorld {
  std::unique_ptr<TMixture> mixture;
  TSimulation* sim = nullptr;
  std::unique_ptr<TLineList> list;
  TWorld() {
    Startup::InitOrvante();
    mixture.reset(TMNode::New<TMixture>(nullptr));
    sim = mixture->GetSimulation(0);
    sim->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::Arbitrary);
    sim->SetFlag(TSimulation::sPreserveArea, true);
    sim->SetLifeModel(TLifeModel::lmNone);
    sim->SetParameter(TSimulation::pFmin, Fmin);
    sim->SetParameter(TSimulation::pFmax, Fmax);
    sim->SetParameter(TSimulation::pSMargin, 0);
    sim->SetSetting(TSimulation::snDF, NPoints);
    list = std::make_unique<TLineList>(TResonanceUnits::cm1, false);
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> pos(Fmin, Fmax), lg(-6, 0);
    std::unique_ptr<Exception> e;
    for (int32_t i = 0; i < NLines; ++i) {
      TLine l;
      l.Position = pos(rng);
      l.Strength = std::pow(10.0, lg(rng));
      list->AddLine(l, nullptr, TResonanceUnits::cm1, e, false, -1);
    }
  }
};

TWorld& World() {
  static TWorld w;
  return w;
}

// Args: workers, profile (0 Gaussian FWHM 4 steps, 1 Voigt G = L = 2 steps),
// WidthMult.
void BM_AddInConvolute(benchmark::State& state) {
  TWorld& w = World();
  const int32_t workers = int32_t(state.range(0));
  OVWork::StartWorkers(workers > 1 ? workers : 0);
  const bool voigt = state.range(1) != 0;
  w.sim->SetParameter(TSimulation::pGaussian, voigt ? 2 * Step : 4 * Step);
  w.sim->SetParameter(TSimulation::pLorentzian, voigt ? 2 * Step : 0);
  w.sim->SetSetting(TSimulation::sWidthMult, int32_t(state.range(2)));
  for (auto _ : state) {
    TSpectrumPlot plot(TResonanceUnits::cm1, false);
    plot.InitializeFromSimulation(w.sim, false, true);
    std::unique_ptr<Exception> e;
    plot.AddIn(w.list.get(), w.sim, e, 0, -1);
    plot.Convolute();
    benchmark::DoNotOptimize(plot.Samples.data());
  }
  OVWork::StartWorkers(0);
  state.SetItemsProcessed(state.iterations() * NLines);
}
BENCHMARK(BM_AddInConvolute)
    ->Args({1, 0, 6})
    ->Args({8, 0, 6})
    ->Args({1, 1, 6})
    ->Args({8, 1, 6})
    ->Args({1, 1, 25})
    ->Args({8, 1, 25})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reference: every line record's position and intensity read once and
// every sample written once, on the same number of threads.
void BandwidthPass(TWorld& w, int32_t threads) {
  std::vector<double> samples(size_t(NPoints), 0.0);
  std::vector<double> sums(size_t(threads), 0.0);
  auto part = [&](int32_t k) {
    double s = 0;
    for (int32_t i = k; i < NLines; i += threads) {
      const TLine* l = w.list->GetPLine(i);
      s += l->Position * l->Strength;
    }
    const int32_t lo = int32_t(int64_t(NPoints) * k / threads);
    const int32_t hi = int32_t(int64_t(NPoints) * (k + 1) / threads);
    for (int32_t j = lo; j < hi; ++j)
      samples[size_t(j)] = s;
    sums[size_t(k)] = s;
  };
  std::vector<std::thread> pool;
  for (int32_t k = 1; k < threads; ++k)
    pool.emplace_back(part, k);
  part(0);
  for (auto& t : pool)
    t.join();
  benchmark::DoNotOptimize(samples.data());
}

void BM_BandwidthReference(benchmark::State& state) {
  TWorld& w = World();
  const int32_t threads = int32_t(state.range(0));
  for (auto _ : state)
    BandwidthPass(w, threads);
  state.SetItemsProcessed(state.iterations() * NLines);
}
BENCHMARK(BM_BandwidthReference)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Seconds of one bandwidth pass on this many threads, the best of five.
double BandwidthSeconds(int32_t threads) {
  static std::map<int32_t, double> best;
  auto it = best.find(threads);
  if (it != best.end()) return it->second;
  double t = 1e30;
  for (int r = 0; r < 5; ++r) {
    const auto start = std::chrono::steady_clock::now();
    BandwidthPass(World(), threads);
    t = std::min(t,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best[threads] = t;
}

// Accumulation and convolution for profiles from a few samples to wider
// than the grid. Args: workers, the Voigt profile's summed width in samples
// (G = L, each half of it), WidthMult 6. The counter xBandwidth is the time
// of the runs over that of the bandwidth pass on as many threads, one pass
// just before each run, so that both see the same load on a shared machine.
// The last wide table and its transform are kept between runs, as when a
// simulation is run again; the cold variant forgets them before each run.
void AddInConvoluteWidth(benchmark::State& state, bool cold) {
  TWorld& w = World();
  const int32_t workers = int32_t(state.range(0));
  const double width = double(state.range(1)) * Step;
  BandwidthSeconds(workers); // the first pass brings the line list in
  OVWork::StartWorkers(workers > 1 ? workers : 0);
  w.sim->SetParameter(TSimulation::pGaussian, width / 2);
  w.sim->SetParameter(TSimulation::pLorentzian, width / 2);
  w.sim->SetSetting(TSimulation::sWidthMult, 6);
  double seconds = 0, reference = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto r0 = std::chrono::steady_clock::now();
    BandwidthPass(w, workers);
    reference += std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
    if (cold) TSpectrumPlot::ForgetKeptTables();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    TSpectrumPlot plot(TResonanceUnits::cm1, false);
    plot.InitializeFromSimulation(w.sim, false, true);
    std::unique_ptr<Exception> e;
    plot.AddIn(w.list.get(), w.sim, e, 0, -1);
    plot.Convolute();
    benchmark::DoNotOptimize(plot.Samples.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  OVWork::StartWorkers(0);
  state.counters["xBandwidth"] = seconds / reference;
  state.SetItemsProcessed(state.iterations() * NLines);
}
void BM_AddInConvoluteWidth(benchmark::State& state) {
  AddInConvoluteWidth(state, false);
}
void BM_AddInConvoluteWidthCold(benchmark::State& state) {
  AddInConvoluteWidth(state, true);
}
BENCHMARK(BM_AddInConvoluteWidth)
    ->ArgsProduct({{1, 8}, {4, 40, 400, 4000, 40000, 400000, 4000000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Only tables this wide are kept.
BENCHMARK(BM_AddInConvoluteWidthCold)
    ->ArgsProduct({{1, 8}, {4000, 40000, 400000, 4000000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The line-shape table and the convolution alone, on the samples the line
// list accumulates to, against the profile's summed width in samples (as
// above), with the last wide table and transform kept (0) or forgotten
// before each run (1): xBandwidth is their time over the one-thread
// bandwidth pass.
void BM_ConvoluteWidth(benchmark::State& state) {
  TWorld& w = World();
  const double width = double(state.range(0)) * Step;
  const bool cold = state.range(1) != 0;
  const double reference = BandwidthSeconds(1);
  OVWork::StartWorkers(0);
  w.sim->SetParameter(TSimulation::pGaussian, width / 2);
  w.sim->SetParameter(TSimulation::pLorentzian, width / 2);
  w.sim->SetSetting(TSimulation::sWidthMult, 6);
  TSpectrumPlot plot(TResonanceUnits::cm1, false);
  plot.InitializeFromSimulation(w.sim, false, true);
  std::unique_ptr<Exception> e;
  plot.AddIn(w.list.get(), w.sim, e, 0, -1);
  const std::vector<double> sticks = plot.Samples;
  double seconds = 0;
  for (auto _ : state) {
    if (cold) TSpectrumPlot::ForgetKeptTables();
    const auto start = std::chrono::steady_clock::now();
    TSpectrumPlot p(TResonanceUnits::cm1, false);
    p.InitializeFromSimulation(w.sim, false, true);
    p.Samples = sticks;
    p.Convolute();
    benchmark::DoNotOptimize(p.Samples.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["xBandwidth"] = seconds / double(state.iterations()) / reference;
  state.counters["table"] = double(plot.Shape.size());
}
BENCHMARK(BM_ConvoluteWidth)
    ->ArgsProduct({{4, 40, 400, 4000, 40000, 400000, 4000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The convolution alone on the dense grid, each way, against the table's
// half-width in samples: where the transform overtakes the direct loop; and
// the transform alone for a table as wide as the grid (its transform kept
// from the first run, as for a simulation run again).
void BM_ConvoluteDenseGrid(benchmark::State& state) {
  const int64_t h = state.range(0);
  const bool fft = state.range(1) != 0;
  std::vector<double> s(static_cast<size_t>(NPoints)), shape(static_cast<size_t>(2 * h + 1)), out;
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(0, 1);
  for (double& v : s)
    v = u(rng);
  for (int64_t d = -h; d <= h; ++d)
    shape[size_t(h + d)] = 1.0 / (1.0 + double(d * d) / double(h * h));
  for (auto _ : state) {
    if (fft)
      Convolve::ByFFT(s, shape, out);
    else
      Convolve::Direct(s, shape, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["chosen"] = Convolve::FFTIsFaster(s, shape) ? 1 : 0;
}
BENCHMARK(BM_ConvoluteDenseGrid)
    ->ArgsProduct({{4, 16, 32, 64, 128, 256, 1024}, {0, 1}})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

// The fit plot: 10^4 Voigt lines at 10^4 positions.
void BM_FitPlotProfiles(benchmark::State& state) {
  TWorld& w = World();
  const int32_t workers = int32_t(state.range(0));
  OVWork::StartWorkers(workers > 1 ? workers : 0);
  w.sim->SetParameter(TSimulation::pGaussian, 0.05);
  w.sim->SetParameter(TSimulation::pLorentzian, 0.05);
  w.sim->SetParameter(TSimulation::pOThreshold, 0);
  TLineList lines(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> e;
  for (int32_t i = 0; i < 10000; ++i)
    lines.AddLine(*w.list->GetPLine(i), nullptr, lines.Units, e, false, -1);
  TFitPlot plot(TResonanceUnits::cm1, false);
  plot.InitializeFromSimulation(w.sim, false, true);
  plot.SetNDF(10000);
  for (int32_t i = 0; i < 10000; ++i)
    plot.Positions[size_t(i)] = Fmin + i * (Fmax - Fmin) / 9999;
  for (auto _ : state) {
    plot.Clear();
    plot.AddIn(&lines, w.sim, e, 0, -1);
    benchmark::DoNotOptimize(plot.Samples.data());
  }
  OVWork::StartWorkers(0);
  state.SetItemsProcessed(state.iterations() * int64_t(10000) * 10000);
}
BENCHMARK(BM_FitPlotProfiles)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
