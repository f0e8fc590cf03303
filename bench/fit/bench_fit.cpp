// One line-fit cycle through the log window's dispatch: 1e4 observations of
// ten 1Sigma+ states of a linear molecule with their ten B constants
// floated, read from a file, fitted and reported. The counter outside_share
// is the part of the cycle spent outside the line fitter itself (loading,
// preparing, history, report plumbing); the goal is below 5 %.
// loading_share is the part of it that reads the observation file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/QuietLog.h"
#include "orvante/app/FitCycle.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/import/FileTypes.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/node/Global.h"
#include "tests/orvante/TestShell.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"

namespace {

constexpr int32_t kStates = 10;
constexpr int32_t kJ = 50;       // R lines J+1 <- J for J < kJ
constexpr int32_t kRepeats = 20; // 10 x 50 x 20 = 1e4 observations

struct TFitBench {
  TFitBench() {
    Startup::InitOrvante();
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* sp = TMNode::New<TSpecies>(Mix.get());
    auto* mol = TMNode::New<TLinearMolecule>(sp);
    mol->SetSetting(TMolecule::sJmax, 2 * (kJ + 2));
    auto* man = TMNode::New<TLinearManifold>(mol);
    man->SetName("X");
    for (int32_t k = 0; k < kStates; ++k) {
      auto* s = TMNode::New<TLinear>(man);
      s->SetName("S" + std::to_string(k + 1));
      s->SetSetting(TLinear::sLambda, 0);
      // Far apart, so that level k + 1 of every block is state k.
      s->SetParameter(TState::pOrigin, 100000.0 * k);
      s->SetParameter(TLinear::pB, 1.0 + 0.1 * k);
      s->SetFloating(TLinear::pB, true);
    }
    Mix->FixupProperties();
    Shell.OnGlobalMixture = [this] { return Mix.get(); };
    File = (std::filesystem::temp_directory_path() / "bench_fit.lin").string();
    std::ofstream out(File);
    for (int32_t r = 0; r < kRepeats; ++r)
      for (int32_t k = 0; k < kStates; ++k)
        for (int32_t J = 0; J < kJ; ++J) {
          const double B = (1.0 + 0.1 * k) * (1 + 1e-5);
          out << J + 1 << " e " << k + 1 << " " << J << " e " << k + 1 << " "
              << FloatToStr(2 * B * (J + 1)) << " 0.001\n";
        }
    // The report goes nowhere: the benchmark times the work, not a terminal.
    BenchLog::QuietWorkerLog();
  }
  ~TFitBench() { std::remove(File.c_str()); }
  TTestShell Shell;
  std::unique_ptr<TMixture> Mix;
  std::string File;
};

void BM_LineFitCycle(benchmark::State& state) {
  TFitBench b;
  TFitDispatcher& d = LogUnit::Dispatcher();
  d.FitType = TFitEntry::feLine;
  const FitCycle::TLineFitIteration fitter = FitCycle::LineFitIteration;
  const FileTypes::TObservationReadFunc reader = FileTypes::Format("Observations").ReadObservations;
  double inside = 0, total = 0, loading = 0;
  FileTypes::Format("Observations").ReadObservations =
      [&](TMixture* m, TStream& s, const std::string& name, double f, TObsType t, TTakeWeight w) {
        const auto t0 = std::chrono::steady_clock::now();
        reader(m, s, name, f, t, w);
        loading += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      };
  FitCycle::LineFitIteration = [&](TParameters& p, int32_t precision, double step, TMixture* m,
                                   std::string& report) {
    const auto t0 = std::chrono::steady_clock::now();
    fitter(p, precision, step, m, report);
    inside += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(d.DoFit(b.File, false, false, 0, 1));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  FitCycle::LineFitIteration = fitter;
  FileTypes::Format("Observations").ReadObservations = reader;
  state.counters["observations"] = kStates * kJ * kRepeats;
  state.counters["outside_share"] = total > 0 ? (total - inside) / total : 0;
  // Of that, reading the observation file.
  state.counters["loading_share"] = total > 0 ? loading / total : 0;
}
BENCHMARK(BM_LineFitCycle)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
