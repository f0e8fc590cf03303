// The state details window's rebuild for a block of 200 basis states (200
// 1Sigma+ states of one manifold at J = 2), on the offscreen platform: the
// block made for the display, the Hamiltonian and eigenvalue grids filled
// once. Goal: under 0.2 s.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <QApplication>

#include "bench/gui/BenchApp.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/StateInfo.h"
#include "orvante/molecules/linear/HundA.h"
#include "wutils/gui/NGrid.h"

namespace {

void BM_StatesWindowRebuild200(benchmark::State& state) {
  BenchApp();
  std::unique_ptr<TMixture> mixture(TMNode::New<TMixture>(nullptr));
  auto* species = TMNode::New<TSpecies>(mixture.get());
  auto* molecule = TMNode::New<TLinearMolecule>(species);
  auto* manifold = TMNode::New<TLinearManifold>(molecule);
  manifold->SetName("X");
  for (int32_t i = 0; i < 200; ++i) {
    auto* s = TMNode::New<TLinear>(manifold);
    s->SetName("s" + std::to_string(i));
    s->SetParameter(TState::pOrigin, 10.0 * i);
    s->SetParameter(TLinear::pB, 1.0 + 0.001 * i);
  }
  mixture->FixupProperties();
  TStatesForm form;
  form.resize(800, 600);
  form.show();
  form.SetBaseNode(mixture.get());
  form.J->SetValue(4);
  QApplication::processEvents();
  for (auto _ : state) {
    form.ShowItem(manifold);
    QApplication::processEvents();
  }
  if (form.HamGrid->RowCount() != 201) state.SkipWithError("the block does not hold 200 states");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatesWindowRebuild200)->Unit(benchmark::kMillisecond);

} // namespace
