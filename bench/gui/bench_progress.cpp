// What the progress window costs a calculation that reports every item on
// the GUI thread: the same loop with the window installed and shown (five
// refreshes a second) against no view and no protocol calls at all, one
// report that does not refresh, and one refresh with its event processing
// and repaint. Goals: within 1 % of the bare loop, under 30 ns a report,
// under 2 ms a refresh.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "bench/gui/BenchApp.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Progress.h"
#include "orvante/gui/ProgressForm.h"

namespace {

// A fixed arithmetic kernel of about 10 microseconds, one out-of-line copy
// for every loop so that they all run the same code.
[[gnu::noinline]] double Item(double x) {
  for (int k = 0; k < 9000; ++k)
    x = x * 0.999999999 + 1e-9;
  return x;
}

void BM_ProgressLoopBare(benchmark::State& state) {
  BenchApp();
  const int32_t kItems = int32_t(state.range(0));
  double x = 1;
  for (auto _ : state) {
    for (int32_t i = 0; i < kItems; ++i)
      x = Item(x);
    benchmark::DoNotOptimize(x);
  }
  state.counters["s_per_item"] = benchmark::Counter(
      double(kItems), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProgressLoopBare)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_ProgressLoopWithWindow(benchmark::State& state) {
  BenchApp();
  const int32_t kItems = int32_t(state.range(0));
  const Progress::TView previous = ProgressForm::Install();
  // Counts the refreshes, so a report that refreshes too often shows.
  int64_t refreshes = 0;
  const Progress::TView window = Progress::GetView();
  Progress::SetView({[&](const std::string& a, const std::string& b, int32_t t, int32_t p) {
                       ++refreshes;
                       window.Refresh(a, b, t, p);
                     },
                     window.Hide});
  double x = 1;
  for (auto _ : state) {
    Progress::TStage outer("Simulating Spectrum", 2);
    Progress::TStage inner("Derivatives", kItems);
    for (int32_t i = 0; i < kItems; ++i) {
      Progress::SetProgress(i, -1, true);
      x = Item(x);
    }
    benchmark::DoNotOptimize(x);
  }
  state.counters["refreshes"] = double(refreshes);
  ProgressForm::Uninstall(previous);
}
BENCHMARK(BM_ProgressLoopWithWindow)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The same reports with no view installed: what the protocol itself costs.
void BM_ProgressLoopNoView(benchmark::State& state) {
  BenchApp();
  const int32_t kItems = int32_t(state.range(0));
  const Progress::TView previous = Progress::GetView();
  Progress::SetView({});
  double x = 1;
  for (auto _ : state) {
    Progress::TStage outer("Simulating Spectrum", 2);
    Progress::TStage inner("Derivatives", kItems);
    for (int32_t i = 0; i < kItems; ++i) {
      Progress::SetProgress(i, -1, true);
      x = Item(x);
    }
    benchmark::DoNotOptimize(x);
  }
  Progress::SetView(previous);
}
BENCHMARK(BM_ProgressLoopNoView)
    ->Arg(100000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// Reports that fall between refreshes: the stage is reopened before the
// first second is over, so none of them refreshes.
void BM_SetProgressNoRefresh(benchmark::State& state) {
  BenchApp();
  const Progress::TView previous = ProgressForm::Install();
  constexpr int32_t kCalls = 1000000;
  for (auto _ : state) {
    Progress::TStage stage("Simulating Spectrum", kCalls);
    for (int32_t i = 0; i < kCalls; ++i)
      Progress::SetProgress(i, -1, true);
  }
  state.counters["s_per_call"] = benchmark::Counter(
      double(kCalls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  ProgressForm::Uninstall(previous);
}
BENCHMARK(BM_SetProgressNoRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProgressRefresh(benchmark::State& state) {
  BenchApp();
  TProgressForm* form = ProgressForm::Instance();
  int32_t position = 0;
  for (auto _ : state) {
    form->Refresh("Derivatives", "Simulating Spectrum", 1000000, position);
    position = (position + 997) % 1000000;
  }
  form->HideProgress();
}
BENCHMARK(BM_ProgressRefresh)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
