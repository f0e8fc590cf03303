// A vibrating molecule built in a test: one species, one manifold, states
// and modes set by hand; blocks and their levels read from the engine.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Observation.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibPerturbation.h"

namespace VibTest {

// Builds a small vibrating molecule in memory and reads its energy levels back. Mix owns the node
// tree and the other pointers are nodes within it, so they are valid only as long as the model
// lives. A test adds states, sets their modes and any perturbations, calls Fixup, and only then
// asks for Block or Levels.
struct TModel {
  explicit TModel(Vib::TPointGroup g, int32_t nModes = 0) {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    Species = TMNode::New<TSpecies>(Mix.get());
    Species->SetName("Sp");
    Mol = TMNode::New<TVibratingMolecule>(Species);
    Mol->SetName("Vib");
    Mol->SetPointGroup(g);
    Man = TMNode::New<TVibrationalManifold>(Mol);
    Man->SetName("Ground");
    Mol->SetNModes(TVibratingMolecule::snModes, nModes);
  }
  // S2 is twice the spin, so 1 is a doublet and 2 a triplet. AdjustModes gives the new state its
  // mode nodes, which SetMode then looks up by index.
  TElectronicState* AddState(const std::string& name, int32_t Sym = 0, int32_t S2 = 0) {
    auto* s = TMNode::New<TElectronicState>(Man);
    s->SetName(name);
    s->SetSetting(TElectronicState::sSymmetry, Sym);
    s->SetSetting(TState::sS, S2);
    s->AdjustModes(true);
    return s;
  }
  // Mode i of state s: species, range and constants (Omega, xOmega, ...).
  static void SetMode(TElectronicState* s, int32_t i, int32_t vMax, std::vector<double> constants,
                      int32_t vMin = 0) {
    TVibrationalMode* m = s->Mode(i);
    m->SetSetting(TVibrationalMode::svMin, vMin);
    m->SetSetting(TVibrationalMode::svMax, vMax);
    // Entry k goes to parameter pOmega + k, so {1000, -5} sets Omega to 1000 and xOmega to -5;
    // constants past the end of the list are not touched.
    for (size_t k = 0; k < constants.size(); ++k)
      m->SetParameter(int32_t(k) + TVibrationalMode::pOmega, constants[k]);
  }
  TVibrationalPerturbation* AddPerturbation(TElectronicState* s, Vib::TVibrationalOperator op,
                                            std::vector<int32_t> powers, double value) {
    // Both ends of the pair are s, so the term acts within one electronic state.
    auto* p = TMNodePair::New<TVibrationalPerturbation>(Man, s, s);
    p->SetOperator(op);
    for (size_t i = 0; i < powers.size(); ++i)
      p->SetPower(int32_t(i), powers[i]);
    p->SetParameter(TPerturbation::pValue, value);
    return p;
  }
  void Fixup() {
    // A null result means success. ASSERT_EQ leaves only this function, so the calling test
    // carries on after a failure.
    auto e = Mix->FixupProperties();
    ASSERT_EQ(e, nullptr) << e->what();
  }
  TEigenvalues* Block(int32_t J2, int32_t sym) {
    return Man->Eigenvalues(J2, sym, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField,
                            true, TPrintLevel::plNone, nullptr, true, 0, true);
  }
  std::vector<double> Levels(int32_t J2, int32_t sym) {
    std::vector<double> v;
    TEigenvalues* e = Block(J2, sym);
    // Energies are numbered from 1 to NBasis inclusive; an empty block gives an empty vector.
    for (int32_t i = 1; i <= e->NBasis; ++i)
      v.push_back(e->GetEnergy(i));
    return v;
  }
  std::unique_ptr<TMixture> Mix;
  TSpecies* Species;
  TVibratingMolecule* Mol;
  TVibrationalManifold* Man;
};

// Numbers of compact labels as written, doubled (the default
// quantum-number format).
class TLabelReader : public TObservationsReaderBase {
public:
  bool ReadQuantumNumber(int32_t& value, const std::string& text) override {
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // Returning true means failure and leaves value untouched. Trailing characters stop strtod
    // early, as in "1x"; empty text needs its own test because there end equals the start.
    if (end != text.c_str() + text.size() || text.empty()) return true;
    // "1.5" is stored as 3 and "-2" as -4.
    value = int32_t(std::lround(2 * d));
    return false;
  }
  void ReportError(const std::string&) override {}
  std::string NextItem() override { return {}; }
};

inline TVibrationalBasisState* Fn(TEigenvalues* e, int32_t i) {
  // The cast is unchecked, so e must hold vibrational basis functions.
  return static_cast<TVibrationalBasisState*>(e->Basis[size_t(i)]);
}

} // namespace VibTest
