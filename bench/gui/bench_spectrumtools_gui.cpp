// The deglitch window offscreen on a trace of 10^6 points with 10^4 peaks:
// both graphs redrawn with every point visible, after a Test has filled the
// upper graph. Goal: under 100 ms a redraw, the graph reducing the polyline
// per pixel column.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include <QApplication>

#include "bench/gui/BenchApp.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/gui/DeGlitch.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "wutils/gui/GraphD.h"

namespace {

void BM_DeglitchWindowRedraw(benchmark::State& state) {
  BenchApp();
  std::unique_ptr<TOverlays> o{TMNode::New<TOverlays>(nullptr)};
  auto* p = TMNode::New<TExperimentalPlot>(o.get());
  p->SetName("scan");
  constexpr int32_t n = 1000000;
  p->X.resize(n);
  p->Y.assign(n, 0.0);
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0, 0.01);
  const double s = 8 / 2.3548;
  for (int32_t i = 0; i < n; ++i) {
    p->X[size_t(i)] = 1000 + 0.001 * i;
    const double d = double(i % 100) - 50;
    p->Y[size_t(i)] = std::exp(-0.5 * d * d / (s * s)) + noise(rng);
  }
  p->CheckProperties();
  auto form = std::make_unique<TDeGlitchForm>();
  form->SetBaseNode(o.get());
  form->resize(1200, 700);
  form->show();
  QApplication::processEvents();
  form->ShowItem(p);
  form->TestButtonClick();
  const int before = form->G->ReplotCount();
  for (auto _ : state)
    form->Redraw();
  state.counters["replots"] = double(form->G->ReplotCount() - before);
  form.reset();
}
BENCHMARK(BM_DeglitchWindowRedraw)->Unit(benchmark::kMillisecond);

} // namespace
