// The window framework on big models, on the offscreen platform: a child
// form rebuilding its selector over a project of many nodes (every
// structural change of a model window costs one), the parameter changes
// that reach every open model window (each must cost next to nothing when
// the window does not show the node), the desktop program's start to its
// first shown main window, and the spin boxes' text check, which runs on
// every step and read of a field.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QTimer>

#include "bench/gui/BenchApp.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/ChildForm.h"
#include "orvante/gui/GuiMain.h"
#include "orvante/gui/MainForm.h"
#include "wutils/gui/NewSpin.h"

namespace {

class TBenchForm : public TChildForm {
public:
  QComboBox* Selector = new QComboBox(this);
  void StuffSelector(TMNode* node) override { StuffSelectorHelper(node, Selector); }
  int32_t StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                      QTreeWidgetItem*&) override {
    Selector->addItem(QString::fromStdString(kind + name), ObjectData(node));
    return Selector->count() - 1;
  }
  TMNodeClass BaseNodeClass() const override { return &TMixture::StaticClassInfo(); }
  void ShowItem(TMNode* node) override { SetCurrentMNode(node); }
  void ParameterChanged(TMNode*, int32_t) override { ++Heard; }
  void SettingChanged(TMNode*, int32_t) override {}
  int64_t Heard = 0;
};

// A mixture of n - 1 species: n nodes the selector lists.
std::unique_ptr<TMixture> Project(int64_t n) {
  std::unique_ptr<TMixture> mixture(TMNode::New<TMixture>(nullptr));
  for (int64_t i = 1; i < n; ++i)
    TMNode::New<TSpecies>(mixture.get())->SetName("S" + std::to_string(i));
  return mixture;
}

void BM_ChildFormRestuff(benchmark::State& state) {
  BenchApp();
  std::unique_ptr<TMixture> mixture = Project(state.range(0));
  TBenchForm form;
  form.show();
  form.SetBaseNode(mixture.get());
  for (auto _ : state) {
    form.RestuffPending = false;
    form.Restuff();
  }
  state.counters["entries"] = double(form.Selector->count());
  state.SetItemsProcessed(state.iterations() * state.range(0));
  form.SetBaseNode(nullptr);
}
// Goal: under 50 ms at 10^4 nodes.
BENCHMARK(BM_ChildFormRestuff)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// 10^5 parameter changes of a species while 20 model windows show another
// species; the time per item is per notification and window (goal: under
// 1 us).
void BM_ParameterChangeWithOpenForms(benchmark::State& state) {
  BenchApp();
  constexpr int32_t forms = 20;
  constexpr int32_t changes = 100000;
  std::unique_ptr<TMixture> mixture = Project(100);
  TSpecies* changed = mixture->GetSpecies(50);
  std::vector<std::unique_ptr<TBenchForm>> open;
  for (int32_t i = 0; i < forms; ++i) {
    open.push_back(std::make_unique<TBenchForm>());
    open.back()->show();
    open.back()->SetBaseNode(mixture.get());
    open.back()->ShowItem(mixture->GetSpecies(0));
  }
  double value = 0.5;
  for (auto _ : state)
    for (int32_t i = 0; i < changes; ++i) {
      value = value == 0.5 ? 0.25 : 0.5;
      changed->SetParameter(TSpecies::pConcentration, value);
    }
  int64_t heard = 0;
  for (const auto& f : open) {
    heard += f->Heard;
    f->SetBaseNode(nullptr);
  }
  state.counters["heard"] = double(heard);
  state.SetItemsProcessed(state.iterations() * int64_t(changes) * forms);
}
BENCHMARK(BM_ParameterChangeWithOpenForms)->Unit(benchmark::kMillisecond);

// The desktop program from its start to the first turn of its event loop,
// when the main window is shown and the sample project is open (goal:
// under 0.5 s).
void BM_GuiRunToShownMainWindow(benchmark::State& state) {
  BenchApp();
  const std::string sample = std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    bool shown = false;
    QTimer::singleShot(0, [&] {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      TMainForm* form = OrvanteGui::MainForm();
      shown = form && form->isVisible();
      if (form)
        form->close();
      else
        QApplication::exit(2);
    });
    if (OrvanteGui::Run({"orvante", sample}) != 0 || !shown) {
      state.SkipWithError("the main window was not shown");
      break;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_GuiRunToShownMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SpinBoxCheckText(benchmark::State& state) {
  BenchApp();
  TFixedSpin spin;
  spin.MinValue = -1e6;
  spin.MaxValue = 1e6;
  const QString texts[] = {QStringLiteral("12.375"), QStringLiteral("1d3"),
                           QStringLiteral("-4.5e2"), QStringLiteral("x")};
  size_t k = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(spin.CheckText(texts[k++ & 3], false));
}
BENCHMARK(BM_SpinBoxCheckText);

} // namespace
