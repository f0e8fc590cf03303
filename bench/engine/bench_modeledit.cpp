// Pasting a copied list of 10^3 states onto a manifold that already holds
// 10^3 states of the same names: every pasted state is renamed "Copy of ...",
// each name test going through the root's name buckets. Goal: under 0.5 s.
#include <benchmark/benchmark.h>

#include <memory>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MNodeClip.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/linear/HundA.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Prompts.h"

namespace {

constexpr int NStates = 1000;

void BM_PasteRenamedStates(benchmark::State& state) {
  Startup::InitOrvante();
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
    auto* species = TMNode::New<TSpecies>(mix.get());
    auto* mol = TMNode::New<TLinearMolecule>(species);
    auto* man = TMNode::New<TLinearManifold>(mol);
    man->SetName("Ground");
    TMNodeArray list;
    for (int i = 0; i < NStates; ++i) {
      auto* s = TMNode::New<TLinear>(man);
      s->SetName("v" + IntToStr(i));
      list.push_back(s);
    }
    std::unique_ptr<TXMLDocument> doc = list[0]->MakeXMLDocument(true, &list);
    state.ResumeTiming();
    TMNode* first = MNodeClip::PasteXMLNodeOnto(man, doc.get());
    benchmark::DoNotOptimize(first);
    state.PauseTiming();
    if (!first || man->Count() != 2 * NStates)
      state.SkipWithError("the paste did not place every state");
    mix.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * NStates);
}
BENCHMARK(BM_PasteRenamedStates)->Unit(benchmark::kMillisecond);

} // namespace
