// "Peak Fit" of the baseline tool offscreen on a trace of 10^6 points that
// holds 200 Voigt peaks (single ones and blends of two or three) on seeded
// noise, under the progress window: the total time (goal under 10 s), the
// time per group, the longest stretch in which the event loop processed no
// event (goal under 0.25 s) and the time outside the fits themselves: scan,
// grouping, loading, unloading and drawing (goal under 1 s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

#include <QApplication>
#include <QTimer>

#include "bench/gui/BenchApp.h"
#include "lutils/DataFitter.h"
#include "orvante/engine/Progress.h"
#include "orvante/gui/Baseline.h"
#include "orvante/gui/PeakFind.h"
#include "orvante/gui/ProgressForm.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/Wofz.h"

namespace {

using Clock = std::chrono::steady_clock;

// 200 features 5000 points apart; every third a blend of two, every fifth
// of three, the members 60 points apart (widths of about 25 points).
TExperimentalPlot* VoigtTrace(TOverlays* o) {
  auto* p = TMNode::New<TExperimentalPlot>(o);
  p->SetName("voigts");
  constexpr int32_t n = 1000000;
  constexpr double step = 0.001;
  p->X.resize(n);
  p->Y.resize(n);
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0, 0.01);
  for (int32_t i = 0; i < n; ++i) {
    p->X[size_t(i)] = 2000 + step * i;
    p->Y[size_t(i)] = noise(rng);
  }
  const double g = 0.02, l = 0.01;
  for (int32_t k = 0; k < 200; ++k) {
    const int32_t members = k % 5 == 0 ? 3 : k % 3 == 0 ? 2 : 1;
    for (int32_t m = 0; m < members; ++m) {
      const int32_t centre = 2500 + 5000 * k + 60 * m;
      const double area = 0.05 * (1 + 0.3 * m);
      for (int32_t i = std::max(centre - 400, 0); i < std::min(centre + 400, n); ++i)
        p->Y[size_t(i)] += area * Wofz::Voigt(step * (i - centre), l, g);
    }
  }
  p->CheckProperties();
  return p;
}

// Time inside the fits: the fitter's outermost progress stages.
Clock::time_point g_fitStart;
double g_fitSeconds = 0;
int g_fitDepth = 0;
void FitPush(const std::string& name, int32_t total) {
  if (g_fitDepth++ == 0) g_fitStart = Clock::now();
  Progress::PushProgress(name, total);
}
void FitPop() {
  if (--g_fitDepth == 0)
    g_fitSeconds += std::chrono::duration<double>(Clock::now() - g_fitStart).count();
  Progress::PopProgress();
}

void BM_PeakFitMillionPointsTwoHundredVoigts(benchmark::State& state) {
  BenchApp();
  std::unique_ptr<TOverlays> o{TMNode::New<TOverlays>(nullptr)};
  TExperimentalPlot* p = VoigtTrace(o.get());
  TBaselineForm* form = BaselineFrm::BaselineForm();
  form->SetBaseNode(o.get());
  form->resize(1200, 700);
  form->show();
  QApplication::processEvents();
  form->ShowItem(p);
  form->NoiseMult->SetValue(5);
  form->ZeroBaselineButtonClick();
  const Progress::TView previous = ProgressForm::Install();
  DataFitter::SetProgressHooks({&FitPush, &Progress::SetProgress, &FitPop});
  // The event loop's pulse: a timer every 10 ms, the longest gap kept.
  QTimer pulse;
  Clock::time_point last = Clock::now();
  double longest = 0;
  QObject::connect(&pulse, &QTimer::timeout, [&] {
    const Clock::time_point t = Clock::now();
    longest = std::max(longest, std::chrono::duration<double>(t - last).count());
    last = t;
  });
  double total = 0, outside = 0;
  int64_t groups = 0;
  for (auto _ : state) {
    g_fitSeconds = 0;
    longest = 0;
    pulse.start(10);
    last = Clock::now();
    const Clock::time_point t0 = Clock::now();
    GuiCommand::Run([form] { form->FitAllPeaksButtonClick(); });
    form->Redraw();
    const Clock::time_point t1 = Clock::now();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    longest = std::max(longest, std::chrono::duration<double>(t1 - last).count());
    pulse.stop();
    total += seconds;
    outside += seconds - g_fitSeconds;
    groups += form->GroupNumber;
  }
  const double runs = double(state.iterations());
  state.counters["peaks"] = form->W.NPeaks;
  int32_t good = 0;
  for (int32_t i = 0; i < form->W.NPeaks; ++i)
    good += form->W.PeakFits[size_t(i)].HasErrors ? 1 : 0;
  state.counters["fitted"] = good;
  state.counters["groups"] = double(form->GroupNumber);
  state.counters["total_s"] = total / runs;
  state.counters["per_group_ms"] = groups > 0 ? 1000 * total / double(groups) : 0;
  state.counters["outside_fits_s"] = outside / runs;
  state.counters["longest_pause_s"] = longest;
  DataFitter::SetProgressHooks(
      {&Progress::PushProgress, &Progress::SetProgress, &Progress::PopProgress});
  ProgressForm::Uninstall(previous);
  PeakFindFrm::FreePeakFindForm();
  BaselineFrm::FreeBaselineForm();
}
BENCHMARK(BM_PeakFitMillionPointsTwoHundredVoigts)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
