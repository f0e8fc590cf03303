// The molecules and constants the structure tests share: water and H35Cl,
// with the CODATA 2014 values the closed forms are computed from, and a
// state with named nuclei of given masses.
#pragma once

#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "orvante/molecules/vib/VibStructure.h"
#include "tests/orvante/molecules/vib/VibModel.h"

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

using TAtoms = std::vector<std::pair<std::string, double>>;

// State "X" of the model with one nucleus per atom, named and of that mass.
inline TElectronicState* AddAtomsState(VibTest::TModel& Model, const TAtoms& atoms) {
  Model.Mol->SetNNuclei(TMolecule::snNuclei, int32_t(atoms.size()));
  TElectronicState* X = Model.AddState("X");
  X->AdjustNuclei(true);
  for (size_t i = 0; i < atoms.size(); ++i) {
    Nuc(X, int32_t(i))->SetName(atoms[i].first);
    Nuc(X, int32_t(i))->SetParameter(TMolecularNucleus::pMass, atoms[i].second);
  }
  return X;
}

} // namespace VibStructureTest
