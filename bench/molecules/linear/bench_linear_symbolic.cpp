// Linear molecules with perturbations: the symbolic elements of a 4Pi, a
// 4Sigma- and a 2Delta state with every parameter set and ten electronic
// perturbations with powers of N up to 6, derived twice in a row (the second
// derivation should build no N-power tree: counter second_builds); and the
// levels of the system, J = 1/2 ... 60 1/2, on one and on eight workers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/linear/HundA.h"
#include "utils/Worker.h"

namespace {

using Op = HundA::TLinearOperator;

// Only Mix is held by a smart pointer. Mol, Man and States are plain pointers to nodes created
// beneath it, so they are of use only while the model lives.
struct TModel {
  TModel() {
    Startup::InitOrvante();
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* sp = TMNode::New<TSpecies>(Mix.get());
    Mol = TMNode::New<TLinearMolecule>(sp);
    // J is doubled here, so 121 means 60 1/2, the last value the level loops below ask for.
    Mol->SetSetting(TMolecule::sJmax, 121);
    Man = TMNode::New<TLinearManifold>(Mol);
    // The spin and Lambda arguments are doubled: 3 and 2 give S = 3/2 and Lambda = 1, a 4Pi state,
    // and 1 and 4 give a 2Delta. The -1 is no doubled value but the setting for Sigma-.
    States[0] = Add("Pi", 3, 2, 0);
    States[1] = Add("Sigma", 3, -1, 300);
    States[2] = Add("Delta", 1, 4, 500);
    int32_t k = 0;
    // The shared counter k gives each perturbation its own non-zero value, 0.01 for the first call
    // up to 0.1 for the tenth, so reordering the calls changes the levels.
    auto pert = [&](const char* bra, const char* ket, Op op, int32_t n, int32_t npower) {
      auto* p = TMNode::New<TLinearPerturbation>(Man);
      p->SetBraKetName(bra, ket);
      p->SetOperator(op);
      p->SetSetting(TLinearPerturbation::sn, n);
      p->SetSetting(TLinearPerturbation::sNpower, npower);
      p->SetParameter(TPerturbation::pValue, 0.01 * (1 + k++));
    };
    pert("Pi", "Sigma", Op::Luncouple, 1, 0);
    pert("Pi", "Sigma", Op::Luncouple, 1, 2);
    pert("Pi", "Sigma", Op::Homog, 0, 4);
    pert("Pi", "Pi", Op::NS, 1, 6);
    pert("Pi", "Pi", Op::LS, 1, 4);
    pert("Sigma", "Sigma", Op::Suncouple, 1, 2);
    pert("Delta", "Pi", Op::Luncouple, 1, 0);
    pert("Delta", "Pi", Op::LNuncouple, 1, 2);
    pert("Delta", "Delta", Op::RS, 1, 2);
    pert("Sigma", "Sigma", Op::Homog, 2, 6);
  }
  TLinear* Add(const char* name, int32_t S2, int32_t Lambda, double origin) {
    auto* s = TMNode::New<TLinear>(Man);
    s->SetName(name);
    s->SetSetting(TState::sS, S2);
    s->SetSetting(TLinear::sLambda, Lambda);
    // The values run from 1e-7 to 5e-7, small but never zero. This has to come before the settings
    // below, which replace some of them with larger constants.
    for (int32_t i = TLinear::pB; i <= TLinear::pAM; ++i)
      s->SetParameter(i, 1e-7 * (i % 5 + 1));
    if (Lambda == 4)
      for (int32_t i : {TLinear::poL, TLinear::ppD, TLinear::ppH, TLinear::ppL, TLinear::pqD,
                        TLinear::pqH, TLinear::pqL})
        s->SetParameter(i, 0);
    s->SetParameter(TState::pOrigin, origin);
    s->SetParameter(TLinear::pB, 1.1);
    s->SetParameter(TLinear::pA, 35);
    s->SetParameter(TLinear::pD, 4e-6);
    return s;
  }
  // Clearing each cache before asking for the elements forces a new derivation at every call.
  // Without it the second timed call would have nothing left to derive.
  void Derive() {
    for (TLinear* s : States) {
      s->ClearCache(false);
      s->CheckMatrixElementsAvailable(false);
    }
    for (TPerturbation* p : Man->Perturbations) {
      p->ClearCache(false);
      p->CheckMatrixElementsAvailable();
    }
  }
  std::unique_ptr<TMixture> Mix;
  TLinearMolecule* Mol;
  TLinearManifold* Man;
  TLinear* States[3];
};

double Seconds(const std::chrono::steady_clock::time_point& t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_LinearSymbolicDerivation(benchmark::State& state) {
  TModel m;
  (void)m.Mix->FixupProperties();
  double first = 0, second = 0;
  int64_t builds = 0;
  for (auto _ : state) {
    // A new evaluator makes the first derivation start without trees from an earlier pass. It is
    // not renewed between the two calls, so the second can reuse what the first built.
    HundA::FreeNrnEvaluator();
    HundA::MakeNrnEvaluator();
    auto t0 = std::chrono::steady_clock::now();
    m.Derive();
    first = Seconds(t0);
    // Read between the derivations, so that the difference taken afterwards counts the trees of
    // the second one alone.
    const int64_t before = HundA::NrnTreesBuilt();
    t0 = std::chrono::steady_clock::now();
    m.Derive();
    second = Seconds(t0);
    builds = HundA::NrnTreesBuilt() - before;
  }
  state.counters["first_s"] = first;
  state.counters["second_s"] = second;
  state.counters["second_builds"] = double(builds);
}
BENCHMARK(BM_LinearSymbolicDerivation)->Iterations(1)->Unit(benchmark::kSecond);

void BM_LinearPerturbedLevels(benchmark::State& state) {
  const int32_t workers = int32_t(state.range(0));
  TModel m;
  Worker::StartWorkers(workers, &TInterlockedWorker::Create);
  (void)m.Mix->FixupProperties();
  const TMatElemTypes types{TMatElemType::meHrot};
  int64_t levels = 0;
  for (auto _ : state) {
    // The blocks may be dropped only when no worker is still busy with them.
    Worker::WaitNoBusyWorkers({}, 100000);
    m.Man->ClearCache(false);
    {
      // The batch lives only inside these braces, so it is gone before the second loop asks for
      // results. With one worker none is made, and the calls get true for the flag that is false
      // with eight.
      std::unique_ptr<Interlock::TBatch> batch;
      if (workers > 1) batch = std::make_unique<Interlock::TBatch>(16);
      for (int32_t J2 = 1; J2 <= 121; J2 += 2)
        for (int32_t s = 0; s <= 1; ++s)
          m.Man->Eigenvalues(J2, s, types, StaticField::ZeroField, workers <= 1,
                             TPrintLevel::plNone, nullptr, true, 0, true);
    }
    // The first loop ignores what it gets back; this one passes true in every call and reads
    // NBasis from the result. It covers the same 61 values of J in both symmetries, 122 blocks.
    for (int32_t J2 = 1; J2 <= 121; J2 += 2)
      for (int32_t s = 0; s <= 1; ++s)
        levels += m.Man
                      ->Eigenvalues(J2, s, types, StaticField::ZeroField, true, TPrintLevel::plNone,
                                    nullptr, true, 0, true)
                      ->NBasis;
  }
  // The pool is idle and stopped before m is destroyed at the end of the function.
  Worker::WaitNoBusyWorkers({}, 100000);
  Worker::StartWorkers(0);
  state.counters["levels_per_s"] = benchmark::Counter(double(levels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinearPerturbedLevels)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
