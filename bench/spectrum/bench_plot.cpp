// What a simulation window draws and exports: the iodine calibration
// spectrum with every band (AllTrans: about 5e5 lines) in a sampled spectrum
// of 10^5 points (target 0.1 s); the lower plot of the CO sample at 10^6
// points with two overlays of 10^6 points (target 0.3 s beyond the
// spectrum's own calculation) and its text export; a Fortrat diagram of
// 10^5 lines (target 0.1 s) and a two-dimensional plot of 2 x 10^4 lines.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/ShellServices.h"
#include "orvante/spectrum/CalSource.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/I2.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/Plotter.h"
#include "orvante/spectrum/PointPlot.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "wutils/ExCanvas.h"
#include "wutils/GraphM.h"

namespace {

void Startup() {
  static bool done = false;
  if (done) return;
  done = true;
  Startup::InitOrvante();
}

void BM_I2AddToSpectrum(benchmark::State& state) {
  Startup();
  std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
  auto* i2 = static_cast<TI2*>(CalSource::MakeCalibrationSource("I2", o.get()));
  i2->SetFlag(TI2::sAllTrans, true);
  std::unique_ptr<TSimulation> sim(TMNode::New<TSimulation>(nullptr));
  sim->SetParameter(TSimulation::pFmin, 11000);
  sim->SetParameter(TSimulation::pFmax, 20100);
  sim->SetSetting(TSimulation::snDF, 100000);
  int32_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TSpectrumPlot plot(TResonanceUnits::cm1, false);
    plot.InitializeFromSimulation(sim.get(), true, true);
    state.ResumeTiming();
    i2->AddToSpectrum(plot, 11000, 20100);
    lines = plot.NLines;
    benchmark::DoNotOptimize(plot.Samples.data());
  }
  state.counters["lines"] = lines;
}
BENCHMARK(BM_I2AddToSpectrum)->Unit(benchmark::kMillisecond);

} // namespace

// ---- the plot composition on the CO sample

namespace {

class TBenchShell : public TShellServices {
public:
  TMNode* Mixture = nullptr;
  TMNode* Overlays = nullptr;
  TMNode* GlobalMixture() override { return Mixture; }
  TMNode* GlobalOverlays() override { return Overlays; }
};

// The CO sample with a line list, sampled at nDF points over 0..80 cm-1,
// and two traces of `points` points each over the same range.
struct TCOPlot {
  std::unique_ptr<TMixture> Mixture{TMNode::New<TMixture>(nullptr)};
  std::unique_ptr<TOverlays> Overlays{TMNode::New<TOverlays>(nullptr)};
  TSimulation* Sim = nullptr;
  TCOPlot(int32_t nDF, int32_t points) {
    Startup();
    Mixture->LoadFromFile(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt");
    Sim = Mixture->GetSimulation(0);
    Sim->SetParameter(TSimulation::pFmin, 0);
    Sim->SetParameter(TSimulation::pFmax, 80);
    Sim->SetParameter(TSimulation::pGaussian, 0.01);
    Sim->SetSetting(TSimulation::snDF, nDF);
    std::unique_ptr<Exception> e;
    Sim->MakeLineList(e);
    for (int k = 0; k < 2 && points > 0; ++k) {
      auto* p = TMNode::New<TExperimentalPlot>(Overlays.get());
      p->SetName("trace" + std::to_string(k));
      p->X.resize(size_t(points));
      p->Y.resize(size_t(points));
      for (int32_t i = 0; i < points; ++i) {
        p->X[size_t(i)] = 80.0 * i / (points - 1);
        p->Y[size_t(i)] = std::sin(0.001 * i + k);
      }
      p->ClearSelection();
      p->FixupProperties();
    }
  }
};

// The spectrum's own calculation, the reference for the composition below.
void BM_LowerPlotSpectrumOnly(benchmark::State& state) {
  TCOPlot co(1000000, 0);
  for (auto _ : state) {
    TSpectrumPlot plot(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> e;
    plot.MakeFromSimulation(co.Sim, true, e);
    plot.FindLimits(false, co.Sim);
    benchmark::DoNotOptimize(plot.Samples.data());
  }
}
BENCHMARK(BM_LowerPlotSpectrumOnly)->Unit(benchmark::kMillisecond);

// The whole lower plot with two overlays of 10^6 points onto a recording
// canvas that keeps no points; the target is 0.3 s beyond the spectrum.
void BM_LowerPlot(benchmark::State& state) {
  TCOPlot co(1000000, 1000000);
  TRecordingCanvas canvas(1000, 800);
  canvas.KeepPoints = false;
  TGraphM graph;
  graph.SetCurrentCanvas(&canvas);
  TPlotRanges ranges;
  std::vector<int32_t> colours;
  std::string message;
  for (auto _ : state) {
    canvas.Calls.clear();
    Plotter::MakeLowerPlot(graph, co.Mixture.get(), co.Sim, co.Overlays.get(), ranges, colours,
                           nullptr, message);
  }
  graph.SetCurrentCanvas(nullptr);
  state.SetLabel(message);
}
BENCHMARK(BM_LowerPlot)->Unit(benchmark::kMillisecond);

// The same plot exported as text: MB/s of the file written.
void BM_PlotFileText(benchmark::State& state) {
  TCOPlot co(1000000, 1000000);
  TBenchShell shell;
  shell.Mixture = co.Mixture.get();
  shell.Overlays = co.Overlays.get();
  Global::TScopedShell scoped(shell);
  const std::string file =
      (std::filesystem::temp_directory_path() / ("bench_plot_" + std::to_string(getpid()) + ".txt"))
          .string();
  int64_t bytes = 0;
  for (auto _ : state) {
    Plotter::MakePlotFile(file, false);
    bytes += int64_t(std::filesystem::file_size(file));
  }
  std::filesystem::remove(file);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PlotFileText)->Unit(benchmark::kMillisecond);

// A Fortrat diagram of 10^5 lines (the sample's lines, repeated across the
// range): AddLine, FindLimits and Show; the target is 0.1 s.
void BM_FortratPlot(benchmark::State& state) {
  TCOPlot co(1000, 0);
  TLineList* list = co.Mixture->LineList();
  const int32_t n = list->NLines;
  std::vector<TLine> lines(100000);
  for (size_t i = 0; i < lines.size(); ++i) {
    lines[i] = list->GetLine(int32_t(i % size_t(n)));
    lines[i].Position = 80.0 * double(i) / double(lines.size());
  }
  TRecordingCanvas canvas(1000, 800);
  canvas.KeepPoints = false;
  TGraphM graph;
  graph.SetCurrentCanvas(&canvas);
  TPlotRanges ranges;
  for (auto _ : state) {
    canvas.Calls.clear();
    TFortratPlot plot(TResonanceUnits::cm1);
    plot.InitializeFromSimulation(co.Sim, false, false);
    std::unique_ptr<Exception> e;
    for (size_t i = 0; i < lines.size(); ++i)
      plot.AddLine(lines[i], co.Sim, TResonanceUnits::cm1, e, false, int32_t(i));
    graph.Start();
    graph.PlottedPoints.clear();
    graph.Map(0, 80, 0, 1);
    plot.FindLimits(false, co.Sim);
    ranges.clear();
    plot.Show(graph, GraphRange::PlotRange(graph, 0, 1, plot.Ymin, plot.Ymax, 1, 0), false, false,
              false, ranges);
    graph.Finish();
    state.counters["records"] = double(plot.Records.size());
  }
  graph.SetCurrentCanvas(nullptr);
}
BENCHMARK(BM_FortratPlot)->Unit(benchmark::kMillisecond);

// A two-dimensional plot of 2 x 10^4 lines that form a ladder of levels
// (each level shared by two lines): the sort of the level entries and the
// pairs drawn.
void BM_TwoDPlot(benchmark::State& state) {
  TCOPlot co(1000, 0);
  TLineList* sample = co.Mixture->LineList();
  std::vector<TEigenvalues*> blocks;
  for (int32_t i = 0; i < sample->NLines; ++i)
    if (std::find(blocks.begin(), blocks.end(), sample->GetPLine(i)->Lower) == blocks.end())
      blocks.push_back(sample->GetPLine(i)->Lower);
  const int32_t nLines = 20000;
  auto* list = new TLineList(TResonanceUnits::cm1, false);
  const auto nb = int32_t(blocks.size());
  for (int32_t k = 0; k < nLines; ++k) {
    TLine l = sample->GetLine(0);
    l.Lower = blocks[size_t(k % nb)];
    l.SetLowerIndex(k / nb + 1);
    l.Upper = blocks[size_t((k + 1) % nb)];
    l.SetUpperIndex((k + 1) / nb + 1);
    l.Position = 80.0 * (k + 0.5) / nLines;
    std::unique_ptr<Exception> e;
    list->AddLine(l, nullptr, TResonanceUnits::cm1, e, false, -1);
  }
  // Intensities without populations: the ladder's levels exist only by index.
  co.Sim->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::HonlLondon);
  co.Mixture->SetLineList(list);
  TRecordingCanvas canvas(1000, 800);
  canvas.KeepPoints = false;
  TGraphM graph;
  graph.SetCurrentCanvas(&canvas);
  TPlotRanges ranges;
  for (auto _ : state) {
    canvas.Calls.clear();
    T2DPlot plot(TResonanceUnits::cm1);
    std::unique_ptr<Exception> e;
    plot.MakeFromSimulation(co.Sim, false, e);
    graph.Start();
    graph.PlottedPoints.clear();
    graph.Map(0, 80, 0, 1);
    ranges.clear();
    plot.Show(graph, GraphRange::PlotRange(graph, 0, 1, plot.Ymin, plot.Ymax, 1, 0), false, false,
              false, ranges);
    graph.Finish();
    state.counters["marks"] = double(graph.NPlottedPoints());
  }
  graph.SetCurrentCanvas(nullptr);
}
BENCHMARK(BM_TwoDPlot)->Unit(benchmark::kMillisecond);

} // namespace
