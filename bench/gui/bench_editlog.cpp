// Typing into a big editable log: 10^4 characters through key events into
// a shown editable log of 10^3 and of 10^5 lines (goal: under 30 us a key,
// the same for both sizes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <QApplication>
#include <QKeyEvent>

#include "bench/gui/BenchApp.h"
#include "wutils/gui/EditLog.h"

namespace {

void BM_EditLogTyping(benchmark::State& state) {
  BenchApp();
  const int lines = int(state.range(0));
  constexpr int kKeys = 10'000;
  TEditLog log;
  log.SetMaxLines(0);
  log.resize(800, 600);
  log.show();
  log.BeginUpdate();
  for (int i = 0; i < lines; ++i)
    log.Lines().Add("line " + std::to_string(i) + " of the text, with some words after the number");
  log.EndUpdate();
  (void)log.grab();
  log.setFocus();
  QApplication::processEvents();
  double perKey = 0;
  for (auto _ : state) {
    log.Selection().ChangeCaretPos(10, lines / 2, false);
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < kKeys; ++k) {
      const char c = char('a' + k % 26);
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A + k % 26, Qt::NoModifier, QString(QChar(c)));
      QApplication::sendEvent(&log, &press);
      if (k % 80 == 79) {
        QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(&log, &ret);
      }
      // The paints a person would see, now and then.
      if (k % 500 == 0) QApplication::processEvents();
    }
    QApplication::processEvents();
    perKey = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                 .count() /
             kKeys;
    state.PauseTiming();
    while (log.Lines().CanUndo())
      log.Lines().Undo();
    state.ResumeTiming();
  }
  state.counters["us_per_key"] = perKey;
}
BENCHMARK(BM_EditLogTyping)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
