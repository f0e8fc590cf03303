// Perturbations: explicit terms of the Hamiltonian between two states of a
// manifold, with nucleus and symmetry selection and the chain of
// perturbations that scale from their predecessor.
#include <cmath>

#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "utils/UCompat.h"

// Value and Nucleus both have index 1, because parameters and settings are numbered separately; an
// index only has a meaning together with the kind of property it belongs to.
ORV_CLASS_INFO(TPerturbation, ",SymSelect=all", Props::Parameter("Value", pValue),
               Props::Setting("Nucleus", sNucleus), Props::Setting("SymSelect", sSymSelect),
               Props::Setting("ScalePrev", sScalePrev))

namespace {
// Storage behind the list GetSettingsNames returns: symPointers points into the strings of
// symNames, so both must outlive the call. The next request for SymSelect, on whichever
// perturbation, replaces the list.
std::vector<std::string> symNames;
std::vector<const char*> symPointers;
} // namespace

TMNodeClass TPerturbation::BraKetClass() const {
  return &TState::StaticClassInfo();
}

// The state of A does the work, so the order of the arguments decides which state is asked.
Complex TPerturbation::MatrixElement(TBasisState* A, TBasisState* B, TMatElemType Kind) {
  return A->State->PerturbationMatrixElement(this, A, B, Kind);
}

// The bra and ket are looked up only after the pair's own fixup. BraState or KetState becomes null
// when that side is not a TState, and later code tests BraState for this.
std::unique_ptr<Exception> TPerturbation::FixupProperties() {
  DiscardSymbolicSets();
  ValueVariable()->SetValue(GetParameter(pValue));
  ValueVariable()->SetAllValues();
  std::unique_ptr<Exception> r = TRootedMNodePair::FixupProperties();
  BraState = dynamic_cast<TState*>(Bra());
  KetState = dynamic_cast<TState*>(Ket());
  return r;
}

TSortedVariableNode* TPerturbation::ValueVariable() {
  if (!m_valueVariable) m_valueVariable = std::make_unique<TSortedVariable>(GetName(), 500);
  return m_valueVariable->Node();
}

// The value variable stays. SecondaryShared goes back to true so that SecondaryElements() does not
// hand out the emptied separate set.
void TPerturbation::DiscardSymbolicSets() {
  PrimaryElements.clear();
  SecondaryOwn.clear();
  SymmetrizedPertElements.clear();
  SecondaryShared = true;
}

TMatrixElements TPerturbation::SymbolicMatrixElements(bool) {
  throw Mixture::NotYet();
}

// A filled primary set, or ElementsAbsent after an empty result, ends the call before the serial
// check, so the derivation is not repeated. If SymbolicMatrixElements raises, neither is set and
// the next call tries again.
bool TPerturbation::CheckMatrixElementsAvailable() {
  if (ElementsAbsent || !PrimaryElements.empty()) return true;
  MNode::MustBeSerial();
  PrimaryElements = SymbolicMatrixElements(true);
  ElementsAbsent = PrimaryElements.empty();
  if (ElementsAbsent) return true;
  // The value variable is inside the trees already: no factor.
  MatrixElements::CompileMatrixElements(PrimaryElements, nullptr);
  TMolecule* m = BraState ? BraState->MoleculeNode : nullptr;
  // Without nuclei no second set is built, and SecondaryElements() goes on returning the primary
  // one.
  if (m && m->NNuclei() > 0) {
    SecondaryOwn = SymbolicMatrixElements(false);
    MatrixElements::CompileMatrixElements(SecondaryOwn, nullptr);
    SecondaryShared = false;
  }
  if (BraState) {
    SymmetrizedPertElements = BraState->ConvertToSymmetrized(PrimaryElements);
    MatrixElements::CompileMatrixElements(SymmetrizedPertElements, nullptr);
  }
  return true;
}

// An unchanged finite value returns at once, which also ends the run down the chain. NaN and
// infinity are passed on to the base each time.
void TPerturbation::SetParameter(int32_t i, double value) {
  if (std::isfinite(value) && value == GetParameter(i)) return;
  TRootedMNodePair::SetParameter(i, value);
  if (i == pValue) ValueVariable()->SetValue(GetParameter(pValue));
  if (i != pValue || !Owner()) return;
  TMNode* owner = Owner();
  bool after = false;
  for (int32_t k = 0; k < owner->Count(); ++k) {
    TMNode* c = owner->GetItem(k);
    if (c == this) {
      after = true;
      continue;
    }
    if (!after) continue;
    auto* p = dynamic_cast<TPerturbation*>(c);
    if (!p) continue;
    // Only the next perturbation among the siblings is set here; its own SetParameter carries on
    // from there. With Value 2 followed by perturbations with ScalePrev 3 and -1, the values
    // become 6 and then -6. A ScalePrev of 0 ends the chain.
    if (p->ScalePrev() != 0) p->SetParameter(pValue, p->ScalePrev() * GetParameter(pValue));
    return;
  }
}

std::string TPerturbation::HelpOnSetting(int32_t i) const {
  switch (i) {
  case sNucleus:
    return "Index, starting from 1, of nuclear spin involved in perturbation; 0 (default) for "
           "those not involving a nuclear spin.";
  case sSymSelect:
    return "Symmetry select";
  case sScalePrev:
    return "Scale factor with respect to preceding perturbation";
  default:
    return TRootedMNodePair::HelpOnSetting(i);
  }
}

std::string TPerturbation::HelpOnParameter(int32_t i) const {
  if (i == pValue) return "Size of perturbation.";
  return TRootedMNodePair::HelpOnParameter(i);
}

MNodeColour::TValueNameList TPerturbation::GetSettingsNames(int32_t i, int32_t& first) const {
  if (i != sSymSelect) return TRootedMNodePair::GetSettingsNames(i, first);
  // The names start at setting value -1, so "all" pairs with -1 and symmetry s with s. Without a
  // molecule among the owners, "all" is the only name.
  first = -1;
  symNames.assign(1, "all");
  TMNode* n = Owner();
  while (n && !dynamic_cast<TMolecule*>(n))
    n = n->Owner();
  if (auto* m = dynamic_cast<TMolecule*>(n))
    for (int32_t s = 0; s <= m->LastSym(); ++s)
      symNames.push_back(m->SymName(s));
  // The pointers are taken only once symNames is complete, since a growing vector moves its
  // strings and would leave earlier pointers dangling.
  symPointers.clear();
  for (const std::string& s : symNames)
    symPointers.push_back(s.c_str());
  symPointers.push_back(nullptr);
  return symPointers.data();
}

void TPerturbation::ShowSymbolicMatrixElements(TextChannel& T, const std::string& Indent) {
  try {
    if (!BraState) throw Mixture::NotYet();
    // A local set is built, so the compiled member sets are left as they are. If a later step
    // fails, the lines already written stay, followed by the message.
    TMatrixElements plain = SymbolicMatrixElements(true);
    for (const TMatrixElement& e : plain)
      T.WriteLn(Indent + BraState->MatrixElementType(e, PairName(), false) + " = " +
                (e.Expr ? e.Expr->Text(true) : std::string("0")));
    T.WriteLn("");
    TMatrixElements sym = BraState->ConvertToSymmetrized(plain);
    if (!sym.empty()) {
      T.WriteLn(Indent + "Symmetrized Matrix Elements of " + GetName());
      for (const TMatrixElement& e : sym)
        T.WriteLn(Indent + BraState->MatrixElementType(e, PairName(), true) + " = " +
                  (e.Expr ? e.Expr->Text(true) : std::string("0")));
      T.WriteLn("");
    }
  } catch (const std::exception&) {
    T.WriteLn(Indent + "Symbolic matrix elements not available for " + PairName());
  }
}

void TPerturbation::PrettyPrintSettings(TextChannel& out, TPrintLevel,
                                        const std::string& indent) const {
  // Only these two: the kinds' own settings (powers, symmetry choice) are in
  // the pair's name already.
  if (NucleusSetting() > 0) out.WriteLn(indent + "Nucleus " + IntToStr(NucleusSetting()));
  if (ScalePrev() != 0) out.WriteLn(indent + "Scale from previous " + IntToStr(ScalePrev()));
}

void TPerturbation::PrettyPrint(TextChannel& out, TPrintLevel level,
                                const std::string& indent) const {
  TRootedMNodePair::PrettyPrint(out, level, indent);
  // The cast is needed because deriving the elements is a non-const operation that may create the
  // value variable.
  if (level >= TPrintLevel::plDetail && GetParameter(pValue) != 0)
    const_cast<TPerturbation*>(this)->ShowSymbolicMatrixElements(out, indent);
}
