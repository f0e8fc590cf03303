// A JB95 project of four traces of 10^6 singles each loaded as an overlay,
// against reading the same bytes with ReadAndCopyArray alone (goal: the
// loader within 2x of the raw read).
#include <benchmark/benchmark.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "lutils/ExpPlotLoader.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/import/ImportJB95.h"
#include "utils/Streams.h"
#include "utils/Worker.h"

namespace {

constexpr int kTraces = 4;
constexpr int64_t kPoints = 1000000;

// The project and its trace files, made once and removed at exit.
struct TProject {
  TProject() {
    Startup::InitOrvante();
    // The process id keeps benchmark processes running at the same time out of each other's
    // folder.
    Folder = (std::filesystem::temp_directory_path() / ("bench_jb95_" + std::to_string(::getpid())))
                 .string();
    std::filesystem::create_directories(Folder);
    std::string bytes;
    bytes.reserve(size_t(4 * kPoints));
    for (int64_t j = 0; j < kPoints; ++j) {
      // A ramp from 0 to 0.999 repeated every 1000 points, written low byte first whatever the
      // host's order: j = 500 gives 0.5, bytes 00 00 00 3F.
      const auto u = std::bit_cast<uint32_t>(float(j % 1000) * 0.001f);
      for (int i = 0; i < 4; ++i)
        bytes += char(uint8_t(u >> (8 * i)));
    }
    // Three tables built side by side; row k of each describes trace k, so the loop must append to
    // all of them in step.
    std::string files = "EXPT\nCHN\n", counts = "CHN\n", axes = "CHN\n";
    for (int k = 0; k < kTraces; ++k) {
      const std::string name = "t" + std::to_string(k) + ".bin";
      // The temporary stream closes at the end of the statement, so the file is complete before
      // anything reads it.
      std::ofstream(Folder + "/" + name, std::ios::binary) << bytes;
      files += "T" + std::to_string(k) + " 0 1 " + name + "\n";
      counts += std::to_string(kPoints) + " 0 w 0 w 0 w 0 FF 00 00\n";
      axes += "1000 0.5 1000 MHz\n";
    }
    Project = Folder + "/p.jbw";
    std::ofstream(Project) << files << "#\n" << counts << "#\n" << axes << "#\n";
  }
  ~TProject() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }
  std::string Folder, Project;
};

TProject& Project() {
  // Built on the first call, which both benchmarks make before their loops, so writing the files
  // is never timed.
  static TProject p;
  return p;
}

// 4 traces of 4-byte singles, 16,000,000 bytes a pass; the project text is not counted.
constexpr int64_t kBytes = int64_t(kTraces) * 4 * kPoints;

void BM_JB95LoadTraces(benchmark::State& state) {
  TProject& p = Project();
  for (auto _ : state) {
    // Opening and parsing the project are inside the clock, a cost the raw read does not have.
    TFileStream s(p.Project, fmOpenRead | fmShareDenyNone);
    TInteractivePlotLoaderConnector c(nullptr, p.Project);
    TJB95PlotLoader loader(c, s, p.Project, TResonanceUnits::MHz, TIntensityUnits::Arbitrary);
    benchmark::DoNotOptimize(loader.DoLoad(Worker::Log(), false));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_JB95LoadTraces)->Unit(benchmark::kMillisecond);

void BM_JB95RawSingles(benchmark::State& state) {
  TProject& p = Project();
  for (auto _ : state) {
    TInteractivePlotLoaderConnector c(nullptr, p.Project);
    // The plot count comes first because the loop addresses plots 0 to 3 by index.
    c.SetNPlots(kTraces);
    for (int k = 0; k < kTraces; ++k) {
      TFileStream f(p.Folder + "/t" + std::to_string(k) + ".bin", fmOpenRead | fmShareDenyNone);
      c.ReadAndCopyArray(k, 1, TBinaryType::btSingle, kPoints, 1, 0, f, false);
    }
    benchmark::DoNotOptimize(c.Trace(0).Data[1].data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_JB95RawSingles)->Unit(benchmark::kMillisecond);

} // namespace
