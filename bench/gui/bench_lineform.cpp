// The lines window at 10^5 lines, offscreen. BM_LineFormRedraw: every row
// drawn again (UpdateGridLines: the grid's cells filled, the branch column
// fitted over all rows) and the visible rows painted (goal under 100 ms).
// BM_LineFormRestore: the project's "LineWindow" element of 10^5 lines read
// into the window (the line text parsed and the first drawing; goal under
// 1 s).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <QApplication>

#include "bench/LinesBench.h"
#include "bench/gui/BenchApp.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/fit/LineNoForm.h"
#include "orvante/gui/LineForm.h"
#include "utils/xml/ovDOM.h"

namespace {

using LinesBench::Line;
using LinesBench::NLines;

void Fill(TLinesModel& m) {
  std::mt19937 rng(84);
  for (int32_t i = 0; i < NLines; ++i)
    m.Lines.AddLine(Line(i, rng));
}

void BM_LineFormRedraw(benchmark::State& state) {
  BenchApp();
  TLineForm form;
  form.resize(1000, 600);
  form.show();
  Fill(form.Model);
  form.Model.RedrawAll();
  QApplication::processEvents();
  for (auto _ : state) {
    form.Model.RedrawAll();
    form.Grid->viewport()->repaint();
  }
}
BENCHMARK(BM_LineFormRedraw)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LineFormRestore(benchmark::State& state) {
  BenchApp();
  TXMLDocument doc;
  TDOMElement* mixture = doc.CreateElement("Mixture");
  doc.AppendChild(mixture);
  {
    TLineForm source;
    Fill(source.Model);
    source.Model.RedrawAll();
    source.SaveSettings(mixture, false, true);
  }
  auto* e = static_cast<TDOMElement*>(LineNoForm::FindLineWindowNode(mixture));
  for (auto _ : state) {
    state.PauseTiming();
    auto* form = new TLineForm;
    form->resize(1000, 600);
    form->show();
    QApplication::processEvents();
    state.ResumeTiming();
    form->FinishLoading(e, false, true);
    form->Grid->viewport()->repaint();
    state.PauseTiming();
    benchmark::DoNotOptimize(form->Model.NLines());
    delete form;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LineFormRestore)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
