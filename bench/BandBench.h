// The timed line list of one molecule's band for the band benchmarks: the
// caches are cleared and fixed up outside the clock, only the line
// generation is timed; counters "lines" (per run) and "lines/s", and the
// CPU time against the wall time: of the whole process ("cpu/wall", at most
// the workers' count when nothing else runs on the machine) and of the
// calling thread ("main cpu/wall", its serial share), and the time the
// process's threads were ready to run but waited for a processor
// ("runq/wall", from the scheduler's counts): a ratio of eight workers to
// one below eight with a large "runq/wall" is a machine busy with other
// work, not a serial part.
#pragma once

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "orvante/engine/Interlock.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "utils/Worker.h"

// Model: any band fixture with the mixture `Mix` and the molecule `Mol`.
// Runs on state.range(0) job workers.
inline double BandCpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Seconds the process's threads have waited on a run queue (the second
// field of each thread's schedstat); 0 where the kernel does not count it.
inline double BandRunQueueSeconds() {
  double ns = 0;
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(t.path() / "schedstat");
    double run = 0, wait = 0;
    if (in >> run >> wait) ns += wait;
  }
  return 1e-9 * ns;
}

template <class TModel> void TimeBandLineList(benchmark::State& state, TModel& m) {
  Worker::StartWorkers(int32_t(state.range(0)), &TInterlockedWorker::Create);
  TSimulation* sim = m.Mix->GetSimulation(0);
  int64_t lines = 0;
  double wall = 0, cpu = 0, mainCpu = 0, runq = 0;
  for (auto _ : state) {
    m.Mix->ClearCache(true);
    (void)m.Mix->FixupProperties();
    TLineList list(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> e;
    const double p0 = BandCpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double m0 = BandCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double q0 = BandRunQueueSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    m.Mol->AddToSpectrum(&list, e, sim);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    mainCpu += BandCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - m0;
    cpu += BandCpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0;
    runq += BandRunQueueSeconds() - q0;
    lines += list.NLines;
  }
  state.counters["lines"] = double(lines) / double(std::max<int64_t>(state.iterations(), 1));
  state.counters["lines/s"] = wall > 0 ? double(lines) / wall : 0.0;
  state.counters["cpu/wall"] = wall > 0 ? cpu / wall : 0.0;
  state.counters["main cpu/wall"] = wall > 0 ? mainCpu / wall : 0.0;
  state.counters["runq/wall"] = wall > 0 ? runq / wall : 0.0;
  m.Mix->ClearCache(true);
  Worker::StartWorkers(0);
}
