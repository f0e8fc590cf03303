// The deglitch window offscreen on a trace of 10^6 points with 10^4 peaks:
// both graphs redrawn with every point visible, after a Test has filled the
// upper graph. Goal: under 100 ms a redraw, the graph reducing the polyline
// per pixel column.
#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>

#include "bench/gui/BenchApp.h"
#include "bench/gui/BenchTrace.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/gui/DeGlitch.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "wutils/gui/GraphD.h"

namespace {

void BM_DeglitchWindowRedraw(benchmark::State& state) {
  BenchApp();
  std::unique_ptr<TOverlays> o{TMNode::New<TOverlays>(nullptr)};
  TExperimentalPlot* p = BigPeakTrace(o.get());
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
