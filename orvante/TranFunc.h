// A formula that replaces the rotational factor of a transition-moment
// operator's element between two basis functions.
#pragma once

#include "orvante/Mixture.h"

class TCustomTransitionFunction : public TTransitionFunction {
  ORV_CLASS(TCustomTransitionFunction, TTransitionFunction)
public:
  using TTransitionFunction::TTransitionFunction;
  void SetupVariables() override;
  // A is the bra (upper level, names with '), B the ket (lower, names with ").
  void MatrixElement(Complex& Value, TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                     bool Flag) override;
  std::string HelpOnSetting(int32_t i) const override;
  static bool ClassCanBeChildOf(const TClassInfo*, const TPersistentObject* parent);

  TVariable *VValue = nullptr, *VJu = nullptr, *VJl = nullptr, *VNu = nullptr, *VNl = nullptr,
            *VFu = nullptr, *VFl = nullptr, *VPhaseU = nullptr, *VPhaseL = nullptr, *Vm = nullptr;
  std::vector<TVariable*> ExtraVariables;
};

namespace TranFunc {
// Registers the class, with tables as children.
void Init();
} // namespace TranFunc
