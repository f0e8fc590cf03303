// The excitation description handed through line generation and the
// intensity correction it implies for a line (double resonance with a
// polarised pump). No state.
#pragma once

#include <cstdint>

struct TExcitation {
  int32_t Rank = 0;       // doubled rank of the excitation and probe transitions
  int32_t Projection = 0; // projection of the excitation polarisation; only 0 is supported
  int32_t PumpDeltaJ = 0; // doubled J step of the pump that populated the initial level
  bool Random = true;     // isotropic: no correction
  bool Spare = false;
};

namespace DRintensity {

inline constexpr TExcitation RandomExcitation{0, 0, 0, true, false};

// Factor on the strength of a line from the level Ji (doubled) to Jf.
double IntensityCorrection(int32_t Jf, int32_t Ji, const TExcitation& Excitation);

} // namespace DRintensity
