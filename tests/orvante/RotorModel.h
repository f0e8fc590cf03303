// A small project of the rotor kind for the engine tests: one species, one
// molecule, manifolds and states made on demand.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "tests/orvante/RigidRotor.h"
#include "utils/Vector.h"

struct TRotorModel {
  TRotorModel() {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    Species = TMNode::New<TSpecies>(Mix.get());
    Species->SetName("Sp");
    Mol = TMNode::New<TRotorMolecule>(Species);
    Mol->SetName("Rotor");
    Man = AddManifold("Ground");
    State = AddState(Man, "X");
  }
  TManifold* AddManifold(const std::string& name) {
    auto* m = TMNode::New<TManifold>(Mol);
    m->SetName(name);
    return m;
  }
  TRotorState* AddState(TManifold* m, const std::string& name) {
    auto* s = TMNode::New<TRotorState>(m);
    s->SetName(name);
    return s;
  }
  // Nuclei of these doubled spins (and AsNext flags) in every state.
  void SetNuclei(const std::vector<int32_t>& spins, const std::vector<bool>& asNext = {}) {
    Mol->SetSetting(TMolecule::snNuclei, int32_t(spins.size()));
    for (TManifold* m : Mol->Manifolds)
      for (TState* s : m->States)
        for (size_t k = 0; k < spins.size(); ++k) {
          s->NucleusWithSpin(int32_t(k))->SetSetting(TNucleusWithSpin::sSpin, spins[k]);
          s->NucleusWithSpin(int32_t(k))
              ->SetFlag(TNucleusWithSpin::sAsNext, k < asNext.size() && asNext[k]);
        }
  }
  std::unique_ptr<Exception> Fixup() { return Mix->FixupProperties(); }
  TSimulation* Sim() const { return Mix->GetSimulation(0); }

  std::unique_ptr<TMixture> Mix;
  TSpecies* Species;
  TRotorMolecule* Mol;
  TManifold* Man;
  TRotorState* State;
};

// A block of the manifold with its basis built and the given energies set.
inline std::unique_ptr<TEigenvalues> BlockWithEnergies(TManifold* m, int32_t J, int32_t sym,
                                                       const std::vector<double>& energies) {
  auto b = std::make_unique<TEigenvalues>(m, J, sym, StaticField::ZeroField, true, nullptr, 0);
  b->MakeBasis(TBasisOrder::boDefault);
  b->Energies = std::make_unique<TColumnVector>(int32_t(energies.size()));
  for (size_t i = 0; i < energies.size(); ++i)
    b->Energies->SetValue(int32_t(i) + 1, energies[i]);
  return b;
}
