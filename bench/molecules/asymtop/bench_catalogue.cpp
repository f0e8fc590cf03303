// The catalogue of an A-reduced near-prolate asymmetric top with one 14N
// nucleus (chi_aa and chi_bb - chi_cc), mu_a and mu_b, J <= 60 at 300 K,
// written here as an SPFIT variance file and an SPCAT intensity file beside
// it and imported as a user would; then the line list of the imported model
// on one and on eight workers. Counters: the lines and lines per second, the
// blocks, the bytes cached at the end of a run, the resident memory at the
// start of a run and its peak during the run, and the bytes of the lines
// themselves (the list the run makes, which no release can shrink). Beside
// it, in one run, the same catalogue on one and on eight workers against a
// dense reference: per F one dense matrix over every |J K I F> with
// J = F - 1..F + 1, eigenvectors by dsyevr, the dipole matrices of the three
// axes formed densely and transformed with dgemm; the import factors the
// blocks into their four Wang classes, which the reference does not.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BandBench.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/import/ImportCALPGM.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "tests/LogCapture.h"
#include "utils/Lapack.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"
#include "utils/nj.h"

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

// MHz units, J from 0 to jmax (60 unless said), log strength cut-offs -10,
// 10 THz, 300 K; mu_a 1.5 D, mu_b 0.8 D.
std::string IntFile(int32_t jmax) {
  return Format("Catalogue bench\n0 1 1 0 %d -10 -10 10000 300\n1 1.5\n2 0.8\n", int64_t(jmax));
}

struct TCatalogue {
  explicit TCatalogue(int32_t jmax = 60) {
    Startup::InitOrvante();
    const auto dir = std::filesystem::temp_directory_path() /
                     ("orvante-bench-catalogue-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string var = (dir / "cat.var").string();
    std::ofstream(var) << VarFile();
    std::ofstream((dir / "cat.int").string()) << IntFile(jmax);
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
  TSimulation* sim = m.Mix->GetSimulation(0);
  ReportCopiesCeiling(state, int32_t(state.range(0)), m, sim, TResonanceUnits::MHz);
  Worker::StartWorkers(int32_t(state.range(0)), &TInterlockedWorker::Create);
  int64_t lines = 0, blocks = 0;
  double wall = 0, cached = 0, peak = 0, before = 0;
  TBandClocks clocks;
  for (auto _ : state) {
    Worker::WaitNoBusyWorkers({}, 1000);
    m.Mix->ClearCache(true);
    (void)m.Mix->FixupProperties();
    TLineList list(TResonanceUnits::MHz, false);
    std::unique_ptr<Exception> e;
    ResetPeak();
    before = StatusMiB("VmRSS");
    clocks.Start();
    m.Mol->AddToSpectrum(&list, e, sim);
    wall += clocks.Stop();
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
  clocks.Report(state);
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

// The memory of the catalogue by its J max on eight workers: the peak bytes
// the block caches held during the run ("peak_cached_MiB") and the resident
// peak, with the walk by stretches of J of the given blocks (-1: the
// default for the pool) and with every block in one stretch (0), which
// keeps every block's vectors until the end as the walk did before; the
// lines are the same in all.
void BM_CataloguePeak(benchmark::State& state) {
  const int32_t jmax = int32_t(state.range(0));
  const int32_t blocks = int32_t(state.range(1));
  TCatalogue m(jmax);
  Worker::StartWorkers(8, &TInterlockedWorker::Create);
  Mixture::SetLineWindowBlocks(blocks < 0 ? 0 : blocks == 0 ? INT32_MAX : blocks);
  TSimulation* sim = m.Mix->GetSimulation(0);
  double peak = 0, cachedPeak = 0, wall = 0;
  int64_t lines = 0;
  for (auto _ : state) {
    Worker::WaitNoBusyWorkers({}, 1000);
    m.Mix->ClearCache(true);
    (void)m.Mix->FixupProperties();
    TLineList list(TResonanceUnits::MHz, false);
    std::unique_ptr<Exception> e;
    ResetPeak();
    const int64_t base = TEigenValueCache::Bytes().load();
    TEigenValueCache::ResetPeakBytes();
    const auto t0 = std::chrono::steady_clock::now();
    m.Mol->AddToSpectrum(&list, e, sim);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Worker::WaitNoBusyWorkers({}, 1000);
    cachedPeak = std::max(cachedPeak, double(TEigenValueCache::PeakBytes() - base));
    peak = std::max(peak, StatusMiB("VmHWM"));
    if (e) state.SkipWithError(e->what());
    lines = list.NLines;
  }
  state.counters["peak_cached_MiB"] = cachedPeak / (1 << 20);
  state.counters["peak_MiB"] = peak;
  state.counters["list_MiB"] = double(sizeof(TLine)) * double(lines) / (1 << 20);
  state.counters["lines"] = double(lines);
  state.counters["seconds"] = wall / double(std::max<int64_t>(state.iterations(), 1));
  Mixture::SetLineWindowBlocks(0);
  Worker::WaitNoBusyWorkers({}, 1000);
  m.Mix->ClearCache(true);
  Worker::StartWorkers(0);
}
BENCHMARK(BM_CataloguePeak)
    ->ArgNames({"jmax", "stretch_blocks"})
    ->ArgsProduct({{30, 60, 80}, {0, -1, 16}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The constants of Parameters as the reference uses them (Ir, z = a).
constexpr double RA = 10000, RB = 3000, RC = 2500, RDJ = 0.001, RDJK = -0.005, RDK = 0.05,
                 RdJ = 0.0002, RdK = 0.002, ChiZZ = -4.0, ChiXXmYY = 2.0;
constexpr int32_t RJmax = 60;

struct TDenseBlock {
  std::vector<int32_t> J, K; // of each basis function
  std::vector<double> E, U;  // values, vectors (column-major)
};

// Per F the rotational Hamiltonian in |J K> and the quadrupole coupling of
// I = 1 in the spherical-tensor form; the reference measures cost, its
// numbers are not compared with the model's.
TDenseBlock DenseSolve(int32_t F) {
  TDenseBlock b;
  for (int32_t J = std::max(F - 1, 0); J <= std::min(F + 1, RJmax); ++J)
    if (std::abs(J - F) <= 1 && J + F >= 1)
      for (int32_t K = -J; K <= J; ++K)
        b.J.push_back(J), b.K.push_back(K);
  const LapackInt n = LapackInt(b.J.size());
  std::vector<double> a(size_t(n) * size_t(n), 0.0);
  const double q0 = 1 / NJ::ThreeJ(2, -2, 4, 0, 2, 2);
  for (LapackInt i = 0; i < n; ++i)
    for (LapackInt j = i; j < n; ++j) {
      const int32_t J = b.J[size_t(i)], K = b.K[size_t(i)], Jp = b.J[size_t(j)],
                    Kp = b.K[size_t(j)];
      double v = 0;
      const double x = J * (J + 1.0);
      if (J == Jp && K == Kp) {
        const double k2 = double(K) * K;
        v += RA * k2 + (RB + RC) / 2 * (x - k2) - RDJ * x * x - RDJK * x * k2 - RDK * k2 * k2;
      } else if (J == Jp && std::abs(K - Kp) == 2) {
        const double k = std::min(K, Kp), k2 = k + 2;
        const double f = std::sqrt((x - k * (k + 1)) * (x - (k + 1) * (k + 2)));
        v += f * ((RB - RC) / 4 - RdJ * x - RdK * (k * k + k2 * k2) / 2);
      }
      const int32_t q = Kp - K;
      if (std::abs(J - Jp) <= 2 && (q == 0 || std::abs(q) == 2)) {
        const double t = q == 0 ? ChiZZ : ChiXXmYY / std::sqrt(6.0);
        const double rot = ((Jp - Kp) % 2 != 0 ? -1 : 1) * std::sqrt((2 * J + 1.0) * (2 * Jp + 1)) *
                           NJ::ThreeJ(2 * Jp, -2 * Kp, 4, 2 * q, 2 * J, 2 * K);
        const double spin =
            ((J + 1 + F) % 2 != 0 ? -1 : 1) * NJ::SixJ(2 * F, 2, 2 * Jp, 4, 2 * J, 2) * q0 / 4;
        v += t * rot * spin;
      }
      a[size_t(i) * size_t(n) + size_t(j)] = a[size_t(j) * size_t(n) + size_t(i)] = v;
    }
  b.E.resize(size_t(n));
  b.U.resize(size_t(n) * size_t(n));
  std::vector<LapackInt> isuppz(2 * size_t(n));
  const double vl = 0, vu = 0, abstol = 0;
  const LapackInt il = 0, iu = 0;
  LapackInt m = 0, info = 0, lwork = -1, liwork = -1, iq = 0;
  double wq = 0;
  dsyevr_("V", "A", "L", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &m, b.E.data(), b.U.data(),
          &n, isuppz.data(), &wq, &lwork, &iq, &liwork, &info, 1, 1, 1);
  lwork = LapackInt(wq);
  liwork = iq;
  std::vector<double> work(static_cast<size_t>(lwork));
  std::vector<LapackInt> iwork(static_cast<size_t>(liwork));
  dsyevr_("V", "A", "L", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &m, b.E.data(), b.U.data(),
          &n, isuppz.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1, 1);
  return b;
}

// The dense reference catalogue: its lines (squared elements above 1e-12).
int64_t DenseCatalogue() {
  std::vector<TDenseBlock> blocks;
  for (int32_t F = 0; F <= RJmax + 1; ++F)
    blocks.push_back(DenseSolve(F));
  int64_t lines = 0;
  std::vector<double> D, T, M;
  for (int32_t F = 0; F <= RJmax + 1; ++F)
    for (int32_t Ff = F; Ff <= std::min(RJmax + 1, F + 1); ++Ff) {
      const TDenseBlock &bi = blocks[size_t(F)], &bf = blocks[size_t(Ff)];
      const LapackInt ni = LapackInt(bi.J.size()), nf = LapackInt(bf.J.size());
      if (ni == 0 || nf == 0) continue;
      for (int32_t axis = 0; axis < 2; ++axis) {
        D.assign(size_t(nf) * size_t(ni), 0.0);
        for (LapackInt i = 0; i < ni; ++i)
          for (LapackInt f = 0; f < nf; ++f) {
            const int32_t J = bi.J[size_t(i)], K = bi.K[size_t(i)];
            const int32_t Jf = bf.J[size_t(f)], Kf = bf.K[size_t(f)];
            const int32_t q = Kf - K;
            if (std::abs(Jf - J) > 1 || (axis == 0 && q != 0) || (axis > 0 && std::abs(q) != 1))
              continue;
            D[size_t(i) * size_t(nf) + size_t(f)] =
                std::sqrt((2 * J + 1.0) * (2 * Jf + 1)) *
                NJ::ThreeJ(2 * Jf, -2 * Kf, 2, 2 * q, 2 * J, 2 * K) *
                NJ::SixJ(2 * Jf, 2 * Ff, 2, 2 * F, 2 * J, 2);
          }
        T.assign(size_t(nf) * size_t(ni), 0.0);
        M.assign(size_t(nf) * size_t(ni), 0.0);
        const double one = 1, zero = 0;
        dgemm_("N", "N", &nf, &ni, &ni, &one, D.data(), &nf, bi.U.data(), &ni, &zero, T.data(), &nf,
               1, 1);
        dgemm_("T", "N", &nf, &ni, &nf, &one, bf.U.data(), &nf, T.data(), &nf, &zero, M.data(), &nf,
               1, 1);
        for (double v : M)
          if (v * v > 1e-12) ++lines;
      }
    }
  return lines;
}

double CatalogueSeconds(TCatalogue& m, int32_t workers) {
  Worker::StartWorkers(workers, &TInterlockedWorker::Create);
  Worker::WaitNoBusyWorkers({}, 1000);
  m.Mix->ClearCache(true);
  (void)m.Mix->FixupProperties();
  TLineList list(TResonanceUnits::MHz, false);
  std::unique_ptr<Exception> e;
  const auto t0 = std::chrono::steady_clock::now();
  m.Mol->AddToSpectrum(&list, e, m.Mix->GetSimulation(0));
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  Worker::WaitNoBusyWorkers({}, 1000);
  m.Mix->ClearCache(true);
  Worker::StartWorkers(0);
  if (e) throw Exception(e->what());
  return s;
}

// One run, four timings: the ratios the goals name are one worker against
// the dense reference (which has four times the blocks' size to solve) and
// eight workers against one; beside them one worker on the same model with
// the factoring off, the gain the Wang blocks bring.
void BM_CatalogueAgainstDense(benchmark::State& state) {
  static TCatalogue m;
  auto* mol = dynamic_cast<TAsymmetricMolecule*>(m.Mol);
  if (!mol || !mol->PseudoC2v()) {
    state.SkipWithError("the catalogue model was not factored");
    return;
  }
  double dense = 0, one = 0, eight = 0, unfactored = 0;
  int64_t denseLines = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    denseLines = DenseCatalogue();
    dense += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    one += CatalogueSeconds(m, 1);
    eight += CatalogueSeconds(m, 8);
    mol->SetFlag(TAsymmetricMolecule::sPseudoC2v, false);
    unfactored += CatalogueSeconds(m, 1);
    mol->SetFlag(TAsymmetricMolecule::sPseudoC2v, true);
  }
  const double runs = double(std::max<int64_t>(state.iterations(), 1));
  state.counters["dense_s"] = dense / runs;
  state.counters["one_s"] = one / runs;
  state.counters["eight_s"] = eight / runs;
  state.counters["dense_lines"] = double(denseLines);
  state.counters["one/dense"] = dense > 0 ? one / dense : 0.0;
  state.counters["eight_speedup"] = eight > 0 ? one / eight : 0.0;
  state.counters["unfactored_one_s"] = unfactored / runs;
  state.counters["wang_gain"] = one > 0 ? unfactored / one : 0.0;
}
BENCHMARK(BM_CatalogueAgainstDense)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
