// Pasting 10^5 lines of six numbers into a matrix-backed grid through the
// grid load rules, against tokenising the same text with the text stream
// alone: lines per second of each.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "utils/MathSup.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "wutils/GridText.h"

namespace {

constexpr int kLines = 100000;
constexpr int kCols = 6;

// Generated on the first call, before either timed loop, so both benchmarks work on identical
// text. Tabs stand only between numbers, never at the end of a line.
const std::string& Text() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; i < kLines; ++i) {
      for (int c = 0; c < kCols; ++c) {
        if (c) t += '\t';
        t += MathSup::DToSM(1000.0 * std::sin(i * 0.37 + c), -1, -1, false);
      }
      t += '\n';
    }
    return t;
  }();
  return text;
}

// Cells are stored column by column: with 2 rows, column 3 of row 1 is element 3 * 2 + 1 = 7 of
// 14. The extra column makes room for loading from index 1. The size of m is computed from rows
// and cols, which must therefore be declared before it.
struct MatrixTarget : GridText::TCellTarget {
  int32_t rows = 2, cols = kCols + 1;
  std::vector<double> m = std::vector<double>(size_t(rows * cols));
  int32_t RowCount() const override { return rows; }
  int32_t ColCount() const override { return cols; }
  void SetRowCount(int32_t n) override {
    m.resize(size_t(n) * size_t(cols));
    rows = n;
  }
  void SetNumber(int32_t c, int32_t r, double v) override {
    m[size_t(c) * size_t(rows) + size_t(r)] = v;
  }
  void SetText(int32_t, int32_t, const std::string&) override {}
};

void bench_gridtext_paste(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) {
    // A fresh target starts at two rows each round, so enlarging it is part of the cost.
    MatrixTarget t;
    GridText::LoadNumbers(text, t, 1, 1, false);
    benchmark::DoNotOptimize(t.m.data());
  }
  // Total lines over elapsed time: 10 rounds in 0.5 s would show 2 million.
  state.counters["lines/s"] =
      benchmark::Counter(double(kLines) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(bench_gridtext_paste)->Unit(benchmark::kMillisecond);

void bench_gridtext_tokenise(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) {
    TMemoryStream mem(text);
    TTextStream s(&mem);
    s.Separators = TItemSeparators{TItemSeparator::isTab, TItemSeparator::isComma};
    double sum = 0;
    do {
      while (s.GetFreeItem()) {
        double x;
        // x is read only after the token proved to be a number, as it has no value before that.
        if (s.IsRealToken(x)) sum += x;
        // Checked after the item is added, so the last number of a line still counts before
        // NextLine moves on.
        if (s.AtEndOfLine()) break;
      }
    } while (!s.AtEndOfFile() && !s.NextLine());
    benchmark::DoNotOptimize(sum);
  }
  state.counters["lines/s"] =
      benchmark::Counter(double(kLines) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(bench_gridtext_tokenise)->Unit(benchmark::kMillisecond);

} // namespace
