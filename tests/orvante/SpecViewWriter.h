// Test helper: writes SpecView parameter files in their documented block
// layout (little-endian doubles and longs, a short string first), so the
// tests need no file of the other program.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

struct TSpecViewWriter {
  std::string Type = "Linear singlets bos NoLambda";
  int32_t UpperCode = 0, LowerCode = 0;
  std::vector<double> Values; // block 3: one per parameter slot
  double Temperature = 300, Gaussian = 0.01, Lorentzian = 0.02, Units = 1, Jmax = 10;
  std::vector<double> Extras; // block 7
  double BandOrigin = 0;
  int32_t SingleManifold = 0;

  std::string Bytes() const {
    std::string b;
    b += char(uint8_t(Type.size()));
    b += Type;
    Long(b, UpperCode);
    Long(b, LowerCode);
    for (double v : Values)
      Double(b, v);
    for (size_t i = 0; i <= Values.size(); ++i)
      Long(b, 1);
    for (double v : {Temperature, Gaussian, Lorentzian, 7.0, 8.0, 9.0, Units, Jmax})
      Double(b, v);
    for (double v : Extras)
      Double(b, v);
    Double(b, 11);
    Long(b, 12);
    Long(b, 13);
    Double(b, BandOrigin);
    Long(b, 14);
    Long(b, 15);
    Long(b, 16);
    Long(b, SingleManifold);
    return b;
  }
  static void Long(std::string& b, int32_t v) {
    const auto u = uint32_t(v);
    for (int i = 0; i < 4; ++i)
      b += char(uint8_t(u >> (8 * i)));
  }
  static void Double(std::string& b, double v) {
    const auto u = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i)
      b += char(uint8_t(u >> (8 * i)));
  }
};
