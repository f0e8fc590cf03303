// Observation files: a generated file of 10^6 explicit-level lines ("Mol A
// B J' e n' J" e n" value sigma label") read into the global list of a
// linear molecule. Reported as lines per second, with the share of the
// reading time that the molecule and manifold lookups of those lines take
// (the same lookups timed on their own). Reading must be dominated by item
// scanning and number parsing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/molecules/linear/HundA.h"
#include "utils/Streams.h"

namespace {

constexpr int32_t NLines = 1000000;

struct TModel {
  TModel() {
    Startup::InitOrvante();
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* sp = TMNode::New<TSpecies>(Mix.get());
    Mol = TMNode::New<TLinearMolecule>(sp);
    Mol->SetName("Mol");
    for (const char* name : {"A", "B"}) {
      auto* m = TMNode::New<TLinearManifold>(Mol);
      m->SetName(name);
      // Two states each: the lines' indexes are taken as given.
      for (int32_t k = 0; k < 2; ++k) {
        auto* s = TMNode::New<TLinear>(m);
        s->SetName(std::string(name) + std::to_string(k));
        s->SetSetting(TLinear::sLambda, 2 * k);
      }
    }
    Mix->FixupProperties();
    for (int32_t i = 0; i < NLines; ++i) {
      const int32_t J = 1 + i % 200;
      Text += "Mol A B " + std::to_string(J + 1) + " e 1 " + std::to_string(J) + " e 1 " +
              std::to_string(10000 + 0.001 * i) + " 0.005 line " + std::to_string(i) + "\n";
    }
  }
  std::unique_ptr<TMixture> Mix;
  TLinearMolecule* Mol;
  std::string Text;
};

TModel& Model() {
  static TModel m;
  return m;
}

// The lookups one such line makes, alone.
double LookupSeconds() {
  TModel& m = Model();
  const auto t0 = std::chrono::steady_clock::now();
  int64_t found = 0;
  for (int32_t i = 0; i < NLines; ++i) {
    auto* mol = static_cast<TMolecule*>(m.Mix->FindMolecule("Mol"));
    found += mol->ManifoldWithName("A") != nullptr;
    found += mol->ManifoldWithName("B") != nullptr;
  }
  benchmark::DoNotOptimize(found);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ReadObservationFile(benchmark::State& state) {
  TModel& m = Model();
  const double lookup = LookupSeconds();
  double total = 0;
  for (auto _ : state) {
    TMemoryStream stream(m.Text);
    const auto t0 = std::chrono::steady_clock::now();
    Obs::LoadObservations(m.Mix.get(), &stream, "bench.obs", 0, TObsType::obLine,
                          TTakeWeight::tkObs, {TValueTypes::vPosition});
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (Obs::ObservationList().size() != size_t(NLines)) state.SkipWithError("lines lost");
    Obs::ClearObservations();
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(double(NLines) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["lookup_share"] = lookup * double(state.iterations()) / total;
}
BENCHMARK(BM_ReadObservationFile)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
