// The engine on the test-only rotor kind. Basis building: every block of a
// rotor with three nuclei of spin 7/2 up to J = 200, reported as basis
// functions per second and allocations per function. The cached partition
// function read by one and by eight threads (a shared read of the lock).
// Whole blocks built and diagonalised serially and on eight workers.
// Transition matrices of block pairs, and the line list of a band of the
// rotor with two nuclei serially and on eight workers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "bench/BandBench.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/Lines.h"
#include "tests/orvante/RigidRotor.h"
#include "tests/orvante/RigidRotorMoments.h"
#include "utils/ComplexMatrix.h"
#include "utils/Profile.h"
#include "utils/Worker.h"

namespace {

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct TModel {
  TModel() {
    Startup::InitOrvante();
    RigidRotor::Register();
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* sp = TMNode::New<TSpecies>(Mix.get());
    Mol = TMNode::New<TRotorMolecule>(sp);
    Man = TMNode::New<TManifold>(Mol);
    State = TMNode::New<TRotorState>(Man);
  }
  std::unique_ptr<TMixture> Mix;
  TRotorMolecule* Mol;
  TManifold* Man;
  TRotorState* State;
};

void BM_BasisBuild(benchmark::State& state) {
  TModel m;
  constexpr int32_t kJmax = 400; // doubled: J = 200
  m.Mol->SetSetting(TMolecule::snNuclei, 3);
  for (int k = 0; k < 3; ++k)
    m.State->NucleusWithSpin(k)->SetSetting(TNucleusWithSpin::sSpin, 7);
  (void)m.Mix->FixupProperties();
  const int32_t h = m.Man->HalfSpin(0);
  int64_t functions = 0, blocks = 0, allocations = 0, largest = 0;
  for (auto _ : state) {
    const int32_t a0 = Profile::Allocations();
    Profile::SetTrackMemory(true);
    int64_t n = 0;
    for (int32_t F = h; F <= kJmax + 21; F += 2)
      for (int32_t s = 0; s <= 1; ++s) {
        TEigenvalues b(m.Man, F, s, StaticField::ZeroField, true, nullptr, 0);
        b.MakeBasis(TBasisOrder::boDefault);
        n += b.NBasis;
        largest = std::max<int64_t>(largest, b.NBasis);
        ++blocks;
      }
    Profile::SetTrackMemory(false);
    allocations += Profile::Allocations() - a0;
    functions += n;
  }
  state.SetItemsProcessed(functions);
  state.counters["functions/s"] =
      benchmark::Counter(double(functions), benchmark::Counter::kIsRate);
  state.counters["allocs/function"] = double(allocations) / double(std::max<int64_t>(functions, 1));
  state.counters["largest block"] = double(largest);
  state.counters["blocks"] = double(blocks) / double(state.iterations());
}
BENCHMARK(BM_BasisBuild)->Unit(benchmark::kMillisecond);

TModel* CachedModel() {
  static TModel* m = [] {
    auto* model = new TModel;
    Worker::StartWorkers(8, &TInterlockedWorker::Create);
    // The cache answers every read; the value is never summed over levels.
    TMNode::New<TFixedPartitionFunction>(model->Mol)->Value = 123.0;
    (void)model->Mix->FixupProperties(); // makes and arms the molecule's locks
    std::unique_ptr<Exception> e;
    double emin;
    model->Mol->PartitionFunction(model->Mix->GetSimulation(0), e, emin, 0);
    return model;
  }();
  return m;
}

void BM_CachedPartitionFunction(benchmark::State& state) {
  TModel* m = CachedModel();
  TSimulation* sim = m->Mix->GetSimulation(0);
  for (auto _ : state) {
    std::unique_ptr<Exception> e;
    double emin;
    benchmark::DoNotOptimize(m->Mol->PartitionFunction(sim, e, emin, 0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedPartitionFunction)->Threads(1)->Threads(8)->UseRealTime();

// Looking a cached block up among 10^5 of one manifold (the rigid rotor to
// J = 50000, in both symmetries; each block one level): the walk asks for
// every block a few times, so a look-up must not grow with the cache.
void BM_BlockLookup(benchmark::State& state) {
  TModel m;
  constexpr int32_t kJ2max = 2 * 50000;
  m.Mol->SetSetting(TMolecule::sJmax, kJ2max);
  (void)m.Mix->FixupProperties();
  const TMatElemTypes types{TMatElemType::meHrot};
  auto block = [&](int32_t J2, int32_t s) {
    return m.Man->Eigenvalues(J2, s, types, StaticField::ZeroField, true, TPrintLevel::plNone,
                              nullptr, true, 0, true);
  };
  int64_t blocks = 0;
  for (int32_t J2 = 0; J2 <= kJ2max; J2 += 2)
    for (int32_t s = 0; s <= 1; ++s)
      blocks += block(J2, s) != nullptr;
  int64_t found = 0;
  for (auto _ : state)
    for (int32_t J2 = 0; J2 <= kJ2max; J2 += 2)
      for (int32_t s = 0; s <= 1; ++s)
        found += block(J2, s) != nullptr;
  benchmark::DoNotOptimize(found);
  state.counters["blocks"] = double(blocks);
  state.counters["ns/lookup"] =
      benchmark::Counter(double(found), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  m.Man->ClearCache(false);
}
BENCHMARK(BM_BlockLookup)->Unit(benchmark::kMillisecond)->Iterations(3);

// Whole blocks (basis, Hamiltonian with hyperfine terms, diagonalisation
// with eigenvectors) of a rotor with nuclei, serially (range 0) or handed to
// eight workers (range 8). Arguments: 0 = spins 7/2, 7/2, 1/2 to J = 500;
// 1 = three spins 7/2 with the J +- 2 quadrupole, J <= 200; then the number
// of blocks handed to a worker at a time (0: one by one, no batch).
void BM_Blocks(benchmark::State& state) {
  const int32_t kind = int32_t(state.range(0));
  const int32_t workers = int32_t(state.range(1));
  const size_t batchSize = size_t(state.range(2));
  TModel m;
  const std::vector<int32_t> spins =
      kind == 0 ? std::vector<int32_t>{7, 7, 1} : std::vector<int32_t>{7, 7, 7};
  const int32_t jmax = kind == 0 ? 1000 : 400; // doubled
  m.Mol->SetSetting(TMolecule::snNuclei, int32_t(spins.size()));
  m.Mol->SetSetting(TMolecule::sJmax, jmax);
  m.State->SetParameter(TRotorState::pB, 1.7);
  m.State->SetParameter(TRotorState::pD, 1e-6);
  for (size_t k = 0; k < spins.size(); ++k) {
    TNucleusWithSpin* n = m.State->NucleusWithSpin(int32_t(k));
    n->SetSetting(TNucleusWithSpin::sSpin, spins[k]);
    n->SetParameter(TRotorNucleus::pa, 0.01 * double(k + 1));
    if (spins[k] > 1) n->SetParameter(TRotorNucleus::peQq, 0.05 * double(k + 1));
    if (kind == 1) n->SetParameter(TRotorNucleus::peQq2, 0.002);
  }
  Worker::StartWorkers(workers, &TInterlockedWorker::Create);
  (void)m.Mix->FixupProperties(); // arms the cache's lock with the pool
  const int32_t h = m.Man->HalfSpin(0);
  const int32_t fmax = kind == 0 ? 1000 : 400;
  const TMatElemTypes types{TMatElemType::meHrot};
  int64_t blocks = 0, functions = 0, allocations = 0;
  double handOut = 0, wall = 0, handOutCpu = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    m.Man->ClearCache(false);
    const int32_t a0 = Profile::Allocations();
    Profile::SetTrackMemory(true);
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = ThreadCpuSeconds();
    std::unique_ptr<Interlock::TBatch> batch;
    if (batchSize > 0) batch = std::make_unique<Interlock::TBatch>(batchSize);
    // Pass 1 hands the blocks out; the time of hand-outs counts the main
    // thread's waits for a free worker. Its CPU time (the benchmark's CPU
    // column) is what handing out costs. Pass 2 waits for the blocks.
    for (int32_t F = h; F <= fmax; F += 2)
      for (int32_t s = 0; s <= 1; ++s) {
        const auto c0 = std::chrono::steady_clock::now();
        TEigenvalues* e = m.Man->Eigenvalues(F, s, types, StaticField::ZeroField, workers == 0,
                                             TPrintLevel::plNone, nullptr, true, 0, true);
        if (workers > 0 && !e->GetReady())
          handOut += std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
      }
    batch.reset(); // the last, partial batch goes out
    handOutCpu += ThreadCpuSeconds() - cpu0;
    const auto t1 = std::chrono::steady_clock::now();
    for (int32_t F = h; F <= fmax; F += 2)
      for (int32_t s = 0; s <= 1; ++s) {
        TEigenvalues* e = m.Man->Eigenvalues(F, s, types, StaticField::ZeroField, true,
                                             TPrintLevel::plNone, nullptr, true, 0, true);
        functions += e->NBasis;
        ++blocks;
      }
    const auto t2 = std::chrono::steady_clock::now();
    Profile::SetTrackMemory(false);
    allocations += Profile::Allocations() - a0;
    (void)t1;
    wall += std::chrono::duration<double>(t2 - t0).count();
    bytes = TEigenValueCache::Bytes().load();
  }
  // Allocations of one block's assembly alone: a constant, whatever the
  // size, when the element loop allocates nothing.
  {
    TEigenvalues e(m.Man, fmax / 2 + h, 0, StaticField::ZeroField, true, nullptr, 0);
    e.MakeBasis(TBasisOrder::boDefault);
    TEigenvalues::TComplexMatrices H;
    const int32_t a0 = Profile::Allocations();
    Profile::SetTrackMemory(true);
    e.MatrixElements(H, false, TMatElemType::meHrot, true);
    Profile::SetTrackMemory(false);
    state.counters["allocs in assembly"] = double(Profile::Allocations() - a0);
    state.counters["assembled n"] = double(e.NBasis);
  }
  state.counters["blocks/s"] = benchmark::Counter(double(blocks), benchmark::Counter::kIsRate);
  state.counters["functions/block"] = double(functions) / double(std::max<int64_t>(blocks, 1));
  state.counters["allocs/block"] = double(allocations) / double(std::max<int64_t>(blocks, 1));
  state.counters["bytes/block"] =
      double(bytes) /
      double(std::max<int64_t>(blocks / std::max<int64_t>(state.iterations(), 1), 1));
  state.counters["cache bytes"] = double(bytes);
  // Queued blocks of a batch are not busy yet, so with batches this share
  // stays 0; the CPU share below compares the two protocols.
  state.counters["hand-out wait share"] = workers > 0 && wall > 0 ? handOut / wall : 0.0;
  // The main thread's CPU time spent handing out, against the wall time of
  // the whole run: the share the engine's 5 % rule is about.
  state.counters["hand-out CPU share"] = workers > 0 && wall > 0 ? handOutCpu / wall : 0.0;
  m.Man->ClearCache(false);
  Worker::StartWorkers(0);
}
BENCHMARK(BM_Blocks)
    ->Args({0, 0, 0})
    ->Args({0, 8, 0})
    ->Args({0, 8, 16})
    ->Args({0, 8, 32})
    ->Args({1, 0, 0})
    ->Args({1, 8, 0})
    ->Args({1, 8, 2})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A band of the rotor between two manifolds, two nuclei of spin 3/2 and
// J <= 200 unless asked, with one rank-1 moment.
struct TBandModel : TModel {
  explicit TBandModel(int32_t Jmax = 400) {
    Mol->SetSetting(TMolecule::snNuclei, 2);
    Mol->SetSetting(TMolecule::sJmax, Jmax);
    Man->SetName("Ground");
    Man->SetFlag(TManifold::sInitial, true);
    State->SetName("X");
    State->SetParameter(TRotorState::pB, 1.0);
    Upper = TMNode::New<TManifold>(Mol);
    Upper->SetName("Upper");
    A = TMNode::New<TRotorState>(Upper);
    A->SetName("A");
    A->SetParameter(TState::pOrigin, 1000);
    A->SetParameter(TRotorState::pB, 0.9);
    for (TRotorState* s : {State, A})
      for (int k = 0; k < 2; ++k) {
        TNucleusWithSpin* n = s->NucleusWithSpin(k);
        n->SetSetting(TNucleusWithSpin::sSpin, 3);
        n->SetParameter(TRotorNucleus::pa, 0.01 * (k + 1));
        n->SetParameter(TRotorNucleus::peQq, 0.05 * (k + 1));
      }
    Group = AddGroup(Man, Upper, "X", "A");
  }
  TTransitionMoments* AddGroup(TManifold* a, TManifold* b, const char* sa, const char* sb) {
    auto* g = TMNodePair::New<TTransitionMoments>(Mol, a, b);
    auto* mu = TMNode::New<TRotorDipoleMoment>(g);
    mu->SetBraKetName(sa, sb);
    mu->SetParameter(TSingleTransitionMoment::pStrength, 1.3);
    return g;
  }
  // Both manifolds initial, each with its rotational spectrum beside the band.
  void AddRotation() {
    Upper->SetFlag(TManifold::sInitial, true);
    AddGroup(Man, Man, "X", "X");
    AddGroup(Upper, Upper, "A", "A");
  }
  TManifold* Upper;
  TRotorState* A;
  TTransitionMoments* Group;
};

// Transition matrices of block pairs, uncached: basis matrix, U^H M L and
// squares. Arg 1: the eigenvectors held in complex storage (zgemm).
void BM_TransitionMatrices(benchmark::State& state) {
  TBandModel m;
  (void)m.Mix->FixupProperties();
  TSimulation* sim = m.Mix->GetSimulation(0);
  const TMatElemTypes types{TMatElemType::meHrot, TMatElemType::meWidth};
  std::vector<std::pair<TEigenvalues*, TEigenvalues*>> pairs;
  for (int32_t F = 20; F <= 120; F += 2)
    for (int32_t dF = -2; dF <= 2; dF += 2)
      for (int32_t s = 0; s <= 1; ++s) {
        TEigenvalues* ei = m.Man->Eigenvalues(F, s, types, StaticField::ZeroField, true,
                                              TPrintLevel::plNone, nullptr, true, 0, true);
        TEigenvalues* ef = m.Upper->Eigenvalues(F + dF, 1 - s, types, StaticField::ZeroField, true,
                                                TPrintLevel::plNone, nullptr, true, 0, true);
        if (ei->NBasis > 0 && ef->NBasis > 0) pairs.emplace_back(ei, ef);
      }
  if (state.range(0) != 0)
    for (TManifold* man : {m.Man, m.Upper})
      for (auto& bucket : man->Cache.Buckets)
        for (auto& b : bucket)
          if (b && b->Vectors) b->Vectors->SetMode(cmComplex);
  bool complexVectors = false;
  for (const auto& p : pairs)
    if (p.first->Vectors && p.first->Vectors->Mode() != cmReal) complexVectors = true;
  int64_t done = 0;
  for (auto _ : state) {
    for (const auto& [ei, ef] : pairs) {
      TTransitionMatrices t =
          m.Group->TransitionMatrix(ei, ef, true, false, nullptr, sim, TPrintLevel::plNone);
      benchmark::DoNotOptimize(t.Count);
      t.Clear(true);
      ++done;
    }
  }
  state.counters["pairs/s"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
  state.counters["complex vectors"] = complexVectors ? 1 : 0;
  state.counters["pairs"] = double(pairs.size());
}
BENCHMARK(BM_TransitionMatrices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole line list of the band and the two rotational spectra, serially
// and on 8 workers (three passes).
// The main thread's CPU time against the wall time is its share: handing
// out in pass 1 and adding lines in pass 3.
void BM_BandLineList(benchmark::State& state) {
  const int32_t workers = int32_t(state.range(0));
  TBandModel m(440); // J <= 220: at least 10^5 lines
  m.AddRotation();
  (void)m.Mix->FixupProperties();
  TSimulation* sim = m.Mix->GetSimulation(0);
  ReportCopiesCeiling(state, workers, m, sim);
  Worker::StartWorkers(workers, &TInterlockedWorker::Create);
  (void)m.Mix->FixupProperties();
  TBandClocks clocks;
  const int64_t lines = TimedBandRuns(state, m, sim, clocks);
  // The allocations are counted in runs of their own, outside the clock:
  // counting them is one shared counter for every thread, which the workers
  // would fight over in every allocation of a timed run.
  struct TCounted {
    int64_t Allocations = 0, Lines = 0;
    double Seconds = 0;
  };
  auto counted = [&]() {
    TCounted c;
    TLineList list(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> e;
    const int32_t a0 = Profile::Allocations();
    Profile::SetTrackMemory(true);
    const auto t0 = std::chrono::steady_clock::now();
    m.Mol->AddToSpectrum(&list, e, sim);
    c.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Profile::SetTrackMemory(false);
    c.Allocations = Profile::Allocations() - a0;
    c.Lines = list.NLines;
    return c;
  };
  m.Mix->ClearCache(true);
  (void)m.Mix->FixupProperties();
  const TCounted fresh = counted();
  // Again with every block cached: what is left is adding lines. A line
  // list lets the blocks' vectors go once their pairs are made, so they are
  // made again first, outside the clock.
  for (TManifold* man : {m.Man, m.Upper})
    for (const auto& bucket : man->Cache.Buckets)
      for (const auto& b : bucket)
        if (b && b->NBasis > 0) b->Make(true, TMatElemTypes{TMatElemType::meHrot});
  const TCounted cached = counted();
  // The walk over cached results is the main thread's line adding (and its
  // lookups) alone: the part no worker can take.
  state.counters["line adding share"] =
      clocks.Wall > 0 ? cached.Seconds * double(state.iterations()) / clocks.Wall : 0.0;
  state.counters["allocs/line cached"] =
      double(cached.Allocations) / double(std::max<int64_t>(cached.Lines, 1));
  const double iterations = double(std::max<int64_t>(state.iterations(), 1));
  state.counters["lines"] = double(lines) / iterations;
  state.counters["seconds"] = clocks.Wall / iterations;
  state.counters["main CPU share"] = clocks.Wall > 0 ? clocks.MainCpu / clocks.Wall : 0.0;
  // As in the band benchmarks: the process's CPU, the workers' time with
  // nothing to do, the calling thread's waits, and the time they waited for
  // a processor.
  clocks.Report(state);
  // Blocks and matrices allocate too: the per-line figure stays far below
  // one when adding a line allocates nothing beyond the list's growth.
  state.counters["allocs/line"] =
      double(fresh.Allocations) / double(std::max<int64_t>(fresh.Lines, 1));
  m.Mix->ClearCache(true);
  Worker::StartWorkers(0);
}
BENCHMARK(BM_BandLineList)
    ->Arg(0)
    ->Arg(8)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
