// The peak fits window offscreen: 10^4 fitted peaks of the baseline tool,
// every one with position and area errors and one in seven marked bad,
// plotted against position as the position error (the default: bars below
// a pixel with their marks, argument 1) or as the area (both error bars,
// argument 2) and repainted (goal under 50 ms a plot).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include <QApplication>

#include "bench/gui/BenchApp.h"
#include "orvante/gui/Baseline.h"
#include "orvante/gui/PeakResidual.h"
#include "orvante/spectrum/SpectrumWorkspace.h"
#include "wutils/gui/GraphD.h"

namespace {

void BM_PeakFitsWindowTenThousandPeaks(benchmark::State& state) {
  BenchApp();
  TBaselineForm* tool = BaselineFrm::BaselineForm();
  TSpectrumWorkspace& w = tool->W;
  constexpr int32_t n = 10000;
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(0.5, 1.5);
  w.PeakFits.assign(n, {});
  w.Peaks.assign(n, {});
  for (int32_t i = 0; i < n; ++i) {
    PeakFinders::TPeakFitInfo& f = w.PeakFits[size_t(i)];
    f.Info.Centre = 10.0 * i + u(gen);
    f.Info.Area = 100 * u(gen);
    f.Info.Width = u(gen);
    f.CentreError = 0.01 * u(gen);
    f.AreaError = u(gen);
    f.WidthError = 0.01 * u(gen);
    f.IntTag = i / 2;
    f.HasErrors = i % 7 != 0;
    w.Peaks[size_t(i)] = f.Info;
  }
  w.NPeaks = n;
  w.GroupLoaded = true;
  TPeakResidualForm* form = PeakResidualFrm::MakePeakResidualForm();
  form->resize(1000, 600);
  form->YAxis->setCurrentIndex(int(state.range(0)));
  form->show();
  QApplication::processEvents();
  for (auto _ : state) {
    form->YAxisChange();
    form->G->repaint();
  }
  state.counters["points"] = form->G->NPlottedPoints();
  PeakResidualFrm::FreePeakResidualForm();
  BaselineFrm::FreeBaselineForm();
}
BENCHMARK(BM_PeakFitsWindowTenThousandPeaks)
    ->Arg(int(PeakGroups::TPeakAxis::paPositionErr))
    ->Arg(int(PeakGroups::TPeakAxis::paArea))
    ->Unit(benchmark::kMillisecond);

} // namespace
