// The window framework on big models: a child form rebuilding its selector
// over a project of thousands of nodes (every structural change of a model
// window costs one of these), and the spin boxes' text check, which runs on
// every step and read of a field. On the offscreen platform.
#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>
#include <QComboBox>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/ChildForm.h"
#include "wutils/gui/NewSpin.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_gui";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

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
  void ParameterChanged(TMNode*, int32_t) override {}
  void SettingChanged(TMNode*, int32_t) override {}
};

void BM_ChildFormRestuff(benchmark::State& state) {
  App();
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mixture(TMNode::New<TMixture>(nullptr));
  for (int64_t i = 0; i < state.range(0); ++i)
    TMNode::New<TSpecies>(mixture.get())->SetName("S" + std::to_string(i));
  TBenchForm form;
  form.show();
  form.SetBaseNode(mixture.get());
  for (auto _ : state) {
    form.RestuffPending = false;
    form.Restuff();
  }
  state.SetItemsProcessed(state.iterations() * (state.range(0) + 2));
  form.SetBaseNode(nullptr);
}
BENCHMARK(BM_ChildFormRestuff)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_SpinBoxCheckText(benchmark::State& state) {
  App();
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
