// The vibrating molecule and manifold nodes: the mode-count protocol that
// keeps the mode table, the quantum-number layout and every state's mode
// nodes in step, the description of the quantum-number list, the user-
// function variables and the vibronic selection rule; and the module's
// start-up and shut-down.
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "orvante/molecules/vib/VibPerturbation.h"
#include "orvante/molecules/vib/VibStructure.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MatrixElements.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/StateFunctions.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/engine/VibPart.h"
#include "orvante/molecules/vib/VibOscillator.h"
#include "orvante/node/Global.h"
#include "utils/Expr.h"
#include "utils/UCompat.h"

ORV_CLASS_INFO(TVibratingMolecule, ",ShowAllQnos=True,SmallCoefficient=5e-15",
               Props::Parameter("SmallCoefficient", pSmallCoefficient),
               Props::EnumSetting("PointGroup", sPointGroup, Vib::PointGroupEnumInfo),
               Props::Setting("nModes", snModes), Props::Flag("ShowAllQnos", sShowAllQnos))
ORV_CLASS_INFO(TVibrationalManifold, "")

namespace {

TSortedVariableNode* g_lambda = nullptr;
TSortedVariableNode* g_omega = nullptr;
std::unique_ptr<TVariableList> g_elVariables;

const char* const MoleculeSettingHelp[] = {
    "Point group of molecule.", "Number of vibrational modes to include in the calculation.",
    "Set false to hide vibrational quantum numbers with vmin=vmax=0"};

// A list position above 2^31 - 1 is no number of the list.
constexpr int32_t Unbounded = 2147483647;

} // namespace

namespace Vib {

TSortedVariableNode* ELambda() {
  return g_lambda;
}
TSortedVariableNode* EOmega() {
  return g_omega;
}
TVariableList* ElVariables() {
  return g_elVariables.get();
}

void Init() {
  static bool done = false;
  if (done) return;
  done = true;
  Mixture::RegisterBaseClasses();
  // The classes of the structure, Franck-Condon and perturbation work take
  // their places in this order when they come.
  MNode::RegisterClass<TVibratingMolecule, TSpecies>();
  // The separate vibrational model of a corrected partition function.
  MNode::RegisterClass<TVibratingMolecule, TVibrationalPartitionFunction>();
  MNode::RegisterClass<TVibrationalManifold, TVibratingMolecule>();
  MNode::RegisterClass<TElectronicState, TVibrationalManifold>();
  MNode::RegisterClass<TMolecularNucleus, TElectronicState>();
  MNode::RegisterClass<TVibrationalMode, TElectronicState>();
  RegisterFranckCondon();
  RegisterPerturbation();
  for (int32_t g = 0; g <= PointGroupEnumInfo.High; ++g)
    (void)PointGroupInfo(TPointGroup(g));
  g_elVariables.reset(
      MatrixElements::MakeSortedVariables({"Lambda", "Omega"}, {&g_lambda, &g_omega}));
}

void Done() {
  FreeVariables();
  g_elVariables.reset();
  g_lambda = nullptr;
  g_omega = nullptr;
}

TQnoLayout::TQnoLayout(const std::vector<TModeInfo>& Modes, bool HasLambdaOmega)
    : m_nModes(int32_t(Modes.size())), m_length(int32_t(Modes.size())),
      m_hasLambdaOmega(HasLambdaOmega) {
  m_lIndex.reserve(Modes.size());
  for (const auto& m : Modes) {
    m_lIndex.push_back(m.LIndex);
    if (m.LIndex >= 0) ++m_length;
  }
  if (HasLambdaOmega) m_length += 2;
}

void CheckModeName(std::string_view Name) {
  for (char c : Name) {
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_' ||
                    c == '"' || c == '\'' || c == '(' || c == ')';
    if (!ok) throw EReportException(std::string("Invalid character in vibrational mode name:") + c);
  }
}

int32_t AngularMomentum(TPointGroup Group, int32_t Sym, int32_t HalfSpin) {
  if (Group == TPointGroup::DInfinityh)
    Sym /= 2;
  else if (Group != TPointGroup::CInfinityv)
    return 0;
  if (HalfSpin != 0) return 2 * Sym + 1;
  return 2 * std::max(Sym - 1, 0);
}

int32_t LayoutModes(std::vector<TModeInfo>& Modes, int32_t n, TPointGroup Group, bool ShowAll) {
  std::vector<TModeInfo> modes(Modes);
  const size_t old = modes.size();
  modes.resize(size_t(std::max(n, 0)));
  for (size_t i = old; i < modes.size(); ++i)
    modes[i].Name = "v" + std::to_string(i + 1);
  int32_t next = int32_t(modes.size());
  for (auto& m : modes) {
    m.LIndex = -1;
    m.Degeneracy = 1;
    m.Show = ShowAll;
    if (IsDegenerate(Group, m.Symmetry, 0)) {
      m.LIndex = next++;
      m.Degeneracy = 2;
    }
  }
  // 2Λ and 2Ω are always described, so they count against the limit.
  if (next + 2 > MaxQnos)
    throw EReportException("Too many vibrational quantum numbers: " + std::to_string(next + 2) +
                           " (at most " + std::to_string(MaxQnos) + ")");
  Modes = std::move(modes);
  return next;
}

} // namespace Vib

// ---------------------------------------------------------------------------
// Molecule

std::vector<TElectronicState*> TVibratingMolecule::ElectronicStates() {
  std::vector<TElectronicState*> r;
  for (int32_t i = 0; i < Count(); ++i) {
    auto* m = dynamic_cast<TManifold*>(GetItem(i));
    if (!m || m->Destroying()) continue;
    for (int32_t k = 0; k < m->Count(); ++k) {
      auto* s = dynamic_cast<TState*>(m->GetItem(k));
      if (!s || s->Destroying()) continue;
      // A project file could put any state here: refuse it rather than
      // read it as an electronic state.
      auto* e = dynamic_cast<TElectronicState*>(s);
      if (!e) throw EInvalidCast("Invalid class typecast");
      r.push_back(e);
    }
  }
  return r;
}

void TVibratingMolecule::SetNModes(int32_t Index, int32_t Value) {
  if (Value < 0) throw ERangeError("Range check error");
  if (NModes() > Value && Global::FittingInProgress())
    throw EReportException("Number of modes reduced during fit");
  // The table is laid out first: a count the list cannot hold changes
  // nothing.
  std::vector<Vib::TModeInfo> modes = ModeInfo;
  Vib::LayoutModes(modes, Value, GetPointGroup(), ShowAllQnos());
  const std::vector<TElectronicState*> states = ElectronicStates();
  TMolecule::SetSetting(Index, Value);
  ModeInfo = std::move(modes);
  // The states' mode nodes follow the count before their ranges are read,
  // so a new mode shows when its range is not empty.
  for (TElectronicState* s : states)
    s->AdjustModes(true);
  HasLambdaOmega = false;
  for (TElectronicState* s : states) {
    if (!HasLambdaOmega) HasLambdaOmega = AngularMomentum(s->Symmetry(), 0) > 0 || s->S() > 0;
    for (size_t i = 0; i < ModeInfo.size() && i < s->Modes.size(); ++i) {
      const TVibrationalMode* m = s->Modes[i];
      if (m->vMin() != 0 || m->vMax() != 0) ModeInfo[i].Show = true;
    }
  }
  Layout = Vib::TQnoLayout(ModeInfo, HasLambdaOmega);
  NQnos = Layout.Length();
  for (TVibrationalPerturbation* p : VibrationalPerturbations())
    p->AdjustSettingNames();
  for (TMultidimensionalFCF* f : FranckCondonMoments())
    f->AdjustModes(true);
  VVars.clear();
  LVars.clear();
  for (int32_t i = 0; i < Value; ++i) {
    VVars.push_back(Vib::VVariable(i));
    LVars.push_back(Vib::LVariable(i));
  }
}

void TVibratingMolecule::SetNNuclei(int32_t Index, int32_t Value) {
  if (Value < 0) throw ERangeError("Range check error");
  Masses.resize(size_t(Value));
  TMolecule::SetNNuclei(Index, Value);
  SetNModes(snModes, NModes());
  FixMass();
}

void TVibratingMolecule::SetSetting(int32_t i, int32_t value) {
  if (i == snModes)
    SetNModes(i, value);
  else
    TMolecule::SetSetting(i, value);
}

void TVibratingMolecule::FixMass() {
  TotalMass = 0;
  for (int32_t i = 0; i < NNuclei() && size_t(i) < Masses.size(); ++i)
    TotalMass += Masses[size_t(i)];
}

int32_t TVibratingMolecule::HalfSpinFlag() {
  return Manifolds.empty() ? 0 : Manifolds[0]->HalfSpin(0) & 1;
}

bool TVibratingMolecule::Allowed(TTransitionMoment* Moment, int32_t Sym1, int32_t Sym2) {
  if (!GroupInfo().IsLinear) return true;
  return std::abs(AngularMomentum(Sym1, 0) - AngularMomentum(Sym2, 0)) <= Moment->Rank;
}

int32_t TVibratingMolecule::LastSym() {
  const int32_t last = GroupInfo().LastSym;
  if (last != Unbounded) return last;
  // The linear species run up to the highest vibronic angular momentum.
  int32_t j = GetSetting(sJmax);
  if (j < 0)
    if (auto* s = dynamic_cast<TSpecies*>(Owner())) j = s->GetSetting(TSpecies::sJmax);
  if (j < 0) j = 20;
  return j / 2;
}

std::string TVibratingMolecule::SymName(int32_t Sym) {
  if (Sym < 0) return "-";
  return GroupInfo().SymmetryToStr(Sym, HalfSpinFlag());
}

TQnoInfo TVibratingMolecule::QnoInfo(TQnoType q) {
  const int32_t k = int32_t(q) - int32_t(TQnoType::qtA);
  if (k < 0) return TMolecule::QnoInfo(q);
  const int32_t nModes = int32_t(ModeInfo.size());
  if (k < nModes) return {0, Unbounded, 1, ModeInfo[size_t(k)].Name};
  int32_t at = nModes;
  for (const Vib::TModeInfo& m : ModeInfo)
    if (m.LIndex >= 0 && at++ == k)
      return {-Unbounded, Unbounded, 1, "l" + m.Name.substr(std::min<size_t>(1, m.Name.size()))};
  // 2Λ and 2Ω are described only where the list holds them, so the sign
  // is always the ordinal just past the list.
  if (HasLambdaOmega) {
    if (k == at) return {-Unbounded, Unbounded, 1, "Lambda"};
    if (k == at + 1) return {-Unbounded, Unbounded, 1, "Omega"};
    at += 2;
  }
  if (k == at) return {-1, 1, 0, "Phase"};
  return TMolecule::QnoInfo(q);
}

std::vector<TVibrationalPerturbation*> TVibratingMolecule::VibrationalPerturbations() {
  std::vector<TVibrationalPerturbation*> r;
  for (int32_t i = 0; i < Count(); ++i) {
    auto* man = dynamic_cast<TVibrationalManifold*>(GetItem(i));
    if (!man) continue;
    for (int32_t k = 0; k < man->Count(); ++k) {
      TMNode* c = man->GetItem(k);
      if (c->Destroying() || !dynamic_cast<TPerturbation*>(c)) continue;
      auto* p = dynamic_cast<TVibrationalPerturbation*>(c);
      if (!p) throw EInvalidCast("Invalid class typecast");
      r.push_back(p);
    }
  }
  return r;
}

std::unique_ptr<Exception> TVibratingMolecule::FixupProperties() {
  try {
    SetNNuclei(snNuclei, NNuclei());
    SetNModes(snModes, NModes());
  } catch (const EReportException& e) {
    return std::make_unique<EReportException>(e);
  } catch (const EInvalidCast& e) {
    return std::make_unique<EInvalidCast>(e);
  } catch (const ERangeError& e) {
    return std::make_unique<ERangeError>(e);
  }
  // Force-field values are written again by the force-field nodes during
  // the fix-up; zeroed first, then passed through SetParameter, so that a
  // value equal to the old one still reaches the perturbations scaled to it.
  // A value no force-field node writes (none is active, or none has come)
  // keeps the one it had: zeroing it would lose the user's number.
  std::vector<std::pair<TVibrationalPerturbation*, double>> fromForceField;
  for (TVibrationalPerturbation* p : VibrationalPerturbations())
    if (p->FromForceField()) {
      (void)p->FixupName();
      fromForceField.push_back({p, p->GetParameter(TPerturbation::pValue)});
      p->ModifyParameter(TPerturbation::pValue, 0, false, false);
      p->ForceFieldWritten = false;
      // The manifold's fix-up scales the following perturbations from the
      // zero: the value re-applied below must count as a change.
      p->LastValue = 0;
    }
  std::unique_ptr<Exception> result = TMolecule::FixupProperties();
  for (auto [p, old] : fromForceField)
    p->SetParameter(TPerturbation::pValue,
                    p->ForceFieldWritten ? p->GetParameter(TPerturbation::pValue) : old);
  // J is no rotational quantum number here: blocks are J = 0 or 1/2.
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* g = dynamic_cast<TTransitionMoments*>(GetItem(i))) g->NoTriangleTest = true;
  return result;
}

std::string TVibratingMolecule::HelpOnParameter(int32_t i) const {
  if (i == pSmallCoefficient) return "Threshold for discarding normal modes and other values";
  return TMolecule::HelpOnParameter(i);
}

std::string TVibratingMolecule::HelpOnSetting(int32_t i) const {
  if (i >= sPointGroup && i <= sShowAllQnos) return MoleculeSettingHelp[i - sPointGroup];
  if (i == IndexOfSetting("nNuclei"))
    return "Number of atoms; Only required for l matrix calculations";
  if (i == IndexOfSetting("Jmin")) return "Not used";
  if (i == IndexOfSetting("Jmax")) return "Maximum vibrational angular momentum";
  return TMolecule::HelpOnSetting(i);
}

bool TVibratingMolecule::IsValidChildClass(TMNodeClass cls) const {
  // Only the Franck-Condon moment joins vibronic states.
  if (cls && cls->InheritsFrom(&TTransitionMoment::StaticClassInfo()))
    return cls == &TMultidimensionalFCF::StaticClassInfo();
  return TMolecule::IsValidChildClass(cls);
}

std::vector<TMultidimensionalFCF*> TVibratingMolecule::FranckCondonMoments() {
  std::vector<TMultidimensionalFCF*> r;
  for (int32_t i = 0; i < Count(); ++i) {
    auto* g = dynamic_cast<TTransitionMoments*>(GetItem(i));
    if (!g || g->Destroying()) continue;
    for (int32_t k = 0; k < g->Count(); ++k) {
      TMNode* c = g->GetItem(k);
      if (c->Destroying() || !dynamic_cast<TTransitionMoment*>(c)) continue;
      auto* f = dynamic_cast<TMultidimensionalFCF*>(c);
      if (!f) throw EInvalidCast("Invalid class typecast");
      r.push_back(f);
    }
  }
  return r;
}

int32_t TVibratingMolecule::FirstOwnStateVariable() const {
  // The function layer's own inputs cover A, B and, with nuclei, the
  // intermediate F's: the molecule's names start after them, or the same
  // name would be an input twice.
  return std::max<int32_t>(2, TMoleculeFunction::NQnoVariables(this));
}

void TVibratingMolecule::SetupStateFunctionVariables(TMNode* Function,
                                                     std::vector<TVariable*>& Vars) {
  auto* f = dynamic_cast<TMNodeExprVars*>(Function);
  const int32_t first = FirstOwnStateVariable();
  const int32_t n = NQnos - first;
  Vars.clear();
  if (f && n > 0) {
    Vars.assign(size_t(n), nullptr);
    for (int32_t i = 0; i < n; ++i)
      f->V(QnoInfo(TQnoType(int32_t(TQnoType::qtA) + first + i)).Name, Vars[size_t(i)]);
  }
  TMolecule::SetupStateFunctionVariables(Function, Vars);
}

void TVibratingMolecule::SetStateFunctionVariables(TMNode* Function, std::vector<TVariable*>& Vars,
                                                   TBasisState* B) {
  const int32_t first = FirstOwnStateVariable();
  for (int32_t i = 0; i < NQnos - first && size_t(i) < Vars.size(); ++i)
    Vars[size_t(i)]->SetValue(B->Qno(TQnoType(int32_t(TQnoType::qtA) + first + i)));
  TMolecule::SetStateFunctionVariables(Function, Vars, B);
}

void TVibratingMolecule::SetupTransitionFunctionVariables(TMNode* Function,
                                                          std::vector<TVariable*>& Vars) {
  auto* f = dynamic_cast<TMNodeExprVars*>(Function);
  const int32_t n = NQnos - 2;
  Vars.clear();
  if (f && n > 0) {
    Vars.assign(2 * size_t(n), nullptr);
    for (int32_t i = 0; i < n; ++i) {
      const std::string name = QnoInfo(TQnoType(int32_t(TQnoType::qtF1) + i)).Name;
      f->V("'" + name, Vars[2 * size_t(i)]);
      f->V("\"" + name, Vars[2 * size_t(i) + 1]);
    }
  }
  TMolecule::SetupTransitionFunctionVariables(Function, Vars);
}

void TVibratingMolecule::SetTransitionFunctionVariables(TMNode* Function,
                                                        std::vector<TVariable*>& Vars,
                                                        TBasisState* A, TBasisState* B,
                                                        int32_t SignA, int32_t SignB) {
  for (int32_t i = 0; i < NQnos - 2 && 2 * size_t(i) + 1 < Vars.size(); ++i) {
    const TQnoType t = TQnoType(int32_t(TQnoType::qtF1) + i);
    Vars[2 * size_t(i)]->SetValue(A->Qno(t));
    Vars[2 * size_t(i) + 1]->SetValue(B->Qno(t));
  }
  TMolecule::SetTransitionFunctionVariables(Function, Vars, A, B, SignA, SignB);
}

// ---------------------------------------------------------------------------
// Manifold

int32_t TVibrationalManifold::FindJMax(int32_t Default, uint8_t OmitNuclei) {
  auto* m = dynamic_cast<TVibratingMolecule*>(Molecule());
  if (m && m->GroupInfo().IsLinear) return TManifold::FindJMax(Default, OmitNuclei);
  // Only the lowest J: J is no rotational quantum number here.
  return HalfSpin(OmitNuclei);
}
