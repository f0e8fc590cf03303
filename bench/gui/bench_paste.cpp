// Overlays > "Paste &Another" offscreen with a spectrum on the clipboard as
// text (10^3, 10^5 and 10^6 points): the time from the command to the drawn
// overlay ("to_drawn_s"; goal at 10^6 points: under 2 s).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <QApplication>
#include <QTimer>

#include "bench/gui/BenchApp.h"
#include "orvante/app/Main.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/MainForm.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"

namespace {

using Clock = std::chrono::steady_clock;

// Writes n rows of position and intensity as text. Positions step by 0.001, so four decimals keep
// them distinct: for 10^6 rows they run from 1000.0000 to 1999.9990.
std::string Spectrum(int32_t n) {
  std::string text;
  text.reserve(size_t(n) * 24);
  char row[64];
  for (int32_t i = 0; i < n; ++i) {
    const double x = 1000 + 1e-3 * i;
    const int len =
        std::snprintf(row, sizeof row, "%.4f %.5f\n", x, 1 + 0.5 * ((i * 7919) % 97) / 97.0);
    // snprintf returns the length without the terminating null, so only the row itself is
    // appended.
    text.append(row, size_t(len));
  }
  return text;
}

void BM_PasteSpectrumOverlay(benchmark::State& state) {
  BenchApp();
  const std::string text = Spectrum(int32_t(state.range(0)));
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installedPrompts(prompts);
  TGuiShell shell(nullptr);
  Global::TScopedShell installedShell(shell);
  Clipboard::SetClipboard(nullptr);
  double total = 0;
  int n = 0;
  for (auto _ : state) {
    TMainDocument document;
    TMainForm form(document);
    // The hook holds a reference to this iteration's form while the shell outlives it, so it has
    // to be cleared before the form is destroyed.
    shell.OnConsiderReplot = [&](bool a, bool b) { form.ConsiderReplot(a, b); };
    form.resize(1400, 900);
    form.show();
    QApplication::processEvents();
    {
      // The block ends the clipboard's open scope before the paste is triggered.
      Clipboard::TOpen open;
      Clipboard::Current().SetText(text);
    }
    double t = 0;
    // Queued here, the command runs only once exec() below starts the event loop. The exit call
    // ends that loop, and without it exec() would not return; t is set by then.
    QTimer::singleShot(0, [&] {
      const auto t0 = Clock::now();
      GuiCommand::Run([&] {
        form.Item("PasteAnotherItem")->trigger();
        // Replotting inside the timed command makes t cover the drawing as well as the paste.
        form.G()->ReplotNow();
      });
      t = std::chrono::duration<double>(Clock::now() - t0).count();
      QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    // A missing collection, a plot count other than one or another plot type all give null, which
    // is reported as an error.
    auto* pasted = document.Overlays() && document.Overlays()->NPlots() == 1
                       ? dynamic_cast<TExperimentalPlot*>(document.Overlays()->GetPlot(0))
                       : nullptr;
    if (!pasted || pasted->NPoints() != state.range(0))
      state.SkipWithError("the spectrum was not pasted whole");
    total += t;
    state.SetIterationTime(t);
    ++n;
    shell.OnConsiderReplot = nullptr;
    if (document.Overlays()) document.Overlays()->SetThisModified(false);
  }
  Clipboard::MemoryClipboard().Clear();
  // The mean over the iterations: runs of 1.2 s and 1.4 s give 1.3.
  state.counters["to_drawn_s"] = total / n;
}
BENCHMARK(BM_PasteSpectrumOverlay)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
