// The calibration windows on big inputs, offscreen: a full rebuild of the
// peak grid with 10^4 peaks (goal under 20 ms), an etalon search that
// appends 10^3 fringe peaks (the grid rebuilds counted), and the
// calibration residuals window plotting 10^5 peaks from the choice to the
// recorded graph, and the residual window plotting 10^5 observations (goal
// under 0.15 s each).
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <memory>

#include <QApplication>
#include <QComboBox>

#include "bench/gui/BenchApp.h"
#include "orvante/app/Main.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/app/PeakFitPlotter.h"
#include "orvante/engine/Observation.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/gui/CalForm.h"
#include "orvante/gui/CalResidForm.h"
#include "orvante/gui/ResidualForm.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/Peaks.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/NGrid.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TExperimentalPlot* Trace(TOverlays* o, int32_t n, int32_t fringe) {
  auto* p = TMNode::New<TExperimentalPlot>(o);
  p->SetName("scan");
  p->X.resize(size_t(n));
  p->Y.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    p->X[size_t(i)] = 1000 + 0.01 * i;
    const double d = double(i % fringe) - fringe / 2.0;
    p->Y[size_t(i)] = std::exp(-d * d / 8.0);
  }
  p->ClearSelection();
  p->CheckProperties();
  return p;
}

void BM_PeakGridRebuild(benchmark::State& state) {
  BenchApp();
  TMainDocument doc;
  doc.SetOverlays(std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr)));
  TExperimentalPlot* p = Trace(doc.Overlays(), 1000, 50);
  for (int32_t k = 0; k < 10000; ++k)
    p->Peaks().Peaks.push_back({1000 + 0.1 * k, 1000.37 + 0.1 * k, 0.001, 1});
  CalFrm::ShowFor(p);
  TCalForm* f = CalFrm::CalForm();
  for (auto _ : state)
    f->ShowItem(p);
  state.counters["rows"] = f->Grid->RowCount();
  CalFrm::FreeCalForm();
}
BENCHMARK(BM_PeakGridRebuild)->Unit(benchmark::kMillisecond);

void BM_EtalonAppends1000Peaks(benchmark::State& state) {
  BenchApp();
  TMainDocument doc;
  doc.SetOverlays(std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr)));
  TExperimentalPlot* p = Trace(doc.Overlays(), 100 * 1002, 100);
  CalFrm::ShowFor(p);
  TCalForm* f = CalFrm::CalForm();
  int64_t rebuilds = 0, added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    p->Peaks().Peaks = {{p->X[50], NaN, NaN, 1}, {p->X[150], NaN, NaN, 1}};
    p->Peaks().Changed(-1);
    const int32_t before = f->Rebuilds;
    state.ResumeTiming();
    added += p->Etalon(0.5);
    f->UpdateActions();
    rebuilds += f->Rebuilds - before;
  }
  state.counters["peaks added"] =
      benchmark::Counter(double(added), benchmark::Counter::kAvgIterations);
  state.counters["grid rebuilds"] =
      benchmark::Counter(double(rebuilds), benchmark::Counter::kAvgIterations);
  CalFrm::FreeCalForm();
}
BENCHMARK(BM_EtalonAppends1000Peaks)->Unit(benchmark::kMillisecond);

void BM_CalibrationResidualsPlot1e5(benchmark::State& state) {
  BenchApp();
  std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
  TExperimentalPlot* p = Trace(o.get(), 10, 5);
  for (int32_t k = 0; k < 100000; ++k)
    p->Peaks().Peaks.push_back({1000 + 0.01 * k, 1000.37 + 0.01 * k, 1e-3 * std::sin(k), 1});
  TCalibrationResidualsForm form;
  form.resize(900, 600);
  form.show();
  QApplication::processEvents();
  form.SetResidualPlotter(std::make_unique<TCalResidualPlotter>(p, nullptr));
  int flip = 0;
  for (auto _ : state) {
    // A choice in the list: the whole replot into the graph's record.
    form.XAxis->setCurrentIndex(1 + (flip++ & 1));
  }
  state.counters["points"] = form.G->NPlottedPoints();
}
BENCHMARK(BM_CalibrationResidualsPlot1e5)->Unit(benchmark::kMillisecond);

// The line residuals of 10^5 observations with their calculated positions,
// from a choice in the list to the recorded graph (goal under 0.15 s).
void BM_ResidualWindowObservations1e5(benchmark::State& state) {
  BenchApp();
  constexpr int32_t n = 100000;
  Obs::ClearObservations();
  for (int32_t i = 0; i < n; ++i) {
    TObservation o;
    o.Value = 10 + 1e-3 * i;
    o.Calculated = o.Value + 1e-4 * ((i * 7) % 5 - 2);
    o.Weight = 1e-3;
    o.Flags.Include(TObsFlag::ofCalculatedSet);
    o.Source = "bench.lin";
    o.LineNumber = i + 1;
    Obs::ObservationList().push_back(o);
  }
  TResidualForm form;
  form.resize(900, 600);
  form.show();
  QApplication::processEvents();
  form.SetResidualPlotter(std::make_unique<TObsNumberPlotter>());
  int flip = 0;
  for (auto _ : state)
    form.YAxis->setCurrentIndex(flip++ & 1);
  state.counters["points"] = form.G->NPlottedPoints();
  form.SetResidualPlotter(nullptr);
  Obs::ClearObservations();
}
BENCHMARK(BM_ResidualWindowObservations1e5)->Unit(benchmark::kMillisecond);

} // namespace
