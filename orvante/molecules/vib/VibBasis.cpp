// The vibrational basis function: its labels for level and line lists, its
// quantum numbers by ordinal (the ones the molecule describes), and the
// signature and symbolic variables of a bra/ket pair.
#include <string>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibOscillator.h"
#include "utils/Expr.h"
#include "utils/ExprTree.h"

namespace {

TVibratingMolecule* MoleculeOf(const TBasisState* b) {
  auto* s = dynamic_cast<TElectronicState*>(b->State);
  return s ? s->Molecule() : nullptr;
}

bool ShowSubBasis(const TBasisState* b) {
  const TMixture* x = b->State ? b->State->MixtureNode : nullptr;
  return x && x->GetFlag(TMixture::sShowSubBasis);
}

// Throws for a state of another class and also for null, since the cast gives null for both.
const TVibrationalBasisState& AsVib(const TBasisState* b) {
  auto* v = dynamic_cast<const TVibrationalBasisState*>(b);
  if (!v) throw EInvalidCast("Invalid class typecast");
  return *v;
}

// An index outside the list, even a negative one, reads as 0, so labels can be built for a state
// with fewer quantum numbers than the molecule describes.
int32_t At(const std::vector<int32_t>& q, int32_t i) {
  return i >= 0 && size_t(i) < q.size() ? q[size_t(i)] : 0;
}

} // namespace

TElectronicState* TVibrationalBasisState::EState() const {
  return dynamic_cast<TElectronicState*>(State);
}

void TVibrationalBasisState::CopyFrom(const TBasisState* Source, int32_t Index) {
  TBasisState::CopyFrom(Source, Index);
  // A source of another class passes on only the base part. FCFRow is atomic and has to be copied
  // by load and store; the relaxed order promises nothing about the other fields.
  if (auto* v = dynamic_cast<const TVibrationalBasisState*>(Source)) {
    VibLevel = v->VibLevel;
    FCFRow.store(v->FCFRow.load(std::memory_order_relaxed), std::memory_order_relaxed);
    Qnos = v->Qnos;
  }
}

// Lists the shown modes, separated by commas, with any l value in brackets. For v = 1 and 2, the
// second with l = -1, this gives 1,2(-1). The electronic part, the symmetry sign and the hyperfine
// label follow.
std::string TVibrationalBasisState::VibLabel() {
  const TVibratingMolecule* m = MoleculeOf(this);
  std::string s;
  bool shown = false;
  if (m) {
    for (size_t i = 0; i < m->ModeInfo.size(); ++i) {
      const Vib::TModeInfo& mode = m->ModeInfo[i];
      if (!mode.Show) continue;
      if (shown) s += ',';
      shown = true;
      s += IntToStr(At(Qnos, int32_t(i)));
      if (mode.LIndex >= 0) s += "(" + IntToStr(At(Qnos, mode.LIndex)) + ")";
    }
    if (m->HasLambdaOmega) {
      // The last two quantum numbers belong to the electronic part. Of the first only the sign is
      // printed, not its size, and the second appears only when S > 0.
      const int32_t lambda2 = At(Qnos, int32_t(Qnos.size()) - 2);
      const int32_t S = State ? State->S() : 0;
      if (lambda2 != 0 || S > 0) {
        s += '[';
        if (lambda2 > 0) s += '+';
        if (lambda2 < 0) s += '-';
        if (S > 0)
          s += "," + TMixtureMNode::QuantumNumberToStr(State->MixtureNode,
                                                       At(Qnos, int32_t(Qnos.size()) - 1));
        s += ']';
      }
    }
  }
  // With no mode shown and no electronic part the string is still empty here, so the 0 replaces
  // nothing.
  if (!(m && m->HasLambdaOmega) && !shown) s = "0";
  if (SymmetrySign > 0) s += '+';
  if (SymmetrySign < 0) s += '-';
  return s + HyperfineStateLabel(true);
}

// Must follow the layout of VibLabel, as it is the heading for those labels.
std::string TVibrationalBasisState::VibLabelKey() {
  const TVibratingMolecule* m = MoleculeOf(this);
  std::string s;
  bool shown = false;
  if (m)
    for (const Vib::TModeInfo& mode : m->ModeInfo) {
      if (!mode.Show) continue;
      if (shown) s += ',';
      shown = true;
      s += mode.Name;
      // The first letter of the mode's name is replaced by l, so v2 gives v2(l2). The test for an
      // empty name matters because substr(1) would throw on it.
      if (mode.LIndex >= 0) s += "(l" + mode.Name.substr(mode.Name.empty() ? 0 : 1) + ")";
    }
  if (m && m->HasLambdaOmega)
    s += "[Lambda,Omega]";
  else if (!shown)
    s += "v";
  return s + "+-";
}

std::string TVibrationalBasisState::StateLabel(TQuantumNumberFormat) {
  std::string s;
  if (State) {
    const TMolecule* m = MoleculeOf(this);
    // The manifold is named only when the molecule has more than one.
    if (m && m->NManifolds() > 1 && State->Manifold()) s = State->Manifold()->GetName() + " ";
    s += State->GetName();
  }
  return s + " " + VibLabel();
}

std::string TVibrationalBasisState::StateLabelKey() {
  return "Name " + VibLabelKey();
}

std::string TVibrationalBasisState::BasisLabel() {
  const std::string label = StateLabel(TQuantumNumberFormat::qftJ);
  return ShowSubBasis(this) ? "{" + IntToStr(SubBasis) + "} " + label : label;
}

std::string TVibrationalBasisState::BasisLabelKey() {
  return ShowSubBasis(this) ? "{Sub} " + StateLabelKey() : StateLabelKey();
}

// Ordinals count from qtA. With three quantum numbers, ordinals 0 to 2 read Qnos, 3 gives the
// symmetry sign, and others go to the base class.
int32_t TVibrationalBasisState::Qno(TQnoType QnoType) {
  const int32_t k = int32_t(QnoType) - int32_t(TQnoType::qtA);
  if (k == int32_t(Qnos.size())) return SymmetrySign;
  if (k >= 0 && k < int32_t(Qnos.size())) return Qnos[size_t(k)];
  return TBasisState::Qno(QnoType);
}

TIntegerArray TVibrationalBasisState::MakeSignature(TBasisState* Ket) {
  return MakeSignedSignature(1, Ket, 1);
}

// Bra minus ket for each quantum number, with SignA and SignB reversing the signed ones on either
// side. Without a molecule all entries are 0, as are those that no loop below reaches.
TIntegerArray TVibrationalBasisState::MakeSignedSignature(int32_t SignA, TBasisState* Ket,
                                                          int32_t SignB) {
  const TVibrationalBasisState& ket = AsVib(Ket);
  const TVibratingMolecule* m = MoleculeOf(this);
  TIntegerArray r(Qnos.size(), 0);
  if (!m) return r;
  const int32_t n = int32_t(std::min(Qnos.size(), ket.Qnos.size()));
  for (int32_t i = 0; i < int32_t(m->ModeInfo.size()) && i < n; ++i)
    r[size_t(i)] = Qnos[size_t(i)] - ket.Qnos[size_t(i)];
  // The l entries are written after the plain differences because an LIndex may fall in the range
  // of the first loop, which ignores the signs.
  for (const Vib::TModeInfo& mode : m->ModeInfo)
    if (mode.LIndex >= 0 && mode.LIndex < n)
      r[size_t(mode.LIndex)] =
          SignA * Qnos[size_t(mode.LIndex)] - SignB * ket.Qnos[size_t(mode.LIndex)];
  // These two are stored doubled, so the difference is halved. Bra 2 and ket -2 give 2 with both
  // signs 1, and 0 with SignB = -1.
  if (m->HasLambdaOmega && n >= 2)
    for (int32_t i = n - 2; i < n; ++i)
      r[size_t(i)] = (SignA * Qnos[size_t(i)] - SignB * ket.Qnos[size_t(i)]) / 2;
  return r;
}

void TVibrationalBasisState::SetSymbolicVariables(TBasisState* Ket) {
  SetSignedSymbolicVariables(Ket, 1);
}

// Loads the ket's values into the symbolic variables. The bra plays no part. The nodes are shared,
// so a later call for another ket overwrites them. SignB applies to l and the electronic pair, not
// to v.
void TVibrationalBasisState::SetSignedSymbolicVariables(TBasisState* Ket, int32_t SignB) {
  const TVibrationalBasisState& ket = AsVib(Ket);
  const TVibratingMolecule* m = MoleculeOf(this);
  if (!m) return;
  // The molecule's own variables are used only if both lists cover all the modes; otherwise all
  // are fetched by mode index.
  const bool made = m->VVars.size() >= m->ModeInfo.size() && m->LVars.size() >= m->ModeInfo.size();
  for (size_t i = 0; i < m->ModeInfo.size(); ++i) {
    TSortedVariableNode* v = made ? m->VVars[i] : Vib::VVariable(int32_t(i));
    v->SetValue(At(ket.Qnos, int32_t(i)));
    const int32_t l = m->ModeInfo[i].LIndex;
    if (l >= 0) {
      TSortedVariableNode* lv = made ? m->LVars[i] : Vib::LVariable(int32_t(i));
      lv->SetValue(SignB * At(ket.Qnos, l));
    }
  }
  if (m->HasLambdaOmega && ket.Qnos.size() >= 2 && Vib::ELambda()) {
    const size_t n = ket.Qnos.size();
    // Stored doubled, so a value of 1 becomes 0.5 here.
    Vib::ELambda()->SetValue(SignB * ket.Qnos[n - 2] * 0.5);
    Vib::EOmega()->SetValue(SignB * ket.Qnos[n - 1] * 0.5);
  }
}

std::string TVibrationalBasisState::SymbolicVariableValues() {
  // A list that does not exist gives an empty string, so the two separating blanks are always
  // there.
  auto values = [](const TVariableList* l) { return l ? l->VariableValues() : std::string(); };
  return values(Vib::VVariables()) + " " + values(Vib::LVariables()) + " " +
         values(Vib::ElVariables());
}

// Both states must be vibrational; a null one throws as well. The upper state comes first, as in
// (1)-(0).
std::string TVibrationalBasisState::TxName(TBasisState* Upper, TBasisState* Lower) {
  auto* a = dynamic_cast<TVibrationalBasisState*>(Upper);
  auto* b = dynamic_cast<TVibrationalBasisState*>(Lower);
  if (!a || !b) throw EInvalidCast("Invalid class typecast");
  return "(" + a->VibLabel() + ")-(" + b->VibLabel() + ")";
}

std::string TVibrationalBasisState::TxNameKey(TBasisState* Upper, TBasisState* Lower) {
  auto* a = dynamic_cast<TVibrationalBasisState*>(Upper);
  auto* b = dynamic_cast<TVibrationalBasisState*>(Lower);
  if (!a || !b) throw EInvalidCast("Invalid class typecast");
  return "(" + a->VibLabelKey() + ")-(" + b->VibLabelKey() + ")";
}
