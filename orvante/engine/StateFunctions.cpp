// The molecule's expressions (inputs for the quantum numbers of a basis
// function) and the partition-function nodes: which one is active.
#include "orvante/engine/StateFunctions.h"

#include "orvante/engine/Molecule.h"
#include "orvante/engine/StateFunctions.h"

ORV_CLASS_INFO(TPartitionFunction, ",Active=True", Props::Flag("Active", sActive))
ORV_CLASS_INFO(TDefaultPartitionFunction, "")
ORV_CLASS_INFO(TInterpolatedPartitionFunction, ",Order=4,Scale=1,AutoZero=True,Active=True",
               Props::Parameter("Zero", pZero), Props::Parameter("Scale", pScale),
               Props::Setting("Order", sOrder), Props::Flag("AutoZero", sAutoZero),
               Props::Flag("Multiply", sMultiply))
ORV_CLASS_INFO(TMoleculeFunction, "")
ORV_CLASS_INFO(TStateFunction, "")
ORV_CLASS_INFO(TPopulationFunction, "")
ORV_CLASS_INFO(TWidthFunction, "")
ORV_CLASS_INFO(TLineShapeFunction, "")

TMolecule* TMoleculeFunction::Molecule() const {
  // Starts at the owner and climbs, so the nearest enclosing molecule wins; a function outside any
  // molecule gets null.
  for (TMNode* n = Owner(); n; n = n->Owner())
    if (auto* m = dynamic_cast<TMolecule*>(n)) return m;
  return nullptr;
}

// Three nuclei give 2 + 2 = 4 (A, B, F1, F2); none or one gives 2. The cap is 15 - 4 = 11, reached
// at ten nuclei, and keeps qtA + k within the named kinds.
int32_t TMoleculeFunction::NQnoVariables(const TMolecule* Molecule) {
  // A, B, then one intermediate F per nucleus but the last, as far as the
  // named kinds go.
  return std::min(2 + std::max(0, Molecule->NNuclei() - 1),
                  QuantumMath::kQnoTypeCount - int32_t(TQnoType::qtA));
}

void TMoleculeFunction::UpdateQnoVariables(const std::string& Suffix, TQnoVariables& Vars) {
  TMolecule* mol = Molecule();
  // Without a molecule there are no names to fit, so Vars keeps its present inputs.
  if (!mol) return;
  const size_t n = size_t(NQnoVariables(mol));
  for (size_t k = 0; k < n; ++k) {
    const TQnoInfo info = mol->QnoInfo(TQnoType(int32_t(TQnoType::qtA) + int32_t(k)));
    std::string name;
    // Bars are dropped from the name: |K| becomes K before the suffix is added.
    for (char c : info.Name)
      if (c != '|') name += c;
    name += Suffix;
    // With whole steps a stored 6 reaches the formula as 3; with any other step the stored number
    // is passed on undivided.
    const int32_t divisor = info.Step == 2 ? 2 : 1;
    if (k < Vars.size()) {
      // Entries are matched by position, so a changed name renames the existing input and its
      // TVariable pointer stays in use.
      if (Vars[k].Variable->Name != name) RenameVariable(Vars[k].Variable, name);
      Vars[k].Divisor = divisor;
    } else {
      TVariable* v;
      V(name, v);
      Vars.push_back({v, divisor});
    }
  }
  while (Vars.size() > n) {
    // The input goes before its entry, which holds the pointer needed to remove it.
    RemoveVariable(Vars.back().Variable);
    Vars.pop_back();
  }
}

void TMoleculeFunction::SetQnoVariables(const TQnoVariables& Vars, TBasisState* Function) {
  for (size_t k = 0; k < Vars.size(); ++k) {
    double v;
    // The try sits inside the loop so that one missing number does not keep the later inputs from
    // being set. Entry k must stand for qtA + k, the order UpdateQnoVariables builds.
    try {
      v = double(Function->Qno(TQnoType(int32_t(TQnoType::qtA) + int32_t(k)))) / Vars[k].Divisor;
    } catch (const Exception&) {
      v = std::numeric_limits<double>::quiet_NaN();
    }
    Vars[k].Variable->SetValue(v);
  }
}

// ---------------------------------------------------------------------------
// Partition-function nodes

TPartitionFunction::TPartitionFunction(TMNode* owner) : TMNode(owner) {}

void TPartitionFunction::Constructed() {
  TInherited::Constructed();
  SetName("Default Partition Function");
}

void TPartitionFunction::SetSetting(int32_t i, int32_t value) {
  // Sends a change made through the general setting interface by way of SetActive too, so that the
  // other partition functions are still switched off.
  if (i == sActive)
    SetActive(i, value != 0);
  else
    TMNode::SetSetting(i, value);
}

void TPartitionFunction::SetActive(int32_t Index, bool Value) {
  if (Value && Owner()) {
    auto* m = dynamic_cast<TMolecule*>(Owner());
    // Thrown before any flag changes, so a failed call leaves the active choice as it was.
    if (!m) throw EInvalidCast("Invalid class typecast");
    // The nested calls pass false and skip this block, so the recursion ends after one level.
    for (int32_t i = 0; i < m->Count(); ++i)
      if (auto* p = dynamic_cast<TPartitionFunction*>(m->GetItem(i)); p && p != this && p->Active())
        p->SetActive(Index, false);
    m->ActivePartitionFunction = this;
  }
  // Calls the base directly; this class's own SetSetting would come back here without end.
  TMNode::SetSetting(Index, Value ? 1 : 0);
}

std::string TPartitionFunction::HelpOnSetting(int32_t i) const {
  if (i == sActive) return "If true, use this to generate the partition function";
  return TMNode::HelpOnSetting(i);
}

// The summation and the interpolated kind are in PartFunc.cpp.
