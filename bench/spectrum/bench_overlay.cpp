// An experimental trace of 10^6 points with weights of both kinds saved as
// an overlay file and read back: points per second each way, and the
// allocations of one read (the point reader grows its arrays in steps and
// allocates nothing per number).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/spectrum/ExpPlot.h"
#include "utils/Profile.h"

namespace {

constexpr int32_t NPoints = 1000000;

void Startup() {
  static bool done = false;
  if (done) return;
  done = true;
  Startup::InitOrvante();
}

std::string FileName() {
  return (std::filesystem::temp_directory_path() / "bench_overlay.ovr").string();
}

std::unique_ptr<TOverlays> MakeTrace() {
  std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
  auto* p = TMNode::New<TExperimentalPlot>(o.get());
  p->SetName("trace");
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(0, 0.01);
  p->X.resize(NPoints);
  p->Y.resize(NPoints);
  p->W.resize(NPoints);
  p->WY.resize(NPoints);
  for (int32_t i = 0; i < NPoints; ++i) {
    p->X[size_t(i)] = 15000 + i * 0.0013; // computed positions need all their digits
    p->Y[size_t(i)] = std::exp(-0.5 * std::pow((i - NPoints / 2) / 20000.0, 2)) + noise(rng);
    p->W[size_t(i)] = 0.001 + noise(rng) * noise(rng);
    p->WY[size_t(i)] = 0.5 + noise(rng);
  }
  return o;
}

void BM_SaveOverlay(benchmark::State& state) {
  Startup();
  auto o = MakeTrace();
  for (auto _ : state)
    o->SaveToFile(FileName());
  state.SetItemsProcessed(state.iterations() * NPoints);
  state.counters["bytes"] = double(std::filesystem::file_size(FileName()));
}
BENCHMARK(BM_SaveOverlay)->Unit(benchmark::kMillisecond);

void BM_LoadOverlay(benchmark::State& state) {
  Startup();
  MakeTrace()->SaveToFile(FileName());
  Profile::SetTrackMemory(true);
  double allocations = 0;
  for (auto _ : state) {
    std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
    const uint32_t before = uint32_t(Profile::Allocations());
    o->LoadFromFile(FileName());
    allocations = double(uint32_t(Profile::Allocations()) - before);
    benchmark::DoNotOptimize(o->GetPlot(0));
  }
  Profile::SetTrackMemory(false);
  state.SetItemsProcessed(state.iterations() * NPoints);
  state.counters["allocations"] = allocations;
}
BENCHMARK(BM_LoadOverlay)->Unit(benchmark::kMillisecond);

} // namespace
