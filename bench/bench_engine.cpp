// The engine on the test-only rotor kind. Basis building: every block of a
// rotor with three nuclei of spin 7/2 up to J = 200, reported as basis
// functions per second and allocations per function. The cached partition
// function read by one and by eight threads (a shared read of the lock).
#include <benchmark/benchmark.h>

#include <memory>

#include "orvante/Mixture.h"
#include "orvante/OrvanteStartup.h"
#include "tests/orvante/RigidRotor.h"
#include "utils/Profile.h"
#include "utils/Worker.h"

namespace {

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

// A partition function that is never asked twice: the cache answers.
class TFixedPartitionFunction : public TPartitionFunction {
  ORV_CLASS(TFixedPartitionFunction, TPartitionFunction)
public:
  using TPartitionFunction::TPartitionFunction;
  double CalculatePartitionFunction(TMolecule*, TSimulation*, std::unique_ptr<Exception>&,
                                    double& Emin, std::vector<double>&, double, bool, bool, bool,
                                    uint8_t) override {
    Emin = 0;
    return 123.0;
  }
};

TModel* CachedModel() {
  static TModel* m = [] {
    auto* model = new TModel;
    Worker::StartWorkers(8, &TInterlockedWorker::Create);
    TMNode::New<TFixedPartitionFunction>(model->Mol);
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

} // namespace

ORV_CLASS_INFO(TFixedPartitionFunction, "")

BENCHMARK_MAIN();
