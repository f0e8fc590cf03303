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
// The eight-worker run also reports "copies ceiling": what eight copies of
// the serial run, each in a process of its own, reach together against one
// copy alone on the same machine.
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
#include <vector>

#include <sys/wait.h>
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

// One run from an empty cache, `start` and `stop` called just around the
// line making (the list is freed after `stop`); returns its lines.
template <class TModel, class TStart, class TStop>
int64_t BandRun(TModel& m, TSimulation* sim, TResonanceUnits units, TStart&& start, TStop&& stop) {
  m.Mix->ClearCache(true);
  (void)m.Mix->FixupProperties();
  TLineList list(units, false);
  std::unique_ptr<Exception> e;
  start();
  m.Mol->AddToSpectrum(&list, e, sim);
  stop();
  return list.NLines;
}

// The timed runs, each from an empty cache; returns the lines of all runs.
template <class TModel>
int64_t TimedBandRuns(benchmark::State& state, TModel& m, TSimulation* sim, TBandClocks& clocks) {
  int64_t lines = 0;
  for (auto _ : state)
    lines += BandRun(
        m, sim, TResonanceUnits::cm1, [&] { clocks.Start(); }, [&] { clocks.Stop(); });
  return lines;
}

// Seconds of the serial run in each of `copies` processes let go together,
// the best of two runs after one that faults in the copy's pages; empty
// when a process could not be made or its run failed. Called with no
// workers running: a copy is one thread.
template <class TModel>
std::vector<double> SerialCopiesSeconds(TModel& m, TSimulation* sim, int32_t copies,
                                        TResonanceUnits units) {
  int go[2], out[2];
  if (pipe(go) != 0) return {};
  if (pipe(out) != 0) {
    close(go[0]);
    close(go[1]);
    return {};
  }
  std::vector<pid_t> copiesMade;
  for (int32_t k = 0; k < copies; ++k) {
    const pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      close(go[1]);
      close(out[0]);
      char c;
      (void)!read(go[0], &c, 1); // returns when the parent lets every copy go
      double best = 1e30;
      try {
        for (int32_t r = 0; r < 3; ++r) {
          std::chrono::steady_clock::time_point t0, t1;
          BandRun(
              m, sim, units, [&] { t0 = std::chrono::steady_clock::now(); },
              [&] { t1 = std::chrono::steady_clock::now(); });
          if (r > 0) best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
        }
        (void)!write(out[1], &best, sizeof best);
      } catch (...) {
      }
      _exit(0);
    }
    copiesMade.push_back(pid);
  }
  close(go[0]);
  close(out[1]);
  close(go[1]); // every copy starts now
  std::vector<double> seconds;
  double t;
  while (read(out[0], &t, sizeof t) == ssize_t(sizeof t))
    seconds.push_back(t);
  close(out[0]);
  for (pid_t pid : copiesMade)
    waitpid(pid, nullptr, 0);
  if (seconds.size() != size_t(copies)) seconds.clear();
  return seconds;
}

// The machine's own ceiling for the ratio of eight workers to one: eight
// copies of the serial run at once, each a process of its own, against one
// copy alone (8 x alone / the median copy). Cores that share caches, memory
// bandwidth and a power budget run eight copies of the same work slower
// than one; no division of the work over eight workers gets past that
// figure on the machine. 0 when it could not be measured.
template <class TModel>
double SerialCopiesCeiling(TModel& m, TSimulation* sim, TResonanceUnits units) {
  // The copy alone at its best of three processes, as the copies together
  // are taken at their median: one slow run alone would raise the ceiling.
  double alone = 0;
  for (int32_t k = 0; k < 3; ++k) {
    const std::vector<double> one = SerialCopiesSeconds(m, sim, 1, units);
    if (one.empty()) return 0;
    alone = k == 0 ? one[0] : std::min(alone, one[0]);
  }
  std::vector<double> eight = SerialCopiesSeconds(m, sim, 8, units);
  if (eight.empty()) return 0;
  std::nth_element(eight.begin(), eight.begin() + 4, eight.end());
  return 8 * alone / eight[4];
}

// The ceiling as the counter "copies ceiling" of the eight-worker run.
template <class TModel>
void ReportCopiesCeiling(benchmark::State& state, int32_t workers, TModel& m, TSimulation* sim,
                         TResonanceUnits units = TResonanceUnits::cm1) {
  if (workers == 8 && Worker::NWorkers() == 0)
    state.counters["copies ceiling"] = SerialCopiesCeiling(m, sim, units);
}

template <class TModel> void TimeBandLineList(benchmark::State& state, TModel& m) {
  ReportCopiesCeiling(state, int32_t(state.range(0)), m, m.Mix->GetSimulation(0));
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
