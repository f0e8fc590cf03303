// The overlay check at the size of a long scan: two overlays of 10^6 points,
// the reference in memory and the second read from its overlay-file text,
// compared point by point and by interpolation. Goal: the interpolated
// check within twice the plain one, the search hint keeping each lookup
// near constant time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "orvante/app/CheckOverlay.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/LogCapture.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"

namespace {

constexpr int32_t kPoints = 1000000;

struct TScans {
  TScans() {
    Startup::InitOrvante();
    Reference.reset(TMNode::New<TOverlays>(nullptr));
    auto* p = TMNode::New<TExperimentalPlot>(Reference.get());
    p->SetName("scan");
    p->X.resize(kPoints);
    p->Y.resize(kPoints);
    for (int32_t i = 0; i < kPoints; ++i) {
      p->X[size_t(i)] = 1000 + 1e-3 * i;
      p->Y[size_t(i)] = std::sin(1e-3 * i);
    }
    p->ClearSelection();
    (void)Reference->FixupProperties();
    TMemoryStream ms;
    Reference->SaveToStream(ms, false, nullptr);
    Text = ms.DataString();
  }
  std::unique_ptr<TOverlays> Reference;
  std::string Text;
};

TScans& Scans() {
  static TScans s;
  return s;
}

void Check(benchmark::State& state, bool interpolate) {
  TScans& s = Scans();
  for (auto _ : state) {
    LogCapture log;
    TMemoryStream ms(s.Text);
    TTextStream ts(&ms);
    int32_t tried = 0, failed = 0;
    const double largest = CheckOverlay::CheckOverlays(s.Reference.get(), ts, tried, 1e-9, failed,
                                                       false, interpolate, ".ovr");
    if (failed != 0 || tried != kPoints) state.SkipWithError("the overlays differ");
    benchmark::DoNotOptimize(largest);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_CheckOvrPlain(benchmark::State& state) {
  Check(state, false);
}
void BM_CheckOvrInterpolated(benchmark::State& state) {
  Check(state, true);
}

} // namespace

BENCHMARK(BM_CheckOvrPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckOvrInterpolated)->Unit(benchmark::kMillisecond);
