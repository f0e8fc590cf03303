// The search and replace of the editable log on a big log: a forward and a
// backward search for a 12-byte pattern absent from 10^6 lines of 80 bytes
// (goal: at least 200 MB/s forward), and Replace All of 10^4 occurrences in
// that log as one undo group (goal: under 0.5 s).
#include <benchmark/benchmark.h>

#include <string>

#include "utils/SrchStrs.h"
#include "wutils/gui/EditOps.h"

namespace {

constexpr int kLines = 1'000'000;
const char* const kPattern = "hyperfinexqq";

// Words of a line list, 80 bytes a line; every 100th line holds the
// pattern when asked.
std::string Line80(int i, bool withPattern) {
  static const char* const words[] = {"energy", "level", "state",  "band",   "line", "width",
                                      "J=12",   "K=3",   "v=0",    "-1.25",  "obs",  "calc",
                                      "o-c",    "0.003", "weight", "sigma+", "pi",   "delta"};
  std::string s;
  unsigned h = unsigned(i) * 2654435761u;
  if (withPattern && i % 100 == 0) s = std::string(kPattern) + " ";
  while (s.size() < 80) {
    h = h * 1103515245u + 12345u;
    s += words[(h >> 16) % (sizeof words / sizeof *words)];
    s += ' ';
  }
  s.resize(80);
  return s;
}

TLogStringList& BigLog(bool withPattern) {
  static TLogStringList plain, marked;
  TLogStringList& l = withPattern ? marked : plain;
  if (l.Count() == 0) {
    l.BeginUpdate();
    for (int i = 0; i < kLines; ++i)
      l.Add(Line80(i, withPattern));
    l.EndUpdate();
  }
  return l;
}

void BM_LogSearchForward(benchmark::State& state) {
  const TLogStringList& lines = BigLog(false);
  const EditOps::TLogLineSource source(lines);
  for (auto _ : state) {
    SrchStrs::TPos p{0, 0};
    SrchStrs::TFoundRect r;
    const bool found = SrchStrs::SearchStrings(source, p, {TFindOption::frDown}, kPattern, r);
    if (found) state.SkipWithError("the pattern is in the text");
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kLines * 81);
}
BENCHMARK(BM_LogSearchForward)->Unit(benchmark::kMillisecond);

void BM_LogSearchBackward(benchmark::State& state) {
  const TLogStringList& lines = BigLog(false);
  const EditOps::TLogLineSource source(lines);
  for (auto _ : state) {
    SrchStrs::TPos p{0, kLines};
    SrchStrs::TFoundRect r;
    const bool found = SrchStrs::SearchStrings(source, p, {}, kPattern, r);
    if (found) state.SkipWithError("the pattern is in the text");
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kLines * 81);
}
BENCHMARK(BM_LogSearchBackward)->Unit(benchmark::kMillisecond);

void BM_LogReplaceAll(benchmark::State& state) {
  const TLogStringList& source = BigLog(true);
  int32_t replaced = 0, groups = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TLogStringList lines;
    lines.BeginUpdate();
    for (int i = 0; i < source.Count(); ++i)
      lines.Add(source.At(i));
    lines.EndUpdate();
    lines.SetRecordUndo(true);
    int32_t tabs = 8;
    TLogSelection sel(lines, tabs);
    TEditOps ops(lines, sel, tabs);
    state.ResumeTiming();
    replaced = ops.Replace(kPattern, "hfs", {TFindOption::frDown, TFindOption::frReplaceAll});
    state.PauseTiming();
    groups = 0;
    while (lines.CanUndo()) {
      lines.Undo();
      ++groups;
    }
    state.ResumeTiming();
  }
  state.counters["replaced"] = replaced;
  state.counters["undo_groups"] = groups;
}
BENCHMARK(BM_LogReplaceAll)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
