// Cost of a timing section pair on an inner loop, of handing many empty
// jobs to the worker pool, of handing compute-once results to it the way the
// engine does (many Make(false), then Make(true) on each), and of the
// allocation counting: new/delete with counting off should cost what
// malloc/free cost.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "orvante/engine/Interlock.h"
#include "utils/Profile.h"
#include "utils/Worker.h"

namespace {

class TEmptyWorker : public TWorkerThread {
public:
  using TWorkerThread::TWorkerThread;
  static TWorkerThread* Create(int32_t index, TextChannel& log) {
    return new TEmptyWorker(index, log);
  }

protected:
  void DoWork() override {}
};

void BM_TStartTEnd(benchmark::State& state) {
  static Profile::TSectionName s("Bench Section");
  for (auto _ : state) {
    Profile::TStart(s);
    Profile::TEnd(s);
  }
}
BENCHMARK(BM_TStartTEnd);

void BM_EmptyJobs(benchmark::State& state) {
  Worker::StartWorkers(int32_t(state.range(0)), &TEmptyWorker::Create);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      TWorkerThread* w = Worker::FindWorkerWait();
      if (!w) break;
      w->StartWork();
    }
    Worker::WaitNoBusyWorkers({}, 1000);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  Worker::StartWorkers(0);
}
BENCHMARK(BM_EmptyJobs)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

class TEmptyResult : public TInterlockedComponent {
public:
  ~TEmptyResult() override { WaitFor(); }
  bool Made = false;

protected:
  void DoMake(uintptr_t) override { Made = true; }
  bool HasCorrectAttributes(uintptr_t) override { return Made; }
};

// Hand-outs per second: every component goes to a worker and is then
// waited for; the components are new each round so none is made already.
void BM_InterlockedHandOuts(benchmark::State& state) {
  constexpr int kComponents = 2000;
  Interlock::Init();
  Worker::StartWorkers(int32_t(state.range(0)), &TInterlockedWorker::Create);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<TEmptyResult>> cs;
    for (int i = 0; i < kComponents; ++i)
      cs.push_back(std::make_unique<TEmptyResult>());
    state.ResumeTiming();
    for (auto& c : cs)
      c->Make(false, 1);
    for (auto& c : cs)
      c->Make(true, 1);
    state.PauseTiming();
    cs.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kComponents);
  Worker::StartWorkers(0);
}
BENCHMARK(BM_InterlockedHandOuts)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MallocFree(benchmark::State& state) {
  for (auto _ : state) {
    void* p = std::malloc(32);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(BM_MallocFree);

// Argument: counting on (1) or off (0).
void BM_NewDelete(benchmark::State& state) {
  Profile::SetTrackMemory(state.range(0) != 0);
  for (auto _ : state) {
    auto* p = new char[32];
    benchmark::DoNotOptimize(p);
    delete[] p;
  }
  Profile::SetTrackMemory(false);
}
BENCHMARK(BM_NewDelete)->Arg(0)->Arg(1);

} // namespace
