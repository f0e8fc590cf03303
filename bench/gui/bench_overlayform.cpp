// The overlays window offscreen at 1200 x 900: the plot pane redrawn for a
// collection of ten traces of 10^5 points (goal under 50 ms) and for one
// trace of 10^6 points (goal under 30 ms); a repaint of the picture pane
// with a 10000 x 2000 picture fitted to it (goal under 30 ms, the scaled
// picture made once per zoom); Join All over 20 overlapping traces of 10^5
// points with its safety copy (goal under 0.5 s, linear in the points).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include <QApplication>

#include "bench/QuietLog.h"
#include "bench/gui/BenchApp.h"
#include "orvante/app/Main.h"
#include "orvante/app/OverlayTools.h"
#include "orvante/gui/OverlayForm.h"
#include "orvante/gui/PicturePane.h"
#include "orvante/spectrum/ExpBitmap.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"

namespace {

TExperimentalPlot* AddTrace(TOverlays* o, int32_t n, double start, double step) {
  auto* p = TMNode::New<TExperimentalPlot>(o);
  p->SetName("trace");
  p->X.resize(size_t(n));
  p->Y.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    p->X[size_t(i)] = start + step * i;
    p->Y[size_t(i)] = std::sin(0.01 * i) + 1;
  }
  p->ClearSelection();
  p->CheckProperties();
  return p;
}

struct TWindow {
  TMainDocument doc;
  TOverlays* overlays;
  std::unique_ptr<TOverlayForm> form;
  TWindow() {
    doc.SetOverlays(std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr)));
    overlays = doc.Overlays();
    form = std::make_unique<TOverlayForm>();
    form->resize(1200, 900);
    form->SetBaseNode(overlays);
    form->show();
    QApplication::processEvents();
  }
};

void BM_ShowCollectionOfTenTraces(benchmark::State& state) {
  BenchApp();
  BenchLog::QuietWorkerLog();
  TWindow w;
  for (int k = 0; k < 10; ++k)
    AddTrace(w.overlays, 100000, 1000 + 10 * k, 0.001);
  w.form->ShowItem(w.overlays);
  for (auto _ : state)
    w.form->ShowCurrentPlot();
}
BENCHMARK(BM_ShowCollectionOfTenTraces)->Unit(benchmark::kMillisecond);

void BM_ShowOneTraceOfAMillionPoints(benchmark::State& state) {
  BenchApp();
  BenchLog::QuietWorkerLog();
  TWindow w;
  TExperimentalPlot* p = AddTrace(w.overlays, 1000000, 1000, 0.0001);
  w.form->ShowItem(p);
  for (auto _ : state)
    w.form->ShowCurrentPlot();
}
BENCHMARK(BM_ShowOneTraceOfAMillionPoints)->Unit(benchmark::kMillisecond);

void BM_RepaintFittedPicture(benchmark::State& state) {
  BenchApp();
  BenchLog::QuietWorkerLog();
  TWindow w;
  auto* picture = TMNode::New<TBitmapPlot>(w.overlays);
  TPicture pic;
  pic.Raster = TRaster(10000, 2000);
  for (int y = 0; y < 2000; ++y)
    for (int x = 0; x < 10000; ++x) {
      const uint8_t v = uint8_t((x * 7 + y * 3) & 0xFF);
      pic.Raster.SetPixel(x, y, v, v, v);
    }
  pic.Kind = TGraphicKind::gkPNG;
  picture->SetPicture(std::move(pic));
  w.form->ShowItem(picture);
  TPicturePane* pane = w.form->BitmapPanel;
  pane->PaintBox->repaint();
  const int32_t makes = pane->ScaledMakes, paints = pane->Paints;
  for (auto _ : state)
    pane->PaintBox->repaint();
  state.counters["scaled_makes"] = double(pane->ScaledMakes - makes);
  state.counters["paints"] = double(pane->Paints - paints);
}
BENCHMARK(BM_RepaintFittedPicture)->Unit(benchmark::kMillisecond);

void BM_JoinAllTwentyTraces(benchmark::State& state) {
  BenchApp();
  BenchLog::QuietWorkerLog();
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TOverlays> o{TMNode::New<TOverlays>(nullptr)};
    // Each 100 wide, starting 90 after the one before.
    for (int k = 0; k < 20; ++k)
      AddTrace(o.get(), 100000, 90.0 * k, 0.001);
    (void)o->FixupProperties();
    const std::vector<TExperimentalPlot*> list = OverlayTools::JoinAllCandidates(*o);
    state.ResumeTiming();
    OverlayTools::JoinAll(list, false);
    state.PauseTiming();
    o.reset();
    state.ResumeTiming();
  }
  state.counters["points"] = 20 * 100000.0;
}
BENCHMARK(BM_JoinAllTwentyTraces)->Unit(benchmark::kMillisecond);

} // namespace
