// The "Auto Fit" window, offscreen. BM_AutoFitGridLoad: a trial grid of
// 1000 trials with 20 parameter columns loaded (goal under 100 ms).
// BM_AutoFitWindowSearch: the rotor search of 10^6 trials (three trial lines
// with 100 candidate peaks each, B and D floated, 20 check lines) on 8
// workers, headless (Arg 0) and as the window runs it (Arg 1: the desktop
// pool wait, the window's status refresh as its callback); the counter
// max_event_gap_ms is the longest the GUI thread went without serving a
// 50 ms timer (goal: the window's run within 10 % of the headless one, and
// events at least once a second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "bench/QuietLog.h"
#include "bench/gui/BenchApp.h"
#include "orvante/app/AutoFit.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/OVWork.h"
#include "orvante/fit/LineList.h"
#include "orvante/gui/AutoFitFrm.h"
#include "orvante/gui/WaitGUI.h"
#include "tests/orvante/RotorModel.h"
#include "utils/RunTime.h"
#include "wutils/gui/NGrid.h"

namespace {

void BM_AutoFitGridLoad(benchmark::State& state) {
  BenchApp();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* values = TMNode::New<TVariables>(mix.get());
  values->SetName("V");
  for (int32_t k = 1; k <= 20; ++k) {
    const int32_t i = values->AddParameter("p" + IntToStr(k), k, -1);
    values->SetFloating(i, true);
  }
  auto* fitter = TMNode::New<TAutoFitter>(mix.get());
  fitter->SetMixture(mix.get());
  mix->FillParameters();
  fitter->SavedParameters = mix->Parameters;
  // As the search keeps them: by their full names.
  for (TParameter& p : fitter->SavedParameters)
    p.Name = p.Node->FullParameterName(p.Index, true);
  fitter->nFit = 1;
  fitter->NPossibleTrials = 1000000;
  fitter->SetSetting(TAutoFitter::sKeep, 1000);
  TTrials trials;
  for (int32_t t = 0; t < 1000; ++t) {
    TTrial trial;
    trial.nOK = 20 - t % 7;
    trial.Residual = 1e-3 * (t + 1);
    trial.SumI = 0.5 * t;
    trial.TrialNo = 997 * t;
    for (int32_t k = 0; k < 20; ++k)
      trial.Values.push_back(k + 1e-6 * t);
    trials.Trials.push_back(trial);
  }
  fitter->Store = {trials};
  TAutoFitForm form;
  form.resize(1200, 700);
  form.show();
  form.SetBaseNode(mix.get());
  form.ShowItem(fitter);
  QApplication::processEvents();
  for (auto _ : state) {
    form.LoadGrid();
    form.Grid->viewport()->repaint();
  }
  state.counters["rows"] = form.Grid->RowCount() - 1;
  state.counters["columns"] = form.Grid->ColCount();
}
BENCHMARK(BM_AutoFitGridLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr double TrueB = 2.0, TrueD = 1e-6;

double RLine(int32_t J, double B, double D) {
  const double k = J + 1;
  return 2 * B * k - 4 * D * k * k * k;
}

void BM_AutoFitWindowSearch(benchmark::State& state) {
  const bool window = state.range(0) != 0;
  BenchApp();
  RigidRotor::Register();
  BenchLog::QuietWorkerLog();
  TRotorModel model;
  model.Mol->SetSetting(TMolecule::sJmax, 2 * 120);
  const double B0 = TrueB * (1 + 1e-4), D0 = TrueD * 1.01;
  model.State->SetParameter(TRotorState::pB, B0);
  model.State->SetParameter(TRotorState::pD, D0);
  model.State->SetFloating(TRotorState::pB, true);
  model.State->SetFloating(TRotorState::pD, true);
  model.Fixup();
  auto* fitter = TMNode::New<TAutoFitter>(model.Mix.get());
  fitter->SetName("AutoFitter");
  fitter->SetMixture(model.Mix.get());
  auto obs = std::make_shared<std::vector<TObservation>>();
  auto add = [&](int32_t J, bool trial) {
    TObservation o;
    o.Clear();
    o.ObsType = TObsType::obLine;
    o.UpperManifold = o.LowerManifold = model.Man;
    o.UpperJ = 2 * (J + 1);
    o.LowerJ = 2 * J;
    o.UpperSym = int8_t((J + 1) % 2);
    o.LowerSym = int8_t(J % 2);
    o.UpperNumber = o.LowerNumber = 1;
    o.Weight = trial ? -1 : LineList::CheckWeight;
    if (trial) o.Flags.Include(TObsFlag::ofTrial);
    o.Value = RLine(J, B0, D0);
    obs->push_back(o);
  };
  const std::vector<int32_t> trial = {30, 60, 90};
  for (int32_t J : trial)
    add(J, true);
  for (int32_t J = 0; J < 20; ++J)
    add(J, false);
  TDoubleArray x;
  for (int32_t J = 0; J <= 100; ++J)
    x.push_back(RLine(J, TrueB, TrueD));
  for (int32_t J : trial)
    for (int32_t k = 1; k < 100; ++k)
      x.push_back(RLine(J, TrueB, TrueD) + 0.0009 * (k - 50) + 0.0003);
  std::sort(x.begin(), x.end());
  fitter->SetPeaks(x, {}, TDoubleArray(x.size(), 1.0), {});
  fitter->SetParameter(TAutoFitter::pSearchWindow, 0.065);
  fitter->SetAcceptanceWindow(0.0002);
  fitter->SetObservations(obs, true);
  fitter->ComputeSearchRange();
  OVWork::StartWorkers(8);

  TAutoFitForm form;
  form.show();
  form.SetBaseNode(model.Mix.get());
  form.ShowItem(fitter);
  QApplication::processEvents();
  // The longest stretch without a turn of the event loop.
  using TClock = std::chrono::steady_clock;
  TClock::time_point last = TClock::now();
  double maxGap = 0;
  QTimer tick;
  tick.setInterval(50);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const TClock::time_point now = TClock::now();
    maxGap = std::max(maxGap, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  });
  if (window) {
    CommandLine::InstallWaitGUI();
    tick.start();
  }
  double seconds = 0;
  for (auto _ : state) {
    last = TClock::now();
    const auto t0 = TClock::now();
    std::unique_ptr<Exception> e;
    if (window) {
      // From a handler of the running event loop, as the button runs it.
      QEventLoop loop;
      QTimer::singleShot(0, [&] {
        fitter->Search(0, 1, e, [&](bool) { form.UpdateStatus(-1); });
        loop.quit();
      });
      loop.exec();
    } else {
      fitter->Search(0, 1, e, {});
    }
    seconds = std::chrono::duration<double>(TClock::now() - t0).count();
    state.SetIterationTime(seconds);
  }
  if (window) {
    tick.stop();
    CommandLine::UninstallWaitGUI();
    state.counters["max_event_gap_ms"] = maxGap;
  }
  OVWork::StartWorkers(0);
  state.counters["trials"] = double(fitter->NPossibleTrials);
  state.counters["trials_per_second"] = double(fitter->NPossibleTrials) / seconds;
}
BENCHMARK(BM_AutoFitWindowSearch)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
