// The listing check of the earlier versions' format at the size of a large
// band: a 1Sigma - 1Sigma band to J = 480 imported from the old
// data format, against the listing made from its own line list. The check
// finds each line's levels and makes the line again, so its time per line
// is set beside that of making the line list (goal: no more).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "orvante/app/CheckLegacy.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/import/OrvanteImport.h"
#include "tests/LogCapture.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"

namespace {

constexpr int kJmax = 480; // the listing's three-column N limits J to 499

std::string Params(double B, double origin) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g 1e-6 0 0 0 0 0 0 %g", B, origin);
  std::string s = buf;
  for (int k = 9; k < 29; ++k)
    s += " 0";
  return s + " /\n";
}

struct TBand {
  TBand() {
    Startup::InitOrvante();
    const std::string file = "orvante\n2 " + std::to_string(kJmax) +
                             " 2 300 0 0 0 0 2000 -3 /\n0 0 0 0 0 1 1 /\n" + Params(1.9, 0) +
                             "0 0 0 0 0 /\n" + Params(1.7, 20000) + "0 0 0 1 /\n-99 /\n/\n/\n";
    TMemoryStream ms(file);
    TFreeFormatStream ts(&ms);
    Mix = OrvanteImport::ImportOrvanteFile(ts);
    (void)Mix->FixupProperties();
    std::unique_ptr<Exception> e;
    TLineList* list = Mix->GetSimulation(0)->MakeLineList(e);
    Listing = std::string(61, ' ') + "ransition Str\n";
    for (int32_t i = 0; list && i < list->NLines; ++i) {
      const TLine* l = list->GetPLine(i);
      const int Ju = l->Upper->J, Jl = l->Lower->J;
      const int pu = 1 - 2 * l->Upper->Symmetry, pl = 1 - 2 * l->Lower->Symmetry;
      char q[96];
      std::snprintf(q, sizeof q, "%4d  %6d  %2d%3d  %4d  %6d  %2d%3d   %c 1 1 %3d", Ju, 0, pu,
                    int(l->UpperIndex), Jl, 0, pl, int(l->LowerIndex), char('q' + (Ju - Jl) / 2),
                    Jl);
      std::string s = q;
      s.resize(58, ' ');
      char n[128];
      std::snprintf(n, sizeof n, "%12.4f%10.3e%12.4f%12.4f%10s%10.6f\n", l->Position,
                    Mix->GetSimulation(0)->LineIntensity(*l, Mix->GetEUnits(), e, 0),
                    l->Upper->GetEnergy(l->UpperIndex), l->Lower->GetEnergy(l->LowerIndex), "",
                    0.0);
      Listing += s + n;
      ++Lines;
    }
  }
  std::unique_ptr<TMixture> Mix;
  std::string Listing;
  int64_t Lines = 0;
};

TBand& Band() {
  static TBand b;
  return b;
}

void BM_LegacyCheck(benchmark::State& state) {
  TBand& b = Band();
  LogCapture log; // a failure line would be the check's, not the benchmark's
  int32_t tried = 0, failed = 0;
  for (auto _ : state) {
    tried = failed = 0;
    TMemoryStream ms(b.Listing);
    TTextStream ts(&ms);
    benchmark::DoNotOptimize(OrvanteImport::CheckOldOrvanteFile(b.Mix.get(), ts, tried, 1e-3,
                                                                failed, false, false, false));
  }
  state.counters["lines"] = double(tried);
  state.counters["failures"] = double(failed);
  state.counters["lines_per_s"] =
      benchmark::Counter(double(tried), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LegacyCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LegacyLineList(benchmark::State& state) {
  TBand& b = Band();
  int64_t n = 0;
  for (auto _ : state) {
    b.Mix->ClearCache(true);
    std::unique_ptr<Exception> e;
    TLineList* list = b.Mix->GetSimulation(0)->MakeLineList(e);
    n = list ? list->NLines : 0;
  }
  state.counters["lines"] = double(n);
  state.counters["lines_per_s"] =
      benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LegacyLineList)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
