// The main window offscreen on a generated project of 10^4 lines: a
// HITRAN list of 10^4 records imported as File > Import does it and shown
// (time to the first drawn spectrum), a replot after the temperature
// changes, and the longest stretch in which the event loop served no event
// during both (a 5 ms timer counts the gaps). Everything runs inside the
// event loop, as the program's commands do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QTimer>

#include "bench/gui/BenchApp.h"
#include "orvante/app/Main.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/OVWork.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/MainForm.h"
#include "orvante/gui/WaitGUI.h"
#include "orvante/import/FileTypes.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"

namespace {

using Clock = std::chrono::steady_clock;
using S = TSimulation;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// A HITRAN file of n records: CO-like bands spread over 1000..3000 cm-1.
std::string HitranFile(int32_t n) {
  const std::filesystem::path p = std::filesystem::temp_directory_path() / "bench_main_10k.par";
  std::ofstream out(p);
  for (int32_t i = 0; i < n; ++i) {
    const char branch0 = (i / 100) % 2 ? 'P' : 'R';
    // The lower J: from 0 in R, from 1 in P (there is no P(0)).
    const int32_t j = i % 100 + (branch0 == 'P' ? 1 : 0);
    const int32_t band = i / 200;
    const char branch = branch0;
    const double nu = 1000 + 10.0 * band + (branch == 'R' ? 0.02 : -0.02) * (j + 1) + 1e-4 * i;
    char head[128];
    std::snprintf(head, sizeof head, "%2d%1d%12.6f%10.3E%10.3E%5.3f%5.3f%10.4f%4.2f%8.5f", 5, 1, nu,
                  1e-20 * (1 + j % 17), 30.0, 0.05, 0.06, 1.9 * j * (j + 1), 0.75, -0.001);
    char local[32];
    std::snprintf(local, sizeof local, "     %c%3d      ", branch, j);
    std::string r = head;
    char global[32];
    std::snprintf(global, sizeof global, "%15d%15d", band + 1, band);
    r += global + std::string(15, ' ');
    r += std::string(local) + std::string(15 - std::string(local).size(), ' ');
    r += "344444" + std::string(12, ' ') + " ";
    char g[32];
    const int32_t upper = branch == 'R' ? j + 1 : j - 1;
    std::snprintf(g, sizeof g, "%7.1f%7.1f", double(2 * upper + 1), double(2 * j + 1));
    out << r << g << "\n";
  }
  return p.string();
}

// Counts the longest gap between two ticks of a 5 ms timer.
struct TGapMeter {
  QTimer timer;
  Clock::time_point last = Clock::now();
  double longest = 0;
  TGapMeter() {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      longest = std::max(longest, Seconds(now - last));
      last = now;
    });
  }
  void Start() {
    last = Clock::now();
    longest = 0;
    timer.start();
  }
  double Stop() {
    timer.stop();
    return std::max(longest, Seconds(Clock::now() - last));
  }
};

void BM_MainWindowOpenAndReplot10kLines(benchmark::State& state) {
  BenchApp();
  const std::string file = HitranFile(10000);
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installedPrompts(prompts);
  TGuiShell shell(nullptr);
  Global::TScopedShell installedShell(shell);
  OVWork::StartWorkers(4);
  CommandLine::InstallWaitGUI();
  double first = 0, replot = 0, gap = 0;
  int64_t lines = 0;
  int n = 0;
  for (auto _ : state) {
    TMainDocument document;
    TMainForm form(document);
    shell.OnConsiderReplot = [&](bool a, bool b) { form.ConsiderReplot(a, b); };
    form.resize(1400, 900);
    form.show();
    QApplication::processEvents();
    double t1 = 0, t2 = 0, g = 0;
    QTimer::singleShot(0, [&] {
      TGapMeter meter;
      meter.Start();
      const auto t0 = Clock::now();
      GuiCommand::Run([&] {
        document.ImportFile(&FileTypes::Format("HITRAN"), file, false);
        form.DoPlot(true, true);
        form.G()->ReplotNow();
      });
      t1 = Seconds(Clock::now() - t0);
      if (TLineList* l = document.Mixture()->LineList()) lines = l->NLines;
      const auto r0 = Clock::now();
      GuiCommand::Run([&] {
        document.Mixture()->GetSimulation(0)->SetParameter(S::pTemperature, 250);
        form.ConsiderReplot(false, true);
        form.G()->ReplotNow();
      });
      t2 = Seconds(Clock::now() - r0);
      g = meter.Stop();
      QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    first += t1;
    replot += t2;
    gap = std::max(gap, g);
    state.SetIterationTime(t1 + t2);
    ++n;
    shell.OnConsiderReplot = nullptr;
    document.Mixture()->SetThisModified(false);
  }
  CommandLine::UninstallWaitGUI();
  state.counters["first_draw_s"] = first / n;
  state.counters["replot_s"] = replot / n;
  state.counters["longest_pause_s"] = gap;
  state.counters["lines"] = double(lines);
  std::filesystem::remove(file);
}
BENCHMARK(BM_MainWindowOpenAndReplot10kLines)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
