// The lines window's model at 10^5 shown lines. BM_LinesWindowPick: ten new
// lines picked against the whole list with duplicates discarded (each shown
// name made once per pick). BM_LinesWindowRestore: a project's element of
// 10^5 lines read back into the model (the line text parsed and the first
// drawing of all rows). Lines without blocks keep their strengths, so the
// pick measures the selection and the duplicate search only.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "bench/LinesBench.h"
#include "orvante/app/LinesModel.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/fit/LineNoForm.h"

namespace {

using LinesBench::Line;
using LinesBench::NLines;

const TLines& Shown() {
  static TLines lines = [] {
    Startup::InitOrvante();
    TLines l;
    std::mt19937 rng(84);
    for (int32_t i = 0; i < NLines; ++i)
      l.AddLine(Line(i, rng));
    return l;
  }();
  return lines;
}

void BM_LinesWindowPick(benchmark::State& state) {
  std::mt19937 rng(1);
  for (auto _ : state) {
    state.PauseTiming();
    TLinesModel m;
    m.Lines = Shown();
    m.RedrawAll();
    // Five new lines and five already shown.
    for (int32_t k = 0; k < 10; ++k) {
      TLineW w = k % 2 ? m.Lines[k * 997] : Line(NLines + k, rng);
      m.Lines.AddLine(w);
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(m.ShowNewLines(nullptr, true, true, true));
  }
}
BENCHMARK(BM_LinesWindowPick)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LinesWindowRestore(benchmark::State& state) {
  const std::string text = Shown().ToString();
  for (auto _ : state) {
    TLineNoForm* f = TMNode::New<TLineNoForm>(nullptr);
    f->Lines.AddFromString(text, TQuantumNumberFormat::qftJ);
    TLinesModel m;
    m.LoadFrom(*f);
    benchmark::DoNotOptimize(m.NLines());
    delete f;
  }
}
BENCHMARK(BM_LinesWindowRestore)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
