// The 10^6-point signal of the graph benchmark drawn through each file
// canvas into a memory stream: milliseconds a drawing, and the bytes a
// point costs in the file (the slides after their deflate).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "utils/Streams.h"
#include "wutils/ExportG.h"
#include "wutils/GraphM.h"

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

void bench_export(benchmark::State& state, const TStreamCanvasClass* cls) {
  const auto& y = Signal();
  double bytes = 0;
  for (auto _ : state) {
    TMemoryStream s;
    auto canvas = cls->Create(&s, 250, 179);
    TGraphM g;
    g.SetCurrentCanvas(canvas.get());
    g.Start();
    g.Map(0, kPoints, -1, 1);
    g.ClipPoint(0, y[0]);
    for (int i = 1; i < kPoints; ++i)
      g.ClipJoin(i, y[size_t(i)]);
    g.Finish();
    g.SetCurrentCanvas(nullptr);
    bytes = double(s.Size());
    benchmark::DoNotOptimize(s.Memory());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.counters["bytes_per_point"] = bytes / kPoints;
}

BENCHMARK_CAPTURE(bench_export, SVG, &ExportG::SVGCanvasClass)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_export, XFig, &ExportG::XFigCanvasClass)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_export, EMF, &ExportG::EMFCanvasClass)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_export, WMF, &ExportG::WMFCanvasClass)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_export, PPTX, &ExportG::PPTXCanvasClass)->Unit(benchmark::kMillisecond);

} // namespace
