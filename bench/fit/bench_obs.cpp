// Observations: level lookups by label over blocks of 500 levels, the first
// lookup of each block (which indexes the block's labels) and the later
// ones; one least-squares step of 1e5 observations and 30 parameters,
// quiet (as the automatic search runs it) and with its report.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/QuietLog.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/fit/Fitter.h"
#include "orvante/fit/Obs.h"
#include "tests/orvante/RigidRotor.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"

namespace {

constexpr int32_t kLevels = 500;
constexpr int32_t kBlocks = 20;
constexpr int32_t kCalls = 100000;

// A rotor manifold of 500 states: every J block holds 500 levels.
struct TRotors {
  TRotors() {
    Startup::InitOrvante();
    RigidRotor::Register();
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* sp = TMNode::New<TSpecies>(Mix.get());
    auto* mol = TMNode::New<TRotorMolecule>(sp);
    Man = TMNode::New<TManifold>(mol);
    for (int32_t k = 0; k < kLevels; ++k) {
      auto* s = TMNode::New<TRotorState>(Man);
      s->SetName("S" + std::to_string(k + 1));
    }
    Mix->FixupProperties();
  }
  // Blocks with basis and energies, not diagonalised: the lookups read labels only.
  std::vector<std::unique_ptr<TEigenvalues>> Blocks() const {
    std::vector<std::unique_ptr<TEigenvalues>> v;
    for (int32_t b = 0; b < kBlocks; ++b) {
      auto e = std::make_unique<TEigenvalues>(Man, 2 * b, b % 2, StaticField::ZeroField, true,
                                              nullptr, 0);
      e->MakeBasis(TBasisOrder::boDefault);
      v.push_back(std::move(e));
    }
    return v;
  }
  std::unique_ptr<TMixture> Mix;
  TManifold* Man;
};

// The labels asked for: spread over each block.
std::vector<std::string> Queries(std::vector<std::unique_ptr<TEigenvalues>>& blocks) {
  std::vector<std::string> q;
  for (int32_t k = 0; k < kCalls; ++k) {
    TEigenvalues* e = blocks[size_t(k % kBlocks)].get();
    const int32_t i = 1 + (k * 7919) % e->NBasis;
    q.push_back(e->GetDominantBasisState(i)->CachedStateLabel(TQuantumNumberFormat::qftJ) + " - x");
  }
  return q;
}

void BM_FindIndexCold(benchmark::State& state) {
  TRotors m;
  int64_t lookups = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto blocks = m.Blocks();
    std::vector<std::string> q;
    for (auto& b : blocks)
      q.push_back(b->GetDominantBasisState(kLevels / 2)->StateLabel(TQuantumNumberFormat::qftJ));
    state.ResumeTiming();
    for (size_t b = 0; b < blocks.size(); ++b)
      benchmark::DoNotOptimize(Obs::FindIndex(blocks[b].get(), q[b], false, 1, "bench",
                                              TQuantumNumberFormat::qftJ, false));
    lookups += kBlocks;
  }
  state.counters["lookups/s"] = benchmark::Counter(double(lookups), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FindIndexCold)->Unit(benchmark::kMillisecond);

void BM_FindIndexWarm(benchmark::State& state) {
  TRotors m;
  auto blocks = m.Blocks();
  const std::vector<std::string> q = Queries(blocks);
  for (auto& b : blocks)
    Obs::FindIndex(b.get(), q[0], false, 1, "bench", TQuantumNumberFormat::qftJ, false);
  int64_t lookups = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < kCalls; ++k)
      benchmark::DoNotOptimize(Obs::FindIndex(blocks[size_t(k % kBlocks)].get(), q[size_t(k)],
                                              false, 1, "bench", TQuantumNumberFormat::qftJ,
                                              false));
    lookups += kCalls;
  }
  state.counters["lookups/s"] = benchmark::Counter(double(lookups), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FindIndexWarm)->Unit(benchmark::kMillisecond);

// A linear model in 30 coefficients over 1e5 points, with its derivatives
// already taken: the step alone is timed.
class TBenchFitter : public TFitter {
public:
  using TFitter::TFitter;
  bool CalculateAllObs(TColumnVector&) override { return true; }
};

void LeastSquares(benchmark::State& state, bool quiet) {
  Startup::InitOrvante();
  constexpr int32_t nObs = 100000, nPar = 30;
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  TParameters p(nPar);
  for (int32_t j = 0; j < nPar; ++j)
    p[size_t(j)].Name = "c" + std::to_string(j);
  // The report goes nowhere.
  BenchLog::QuietWorkerLog();
  for (auto _ : state) {
    state.PauseTiming();
    TBenchFitter f(nPar, nObs, mix.get(), 0);
    for (int32_t i = 1; i <= nObs; ++i) {
      const double x = double(i) / nObs;
      double t = 1;
      for (int32_t j = 1; j <= nPar; ++j, t *= 2 * x - 1)
        f.Derivatives.SetValue(i, j, -std::cos(j * std::acos(2 * x - 1)) + 1e-3 * t);
      f.Residuals.SetValue(i, std::sin(7 * x));
      f.ObsStdDev.SetValue(i, 1);
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(f.DoLeastSq(p, 2, false, quiet));
  }
  TextChannel& log = Worker::Log();
  log.Close();
  log.ResetChannel();
  TextFile::AssignStdOut(log);
}

void BM_LeastSqQuiet(benchmark::State& state) {
  LeastSquares(state, true);
}
void BM_LeastSqReported(benchmark::State& state) {
  LeastSquares(state, false);
}
BENCHMARK(BM_LeastSqQuiet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeastSqReported)->Unit(benchmark::kMillisecond);

} // namespace
