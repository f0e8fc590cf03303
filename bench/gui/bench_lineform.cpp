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

#include "bench/gui/BenchApp.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/fit/LineNoForm.h"
#include "orvante/gui/LineForm.h"
#include "utils/xml/ovDOM.h"

namespace {

constexpr int32_t NLines = 100000;

TLineW Line(int32_t i, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  TLineW w;
  w.Clear();
  w.Molecule = i % 3 ? "CO" : "CN";
  const int32_t j = i % 400;
  w.Upper = {"v=1", 2 * j + 2, int8_t(i % 2), 1, int8_t(i % 2)};
  w.Lower = {"v=0", 2 * j, int8_t(i % 2), 1, int8_t(i % 2)};
  w.StdDev = (i % 4) ? 0.001 : std::numeric_limits<double>::quiet_NaN();
  w.Line.Position = 2000 + 200 * u(rng);
  w.Line.Strength = u(rng);
  w.Line.Width = float(u(rng));
  w.Line.Name = std::string(i % 2 ? "R" : "P") + "(" + std::to_string(j) + ") : v=1 " +
                std::to_string(j + 1) + " " + std::to_string(i) + " - v=0 " + std::to_string(j);
  return w;
}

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
