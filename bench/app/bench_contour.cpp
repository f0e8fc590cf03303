// The fits against overlays and the residual plot of many observations.
//
// BM_ContourFitIteration: one contour-fit iteration of an asymmetric top (a
// pure a-type rotational band, about 3e3 lines in the window) against a
// trace made of its own spectrum, with 20 floated parameters: 16 rotational
// constants (15 and the Lorentzian width with the Voigt profile), the
// simulation's Gaussian width and the overlay's FrequencyOffset, Baseline
// and Scale; 21 spectrum evaluations at every trace point. Arguments: trace points, workers, and 1
// for a Voigt profile (Lorentzian 0.01 cm-1) instead of the Gaussian one (Lorentzian 0). Counters:
// the lines in the window, the time of one fit-plot evaluation (plot_ms) and its share of the
// iteration (21 evaluations).
//
// BM_OverlaySumIteration: one overlay-sum iteration with a target of 1e5
// points and five components (c1 ... c5 and the target's Scale floated).
//
// BM_ResidualPlot: TObsNumberPlotter.Plot over 1e5 observations with their
// values cached; argument 1 the nearest-lines display with the
// common-difference filter on.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "orvante/app/FitterContour.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/app/OverlaySumFitter.h"
#include "orvante/app/PlotOC.h"
#include "orvante/engine/OVWork.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/node/Global.h"
#include "orvante/node/ShellServices.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"
#include "wutils/ExCanvas.h"
#include "wutils/GraphM.h"

namespace {

using T = TAsymmetricTop;

const std::pair<int32_t, double> Constants[] = {
    {T::pA, 3.1},      {T::pB, 1.4},       {T::pC, 0.9},       {T::pDJ, 1e-6},
    {T::pDJK, -2e-6},  {T::pDK, 4e-6},     {T::pdeltaJ, 3e-7}, {T::pdeltaK, 5e-7},
    {T::pHJ, 1e-11},   {T::pHJK, 2e-11},   {T::pHKJ, -3e-11},  {T::pHK, 4e-11},
    {T::pphiJ, 5e-12}, {T::pphiJK, 6e-12}, {T::pphiK, 7e-12},  {T::pLJ, -1e-16}};

double Ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct TContourModel {
  TContourModel(int32_t nPoints, bool voigt) {
    Startup::InitOrvante();
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* sp = TMNode::New<TSpecies>(Mix.get());
    Mol = TMNode::New<TAsymmetricMolecule>(sp);
    Mol->SetName("Top");
    auto* man = TMNode::New<TAsymmetricManifold>(Mol);
    man->SetName("Ground");
    man->SetFlag(TManifold::sInitial, true);
    State = TMNode::New<TAsymmetricTop>(man);
    State->SetName("X");
    Mol->SetSetting(TMolecule::sJmax, 2 * 36);
    Mol->SetPointGroup(TAsymmetricMolecule::sPointGroup, TAbelianPointGroup::C2v);
    for (auto [i, v] : Constants)
      State->SetParameter(i, v);
    auto* group = TMNode::New<TTransitionMoments>(Mol);
    group->SetBraKetName("Ground", "Ground");
    auto* t = TMNode::New<TCartesianTransitionMoment>(group);
    t->SetBraKetName("X", "X");
    t->SetAxis(TabcAxis::a);
    (void)Mix->FixupProperties();
    Sim = Mix->GetSimulation(0);
    Sim->SetParameter(TSimulation::pFmin, 5);
    Sim->SetParameter(TSimulation::pFmax, 65);
    Sim->SetParameter(TSimulation::pGaussian, 0.02);
    Sim->SetParameter(TSimulation::pLorentzian, voigt ? 0.01 : 0);
    Sim->SetParameter(TSimulation::pOThreshold, 0);
    (void)Mix->FixupProperties();

    // The trace: the model's own spectrum.
    Overlays.reset(TMNode::New<TOverlays>(nullptr));
    Trace = TMNode::New<TExperimentalPlot>(Overlays.get());
    Trace->SetName("scan");
    TFitPlot f(TResonanceUnits::cm1, false);
    f.SetNDF(nPoints);
    for (int32_t i = 0; i < nPoints; ++i)
      f.Positions[size_t(i)] = 5.5 + 59.0 * i / (nPoints - 1);
    std::unique_ptr<Exception> e;
    f.MakeFromSimulation(Sim, true, e);
    Trace->X = f.Positions;
    Trace->Y.assign(f.Samples.begin(), f.Samples.begin() + nPoints);
    Trace->ClearSelection();
    (void)Trace->FixupProperties();
    (void)Overlays->FixupProperties();
    for (int32_t i = 0; i < Mix->LineList()->NLines; ++i) {
      const double p = Mix->LineList()->GetPLine(i)->Position;
      if (p >= 5 && p <= 65) ++LinesInRange;
    }
    PlotMs = 0;
    const auto t0 = std::chrono::steady_clock::now();
    f.MakeFromSimulation(Sim, true, e);
    PlotMs = Ms(t0);

    // 20 floated: with the Gaussian profile the 16 constants (the
    // Lorentzian stays at 0: a step of it would be a Voigt evaluation), with
    // the Voigt profile 15 constants and the Lorentzian.
    int32_t k = 0;
    for (auto [i, v] : Constants) {
      State->SetParameter(i, v * (1 + (k < 3 ? 1e-6 : 1e-3) * (k % 2 ? 1 : -1)));
      State->SetFloating(i, !(voigt && i == T::pLJ));
      ++k;
    }
    Sim->SetFloating(TSimulation::pGaussian, true);
    Sim->SetFloating(TSimulation::pLorentzian, voigt);
    Trace->SetFloating(TPlot::pFrequencyOffset, true);
    Trace->SetFloating(TExperimentalPlot::pBaseline, true);
    Trace->SetFloating(TExperimentalPlot::pScale, true);
    (void)Mix->FixupProperties();
  }
  std::unique_ptr<TMixture> Mix;
  std::unique_ptr<TOverlays> Overlays;
  TAsymmetricMolecule* Mol;
  TAsymmetricTop* State;
  TSimulation* Sim;
  TExperimentalPlot* Trace;
  int32_t LinesInRange = 0;
  double PlotMs = 0;
};

void BM_ContourFitIteration(benchmark::State& state) {
  const int32_t workers = int32_t(state.range(1));
  // The pool starts after the program's start-up, as in the programs.
  Startup::InitOrvante();
  OVWork::StartWorkers(workers > 1 ? workers : 0);
  TContourModel m(int32_t(state.range(0)), state.range(2) != 0);
  TextChannel sink;
  double total = 0;
  size_t parameters = 0;
  for (auto _ : state) {
    m.Mix->PrepareForFit(TFitType::ftContour, m.Overlays.get());
    parameters = m.Mix->Parameters.size();
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(
        Fitter::FitContour(m.Mix.get(), m.Overlays.get(), {}, m.Mix->Parameters, false, 0));
    total += Ms(t0);
  }
  const double n = double(state.iterations());
  state.counters["lines_in_range"] = m.LinesInRange;
  state.counters["parameters"] = double(parameters);
  state.counters["plot_ms"] = m.PlotMs;
  state.counters["plot_share"] = 21 * m.PlotMs / (total / n);
  OVWork::StartWorkers(0);
}
BENCHMARK(BM_ContourFitIteration)
    ->Args({100000, 0, 0})
    ->Args({100000, 8, 0})
    ->Args({10000, 8, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_OverlaySumIteration(benchmark::State& state) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
  constexpr int32_t n = 100000, nc = 5;
  auto make = [&](double centre, TComponentType role) {
    auto* p = TMNode::New<TExperimentalPlot>(o.get());
    p->X.resize(n);
    p->Y.resize(n);
    for (int32_t i = 0; i < n; ++i) {
      const double x = 1e-4 * i;
      p->X[size_t(i)] = x;
      p->Y[size_t(i)] = std::exp(-(x - centre) * (x - centre));
    }
    p->SetComponentType(TExperimentalPlot::sComponentType, role);
    return p;
  };
  for (int32_t k = 0; k < nc; ++k)
    make(1 + 2 * k, TComponentType::ctComponent);
  TExperimentalPlot* target = make(5, TComponentType::ctTarget);
  o->SetSetting(TOverlays::snComponents, nc);
  (void)o->FixupProperties();
  for (int32_t i = 0; i < o->NPlots(); ++i) {
    auto* p = static_cast<TExperimentalPlot*>(o->GetPlot(i));
    p->ClearSelection();
    (void)p->FixupProperties();
  }
  (void)o->FixupProperties();
  for (int32_t k = 1; k <= nc; ++k)
    target->SetParameter(target->IndexOfParameter("c" + std::to_string(k)), 1);
  for (int32_t k = 1; k <= nc; ++k)
    target->SetFloating(target->IndexOfParameter("c" + std::to_string(k)), true);
  target->SetFloating(TExperimentalPlot::pScale, true);
  TextChannel sink;
  for (auto _ : state) {
    mix->PrepareForFit(TFitType::ftOverlaySum, o.get());
    benchmark::DoNotOptimize(
        OverlaySumFitter::FitOverlaySum(mix.get(), o.get(), {}, mix->Parameters, false, 0));
  }
  state.counters["parameters"] = double(mix->Parameters.size());
}
BENCHMARK(BM_OverlaySumIteration)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

struct TBenchWindow : TResidualWindow {
  bool LoadAll() const override { return false; }
  void DiscardResidualPlotter(TResidualPlotter*) override {}
};

// Every observation's level is its own group partner: with the filter the
// plotter sorts and walks the groups without a model.
class TKeyedPlotter : public TObsNumberPlotter {
public:
  double Calc() override {
    const double c = TObsNumberPlotter::Calc();
    GroupKey = uint32_t(Current / 3 + 1);
    OrderKey = 1;
    return c;
  }
};

void BM_ResidualPlot(benchmark::State& state) {
  Startup::InitOrvante();
  const bool nearest = state.range(0) != 0;
  constexpr int32_t n = 100000;
  Obs::ClearObservations();
  for (int32_t i = 0; i < n; ++i) {
    TObservation o;
    o.Value = 10 + 1e-3 * i;
    o.Calculated = o.Value + 1e-4 * ((i * 7) % 5 - 2);
    o.Weight = 1e-3;
    o.Flags.Include(TObsFlag::ofCalculatedSet);
    o.Source = "bench.lin";
    o.LineNumber = i + 1;
    Obs::ObservationList().push_back(o);
  }
  std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
  auto* lines = TMNode::New<TExperimentalPlot>(o.get());
  lines->SetLineList(TExperimentalPlot::sIsLineList, true);
  for (int32_t i = 0; i < n; ++i) {
    lines->X.push_back(10 + 1e-3 * i);
    lines->Y.push_back(1);
  }
  lines->ClearSelection();
  (void)lines->FixupProperties();
  (void)o->FixupProperties();
  struct TShell : TShellServices {
    TMNode* overlays;
    TShellServices* previous;
    TMNode* GlobalOverlays() override { return overlays; }
  } shell;
  shell.overlays = o.get();
  shell.previous = Global::InstallShell(&shell);
  TBenchWindow window;
  TKeyedPlotter p;
  p.ResidualWindow = &window;
  if (nearest) {
    p.SetYType(TOCStyle::ocNearest);
    p.Range = 0.0025;
    p.CDTolerance = 2e-4;
  } else {
    p.SetYType(TOCStyle::ocWeighted);
  }
  TNullCanvas canvas(nullptr, 250, 200);
  TGraphM g;
  g.SetCurrentCanvas(&canvas);
  for (auto _ : state)
    p.Plot(g);
  state.counters["points"] = double(g.NPlottedPoints());
  p.ResidualWindow = nullptr;
  Global::InstallShell(shell.previous);
  Obs::ClearObservations();
}
BENCHMARK(BM_ResidualPlot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
