// The vibrating molecule the vibration benchmarks build on: one species with
// one C1 molecule whose electronic state "X" has `atoms` nuclei, carbon and
// hydrogen in turn ("C1", "H2", ...), and the 3N - 6 modes they need.
#pragma once

#include <memory>
#include <string>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibStructure.h"

namespace VibBench {

inline TElectronicState* MakeState(std::unique_ptr<TMixture>& mix, int atoms) {
  Startup::InitOrvante();
  mix.reset(TMNode::New<TMixture>(nullptr));
  auto* species = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TVibratingMolecule>(species);
  mol->SetPointGroup(Vib::TPointGroup::C1);
  auto* man = TMNode::New<TVibrationalManifold>(mol);
  mol->SetNNuclei(TVibratingMolecule::snNuclei, atoms);
  mol->SetNModes(TVibratingMolecule::snModes, 3 * atoms - 6);
  auto* x = TMNode::New<TElectronicState>(man);
  x->SetName("X");
  x->AdjustNuclei(true);
  x->AdjustModes(true);
  for (int n = 0; n < atoms; ++n) {
    auto* nuc = dynamic_cast<TMolecularNucleus*>(x->Nuclei[size_t(n)]);
    nuc->SetName((n % 2 ? "H" : "C") + std::to_string(n + 1));
    nuc->SetParameter(TMolecularNucleus::pMass, n % 2 ? 1.00783 : 12.0);
  }
  return x;
}

} // namespace VibBench
