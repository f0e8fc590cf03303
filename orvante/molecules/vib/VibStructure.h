// The nuclei of a vibrating molecule's electronic states: mass (shared by
// every state through the molecule's table) and the equilibrium position of
// each atom (each state's own).
#pragma once

#include <cstdint>
#include <string>

#include "orvante/engine/Nuclei.h"

class TVibratingMolecule;

class TMolecularNucleus : public TNucleus {
  ORV_CLASS(TMolecularNucleus, TNucleus)
public:
  enum TIndex : int32_t { pMass = 1, px, py, pz };
  using TNucleus::TNucleus;

  // The owner's owner's owner; nullptr outside a vibrating molecule.
  TVibratingMolecule* VibMolecule() const;
  double Mass() const { return GetParameter(pMass); }

  void SetComponentIndex(int32_t i) override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  void SetParameter(int32_t i, double value) override;
  std::string HelpOnParameter(int32_t i) const override;
  void AddHandlers() override;
  void GlobalShift(int32_t Delta) override;
  // "Set Exact Mass": the isotope nearest the mass, of the element the name
  // gives unless it is the default name.
  void DoFindExactMass();

protected:
  void Constructed() override;
};
