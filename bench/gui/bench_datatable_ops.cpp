// The whole-table commands of the data-table window and the data-graph
// window on big tables, offscreen: 10^5 rows by 20 columns. Goals: "Sort"
// on one column under 1 s and "Sort All" with three independent columns
// under 3 s (each row moved once per sort); "Remove Duplicates" and "Find
// Next Duplicate" on distinct rows under 0.5 s each; importing a
// three-column text file of 10^5 points under 0.5 s beyond the loader's own
// reading (both are measured); the data graph replotting ten such tables
// with fits under 0.3 s; printing them to a PDF is recorded.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QPrinter>

#include "bench/gui/BenchApp.h"
#include "lforms/Axes.h"
#include "lforms/BaseDataC.h"
#include "lforms/BaseGraphC.h"
#include "lforms/DataLoad.h"
#include "lutils/ExpPlotLoader.h"
#include "utils/Streams.h"
#include "utils/Worker.h"
#include "wutils/ExCanvas.h"
#include "wutils/GraphM.h"
#include "wutils/Prompts.h"
#include "wutils/PropStrm.h"
#include "wutils/gui/FormGrid.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/MDIChildForm.h"

namespace {

constexpr int32_t kRows = 100000;

// nDim independent columns, weighted, padded with transforms to 20 data
// columns where nDim is small; values drawn from [0, spread).
std::unique_ptr<TBaseDataChild> BigTable(int32_t nDim, int spread, unsigned seed) {
  auto t = std::make_unique<TBaseDataChild>();
  t->SetNDim(nDim);
  t->SetWeighted(true);
  TFormulaGrid* g = t->Data;
  g->SetRowCount(kRows + 1);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> v(0, spread - 1);
  g->BeginUpdate();
  for (int32_t r = 1; r <= kRows; ++r) {
    for (int32_t c = 1; c <= t->NEditableCols(); ++c)
      g->SetValue(r, c, c == t->WeightCol() ? 1 : double(v(rng)));
  }
  g->EndUpdate();
  t->SetModified(false);
  return t;
}

void Done(TBaseDataChild& t) {
  t.SetModified(false);
}

void BM_DataTableSortOneColumn(benchmark::State& state) {
  BenchApp();
  auto t = BigTable(18, kRows, 1);
  int dir = 1;
  for (auto _ : state) {
    t->ShellSort(kRows, 1, dir);
    dir = -dir;
  }
  Done(*t);
  Axes::FreeAxesDlg();
}
BENCHMARK(BM_DataTableSortOneColumn)->Unit(benchmark::kMillisecond);

void BM_DataTableSortAll(benchmark::State& state) {
  BenchApp();
  // Many ties, so every key decides somewhere.
  auto t = BigTable(3, 30, 2);
  for (auto _ : state) {
    state.PauseTiming();
    t->ShellSort(kRows, 4, -1); // a different order to start from
    state.ResumeTiming();
    t->SortAllItemClick();
  }
  Done(*t);
  Axes::FreeAxesDlg();
}
BENCHMARK(BM_DataTableSortAll)->Unit(benchmark::kMillisecond);

// Distinct rows: column 1 holds the row number.
std::unique_ptr<TBaseDataChild> DistinctTable() {
  auto t = BigTable(18, 1000, 3);
  for (int32_t r = 1; r <= kRows; ++r)
    t->Data->SetValue(r, 1, r);
  t->SetModified(false);
  return t;
}

void BM_DataTableRemoveDuplicates(benchmark::State& state) {
  BenchApp();
  auto t = DistinctTable();
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installed(prompts);
  for (auto _ : state)
    t->RemoveDuplicatesItemClick();
  state.counters["asked"] = double(prompts.Asked.size());
  Done(*t);
  Axes::FreeAxesDlg();
}
BENCHMARK(BM_DataTableRemoveDuplicates)->Unit(benchmark::kMillisecond);

void BM_DataTableFindNextDuplicate(benchmark::State& state) {
  BenchApp();
  auto t = DistinctTable();
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installed(prompts);
  for (auto _ : state) {
    t->Data->FocusCell(1, 1, true);
    t->FindNextDuplicateItemClick(); // once round the whole table
  }
  Done(*t);
  Axes::FreeAxesDlg();
}
BENCHMARK(BM_DataTableFindNextDuplicate)->Unit(benchmark::kMillisecond);

std::string ThreeColumnFile() {
  const auto dir = std::filesystem::temp_directory_path() / "orvante_bench_datatable_ops";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "points.txt").string();
  std::ofstream out(file);
  for (int32_t i = 0; i < kRows; ++i)
    out << 1000 + 0.01 * i << ' ' << (i % 977) * 0.5 << ' ' << 0.1 + (i % 7) * 0.01 << '\n';
  return file;
}

void BM_DataTableImportDataFile(benchmark::State& state) {
  BenchApp();
  const std::string file = ThreeColumnFile();
  ExpPlotLoader::TScopedRegistry registry;
  ExpPlotLoader::RegisterStandardLoaders();
  auto t = std::make_unique<TBaseDataChild>();
  for (auto _ : state)
    DataLoad::ImportDataFile(*t, file);
  state.counters["rows"] = t->Data->RowCount();
  Done(*t);
  Axes::FreeAxesDlg();
}
BENCHMARK(BM_DataTableImportDataFile)->Unit(benchmark::kMillisecond);

// The loader's own reading of the same file, into a connector that keeps
// the points.
void BM_DataTableImportLoaderAlone(benchmark::State& state) {
  BenchApp();
  const std::string file = ThreeColumnFile();
  ExpPlotLoader::TScopedRegistry registry;
  ExpPlotLoader::RegisterStandardLoaders();
  int owner = 0;
  for (auto _ : state) {
    TFileStream s(file, fmOpenRead | fmShareDenyNone);
    ExpPlotLoader::TryPlotLoader(Worker::Log(), TInteractivePlotLoaderConnector::Class, &owner,
                                 TResonanceUnits::cm1, TIntensityUnits::Arbitrary, false, false,
                                 true, file, s);
  }
  Axes::FreeAxesDlg();
}
BENCHMARK(BM_DataTableImportLoaderAlone)->Unit(benchmark::kMillisecond);

// Ten tables with straight-line fits shown, in the data graph.
struct TTenTables {
  std::vector<std::unique_ptr<TBaseDataChild>> Tables;
  TBaseGraphChild* Window;
  TTenTables() {
    for (unsigned i = 0; i < 10; ++i) {
      auto t = BigTable(18, 1000, 10 + i);
      TPropReader r = TPropReader::FromText(
          "[Fit]\nFitOK=True\nGradient=0.5\nIntercept=" + std::to_string(i) + "\nSigma=1\n");
      t->ReadFitDataFromPropStream(r);
      t->SetJoinStyle(TJoinStyle::JoinNone);
      Tables.push_back(std::move(t));
    }
    Window = BaseGraphC::ShowBaseGraphChild();
    Window->resize(900, 700);
    QApplication::processEvents();
  }
  ~TTenTables() {
    delete Window;
    for (auto& t : Tables)
      Done(*t);
    Tables.clear();
    Axes::FreeAxesDlg();
  }
};

void BM_DataGraphReplotTenTables(benchmark::State& state) {
  BenchApp();
  TTenTables ten;
  for (auto _ : state)
    ten.Window->G->ReplotNow();
  state.counters["replots"] = ten.Window->G->ReplotCount();
}
BENCHMARK(BM_DataGraphReplotTenTables)->Unit(benchmark::kMillisecond);

// The same replot onto a canvas that draws nothing: the tables' own share
// (limits, rows, curves) without the screen's record and paint.
void BM_DataGraphReplotTenTablesNoCanvas(benchmark::State& state) {
  BenchApp();
  TTenTables ten;
  TNullCanvas canvas(nullptr, 250, 170);
  TGraphM g;
  g.SetCurrentCanvas(&canvas);
  for (auto _ : state) {
    g.Start();
    ten.Window->GReplot(g);
    g.Finish();
  }
  g.SetCurrentCanvas(nullptr);
}
BENCHMARK(BM_DataGraphReplotTenTablesNoCanvas)->Unit(benchmark::kMillisecond);

void BM_DataGraphPrintTenTablesToPdf(benchmark::State& state) {
  BenchApp();
  TTenTables ten;
  const auto pdf = std::filesystem::temp_directory_path() / "orvante_bench_datagraph.pdf";
  for (auto _ : state) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    ten.Window->G->PrintTo(printer);
  }
  state.counters["bytes"] = double(std::filesystem::file_size(pdf));
}
BENCHMARK(BM_DataGraphPrintTenTablesToPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
