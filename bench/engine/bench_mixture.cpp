// What the automatic assignment search does before every trial batch: eight
// copies of a project of 10^4 nodes (the mixture, its simulation and 9998
// species, a third of them with a changed concentration), and one fit step of
// 300 floated parameters pushed onto the history.
#include <benchmark/benchmark.h>

#include <memory>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"

namespace {

constexpr int NSpecies = 9998; // with the mixture and its simulation: 10^4 nodes
constexpr int NFloated = 300;

std::unique_ptr<TMixture> MakeProject() {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  for (int i = 0; i < NSpecies; ++i) {
    auto* s = TMNode::New<TSpecies>(m.get());
    s->SetName("Species" + IntToStr(i));
    if (i % 3 == 0) s->SetParameter(TSpecies::pConcentration, 0.5 + i * 1e-4);
    if (i < NFloated) s->SetFloating(TSpecies::pConcentration, true);
  }
  return m;
}

void BM_Clone8(benchmark::State& state) {
  std::unique_ptr<TMixture> m = MakeProject();
  for (auto _ : state) {
    TMixtureArray copies = m->Clone(8);
    benchmark::DoNotOptimize(copies.data());
  }
  state.SetItemsProcessed(state.iterations() * 8 * (NSpecies + 2));
}
BENCHMARK(BM_Clone8)->Unit(benchmark::kMillisecond);

void BM_PushFitStep300(benchmark::State& state) {
  std::unique_ptr<TMixture> m = MakeProject();
  m->PrepareForFit(TFitType::ftLine, nullptr);
  if (m->Parameters.size() != size_t(NFloated)) state.SkipWithError("wrong parameter count");
  for (auto _ : state)
    m->PushParameters(TFitType::ftLine, true);
}
BENCHMARK(BM_PushFitStep300)->Unit(benchmark::kMicrosecond);

} // namespace
