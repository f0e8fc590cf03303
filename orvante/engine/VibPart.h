// A partition function that corrects the molecule's rovibronic sum with a
// separate vibrational model: the vibronic levels below ESwitch are taken as
// in the rovibronic sum already, the rest comes from the vibrating molecule.
#pragma once

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/StateFunctions.h"

class TVibrationalPartitionFunction : public TDefaultPartitionFunction {
  ORV_CLASS(TVibrationalPartitionFunction, TDefaultPartitionFunction)
public:
  enum TIndex : int32_t { pESwitch = 1 };
  using TDefaultPartitionFunction::TDefaultPartitionFunction;
  double CalculatePartitionFunction(TMolecule* Molecule, TSimulation* Simulation,
                                    std::unique_ptr<Exception>& Error, double& Emin,
                                    std::vector<double>& SpinWeights, double Emax, bool Show,
                                    bool MoleculeColumn, bool Header, uint8_t SpinIndex) override;
  std::unique_ptr<Exception> FixupProperties() override;
  std::string HelpOnParameter(int32_t i) const override;
  // The single child, or nil when there are none or several; a child must
  // be a vibrating molecule.
  TMolecule* VibratingMolecule = nullptr;
};

namespace VibPart {
// Registers the class under molecules (main thread, once).
void Init();
} // namespace VibPart
