// MB/s of TryReadTabbedLine over 100 MB of generated 4-column text, beside
// the text stream's NextDouble over the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "lutils/TabbedLine.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"

namespace {

// Generates the text once and parses it with two readers for comparison. Both benchmarks fetch it
// before their timed loops, so its generation is not measured. One walks a raw pointer through the
// buffer, the other reads through a text stream made anew per iteration.
const std::string& Text() {
  static std::string text = [] {
    std::string t;
    // The loop stops at the first line to reach 100 MiB, so the reserve is never outgrown and the
    // text ends with a whole line.
    t.reserve(105u << 20);
    char buf[128];
    for (int i = 0; t.size() < (100u << 20); ++i) {
      const int n = std::snprintf(buf, sizeof buf, "%.6f\t%.8e\t%.4f\t%.4f\n", 1000 + i * 1e-3,
                                  1e-5 * (i % 977), 0.01 * (i % 13), 0.5);
      t.append(buf, size_t(n));
    }
    return t;
  }();
  return text;
}

void BM_TryReadTabbedLine(benchmark::State& state) {
  const std::string& text = Text();
  double sum = 0;
  for (auto _ : state) {
    const char* p = text.c_str();
    double v[4];
    while (p) {
      // Set to 4, the size of v, again for each line.
      int32_t n = 4;
      if (!TabbedLine::TryReadTabbedLine(TTabSeparator::tlAny, p, n, v)) break;
      sum += v[0] + v[3];
      if (!p || !TabbedLine::SkipLineEnding(p)) break;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(state.iterations() * int64_t(Text().size()));
}
BENCHMARK(BM_TryReadTabbedLine)->Unit(benchmark::kMillisecond);

void BM_NextDoubleSameText(benchmark::State& state) {
  const std::string& text = Text();
  double sum = 0;
  for (auto _ : state) {
    TMemoryStream m(text);
    TTextStream t(&m);
    t.Separators = {TItemSeparator::isTab};
    // NextLine returning true ends the loop.
    do {
      for (int j = 0; j < 4; ++j)
        sum += t.NextDouble();
    } while (!t.NextLine());
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(state.iterations() * int64_t(Text().size()));
}
BENCHMARK(BM_NextDoubleSameText)->Unit(benchmark::kMillisecond);

} // namespace
