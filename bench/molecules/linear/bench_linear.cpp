// Linear molecules: every level of a manifold with a 4Pi state (every
// parameter set, distortion to PP, Lambda doubling to qL, distortion of A
// and gamma) and a 2Delta state, J = 1/2 ... 400 1/2, on one and on eight
// workers, and on one worker with the N-power cache bypassed (every element
// through TLinear::Nrn). Reported as levels per second.
#include <benchmark/benchmark.h>

#include <memory>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/linear/HundA.h"
#include "utils/Worker.h"

namespace {

struct TModel {
  TModel() {
    Startup::InitOrvante();
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* sp = TMNode::New<TSpecies>(Mix.get());
    Mol = TMNode::New<TLinearMolecule>(sp);
    Mol->SetSetting(TMolecule::sJmax, 801);
    Man = TMNode::New<TLinearManifold>(Mol);
    auto* pi = TMNode::New<TLinear>(Man);
    pi->SetName("Pi");
    pi->SetSetting(TState::sS, 3);
    pi->SetSetting(TLinear::sLambda, 2);
    // Small distortion constants, so that the levels stay those of a
    // molecule; every one is non-zero.
    for (int32_t i = TLinear::pB; i <= TLinear::pgammaS; ++i)
      pi->SetParameter(i, 1e-7 * (i % 5 + 1));
    pi->SetParameter(TLinear::pB, 1.1);
    pi->SetParameter(TLinear::pA, 35);
    pi->SetParameter(TLinear::pLambdaSS, 0.8);
    pi->SetParameter(TLinear::pgamma, 0.02);
    pi->SetParameter(TLinear::pD, 4e-6);
    pi->SetParameter(TLinear::pp, 0.01);
    pi->SetParameter(TLinear::pq, 0.001);
    pi->SetParameter(TLinear::po, 0.3);
    auto* delta = TMNode::New<TLinear>(Man);
    delta->SetName("Delta");
    delta->SetSetting(TState::sS, 1);
    delta->SetSetting(TLinear::sLambda, 4);
    delta->SetParameter(TState::pOrigin, 200);
    delta->SetParameter(TLinear::pB, 0.95);
    delta->SetParameter(TLinear::pA, -12);
    delta->SetParameter(TLinear::pD, 3e-6);
    delta->SetParameter(TLinear::pq, 1e-6);
    delta->SetParameter(TLinear::pp, 1e-4);
  }
  std::unique_ptr<TMixture> Mix;
  TLinearMolecule* Mol;
  TLinearManifold* Man;
};

// Args: workers, bypass.
void BM_LinearLevels(benchmark::State& state) {
  const int32_t workers = int32_t(state.range(0));
  const bool bypass = state.range(1) != 0;
  TModel m;
  Worker::StartWorkers(workers, &TInterlockedWorker::Create);
  (void)m.Mix->FixupProperties();
  HundA::BypassRMatCache = bypass;
  const TMatElemTypes types{TMatElemType::meHrot};
  int64_t levels = 0;
  for (auto _ : state) {
    // Blocks go only with the pool idle.
    Worker::WaitNoBusyWorkers({}, 100000);
    m.Man->ClearCache(false);
    {
      std::unique_ptr<Interlock::TBatch> batch;
      if (workers > 1) batch = std::make_unique<Interlock::TBatch>(16);
      for (int32_t J2 = 1; J2 <= 801; J2 += 2)
        for (int32_t s = 0; s <= 1; ++s)
          m.Man->Eigenvalues(J2, s, types, StaticField::ZeroField, workers <= 1,
                             TPrintLevel::plNone, nullptr, true, 0, true);
    }
    for (int32_t J2 = 1; J2 <= 801; J2 += 2)
      for (int32_t s = 0; s <= 1; ++s)
        levels += m.Man
                      ->Eigenvalues(J2, s, types, StaticField::ZeroField, true, TPrintLevel::plNone,
                                    nullptr, true, 0, true)
                      ->NBasis;
  }
  state.counters["levels/s"] = benchmark::Counter(double(levels), benchmark::Counter::kIsRate);
  HundA::BypassRMatCache = false;
  Worker::WaitNoBusyWorkers({}, 100000);
  m.Man->ClearCache(false);
  Worker::StartWorkers(0);
}
BENCHMARK(BM_LinearLevels)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
