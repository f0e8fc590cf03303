// One line-fit cycle of an asymmetric top: 20 constants (A-reduction to
// octic order) floated against about 1e4 lines of J up to 70, on the calling
// thread, split into the calculation of every line (calc_ms), the
// derivatives (derivatives_ms) and the least-squares step with its
// residuals (lsq_ms). Argument 1 takes the exact Hellmann-Feynman
// derivatives, 0 forward differences for every constant. Both build every
// block's matrix once per constant (the exact ones take the expectation
// values of it, the differences diagonalise it), so the derivative part
// shrinks by what a diagonalisation costs beside a build, not by the
// number of constants.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/fit/LineFitter.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "tests/orvante/TopLadder.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"

namespace {

using T = TAsymmetricTop;

constexpr int32_t kJmax = 70;

const std::pair<int32_t, double> Constants[] = {
    {T::pA, 3.1},      {T::pB, 1.4},       {T::pC, 0.9},       {T::pDJ, 1e-6},
    {T::pDJK, -2e-6},  {T::pDK, 4e-6},     {T::pdeltaJ, 3e-7}, {T::pdeltaK, 5e-7},
    {T::pHJ, 1e-11},   {T::pHJK, 2e-11},   {T::pHKJ, -3e-11},  {T::pHK, 4e-11},
    {T::pphiJ, 5e-12}, {T::pphiJK, 6e-12}, {T::pphiK, 7e-12},  {T::pLJ, -1e-16},
    {T::pLJJK, 2e-16}, {T::pLJK, -3e-16},  {T::pLK, 4e-16},    {T::pllJ, 1e-17}};

struct TModel {
  TModel() {
    Startup::InitOrvante();
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* sp = TMNode::New<TSpecies>(Mix.get());
    Mol = TMNode::New<TAsymmetricMolecule>(sp);
    Mol->SetName("Top");
    Man = TMNode::New<TAsymmetricManifold>(Mol);
    Man->SetName("Ground");
    State = TMNode::New<TAsymmetricTop>(Man);
    State->SetName("X");
    Mol->SetSetting(TMolecule::sJmax, 2 * (kJmax + 1));
    Mol->SetPointGroup(TAsymmetricMolecule::sPointGroup, TAbelianPointGroup::C2v);
    for (auto [i, v] : Constants)
      State->SetParameter(i, v);
    Mix->FixupProperties();
    // The ladder of lines through every level, at the true constants.
    Obs = TopLadderLines(Man, kJmax, 1e-4, "<bench>", [] { return 0.0; });
    // The fit starts a little away from the lines.
    int32_t k = 0;
    for (auto [i, v] : Constants) {
      State->SetParameter(i, v * (1 + (k < 3 ? 1e-6 : 1e-2) * (k % 2 ? 1 : -1)));
      State->SetFloating(i, true);
      ++k;
    }
    Mix->FixupProperties();
    Mix->FillParameters();
  }
  std::unique_ptr<TMixture> Mix;
  TAsymmetricMolecule* Mol;
  TAsymmetricManifold* Man;
  TAsymmetricTop* State;
  TObservationArray Obs;
};

double Since(std::chrono::steady_clock::time_point& t) {
  const auto now = std::chrono::steady_clock::now();
  const double s = std::chrono::duration<double, std::milli>(now - t).count();
  t = now;
  return s;
}

void BM_AsymTopFitCycle(benchmark::State& state) {
  TModel m;
  const bool exact = state.range(0) != 0;
  TextChannel sink;
  double calc = 0, derivatives = 0, lsq = 0;
  for (auto _ : state) {
    // Each cycle starts from new constants, so from no cached blocks.
    m.Man->ClearCache(false);
    TParameters p = m.Mix->Parameters;
    auto t = std::chrono::steady_clock::now();
    TLineFitter f(p, m.Obs, m.Mix.get(), 0);
    f.UseExactDerivatives = exact;
    f.Weighted = f.PrepareCalculated();
    calc += Since(t);
    f.CalculateDerivatives(p);
    derivatives += Since(t);
    f.PrepareResiduals(sink, false, false, 0);
    benchmark::DoNotOptimize(f.DoLeastSq(p, 6, false, true));
    lsq += Since(t);
  }
  const double n = double(state.iterations());
  state.counters["observations"] = double(m.Obs->size());
  state.counters["parameters"] = double(m.Mix->Parameters.size());
  state.counters["calc_ms"] = calc / n;
  state.counters["derivatives_ms"] = derivatives / n;
  state.counters["lsq_ms"] = lsq / n;
}
BENCHMARK(BM_AsymTopFitCycle)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
