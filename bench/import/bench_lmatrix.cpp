// A Gaussian frequency log of 60 atoms (174 modes) generated here, imported
// as a model. The l-matrix check of the state is timed apart, so that the
// reading's share of the whole is the counter read_fraction (goal: under a
// tenth).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Mixture.h"
#include "orvante/import/ImportLmatrix.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "tests/LogCapture.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "wutils/Prompts.h"

namespace {

// A chain of carbon atoms on a helix; the vectors are unit columns of a
// rotation-like pattern, enough for the reader and the check to do their
// full work (the check will find them inconsistent and say so once).
std::string GaussianLog() {
  constexpr int n = 60, modes = 3 * n - 6;
  std::string t = " Entering Gaussian System, Link 0=g16\n"
                  "                         Standard orientation:\n"
                  " ---------------------------------------------------------------------\n"
                  " Center     Atomic      Atomic             Coordinates (Angstroms)\n"
                  " Number     Number       Type             X           Y           Z\n"
                  " ---------------------------------------------------------------------\n";
  for (int a = 0; a < n; ++a)
    t += Format("%7d%11d%12d    %12.6f%12.6f%12.6f\n", a + 1, 6, 0, 1.5 * std::cos(a * 0.7),
                1.5 * std::sin(a * 0.7), 1.2 * a);
  t += " ---------------------------------------------------------------------\n"
       " Harmonic frequencies (cm**-1), IR intensities (KM/Mole), Raman scattering\n"
       " activities (A**4/AMU), depolarization ratios for plane and unpolarized\n"
       " incident light, reduced masses (AMU), force constants (mDyne/A),\n"
       " and normal coordinates:\n";
  for (int g = 0; g < modes; g += 3) {
    t += "                      1                      2                      3\n"
         "                      A                      A                      A\n"
         " Frequencies --";
    for (int j = g; j < g + 3; ++j)
      t += Format("%12.4f", 100.0 + 20.0 * j);
    t += "\n Red. masses --  1.0 1.0 1.0\n Frc consts  --  1.0 1.0 1.0\n"
         " IR Inten    --  1.0 1.0 1.0\n  Atom  AN      X      Y      Z\n";
    for (int a = 0; a < n; ++a) {
      t += Format("%6d%4d", a + 1, 6);
      for (int j = g; j < g + 3; ++j)
        for (int c = 0; c < 3; ++c)
          t += Format("%7.2f", std::sin(0.37 * (j + 1) * (3 * a + c + 1)) * 0.13);
      t += "\n";
    }
  }
  return t + " Normal termination of Gaussian 16\n";
}

void BM_ImportGaussianLmatrix(benchmark::State& state) {
  static bool started = false;
  if (!started) Startup::InitOrvante(), started = true;
  const std::string text = GaussianLog();
  LogCapture log;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  double whole = 0, check = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    TMemoryStream ms(text);
    TTextStream ts(&ms);
    auto mix = ImportLmatrix::ImportLmatrixFile(ts);
    const auto t1 = std::chrono::steady_clock::now();
    auto* mol = static_cast<TVibratingMolecule*>(mix->GetSpecies(0)->GetItem(0));
    if (mol->NModes() != 174) {
      state.SkipWithError("the modes were not read whole");
      break;
    }
    // The same check the import ran, verbose so that it runs once.
    (void)ImportLmatrix::CheckLmatrix(*mol->ElectronicStates().at(0), 1e300, true);
    const auto t2 = std::chrono::steady_clock::now();
    whole += std::chrono::duration<double>(t1 - t0).count();
    check += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = double(state.iterations());
  state.counters["import_s"] = whole / n;
  state.counters["check_s"] = check / n;
  // The import runs the check twice (quiet, then verbose after it informs).
  state.counters["read_fraction"] = whole > 0 ? std::max(0.0, whole - 2 * check) / whole : 0;
}
BENCHMARK(BM_ImportGaussianLmatrix)->Unit(benchmark::kMillisecond);

} // namespace
