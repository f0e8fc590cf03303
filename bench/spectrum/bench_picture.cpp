// Picture plots and spectrum analyses at the sizes users bring: the stored
// text of a 6000 × 1500 RGB plate written and read (each within 1 s), its
// black-and-white reduction (0.3 s) and a crop to half (0.1 s); the
// autocorrelation of a 10^5-point trace by direct sums (1 s); the
// difference histogram of 10^5 ascending positions with a range of a
// hundredth of their span (recorded).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/spectrum/ExpBitmap.h"
#include "orvante/spectrum/ExpPlot.h"
#include "utils/Streams.h"
#include "utils/TextAssign.h"
#include "utils/TextFile.h"

namespace {

void Startup() {
  static bool done = false;
  if (done) return;
  done = true;
  Startup::InitOrvante();
}

TPicture Plate() {
  TPicture p;
  p.Kind = TGraphicKind::gkBitmap;
  p.Raster = TRaster(6000, 1500);
  for (int y = 0; y < 1500; ++y)
    for (int x = 0; x < 6000; ++x) {
      // Lines with a grain: not a picture that compresses to nothing.
      const uint8_t v = uint8_t(200 + 50 * std::sin(0.05 * x) + ((x * 7 + y * 13) % 5));
      p.Raster.SetPixel(x, y, v, uint8_t(v - 3), uint8_t(v - 7));
    }
  return p;
}

void BM_PictureWriteText(benchmark::State& state) {
  const TPicture p = Plate();
  for (auto _ : state)
    benchmark::DoNotOptimize(ExpBitmap::EncodePictureText(p));
}
BENCHMARK(BM_PictureWriteText)->Unit(benchmark::kMillisecond);

void BM_PictureReadText(benchmark::State& state) {
  const std::string text = ExpBitmap::EncodePictureText(Plate());
  for (auto _ : state)
    benchmark::DoNotOptimize(ExpBitmap::DecodePictureText(text));
}
BENCHMARK(BM_PictureReadText)->Unit(benchmark::kMillisecond);

void BM_PictureCompact(benchmark::State& state) {
  Startup();
  std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
  auto* b = TMNode::New<TBitmapPlot>(o.get());
  const TPicture plate = Plate();
  for (auto _ : state) {
    state.PauseTiming();
    b->SetPicture(plate);
    state.ResumeTiming();
    b->Compact(50);
  }
}
BENCHMARK(BM_PictureCompact)->Unit(benchmark::kMillisecond);

void BM_PictureCropToHalf(benchmark::State& state) {
  Startup();
  std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
  auto* b = TMNode::New<TBitmapPlot>(o.get());
  const TPicture plate = Plate();
  for (auto _ : state) {
    state.PauseTiming();
    b->SetPicture(plate);
    state.ResumeTiming();
    b->Crop(1500, 375, 4500, 1125);
  }
}
BENCHMARK(BM_PictureCropToHalf)->Unit(benchmark::kMillisecond);

void BM_AutoCorrelate(benchmark::State& state) {
  Startup();
  const int32_t n = int32_t(state.range(0));
  std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
  auto* p = TMNode::New<TExperimentalPlot>(o.get());
  for (int32_t i = 0; i < n; ++i) {
    p->X.push_back(i * 0.01);
    p->Y.push_back(std::cos(0.3 * i) + 0.1 * std::sin(0.0071 * i * i));
  }
  for (auto _ : state)
    delete p->AutoCorrelate();
}
BENCHMARK(BM_AutoCorrelate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DifferenceHistogram(benchmark::State& state) {
  Startup();
  std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
  auto* p = TMNode::New<TExperimentalPlot>(o.get());
  const int32_t n = 100000;
  for (int32_t i = 0; i < n; ++i) {
    p->X.push_back(i + 0.3 * std::sin(0.7 * i));
    p->Y.push_back(1);
  }
  const double span = p->X.back() - p->X.front();
  for (auto _ : state) {
    TStringList lines;
    TextChannel t;
    TextAssign::AssignStrings(t, lines);
    t.Rewrite();
    p->ShowDifferenceHistogram(t, 17, span / 100, 100);
    t.Close();
    benchmark::DoNotOptimize(lines.Count());
  }
}
BENCHMARK(BM_DifferenceHistogram)->Unit(benchmark::kMillisecond);

} // namespace
