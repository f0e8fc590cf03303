// The electronic state of a vibrating molecule: its mode nodes, its
// symmetry as a species name, the names of the normal-coordinate rows and
// columns, and the fix-up that brings modes and symmetry in line with the
// molecule. The vibronic basis and elements come with the electronic-state
// Hamiltonian.
#include <algorithm>
#include <array>
#include <atomic>
#include <string>

#include "orvante/engine/MNodeExprTables.h"
#include "orvante/engine/MatrixElements.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibOscillator.h"
#include "orvante/molecules/vib/VibPerturbation.h"
#include "orvante/node/MNodeRegistry.h"
#include "utils/Expr.h"

ORV_CLASS_INFO(TElectronicState, ",Emax=1e99", Props::Parameter("A", pA),
               Props::Parameter("LambdaSS", pLambdaSS), Props::Parameter("o", po),
               Props::Parameter("Emax", pEmax), Props::Setting("Symmetry", sSymmetry))

namespace {

const char* const StateParameterHelp[] = {
    "Spin-orbit coupling constant.", "Spin - spin coupling constant",
    "Spin-spin coupling constant giving lambda doubling for Omega = 0 states.",
    "Maximum energy to include in the vibrational basis."};

constexpr char Axes[] = {'x', 'y', 'z'};

} // namespace

TVibratingMolecule* TElectronicState::Molecule() const {
  TMNode* m = Owner() ? Owner()->Owner() : nullptr;
  return dynamic_cast<TVibratingMolecule*>(m);
}

TVibrationalMode* TElectronicState::AddMode() {
  return TMNode::New<TVibrationalMode>(this);
}

void TElectronicState::AdjustModes(bool Force) {
  const TVibratingMolecule* m = Molecule();
  const int32_t wanted = Force && m ? m->NModes() : -1;
  TMNodeArray list;
  AdjustNodeIndexes(&TVibrationalMode::StaticClassInfo(), list, nullptr, TOperation::opInsert,
                    wanted);
  Modes.clear();
  for (TMNode* n : list)
    if (auto* mode = dynamic_cast<TVibrationalMode*>(n)) Modes.push_back(mode);
  for (TVibrationalMode* mode : Modes)
    mode->AdjustParameterNames();
}

TVibrationalMode* TElectronicState::Mode(int32_t i) {
  const TVibratingMolecule* m = Molecule();
  if ((i < 0 || size_t(i) >= Modes.size()) && m && int32_t(Modes.size()) != m->NModes())
    AdjustModes(true);
  RangeCheck(i, 0, int64_t(Modes.size()) - 1);
  return Modes[size_t(i)];
}

std::string TElectronicState::NameMode(int32_t i) {
  const TVibratingMolecule* m = Molecule();
  const int32_t n = m ? m->NModes() : int32_t(Modes.size());
  if (i <= n) return Mode(i - 1)->GetName();
  const int32_t k = i - n;
  if (k <= 3) return std::string("R") + Axes[k - 1];
  const int32_t t = k - 3;
  return std::string("T") + Axes[(t <= 3 ? t : t % 3 + 1) - 1];
}

std::string TElectronicState::NameNucleusXYZ(int32_t i) {
  const int32_t n = (i - 1) / 3;
  RangeCheck(n, 0, int64_t(Nuclei.size()) - 1);
  return Nuclei[size_t(n)]->GetName() + Axes[(i - 1) % 3];
}

std::unique_ptr<Exception> TElectronicState::FixupProperties() {
  if (auto* mix = dynamic_cast<TMixture*>(Root())) Precision = mix->Precision();
  AdjustNuclei(true);
  AdjustModes(true);
  TVibratingMolecule* m = Molecule();
  if (m) {
    const int32_t last = m->LastSym();
    if (Symmetry() > last) SetSetting(sSymmetry, Symmetry() % (last + 1));
  }
  if (std::unique_ptr<Exception> e = FixupForceFieldCalc(false)) return e;
  if (m) {
    // Every variable exists, with a slot per worker, before any block is
    // built: a pool grown later is checked again before each parallel pass.
    for (int32_t i = 0; i < m->NModes(); ++i) {
      (void)Vib::VVariable(i);
      (void)Vib::LVariable(i);
    }
    Vib::CheckThreadVariables();
    if (TVariableList* el = Vib::ElVariables()) el->CheckThreadVars();
  }
  std::unique_ptr<Exception> result = TState::FixupProperties();
  // The structure's matrices and predictions follow every edit; a failure
  // there is reported like any other fix-up problem, never raised.
  try {
    PrepareMatrices(false, true);
  } catch (const Exception& e) {
    if (!result)
      result = std::make_unique<EReportException>(e.Message + " in " + UniqueName(false));
  }
  GroupingPerturbations.clear();
  if (TMNode* man = Owner())
    for (int32_t i = 0; i < man->Count(); ++i) {
      auto* p = dynamic_cast<TVibrationalPerturbation*>(man->GetItem(i));
      if (p && p->Bra() == this && p->Ket() == this && p->EffectiveQno())
        GroupingPerturbations.push_back(p);
    }
  return result;
}

std::string TElectronicState::HelpOnParameter(int32_t i) const {
  if (i >= pA && i <= pEmax) return StateParameterHelp[i - pA];
  return TState::HelpOnParameter(i);
}

std::string TElectronicState::HelpOnSetting(int32_t i) const {
  if (i == sSymmetry) return "Symmetry of electronic state";
  return TState::HelpOnSetting(i);
}

MNodeColour::TValueNameList TElectronicState::GetSettingsNames(int32_t i, int32_t& first) const {
  if (i == sSymmetry)
    if (const TVibratingMolecule* m = Molecule()) {
      first = 0;
      return m->GroupInfo().SymNames();
    }
  return TState::GetSettingsNames(i, first);
}

std::string TElectronicState::SettingToStr(int32_t i) const {
  if (i == sSymmetry)
    if (TVibratingMolecule* m = Molecule()) {
      const int32_t s = Symmetry();
      if (s >= 0 && s <= m->LastSym()) return m->GroupInfo().SymmetryToStr(s, 0);
      return IntToStr(s);
    }
  return TState::SettingToStr(i);
}

void TElectronicState::SetSettingFromStr(int32_t i, std::string_view text) {
  if (i == sSymmetry)
    if (const TVibratingMolecule* m = Molecule()) {
      SetSetting(i, m->GroupInfo().StrToSymmetry(text, 0));
      return;
    }
  TState::SetSettingFromStr(i, text);
}

TPerturbation* TElectronicState::ConvertParameter(int32_t Index, bool ZeroOld) {
  int32_t mode, k;
  if (!ModeParameterOf(Index, mode, k) || k == TVibrationalMode::pOmega) return nullptr;
  TVibrationalMode* m = Modes[size_t(mode)];
  const Vib::TVibPertEquiv pe = m->PertEquiv(k);
  if (pe.Powers.empty() || !Owner()) return nullptr;
  auto* p = TMNodePair::New<TVibrationalPerturbation>(Owner(), this, this);
  p->SetOperator(pe.Op);
  for (size_t j = 0; j < pe.Powers.size(); ++j)
    p->SetPower(int32_t(j), pe.Powers[j]);
  p->SetParameter(TPerturbation::pValue, m->GetParameter(k));
  if (ZeroOld) m->SetParameter(k, 0);
  return p;
}

// ---------------------------------------------------------------------------
// The force-field chain

const TClassInfo* Vib::ForceFieldClass(int32_t k) {
  RangeCheck(k, 0, TElectronicState::NForceFieldSlots - 1);
  // A class found once stays; one not registered yet is looked for again.
  static std::array<std::atomic<const TClassInfo*>, TElectronicState::NForceFieldSlots> found{};
  const TClassInfo* c = found[size_t(k)].load(std::memory_order_acquire);
  if (!c) {
    c = MNode::FindClass(ForceFieldClassName[k]);
    if (c && !c->InheritsFrom(&TActiveMNodeWithArray::StaticClassInfo())) c = nullptr;
    if (c) found[size_t(k)].store(c, std::memory_order_release);
  }
  return c;
}

TElectronicState::~TElectronicState() {
  if (m_listening)
    MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TElectronicState::ChainNodeGone>(this));
  for (int32_t k = NForceFieldSlots - 1; k >= 0; --k)
    Dummies[size_t(k)].reset();
}

void TElectronicState::ListenToChain() {
  if (m_listening) return;
  MNode::AddMNodeNotification(OnMNodeChange::Of<&TElectronicState::ChainNodeGone>(this),
                              {TMNodeChange::mnDestroy, TMNodeChange::mnDummyDestroy});
  m_listening = true;
}

void TElectronicState::ChainNodeGone(TMNode* Sender, TMNodeChange, int32_t) {
  for (std::unique_ptr<TActiveMNodeWithArray>& d : Dummies)
    if (d.get() == Sender) (void)d.release(); // its destroyer frees it
  if (std::find(Chain.begin(), Chain.end(), Sender) != Chain.end()) ClearObjectChain();
}

void TElectronicState::ClearObjectChain() {
  Chain.fill(nullptr);
  // The coordinate nodes keep links into the chain: they look again.
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* c = dynamic_cast<TlMatrixMNode*>(GetItem(i)); c && !c->Destroying())
      c->UpdateObjectChain();
  for (std::unique_ptr<TActiveMNodeWithArray>& d : Dummies)
    if (auto* c = dynamic_cast<TlMatrixMNode*>(d.get())) c->UpdateObjectChain();
}

std::string TElectronicState::UpdateObjectChain() {
  ClearObjectChain();
  for (int32_t i = 0; i < Count(); ++i) {
    auto* a = dynamic_cast<TActiveMNodeWithArray*>(GetItem(i));
    if (!a || !a->ReallyActive()) continue;
    for (int32_t k = 0; k < NForceFieldSlots; ++k) {
      const TClassInfo* c = Vib::ForceFieldClass(k);
      if (!c || !a->ClassInfo()->InheritsFrom(c)) continue;
      if (Chain[size_t(k)]) return "More than one active " + a->ClassName();
      Chain[size_t(k)] = a;
      ListenToChain();
      break;
    }
  }
  return {};
}

TActiveMNodeWithArray* TElectronicState::ForceFieldNode(const TClassInfo* Class) {
  auto present = [&](int32_t k) {
    if (!Chain[size_t(k)]) {
      const TClassInfo* c = Vib::ForceFieldClass(k);
      if (!c) return;
      if (!Dummies[size_t(k)]) {
        Dummies[size_t(k)].reset(TActiveMNodeWithArray::MakeDummy(*c, this));
        ListenToChain();
      }
      Chain[size_t(k)] = Dummies[size_t(k)].get();
    }
  };
  if (!Chain[0]) {
    (void)UpdateObjectChain();
    present(0);
  }
  if (!Class) return nullptr;
  for (int32_t k = 0; k < NForceFieldSlots; ++k)
    if (Vib::ForceFieldClass(k) == Class) {
      present(k);
      return Chain[size_t(k)];
    }
  return nullptr;
}

std::string TElectronicState::LastError() const {
  // The coordinate nodes of slots 1 to 3 keep an error text.
  for (int32_t k = NForceFieldSlots - 1; k >= 1; --k)
    if (Chain[size_t(k)]) return Chain[size_t(k)]->ErrorText;
  return {};
}

std::unique_ptr<Exception> TElectronicState::FixupForceFieldCalc(bool Flag) {
  try {
    std::string message = UpdateObjectChain();
    if (message.empty()) {
      TActiveMNodeWithArray* node = nullptr;
      for (int32_t k = NForceFieldSlots - 1; k >= 0 && !node; --k)
        node = Chain[size_t(k)];
      if (!node) node = ForceFieldNode(Vib::ForceFieldClass(0));
      if (node && !node->ApplyOK(Flag)) message = node->UniqueName(false) + " - " + node->ErrorText;
    }
    if (message.empty()) return nullptr;
    return std::make_unique<EReportException>(message);
  } catch (const Exception& e) {
    return std::make_unique<EReportException>(e.Message);
  }
}
