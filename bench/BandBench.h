// The timed line list of one molecule's band for the band benchmarks: the
// caches are cleared and fixed up outside the clock, only the line
// generation is timed; counters "lines" (per run) and "lines/s".
#pragma once

#include <benchmark/benchmark.h>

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
template <class TModel> void TimeBandLineList(benchmark::State& state, TModel& m) {
  Worker::StartWorkers(int32_t(state.range(0)), &TInterlockedWorker::Create);
  TSimulation* sim = m.Mix->GetSimulation(0);
  int64_t lines = 0;
  double wall = 0;
  for (auto _ : state) {
    m.Mix->ClearCache(true);
    (void)m.Mix->FixupProperties();
    TLineList list(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> e;
    const auto t0 = std::chrono::steady_clock::now();
    m.Mol->AddToSpectrum(&list, e, sim);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    lines += list.NLines;
  }
  state.counters["lines"] = double(lines) / double(std::max<int64_t>(state.iterations(), 1));
  state.counters["lines/s"] = wall > 0 ? double(lines) / wall : 0.0;
  m.Mix->ClearCache(true);
  Worker::StartWorkers(0);
}
