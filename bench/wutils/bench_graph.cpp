// Points per second of a 10^6-point polyline through ClipPoint/ClipJoin: on
// a null canvas with and without the text form (into a memory stream), and
// on a recording canvas.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "utils/Streams.h"
#include "wutils/GraphM.h"

namespace {

constexpr int kPoints = 1000000;

const std::vector<double>& Signal() {
  static std::vector<double> y = [] {
    std::vector<double> v(kPoints);
    // A spectrum that runs out of the window now and then, so clipping works.
    for (int i = 0; i < kPoints; ++i)
      v[size_t(i)] = 1.2 * std::sin(i * 1e-3) * std::cos(i * 7e-5);
    return v;
  }();
  return y;
}

void Draw(TGraphM& g) {
  const auto& y = Signal();
  g.Start();
  g.Map(0, kPoints, -1, 1);
  g.ClipPoint(0, y[0]);
  for (int i = 1; i < kPoints; ++i)
    g.ClipJoin(i, y[size_t(i)]);
  g.Finish();
}

void BM_ClipJoinNullCanvas(benchmark::State& state) {
  TNullCanvas canvas(nullptr, 250, 170);
  TGraphM g;
  g.SetCurrentCanvas(&canvas);
  for (auto _ : state)
    Draw(g);
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ClipJoinNullCanvas)->Unit(benchmark::kMillisecond);

void BM_ClipJoinTextForm(benchmark::State& state) {
  TNullCanvas canvas(nullptr, 250, 170);
  TGraphM g;
  g.SetCurrentCanvas(&canvas);
  for (auto _ : state) {
    TMemoryStream s;
    g.SetTextStream(&s, false);
    Draw(g);
    g.SetTextStream(nullptr, false);
    benchmark::DoNotOptimize(s.Size());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ClipJoinTextForm)->Unit(benchmark::kMillisecond);

void BM_ClipJoinRecordingCanvas(benchmark::State& state) {
  TRecordingCanvas canvas(25000, 17000);
  TGraphM g;
  g.SetCurrentCanvas(&canvas);
  for (auto _ : state) {
    canvas.Calls.clear();
    Draw(g);
    benchmark::DoNotOptimize(canvas.Calls.size());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ClipJoinRecordingCanvas)->Unit(benchmark::kMillisecond);

} // namespace
