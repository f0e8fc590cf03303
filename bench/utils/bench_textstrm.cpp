// Reading a 100 MB file of numeric columns (10^6 lines x 10 numbers) with
// NextDouble, beside copying the same file to /dev/null with cat.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "utils/TextStrm.h"

namespace {

const std::string& DataFile() {
  static std::string name;
  if (name.empty()) {
    name = "/tmp/orvante_bench_columns.txt";
    if (FILE* old = std::fopen(name.c_str(), "rb")) { // made by an earlier run
      std::fclose(old);
      return name;
    }
    FILE* f = std::fopen(name.c_str(), "w");
    std::string line;
    for (int i = 0; i < 1000000; ++i) {
      line.clear();
      for (int j = 0; j < 10; ++j) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%.4f", j ? " " : "", 1234.5678 + i * 0.001 + j);
        line += buf;
      }
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
  }
  return name;
}

int64_t FileSize(const std::string& name) {
  FILE* f = std::fopen(name.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  long n = std::ftell(f);
  std::fclose(f);
  return n;
}

// Seconds of one cat of the file, the best of five, measured once.
double CatSeconds() {
  static double best = 0;
  if (best > 0) return best;
  const std::string cmd = "cat " + DataFile() + " > /dev/null";
  best = 1e30;
  for (int r = 0; r < 5; ++r) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return best = 0;
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// The counter xCat is the time of one read over one cat of the same file,
// measured in the same process.
void BM_NextDouble(benchmark::State& state) {
  const std::string& name = DataFile();
  const double cat = CatSeconds();
  double sum = 0, seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TTextStream t(name, state.range(0) != 0);
    do {
      for (int j = 0; j < 10; ++j)
        sum += t.NextDouble();
    } while (!t.NextLine());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(state.iterations() * FileSize(name));
  if (cat > 0) state.counters["xCat"] = seconds / double(state.iterations()) / cat;
}
BENCHMARK(BM_NextDouble)->Arg(0)->Arg(1)->ArgName("LoadWhole")->Unit(benchmark::kMillisecond);

void BM_CatToDevNull(benchmark::State& state) {
  const std::string cmd = "cat " + DataFile() + " > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("cat failed");
  state.SetBytesProcessed(state.iterations() * FileSize(DataFile()));
}
BENCHMARK(BM_CatToDevNull)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
