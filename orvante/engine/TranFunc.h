// A formula that replaces the rotational factor of a transition-moment
// operator's element between two basis functions.
#pragma once

#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/StateFunctions.h"

class TCustomTransitionFunction : public TTransitionFunction {
  ORV_CLASS(TCustomTransitionFunction, TTransitionFunction)
public:
  using TTransitionFunction::TTransitionFunction;
  void SetupVariables() override;
  // The quantum-number inputs of the upper (') and the lower (") level.
  void UpdateVariables() override;
  // A is the bra (upper level, names with '), B the ket (lower, names with ").
  void MatrixElement(Complex& Value, TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                     bool Flag) override;
  std::string HelpOnSetting(int32_t i) const override;
  static bool ClassCanBeChildOf(const TClassInfo*, const TPersistentObject* parent);

  TVariable *VValue = nullptr, *VJu = nullptr, *VJl = nullptr, *VNu = nullptr, *VNl = nullptr,
            *VFu = nullptr, *VFl = nullptr, *VPhaseU = nullptr, *VPhaseL = nullptr, *Vm = nullptr;
  std::vector<TVariable*> ExtraVariables;
  TQnoVariables UpperQno, LowerQno;
};

namespace TranFunc {
// The factor that files of older versions held as the moment's "C" and "D".
inline constexpr const char* OldCDExpression =
    "Value*Sqrt(1+CC*(J'*(J'+1)+J\"*(J\"+1))/2+D*(J'*(J'+1)+J\"*(J\"+1))^2/4)";
// Reading a moment's element: obsolete "C" and "D" values become a custom
// transition function under the moment (the user is told). Returns the new
// function, or null when the element holds neither; the count of unread
// items of the two values is added to `count`.
TCustomTransitionFunction* ConvertObsoleteCD(TMNode* moment, TDOMElement* element, int32_t& count);
// Registers the class, with tables as children.
void Init();
} // namespace TranFunc
