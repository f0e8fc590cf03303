// The peak fitter and the baseline tool offscreen: the automatic fit of a
// three-peak group over 200 points with separate widths, results grid and
// coalesced redraw included (goal under 50 ms a group; the cycles and the
// share of the time spent in the Voigt profile are recorded); "Peak Find"
// on a trace of 10^6 points with 10^4 peaks with both graphs redrawn (goal
// under 0.5 s); a line list made from 10^4 peaks and the peaks appended to
// a list of 10^5 lines (goal under 0.1 s).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>

#include <QApplication>

#include "bench/gui/BenchApp.h"
#include "bench/gui/BenchTrace.h"
#include "orvante/gui/Baseline.h"
#include "orvante/gui/PeakFind.h"
#include "orvante/spectrum/BaselineTool.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/SpectrumWorkspace.h"
#include "utils/Wofz.h"
#include "wutils/gui/GraphD.h"

namespace {

constexpr double Ln2 = 0.69314718055994530942;

double Gaussian(double d, double area, double fwhm) {
  return area * 2 / fwhm * std::sqrt(Ln2 / M_PI) * std::exp(-4 * Ln2 * d * d / (fwhm * fwhm));
}

void BM_PeakFitterAutoFitThreePeaks(benchmark::State& state) {
  BenchApp();
  std::unique_ptr<TOverlays> o{TMNode::New<TOverlays>(nullptr)};
  auto* p = TMNode::New<TExperimentalPlot>(o.get());
  p->SetName("scan");
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0, 0.002);
  const double centres[3] = {1000.0, 1000.15, 1000.3};
  for (int i = 0; i < 200; ++i) {
    const double x = 999.85 + 0.003 * i;
    double y = 0.1 + noise(rng);
    for (double c : centres)
      y += Gaussian(x - c, 1, 0.05);
    p->X.push_back(x);
    p->Y.push_back(y);
  }
  p->CheckProperties();
  auto form = std::make_unique<TPeakFindForm>();
  form->SetBaseNode(o.get());
  form->resize(1200, 700);
  form->show();
  QApplication::processEvents();
  form->LoadRange(0, 199, p, {}, 0.5);
  TPeakFindDataSource& ds = form->GetDataSource();
  int64_t cycles = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    form->nPeaksSpin->SetValue(3);
    form->nPeaksSpinChange();
    for (int k = 0; k < 3; ++k) {
      PeakFinders::TPeakInfo info;
      info.Centre = centres[k] + 0.004;
      info.Width = 0.045;
      info.Area = 0.8;
      info.Background = 0.09;
      form->SetPeak(k + 1, info, true, k == 0);
    }
    form->FormulaChanged();
    const int64_t before = ds.CyclesRun;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    form->FitButtonClick();
    QApplication::processEvents();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cycles += ds.CyclesRun - before;
  }
  // The profile alone, as often as the fit evaluates it: each cycle makes
  // one counting pass, a residual pass and one pass per floated parameter
  // (at most 3 areas, 3 centres, 3 widths and the baseline), each over the
  // 200 points and the 3 peaks, and the evaluation after it.
  const int64_t evaluations = cycles * (10 + 3) * 200 * 3;
  const auto t0 = std::chrono::steady_clock::now();
  volatile double sink = 0;
  for (int64_t k = 0; k < evaluations; ++k)
    sink = sink + Wofz::Voigt(0.001 * double(k % 200), 0, 0.05);
  const double voigt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["cycles"] = double(cycles) / double(state.iterations());
  state.counters["voigt_share"] = seconds > 0 ? voigt / seconds : 0;
  state.counters["status"] = ds.iStatus;
  form.reset();
}
BENCHMARK(BM_PeakFitterAutoFitThreePeaks)->Unit(benchmark::kMillisecond);

void BM_BaselinePeakFindMillionPoints(benchmark::State& state) {
  BenchApp();
  std::unique_ptr<TOverlays> o{TMNode::New<TOverlays>(nullptr)};
  TExperimentalPlot* p = BigPeakTrace(o.get());
  auto form = std::make_unique<TBaselineForm>();
  form->SetBaseNode(o.get());
  form->resize(1200, 700);
  form->show();
  QApplication::processEvents();
  form->ShowItem(p);
  // Five times the noise: the scan records the 10^4 peaks, not the noise.
  form->NoiseMult->SetValue(5);
  form->ZeroBaselineButtonClick();
  for (auto _ : state) {
    form->PeakFindButtonClick();
    form->Redraw();
  }
  state.counters["peaks"] = form->W.NPeaks;
  form.reset();
}
BENCHMARK(BM_BaselinePeakFindMillionPoints)->Unit(benchmark::kMillisecond);

void BM_LineListMakeAndAppend(benchmark::State& state) {
  std::unique_ptr<TOverlays> o{TMNode::New<TOverlays>(nullptr)};
  auto* p = TMNode::New<TExperimentalPlot>(o.get());
  p->SetName("scan");
  p->X = {0, 1, 2};
  p->Y = {0, 0, 0};
  p->CheckProperties();
  TSpectrumWorkspace w;
  w.ShowItem(p);
  TBaselineTool b{w};
  w.NPeaks = 10000;
  for (int k = 0; k < w.NPeaks; ++k) {
    w.PeakPositions.push_back(0.5 + 10.0 * k + 0.25);
    w.PeakIntensities.push_back(1 + k % 7);
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto* list = TMNode::New<TExperimentalPlot>(o.get());
    list->SetName("lines");
    list->SetLineList(TExperimentalPlot::sIsLineList, true);
    for (int k = 0; k < 100000; ++k) {
      list->X.push_back(double(k));
      list->Y.push_back(1);
    }
    state.ResumeTiming();
    b.MakeLineList();
    b.AppendToLineList(*list, true);
  }
}
BENCHMARK(BM_LineListMakeAndAppend)->Unit(benchmark::kMillisecond);

} // namespace
