// A Gaussian frequency log of 60 atoms (174 modes) generated here, imported
// as a model. The l-matrix check of the state is timed apart, so that the
// reading's share of the whole is the counter read_fraction (goal: under a
// tenth).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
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

// A chain of carbon atoms on a helix with 174 orthonormal vibrations (the
// rigid motions projected out, equal masses), written in the high-precision
// layout as a real run would give them: the reader and the check do their
// full work on vectors that pass the orthogonality check.
std::string GaussianLog() {
  constexpr int n = 60, modes = 3 * n - 6;
  std::vector<std::array<double, 3>> r(n);
  std::array<double, 3> centre{};
  for (int a = 0; a < n; ++a) {
    r[size_t(a)] = {1.5 * std::cos(a * 0.7), 1.5 * std::sin(a * 0.7), 1.2 * a};
    for (int c = 0; c < 3; ++c)
      centre[size_t(c)] += r[size_t(a)][size_t(c)] / n;
  }
  // Translations and rotations first, then pseudo-random vectors, each made
  // orthogonal to all before it; the first six are dropped.
  std::vector<std::vector<double>> basis;
  auto add = [&](std::vector<double> v) {
    for (const auto& b : basis) {
      double d = 0;
      for (size_t k = 0; k < v.size(); ++k)
        d += v[k] * b[k];
      for (size_t k = 0; k < v.size(); ++k)
        v[k] -= d * b[k];
    }
    double norm = 0;
    for (double x : v)
      norm += x * x;
    norm = std::sqrt(norm);
    if (norm < 1e-8) return;
    for (double& x : v)
      x /= norm;
    basis.push_back(std::move(v));
  };
  for (int c = 0; c < 3; ++c) {
    std::vector<double> t(3 * n, 0);
    for (int a = 0; a < n; ++a)
      t[size_t(3 * a + c)] = 1;
    add(t);
  }
  for (int c = 0; c < 3; ++c) {
    std::vector<double> t(3 * n, 0);
    const int c1 = (c + 1) % 3, c2 = (c + 2) % 3;
    for (int a = 0; a < n; ++a) {
      t[size_t(3 * a + c1)] = -(r[size_t(a)][size_t(c2)] - centre[size_t(c2)]);
      t[size_t(3 * a + c2)] = r[size_t(a)][size_t(c1)] - centre[size_t(c1)];
    }
    add(t);
  }
  const size_t rigid = basis.size();
  for (int j = 0; basis.size() < rigid + modes; ++j) {
    std::vector<double> v(3 * n);
    for (int k = 0; k < 3 * n; ++k)
      v[size_t(k)] = std::sin(0.37 * (j + 1) * (k + 1) + 0.11 * j * j);
    add(v);
  }

  std::string t = " Entering Gaussian System, Link 0=g16\n"
                  "                         Standard orientation:\n"
                  " ---------------------------------------------------------------------\n"
                  " Center     Atomic      Atomic             Coordinates (Angstroms)\n"
                  " Number     Number       Type             X           Y           Z\n"
                  " ---------------------------------------------------------------------\n";
  for (int a = 0; a < n; ++a)
    t += Format("%7d%11d%12d    %12.6f%12.6f%12.6f\n", a + 1, 6, 0, r[size_t(a)][0],
                r[size_t(a)][1], r[size_t(a)][2]);
  t += " ---------------------------------------------------------------------\n"
       " Harmonic frequencies (cm**-1), IR intensities (KM/Mole), Raman scattering\n"
       " activities (A**4/AMU), depolarization ratios for plane and unpolarized\n"
       " incident light, reduced masses (AMU), force constants (mDyne/A),\n"
       " and normal coordinates:\n";
  for (int g = 0; g < modes; g += 5) {
    const int m = std::min(5, modes - g);
    t += " Frequencies ---";
    for (int j = g; j < g + m; ++j)
      t += Format("%18.4f", 100.0 + 20.0 * j);
    t += "\n Reduced masses ---  1.0\n Force constants ---  1.0\n Coord Atom Element:\n";
    for (int a = 0; a < n; ++a)
      for (int c = 0; c < 3; ++c) {
        t += Format("   %d%6d%6d", c + 1, a + 1, 6);
        for (int j = g; j < g + m; ++j)
          t += Format("%11.5f", basis[rigid + size_t(j)][size_t(3 * a + c)]);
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
    // The check the import ran, once and quiet: the vectors are consistent
    // (the counter "informed" would show an import that told otherwise).
    (void)ImportLmatrix::CheckLmatrix(*mol->ElectronicStates().at(0), 1e300, false);
    const auto t2 = std::chrono::steady_clock::now();
    whole += std::chrono::duration<double>(t1 - t0).count();
    check += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = double(state.iterations());
  state.counters["import_s"] = whole / n;
  state.counters["check_s"] = check / n;
  state.counters["informed"] = double(prompts.Asked.size()) / n;
  state.counters["read_fraction"] = whole > 0 ? std::max(0.0, whole - check) / whole : 0;
}
BENCHMARK(BM_ImportGaussianLmatrix)->Unit(benchmark::kMillisecond);

} // namespace
