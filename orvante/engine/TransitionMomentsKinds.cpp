// Transition-moment operators: the kinds, their settings, unit factors and
// symbolic listings.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "lutils/Units.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/OscFields.h"
#include "orvante/engine/TranFunc.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNodeFunc.h"
#include "orvante/node/MNodeRegistry.h"
#include "utils/CODATA.h"
#include "utils/ExprTree.h"
#include "utils/Profile.h"
#include "utils/QuantumNumber.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/xml/ovDOM.h"

namespace {
// Implements the operators that link a bra state to a ket state, giving numeric matrix elements
// through the bra state and symbolic lists for checking and printing. FixupProperties resets what
// is derived from the settings and sorts the child nodes into an axis switch, perturbations and a
// transition function; derived kinds that take Rank or Magnetic from a setting must store it
// before calling the base version. CheckMatrixElementsAvailable then builds the symbolic lists on
// first demand, and they last until the next FixupProperties or the destructor. Ranks and
// components are held as twice their value, so 2 stands for 1 and an odd number is half-integral.
constexpr std::string_view AXISNAMES[] = {"a", "b", "c"};
constexpr EnumInfo AxisInfo{"TabcAxis", 0, 2, AXISNAMES};

// Files before these versions meant other things by a moment's settings.
constexpr int32_t ComponentAttributeVersion = 5002300;
constexpr int32_t RotationalStrengthVersion = 5003335;

// Takes the doubled form of a quantum number. The mixture comes from the moment's root and is null
// when that root is of another class.
std::string Qno(const TTransitionMoment* m, int32_t q) {
  return TMixtureMNode::QuantumNumberToStr(m->Mixture(), q);
}
} // namespace

// The text gives default attribute values by name. A kind can list a default without declaring the
// property again, as the quadrupole does with Rank=4 and the spin moment with its Strength.
ORV_CLASS_INFO(TTransitionFunction, "", Props::Flag("Signed", sSigned))
ORV_CLASS_INFO(TTransitionMoment, "")
ORV_CLASS_INFO(TSingleTransitionMoment, ",Strength=1", Props::Parameter("Strength", pStrength))
ORV_CLASS_INFO(TNuclearMagneticMoment, ",Nucleus=1,gN=1", Props::Parameter("gN", pgN),
               Props::Setting("Nucleus", sNucleus))
ORV_CLASS_INFO(TBaseRotationalTransitionMoment, "")
ORV_CLASS_INFO(TRotationalTransitionMoment, "")
ORV_CLASS_INFO(TCartesianTransitionMoment, ",Axis=a", Props::EnumSetting("Axis", sAxis, AxisInfo))
ORV_CLASS_INFO(TSphericalTransitionMoment, ",Rank=2,Component=auto", Props::Setting("Rank", sRank),
               Props::Setting("Component", sComponent))
ORV_CLASS_INFO(TMagneticTransitionMoment, "")
ORV_CLASS_INFO(TSpinTransitionMoment, ",Strength=2.00231930436182")
ORV_CLASS_INFO(TOrbitalTransitionMoment, "")
ORV_CLASS_INFO(TQuadrupoleTransitionMoment, ",Rank=4")
ORV_CLASS_INFO(TForbiddenTransitionMoment, ",Component=0,Magnetic=False",
               Props::Flag("Magnetic", sMagnetic))
ORV_CLASS_INFO(TAxisSwitch, "", Props::Parameter("Chi", pChi), Props::Parameter("Theta", pTheta),
               Props::Parameter("Phi", pPhi))

std::string Mixture::AxisName(int32_t Axis) {
  // An index outside 0 to 2 gives an empty name, so a bad setting never reads past the end of the
  // name table.
  return AxisInfo.InRange(Axis) ? std::string(AxisInfo.Name(Axis)) : std::string();
}

// ---------------------------------------------------------------------------
// The operator base

TTransitionMoment* TTransitionMoment::Create(TMNodeClass Cls, TMNode* Owner,
                                             const std::string& BraName,
                                             const std::string& KetName) {
  auto* m = ClassCast<TTransitionMoment>(static_cast<TPersistentObject*>(Cls->Create(Owner)));
  // The class is only known at run time, so a class that is not a transition moment is caught
  // here, before any names are set on it.
  if (!m) throw EInvalidCast("Invalid class typecast");
  m->SetBraKetName(BraName, KetName);
  return m;
}

TTransitionMoment::~TTransitionMoment() {
  DiscardSymbolicLists();
}

// Null when the moment sits under something other than a group; BraOwner and KetOwner test for
// this.
TTransitionMoments* TTransitionMoment::Group() const {
  return ClassCast<TTransitionMoments>(Owner());
}

TState* TTransitionMoment::BraState() const {
  // Bra and ket are linked only to nodes of BraKetClass.
  return static_cast<TState*>(Bra());
}

TState* TTransitionMoment::KetState() const {
  return static_cast<TState*>(Ket());
}

// The bra state's own molecule comes first, then the nearest molecule among the owners. The second
// way still works while the bra is not linked. Callers must accept null, when neither exists.
TMolecule* TTransitionMoment::Molecule() const {
  if (TState* s = BraState(); s && s->MoleculeNode) return s->MoleculeNode;
  for (TMNode* n = Owner(); n; n = n->Owner())
    if (auto* m = ClassCast<TMolecule>(n)) return m;
  return nullptr;
}

TMixture* TTransitionMoment::Mixture() const {
  return ClassCast<TMixture>(Root());
}

// BraState and KetState cast without a check on the strength of this answer, so an override may
// only return TState or a class derived from it.
TMNodeClass TTransitionMoment::BraKetClass() const {
  return &TState::StaticClassInfo();
}

// Prefers the state the group is linked to, and falls back to the moment's own owner when there is
// no group or the group has no bra yet. KetOwner falls back to this result in turn, so a group
// with only a bra gives the same node for both sides.
TMNode* TTransitionMoment::BraOwner() const {
  TTransitionMoments* g = Group();
  return g && g->Bra() ? g->Bra() : Owner();
}

TMNode* TTransitionMoment::KetOwner() const {
  TTransitionMoments* g = Group();
  return g && g->Ket() ? g->Ket() : BraOwner();
}

bool TTransitionMoment::IsValidChildClass(TMNodeClass cls) const {
  // Intensity perturbations, the axis switch and a transition function.
  if (cls && (cls->InheritsFrom(&TPerturbation::StaticClassInfo()) ||
              cls->InheritsFrom(&TAxisSwitch::StaticClassInfo()) ||
              cls->InheritsFrom(&TTransitionFunction::StaticClassInfo())))
    return true;
  return TRootedMNodePair::IsValidChildClass(cls);
}

// Created on first use and then kept, so the node compiled into the symbolic lists stays the same
// one that SetParameter and FixupProperties write the strength to.
TSortedVariableNode* TTransitionMoment::StrengthNode() {
  if (!StrengthVariable) StrengthVariable = std::make_unique<TSortedVariable>(GetName(), 1);
  return StrengthVariable->Node();
}

// The bra state supplies the raw element and this method adds the units. The electron to proton
// mass ratio turns Bohr magnetons into nuclear magnetons and is applied even when ScaleMagnetic is
// false: a raw element of 1 then becomes about 1/1836, and only with ScaleMagnetic is it also
// multiplied by the Bohr magneton. NuclearMagnetons has no effect unless Magnetic is set as well.
Complex TTransitionMoment::MatrixElement(TBasisState* Bra, TBasisState* Ket, bool ScaleMagnetic) {
  Complex e = Bra->State->TransitionMatrixElement(this, Bra, Ket);
  if (Magnetic) {
    if (ScaleMagnetic) e = e.Times(Units::BohrMagneton_E21);
    if (NuclearMagnetons) e = e.Times(CODATA::MeOverMp);
  }
  // A function with the Signed flag is left out of this element; only an unsigned one is applied
  // here, after the unit factors.
  if (TransitionFunction && !TransitionFunction->GetFlag(TTransitionFunction::sSigned))
    TransitionFunction->MatrixElement(e, Bra, Ket, 1, 1, ScaleMagnetic);
  return e;
}

// Without a molecule there is nothing to judge the symmetries by, and the transition counts as not
// allowed.
bool TTransitionMoment::Allowed(int32_t Sym1, int32_t Sym2) {
  TMolecule* m = Molecule();
  return m && m->Allowed(this, Sym1, Sym2);
}

// P1 and P2 must be doubled like Rank. The sum is tested as well as the difference, so projections
// of opposite sign can pass: with Rank 2, 2 and -4 differ by 6 but add up to -2 and are accepted,
// while 2 and 6 give 4 and 8 and are refused. An axis switch or a perturbation can mix projections
// beyond the rank, so then every pair is let through.
bool TTransitionMoment::CheckProjections(int32_t P1, int32_t P2) {
  return AxisSwitch || NPerturbations > 0 || std::abs(P1 - P2) <= Rank || std::abs(P1 + P2) <= Rank;
}

// RotationalShared is false only while a separate rotational list exists. It has to be read before
// it is set back to true, or that list would not be discarded. Calling this with empty lists, or
// twice in a row, is harmless to the flag.
void TTransitionMoment::DiscardSymbolicLists() {
  MatrixElements::DiscardMatrixElements(Elements);
  if (!RotationalShared) MatrixElements::DiscardMatrixElements(RotationalElements);
  RotationalShared = true;
  MatrixElements::DiscardMatrixElements(SymmetrizedElements);
}

// Returns null on success, otherwise the problem to report. The symbolic lists are dropped and
// SymbolicAvailable is set again, so a moment whose symbolic form failed earlier gets a new
// attempt with the changed settings.
std::unique_ptr<Exception> TTransitionMoment::FixupProperties() {
  OscFields::NeedRank(Rank);
  ConjugationSign = 1;
  DiscardSymbolicLists();
  NoSymbolicElements = false;
  SymbolicAvailable = true;
  AxisSwitch = nullptr;
  NPerturbations = 0;
  TransitionFunction = nullptr;
  TSortedVariableNode* v = StrengthNode();
  // Parameter numbers start at 1, and the first one is taken as the strength. A kind without
  // parameters leaves the variable's value as it is.
  if (GetNParameters() >= 1) v->SetValue(GetParameter(1));
  v->SetAllValues();

  if (auto e = TRootedMNodePair::FixupProperties()) return e;
  if (Rank % 2 != 0)
    return std::make_unique<EReportException>(
        ReportException("Transition Moment Rank must be integral in "));
  // Problems found among the children are kept here and returned after the loop, so a second
  // active function does not stop the remaining children from being collected. A second axis
  // switch does end the loop.
  std::unique_ptr<Exception> problem;
  IntensityPerturbations.clear();
  for (int32_t i = 0; i < Count(); ++i) {
    TMNode* c = GetItem(i);
    if (ClassCast<TAxisSwitch>(c)) {
      if (AxisSwitch) {
        problem = std::make_unique<EReportException>(
            ReportException("Only one axis switching object allowed in "));
        break;
      }
      AxisSwitch = c;
    } else if (auto* p = ClassCast<TPerturbation>(c)) {
      // The count and the list grow together; CheckProjections uses the count alone to decide that
      // the rank limit no longer holds.
      ++NPerturbations;
      IntensityPerturbations.push_back(p);
    } else if (auto* f = ClassCast<TTransitionFunction>(c); f && f->FullyActive()) {
      // Only fully active functions get this far, so inactive ones may stand beside the active
      // one. Of two active functions the first stays in use and the second is reported.
      if (TransitionFunction) {
        if (!problem)
          problem = std::make_unique<EReportException>(
              ReportException("Only one active Transition Function object allowed in "));
      } else {
        TransitionFunction = f;
      }
    }
  }
  return problem;
}

// Passes a new strength straight on to the variable, so the compiled lists can follow it without
// being built again. The value is read back with GetParameter, which yields what the base class
// actually stored. Before the variable exists nothing needs doing, as FixupProperties fills it in.
void TTransitionMoment::SetParameter(int32_t i, double value) {
  TRootedMNodePair::SetParameter(i, value);
  if (i == 1 && StrengthVariable) {
    StrengthVariable->Node()->SetValue(GetParameter(1));
    StrengthVariable->Node()->SetAllValues();
  }
}

void TTransitionMoment::AddHandlers() {
  TRootedMNodePair::AddHandlers();
  AddImportToMenu();
}

TMatrixElements TTransitionMoment::SymbolicMatrixElements(bool, bool MainList, bool Listing) {
  TState* s = BraState();
  if (!s) throw Mixture::NotYet();
  return s->SymbolicRotationalTransitionMatrixElements(this, MainList, Listing);
}

// Works out the lists at most once between two calls of FixupProperties. The first line covers the
// three settled cases: known to fail, known to be empty, and already built. A true result means
// the symbolic form is known, not that it has elements, so callers must still expect an empty
// list.
bool TTransitionMoment::CheckMatrixElementsAvailable() {
  if (!SymbolicAvailable || NoSymbolicElements || !Elements.empty()) return SymbolicAvailable;
  // The code below fills members without a lock, so the first call has to come from serial code.
  // Later calls return above and do not reach this test.
  MNode::MustBeSerial();
  try {
    Elements = SymbolicMatrixElements(true, true, false);
  } catch (const std::exception&) {
    SymbolicAvailable = false;
    return false;
  }
  MatrixElements::CompileMatrixElements(Elements, StrengthNode());
  // Remembered separately because an empty list alone looks the same as one not built yet, and
  // would be worked out again at each call.
  NoSymbolicElements = Elements.empty();
  if (NoSymbolicElements) return true;
  TMolecule* m = Molecule();
  try {
    // Only nuclei make the purely rotational elements differ from the full ones, so without them
    // no second list is built and RotationalShared stays true.
    if (m && m->NNuclei() > 0) {
      RotationalElements = SymbolicMatrixElements(true, false, false);
      RotationalShared = false;
      // A nuclear magnetic moment's g factor is part of the nuclear factor,
      // not of the rotational one this list is checked against.
      MatrixElements::CompileMatrixElements(RotationalElements,
                                            MagneticNucleus >= 0 ? nullptr : StrengthNode());
    }
    if (TState* s = BraState()) {
      SymmetrizedElements = s->ConvertToSymmetrized(Elements);
      MatrixElements::CompileMatrixElements(SymmetrizedElements, nullptr);
    }
  } catch (const std::exception&) {
    // Drops whatever was finished before the failure, so the main list is never left without the
    // lists that go with it.
    DiscardSymbolicLists();
    SymbolicAvailable = false;
    return false;
  }
  return true;
}

namespace {

// Writes the list twice, first as reduced elements and then as line strengths, each strength being
// the element multiplied by itself. An element without an expression is written as 0 in both, and
// an empty list writes nothing, not even a heading.
void WriteList(TextChannel& Text, const std::string& Prefix, const std::string& Title,
               const std::string& Name, const std::string& Pair, TState* State,
               const TMatrixElements& List, bool Symmetrized) {
  if (List.empty()) return;
  Text.WriteLn(Prefix + Title + "Reduced Matrix Elements of " + Name);
  for (const TMatrixElement& e : List)
    Text.WriteLn(Prefix + State->MatrixElementType(e, Pair, Symmetrized) + " = " +
                 (e.Expr ? e.Expr->Text(true) : std::string("0")));
  Text.WriteLn(Prefix + Title + "Line Strengths from " + Name);
  for (const TMatrixElement& e : List) {
    std::string square = "0";
    if (e.Expr) {
      std::unique_ptr<TExprNode> s(Expr::EB({e.Expr, "*", e.Expr}));
      square = s->Text(true);
    }
    Text.WriteLn(Prefix + "S" + State->MatrixElementType(e, Pair, Symmetrized) + " = " + square);
  }
}

} // namespace

// Builds its own lists in listing form, apart from the cached ones, and discards them before
// returning. The result says whether there were elements to show; PrettyPrint relies on it to
// decide if later moments may refer to this one.
bool TTransitionMoment::ShowSymbolicMatrixElements(TextChannel& Text, const std::string& Prefix) {
  TState* s = BraState();
  if (!s) return false;
  TMatrixElements L;
  {
    static Profile::TSectionName section("Work out individual symbolic matrix elements");
    Profile::TTimedSection timed(section);
    L = SymbolicMatrixElements(true, true, true);
  }
  const std::string name = GetName(), pair = PairName();
  WriteList(Text, Prefix, "", name, pair, s, L, false);
  TMatrixElements S = s->ConvertToSymmetrized(L);
  WriteList(Text, Prefix, "Symmetrized ", name, pair, s, S, true);
  Text.WriteLn("");
  const bool shown = !L.empty();
  MatrixElements::DiscardMatrixElements(L);
  MatrixElements::DiscardMatrixElements(S);
  return shown;
}

void TTransitionMoment::PrettyPrint(TextChannel& out, TPrintLevel level,
                                    const std::string& indent) const {
  TRootedMNodePair::PrettyPrint(out, level, indent);
  // A strength of zero makes the listing pointless, and the lower print levels leave it out too.
  if (level < TPrintLevel::plDetail || GetNParameters() < 1 || GetParameter(1) == 0) return;
  auto* self = const_cast<TTransitionMoment*>(this);
  TMixture* mix = Mixture();
  try {
    // Looks through the groups of the same molecule for a moment of the same class, settings and
    // parameters whose two states also have the same matrix elements. If one was already listed, a
    // reference to it replaces the listing.
    const TTransitionMoment* same = nullptr;
    if (mix) {
      const auto& shown = mix->ShownTransitionElements;
      TMolecule* m = Molecule();
      TState *bra = BraState(), *ket = KetState();
      if (m && bra && ket)
        for (int32_t g = 0; g < m->Count() && !same; ++g) {
          auto* group = ClassCast<TTransitionMoments>(m->GetItem(g));
          if (!group) continue;
          for (int32_t k = 0; k < group->Count() && !same; ++k) {
            auto* o = ClassCast<TTransitionMoment>(group->GetItem(k));
            if (!o || o == this || o->ClassInfo() != ClassInfo() || !SameSettingsAs(o) ||
                !SimilarParametersSet(o))
              continue;
            TState *ob = o->BraState(), *ok = o->KetState();
            if (!ob || !ok || !bra->SameMatrixElementsAs(ob) || !ket->SameMatrixElementsAs(ok))
              continue;
            // A match counts only if its elements were really printed, so the first of several
            // equal moments is always written in full and the reference points back to text that
            // exists.
            if (std::find(shown.begin(), shown.end(), o->UniqueName(false)) != shown.end())
              same = o;
          }
        }
    }
    if (same) {
      out.WriteLn(indent + "Matrix elements as for " + same->UniqueName(false));
    } else if (self->ShowSymbolicMatrixElements(out, indent) && mix) {
      // Recorded only after a listing with elements, so no later moment refers to an empty one.
      mix->ShownTransitionElements.push_back(UniqueName(false));
    }
  } catch (const std::exception&) {
    // A failure in the symbolic work costs only this section: it becomes a line of text and the
    // rest of the printout goes on.
    out.WriteLn(indent + "Symbolic Matrix Elements not available for " + GetName());
  }
}

// ---------------------------------------------------------------------------
// The kinds

void TSingleTransitionMoment::Constructed() {
  TTransitionMoment::Constructed();
  // Appends to a comma separated list that the base class may have started. From an empty list
  // this gives "Strength,C,D", and from "X" it gives "X,Strength,C,D".
  UnscaledParameters += UnscaledParameters.empty() ? "Strength,C,D" : ",Strength,C,D";
}

std::string TSingleTransitionMoment::HelpOnParameter(int32_t i) const {
  if (i == pStrength)
    return "Relative transition (dipole) moment - note that the relative intensity is "
           "proportional to the square of this value.";
  return TTransitionMoment::HelpOnParameter(i);
}

void TNuclearMagneticMoment::Constructed() {
  TTransitionMoment::Constructed();
  Magnetic = true;
  NuclearMagnetons = true;
  // The setting counts nuclei from 1 and the member from 0, so Nucleus=1 gives 0. A bad setting
  // becomes a huge index and not -1, because CheckMatrixElementsAvailable takes a negative value
  // to mean that the moment belongs to no nucleus.
  MagneticNucleus = GetSetting(sNucleus) >= 1 ? GetSetting(sNucleus) - 1 : INT32_MAX;
  UnscaledParameters += UnscaledParameters.empty() ? "gN" : ",gN";
}

std::unique_ptr<Exception> TNuclearMagneticMoment::FixupProperties() {
  // An index below 1 names no nucleus: beyond every one, the element is 0.
  MagneticNucleus = GetSetting(sNucleus) >= 1 ? GetSetting(sNucleus) - 1 : INT32_MAX;
  return TTransitionMoment::FixupProperties();
}

// The index is checked against the nucleus count and against the size of NuclearInfo before it is
// used. If either check fails, or there is no molecule, the name is "gN(?)".
std::string TNuclearMagneticMoment::PairName() const {
  const int32_t n = GetSetting(sNucleus);
  TMolecule* m = Molecule();
  std::string name = "?";
  if (m && n >= 1 && n <= m->NNuclei() && size_t(n) <= m->NuclearInfo.size())
    name = m->NuclearInfo[size_t(n) - 1].Name;
  return "gN(" + name + ")";
}

std::string TNuclearMagneticMoment::HelpOnSetting(int32_t i) const {
  if (i == sNucleus) return "Index of nucleus";
  return TTransitionMoment::HelpOnSetting(i);
}

std::string TNuclearMagneticMoment::HelpOnParameter(int32_t i) const {
  if (i == pgN) return "Nuclear g factor in terms of Nuclear Magnetons.";
  return TTransitionMoment::HelpOnParameter(i);
}

int32_t TBaseRotationalTransitionMoment::ReadProperties(TDOMElement* element, bool reportUnread) {
  int32_t extra = 0;
  // Has to run before the base class reads the element, since it converts the obsolete form first.
  // What it reports in extra is added to the base result.
  TranFunc::ConvertObsoleteCD(this, element, extra);
  return TSingleTransitionMoment::ReadProperties(element, reportUnread) + extra;
}

void TRotationalTransitionMoment::Constructed() {
  TSingleTransitionMoment::Constructed();
  Magnetic = true;
  NuclearMagnetons = true;
}

int32_t TRotationalTransitionMoment::ReadProperties(TDOMElement* element, bool reportUnread) {
  // Only warns: the strength from an older file is read as it stands and is not rescaled.
  if (ReadVersion() < RotationalStrengthVersion)
    Global::ShowInfo("Warning - change in definition of Strength of Rotational Transition Moments");
  return TSingleTransitionMoment::ReadProperties(element, reportUnread);
}

std::string TCartesianTransitionMoment::PairName() const {
  return Mixture::AxisName(GetSetting(sAxis));
}

std::string TCartesianTransitionMoment::HelpOnSetting(int32_t i) const {
  if (i == sAxis) return "Axis of transtion moment - a, b or c.";
  return TBaseRotationalTransitionMoment::HelpOnSetting(i);
}

std::unique_ptr<Exception> TCartesianTransitionMoment::FixupProperties() {
  if (auto e = TBaseRotationalTransitionMoment::FixupProperties()) return e;
  // Rank is doubled, so 2 is the rank 1 that a vector along a, b or c must have.
  if (Rank != 2)
    return std::make_unique<EReportException>(
        Format("%s-%s: Transition Moment Rank Not 1: %d", GetName().c_str(),
               Mixture::AxisName(GetSetting(sAxis)).c_str(), Rank));
  return nullptr;
}

// With an automatic component only the rank is shown, so the name does not depend on the component
// that was worked out.
std::string TSphericalTransitionMoment::SphericalName() const {
  const std::string r = Qno(this, GetSetting(sRank));
  if (AutoSet()) return Format("T(%s)", r.c_str());
  return Format("T(%s,%s)", r.c_str(), Qno(this, GetSetting(sComponent)).c_str());
}

// OneRank is the rank that goes without saying. At that rank an automatic component gives an empty
// name and a fixed one gives the component alone; at another rank both numbers are written.
std::string TSphericalTransitionMoment::MagneticName(int32_t OneRank) const {
  const int32_t rank = GetSetting(sRank);
  if (rank == OneRank) {
    if (AutoSet()) return "";
    return Format("(%s)", Qno(this, GetSetting(sComponent)).c_str());
  }
  // The stored setting, automatic or not: pair names are kept in files.
  return Format("(%s,%s)", Qno(this, rank).c_str(), Qno(this, GetSetting(sComponent)).c_str());
}

// HelpOnSetting takes its rank text from here, and kinds with a different usual rank or type
// supply their own version.
std::string TSphericalTransitionMoment::RankHelp() const {
  return "Rank of transition - " + Qno(this, 2) + " for a normal electric dipole transition.";
}

std::string TMagneticTransitionMoment::RankHelp() const {
  return "Rank of transition - " + Qno(this, 2) + " for a normal magnetic dipole transition.";
}

std::string TQuadrupoleTransitionMoment::RankHelp() const {
  return "Rank of transition - " + Qno(this, 4) + " for an electric quadrupole transition.";
}

std::string TSphericalTransitionMoment::HelpOnSetting(int32_t i) const {
  if (i == sRank) return RankHelp();
  if (i != sComponent) return TBaseRotationalTransitionMoment::HelpOnSetting(i);
  std::string s;
  TState *bra = BraState(), *ket = KetState();
  // The component is worked out afresh into a local variable, so asking for help leaves Component
  // as it is. Both ways of failing, a returned exception and a thrown one, end up as part of the
  // help text.
  if (AutoSet() && bra && ket) {
    int32_t c = 0;
    std::unique_ptr<Exception> e;
    auto* self = const_cast<TSphericalTransitionMoment*>(this);
    try {
      e = bra->AllowedSphericalComponent(self, ket, c);
    } catch (const std::exception& x) {
      e = std::make_unique<Exception>(x.what());
    }
    if (e)
      s = "Problem with auto setting: " + std::string(e->what());
    else
      s = "Current value = " + Qno(this, c) + ". ";
  }
  return s + "Projection quantum number of transition moment - auto works in many cases";
}

int32_t TSphericalTransitionMoment::ReadProperties(TDOMElement* element, bool reportUnread) {
  // Older files meant component 0 where the attribute is missing, not auto.
  if (element && ReadVersion() < ComponentAttributeVersion &&
      !element->GetAttributeNode("Component"))
    element->SetAttribute("Component", "0");
  const int32_t r = TBaseRotationalTransitionMoment::ReadProperties(element, reportUnread);
  // Rank is a copy of the setting that the base class tests directly, so each route that can
  // change the setting must refresh it: reading a file, SetSetting and SetSettingFromStr.
  Rank = GetSetting(sRank);
  return r;
}

void TSphericalTransitionMoment::SetSetting(int32_t i, int32_t value) {
  TBaseRotationalTransitionMoment::SetSetting(i, value);
  if (i == sRank) Rank = GetSetting(sRank);
}

std::string TSphericalTransitionMoment::SettingToStr(int32_t i) const {
  if (i == sComponent && AutoSet()) return "auto";
  return TBaseRotationalTransitionMoment::SettingToStr(i);
}

void TSphericalTransitionMoment::SetSettingFromStr(int32_t i, std::string_view text) {
  if (i == sComponent && SameText(Trim(std::string(text)), "auto"))
    SetSetting(i, AutoComponent);
  else
    TBaseRotationalTransitionMoment::SetSettingFromStr(i, text);
  if (i == sRank) Rank = GetSetting(sRank);
}

// Shows the component in use next to the word auto, while SettingToStr gives the plain word that
// SetSettingFromStr accepts. The number is the one FixupProperties last stored.
std::string TSphericalTransitionMoment::SettingToPrettyStr(int32_t i) const {
  if (i == sComponent && AutoSet()) return "Auto => " + Qno(this, Component);
  return TBaseRotationalTransitionMoment::SettingToPrettyStr(i);
}

std::unique_ptr<Exception> TSphericalTransitionMoment::FixupProperties() {
  // Comes before the base call, which passes Rank to NeedRank and checks that it is even.
  Rank = GetSetting(sRank);
  std::unique_ptr<Exception> e = TBaseRotationalTransitionMoment::FixupProperties();
  // A moment without an owner has no states around it to work out a component from, so the steps
  // below are left out.
  if (!Owner()) return e;
  if (!e) {
    if (AutoSet()) {
      // Rank 0 has the single component 0, so the states need not be asked.
      if (Rank == 0) {
        Component = 0;
      } else if (TState* bra = BraState()) {
        // Worked out in a copy, so Component keeps its earlier value if the states allow no clear
        // choice.
        int32_t c = Component;
        e = bra->AllowedSphericalComponent(this, KetState(), c);
        if (!e) Component = c;
      }
    } else {
      Component = GetSetting(sComponent);
    }
  }
  TMixture* mix = Mixture();
  // An odd component raises the parity error here.
  if (!e && mix && mix->GetFlag(TMixture::sFixTransitionPhase))
    ConjugationSign = QuantumNumber::Minus(Component);
  // Both numbers are doubled: Rank 2 accepts -2, 0 and 2, while 1 is refused as half-integral and
  // 4 as larger than the rank.
  if (!e && (Component % 2 != 0 || std::abs(Component) > Rank))
    e = std::make_unique<EReportException>(
        ReportException("Invalid Transition Moment component in "));
  return e;
}

void TMagneticTransitionMoment::Constructed() {
  TSphericalTransitionMoment::Constructed();
  Magnetic = true;
}

std::string TForbiddenTransitionMoment::HelpOnSetting(int32_t i) const {
  if (i == sMagnetic) return "If this transition follows magnetic dipole selection rules";
  return TSphericalTransitionMoment::HelpOnSetting(i);
}

std::unique_ptr<Exception> TForbiddenTransitionMoment::FixupProperties() {
  // Here the magnetic character is a setting and not fixed by the class, so it is copied again at
  // each fixup for MatrixElement to use.
  Magnetic = GetFlag(sMagnetic);
  // Tested before the base call, which would otherwise ask the bra state for a component.
  if (AutoSet())
    return std::make_unique<EReportException>(
        ReportException("Auto not implemented for forbidden transitions in "));
  return TSphericalTransitionMoment::FixupProperties();
}

// ---------------------------------------------------------------------------
// Axis switching

std::string TAxisSwitch::HelpOnParameter(int32_t i) const {
  // One range test covers the three angles, so their indexes must stay consecutive with pChi first
  // and pPhi last.
  if (i >= pChi && i <= pPhi) return "Axis switching angle (degrees)";
  return TMNode::HelpOnParameter(i);
}

// Allows an axis switch only under a spherical or cartesian moment that has none yet, in a group
// directly below an asymmetric-top molecule. FixupProperties checks for a second switch again.
bool TAxisSwitch::ClassCanBeChildOf(const TClassInfo*, const TPersistentObject* parent) {
  const auto* m = ClassCast<const TTransitionMoment>(parent);
  if (!m || !(ClassCast<const TSphericalTransitionMoment>(m) ||
              ClassCast<const TCartesianTransitionMoment>(m)))
    return false;
  // The asymmetric-top molecule type is known here only by its class name.
  const TMNode* group = m->Owner();
  const TMNode* mol = group ? group->Owner() : nullptr;
  // The lookup gives null if that class is not registered, and the switch is then refused
  // everywhere.
  const TClassInfo* asym = MNode::FindClass("TAsymmetricMolecule");
  if (!mol || !asym || !mol->InheritsFrom(asym)) return false;
  for (int32_t i = 0; i < m->Count(); ++i)
    if (ClassCast<const TAxisSwitch>(m->GetItem(i))) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Registration

void Mixture::RegisterTransitionMomentClasses() {
  // The first class is registered as a child of the second. The intermediate base kinds are not
  // registered here, only those meant to be placed in a group.
  MNode::RegisterClass<TTransitionMoments, TMolecule>();
  MNode::RegisterClass<TSphericalTransitionMoment, TTransitionMoments>();
  MNode::RegisterClass<TForbiddenTransitionMoment, TTransitionMoments>();
  MNode::RegisterClass<TCartesianTransitionMoment, TTransitionMoments>();
  MNode::RegisterClass<TSpinTransitionMoment, TTransitionMoments>();
  MNode::RegisterClass<TOrbitalTransitionMoment, TTransitionMoments>();
  MNode::RegisterClass<TQuadrupoleTransitionMoment, TTransitionMoments>();
  MNode::RegisterClass<TRotationalTransitionMoment, TTransitionMoments>();
  MNode::RegisterClass<TNuclearMagneticMoment, TTransitionMoments>();
  // Scripts add moments to a group by name, as the importers do.
  MNodeFunc::Register<TTransitionMoments, &TTransitionMoments::AddTM>("AddTM");
  MNodeFunc::Register<TTransitionMoments, &TTransitionMoments::AddForbidden>("AddForbidden");
}

void Mixture::RegisterAxisSwitch() {
  // Registered once for each kind of parent, the same two that ClassCanBeChildOf accepts; a
  // further parent kind would need a change in both places.
  MNode::RegisterClass<TAxisSwitch, TSphericalTransitionMoment>();
  MNode::RegisterClass<TAxisSwitch, TCartesianTransitionMoment>();
}
