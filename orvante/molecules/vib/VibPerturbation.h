// Vibrational perturbations: a product over the normal modes of powers of
// the mode coordinates (or momenta, or a Gaussian barrier) between two
// electronic states, times Value. The power of each mode is a setting named
// after the mode, kept in step with the molecule's modes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvante/engine/Nuclei.h"
#include "orvante/molecules/vib/VibMolecule.h"

class TVibrationalPerturbation : public TPerturbation {
  ORV_CLASS(TVibrationalPerturbation, TPerturbation)
public:
  enum TIndex : int32_t {
    pExponent = pValue + 1,
    sOp = sScalePrev + 1,
    sEffectiveQno,
    sFromForceField,
    sFirstPower
  };
  using TPerturbation::TPerturbation;

  // An operator outside the model tree (listers rewrite its powers freely).
  static std::unique_ptr<TVibrationalPerturbation> CreateUnowned(TElectronicState* Bra,
                                                                 TElectronicState* Ket);

  TVibratingMolecule* Molecule() const;
  Vib::TVibrationalOperator GetOperator() const {
    return Vib::TVibrationalOperator(uint8_t(GetSetting(sOp)));
  }
  void SetOperator(Vib::TVibrationalOperator Op) { SetSetting(sOp, int32_t(Op)); }
  bool EffectiveQno() const { return GetFlag(sEffectiveQno); }
  bool FromForceField() const { return GetFlag(sFromForceField); }
  // Power of mode i (0-based); 0 for a mode without its setting yet.
  int32_t Power(int32_t i) const;
  void SetPower(int32_t i, int32_t p) { SetSetting(PowerSetting(i), p); }
  int32_t PowerSetting(int32_t i) const { return FirstDynamicSetting() + i; }
  int32_t NPowers() const { return NSettings() - FirstDynamicSetting() + 1; }

  // One power setting per mode, named after it: missing ones appended,
  // surplus ones dropped from the top, every one renamed to its mode.
  void AdjustSettingNames();
  // Σ (TotalPower − |p_i|) Q[i] over the modes with a power: equal for
  // every pair of functions the operator joins (a polyad number).
  int32_t EffectiveQuantumNumber(const std::vector<int32_t>& Q) const;
  // The element between two quantum-number lists, each with the sign of
  // its component (applied to l, 2Λ and 2Ω). Allocates nothing.
  Complex MatrixElement(const std::vector<int32_t>& BraQ, const std::vector<int32_t>& KetQ,
                        int32_t BraSign, int32_t KetSign) const;
  using TPerturbation::MatrixElement;

  std::unique_ptr<Exception> FixupProperties() override;
  void SetParameter(int32_t i, double value) override;
  std::string HelpOnParameter(int32_t i) const override;
  std::string HelpOnSetting(int32_t i) const override;
  std::string PairName() const override;
  TMatrixElements SymbolicMatrixElements(bool Flag) override;
  bool CheckMatrixElementsAvailable() override;

  int32_t TotalPower = 0;
  int32_t RTMode = -1;
  double LastValue = 0;
  // Set by every change of Value through SetParameter: tells the molecule's
  // fix-up whether a force-field node wrote the value it had zeroed.
  bool ForceFieldWritten = false;

protected:
  void Constructed() override;

private:
  // The molecule's layout and mode facts, taken at fix-up so the element
  // reads no node.
  const TVibratingMolecule* m_molecule = nullptr;
};

namespace Vib {
// The symbolic elements of an operator in the molecule's variables, each
// multiplied by Factor (copied) when one is given. RealForm writes the
// imaginary unit as 1: the elements the engine uses when complex elements
// are not allowed.
TMatrixElements SymbolicMatrixElements(const TVibPertEquiv& PE, TVibratingMolecule* Molecule,
                                       const TExprNode* Factor = nullptr, bool RealForm = false);
// Registers the perturbation class under the manifold (from Vib::Init).
void RegisterPerturbation();
} // namespace Vib
