// The simulation plot window on a big model, offscreen at 1600 x 1000 with
// 8 workers: a line list of 10^4 lines already calculated, 10^6 points of
// spectrum and ten experimental overlays of 10^5 points each. A zoom to
// half the range to the painted lower pane (with the time of the spectrum
// alone and of the overlays alone beside it), a repaint from the record,
// the mouse's lines hint over 10^6 sorted lines, and a burst of ten
// Ctrl+wheel notches (one redraw); the overlay menu over 100 overlays.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <QApplication>
#include <QMenu>

#include "bench/gui/BenchApp.h"
#include "orvante/app/Main.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/app/PlotRange.h"
#include "orvante/app/PlotReadout.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/OVWork.h"
#include "orvante/gui/PlotForm.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/Plotter.h"
#include "utils/Worker.h"
#include "wutils/ExCanvas.h"
#include "wutils/gui/GraphD.h"

namespace {

using S = TSimulation;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The open project: the document's mixture with n lines (100..1100 cm-1)
// already calculated, and ten overlays of 10^5 points over the range.
struct TBigProject {
  explicit TBigProject(int32_t nLines, int32_t overlayPoints = 100000) {
    OVWork::StartWorkers(8);
    mixture = doc.Mixture();
    sim = mixture->GetSimulation(0);
    sim->SetUnits(S::sPlotUnits, TResonanceUnits::cm1);
    sim->SetFlag(S::sShowSum, true);
    sim->SetParameter(S::pGaussian, 0.05);
    sim->SetSetting(S::snDF, 1000000);
    auto overlays = std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr));
    for (int k = 0; k < 10; ++k) {
      auto* p = TMNode::New<TExperimentalPlot>(overlays.get());
      p->X.resize(size_t(overlayPoints));
      p->Y.resize(size_t(overlayPoints));
      for (int32_t i = 0; i < overlayPoints; ++i) {
        p->X[size_t(i)] = 100 + 1000.0 * i / (overlayPoints - 1);
        p->Y[size_t(i)] = std::sin(i * 0.01 + k);
      }
      p->ClearSelection();
    }
    doc.SetOverlays(std::move(overlays));
    SetRange(100, 1100);
    SetLines(nLines);
    form = std::make_unique<TPlotForm>();
    form->SetTag(0);
    form->SetSimulation(sim);
    form->resize(1600, 1000);
    form->show();
    QApplication::processEvents();
  }
  ~TBigProject() {
    form.reset();
    OVWork::StartWorkers(0);
  }
  void SetRange(double lo, double hi) {
    sim->SetParameter(S::pFmin, lo);
    sim->SetParameter(S::pFmax, hi);
  }
  // A change of the simulation drops the list: the lines come again.
  void SetLines(int32_t n) {
    auto* list = new TLineList(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> e;
    for (int32_t i = 0; i < n; ++i) {
      TLine l;
      l.Position = 100 + 1000.0 * i / n;
      l.Strength = 1 + (i % 7);
      l.Name = "R(" + std::to_string(i % 50) + "): x";
      list->AddLine(l, nullptr, TResonanceUnits::cm1, e, false, -1);
    }
    mixture->SetLineList(list);
  }
  void Redraw() { form->ShowSimulation(mixture, doc.Overlays()); }

  TMainDocument doc;
  TMixture* mixture = nullptr;
  TSimulation* sim = nullptr;
  std::unique_ptr<TPlotForm> form;
};

void BM_PlotFormZoomToPaintedPane(benchmark::State& state) {
  BenchApp();
  TBigProject p(10000);
  TGraphD* g = p.form->G();
  double spectrum = 0, overlays = 0, paint = 0;
  int64_t n = 0;
  for (auto _ : state) {
    // A zoom to half the range; the list is kept (set again after the
    // parameter change drops it, outside the timing).
    state.PauseTiming();
    p.SetRange(100, 1100);
    p.SetLines(10000);
    state.ResumeTiming();
    const auto t0 = Clock::now();
    PlotRange::TSelection half{350, 0.5, 850, 0.5};
    PlotRange::ZoomToSelection(*p.sim, &half, nullptr, {});
    state.PauseTiming();
    p.SetLines(10000);
    state.ResumeTiming();
    const auto t1 = Clock::now();
    p.Redraw();
    const auto t2 = Clock::now();
    g->repaint();
    const auto t3 = Clock::now();
    state.SetIterationTime(Seconds(t0, t1) + Seconds(t1, t3));
    paint += Seconds(t2, t3);
    // The split: the spectrum alone and the overlays alone, on a record.
    state.PauseTiming();
    TRecordingCanvas canvas(1600, 800);
    TGraphM graph;
    graph.SetCurrentCanvas(&canvas);
    TPlotRanges ranges;
    std::vector<int32_t> colours;
    std::string message;
    const auto s0 = Clock::now();
    Plotter::MakeLowerPlot(graph, p.mixture, p.sim, nullptr, ranges, colours, nullptr, message);
    const auto s1 = Clock::now();
    p.sim->SetFlag(S::sShowSum, false);
    p.SetLines(10000);
    const auto o0 = Clock::now();
    Plotter::MakeLowerPlot(graph, p.mixture, p.sim, p.doc.Overlays(), ranges, colours, nullptr,
                           message);
    const auto o1 = Clock::now();
    p.sim->SetFlag(S::sShowSum, true);
    spectrum += Seconds(s0, s1);
    overlays += Seconds(o0, o1);
    ++n;
    state.ResumeTiming();
  }
  state.counters["spectrum_ms"] = 1e3 * spectrum / double(n);
  state.counters["overlays_ms"] = 1e3 * overlays / double(n);
  state.counters["paint_ms"] = 1e3 * paint / double(n);
}
BENCHMARK(BM_PlotFormZoomToPaintedPane)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlotFormRepaintFromRecord(benchmark::State& state) {
  BenchApp();
  TBigProject p(10000);
  p.Redraw();
  TGraphD* g = p.form->G();
  const int replots = g->ReplotCount();
  for (auto _ : state) {
    // An expose: the record replayed, no replot.
    g->DrawOnRecord([](TGraphM&) {});
    g->repaint();
  }
  state.counters["replots"] = double(g->ReplotCount() - replots);
}
BENCHMARK(BM_PlotFormRepaintFromRecord)->Unit(benchmark::kMillisecond);

void BM_PlotFormMouseMoveLinesHint(benchmark::State& state) {
  BenchApp();
  TBigProject p(10000, 1000);
  p.mixture->SetFlag(TMixture::sAutoReplot, true);
  p.Redraw();
  // 10^6 lines with a lower level, sorted by position.
  std::unique_ptr<TEigenvalues> lower, upper;
  auto* list = new TLineList(TResonanceUnits::cm1, false);
  {
    auto* molecule = TMNode::New<TLinearMolecule>(TMNode::New<TSpecies>(p.mixture));
    TManifold* m = TMNode::New<TLinearManifold>(molecule);
    lower = std::make_unique<TEigenvalues>(m, 0, 0, StaticField::ZeroField, false, nullptr, 0);
    upper = std::make_unique<TEigenvalues>(m, 2, 0, StaticField::ZeroField, false, nullptr, 0);
    std::unique_ptr<Exception> e;
    const int32_t n = int32_t(state.range(0));
    list->ReserveFor(n);
    for (int32_t i = 0; i < n; ++i) {
      TLine l;
      l.Position = 100 + 1000.0 * i / n;
      l.Strength = 1 + (i * 7919 % 13);
      l.Lower = lower.get();
      l.Upper = upper.get();
      l.Name = "P(" + std::to_string(i % 40) + "): x";
      list->AddLine(l, nullptr, TResonanceUnits::cm1, e, false, -1);
    }
    list->SetSortOrder(TLineListSortOrder::lsoPosition);
  }
  p.mixture->SetLineList(list);
  TGraphD* g = p.form->G();
  double x1, x2, y1, y2;
  g->MapArg(x1, x2, y1, y2);
  const double y = (y1 + y2) / 2;
  // The bisection gives what the scan gives.
  const double lo = 600 - 3 * g->PixelSize(), hi = 600 + 3 * g->PixelSize();
  if (PlotReadout::StrongestLines(*list, lo, hi, Mixture::AnyColourMarker, *p.sim) !=
      PlotReadout::StrongestLinesScan(*list, lo, hi, Mixture::AnyColourMarker, *p.sim))
    state.SkipWithError("bisection and scan differ");
  double x = 300;
  for (auto _ : state) {
    p.form->GMouseMove(*g, x, y);
    x = x > 1000 ? 300 : x + 0.37;
  }
  state.counters["hint_chars"] = double(p.form->StatusPanel(5).size());
  p.mixture->SetLineList(nullptr);
}
BENCHMARK(BM_PlotFormMouseMoveLinesHint)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_PlotFormWheelBurst(benchmark::State& state) {
  BenchApp();
  TBigProject p(10000, 10000);
  p.Redraw();
  int64_t redraws = 0, bursts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    p.SetRange(100, 1100);
    p.SetLines(10000);
    p.Redraw();
    const int32_t before = p.form->RedrawCount();
    state.ResumeTiming();
    // What ten wheel events do (a synthesized event's device outlives the
    // application at exit).
    for (int i = 0; i < 10; ++i)
      p.form->WheelZoom(600, 1);
    QApplication::processEvents();
    redraws += p.form->RedrawCount() - before;
    ++bursts;
  }
  state.counters["redraws_per_burst"] = double(redraws) / double(bursts);
}
BENCHMARK(BM_PlotFormWheelBurst)->Unit(benchmark::kMillisecond);

// The overlay menu opened on one overlay of a collection of 100 (its rules
// read every overlay's hidden flag), popped up and closed again; goal:
// under 20 ms.
void BM_PlotFormPopulateGPopup(benchmark::State& state) {
  BenchApp();
  TBigProject p(1000, 1000);
  {
    auto overlays = std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr));
    for (int k = 0; k < 100; ++k) {
      auto* e = TMNode::New<TExperimentalPlot>(overlays.get());
      for (int32_t i = 0; i < 1000; ++i) {
        e->X.push_back(100 + i);
        e->Y.push_back(std::sin(i * 0.01 + k));
      }
      e->SetFlag(TPlot::sHide, k % 3 == 0);
      e->ClearSelection();
    }
    p.doc.SetOverlays(std::move(overlays));
  }
  TOverlays* overlays = p.doc.Overlays();
  p.Redraw();
  QMenu* menu = p.form->OverlayPopupMenu();
  int32_t k = 0, shown = 0;
  for (auto _ : state) {
    p.form->PopulateGPopup(overlays->GetPlot(k));
    QApplication::processEvents();
    shown += menu->isVisible();
    menu->close();
    k = (k + 1) % 100;
  }
  state.counters["overlays"] = double(overlays->NPlots());
  state.counters["menus_shown"] = double(shown);
}
BENCHMARK(BM_PlotFormPopulateGPopup)->Unit(benchmark::kMillisecond);

} // namespace
