// The constants window on big models, on the offscreen platform: the tree
// and selector of a 2 000-parameter model and of a 2 000-node tree, showing
// one state after another, showing a node of 2 000 parameters and paging
// through its grid (which repaints from the grid's own cells, never from the
// model), and a 2 000 x 2 000 correlation matrix.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QScrollBar>

#include "bench/gui/BenchApp.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/ConstFrm.h"
#include "orvante/molecules/linear/HundA.h"
#include "wutils/gui/NGrid.h"

namespace {

struct TModel {
  std::unique_ptr<TMixture> Mixture{TMNode::New<TMixture>(nullptr)};
  TLinearManifold* Manifold = nullptr;
  std::vector<TLinear*> States;
  // A linear molecule whose manifold holds `states` states.
  explicit TModel(int32_t states) {
    auto* species = TMNode::New<TSpecies>(Mixture.get());
    species->SetName("S");
    auto* molecule = TMNode::New<TLinearMolecule>(species);
    molecule->SetName("M");
    Manifold = TMNode::New<TLinearManifold>(molecule);
    Manifold->SetName("X");
    for (int32_t i = 0; i < states; ++i) {
      States.push_back(TMNode::New<TLinear>(Manifold));
      States.back()->SetName("s" + std::to_string(i));
    }
  }
};

// 200 states; the time of one StuffSelector (goal: under 50 ms). The
// counter gives the parameters of the model.
void BM_ConstantsStuffSelector2000Parameters(benchmark::State& state) {
  BenchApp();
  TModel model(200);
  TConstantsForm form;
  form.show();
  form.SetBaseNode(model.Mixture.get());
  int64_t parameters = 0;
  for (TLinear* s : model.States)
    parameters += s->GetNParameters();
  for (auto _ : state)
    form.StuffSelector(model.Mixture.get());
  state.counters["parameters"] = double(parameters);
  state.counters["entries"] = double(form.ActiveObject->count());
  form.SetBaseNode(nullptr);
}
BENCHMARK(BM_ConstantsStuffSelector2000Parameters)->Unit(benchmark::kMillisecond);

// Showing one state after another of the same model (goal: under 5 ms each).
void BM_ConstantsShowStateAfterState(benchmark::State& state) {
  BenchApp();
  TModel model(200);
  TConstantsForm form;
  form.show();
  form.SetBaseNode(model.Mixture.get());
  size_t k = 0;
  for (auto _ : state) {
    form.ShowItem(model.States[k]);
    k = (k + 1) % model.States.size();
  }
  form.SetBaseNode(nullptr);
}
BENCHMARK(BM_ConstantsShowStateAfterState)->Unit(benchmark::kMillisecond);

// A tree of 2 000 nodes (goal: under 200 ms).
void BM_ConstantsStuffSelector2000Nodes(benchmark::State& state) {
  BenchApp();
  TModel model(1996);
  TConstantsForm form;
  form.show();
  form.SetBaseNode(model.Mixture.get());
  for (auto _ : state)
    form.StuffSelector(model.Mixture.get());
  state.counters["entries"] = double(form.ActiveObject->count());
  form.SetBaseNode(nullptr);
}
BENCHMARK(BM_ConstantsStuffSelector2000Nodes)->Unit(benchmark::kMillisecond);

// A manifold of 2 000 custom parameters: ShowItem (goal: under 50 ms).
void BM_ConstantsShowItem2000Parameters(benchmark::State& state) {
  BenchApp();
  TModel model(1);
  for (int32_t i = 0; i < 2000; ++i)
    model.Manifold->AddParameter("c" + std::to_string(i), i, model.Manifold->GetNParameters() + 1);
  TConstantsForm form;
  form.show();
  form.SetBaseNode(model.Mixture.get());
  for (auto _ : state) {
    form.ShowItem(model.States[0]);
    form.ShowItem(model.Manifold);
  }
  state.counters["rows"] = double(form.ParGrid->RowCount());
  form.SetBaseNode(nullptr);
}
BENCHMARK(BM_ConstantsShowItem2000Parameters)->Unit(benchmark::kMillisecond);

// Paging that grid from its first to its last row; the time per page is
// the counter (goal: under 5 ms per page repaint).
void BM_ConstantsPageThrough2000Parameters(benchmark::State& state) {
  BenchApp();
  TModel model(1);
  for (int32_t i = 0; i < 2000; ++i)
    model.Manifold->AddParameter("c" + std::to_string(i), i, model.Manifold->GetNParameters() + 1);
  TConstantsForm form;
  form.resize(800, 600);
  form.show();
  form.SetBaseNode(model.Mixture.get());
  form.ShowItem(model.Manifold);
  QApplication::processEvents();
  QScrollBar* bar = form.ParGrid->verticalScrollBar();
  int64_t pages = 0;
  for (auto _ : state) {
    bar->setValue(bar->minimum());
    while (bar->value() < bar->maximum()) {
      bar->setValue(bar->value() + bar->pageStep());
      form.ParGrid->viewport()->repaint();
      ++pages;
    }
  }
  state.counters["page"] =
      benchmark::Counter(double(pages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  form.SetBaseNode(nullptr);
}
BENCHMARK(BM_ConstantsPageThrough2000Parameters)->Unit(benchmark::kMillisecond);

// A correlation set of 2 000 entries shown as a 2 000 x 2 000 grid (goal:
// under 1 s); the counter gives the grid's cell store.
void BM_ConstantsShowCorrelations2000(benchmark::State& state) {
  BenchApp();
  TModel model(200);
  auto* correlations = TMNode::New<TCorrelations>(model.Mixture.get());
  correlations->SetName("Correlations");
  for (TLinear* s : model.States)
    for (int32_t i = 1; i <= 10 && i <= s->GetNParameters(); ++i) {
      TParameter p;
      p.Node = s;
      p.Index = i;
      correlations->Parameters.push_back(p);
    }
  correlations->AdjustSize();
  TConstantsForm form;
  form.show();
  form.SetBaseNode(model.Mixture.get());
  for (auto _ : state) {
    form.ShowItem(model.States[0]);
    form.ShowItem(correlations);
  }
  const double cells = double(form.ParGrid->RowCount()) * double(form.ParGrid->ColCount());
  state.counters["entries"] = double(correlations->NEntries());
  state.counters["grid_MB"] = cells * sizeof(double) / 1e6;
  form.SetBaseNode(nullptr);
}
BENCHMARK(BM_ConstantsShowCorrelations2000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
