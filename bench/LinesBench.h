// The lines the lines-window benchmarks show: 10^5 of two molecules' P and R
// branches, every fourth without a standard deviation, positions, strengths
// and widths drawn from the generator they are given.
#pragma once

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "orvante/fit/LineList.h"

namespace LinesBench {

constexpr int32_t NLines = 100000;

inline TLineW Line(int32_t i, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  TLineW w;
  w.Clear();
  w.Molecule = i % 3 ? "CO" : "CN";
  const int32_t j = i % 400;
  w.Upper = {"v=1", 2 * j + 2, int8_t(i % 2), 1, int8_t(i % 2)};
  w.Lower = {"v=0", 2 * j, int8_t(i % 2), 1, int8_t(i % 2)};
  w.StdDev = (i % 4) ? 0.001 : std::numeric_limits<double>::quiet_NaN();
  w.Line.Position = 2000 + 200 * u(rng);
  w.Line.Strength = u(rng);
  w.Line.Width = float(u(rng));
  w.Line.Name = std::string(i % 2 ? "R" : "P") + "(" + std::to_string(j) + ") : v=1 " +
                std::to_string(j + 1) + " " + std::to_string(i) + " - v=0 " + std::to_string(j);
  return w;
}

} // namespace LinesBench
