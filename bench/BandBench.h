// The timed line list of one molecule's band for the band benchmarks: the
// caches are cleared and fixed up outside the clock, only the line
// generation is timed; counters "lines" (per run) and "lines/s", and the
// CPU time against the wall time: of the whole process ("cpu/wall", at most
// the workers' count when nothing else runs on the machine) and of the
// calling thread ("main cpu/wall", its serial share), and the time the
// process's threads were ready to run but waited for a processor
// ("runq/wall", from the scheduler's counts): a ratio of eight workers to
// one below eight with a large "runq/wall" is a machine busy with other
// work, not a serial part. What the threads neither ran nor waited to run
// for is the time they had nothing to do, whatever the machine's load:
// "idle/wall" of the workers together (0 when every worker always had a job)
// and "main idle/wall" of the calling thread (waiting for the workers).
#pragma once

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <unistd.h>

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

// The scheduler's counts of the process's threads (seconds): time run and
// time waited on a run queue, of the calling thread and of the pool's
// workers (the threads named "Worker ..."); 0 where the kernel does not
// count them.
struct TBandThreadTimes {
  double MainRun = 0, MainWait = 0, WorkerRun = 0, WorkerWait = 0;
  int32_t Workers = 0;
};

inline TBandThreadTimes BandThreadTimes() {
  TBandThreadTimes t;
  const std::string self = std::to_string(gettid());
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    double run = 0, wait = 0;
    if (!(in >> run >> wait)) continue;
    if (task.path().filename() == self) {
      t.MainRun += 1e-9 * run;
      t.MainWait += 1e-9 * wait;
    } else {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      if (!(comm >> name) || name != "Worker") continue;
      t.WorkerRun += 1e-9 * run;
      t.WorkerWait += 1e-9 * wait;
      ++t.Workers;
    }
  }
  return t;
}

// The clocks of timed runs, summed over the runs between Start and Stop:
// wall time, the process's and the calling thread's CPU time, and from the
// scheduler's counts the time the threads waited for a processor and the
// time they had nothing to do.
struct TBandClocks {
  double Wall = 0, Cpu = 0, MainCpu = 0, Runq = 0, Idle = 0, MainIdle = 0;
  void Start() {
    m_p0 = BandCpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    m_m0 = BandCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    m_s0 = BandThreadTimes();
    m_t0 = std::chrono::steady_clock::now();
  }
  // The run's wall time.
  double Stop() {
    const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_t0).count();
    const TBandThreadTimes s1 = BandThreadTimes();
    MainCpu += BandCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - m_m0;
    Cpu += BandCpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - m_p0;
    Wall += w;
    if (Worker::NWorkers() > 0)
      Idle +=
          std::max(0.0, double(std::min(m_s0.Workers, s1.Workers)) * w -
                            (s1.WorkerRun - m_s0.WorkerRun) - (s1.WorkerWait - m_s0.WorkerWait));
    MainIdle += std::max(0.0, w - (s1.MainRun - m_s0.MainRun) - (s1.MainWait - m_s0.MainWait));
    Runq += (s1.MainWait + s1.WorkerWait) - (m_s0.MainWait + m_s0.WorkerWait);
    return w;
  }
  void Report(benchmark::State& state) const {
    auto share = [&](double t) { return Wall > 0 ? t / Wall : 0.0; };
    state.counters["cpu/wall"] = share(Cpu);
    state.counters["main cpu/wall"] = share(MainCpu);
    state.counters["runq/wall"] = share(Runq);
    state.counters["idle/wall"] = share(Idle);
    state.counters["main idle/wall"] = share(MainIdle);
  }

private:
  double m_p0 = 0, m_m0 = 0;
  TBandThreadTimes m_s0;
  std::chrono::steady_clock::time_point m_t0;
};

// The timed runs, each from an empty cache; returns the lines of all runs.
template <class TModel>
int64_t TimedBandRuns(benchmark::State& state, TModel& m, TSimulation* sim, TBandClocks& clocks) {
  int64_t lines = 0;
  for (auto _ : state) {
    m.Mix->ClearCache(true);
    (void)m.Mix->FixupProperties();
    TLineList list(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> e;
    clocks.Start();
    m.Mol->AddToSpectrum(&list, e, sim);
    clocks.Stop();
    lines += list.NLines;
  }
  return lines;
}

template <class TModel> void TimeBandLineList(benchmark::State& state, TModel& m) {
  Worker::StartWorkers(int32_t(state.range(0)), &TInterlockedWorker::Create);
  TSimulation* sim = m.Mix->GetSimulation(0);
  TBandClocks clocks;
  const int64_t lines = TimedBandRuns(state, m, sim, clocks);
  state.counters["lines"] = double(lines) / double(std::max<int64_t>(state.iterations(), 1));
  state.counters["lines/s"] = clocks.Wall > 0 ? double(lines) / clocks.Wall : 0.0;
  clocks.Report(state);
  m.Mix->ClearCache(true);
  Worker::StartWorkers(0);
}
