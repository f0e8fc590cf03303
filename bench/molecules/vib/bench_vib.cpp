// Oscillator elements: calls per second over all v, v' ≤ 20, closed forms
// and recursions separately; and the labels of the basis functions of a
// twelve-mode molecule.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibOscillator.h"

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

} // namespace

BENCHMARK(BM_VibLabel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VibVNVPClosed);
BENCHMARK(BM_VibVNVPRecursion);
BENCHMARK(BM_VibVNVPLClosed);
BENCHMARK(BM_VibVNVPLRecursion);
BENCHMARK(BM_VibVNVPLLClosed);
BENCHMARK(BM_VibVNVPLLRecursion);
