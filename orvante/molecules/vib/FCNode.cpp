// The Franck-Condon moment node and its mode-change children: settings and
// their texts, the symmetry resolved at fix-up, the reading of old files,
// the commands, and the mode bookkeeping the molecule and the mode nodes
// call when modes are added, removed or moved.
#include "orvante/molecules/vib/FranckCondon.h"

#include <cmath>
#include <string>

#include "lutils/Units.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/Global.h"
#include "orvante/node/ShellServices.h"
#include "utils/RunTime.h"

ORV_CLASS_INFO(TMultidimensionalFCF, ",Symmetry=Auto", Props::Setting("Symmetry", sSymmetry),
               Props::Flag("Calculate", sCalculate))
ORV_CLASS_INFO(TVibrationalModeChange, "", Props::Parameter("Displacement", pDisplacement))

namespace {

// HelpOnSetting indexes this table with i - sSymmetry, so the order must follow the settings: the
// symmetry text first, the calculate text second.
const char* const FCFSettingHelp[] = {
    "Symmetry of electronic transition moment.",
    "True to calculate normal co-ordinate displacements and Dushinsky matrix from l matrix."};

// Strength was defined without the factor of the three axes before this.
constexpr int32_t StrengthVersion = 7000106;

// The hook lives in a function-local static, so it is constructed on first use and can be set
// during start-up whatever the order in which other globals are initialised.
Vib::TDushinskyFormHook& DushinskyHook() {
  static Vib::TDushinskyFormHook hook;
  return hook;
}

} // namespace

namespace Vib {

std::atomic<int32_t> FCFMatrixBuilds{0};

// Replaces the form opened by the "Dushinsky Matrix..." command. An empty hook sends that command
// back to the shell's own form.
void SetDushinskyFormHook(TDushinskyFormHook hook) {
  DushinskyHook() = std::move(hook);
}

void RegisterFranckCondon() {
  MNode::RegisterClass<TMultidimensionalFCF, TTransitionMoments>();
  MNode::RegisterClass<TVibrationalModeChange, TMultidimensionalFCF>();
}

} // namespace Vib

// ---------------------------------------------------------------------------
// TVibrationalModeChange

void TVibrationalModeChange::Constructed() {
  UnscaledParameters += UnscaledParameters.empty() ? "Displacement" : ",Displacement";
  TBaseVibrationalMode::Constructed();
}

// Null when the node has no owner or sits under something other than a Franck-Condon moment.
TMultidimensionalFCF* TVibrationalModeChange::FCF() const {
  return dynamic_cast<TMultidimensionalFCF*>(Owner());
}

// A mode holds one mixing angle for each mode before it, so mode k has k angles from FirstAngle to
// FirstAngle + k - 1 and mode 0 has none. Surplus parameters are deleted from the top down, which
// leaves the indexes of those still to be deleted unchanged.
void TVibrationalModeChange::AdjustParameterNames() {
  const TVibratingMolecule* m = Molecule();
  const int32_t k = std::max<int32_t>(NodeIndex(), 0);
  const int32_t last = FirstAngle + k - 1;
  for (int32_t i = GetNParameters(); i > last && i >= FirstAngle; --i)
    DeleteParameter(i);
  auto nameOf = [m](int32_t j) {
    if (m && j < int32_t(m->ModeInfo.size())) return m->ModeInfo[size_t(j)].Name;
    return "v" + std::to_string(j + 1);
  };
  // A parameter may still carry the name another is about to take: add
  // under a name no mode has, rename below.
  for (int32_t i = GetNParameters() + 1; i <= last; ++i)
    AddParameter("#" + std::to_string(i), 0, i);
  // With names "v1", "v2" that must become "v2", "v1", a direct rename would briefly give two
  // parameters the same name. This pass turns both into "#" names and the next one sets the final
  // names.
  for (int32_t j = 0; j < k; ++j)
    if (GetParameterNames(FirstAngle + j) != nameOf(j))
      SetParameterName(FirstAngle + j, "#" + std::to_string(FirstAngle + j));
  for (int32_t j = 0; j < k; ++j)
    SetParameterName(FirstAngle + j, nameOf(j));
}

bool TVibrationalModeChange::CanShift(int32_t) const {
  return false;
}

std::string TVibrationalModeChange::HelpOnParameter(int32_t i) const {
  if (i == pDisplacement) return "Displacement along normal mode between the two electronic states";
  if (i >= FirstAngle && i <= GetNParameters())
    return "Mixing of this mode with " + GetParameterNames(i) + " /degrees";
  return TBaseVibrationalMode::HelpOnParameter(i);
}

void TVibrationalModeChange::ScaleParameters(TResonanceUnits from, TResonanceUnits to) {
  // No parameter here is an energy: the angles are degrees whatever the
  // unit, and the displacement is kept so that d²·ω stays the same.
  const double f = double(Units::ConversionFactor(from, to));
  // With f = 4 the displacement is halved, and (d/2)² * 4ω is again d²ω. A factor that is zero or
  // negative leaves the displacement alone.
  if (f > 0) SetParameter(pDisplacement, Displacement() / std::sqrt(f));
  for (int32_t i = 0; i < Count(); ++i)
    GetItem(i)->ScaleParameters(from, to);
}

// ---------------------------------------------------------------------------
// TMultidimensionalFCF

TMultidimensionalFCF::~TMultidimensionalFCF() {
  // Emptied in the destructor body, while the other members of the object still exist.
  m_cache.clear();
}

// The molecule is two levels up, the owner of this node's owner. The result is null if either
// level is absent or the upper one is not a vibrating molecule, and callers have to test for that.
TVibratingMolecule* TMultidimensionalFCF::VibMolecule() const {
  const TMNode* g = Owner();
  return g && g->Owner() ? dynamic_cast<TVibratingMolecule*>(const_cast<TMNode*>(g->Owner()))
                         : nullptr;
}

// Rebuilds Modes from the child nodes. The count passed on is the molecule's number of modes, or
// -1 when MakeCount is false or there is no molecule. Parameter names come last because each mode
// derives its number of angles from its node index.
void TMultidimensionalFCF::AdjustModes(bool MakeCount) {
  const TVibratingMolecule* m = VibMolecule();
  const int32_t wanted = MakeCount && m ? m->NModes() : -1;
  TMNodeArray list;
  AdjustNodeIndexes(&TVibrationalModeChange::StaticClassInfo(), list, nullptr, TOperation::opInsert,
                    wanted);
  Modes.clear();
  for (TMNode* n : list)
    if (auto* mode = dynamic_cast<TVibrationalModeChange*>(n)) Modes.push_back(mode);
  for (TVibrationalModeChange* mode : Modes)
    mode->AdjustParameterNames();
}

// Creates missing mode nodes on demand, but only when the molecule really has a mode i; any other
// index goes to RangeCheck before the vector is read.
TVibrationalModeChange* TMultidimensionalFCF::Mode(int32_t i) {
  const TVibratingMolecule* m = VibMolecule();
  if (int32_t(Modes.size()) < i + 1 && m && m->NModes() > i) AdjustModes(true);
  RangeCheck(i, 0, int64_t(Modes.size()) - 1);
  return Modes[size_t(i)];
}

// Exchanges the contents of two neighbouring modes while the nodes stay in place. Only neighbours
// work this way: with a mode between them, some angles would have to move from one node's list to
// another's. Equal indexes are refused too.
void TMultidimensionalFCF::SwapModes(int32_t i, int32_t j) {
  if (std::abs(i - j) != 1) throw Mixture::NotYet();
  TVibrationalModeChange* A = Mode(i);
  TVibrationalModeChange* B = Mode(j);
  const int32_t lo = std::min(i, j), hi = std::max(i, j);
  const double d = A->Displacement();
  A->SetParameter(TVibrationalModeChange::pDisplacement, B->Displacement());
  B->SetParameter(TVibrationalModeChange::pDisplacement, d);
  // Both modes hold an angle to each mode below the pair, so these are exchanged between the two
  // nodes. Swapping modes 1 and 2 of four exchanges their angles to mode 0.
  for (int32_t k = 0; k < lo; ++k) {
    const int32_t p = TVibrationalModeChange::FirstAngle + k;
    const double a = A->GetParameter(p);
    A->SetParameter(p, B->GetParameter(p));
    B->SetParameter(p, a);
  }
  const TVibratingMolecule* m = VibMolecule();
  const int32_t n = m ? m->NModes() : int32_t(Modes.size());
  // Modes above the pair hold an angle to both members, so the exchange is made inside each such
  // node. In the same example, mode 3 swaps its angles to modes 1 and 2.
  for (int32_t k = hi + 1; k < n; ++k) {
    TVibrationalModeChange* C = Mode(k);
    const int32_t pi = TVibrationalModeChange::FirstAngle + i;
    const int32_t pj = TVibrationalModeChange::FirstAngle + j;
    const double a = C->GetParameter(pi);
    C->SetParameter(pi, C->GetParameter(pj));
    C->SetParameter(pj, a);
  }
}

int32_t TMultidimensionalFCF::ReadProperties(TDOMElement* element, bool reportUnread) {
  const int32_t r = TSingleTransitionMoment::ReadProperties(element, reportUnread);
  // The factor is the square root of 3, so an old strength of 2 becomes 3.464. It is applied after
  // the base class has read the properties, and files of StrengthVersion itself are left as they
  // are.
  if (ReadVersion() < StrengthVersion)
    SetParameter(pStrength, GetParameter(pStrength) * 1.7320508075688772);
  return r;
}

std::unique_ptr<Exception> TMultidimensionalFCF::FixupProperties() {
  // Armed at once when the pool has workers; a pool grown later arms it at
  // the first request for a class matrix.
  m_lock.SetupLock();
  // Cleared first and set again only after PrepareMatrices has succeeded, so an early return or an
  // exception leaves the node marked as not prepared.
  m_prepared = false;
  std::unique_ptr<Exception> result = TSingleTransitionMoment::FixupProperties();
  TVibratingMolecule* mol = VibMolecule();
  // A molecule without nuclei has no l matrix to calculate from, so the setting is switched off
  // before the matrices are built.
  if (mol && mol->NNuclei() == 0 && Calculate()) SetFlag(sCalculate, false);
  AdjustModes(true);
  // The mode nodes are brought into step even when the base class reported a problem; the states
  // and matrices are left for a later fix-up.
  if (result || !mol) return result;
  try {
    BraState = dynamic_cast<TElectronicState*>(Bra());
    KetState = dynamic_cast<TElectronicState*>(Ket());
    if (!BraState || !KetState) throw EInvalidCast("Invalid class typecast");
    const Vib::TPointGroupInfo& g = mol->GroupInfo();
    const int32_t sb = BraState->Symmetry(), sk = KetState->Symmetry();
    ResolvedSymmetry = GetSetting(sSymmetry);
    // A verdict of an earlier fix-up must not outlive a change of the
    // states' species.
    AllowedVerdict.store(0, std::memory_order_relaxed);
    // Auto needs a unique answer. If species 2 is allowed and species 5 turns out to be allowed as
    // well, the choice is ambiguous and an error is returned. If none is allowed, ResolvedSymmetry
    // stays -1 and the verdict stays 0.
    if (ResolvedSymmetry < 0) {
      ResolvedSymmetry = -1;
      for (int32_t s = 0, last = mol->LastSym(); s <= last; ++s)
        if (g.Allowed(sb, s, sk, 0)) {
          if (ResolvedSymmetry >= 0) {
            ResolvedSymmetry = -1;
            return std::make_unique<EReportException>(
                ReportException("Auto transition moment not possible for "));
          }
          ResolvedSymmetry = s;
          AllowedVerdict.store(1, std::memory_order_relaxed);
        }
    } else {
      // A species chosen by the user is not refused here when it is forbidden; the verdict becomes
      // 2 instead of 1 and preparation goes on.
      AllowedVerdict.store(g.Allowed(sb, ResolvedSymmetry, sk, 0) ? 1 : 2,
                           std::memory_order_relaxed);
    }
    // PrepareMatrices assigns I00 near its end, so if it throws before that point the value left
    // behind is 1 and not that of an earlier model.
    I00 = 1;
    PrepareMatrices(false, false, true);
    m_prepared = true;
    // A large displacement can make the exponential underflow to zero. This is returned as a
    // warning, with the matrices stored and m_prepared already true.
    if (I00 == 0)
      return std::make_unique<EWarningException>("Zero Franck-Condon factor for origin band");
  } catch (const EAbort&) {
    // An abort goes on to the caller, while the handler below turns other standard exceptions into
    // a returned Exception that keeps only their text.
    throw;
  } catch (const std::exception& e) {
    return std::make_unique<Exception>(e.what());
  }
  return result;
}

MNodeColour::TValueNameList TMultidimensionalFCF::GetSettingsNames(int32_t i,
                                                                   int32_t& first) const {
  if (i == sSymmetry)
    if (const TVibratingMolecule* m = VibMolecule()) {
      // Settings start at -1 for Auto, so the list starts one entry before SymNames(). Species 0
      // is then at offset 1, and an entry must exist just ahead of the species names.
      first = -1;
      return m->GroupInfo().SymNames() - 1;
    }
  return TSingleTransitionMoment::GetSettingsNames(i, first);
}

std::string TMultidimensionalFCF::HelpOnSetting(int32_t i) const {
  std::string prefix;
  if (i == sSymmetry && GetSetting(sSymmetry) < 0) prefix = SettingToPrettyStr(i) + ". ";
  if (i == sSymmetry || i == sCalculate) return prefix + FCFSettingHelp[i - sSymmetry];
  return TSingleTransitionMoment::HelpOnSetting(i);
}

// Without a molecule there are no species names to look up, so the plain number is given.
std::string TMultidimensionalFCF::SettingToStr(int32_t i) const {
  if (i == sSymmetry) {
    const int32_t s = GetSetting(i);
    if (s < 0) return "Auto";
    if (const TVibratingMolecule* m = VibMolecule()) return m->GroupInfo().SymmetryToStr(s, 0);
    return IntToStr(s);
  }
  return TSingleTransitionMoment::SettingToStr(i);
}

void TMultidimensionalFCF::SetSettingFromStr(int32_t i, std::string_view text) {
  if (i == sSymmetry) {
    const std::string t = Trim(std::string(text));
    if (SameText(t, "Auto")) {
      SetSetting(i, AutoSymmetry);
      return;
    }
    // Species names can be read only through the molecule's point group; without a molecule the
    // text falls through to the base class.
    if (const TVibratingMolecule* m = VibMolecule()) {
      SetSetting(i, m->GroupInfo().StrToSymmetry(t, 0));
      return;
    }
  }
  TSingleTransitionMoment::SetSettingFromStr(i, text);
}

std::string TMultidimensionalFCF::SettingToPrettyStr(int32_t i) const {
  std::string s = TSingleTransitionMoment::SettingToPrettyStr(i);
  // Adds the species found by the last fix-up to an Auto setting. The upper bound matters because
  // the point group may have changed since then to one with fewer species.
  if (i == sSymmetry && GetSetting(i) < 0)
    if (TVibratingMolecule* m = VibMolecule();
        m && ResolvedSymmetry >= 0 && ResolvedSymmetry <= m->GroupInfo().LastSym)
      s += " => " + m->GroupInfo().SymmetryToStr(ResolvedSymmetry, 0);
  return s;
}

void TMultidimensionalFCF::AddHandlers() {
  TSingleTransitionMoment::AddHandlers();
  // The hook is looked up when the command runs, so one installed after the handlers were added
  // still takes effect.
  AddHandler("Dushinsky Matrix...", "View and edit Dushinsky transformation", [this] {
    if (DushinskyHook())
      DushinskyHook()(this);
    else
      Global::Shell().ConnectDushinskyForm(this);
  });
  AddHandler("Print Matrices", "Print detailed information about Franck Condon calculation",
             [this] { PrintInfo(); });
  // Unlike "Print Matrices", this passes SetModes as true and the state flag as false.
  AddHandler("Set Modes From Calculated", "Set mode displacements and rotations from l matrices",
             [this] { PrepareMatrices(true, true, false); });
}
