// The plot control on a 10^6-point spectrum (the signal of bench_graph), on
// the offscreen platform at 1600 x 1000: a full replot (OnReplot into the
// record, then the replay), a repaint without a change (the kept picture),
// a pan of a zoomed view (the record replayed), the record's bytes per
// point, and printing the same plot to a PDF file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <QApplication>
#include <QPrinter>
#include <QTemporaryDir>

#include "bench/gui/BenchApp.h"
#include "wutils/gui/GraphD.h"

namespace {

constexpr int kPoints = 1000000;

const std::vector<double>& Signal() {
  static std::vector<double> y = [] {
    std::vector<double> v(kPoints);
    for (int i = 0; i < kPoints; ++i)
      v[size_t(i)] = 1.2 * std::sin(i * 1e-3) * std::cos(i * 7e-5);
    return v;
  }();
  return y;
}

void Draw(TGraphM& g) {
  const auto& y = Signal();
  g.Map(0, kPoints, -1, 1);
  g.Scales("x", "y");
  g.ClipPoint(0, y[0]);
  for (int i = 1; i < kPoints; ++i)
    g.ClipJoin(i, y[size_t(i)]);
}

struct TShownGraph {
  // The application before the first widget.
  bool app = (BenchApp(), true);
  TGraphD g;
  TShownGraph() {
    g.resize(1600, 1000);
    g.OnReplot = Draw;
    g.show();
    QApplication::processEvents();
    g.repaint();
  }
};

void BM_GraphWidgetFullReplot(benchmark::State& state) {
  TShownGraph s;
  for (auto _ : state) {
    s.g.PlotChanged();
    s.g.repaint();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_GraphWidgetFullReplot)->Unit(benchmark::kMillisecond);

void BM_GraphWidgetRepaintUnchanged(benchmark::State& state) {
  TShownGraph s;
  for (auto _ : state)
    s.g.repaint();
  size_t bytes = 0;
  int64_t points = 0;
  for (const auto& c : s.g.Record().Calls) {
    bytes += sizeof c + c.Points.capacity() * sizeof(TDevPoint) + c.Text.capacity();
    points += int64_t(c.Points.size());
  }
  state.counters["record_bytes_per_point"] = double(bytes) / kPoints;
  state.counters["recorded_points"] = double(points);
}
BENCHMARK(BM_GraphWidgetRepaintUnchanged)->Unit(benchmark::kMillisecond);

// A pan of the zoomed view: no replot, but the record replayed at the new
// view (a repaint without a change copies the kept picture instead).
void BM_GraphWidgetReplayAfterPan(benchmark::State& state) {
  TShownGraph s;
  s.g.ZoomSelected(false);
  s.g.repaint();
  TControlScrollBarEx& bar = s.g.HorzScrollBar();
  int step = 0;
  for (auto _ : state) {
    bar.SetPosition(bar.Range() / 2 + (++step % 2 ? 7 : -7));
    s.g.repaint();
  }
}
BENCHMARK(BM_GraphWidgetReplayAfterPan)->Unit(benchmark::kMillisecond);

void BM_GraphWidgetPrintPdf(benchmark::State& state) {
  TShownGraph s;
  QTemporaryDir dir;
  for (auto _ : state) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("bench.pdf")));
    s.g.PrintTo(printer);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_GraphWidgetPrintPdf)->Unit(benchmark::kMillisecond);

} // namespace
