// Oscillator elements: calls per second over all v, v' ≤ 20, closed forms
// and recursions separately; the labels of the basis functions of a
// twelve-mode molecule; and the vibronic basis of a nine-mode molecule cut
// by energy (goal: under 1 s, no allocation per rejected candidate), and
// the levels of its blocks with a Fermi and two Darling-Dennison
// resonances factored by polyads, serially and on 8 workers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibOscillator.h"
#include "orvante/molecules/vib/VibPerturbation.h"
#include "utils/Profile.h"
#include "utils/Worker.h"

namespace {

template <class F> void Sweep(benchmark::State& state, int nLow, int nHigh, F f) {
  int64_t calls = 0;
  for (auto _ : state) {
    double sum = 0;
    for (int n = nLow; n <= nHigh; ++n)
      for (int v = 0; v <= 20; ++v)
        for (int vp = 0; vp <= 20; ++vp) {
          sum += f(v, n, vp);
          ++calls;
        }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["calls/s"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate);
}

void BM_VibVNVPClosed(benchmark::State& state) {
  Sweep(state, 0, 4, Vib::VNVP);
}
void BM_VibVNVPRecursion(benchmark::State& state) {
  Sweep(state, 5, 6, Vib::VNVP);
}
void BM_VibVNVPLClosed(benchmark::State& state) {
  Sweep(state, 0, 2,
        [](int v, int n, int vp) { return (n & 1) ? 0.0 : Vib::VNVPL(v, n, vp, v & 1); });
}
void BM_VibVNVPLRecursion(benchmark::State& state) {
  Sweep(state, 4, 6,
        [](int v, int n, int vp) { return (n & 1) ? 0.0 : Vib::VNVPL(v, n, vp, v & 1); });
}
void BM_VibVNVPLLClosed(benchmark::State& state) {
  Sweep(state, 0, 1,
        [](int v, int n, int vp) { return Vib::VNVPLL(v, v & 1, n, vp, (vp & 1) ? 1 : 0); });
}
void BM_VibVNVPLLRecursion(benchmark::State& state) {
  Sweep(state, 2, 6,
        [](int v, int n, int vp) { return Vib::VNVPLL(v, v & 1, n, vp, (vp & 1) ? 1 : 0); });
}

// Labels of 10^5 functions of a twelve-mode molecule (ethylene's size),
// as a level list of a large basis asks for them.
void BM_VibLabel(benchmark::State& state) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* species = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TVibratingMolecule>(species);
  mol->SetPointGroup(Vib::TPointGroup::D2h);
  auto* man = TMNode::New<TVibrationalManifold>(mol);
  auto* x = TMNode::New<TElectronicState>(man);
  x->SetName("X");
  mol->SetNModes(TVibratingMolecule::snModes, 12);
  (void)mix->FixupProperties();
  constexpr int kFunctions = 100000;
  std::vector<std::unique_ptr<TVibrationalBasisState>> basis;
  basis.reserve(kFunctions);
  for (int i = 0; i < kFunctions; ++i) {
    auto b = std::make_unique<TVibrationalBasisState>(nullptr, 0, 0, 0);
    b->State = x;
    b->Qnos.resize(12);
    for (int k = 0, r = i; k < 12; ++k, r /= 3)
      b->Qnos[size_t(k)] = r % 3;
    basis.push_back(std::move(b));
  }
  int64_t labels = 0;
  for (auto _ : state) {
    size_t length = 0;
    for (auto& b : basis)
      length += b->VibLabel().size();
    benchmark::DoNotOptimize(length);
    labels += kFunctions;
  }
  state.counters["labels/s"] = benchmark::Counter(double(labels), benchmark::Counter::kIsRate);
}

// One block of a 9-mode C2v molecule, vMax 4 in every mode (1 953 125
// combinations), with an Emax that keeps about 2000 functions.
void BM_VibBasisEnergyCut(benchmark::State& state) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* species = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TVibratingMolecule>(species);
  mol->SetPointGroup(Vib::TPointGroup::C2v);
  auto* man = TMNode::New<TVibrationalManifold>(mol);
  auto* x = TMNode::New<TElectronicState>(man);
  x->SetName("X");
  constexpr int kModes = 9, kVMax = 4;
  mol->SetNModes(TVibratingMolecule::snModes, kModes);
  std::vector<double> w;
  for (int i = 0; i < kModes; ++i) {
    w.push_back(3100 - 270.0 * i);
    x->Mode(i)->SetSetting(TVibrationalMode::svMax, kVMax);
    x->Mode(i)->SetParameter(TVibrationalMode::pOmega, w.back());
  }
  // The energy of the 2000th lowest combination (harmonic, all in A1).
  std::vector<double> e;
  e.reserve(1953125);
  std::vector<int> v(kModes, 0);
  for (;;) {
    double sum = 0;
    for (int i = 0; i < kModes; ++i)
      sum += w[size_t(i)] * (v[size_t(i)] + 0.5);
    e.push_back(sum);
    int i = kModes - 1;
    for (; i >= 0 && ++v[size_t(i)] > kVMax; --i)
      v[size_t(i)] = 0;
    if (i < 0) break;
  }
  std::nth_element(e.begin(), e.begin() + 1999, e.end());
  x->SetParameter(TElectronicState::pEmax, e[1999]);
  (void)mix->FixupProperties();
  int64_t kept = 0, allocations = 0, iterations = 0;
  for (auto _ : state) {
    TEigenvalues b(man, 0, 0, StaticField::ZeroField, true, nullptr, 0);
    const int32_t a0 = Profile::Allocations();
    Profile::SetTrackMemory(true);
    b.MakeBasis(TBasisOrder::boDefault);
    Profile::SetTrackMemory(false);
    allocations += Profile::Allocations() - a0;
    kept = b.NBasis;
    ++iterations;
  }
  state.counters["functions"] = double(kept);
  state.counters["combinations"] = 1953125;
  state.counters["allocs/kept function"] =
      double(allocations) / double(std::max<int64_t>(kept * iterations, 1));
}

// The blocks of a 9-mode C2v molecule (vMax 4, about 2000 functions per
// block) with a Fermi and two Darling-Dennison resonances that group the
// basis into polyads; Arg: the number of workers.
void BM_VibPolyadLevels(benchmark::State& state) {
  Startup::InitOrvante();
  const int32_t workers = int32_t(state.range(0));
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* species = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TVibratingMolecule>(species);
  mol->SetPointGroup(Vib::TPointGroup::C2v);
  auto* man = TMNode::New<TVibrationalManifold>(mol);
  auto* x = TMNode::New<TElectronicState>(man);
  x->SetName("X");
  constexpr int kModes = 9;
  mol->SetNModes(TVibratingMolecule::snModes, kModes);
  const int32_t species9[kModes] = {0, 0, 0, 0, 2, 2, 3, 3, 1};
  const double w[kModes] = {3000, 1500, 2950, 1450, 1300, 1100, 1000, 900, 800};
  for (int i = 0; i < kModes; ++i) {
    x->Mode(i)->SetSetting(TBaseVibrationalMode::sSymmetry, species9[i]);
    x->Mode(i)->SetSetting(TVibrationalMode::svMax, 4);
    x->Mode(i)->SetParameter(TVibrationalMode::pOmega, w[i]);
    x->Mode(i)->SetParameter(TVibrationalMode::pxOmega, -10);
  }
  x->SetParameter(TElectronicState::pEmax, 13500);
  auto add = [&](std::vector<int32_t> powers, double value) {
    auto* p = TMNodePair::New<TVibrationalPerturbation>(man, x, x);
    p->SetOperator(Vib::TVibrationalOperator::qSigned);
    for (size_t i = 0; i < powers.size(); ++i)
      p->SetPower(int32_t(i), powers[i]);
    p->SetFlag(TVibrationalPerturbation::sEffectiveQno, true);
    p->SetParameter(TPerturbation::pValue, value);
  };
  add({1, -2}, 30);      // Fermi: ν1 with 2ν2
  add({2, 0, -2}, 20);   // Darling-Dennison: ν1 with ν3
  add({0, 2, 0, -2}, 5); // Darling-Dennison: ν2 with ν4
  Worker::StartWorkers(workers, &TInterlockedWorker::Create);
  (void)mix->FixupProperties();
  const TMatElemTypes types{TMatElemType::meHrot};
  double elements = 0;
  int64_t functions = 0;
  for (auto _ : state) {
    man->ClearCache(false);
    for (int32_t s = 0; s < 4; ++s)
      (void)man->Eigenvalues(0, s, types, StaticField::ZeroField, workers == 0, TPrintLevel::plNone,
                             nullptr, true, 0, true);
    for (int32_t s = 0; s < 4; ++s) {
      TEigenvalues* e = man->Eigenvalues(0, s, types, StaticField::ZeroField, true,
                                         TPrintLevel::plNone, nullptr, true, 0, true);
      elements += double(e->NBasis) * double(e->NBasis);
      functions += e->NBasis;
    }
  }
  Worker::StartWorkers(0);
  state.counters["elements/s"] = benchmark::Counter(elements, benchmark::Counter::kIsRate);
  state.counters["functions"] =
      double(functions) / double(std::max<int64_t>(state.iterations(), 1));
}

} // namespace

BENCHMARK(BM_VibLabel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VibBasisEnergyCut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VibPolyadLevels)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VibVNVPClosed);
BENCHMARK(BM_VibVNVPRecursion);
BENCHMARK(BM_VibVNVPLClosed);
BENCHMARK(BM_VibVNVPLRecursion);
BENCHMARK(BM_VibVNVPLLClosed);
BENCHMARK(BM_VibVNVPLLRecursion);
