// The lines window's list at 10^5 lines: each of the eight orders the user
// can sort on, over the whole list. Every pass starts from the same
// shuffled list, copied outside the timed part.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/fit/LineList.h"

namespace {

constexpr int32_t NLines = 100000;

const TLines& Shuffled() {
  static TLines lines = [] {
    Startup::InitOrvante();
    TLines l;
    std::mt19937 rng(84);
    std::uniform_real_distribution<double> u(0, 1);
    const std::string molecules[] = {"CN", "CO"};
    for (int32_t i = 0; i < NLines; ++i) {
      TLineW w;
      w.Molecule = molecules[i % 3 != 0];
      const int32_t j = int32_t(u(rng) * 80);
      w.Upper.Manifold = "v=1";
      w.Upper.J = 2 * j + 2;
      w.Upper.Symmetry = int8_t(i % 2);
      w.Lower.Manifold = "v=0";
      w.Lower.J = 2 * j;
      w.Lower.Symmetry = int8_t(i % 2);
      w.StdDev = (i % 4) ? 0.001 * u(rng) : std::numeric_limits<double>::quiet_NaN();
      w.Line.Position = 2000 + 200 * u(rng);
      w.Line.Strength = u(rng);
      w.Line.Width = float(u(rng));
      const char* branch = (i % 2) ? "R" : "P";
      w.Line.Name = std::string(branch) + "(" + std::to_string(j) + ") : " + std::to_string(j) +
                    " " + std::to_string(i % 7) + " F" + std::to_string(i % 2 + 1);
      l.AddLine(w);
    }
    return l;
  }();
  return lines;
}

const std::array<TLineSortFunction, 8> Orders = {
    LineList::ByFrequency, LineList::ByBranch, LineList::ByUpperState, LineList::ByLowerState,
    LineList::ByIntensity, LineList::ByWidth,  LineList::ByWeight,     LineList::ByName};

void BM_LinesWindowSort(benchmark::State& state) {
  const TLines& source = Shuffled();
  const TLineSortFunction order = Orders[size_t(state.range(0))];
  for (auto _ : state) {
    state.PauseTiming();
    TLines lines = source;
    state.ResumeTiming();
    lines.SortLines(order, 0, lines.Count() - 1);
    benchmark::DoNotOptimize(lines[0].Line.Position);
  }
}
// 0 frequency, 1 branch, 2 upper state, 3 lower state, 4 strength, 5 width,
// 6 standard deviation, 7 name.
BENCHMARK(BM_LinesWindowSort)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

} // namespace
