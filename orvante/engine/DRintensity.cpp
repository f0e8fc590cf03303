/*
 * Weights a line by the product of squared pump and probe 3j symbols, summed over the projections
 * m the three levels share; an isotropic excitation skips the sum and gives 1.
 */
#include "orvante/engine/DRintensity.h"

#include <algorithm>

#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/nj.h"

namespace DRintensity {

double IntensityCorrection(int32_t Jf, int32_t Ji, const TExcitation& Excitation) {
  if (Excitation.Random) return 1;
  if (Excitation.Projection != 0) throw Exception("Not Yet Implemented");
  const int32_t J3 = Ji - Excitation.PumpDeltaJ; // the level the initial one was pumped from
  const int32_t mmax = std::min({J3, Ji, Jf});
  const int32_t k = Excitation.Rank;
  double R = 0;
  for (int32_t m = QuantumNumber::SmallestProjection(Jf); m <= mmax; m += 2) {
    const double pump = NJ::ThreeJ(Ji, -m, k, 0, J3, m);
    const double probe = NJ::ThreeJ(Ji, -m, k, 0, Jf, m);
    const double T = pump * pump * double(Ji + 1) * (Ji + 1) * (Jf + 1) * (J3 + 1) * probe * probe;
    // The squared 3j symbols are equal for m and -m, so a nonzero m counts twice and zero once.
    R += m == 0 ? T : 2 * T;
  }
  return R;
}

} // namespace DRintensity
