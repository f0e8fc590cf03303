// The molecules and constants the structure tests share: water and H35Cl,
// with the CODATA 2014 values the closed forms are computed from.
#pragma once

#include <numbers>

#include "orvante/molecules/vib/VibStructure.h"

namespace VibStructureTest {

constexpr double Pi = std::numbers::pi;
constexpr double hPlanck = 6.626070040e-34, cLight = 299792458, NAvogadro = 6.022140857e23;
constexpr double mO = 15.99491, mH = 1.00783, rOH = 0.9572, thetaHOH = 104.52;
constexpr double mH35 = 1.00782503207, mCl35 = 34.96885268;
constexpr double MHzPerCm1 = 29979.2458;

// B in cm⁻¹ of a moment in amu Å².
inline double BOf(double I) {
  return hPlanck / (8 * Pi * Pi * cLight * I * 1e-3 / NAvogadro * 1e-20) / 100;
}

inline TMolecularNucleus* Nuc(TElectronicState* s, int32_t i) {
  s->AdjustNuclei(false);
  return dynamic_cast<TMolecularNucleus*>(s->Nuclei.at(size_t(i)));
}

} // namespace VibStructureTest
