// The calibration fit of an overlay: one linear fit of a third-order
// polynomial over 10^4 marked peaks, and the recalibration of a 10^6-point
// overlay through the fitted curve (SetFitExpr: one compiled evaluation per
// point, no allocation per point). Goal for the recalibration: under 100 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <memory>

#include "lutils/DataFitter.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/PlotDataSource.h"

namespace {

constexpr int32_t NPoints = 1000000;
constexpr int32_t NPeaks = 10000;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

void Startup() {
  static bool done = false;
  if (done) return;
  done = true;
  Startup::InitOrvante();
}

double Curve(double x) {
  return 0.37 + 1.0002 * x + 1e-9 * x * x - 2e-15 * x * x * x;
}

struct TCalibrated {
  TCalibrated() {
    p = TMNode::New<TExperimentalPlot>(o.get());
    p->X.resize(NPoints);
    p->Y.assign(NPoints, 1.0);
    for (int32_t i = 0; i < NPoints; ++i)
      p->X[size_t(i)] = 1000 + 0.01 * i;
    p->CheckProperties();
    for (int32_t k = 0; k < NPeaks; ++k) {
      const double raw = 1000 + 1.0 * k;
      p->Peaks().Peaks.push_back({raw, Curve(raw), NaN, 1});
    }
    source = &p->GetDataSource();
    TNLFitCore* dlg = source->GetNLFitDlg();
    dlg->SetFunctionText(CalFrm::DefaultFunctionText(3));
    dlg->CheckFunctionClick();
    TDataSourceFitter* f = source->GetDataSourceFitter();
    f->SetLinearFit(true);
    f->SetUseSVD(false);
  }
  std::unique_ptr<TOverlays> o{TMNode::New<TOverlays>(nullptr)};
  TExperimentalPlot* p = nullptr;
  TPlotDataSource* source = nullptr;
};

void BM_CalibrationFitOrder3(benchmark::State& state) {
  Startup();
  TCalibrated c;
  for (auto _ : state)
    c.source->GetNLFitDlg()->FitOnceClick();
  benchmark::DoNotOptimize(c.p->X.data());
  state.counters["peaks"] = NPeaks;
}
BENCHMARK(BM_CalibrationFitOrder3)->Unit(benchmark::kMillisecond);

void BM_CalibrationRecalibrate(benchmark::State& state) {
  Startup();
  TCalibrated c;
  c.source->GetNLFitDlg()->FitOnceClick();
  TDataSourceFitter* f = c.source->GetDataSourceFitter();
  for (auto _ : state)
    c.source->SetFitExpr(f->Expr(), f->NVar);
  benchmark::DoNotOptimize(c.p->X.data());
  state.SetItemsProcessed(int64_t(state.iterations()) * NPoints);
}
BENCHMARK(BM_CalibrationRecalibrate)->Unit(benchmark::kMillisecond);

} // namespace
