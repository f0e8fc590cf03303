// What the log control costs the program's output: 10^5 lines of 80
// characters through the thread log bound to a shown log with the rate
// limit, from the main thread (time per line, repaints per 10 ms, bytes
// per stored line) and from a worker thread whose lines the main thread
// takes while it processes events (the longest stretch without event
// processing); and the paint of a full pane over 700,000 lines. Goals:
// under 3 us a line, at most one repaint per 10 ms, under 50 ms without
// events, under 5 ms a paint whatever the line count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <string>
#include <thread>

#include <QApplication>
#include <QPixmap>

#include "bench/gui/BenchApp.h"
#include "utils/Sync.h"
#include "utils/TextAssign.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"
#include "wutils/gui/Log.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string Line80(int i) {
  std::string s = "line " + std::to_string(i) + " ";
  while (s.size() < 80)
    s += char('a' + s.size() % 26);
  return s;
}

struct TShown {
  TLog log;
  TShown() {
    log.resize(640, 480);
    log.SetRecordUndo(false);
    log.SetMaxLines(700000);
    log.RateLimit = true;
    log.show();
    (void)log.grab();
    QApplication::processEvents();
  }
};

size_t HeapInUse() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

void BM_LogAppendMainThread(benchmark::State& state) {
  BenchApp();
  constexpr int kLines = 100000;
  double perLine = 0, repaintsPer10ms = 0, bytesPerLine = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TShown t;
    TextChannel& channel = Worker::Log();
    TextAssign::AssignStrings(channel, t.log.Lines());
    channel.Rewrite();
    const size_t heap = HeapInUse();
    const int64_t repaints = t.log.Stats.Paints;
    state.ResumeTiming();
    const auto start = SteadyClock::now();
    for (int i = 0; i < kLines; ++i)
      channel.WriteLn(Line80(i));
    channel.Flush();
    t.log.ShowPendingUpdates();
    QApplication::processEvents();
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    state.PauseTiming();
    perLine = seconds / kLines;
    repaintsPer10ms = double(t.log.Stats.Paints - repaints) / std::max(seconds / 0.01, 1.0);
    bytesPerLine = double(HeapInUse() - heap) / kLines;
    channel.Close();
    TextFile::AssignStdOut(channel);
    state.ResumeTiming();
  }
  state.counters["us_per_line"] = perLine * 1e6;
  state.counters["repaints_per_10ms"] = repaintsPer10ms;
  state.counters["bytes_per_line"] = bytesPerLine;
}
BENCHMARK(BM_LogAppendMainThread)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LogAppendFromWorker(benchmark::State& state) {
  BenchApp();
  constexpr int kLines = 100000;
  double perLine = 0, longestGapMs = 0, paintsPer10ms = 0;
  for (auto _ : state) {
    TShown t;
    const int64_t paints = t.log.Stats.Paints;
    TextChannel& main = Worker::Log();
    TextAssign::AssignStrings(main, t.log.Lines());
    main.Rewrite();
    std::atomic<bool> done = false;
    const auto start = SteadyClock::now();
    std::thread writer([&] {
      TextChannel own;
      TextAssign::AssignTextFile(own, main);
      own.Rewrite();
      for (int i = 0; i < kLines; ++i)
        own.WriteLn(Line80(i));
      own.Close();
      done = true;
    });
    // The main thread takes the worker's lines as they come and processes
    // events each millisecond, as the desktop's event loop does.
    auto last = SteadyClock::now();
    double gap = 0;
    while (!done) {
      Sync::ProcessMainThreadQueue();
      const auto now = SteadyClock::now();
      if (now - last < std::chrono::milliseconds(1)) continue;
      QApplication::processEvents();
      const auto after = SteadyClock::now();
      gap = std::max(gap, std::chrono::duration<double>(after - last).count());
      last = after;
    }
    writer.join();
    Sync::ProcessMainThreadQueue();
    t.log.ShowPendingUpdates();
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    perLine = seconds / kLines;
    paintsPer10ms = double(t.log.Stats.Paints - paints) / std::max(seconds / 0.01, 1.0);
    longestGapMs = gap * 1e3;
    if (t.log.Lines().Count() != kLines) state.SkipWithError("lines lost");
    main.Close();
    TextFile::AssignStdOut(main);
  }
  state.counters["us_per_line"] = perLine * 1e6;
  state.counters["longest_gap_ms"] = longestGapMs;
  state.counters["repaints_per_10ms"] = paintsPer10ms;
}
BENCHMARK(BM_LogAppendFromWorker)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_LogPaintFullPane(benchmark::State& state) {
  BenchApp();
  TShown t;
  t.log.SetMaxLines(0);
  const int32_t n = int32_t(state.range(0));
  t.log.BeginUpdate();
  for (int32_t i = 0; i < n; ++i)
    t.log.Lines().Add(Line80(i));
  t.log.EndUpdate();
  t.log.ShowPendingUpdates();
  (void)t.log.grab(); // measures the widest line once
  QPixmap target(t.log.size());
  for (auto _ : state) {
    t.log.render(&target);
    benchmark::DoNotOptimize(target);
  }
  state.counters["lines"] = n;
}
BENCHMARK(BM_LogPaintFullPane)->Arg(1000)->Arg(700000)->Unit(benchmark::kMillisecond);

} // namespace
