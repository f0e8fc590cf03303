// Number formatting, Shell sort and memory-stream growth.
#include <benchmark/benchmark.h>

#include <random>

#include "utils/Huge.h"
#include "utils/MathSup.h"
#include "utils/ShellSort.h"

static void BM_DToSM(benchmark::State& state) {
  std::mt19937_64 rng(7);
  std::vector<double> xs(1024);
  // The shift leaves 53 random bits, which a double holds exactly, and the exponent runs from -90
  // to -11. The inputs therefore lie below 2^42 and reach down to about 2^-90, so the formatter
  // meets many magnitudes.
  for (double& x : xs)
    x = std::ldexp(double(rng() >> 11), int(rng() % 80) - 90);
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index only because 1024 is a power of two; change both together.
    benchmark::DoNotOptimize(MathSup::DToSM(xs[i++ & 1023], 12));
  }
}
BENCHMARK(BM_DToSM);

static void BM_DToSErr(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(MathSup::DToSErr(1.23456789, 0.0000123, 2));
}
BENCHMARK(BM_DToSErr);

static void BM_ShellSortDoubles(benchmark::State& state) {
  std::mt19937_64 rng(3);
  TDoubleArray source(size_t(state.range(0)));
  for (double& x : source)
    x = double(rng());
  TDoubleArray a;
  for (auto _ : state) {
    state.PauseTiming();
    // Sort works in place, so each round needs the unsorted values back, copied while the clock is
    // stopped.
    a = source;
    state.ResumeTiming();
    ShellSort::Sort(a);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ShellSortDoubles)->Arg(1000)->Arg(100000);

static void BM_HugeStreamWrite(benchmark::State& state) {
  const char line[] = "  12345.678901   1.234e-20  some text of a line list\n";
  for (auto _ : state) {
    // A new stream each round keeps its growth inside the measurement.
    THugeMemoryStream s;
    for (int i = 0; i < 100000; ++i)
      s.Write(line, sizeof line - 1);
    benchmark::DoNotOptimize(s.Memory());
  }
  state.SetBytesProcessed(state.iterations() * 100000 * int64_t(sizeof line - 1));
}
BENCHMARK(BM_HugeStreamWrite);
