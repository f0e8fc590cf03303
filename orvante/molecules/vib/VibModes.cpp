// The mode nodes: views of the molecule's mode table that keep a mode's
// name and species the same in every state, the per-state constants and
// basis range of a mode, its l-matrix parameters, the operator a mode
// parameter stands for, and the commands that move and sort modes in all
// states at once.
#include <functional>
#include <string>

#include "orvante/engine/Nuclei.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibPerturbation.h"
#include "utils/RunTime.h"
#include "utils/xml/ovDOM.h"

ORV_CLASS_INFO(TBaseVibrationalMode, "", Props::Setting("Symmetry", sSymmetry))
ORV_CLASS_INFO(TVibrationalMode, ",vMax=5", Props::Parameter("Omega", pOmega),
               Props::Parameter("xOmega", pxOmega), Props::Parameter("yOmega", pyOmega),
               Props::Parameter("zOmega", pzOmega), Props::Parameter("gll", pgll),
               Props::Parameter("epsOmega", pepsOmega), Props::Setting("vMin", svMin),
               Props::Setting("vMax", svMax))

namespace {

const char* const ModeParameterHelp[] = {"Vibrational Frequency.",
                                         "(v+1/2)^2 anharmonicity.",
                                         "(v+1/2)^3 anharmonicity.",
                                         "(v+1/2)^4 anharmonicity.",
                                         "l^2 term.",
                                         "Renner-Teller term"};

const char* const ModeSettingHelp[] = {
    "Minimum vibrational quantum number for this mode to include in the basis.",
    "Maximum vibrational quantum number for this mode to include in the basis."};

constexpr char Axes[] = {'x', 'y', 'z'};

std::string DefaultModeName(int32_t i) {
  return "v" + std::to_string(i + 1);
}

// Every mode node below Top, depth first.
void ForEachMode(TMNode* Top, const std::function<void(TBaseVibrationalMode*)>& f) {
  for (int32_t i = 0; i < Top->Count(); ++i) {
    TMNode* c = Top->GetItem(i);
    if (c->Destroying()) continue;
    if (auto* m = dynamic_cast<TBaseVibrationalMode*>(c)) f(m);
    ForEachMode(c, f);
  }
}

} // namespace

// ---------------------------------------------------------------------------
// TBaseVibrationalMode

TVibratingMolecule* TBaseVibrationalMode::Molecule() const {
  const TMNode* n = this;
  for (int k = 0; k < 3 && n; ++k)
    n = n->Owner();
  return n ? dynamic_cast<TVibratingMolecule*>(const_cast<TMNode*>(n)) : nullptr;
}

void TBaseVibrationalMode::Constructed() {
  TMNode::Constructed();
  if (auto* s = dynamic_cast<TElectronicState*>(Owner())) s->AdjustModes(false);
  if (auto* f = dynamic_cast<TMultidimensionalFCF*>(Owner())) f->AdjustModes(false);
  TVibratingMolecule* m = Molecule();
  const int32_t i = NodeIndex();
  if (m && i >= 0 && size_t(i) < m->ModeInfo.size())
    ModifySetting(sSymmetry, m->ModeInfo[size_t(i)].Symmetry, false, true);
}

void TBaseVibrationalMode::SetName(const std::string& newName) {
  Vib::CheckModeName(newName);
  TMNode::SetName(newName);
  TVibratingMolecule* m = Molecule();
  const int32_t i = NodeIndex();
  if (!m || i < 0 || size_t(i) >= m->ModeInfo.size()) return;
  std::string& shared = m->ModeInfo[size_t(i)].Name;
  if (shared == GetName()) return;
  shared = GetName();
  // The name is one fact of the mode: every node of it follows at once.
  ForEachMode(m, [&](TBaseVibrationalMode* other) {
    if (other != this && other->NodeIndex() == i && other->GetName() != shared)
      other->TMNode::SetName(shared);
  });
}

void TBaseVibrationalMode::SetNodeIndex(int32_t i) {
  std::string name;
  if (TVibratingMolecule* m = Molecule(); m && i >= 0 && size_t(i) < m->ModeInfo.size())
    name = m->ModeInfo[size_t(i)].Name;
  if (name.empty()) name = DefaultModeName(i);
  TMNode::SetNodeIndex(i);
  SetName(name);
}

void TBaseVibrationalMode::SetSetting(int32_t i, int32_t value) {
  TMNode::SetSetting(i, value);
  const int32_t index = NodeIndex();
  TVibratingMolecule* m = Molecule();
  if (i != sSymmetry || index < 0 || !m || size_t(index) >= m->ModeInfo.size()) return;
  int32_t& shared = m->ModeInfo[size_t(index)].Symmetry;
  if (shared == value) return;
  shared = value;
  // The species is one fact of the mode: every node of it follows.
  ForEachMode(m, [&](TBaseVibrationalMode* other) {
    if (other->NodeIndex() == index && other->Symmetry() != value)
      other->ModifySetting(sSymmetry, value, true, true);
  });
}

int32_t TBaseVibrationalMode::ReadProperties(TDOMElement* element, bool reportUnread) {
  TMNode::ReadProperties(element, false);
  // The l-matrix parameters are as many as the nuclei; absent ones are 0.
  for (int32_t i = FirstDynamicParameter(); i <= GetNParameters(); ++i)
    ReadFloatableValue(element, i, GetParameterNames(i), "0");
  return reportUnread ? NUnreadProperties(element) : 0;
}

std::unique_ptr<Exception> TBaseVibrationalMode::FixupProperties() {
  TVibratingMolecule* m = Molecule();
  if (m) {
    const int32_t last = m->LastSym();
    if (Symmetry() > last) SetSetting(sSymmetry, Symmetry() % (last + 1));
    const int32_t i = NodeIndex();
    if (i >= 0 && size_t(i) < m->ModeInfo.size())
      ModifySetting(sSymmetry, m->ModeInfo[size_t(i)].Symmetry, false, true);
  }
  return TMNode::FixupProperties();
}

MNodeColour::TValueNameList TBaseVibrationalMode::GetSettingsNames(int32_t i,
                                                                   int32_t& first) const {
  if (i == sSymmetry)
    if (TVibratingMolecule* m = Molecule()) {
      first = 0;
      return m->GroupInfo().SymNames();
    }
  return TMNode::GetSettingsNames(i, first);
}

std::string TBaseVibrationalMode::HelpOnSetting(int32_t i) const {
  if (i == sSymmetry)
    return "Symmetry of this vibrational mode. Note that this setting is shared with every state "
           "in the molecule.";
  return TMNode::HelpOnSetting(i);
}

std::string TBaseVibrationalMode::SettingToStr(int32_t i) const {
  if (i == sSymmetry)
    if (TVibratingMolecule* m = Molecule()) {
      const int32_t s = Symmetry();
      if (s >= 0 && s <= m->LastSym()) return m->GroupInfo().SymmetryToStr(s, 0);
      return IntToStr(s);
    }
  return TMNode::SettingToStr(i);
}

void TBaseVibrationalMode::SetSettingFromStr(int32_t i, std::string_view text) {
  if (i == sSymmetry)
    if (TVibratingMolecule* m = Molecule()) {
      SetSetting(i, m->GroupInfo().StrToSymmetry(text, 0));
      return;
    }
  TMNode::SetSettingFromStr(i, text);
}

// ---------------------------------------------------------------------------
// TVibrationalMode

TElectronicState* TVibrationalMode::State() const {
  return dynamic_cast<TElectronicState*>(Owner());
}

void TVibrationalMode::Constructed() {
  TBaseVibrationalMode::Constructed();
  // Large molecules start with the ground level of a new mode only.
  const TVibratingMolecule* m = Molecule();
  ModifySetting(svMax, m && m->NModes() > 3 ? 0 : 3, false, false);
}

void TVibrationalMode::ScaleParameters(TResonanceUnits from, TResonanceUnits to) {
  // The constants are energies; the l-matrix parameters are displacements
  // and stay as they are.
  for (int32_t i = pOmega; i <= pepsOmega && i <= GetNParameters(); ++i)
    ScaleParameter(i, from, to);
  for (int32_t i = 0; i < Count(); ++i)
    GetItem(i)->ScaleParameters(from, to);
}

void TVibrationalMode::AdjustParameterNames() {
  const TVibratingMolecule* m = Molecule();
  const int32_t n3 = 3 * (m ? m->NNuclei() : 0);
  for (int32_t i = GetNParameters() + 1; i <= FirstLParameter + n3 - 1; ++i) {
    const int32_t k = i - FirstLParameter;
    AddParameter(Format("l%s%d", std::string(1, Axes[k % 3]), k / 3), 0, i);
  }
  for (int32_t i = GetNParameters(); i >= FirstLParameter + n3; --i)
    DeleteParameter(i);
}

Vib::TVibPertEquiv TVibrationalMode::PertEquiv(int32_t i) const {
  Vib::TVibPertEquiv r;
  const TVibratingMolecule* m = Molecule();
  r.Powers.assign(size_t(m ? m->NModes() : 0), 0);
  const int32_t at = NodeIndex();
  const bool inside = at >= 0 && size_t(at) < r.Powers.size();
  if (inside && i >= pOmega && i <= pzOmega) {
    r.Op = Vib::TVibrationalOperator::x;
    r.Powers[size_t(at)] = i;
  } else if (inside && i == pepsOmega) {
    // The Renner-Teller operator, marked by a negative power: the (2Λ)-th
    // power of the mode's ladder coordinate, Λ the electronic state's (the
    // power of the term's own element). A non-degenerate mode, or a state
    // without electronic angular momentum, gives the term no element and
    // so no equivalent.
    const TElectronicState* s = State();
    const int32_t lambdaE = s ? m->AngularMomentum(s->Symmetry(), 0) : 0;
    if (m->AngularMomentum(Symmetry(), 0) > 0 && lambdaE > 0) {
      r.Op = Vib::TVibrationalOperator::q;
      r.Powers[size_t(at)] = -lambdaE;
    } else {
      r.Powers.clear();
    }
  } else {
    r.Powers.clear();
  }
  return r;
}

void TVibrationalMode::GlobalShift(int32_t Delta) {
  TElectronicState* state = State();
  TVibratingMolecule* mol = Molecule();
  if (!state || !mol) return;
  const int32_t i0 = NodeIndex();
  const int32_t j = i0 + Delta;
  if (j < 0 || j >= mol->NModes()) return;
  TVibrationalMode* other = state->Mode(j);
  // Names of their own travel with the modes; default names stay by
  // position.
  if (GetName() != DefaultModeName(i0) && other->GetName() != DefaultModeName(j)) {
    const std::string mine = GetName(), theirs = other->GetName();
    SetName(theirs);
    other->SetName(mine);
  }
  for (TElectronicState* s : mol->ElectronicStates()) {
    TVibrationalMode* a = s->Mode(i0);
    TVibrationalMode* b = s->Mode(j);
    if (Delta > 0)
      a->SetComponentIndex(b->GetComponentIndex());
    else
      b->SetComponentIndex(a->GetComponentIndex());
    s->AdjustModes(false);
  }
  for (TVibrationalPerturbation* p : mol->VibrationalPerturbations()) {
    const int32_t a = p->Power(i0), b = p->Power(j);
    p->SetPower(i0, b);
    p->SetPower(j, a);
  }
  for (TMultidimensionalFCF* f : mol->FranckCondonMoments()) {
    f->SwapModes(i0, j);
    f->AdjustModes(false);
  }
  // Each species goes to the table under its new index and to every node
  // of that mode.
  SetSetting(sSymmetry, Symmetry());
  other->SetSetting(sSymmetry, other->Symmetry());
}

void TVibrationalMode::Sort() {
  TElectronicState* state = State();
  TVibratingMolecule* mol = Molecule();
  if (!state || !mol) return;
  // A bubble sort is done after nModes passes; the bound keeps a shift
  // that could not move a mode from looping for ever.
  bool exchanged = true;
  for (int32_t pass = 0; exchanged && pass <= mol->NModes(); ++pass) {
    exchanged = false;
    for (int32_t i = 0; i + 1 < mol->NModes(); ++i) {
      TVibrationalMode* a = state->Mode(i);
      TVibrationalMode* b = state->Mode(i + 1);
      if (a->Symmetry() > b->Symmetry() ||
          (a->Symmetry() == b->Symmetry() && a->GetParameter(pOmega) < b->GetParameter(pOmega))) {
        a->GlobalShift(+1);
        exchanged = true;
      }
    }
  }
}

std::string TVibrationalMode::HelpOnParameter(int32_t i) const {
  if (i >= pOmega && i <= pepsOmega) return ModeParameterHelp[i - pOmega];
  if (i >= FirstLParameter && i <= GetNParameters()) {
    const int32_t k = i - FirstLParameter;
    std::string nucleus;
    if (TElectronicState* s = State(); s && size_t(k / 3) < s->Nuclei.size())
      nucleus = s->Nuclei[size_t(k / 3)]->GetName();
    return "l matrix element for " + std::string(1, Axes[k % 3]) + " co-ordinate for nucleus " +
           nucleus + " / Sqrt(amu)";
  }
  return TBaseVibrationalMode::HelpOnParameter(i);
}

std::string TVibrationalMode::HelpOnSetting(int32_t i) const {
  if (i >= svMin && i <= svMax) return ModeSettingHelp[i - svMin];
  return TBaseVibrationalMode::HelpOnSetting(i);
}

void TVibrationalMode::AddHandlers() {
  TBaseVibrationalMode::AddHandlers();
  AddHandler("Sort", "Sort modes by symmetry and frequency", [this] { Sort(); });
  AddHandler("Global Shift Up", "Shift mode in all states", [this] { GlobalShift(-1); });
  AddHandler("Global Shift Down", "Shift mode in all states", [this] { GlobalShift(+1); });
}
