// The normal-coordinate analysis of a 12-atom state with 30 internal
// coordinates (11 stretches, 10 bends, 9 torsions) and a full force-constant
// table: the internal route without listing (B matrix, f, mass-weighted
// Cartesian force field, eigenvectors, l matrix, dimensionless coordinates;
// goal: under 5 ms on one core), the same through symmetry coordinates, and
// the internal route with its full listing.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/molecules/vib/VibBench.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"

namespace {

struct TChain {
  std::unique_ptr<TMixture> Mix;
  TElectronicState* X = nullptr;
  TInternalCoords* IC = nullptr;
  TSymmetryCoords* S = nullptr;
};

// A twisted chain of 12 atoms: each bonded to the one before.
TChain MakeChain(bool symmetry) {
  TChain c;
  constexpr int kAtoms = 12;
  c.X = VibBench::MakeState(c.Mix, kAtoms);
  auto* z = TMNode::New<TzMatrix>(c.X);
  for (int n = 0; n < kAtoms; ++n) {
    std::string row = c.X->Nuclei[size_t(n)]->GetName();
    if (n >= 1) row += "\t" + std::to_string(n) + "\t" + std::to_string(1.1 + 0.03 * n);
    if (n >= 2) row += "\t" + std::to_string(n - 1) + "\t" + std::to_string(105 + 2 * n);
    if (n >= 3) row += "\t" + std::to_string(n - 2) + "\t" + std::to_string(20 + 37 * n);
    z->AddRow(row);
  }
  c.IC = TMNode::New<TInternalCoords>(c.X);
  auto name = [&](int n) { return c.X->Nuclei[size_t(n)]->GetName(); };
  for (int n = 1; n < kAtoms; ++n)
    c.IC->AddRow("stretch\t" + name(n - 1) + "\t" + name(n));
  for (int n = 2; n < kAtoms; ++n)
    c.IC->AddRow("bend\t" + name(n - 2) + "\t" + name(n - 1) + "\t" + name(n));
  for (int n = 3; n < kAtoms; ++n)
    c.IC->AddRow("torsion\t" + name(n - 3) + "\t" + name(n - 2) + "\t" + name(n - 1) + "\t" +
                 name(n));
  // Every pair of coordinates: a diagonally dominant table.
  constexpr int kCoords = 30;
  for (int i = 1; i <= kCoords; ++i)
    for (int j = 1; j <= i; ++j) {
      const double v = i == j ? (i <= 11 ? 5.0 : i <= 21 ? 0.8 : 0.1) : 0.01 / (1 + i - j);
      c.IC->AddFRow(std::to_string(v) + "\t" + std::to_string(j) + "\t" + std::to_string(i));
    }
  if (symmetry) {
    c.S = TMNode::New<TSymmetryCoords>(c.X);
    // Sums and differences of neighbouring stretches, the rest as they are.
    for (int i = 1; i <= kCoords; ++i) {
      std::vector<std::string> cells(size_t(kCoords), "0");
      if (i <= 10 && i % 2 == 1) {
        cells[size_t(i - 1)] = cells[size_t(i)] = "0.7071067811865476";
      } else if (i <= 10) {
        cells[size_t(i - 2)] = "0.7071067811865476";
        cells[size_t(i - 1)] = "-0.7071067811865476";
      } else {
        cells[size_t(i - 1)] = "1";
      }
      std::string row;
      for (size_t k = 0; k < cells.size(); ++k)
        row += (k ? "\t" : "") + cells[k];
      c.S->AddRow(row);
    }
  }
  return c;
}

void BM_ForceFieldInternalRoute(benchmark::State& state) {
  TChain c = MakeChain(false);
  for (auto _ : state) {
    c.IC->MakeL(false, false, true);
    if (!c.IC->ErrorText.empty() || !c.IC->LMatrix) {
      state.SkipWithError(c.IC->ErrorText.c_str());
      return;
    }
    benchmark::DoNotOptimize(c.IC->LMatrix->Data());
  }
}

void BM_ForceFieldSymmetryRoute(benchmark::State& state) {
  TChain c = MakeChain(true);
  for (auto _ : state) {
    c.S->MakeLMatrix(c.X, false, false, true, false);
    if (!c.S->ErrorText.empty() || !c.S->LMatrix) {
      state.SkipWithError(c.S->ErrorText.c_str());
      return;
    }
    benchmark::DoNotOptimize(c.S->LMatrix->Data());
  }
}

// With every matrix written to the log, which goes nowhere here.
void BM_ForceFieldInternalListing(benchmark::State& state) {
  TChain c = MakeChain(false);
  TextChannel& log = Worker::Log();
  log.Close();
  log.ResetChannel();
  auto drop = [](TextChannel& t) {
    t.BufPos = 0;
    return 0;
  };
  log.InOutFunc = drop;
  log.FlushFunc = drop;
  log.Rewrite();
  for (auto _ : state) {
    c.IC->MakeL(true, false, true);
    benchmark::DoNotOptimize(c.IC->LMatrix.get());
  }
  log.Close();
  log.ResetChannel();
  TextFile::AssignStdOut(log);
}

} // namespace

BENCHMARK(BM_ForceFieldInternalRoute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForceFieldSymmetryRoute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForceFieldInternalListing)->Unit(benchmark::kMillisecond);
