// A HITRAN list at database sizes: records of the 160-character layout for
// a few bands (J to 100, levels shared between lines as in a real band),
// imported as a model with the fix-up's level building (goal: 100 MB/s or
// more on one core), the memory per entry, and one simulation of the list.
// The record count is the benchmark argument (10^7 for the full figure:
// `bench_import --benchmark_filter=BM_ImportHitranModel/10000000`).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <memory>
#include <string>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/import/ExternalList.h"
#include "orvante/import/Hitran.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"

namespace {

void Startup() {
  static bool done = false;
  if (done) return;
  done = true;
  Startup::InitOrvante();
}

// n records: bands v' <- v" of one molecule, R and P lines up to J" = 100.
std::string Records(int64_t n) {
  std::string text;
  text.reserve(size_t(n) * 162);
  char rec[200];
  int64_t made = 0;
  for (int band = 0; made < n; ++band) {
    // A hundred vibrational levels; later bands repeat their lines, which
    // the level building merges as it merges real shared levels.
    const int v1 = band % 100 + 1, v0 = v1 - 1;
    const double nu0 = 1000 + 400.0 * v1, B0 = 1.93 - 0.017 * v0, B1 = 1.93 - 0.017 * v1;
    char gu[16], gl[16];
    std::snprintf(gu, sizeof gu, "%d", v1);
    std::snprintf(gl, sizeof gl, "%d", v0);
    for (int J = 0; J <= 100 && made < n; ++J)
      for (int d : {1, -1}) {
        const int Ju = J + d;
        if (Ju < 0 || made >= n) continue;
        const double E = B0 * J * (J + 1);
        std::snprintf(rec, sizeof rec,
                      " 51%12.6f%10.3E%10.3E%5.3f%5.3f%10.4f%4.2f%8.5f%15s%15s%-15s     %c%3d  "
                      "    344444             %7.1f%7.1f\n",
                      nu0 + B1 * Ju * (Ju + 1) - E, 1e-20 * (J + 1), 30.0, 0.05, 0.06, E, 0.75,
                      -0.001, gu, gl, "", d > 0 ? 'R' : 'P', J, 2.0 * Ju + 1, 2.0 * J + 1);
        text += rec;
        ++made;
      }
  }
  return text;
}

void BM_ImportHitranModel(benchmark::State& state) {
  Startup();
  const std::string text = Records(state.range(0));
  int64_t entries = 0, bytesPerEntry = 0;
  for (auto _ : state) {
    // The text's copy into the stream is made outside the clock and before
    // the memory count: a file is read, not copied whole.
    state.PauseTiming();
    TMemoryStream ms(text);
    const int64_t before = int64_t(mallinfo2().uordblks + mallinfo2().hblkhd);
    state.ResumeTiming();
    TTextStream ts(&ms);
    std::unique_ptr<TMixture> mix = Hitran::ImportHITRANFile(ts);
    state.PauseTiming();
    entries = 0;
    for (int32_t s = 0; TSpecies* sp = mix->GetSpecies(s); ++s)
      for (int32_t i = 0; i < sp->Count(); ++i)
        if (auto* m = dynamic_cast<THITRANMolecule*>(sp->GetItem(i))) entries += m->EntryCount();
    bytesPerEntry =
        entries ? (int64_t(mallinfo2().uordblks + mallinfo2().hblkhd) - before) / entries : 0;
    mix.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["entries"] = double(entries);
  state.counters["bytes/entry"] = double(bytesPerEntry);
}
BENCHMARK(BM_ImportHitranModel)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond);

void BM_SimulateHitranModel(benchmark::State& state) {
  Startup();
  const std::string text = Records(state.range(0));
  TMemoryStream ms(text);
  TTextStream ts(&ms);
  std::unique_ptr<TMixture> mix = Hitran::ImportHITRANFile(ts);
  TSimulation* sim = mix->GetSimulation(0);
  sim->SetParameter(TSimulation::pTemperature, 1000);
  auto* mol = dynamic_cast<THITRANMolecule*>(mix->GetSpecies(0)->GetItem(0));
  int64_t lines = 0;
  for (auto _ : state) {
    TLineList list(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> e;
    mol->AddToSpectrum(&list, e, sim);
    lines += list.NLines;
  }
  state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimulateHitranModel)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
