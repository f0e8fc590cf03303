// 10^8 bytes of 2-byte integers loaded as one raw binary trace (goal: at
// least 100 MB/s).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/import/BinaryFileLoader.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"

namespace {

// Bare connector: SetLineList does nothing, and Another returns a fresh connector whatever index
// it is given.
class TBenchConnector : public TExperimentalPlotLoaderConnector {
public:
  TBenchConnector() : TExperimentalPlotLoaderConnector(nullptr, "b.bin") {}
  void SetLineList(int, bool) override {}
  std::unique_ptr<TExperimentalPlotLoaderConnector> Another(int) override {
    return std::make_unique<TBenchConnector>();
  }
};

void BM_BinaryLoad(benchmark::State& state) {
  Startup::InitOrvante();
  std::string bytes(size_t(state.range(0)), '\0');
  // The product is formed before the shift and the cast keeps the low byte: i = 1 gives 7919 >> 3
  // = 989, stored as 0xDD.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = char(i * 7919 >> 3);
  // Resets the options to their defaults on each call, so every pass loads alike; the hook
  // outlives this function unless cleared after the loop.
  BinaryImport::OptionsHook = [](TBinaryImportOptions& o) {
    o = TBinaryImportOptions();
    return true;
  };
  TextChannel log;
  for (auto _ : state) {
    // Filling the stream stays off the clock, but the destructors ending each pass are timed.
    state.PauseTiming();
    TMemoryStream ms(bytes);
    TBenchConnector c;
    state.ResumeTiming();
    TBinaryFileLoader loader(c, ms, "b.bin", TResonanceUnits::cm1, TIntensityUnits::Arbitrary);
    benchmark::DoNotOptimize(loader.DoLoad(log, false));
  }
  BinaryImport::OptionsHook = nullptr;
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BinaryLoad)->Arg(100000000)->Unit(benchmark::kMillisecond);

} // namespace
