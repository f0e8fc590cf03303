// Cost of a timing section pair on an inner loop, and of handing many empty
// jobs to the worker pool.
#include <benchmark/benchmark.h>

#include "utils/Profile.h"
#include "utils/Startup.h"
#include "utils/Worker.h"

namespace {

// DoWork is empty, so what BM_EmptyJobs measures is finding a worker, starting it and waiting for
// the pool.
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
  // The name is static and made ahead of the loop, so repeated calls of the benchmark share one
  // section and making it is not timed.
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
    // The wait is inside the timed loop, so an iteration covers finishing the jobs as well as
    // handing them out.
    Worker::WaitNoBusyWorkers({}, 1000);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  // The pool is set back to zero workers so that the next argument starts from the same state.
  Worker::StartWorkers(0);
}
BENCHMARK(BM_EmptyJobs)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  // Runs ahead of all benchmarks, which is why this program has its own main instead of
  // BENCHMARK_MAIN.
  Startup::InitUtils();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
