// The data-table window on a big table, offscreen: 10^5 rows by 20 columns,
// 5 of them formulas over the others. Goals: painting one screenful after a
// scroll under 20 ms (only the visible formula cells are evaluated);
// reading every cell of one formula column under 0.2 s (each formula parsed
// once); showing an "a*x+b" fit over every row under 0.2 s with one repaint;
// saving the table as a property file and reading it back under 2 s each;
// one fit cycle of "a*x+b" through the general fitter is recorded.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include <QApplication>
#include <QScrollBar>

#include "bench/gui/BenchApp.h"
#include "lforms/Axes.h"
#include "lforms/BaseDataC.h"
#include "lutils/InteractiveFit.h"
#include "orvante/app/OrvanteStartup.h"
#include "wutils/PropStrm.h"
#include "wutils/gui/FormGrid.h"

namespace {

constexpr int32_t kRows = 100000;

// nDim 15, weighted, both transforms: 20 data columns; three independent
// columns carry formulas too, five formula columns in all.
std::unique_ptr<TBaseDataChild> BigTable() {
  auto t = std::make_unique<TBaseDataChild>();
  t->SetNDim(15);
  t->SetWeighted(true);
  t->SetXFunctionText("x1*2");
  t->SetYFunctionText("f+1");
  TFormulaGrid* g = t->Data;
  g->SetRowCount(kRows + 1);
  g->BeginUpdate();
  for (int32_t r = 1; r <= kRows; ++r) {
    const double x = 0.001 * r;
    for (int32_t c = 1; c <= 12; ++c)
      g->SetValue(r, c, x + c);
    g->SetValue(r, 16, 3 * x + 0.5 + 0.01 * std::sin(r));
    g->SetValue(r, 17, 1);
  }
  g->EndUpdate();
  g->SetFormula(13, "x1+x2");
  g->SetFormula(14, "x3*x4");
  g->SetFormula(15, "sqrt(abs(x5))");
  t->resize(900, 600);
  t->SetModified(false);
  return t;
}

// Counts the repaints of the table's viewport.
struct TPaintCounter : QObject {
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

void BM_DataTablePaintAfterScroll(benchmark::State& state) {
  BenchApp();
  auto t = BigTable();
  t->show();
  QApplication::processEvents();
  QScrollBar* bar = t->Data->verticalScrollBar();
  int step = 0;
  for (auto _ : state) {
    bar->setValue((step++ * 997) % bar->maximum());
    t->Data->viewport()->repaint();
  }
  t->SetModified(false);
  Axes::FreeAxesDlg();
}
BENCHMARK(BM_DataTablePaintAfterScroll)->Unit(benchmark::kMillisecond);

void BM_DataTableReadFormulaColumn(benchmark::State& state) {
  BenchApp();
  auto t = BigTable();
  double sum = 0;
  for (auto _ : state) {
    t->Data->Formulas().ReparseNeeded();
    for (int32_t r = 1; r <= kRows; ++r) {
      double v;
      if (t->Data->GetCell(r, 14, v)) sum += v;
    }
  }
  benchmark::DoNotOptimize(sum);
  Axes::FreeAxesDlg();
}
BENCHMARK(BM_DataTableReadFormulaColumn)->Unit(benchmark::kMillisecond);

void BM_DataTableSetFitExpr(benchmark::State& state) {
  BenchApp();
  auto t = BigTable();
  t->show();
  QApplication::processEvents();
  TNLFitCore& core = *t->GetDataSource()->GetNLFitDlg();
  core.SetFunctionText("a*x1+b");
  core.CheckFunctionClick();
  TDataSourceFitter* f = t->GetDataSource()->GetDataSourceFitter();
  TPaintCounter counter;
  t->Data->viewport()->installEventFilter(&counter);
  int paints = 0;
  for (auto _ : state) {
    t->DataChanged(-1, -1);
    QApplication::processEvents();
    counter.Paints = 0;
    t->SetFitExpr(f->Expr(), 2);
    QApplication::processEvents();
    paints = counter.Paints;
  }
  state.counters["repaints"] = paints;
  state.counters["observations"] = t->ObservationCount();
  t->SetModified(false);
  Axes::FreeAxesDlg();
}
BENCHMARK(BM_DataTableSetFitExpr)->Unit(benchmark::kMillisecond);

void BM_DataTableSavePropertyFile(benchmark::State& state) {
  BenchApp();
  auto t = BigTable();
  std::string text;
  for (auto _ : state)
    text = t->SaveToText();
  state.counters["bytes"] = double(text.size());
  Axes::FreeAxesDlg();
}
BENCHMARK(BM_DataTableSavePropertyFile)->Unit(benchmark::kMillisecond);

void BM_DataTableReadPropertyFile(benchmark::State& state) {
  BenchApp();
  auto t = BigTable();
  const std::string text = t->SaveToText();
  for (auto _ : state) {
    TBaseDataChild u;
    TPropReader reader = TPropReader::FromText(text);
    u.ReadFromPropStream(reader);
    u.SetModified(false);
  }
  Axes::FreeAxesDlg();
}
BENCHMARK(BM_DataTableReadPropertyFile)->Unit(benchmark::kMillisecond);

void BM_DataTableFitCycle(benchmark::State& state) {
  BenchApp();
  auto t = BigTable();
  TNLFitCore& core = *t->GetDataSource()->GetNLFitDlg();
  core.SetFunctionText("a*x1+b");
  for (auto _ : state)
    core.FitOnceClick();
  t->SetModified(false);
  Axes::FreeAxesDlg();
}
BENCHMARK(BM_DataTableFitCycle)->Unit(benchmark::kMillisecond);

} // namespace
