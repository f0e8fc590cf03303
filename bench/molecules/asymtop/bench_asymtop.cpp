// Asymmetric-top levels: every level of an A-reduced (to sextic) singlet top
// for J = 0..120, in C2v (four symmetry blocks per J, factored by Wang
// class) and in C1 with the molecule's BlockMatrix off (one block of 2J + 1
// functions per J), on one and on eight workers; and the same levels from a
// plain reference: one dense (2J+1)-square |J K> matrix per J filled by
// direct formulas and handed to dsyevr for values only. Reported as levels
// per second. The band's line list is timed on the calling thread and on
// the pool, against a dense reference of the same lines.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/BandBench.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/DRintensity.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "utils/Lapack.h"
#include "utils/Worker.h"
#include "utils/nj.h"

namespace {

constexpr int32_t kJmax = 120;
constexpr double A = 3.1, B = 1.4, C = 0.9;
constexpr double DJ = 1e-6, DJK = -2e-6, DK = 4e-6, dJ = 3e-7, dK = 5e-7;
constexpr double HJ = 1e-11, HJK = 2e-11, HKJ = -3e-11, HK = 4e-11, phiJ = 5e-12, phiJK = 6e-12,
                 phiK = 7e-12;

struct TModel {
  explicit TModel(bool c2v) {
    Startup::InitOrvante();
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* sp = TMNode::New<TSpecies>(Mix.get());
    Mol = TMNode::New<TAsymmetricMolecule>(sp);
    Man = TMNode::New<TAsymmetricManifold>(Mol);
    State = TMNode::New<TAsymmetricTop>(Man);
    Mol->SetSetting(TMolecule::sJmax, 2 * kJmax);
    if (c2v) {
      Mol->SetPointGroup(TAsymmetricMolecule::sPointGroup, TAbelianPointGroup::C2v);
    } else {
      Mol->SetFlag(TMolecule::sBlockMatrix, false);
    }
    using T = TAsymmetricTop;
    const std::pair<int32_t, double> values[] = {
        {T::pA, A},     {T::pB, B},       {T::pC, C},       {T::pDJ, DJ},       {T::pDJK, DJK},
        {T::pDK, DK},   {T::pdeltaJ, dJ}, {T::pdeltaK, dK}, {T::pHJ, HJ},       {T::pHJK, HJK},
        {T::pHKJ, HKJ}, {T::pHK, HK},     {T::pphiJ, phiJ}, {T::pphiJK, phiJK}, {T::pphiK, phiK}};
    for (auto [i, v] : values)
      State->SetParameter(i, v);
  }
  std::unique_ptr<TMixture> Mix;
  TAsymmetricMolecule* Mol;
  TAsymmetricManifold* Man;
  TAsymmetricTop* State;
};

void BM_AsymTopLevels(benchmark::State& state) {
  const bool c2v = state.range(0) != 0;
  const int32_t workers = int32_t(state.range(1));
  TModel m(c2v);
  Worker::StartWorkers(workers, &TInterlockedWorker::Create);
  (void)m.Mix->FixupProperties();
  const int32_t nSym = m.Mol->LastSym() + 1;
  const TMatElemTypes types{TMatElemType::meHrot};
  int64_t levels = 0;
  for (auto _ : state) {
    // A worker may still be leaving a block it has just made: the cache is
    // cleared only with the pool idle.
    Worker::WaitNoBusyWorkers({}, 1000);
    m.Man->ClearCache(false);
    {
      Interlock::TBatch batch(4);
      for (int32_t J = 0; J <= kJmax; ++J)
        for (int32_t s = 0; s < nSym; ++s)
          m.Man->Eigenvalues(2 * J, s, types, StaticField::ZeroField, workers == 0,
                             TPrintLevel::plNone, nullptr, true, 0, true);
    }
    for (int32_t J = 0; J <= kJmax; ++J)
      for (int32_t s = 0; s < nSym; ++s)
        levels += m.Man
                      ->Eigenvalues(2 * J, s, types, StaticField::ZeroField, true,
                                    TPrintLevel::plNone, nullptr, true, 0, true)
                      ->NBasis;
  }
  Worker::WaitNoBusyWorkers({}, 1000);
  m.Man->ClearCache(false);
  Worker::StartWorkers(0);
  state.counters["levels/s"] = benchmark::Counter(double(levels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AsymTopLevels)
    ->ArgNames({"C2v", "workers"})
    ->Args({1, 0})
    ->Args({1, 8})
    ->Args({0, 0})
    ->Args({0, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The line list of the pure-rotation band with a-, b- and c-type moments:
// levels with eigenvectors, then every pair of blocks J -> J, J + 1 through
// the group's transition matrices and line adding, on the calling thread.
void BM_AsymTopLines(benchmark::State& state) {
  const bool c2v = state.range(0) != 0;
  TModel m(c2v);
  m.Man->SetFlag(TManifold::sInitial, true);
  auto* group = TMNode::New<TTransitionMoments>(m.Mol);
  m.Man->SetName("Ground");
  m.State->SetName("X");
  group->SetBraKetName("Ground", "Ground");
  for (TabcAxis axis : {TabcAxis::a, TabcAxis::b, TabcAxis::c}) {
    auto* t = TMNode::New<TCartesianTransitionMoment>(group);
    t->SetBraKetName("X", "X");
    t->SetAxis(axis);
  }
  (void)m.Mix->FixupProperties();
  TSimulation* sim = m.Mix->GetSimulation(0);
  const int32_t nSym = m.Mol->LastSym() + 1;
  const TMatElemTypes types{TMatElemType::meHrot};
  int64_t lines = 0, levels = 0;
  for (auto _ : state) {
    m.Man->ClearCache(false);
    std::vector<TEigenvalues*> blocks;
    for (int32_t J = 0; J <= kJmax; ++J)
      for (int32_t s = 0; s < nSym; ++s) {
        blocks.push_back(m.Man->Eigenvalues(2 * J, s, types, StaticField::ZeroField, true,
                                            TPrintLevel::plNone, nullptr, true, 0, true));
        levels += blocks.back()->NBasis;
      }
    TLineList list(TResonanceUnits::cm1, false);
    for (int32_t J = 0; J <= kJmax; ++J)
      for (int32_t Jf = J; Jf <= std::min(kJmax, J + 1); ++Jf)
        for (int32_t s1 = 0; s1 < nSym; ++s1)
          for (int32_t s2 = 0; s2 < nSym; ++s2) {
            std::unique_ptr<Exception> problem;
            group->AddToSpectrum(
                &list, blocks[size_t(J * nSym + s1)], blocks[size_t(Jf * nSym + s2)], nullptr, sim,
                true, TPrintLevel::plNone, DRintensity::RandomExcitation, problem, false, nullptr);
          }
    lines += list.NLines;
  }
  m.Man->ClearCache(false);
  state.counters["levels/s"] = benchmark::Counter(double(levels), benchmark::Counter::kIsRate);
  state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AsymTopLines)
    ->ArgNames({"C2v"})
    ->Args({1})
    ->Args({0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same band through the molecule's line adding, on the pool: workers 0
// runs it on the calling thread, 8 on eight workers (levels, transition
// matrices and lines made again every iteration).
void BM_AsymTopLinesOnThePool(benchmark::State& state) {
  const bool c2v = state.range(0) != 0;
  const int32_t workers = int32_t(state.range(1));
  TModel m(c2v);
  m.Man->SetFlag(TManifold::sInitial, true);
  m.Man->SetName("Ground");
  m.State->SetName("X");
  auto* group = TMNode::New<TTransitionMoments>(m.Mol);
  group->SetBraKetName("Ground", "Ground");
  for (TabcAxis axis : {TabcAxis::a, TabcAxis::b, TabcAxis::c}) {
    auto* t = TMNode::New<TCartesianTransitionMoment>(group);
    t->SetBraKetName("X", "X");
    t->SetAxis(axis);
  }
  (void)m.Mix->FixupProperties();
  TSimulation* sim = m.Mix->GetSimulation(0);
  ReportCopiesCeiling(state, workers, m, sim);
  Worker::StartWorkers(workers, &TInterlockedWorker::Create);
  (void)m.Mix->FixupProperties();
  TBandClocks clocks;
  const int64_t lines = TimedBandRuns(state, m, sim, clocks);
  Worker::WaitNoBusyWorkers({}, 1000);
  m.Man->ClearCache(false);
  Worker::StartWorkers(0);
  state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
  clocks.Report(state);
}
BENCHMARK(BM_AsymTopLinesOnThePool)
    ->ArgNames({"C2v", "workers"})
    ->Args({1, 0})
    ->Args({1, 8})
    ->Args({0, 0})
    ->Args({0, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reference: per J one dense matrix of the A-reduced Hamiltonian in
// |J K>, K = -J..J (Ir), values only.
void BM_AsymTopDenseReference(benchmark::State& state) {
  int64_t levels = 0;
  std::vector<double> a, w, work;
  std::vector<LapackInt> iwork, isuppz;
  for (auto _ : state) {
    for (int32_t J = 0; J <= kJmax; ++J) {
      const LapackInt n = 2 * J + 1;
      a.assign(size_t(n) * size_t(n), 0.0);
      const double x = J * (J + 1.0);
      auto diag = [&](double k) {
        const double k2 = k * k;
        return A * k2 + (B + C) / 2 * (x - k2) - DJ * x * x - DJK * x * k2 - DK * k2 * k2 +
               HJ * x * x * x + HJK * x * x * k2 + HKJ * x * k2 * k2 + HK * k2 * k2 * k2;
      };
      for (int32_t i = 0; i < n; ++i) {
        const double k = i - J;
        a[size_t(i) * size_t(n) + size_t(i)] = diag(k);
        if (i + 2 < n) {
          const double k2 = k + 2;
          const double f = std::sqrt((x - k * (k + 1)) * (x - (k + 1) * (k + 2)));
          const double p1 = (k * k + k2 * k2) / 2, p2 = (k * k * k * k + k2 * k2 * k2 * k2) / 2;
          const double v =
              f * ((B - C) / 4 - dJ * x - dK * p1 + phiJ * x * x + phiJK * x * p1 + phiK * p2);
          a[size_t(i) * size_t(n) + size_t(i + 2)] = v;
          a[size_t(i + 2) * size_t(n) + size_t(i)] = v;
        }
      }
      w.resize(size_t(n));
      isuppz.resize(2 * size_t(n));
      const double vl = 0, vu = 0, abstol = 0;
      const LapackInt il = 0, iu = 0;
      LapackInt m = 0, info = 0, lwork = -1, liwork = -1, iq = 0;
      double wq = 0;
      dsyevr_("N", "A", "L", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &m, w.data(), nullptr,
              &n, isuppz.data(), &wq, &lwork, &iq, &liwork, &info, 1, 1, 1);
      lwork = LapackInt(wq);
      liwork = iq;
      work.resize(size_t(lwork));
      iwork.resize(size_t(liwork));
      dsyevr_("N", "A", "L", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &m, w.data(), nullptr,
              &n, isuppz.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1, 1);
      levels += m;
      benchmark::DoNotOptimize(w.data());
    }
  }
  state.counters["levels/s"] = benchmark::Counter(double(levels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AsymTopDenseReference)->Unit(benchmark::kMillisecond);

// The reference of the line list: per J the dense |J K> Hamiltonian with its
// eigenvectors (dsyevr), the dipole matrices of the three axes between J and
// J and J + 1 formed densely in |J K> from 3j symbols, transformed with two
// dgemm calls, and every squared element above the threshold a line.
void BM_AsymTopDenseReferenceLines(benchmark::State& state) {
  struct TBlock {
    std::vector<double> E, U; // values, vectors (column-major)
  };
  auto solve = [](int32_t J) {
    const LapackInt n = 2 * J + 1;
    std::vector<double> a(size_t(n) * size_t(n), 0.0);
    const double x = J * (J + 1.0);
    for (int32_t i = 0; i < n; ++i) {
      const double k = i - J, k2 = k * k;
      a[size_t(i) * size_t(n) + size_t(i)] =
          A * k2 + (B + C) / 2 * (x - k2) - DJ * x * x - DJK * x * k2 - DK * k2 * k2;
      if (i + 2 < n) {
        const double f = std::sqrt((x - k * (k + 1)) * (x - (k + 1) * (k + 2)));
        a[size_t(i) * size_t(n) + size_t(i + 2)] = a[size_t(i + 2) * size_t(n) + size_t(i)] =
            f * ((B - C) / 4 - dJ * x);
      }
    }
    TBlock b;
    b.E.resize(size_t(n));
    b.U.resize(size_t(n) * size_t(n));
    std::vector<LapackInt> isuppz(2 * size_t(n));
    const double vl = 0, vu = 0, abstol = 0;
    const LapackInt il = 0, iu = 0;
    LapackInt m = 0, info = 0, lwork = -1, liwork = -1, iq = 0;
    double wq = 0;
    dsyevr_("V", "A", "L", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &m, b.E.data(),
            b.U.data(), &n, isuppz.data(), &wq, &lwork, &iq, &liwork, &info, 1, 1, 1);
    lwork = LapackInt(wq);
    liwork = iq;
    std::vector<double> work(static_cast<size_t>(lwork));
    std::vector<LapackInt> iwork(static_cast<size_t>(liwork));
    dsyevr_("V", "A", "L", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &m, b.E.data(),
            b.U.data(), &n, isuppz.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1,
            1);
    return b;
  };
  int64_t lines = 0;
  for (auto _ : state) {
    std::vector<TBlock> blocks;
    for (int32_t J = 0; J <= kJmax; ++J)
      blocks.push_back(solve(J));
    std::vector<double> D, T, M;
    for (int32_t J = 0; J <= kJmax; ++J)
      for (int32_t Jf = J; Jf <= std::min(kJmax, J + 1); ++Jf) {
        const LapackInt ni = 2 * J + 1, nf = 2 * Jf + 1;
        // q = 0 (a axis) and the real combinations of q = +-1 (b and c).
        for (int32_t axis = 0; axis < 3; ++axis) {
          D.assign(size_t(nf) * size_t(ni), 0.0);
          for (int32_t i = 0; i < ni; ++i)
            for (int32_t f = 0; f < nf; ++f) {
              const int32_t K = i - J, Kf = f - Jf;
              const int32_t q = Kf - K;
              if ((axis == 0 && q != 0) || (axis > 0 && std::abs(q) != 1)) continue;
              const double w =
                  std::sqrt(double(ni) * nf) * NJ::ThreeJ(2 * Jf, -2 * Kf, 2, 2 * q, 2 * J, 2 * K);
              D[size_t(i) * size_t(nf) + size_t(f)] = axis == 2 && q < 0 ? -w : w;
            }
          // M = Uf^T D Ui
          T.assign(size_t(nf) * size_t(ni), 0.0);
          M.assign(size_t(nf) * size_t(ni), 0.0);
          const double one = 1, zero = 0;
          dgemm_("N", "N", &nf, &ni, &ni, &one, D.data(), &nf, blocks[size_t(J)].U.data(), &ni,
                 &zero, T.data(), &nf, 1, 1);
          dgemm_("T", "N", &nf, &ni, &nf, &one, blocks[size_t(Jf)].U.data(), &nf, T.data(), &nf,
                 &zero, M.data(), &nf, 1, 1);
          for (double v : M)
            if (v * v > 1e-12) ++lines;
        }
      }
  }
  state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AsymTopDenseReferenceLines)->Unit(benchmark::kMillisecond);

} // namespace
