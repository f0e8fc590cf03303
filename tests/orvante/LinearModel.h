// A small project of linear molecules for the tests: one species, one
// molecule, manifolds and states made on demand, and the block of a J and
// parity with its levels.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/molecules/linear/HundA.h"
#include "utils/Vector.h"

struct TLinearModel {
  TLinearModel() {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    Species = TMNode::New<TSpecies>(Mix.get());
    Species->SetName("Sp");
    Mol = TMNode::New<TLinearMolecule>(Species);
    Mol->SetName("Lin");
    Man = AddManifold("Ground");
  }
  TLinearManifold* AddManifold(const std::string& name) {
    auto* m = TMNode::New<TLinearManifold>(Mol);
    m->SetName(name);
    return m;
  }
  // Doubled spin and the Lambda setting (-1 Sigma-, 0 Sigma+, 2 Pi, ...).
  TLinear* AddState(TManifold* m, const std::string& name, int32_t S2, int32_t Lambda) {
    auto* s = TMNode::New<TLinear>(m);
    s->SetName(name);
    s->SetSetting(TState::sS, S2);
    s->SetSetting(TLinear::sLambda, Lambda);
    return s;
  }
  TLinear* AddState(const std::string& name, int32_t S2, int32_t Lambda) {
    return AddState(Man, name, S2, Lambda);
  }
  std::unique_ptr<Exception> Fixup() { return Mix->FixupProperties(); }
  void SetJmax(int32_t J2) { Mol->SetSetting(TMolecule::sJmax, J2); }

  std::unique_ptr<TMixture> Mix;
  TSpecies* Species;
  TLinearMolecule* Mol;
  TLinearManifold* Man;
};

inline TEigenvalues* LinearBlock(TManifold* m, int32_t J2, int32_t sym) {
  return m->Eigenvalues(J2, sym, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField, true,
                        TPrintLevel::plNone, nullptr, true, 0, true);
}

inline std::vector<double> Levels(TEigenvalues* e) {
  std::vector<double> v;
  for (int32_t i = 1; i <= e->NBasis; ++i)
    v.push_back(e->GetEnergy(i));
  return v;
}
