// The spectrum tools' workspace on a trace of 10^6 points with 10^4
// Gaussian peaks and noise. Goals: Load with the noise estimate under 50 ms
// stored ascending and under 100 ms stored descending; a full peak scan
// under 0.3 s; RemoveGlitches of 10^3 glitches with CopyToPlot under 0.1 s;
// Suppress Lines of 10^5 lines against 10^5 listed positions under 0.1 s.
// The smoothed baseline (window 100) is recorded.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/spectrum/Deglitch.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/SpectrumWorkspace.h"
#include "orvante/spectrum/SuppressLines.h"

namespace {

// Times the spectrum tools on synthetic data. TTrace builds a noisy trace with evenly spaced
// peaks, ShowItem points a TSpectrumWorkspace at it, and the timed loop runs one tool on that
// workspace; the line suppression builds its own random line list instead. Fixed seeds give each
// run the same data. The data are built outside the measured time: before the loop or, where the
// tool writes back to the trace, under a paused timer.
constexpr int32_t NPoints = 1000000;
constexpr int32_t NPeaks = 10000;

// The library may enter a benchmark function several times while it settles the iteration count,
// so the flag keeps InitOrvante to one call.
void Startup() {
  static bool done = false;
  if (done) return;
  done = true;
  Startup::InitOrvante();
}

struct TTrace {
  explicit TTrace(bool descending, int32_t glitches = 0) {
    p = TMNode::New<TExperimentalPlot>(o.get());
    p->X.resize(NPoints);
    p->Y.assign(NPoints, 0.0);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 0.01);
    for (int32_t i = 0; i < NPoints; ++i) {
      // Both directions fill Y by index, so the descending trace mirrors the other in X: it runs
      // from 2000 down to 1000.001, the ascending one from 1000 up to 1999.999.
      p->X[size_t(i)] = descending ? 2000 - 0.001 * i : 1000 + 0.001 * i;
      p->Y[size_t(i)] = noise(rng);
    }
    // Peaks of FWHM 8 points every 100 points.
    const double s = 8 / 2.3548;
    // Centres run 50, 150 and so on to 999950, so c + j stays within 20 to 999980 and neighbouring
    // peaks share no points.
    for (int32_t k = 0; k < NPeaks; ++k) {
      const int32_t c = 50 + 100 * k;
      for (int32_t j = -30; j <= 30; ++j)
        p->Y[size_t(c + j)] += std::exp(-0.5 * j * j / (s * s));
    }
    // Spikes fall at 7, 1007, 2007 and so on, clear of the peaks' points (20 to 80 in each
    // hundred). At most 1000 fit: g = 999 writes index 999007, g = 1000 would pass the end.
    for (int32_t g = 0; g < glitches; ++g)
      p->Y[size_t(1000 * g + 7)] += 50;
    p->CheckProperties();
  }
  std::unique_ptr<TOverlays> o{TMNode::New<TOverlays>(nullptr)};
  TExperimentalPlot* p = nullptr;
};

void BM_WorkspaceLoad(benchmark::State& state) {
  Startup();
  TTrace t(state.range(0) != 0);
  TSpectrumWorkspace w;
  w.ShowItem(t.p);
  for (auto _ : state) {
    w.Load();
    benchmark::DoNotOptimize(w.Noise);
  }
  state.SetLabel(state.range(0) ? "descending" : "ascending");
}
BENCHMARK(BM_WorkspaceLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WorkspacePeakScan(benchmark::State& state) {
  Startup();
  TTrace t(false);
  TSpectrumWorkspace w;
  w.Options.NoiseMult = 5;
  w.ShowItem(t.p);
  int32_t found = 0;
  for (auto _ : state) {
    w.StartPeakScan();
    // Set after StartPeakScan, so this value holds for the scan whatever that call leaves in
    // MaxWidth.
    w.MaxWidth = 1.7e308;
    while (w.MoveToNextPeak()) {
    }
    found = w.NPeaks;
  }
  state.counters["peaks"] = found;
}
BENCHMARK(BM_WorkspacePeakScan)->Unit(benchmark::kMillisecond);

void BM_WorkspaceSmoothBaseline(benchmark::State& state) {
  Startup();
  TTrace t(false);
  TSpectrumWorkspace w;
  w.ShowItem(t.p);
  w.Options.BaselineWindow = 100;
  for (auto _ : state)
    w.SmoothBaseline();
}
BENCHMARK(BM_WorkspaceSmoothBaseline)->Unit(benchmark::kMillisecond);

void BM_DeglitchRemoveAndCopy(benchmark::State& state) {
  Startup();
  for (auto _ : state) {
    state.PauseTiming();
    TTrace t(false, 1000);
    TSpectrumWorkspace w;
    w.ShowItem(t.p);
    TDeglitcher d(w);
    d.ThresholdPercent = 50;
    d.Extra = 1;
    d.FindGlitches();
    state.ResumeTiming();
    const int32_t n = d.RemoveGlitches(false);
    d.CopyToPlot(*t.p, n);
    benchmark::DoNotOptimize(n);
    state.counters["glitches"] = n;
  }
}
BENCHMARK(BM_DeglitchRemoveAndCopy)->Unit(benchmark::kMillisecond);

void BM_SuppressLinesCalculate(benchmark::State& state) {
  Startup();
  std::unique_ptr<TOverlays> o{TMNode::New<TOverlays>(nullptr)};
  auto* p = TMNode::New<TExperimentalPlot>(o.get());
  p->SetLineList(TExperimentalPlot::sIsLineList, true);
  constexpr int32_t n = 100000;
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> position(1000, 2000);
  for (int32_t i = 0; i < n; ++i) {
    p->X.push_back(position(rng));
    p->Y.push_back(1 + i % 7);
  }
  p->CheckProperties();
  TSpectrumWorkspace w;
  w.ShowItem(p);
  TLineSuppressor s(w);
  s.AboveThreshold = false;
  s.ListedBelow = true;
  // Drawn from the same generator after the lines, so these are further positions over the same
  // range, unsorted like the lines.
  for (int32_t i = 0; i < n; ++i)
    s.ListedPositions.push_back(position(rng));
  for (auto _ : state) {
    s.Calculate();
    benchmark::DoNotOptimize(s.KeptX.data());
  }
  state.counters["kept"] = double(s.KeptX.size());
}
BENCHMARK(BM_SuppressLinesCalculate)->Unit(benchmark::kMillisecond);

} // namespace
