// The automatic assignment search on the test rotor. BM_AutoFitSearch: 10^6
// trials (three trial lines with 100 candidate peaks each, B and D floated,
// 20 check lines), serial (Arg 0) and on 8 workers (Arg 8); the counters are
// the trials per second as the report prints them, the share of the search
// spent calculating check lines and the allocations per trial.
// BM_AutoFitOrderRejects: the odometer with KeepOrder over four lines that
// share one window of 32 peaks, so that all but 3.4 % of the 1.05e6 trials
// fail the order test before any fit, on one worker.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/QuietLog.h"
#include "orvante/app/AutoFit.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/OVWork.h"
#include "orvante/fit/Fitter.h"
#include "orvante/fit/LineList.h"
#include "tests/orvante/RotorModel.h"
#include "utils/Profile.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"

namespace {

constexpr double TrueB = 2.0, TrueD = 1e-6;

double RLine(int32_t J, double B, double D) {
  const double k = J + 1;
  return 2 * B * k - 4 * D * k * k * k;
}

struct TBench {
  TBench() {
    Startup::InitOrvante();
    RigidRotor::Register();
    BenchLog::QuietWorkerLog();
    Model = std::make_unique<TRotorModel>();
    Model->Mol->SetSetting(TMolecule::sJmax, 2 * 120);
    Fitter = TMNode::New<TAutoFitter>(Model->Mix.get());
    Fitter->SetName("AutoFitter");
  }
  void AddLine(int32_t J, bool trial, double B, double D) {
    TObservation o;
    o.Clear();
    o.ObsType = TObsType::obLine;
    o.UpperManifold = o.LowerManifold = Model->Man;
    o.UpperJ = 2 * (J + 1);
    o.LowerJ = 2 * J;
    o.UpperSym = int8_t((J + 1) % 2);
    o.LowerSym = int8_t(J % 2);
    o.UpperNumber = o.LowerNumber = 1;
    o.Weight = trial ? -1 : LineList::CheckWeight;
    if (trial) o.Flags.Include(TObsFlag::ofTrial);
    o.Value = RLine(J, B, D);
    Obs->push_back(o);
  }
  // The sum over the thread rows of a section's clock total.
  static double SectionTotal(const char* name, int64_t* allocs = nullptr) {
    int slot = -1;
    for (int s = 0; s < Profile::SectionSlotCount(); ++s)
      if (Profile::SectionName(s) == name) slot = s;
    if (slot < 0) return 0;
    double total = 0;
    for (int r = 1; r < Profile::ThreadRowCount(); ++r) {
      const Profile::TMark m = Profile::GetMark(r, slot);
      total += double(m.Total);
      if (allocs) *allocs += m.Allocs;
    }
    return total;
  }
  std::unique_ptr<TRotorModel> Model;
  TAutoFitter* Fitter;
  TObservationArray Obs = std::make_shared<std::vector<TObservation>>();
};

void BM_AutoFitSearch(benchmark::State& state) {
  const int32_t workers = int32_t(state.range(0));
  TBench b;
  const double B0 = TrueB * (1 + 1e-4), D0 = TrueD * 1.01;
  b.Model->State->SetParameter(TRotorState::pB, B0);
  b.Model->State->SetParameter(TRotorState::pD, D0);
  b.Model->State->SetFloating(TRotorState::pB, true);
  b.Model->State->SetFloating(TRotorState::pD, true);
  b.Model->Fixup();
  const std::vector<int32_t> trial = {30, 60, 90};
  for (int32_t J : trial)
    b.AddLine(J, true, B0, D0);
  for (int32_t J = 0; J < 20; ++J)
    b.AddLine(J, false, B0, D0);
  // Each trial window: the true peak among 99 decoys spaced 0.0009 apart.
  TDoubleArray x;
  for (int32_t J = 0; J <= 100; ++J)
    x.push_back(RLine(J, TrueB, TrueD));
  for (int32_t J : trial)
    for (int32_t k = 1; k < 100; ++k)
      x.push_back(RLine(J, TrueB, TrueD) + 0.0009 * (k - 50) + 0.0003);
  std::sort(x.begin(), x.end());
  b.Fitter->SetPeaks(x, {}, TDoubleArray(x.size(), 1.0), {});
  b.Fitter->SetParameter(TAutoFitter::pSearchWindow, 0.065);
  b.Fitter->SetAcceptanceWindow(0.0002);
  b.Fitter->SetObservations(b.Obs, true);
  b.Fitter->ComputeSearchRange();
  OVWork::StartWorkers(workers);
  Profile::ClearTiming();
  // Counting allocations takes shared counters on every one: only serially.
  Profile::SetTrackMemory(workers == 0);
  double rate = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<Exception> e;
    b.Fitter->Search(0, 1, e, {});
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    rate = double(b.Fitter->NPossibleTrials) / s;
  }
  Profile::SetTrackMemory(false);
  int64_t allocs = 0;
  const double search = TBench::SectionTotal("Auto fit search", &allocs);
  const double check = TBench::SectionTotal("Test trial assignment");
  OVWork::StartWorkers(0);
  state.counters["trials"] = double(b.Fitter->NPossibleTrials);
  state.counters["trials_per_second"] = rate;
  state.counters["check_share"] = search > 0 ? check / search : 0;
  if (workers == 0)
    state.counters["allocs_per_trial"] = double(allocs) / double(b.Fitter->NPossibleTrials);
  for (int32_t k = 0; k < NAutoFitStatus; ++k)
    if (const int64_t n = b.Fitter->StatusCounts[size_t(k)].load(); n > 0 && k != 0)
      state.counters["status" + std::to_string(k)] = double(n);
  TTrials best = b.Fitter->SelectedTrials();
  state.counters["best_nOK"] = best.Trials.empty() ? -1 : best.Trials[0].nOK;
}
BENCHMARK(BM_AutoFitSearch)
    ->Arg(0)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_AutoFitOrderRejects(benchmark::State& state) {
  TBench b;
  b.Model->Fixup();
  // Four lines at one position; 32 peaks in their common window.
  for (int32_t i = 0; i < 4; ++i)
    b.AddLine(10, true, TrueB, TrueD);
  TDoubleArray x;
  const double c = RLine(10, TrueB, TrueD);
  for (int32_t k = 0; k < 32; ++k)
    x.push_back(c - 0.5 + k / 32.0);
  b.Fitter->SetPeaks(x, {}, {}, {});
  b.Fitter->SetFlag(TAutoFitter::sKeepOrder, true);
  b.Fitter->SetParameter(TAutoFitter::pSearchWindow, 0.6);
  b.Fitter->SetAcceptanceWindow(0.01);
  b.Fitter->SetObservations(b.Obs, true);
  b.Fitter->ComputeSearchRange();
  double rate = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<Exception> e;
    b.Fitter->Search(0, 1, e, {});
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    rate = double(b.Fitter->NPossibleTrials) / s;
  }
  state.counters["trials"] = double(b.Fitter->NPossibleTrials);
  state.counters["trials_per_second"] = rate;
  state.counters["order_failures"] =
      double(b.Fitter->StatusCounts[size_t(TAutoFitStatus::afOrder)].load());
}
BENCHMARK(BM_AutoFitOrderRejects)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
