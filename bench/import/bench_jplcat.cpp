// A generated catalogue loaded as a stick spectrum (goal: at least 100 MB/s
// on one core). The line count is the benchmark argument (10^6 for the
// full figure).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "lutils/ExpPlotLoader.h"
#include "orvante/app/CheckJPLCat.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/import/JPLCat.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"

namespace {

std::string Catalogue(int64_t n) {
  std::string text;
  text.reserve(size_t(n) * 81);
  char buf[128];
  for (int64_t i = 0; i < n; ++i) {
    const int J = int(i % 90);
    std::snprintf(
        buf, sizeof buf, "%13.4f%8.4f%8.4f%2d%10.4f%3d%7d%4d%2d%2d%2d      %2d%2d%2d      \n",
        1000.0 + 0.37 * double(i), 0.01, -5.0 + 1e-6 * double(i % 1000), 3, 1.9 * J * (J + 1),
        2 * J + 3, 28503, 303, J + 1, int(i % 7), J % 5, J, int(i % 7), J % 5);
    text += buf;
  }
  return text;
}

void BM_LoadCatalogue(benchmark::State& state) {
  static bool started = false;
  if (!started) {
    started = true;
    Startup::InitOrvante();
  }
  const std::string text = Catalogue(state.range(0));
  for (auto _ : state) {
    // The text's copy into the stream is made outside the clock: a file is
    // read, not copied whole.
    state.PauseTiming();
    TMemoryStream ms(text);
    state.ResumeTiming();
    TInteractivePlotLoaderConnector c(nullptr, "b.cat");
    TJPLCatLoader loader(c, ms, "b.cat", TResonanceUnits::MHz, TIntensityUnits::Arbitrary);
    benchmark::DoNotOptimize(loader.DoLoad(Worker::Log(), false));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoadCatalogue)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

constexpr const char* kProject = R"(<?xml version="1.0"?>
<Mixture Name="CO"><Species Name="CO"><LinearMolecule Name="12C16O" Jmax="120">
<LinearManifold Name="X" Initial="True"><Linear Name="X1Sigma+">
<Parameter Name="B" Value="1.922528"/><Parameter Name="D" Value="6.121E-6"/></Linear>
</LinearManifold><TransitionMoments Bra="X" Ket="X">
<SphericalTransitionMoment Component="0" Bra="X1Sigma+" Ket="X1Sigma+">
<Parameter Name="Strength" Value="0.1098"/></SphericalTransitionMoment></TransitionMoments>
</LinearMolecule></Species></Mixture>
)";

std::unique_ptr<TMixture> LoadProject() {
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  TMemoryStream ms(kProject);
  TTextStream ts(&ms);
  mix->LoadFromStream(ts, "p.ovt", true);
  mix->FixupProperties();
  return mix;
}

// R(J) lines of the rotor below (J < 60, repeated), format 1 (N alone).
std::string RotorCatalogue(int64_t n) {
  std::string text;
  text.reserve(size_t(n) * 81);
  char buf[128];
  for (int64_t i = 0; i < n; ++i) {
    const int J = int(i % 60);
    const double B = 1.922528, D = 6.121e-6;
    std::snprintf(buf, sizeof buf, "%13.4f%8.4f%8.4f%2d%10.4f%3d%7d%4d%2d          %2d          \n",
                  (2 * B * (J + 1) - 4 * D * (J + 1) * (J + 1) * (J + 1)) * 29979.2458, 0.001, -5.0,
                  3, B * J * (J + 1) - D * J * J * (J + 1) * (J + 1), 2 * J + 3, 28503, 101, J + 1,
                  J);
    text += buf;
  }
  return text;
}

// The same catalogue read as observations (the ".cat" observation reader).
void BM_ReadCatalogueObservations(benchmark::State& state) {
  static bool started = false;
  if (!started) {
    started = true;
    Startup::InitOrvante();
  }
  std::unique_ptr<TMixture> mix = LoadProject();
  const std::string text = RotorCatalogue(state.range(0));
  for (auto _ : state) {
    Obs::ClearObservations();
    state.PauseTiming();
    TMemoryStream ms(text); // as above
    state.ResumeTiming();
    int32_t warnings = 0;
    const int32_t errors = Obs::AddToObservations(
        mix.get(), "b.cat", warnings, &ms, 0, TObsType::obLine, TTakeWeight::tkAll,
        {TValueTypes::vPosition}, nullptr, nullptr, "b.cat");
    if (errors != 0 || Obs::ObservationList().size() != size_t(state.range(0))) {
      state.SkipWithError("the catalogue did not read as observations");
      break;
    }
  }
  Obs::ClearObservations();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadCatalogueObservations)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The catalogue check over a 1-Sigma rotor's R lines (J < 60, repeated),
// apart from making the levels: one pass over the lines first fills the
// level cache.
void BM_CheckCatalogue(benchmark::State& state) {
  static bool started = false;
  if (!started) {
    started = true;
    Startup::InitOrvante();
  }
  std::unique_ptr<TMixture> mix = LoadProject();
  const std::string text = RotorCatalogue(state.range(0));
  auto run = [&](const std::string& t) {
    TMemoryStream ms(t);
    TTextStream ts(&ms);
    int32_t tried = 0, failures = 0;
    // The intensities are not the model's: a wide tolerance keeps the log quiet.
    return JPLCat::CheckJPLCatFile(mix.get(), ts, tried, 1e9, failures, 0, false, false, 0);
  };
  size_t warm = 0;
  for (int i = 0; i < 60 && warm != std::string::npos; ++i)
    warm = text.find('\n', warm + 1);
  run(text.substr(0, warm == std::string::npos ? text.size() : warm + 1));
  for (auto _ : state)
    benchmark::DoNotOptimize(run(text));
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CheckCatalogue)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
