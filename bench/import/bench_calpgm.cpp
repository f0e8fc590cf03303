// A variance file of SPFIT/SPCAT size: 20 vibrational states, 300 counted
// parameter lines and the 45150 values of their correlation matrix,
// imported as a model (goal: under 0.5 s in all). The time is also split
// into reading the lines, separating the states into manifolds and the
// correlation product, reported as counters.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/import/ImportCALPGM.h"
#include "tests/LogCapture.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"

namespace {

std::string VarFile() {
  // fifteen constants of the identifier table per state
  const int idis[] = {100, 200, 300, 2, 11, 20, 401, 410, 3, 12, 21, 30, 402, 411, 420};
  std::string t = "Bench, generated\n 300 1000 10 0 0 1e6 1 1\n";
  t += " 1 -20 0 99 0 1 1 1 -1 / s0\n";
  for (int s = 1; s < 20; ++s)
    t += Format(" 1 %d 0 99 0 1 1 1 %d / s%d\n", s, s < 19 ? -1 : 0, s);
  for (int s = 0; s < 20; ++s)
    for (int idi : idis)
      t += Format("%d %.6f 1e-4 / p\n", int64_t(idi) * 10000 + s * 100 + s, 1000.0 / (idi + 1));
  int col = 0;
  for (int r = 1; r <= 300; ++r) {
    for (int c = 1; c <= r; ++c) {
      t += Format(" %.6f", c == r ? 1.0 : 0.001 * ((r * 7 + c * 3) % 11 - 5));
      if (++col % 8 == 0) t += "\n";
    }
    t += "\n";
    col = 0;
  }
  return t;
}

void BM_ImportVar(benchmark::State& state) {
  static bool started = false;
  if (!started) Startup::InitOrvante(), started = true;
  const std::string text = VarFile();
  LogCapture log;
  double read = 0, separate = 0, corr = 0;
  for (auto _ : state) {
    TMemoryStream ms(text);
    TTextStream ts(&ms);
    auto mix = ImportCALPGM::ImportCALPGMFile(ts, false, true);
    benchmark::DoNotOptimize(mix.get());
    // a file the importer refused in part would time less work
    if (mix->Correlations()->Matrix.size() != 300 ||
        mix->Correlations()->Parameters.size() != 300) {
      state.SkipWithError("the correlation matrix was not read whole");
      break;
    }
    read += ImportCALPGM::LastImportTimes.Read;
    separate += ImportCALPGM::LastImportTimes.Separate;
    corr += ImportCALPGM::LastImportTimes.Correlations;
  }
  const double n = double(state.iterations());
  state.counters["read_s"] = read / n;
  state.counters["separate_s"] = separate / n;
  state.counters["correlations_s"] = corr / n;
}
BENCHMARK(BM_ImportVar)->Unit(benchmark::kMillisecond);

} // namespace
