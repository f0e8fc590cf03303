// An ExoMol list at database sizes: a generated states file (10^6 states:
// 100 vibrational levels of a rotor up to J = 99, several states per J and
// vibrational level) and a transitions file (R and P lines between
// neighbouring levels, repeated to the wanted count), each read on one core
// (goal: 100 MB/s or more; bytes per transition in the counters), then one
// simulation of the list (lines per second). Arguments: states, transitions
// (`bench_import --benchmark_filter=BM_ExoMolReadAndSimulate/1000000/10000000`
// for the full figure).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/import/ExoMol.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"

namespace {

void Startup() {
  static bool done = false;
  if (done) return;
  done = true;
  Startup::InitOrvante();
}

constexpr int NJ = 100;

// State ID 1 + J + NJ * k: copy k of the rotor, shifted by 50 cm-1 each.
std::string States(int64_t n) {
  std::string s;
  s.reserve(size_t(n) * 100);
  char line[160];
  for (int64_t id = 1; id <= n; ++id) {
    const int64_t k = (id - 1) / NJ;
    const int J = int((id - 1) % NJ);
    std::snprintf(line, sizeof line, "%12lld %12.6f %6d %7d  0.000010  1.0000e+10   X %4lld %3d\n",
                  (long long)id, 50.0 * double(k) + 1.9 * J * (J + 1), 2 * J + 1, J, (long long)k,
                  J);
    s += line;
  }
  return s;
}

std::string Trans(int64_t nStates, int64_t n) {
  std::string s;
  s.reserve(size_t(n) * 40);
  char line[96];
  int64_t made = 0;
  while (made < n)
    for (int64_t id = 1; id + 1 <= nStates && made < n; ++id) {
      if ((id - 1) % NJ == NJ - 1) continue;
      std::snprintf(line, sizeof line, "%12lld %12lld %10.4e\n", (long long)(id + 1), (long long)id,
                    1e-3 + 1e-6 * double(id % 1000));
      s += line;
      ++made;
    }
  return s;
}

void BM_ExoMolReadAndSimulate(benchmark::State& state) {
  Startup();
  const int64_t nStates = state.range(0), nTrans = state.range(1);
  const std::string states = States(nStates), trans = Trans(nStates, nTrans);
  double statesSeconds = 0, transSeconds = 0, simSeconds = 0;
  int64_t lines = 0;
  for (auto _ : state) {
    // The texts' copies into their streams are made outside the clocks: a
    // file is read, not copied whole.
    TMemoryStream ms(states), mt(trans);
    auto t0 = std::chrono::steady_clock::now();
    TTextStream ts(&ms);
    std::unique_ptr<TMixture> mix = ExoMol::ImportExoMolFile(ts);
    auto t1 = std::chrono::steady_clock::now();
    auto* mol = dynamic_cast<TExoMolMolecule*>(mix->GetSpecies(0)->GetItem(0));
    auto* m = dynamic_cast<TExoMolManifold*>(mol->GetItem(0));
    auto* t = TMNode::New<TExoMolTransitions>(mol);
    t->SetBraKetName(m->GetName(), m->GetName());
    mol->TransitionMomentsStale = true;
    (void)mol->FixupProperties();
    TTextStream tt(&mt);
    t->ReadTransStream(tt);
    auto t2 = std::chrono::steady_clock::now();
    TLineList list(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> problem;
    mol->AddToSpectrum(&list, problem, mix->GetSimulation(0));
    auto t3 = std::chrono::steady_clock::now();
    lines += list.NLines;
    statesSeconds += std::chrono::duration<double>(t1 - t0).count();
    transSeconds += std::chrono::duration<double>(t2 - t1).count();
    simSeconds += std::chrono::duration<double>(t3 - t2).count();
    state.counters["bytes/transition"] =
        double(t->Transitions.capacity() * sizeof(TExoMolTransition)) / double(nTrans);
  }
  const double it = double(state.iterations());
  state.counters["states MB/s"] = double(states.size()) * it / statesSeconds / 1e6;
  state.counters["trans MB/s"] = double(trans.size()) * it / transSeconds / 1e6;
  state.counters["lines/s"] = double(lines) / simSeconds;
}
BENCHMARK(BM_ExoMolReadAndSimulate)
    ->Args({100000, 1000000})
    ->Args({1000000, 10000000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
