// The iodine calibration spectrum with the defaults and every band
// (AllTrans: about 5e5 lines) added to a sampled spectrum of 10^5 points
// over the whole B-X system; the target is 0.1 s.
#include <benchmark/benchmark.h>

#include <memory>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/spectrum/CalSource.h"
#include "orvante/spectrum/I2.h"
#include "orvante/spectrum/SpectrumPlot.h"

namespace {

void Startup() {
  static bool done = false;
  if (done) return;
  done = true;
  Startup::InitOrvante();
}

void BM_I2AddToSpectrum(benchmark::State& state) {
  Startup();
  std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
  auto* i2 = static_cast<TI2*>(CalSource::MakeCalibrationSource("I2", o.get()));
  i2->SetFlag(TI2::sAllTrans, true);
  std::unique_ptr<TSimulation> sim(TMNode::New<TSimulation>(nullptr));
  sim->SetParameter(TSimulation::pFmin, 11000);
  sim->SetParameter(TSimulation::pFmax, 20100);
  sim->SetSetting(TSimulation::snDF, 100000);
  int32_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TSpectrumPlot plot(TResonanceUnits::cm1, false);
    plot.InitializeFromSimulation(sim.get(), true, true);
    state.ResumeTiming();
    i2->AddToSpectrum(plot, 11000, 20100);
    lines = plot.NLines;
    benchmark::DoNotOptimize(plot.Samples.data());
  }
  state.counters["lines"] = lines;
}
BENCHMARK(BM_I2AddToSpectrum)->Unit(benchmark::kMillisecond);

} // namespace
