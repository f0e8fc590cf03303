// A generated catalogue loaded as a stick spectrum (goal: at least 100 MB/s
// on one core). The line count is the benchmark argument (10^6 for the
// full figure).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "lutils/ExpPlotLoader.h"
#include "orvante/JPLCat.h"
#include "orvante/OrvanteStartup.h"
#include "utils/Streams.h"
#include "utils/Worker.h"

namespace {

// The field widths add up to 79 characters plus the newline, 80 bytes a row, so reserving 81 for
// each row lets the text grow without reallocating.
std::string Catalogue(int64_t n) {
  std::string text;
  text.reserve(size_t(n) * 81);
  char buf[128];
  for (int64_t i = 0; i < n; ++i) {
    // J runs from 0 to 89, which keeps J + 1 within its two-digit field. At J = 89 the energy is
    // 1.9 * 89 * 90 = 15219.0000, exactly ten columns wide; a longer value would shift the columns
    // after it.
    const int J = int(i % 90);
    std::snprintf(buf, sizeof buf, "%13.4f%8.4f%8.4f%2d%10.4f%3d%7d%4d%2d%2d%2d      %2d%2d%2d      \n",
                  1000.0 + 0.37 * double(i), 0.01, -5.0 + 1e-6 * double(i % 1000), 3,
                  1.9 * J * (J + 1), 2 * J + 3, 28503, 303, J + 1, int(i % 7), J % 5, J,
                  int(i % 7), J % 5);
    text += buf;
  }
  return text;
}

void BM_LoadCatalogue(benchmark::State& state) {
  static bool started = false;
  if (!started) {
    started = true;
    Startup::InitOrvante();
  }
  const std::string text = Catalogue(state.range(0));
  for (auto _ : state) {
    // Each iteration makes a new stream, connector and loader, so a load never continues from a
    // stream already read. Making them is part of the measured time.
    TMemoryStream ms(text);
    TInteractivePlotLoaderConnector c(nullptr, "b.cat");
    TJPLCatLoader loader(c, ms, "b.cat", TResonanceUnits::MHz, TIntensityUnits::Arbitrary);
    benchmark::DoNotOptimize(loader.DoLoad(Worker::Log(), false));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoadCatalogue)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
