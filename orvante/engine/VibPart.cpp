// The vibrational correction of a molecule's partition function.
#include "orvante/engine/VibPart.h"

#include <limits>

#include "orvante/engine/LevelLister.h"
#include "orvante/node/MNodeRegistry.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"

// Multiplies the inherited rovibronic sum by the ratio of two sums over a separate vibrating
// molecule, one up to Emax and one up to ESwitch, which adds the levels above the switch.
// FixupProperties picks that molecule from the children and the calculation reads it, so a changed
// child list takes effect only after a fixup. With no such molecule, or a switch that is not
// positive, the inherited sum is returned as it is. For example, sums of 100, 1.5 and 1.2 give 100
// * 1.5 / 1.2 = 125.
ORV_CLASS_INFO(TVibrationalPartitionFunction, ",Active=True", Props::Parameter("ESwitch", pESwitch))

double TVibrationalPartitionFunction::CalculatePartitionFunction(
    TMolecule* Molecule, TSimulation* Simulation, std::unique_ptr<Exception>& Error, double& Emin,
    std::vector<double>& SpinWeights, double Emax, bool Show, bool MoleculeColumn, bool Header,
    uint8_t SpinIndex) {
  // Emax is replaced by a limit near the largest double, so it cuts off only the vibrational sum
  // further down.
  const double q = TDefaultPartitionFunction::CalculatePartitionFunction(
      Molecule, Simulation, Error, Emin, SpinWeights, 1.7e308, Show, MoleculeColumn, Header,
      SpinIndex);
  const double eSwitch = GetParameter(pESwitch);
  TMolecule* vib = VibratingMolecule;
  // Written as a negated comparison so that a NaN switch also turns the correction off.
  if (!vib || !(eSwitch > 0)) return q;
  TextChannel& log = Worker::Log();
  if (Show) {
    log.WriteLn();
    log.WriteLn("Calculating Separate Vibrational Partition function");
    log.WriteLn();
  }
  TPartitionFunction* f = vib->GetActivePartitionFunction();
  std::vector<double> weights;
  const double qAll = f->CalculatePartitionFunction(vib, Simulation, Error, Emin, weights, Emax,
                                                    Show, MoleculeColumn, Header, 0);
  if (Show) {
    log.WriteLn("Calculating Vibrational Partition function for levels up to " +
                FloatToStr(eSwitch));
    LevelLister::ShowLevelList(vib, '?', TLevelListType::lltByEnergy, eSwitch, 100.0);
  }
  // The same vector serves both vibrational sums, so it is emptied to start the second like the
  // first. The caller's SpinWeights hold what the rovibronic sum gave.
  weights.clear();
  const double qLow = f->CalculatePartitionFunction(vib, Simulation, Error, Emin, weights, eSwitch,
                                                    Show, MoleculeColumn, Header, 0);
  // With nothing below the switch every intensity normalised by Q would be
  // silently wrong: say so and give no number.
  if (!(qLow > 0)) {
    // An error already reported by one of the sums is kept, as it is nearer to the cause.
    if (!Error)
      Error = std::make_unique<EReportException>("No vibrational levels below ESwitch in " +
                                                 vib->GetName());
    return std::numeric_limits<double>::quiet_NaN();
  }
  return q * qAll / qLow;
}

std::unique_ptr<Exception> TVibrationalPartitionFunction::FixupProperties() {
  // Cleared first, so no pointer to a former child survives when the count is now zero or above
  // one.
  VibratingMolecule = nullptr;
  if (Count() == 1) {
    // The vibrating molecule's class lives above the engine: it is known
    // here by its registered name only.
    const TClassInfo* vibrating = MNode::FindClass("TVibratingMolecule");
    TMNode* child = GetItem(0);
    // An unregistered class is refused like a wrong one, because the cast below is unchecked.
    if (!vibrating || !child->ClassInfo()->InheritsFrom(vibrating))
      throw EInvalidCast("Invalid class typecast");
    VibratingMolecule = static_cast<TMolecule*>(child);
  }
  return TDefaultPartitionFunction::FixupProperties();
}

std::string TVibrationalPartitionFunction::HelpOnParameter(int32_t i) const {
  if (i == pESwitch)
    return "Vibronic levels with energies below this are assumed to be included in the "
           "rovibronic calculation";
  return TDefaultPartitionFunction::HelpOnParameter(i);
}

void VibPart::Init() {
  static bool done = false;
  // A second call returns here, so the class is registered once.
  if (done) return;
  done = true;
  MNode::RegisterClass<TVibrationalPartitionFunction, TMolecule>();
}
