// The catalogue of an A-reduced near-prolate asymmetric top with one 14N
// nucleus (chi_aa and chi_bb - chi_cc), mu_a and mu_b, J <= 60 at 300 K,
// written here as an SPFIT variance file and an SPCAT intensity file beside
// it and imported as a user would; then the line list of the imported model
// on one and on eight workers. Counters: the lines and lines per second, the
// blocks, the bytes cached at the end of a run, the resident memory at the
// start of a run and its peak during the run, and the bytes of the lines
// themselves (the list the run makes, which no release can shrink).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/import/ImportCALPGM.h"
#include "tests/LogCapture.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"

namespace {

// MHz; SPFIT identifiers: 10000 A, 20000 B, 30000 C, 200 -DJ, 1100 -DJK,
// 2000 -DK, 40100 -dJ, 41000 -dK, 110010000 1.5 chi_aa, 110040000
// (chi_bb - chi_cc)/4.
struct TParameter {
  int64_t Id;
  double Value;
};
constexpr TParameter Parameters[] = {
    {10000, 10000.0}, {20000, 3000.0},  {30000, 2500.0}, {200, -0.001},     {1100, 0.005},
    {2000, -0.05},    {40100, -0.0002}, {41000, -0.002}, {110010000, -6.0}, {110040000, 0.5},
};

std::string VarFile() {
  const int n = int(std::size(Parameters));
  std::string t = "Catalogue bench, 14N asymmetric top\n";
  t += Format(" %d 0 10 0 0 1e6 1 1\n", int64_t(n));
  // SPIND 3 (I = 1), one state, K up to 99, a-axis quantisation.
  t += " 3 1 0 99 0 1 1 1 0\n";
  for (const TParameter& p : Parameters)
    t += Format(" %d %.10g 1e-4 / p\n", p.Id, p.Value);
  // The correlation matrix, lower triangle by rows, eight values a line.
  for (int r = 1; r <= n; ++r) {
    int col = 0;
    for (int c = 1; c <= r; ++c) {
      t += c == r ? " 1.0" : " 0.0";
      if (++col % 8 == 0) t += "\n";
    }
    t += "\n";
  }
  return t;
}

// MHz units, J from 0 to 60, log strength cut-offs -10, 10 THz, 300 K;
// mu_a 1.5 D, mu_b 0.8 D.
const char* const IntFile = "Catalogue bench\n0 1 1 0 60 -10 -10 10000 300\n1 1.5\n2 0.8\n";

struct TCatalogue {
  TCatalogue() {
    Startup::InitOrvante();
    const auto dir = std::filesystem::temp_directory_path() /
                     ("orvante-bench-catalogue-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string var = (dir / "cat.var").string();
    std::ofstream(var) << VarFile();
    std::ofstream((dir / "cat.int").string()) << IntFile;
    {
      LogCapture quiet;
      TTextStream ts(var, false);
      ts.FileName = var;
      Mix = ImportCALPGM::ImportCALPGMFile(ts, false, true);
    }
    std::filesystem::remove_all(dir);
    if (!Mix) throw Exception("the catalogue model was not imported");
    for (int32_t i = 0; i < Mix->GetSpecies(0)->Count() && !Mol; ++i)
      Mol = dynamic_cast<TMolecule*>(Mix->GetSpecies(0)->GetItem(i));
    if (!Mol) throw Exception("the catalogue model has no molecule");
  }
  std::unique_ptr<TMixture> Mix;
  TMolecule* Mol = nullptr;
};

// The peak resident memory of the process since the last ResetPeak (the
// kernel's high-water mark, which writing 5 to clear_refs resets), or over
// its whole life where that is not possible.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}
double StatusMiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0; // kB
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

void BM_CatalogueLineList(benchmark::State& state) {
  static TCatalogue m;
  Worker::StartWorkers(int32_t(state.range(0)), &TInterlockedWorker::Create);
  TSimulation* sim = m.Mix->GetSimulation(0);
  int64_t lines = 0, blocks = 0;
  double wall = 0, cached = 0, peak = 0, before = 0;
  for (auto _ : state) {
    Worker::WaitNoBusyWorkers({}, 1000);
    m.Mix->ClearCache(true);
    (void)m.Mix->FixupProperties();
    TLineList list(TResonanceUnits::MHz, false);
    std::unique_ptr<Exception> e;
    ResetPeak();
    before = StatusMiB("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    m.Mol->AddToSpectrum(&list, e, sim);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    peak = std::max(peak, StatusMiB("VmHWM"));
    if (e) state.SkipWithError(e->what());
    lines += list.NLines;
    cached = double(TEigenValueCache::Bytes().load());
    blocks = 0;
    for (TManifold* man : m.Mol->Manifolds)
      blocks += man->Cache.Count;
  }
  const double runs = double(std::max<int64_t>(state.iterations(), 1));
  state.counters["lines"] = double(lines) / runs;
  state.counters["lines/s"] = wall > 0 ? double(lines) / wall : 0.0;
  state.counters["blocks"] = double(blocks);
  state.counters["cached_MiB"] = cached / (1 << 20);
  state.counters["peak_MiB"] = peak;    // during a run
  state.counters["start_MiB"] = before; // at its start
  state.counters["list_MiB"] = double(sizeof(TLine)) * double(lines) / runs / (1 << 20);
  Worker::WaitNoBusyWorkers({}, 1000);
  m.Mix->ClearCache(true);
  Worker::StartWorkers(0);
}
BENCHMARK(BM_CatalogueLineList)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
