// A large noisy spectrum for the spectrum-tool benchmarks.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>

#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"

// 10^6 points from 1000 in steps of 0.001, a Gaussian peak every 100 points
// on noise of 0.01 (seeded, so every run draws the same trace).
inline TExperimentalPlot* BigPeakTrace(TOverlays* o) {
  auto* p = TMNode::New<TExperimentalPlot>(o);
  p->SetName("scan");
  constexpr int32_t n = 1000000;
  p->X.resize(n);
  p->Y.assign(n, 0.0);
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0, 0.01);
  const double s = 8 / 2.3548;
  for (int32_t i = 0; i < n; ++i) {
    p->X[size_t(i)] = 1000 + 0.001 * i;
    const double d = double(i % 100) - 50;
    p->Y[size_t(i)] = std::exp(-0.5 * d * d / (s * s)) + noise(rng);
  }
  p->CheckProperties();
  return p;
}
