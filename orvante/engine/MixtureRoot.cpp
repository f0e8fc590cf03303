// The project root and its species: project-wide settings, reading and
// writing project files (old keys included), the fit history behind undo and
// redo, copies for worker threads, and the registration of the model's classes.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "orvante/engine/Constrain.h"
#include "orvante/engine/DeferredClears.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/Progress.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/node/Global.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/PropHelp.h"
#include "utils/Sync.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"

using P = TMNode;

// The last number of each entry is the index its getter and setter receive. Parameters and
// settings count separately, so Concentration and Jmin can both be 1.
ORV_CLASS_INFO(TSpecies, ",Colour=None,Concentration=1,Jmin=-1,Jmax=50",
               Props::Float<&P::GetParameter, &P::SetParameter>("Concentration", 1),
               Props::Integer<&P::GetSetting, &P::SetSetting>("Jmin", 1),
               Props::Integer<&P::GetSetting, &P::SetSetting>("Jmax", 2),
               Props::Integer<&P::GetSetting, &P::SetSetting>("Colour", 3))

namespace {

const std::string& MixtureDefaults() {
  static const std::string text = "Precision=4,PrintLevel=plMinimal,SVDThresh=1e-6"
                                  ",AutoReplot=True,QuantumNumberFormat=J,FitCycles=1"
                                  ",ScaleChanges=1,SVDlimit=5,SmallE=" +
                                  FloatToStr(2e-18) + ",ScaledParameters=True";
  return text;
}

} // namespace

// The setting numbers also index the help table in HelpOnSetting, so a new setting needs its text
// there and a wider bound.
ORV_CLASS_INFO(TMixture, MixtureDefaults(),
               Props::Enum<&P::GetSetting, &P::SetSetting>("Units", 1, Mixture::EnergyUnitsInfo),
               Props::Enum<&P::GetSetting, &P::SetSetting>("PrintLevel", 2, PrintLevelInfo),
               Props::Integer<&P::GetSetting, &P::SetSetting>("Precision", 3),
               Props::Enum<&P::GetSetting, &P::SetSetting>("BasisOrder", 4,
                                                           Mixture::BasisOrderInfo),
               Props::Enum<&P::GetSetting, &P::SetSetting>("QuantumNumberFormat", 5,
                                                           Mixture::QuantumNumberFormatInfo),
               Props::Integer<&P::GetSetting, &P::SetSetting>("FitCycles", 6),
               Props::Boolean<&P::GetFlag, &P::SetFlag>("FitDetails", 7),
               Props::Boolean<&P::GetFlag, &P::SetFlag>("AutoReplot", 8),
               Props::Boolean<&P::GetFlag, &P::SetFlag>("AllowComplex", 9),
               Props::Boolean<&P::GetFlag, &P::SetFlag>("NoLineList", 10),
               Props::Boolean<&P::GetFlag, &P::SetFlag>("ShowEstUnc", 11),
               Props::Boolean<&P::GetFlag, &P::SetFlag>("ShowDerivatives", 12),
               Props::Integer<&P::GetSetting, &P::SetSetting>("SVDlimit", 13),
               Props::Boolean<&P::GetFlag, &P::SetFlag>("ShowSubBasis", 14),
               Props::Boolean<&P::GetFlag, &P::SetFlag>("AllowZeroI", 15),
               Props::Boolean<&P::GetFlag, &P::SetFlag>("ScaledParameters", 16),
               Props::Boolean<&P::GetFlag, &P::SetFlag>("FixTransitionPhase", 17),
               Props::Boolean<&P::GetFlag, &P::SetFlag>("OldHyperfineOrder", 18),
               Props::Boolean<&P::GetFlag, &P::SetFlag>("OldColourOrder", 19),
               Props::Float<&P::GetParameter, &P::SetParameter>("SVDThresh", 1),
               Props::Float<&P::GetParameter, &P::SetParameter>("ScaleChanges", 2),
               Props::Float<&P::GetParameter, &P::SetParameter>("SmallE", 3),
               Props::Float<&P::GetParameter, &P::SetParameter>("Robust", 4))

namespace Fitter {
// Empty until installed; the callers here test each hook before calling, and an empty one means
// the step is skipped.
std::function<void(TMixture*, TMNode*, int32_t)> FitContourHook;
}
namespace OverlaySumFitter {
std::function<void(TMixture*, TMNode*, int32_t)> FitOverlaySumHook;
}
namespace LineNoForm {
std::function<TDOMElement*(TXMLDocument*)> FindLineWindowNodeHook;
}

// ---------------------------------------------------------------------------
// TSpecies

TSpecies::TSpecies(TMNode* owner) : TQnoInfoMNode(owner) {
  UnscaledParameters += "Concentration,";
}

bool TSpecies::AddToSpectrum(TSpectrum* spectrum, std::unique_ptr<Exception>& e, TSimulation* sim) {
  bool result = false;
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* m = ClassCast<TMolecule>(GetItem(i));
        m && m->GetParameter(TMolecule::pAbundance) != 0)
      if (m->AddToSpectrum(spectrum, e, sim)) result = true;
  return result;
}

TMNode* TSpecies::GetIsotopomer(int32_t i) const {
  return ChildWithClass(&TMolecule::StaticClassInfo(), i);
}

TMNode* TSpecies::FindMolecule(const std::string& name) const {
  TMNode* found = nullptr;
  // The search goes on after a hit so that a second molecule of the same name raises instead of
  // being hidden by the first.
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* m = ClassCast<TMolecule>(GetItem(i)); m && m->GetName() == name) {
      if (found)
        throw EReportException(Format("Duplicate Isotopomer name in %s: %s", GetName(), name));
      found = m;
    }
  return found;
}

TQnoInfo TSpecies::QnoInfo(TQnoType q) {
  TQnoInfo r = QuantumMath::NullQNoInfo;
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* m = ClassCast<TMolecule>(GetItem(i))) QuantumMath::MergeQNo(r, m->QnoInfo(q), q);
  return r;
}

namespace {
// The root whose species clears wait, and the species that wait; only the
// main thread defers.
TMNode* g_deferredRoot = nullptr;
std::unordered_set<const TMNode*> g_deferredSpecies;
} // namespace

// Holds back the cache clearing that TSpecies::SetModified does for species under Root until the
// object goes out of scope. Scopes may nest: each remembers the root that was waiting before it.
TDeferSpeciesClears::TDeferSpeciesClears(TMNode* Root) : m_root(Root), m_outer(g_deferredRoot) {
  MNode::MustBeSerial();
  g_deferredRoot = Root;
}

TDeferSpeciesClears::~TDeferSpeciesClears() {
  // Restored before any clearing, so the outer scope, if there is one, is in force again. When it
  // waits for the same root it will do the clearing itself.
  g_deferredRoot = m_outer;
  if (m_outer == m_root || g_deferredSpecies.empty()) return;
  // Only species still in the tree are cleared: one deleted meanwhile left
  // its pointer behind.
  TMNodeArray species;
  m_root->AddAllNodesWithClass(species, &TSpecies::StaticClassInfo());
  // erase returns 1 for a species that was waiting, which both selects it and keeps an outer scope
  // from clearing it again.
  for (TMNode* sp : species)
    if (g_deferredSpecies.erase(sp)) sp->ClearCache(true);
  // What is left belongs to deleted species or to another root; only the outermost scope may
  // forget it, since an outer one may still need its own.
  if (!m_outer) g_deferredSpecies.clear();
}

void TSpecies::SetModified(bool value, TMNode* source) {
  TQnoInfoMNode::SetModified(value, source);
  if (!value) return;
  // Worker threads clear at once, as the set has no lock. So does a species in another tree, such
  // as a clone.
  if (g_deferredRoot && g_deferredRoot == Root() && Sync::IsMainThread())
    g_deferredSpecies.insert(this);
  else
    ClearCache(true);
}

std::string TSpecies::SettingToPrettyStr(int32_t i) const {
  if (IsSettingQuantum(i)) {
    const int32_t v = GetSetting(i);
    if (v < 0) return std::string();
    const auto* m = ClassCast<const TMixture>(Root());
    return QuantumNumber::QuantumNumberToStr(v, m ? m->GetQuantumNumberFormat()
                                                  : TQuantumNumberFormat::qftJ);
  }
  return TQnoInfoMNode::SettingToPrettyStr(i);
}

std::string TSpecies::HelpOnSetting(int32_t i) const {
  switch (i) {
  case sJmin:
    return "Minimum J to use in calculation - set to -1 to use lowest J.";
  case sJmax:
    return "Maximum J to use in calculation.";
  case sColour:
    return "Colour - set to \"None\" to take value from elsewhere.";
  default:
    return TQnoInfoMNode::HelpOnSetting(i);
  }
}

std::string TSpecies::HelpOnParameter(int32_t i) const {
  if (i == pConcentration) return "Relative concentration of species";
  return TQnoInfoMNode::HelpOnParameter(i);
}

// ---------------------------------------------------------------------------
// TMixture: life, accessors, units

TMixture::TMixture(TMNode* owner) : TRootMNode(owner) {
  FileVersion = Global::OrvanteVersion();
  UnscaledParameters += ",ScaleChanges,SVDThresh,IScale,";
  FormSettings = std::make_unique<TXMLDocument>();
}

void TMixture::Constructed() {
  TInherited::Constructed();
  FitHistory.clear();
  FitPosition = 0;
  // There is a simulation from the start: ReadProperties uses GetSimulation(0) without a null
  // test.
  New<TSimulation>(this);
  NSimulations = 1;
  // Comes after the simulation is added, so a new project does not begin as modified.
  SetThisModified(false);
  MNode::AddMNodeNotification(OnMNodeChange::Of<&TMixture::NodeDestroyed>(this),
                              {TMNodeChange::mnDestroy});
}

void TMixture::NodeDestroyed(TMNode* sender, TMNodeChange, int32_t) {
  // Notices can concern nodes of other trees, or the mixture's own end, when there is nothing
  // worth tidying.
  if (sender == this || sender->Root() != this) return;
  auto drop = [sender](TParameters& list) {
    std::erase_if(list, [sender](const TParameter& p) { return p.Node == sender; });
  };
  // LoadParameters writes through these pointers on undo and redo, so the current list and every
  // saved step must forget the node.
  drop(Parameters);
  for (TFitStep& step : FitHistory)
    drop(step.Parameters);
  // Backwards, because DeleteEntry shortens the list being walked. If the correlations node itself
  // is going, its entries are left alone.
  if (CorrelationsNode && CorrelationsNode != sender)
    for (int32_t k = int32_t(CorrelationsNode->Parameters.size()); k-- > 0;)
      if (CorrelationsNode->Parameters[size_t(k)].Node == sender) CorrelationsNode->DeleteEntry(k);
}

TMixture::~TMixture() {
  // First, so that children destroyed later by the base class do not call NodeDestroyed on a
  // half-destroyed mixture.
  MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TMixture::NodeDestroyed>(this));
  // The children outlive this part of the object.
  if (CorrelationsNode) CorrelationsNode->m_mixture = nullptr;
  CorrelationsNode = nullptr;
  m_lineList.reset();
  FormSettings.reset();
}

// The index counts species alone, not child positions. Null past the last one ends the loops that
// walk species this way.
TSpecies* TMixture::GetSpecies(int32_t i) const {
  return static_cast<TSpecies*>(ChildWithClass(&TSpecies::StaticClassInfo(), i));
}

TSimulation* TMixture::GetSimulation(int32_t i) const {
  return static_cast<TSimulation*>(ChildWithClass(&TSimulation::StaticClassInfo(), i));
}

TCorrelations* TMixture::Correlations() {
  // CorrelationsNode is not assigned here; creating the node must set it, as the return hands out
  // the member and not c.
  if (!CorrelationsNode) {
    auto* c = New<TCorrelations>(this);
    c->SetName("Correlations");
  }
  return CorrelationsNode;
}

void TMixture::SetEUnits(TEnergyUnits v) {
  // Changes the unit only; apart from SmallE, values keep their numbers, which is why CycleUnits
  // scales them first.
  SetUnits(sUnits, v);
  // The threshold is meant as 2e-18 cm-1 whatever the units.
  SetParameter(pSmallE, double(Units::Convert(2e-18, TResonanceUnits::cm1, v)));
}

void TMixture::SetEstUnc(bool v) {
  SetFlag(sShowEstUnc, v);
  if (v) Correlations();
}

void TMixture::CycleUnits() {
  // Indexed by the present unit: 0 goes to MHz, 1 to Kelvin, 2 to eV, and 3 or anything higher to
  // cm1.
  static constexpr TEnergyUnits next[] = {TResonanceUnits::MHz, TResonanceUnits::Kelvin,
                                          TResonanceUnits::eV, TResonanceUnits::cm1};
  const TEnergyUnits from = GetEUnits();
  const TEnergyUnits to = next[std::min<size_t>(size_t(from), 3)];
  // A guard object, so the global update is closed even if scaling raises.
  struct TUpdate {
    TUpdate() { Global::BeginGlobalUpdate(); }
    // The views refresh once, after every value has moved.
    ~TUpdate() { Global::EndGlobalUpdate(false); }
  } update;
  // Scaling comes first; SetEUnits then sets SmallE afresh from 2e-18 cm-1, so rounding does not
  // build up in it over many cycles.
  ScaleParameters(from, to);
  SetEUnits(to);
}

void TMixture::ClearFormSettings() {
  FormSettings = std::make_unique<TXMLDocument>();
}

TMNode* TMixture::FindMolecule(const std::string& name) const {
  TMNode* found = nullptr;
  for (int32_t i = 0; TSpecies* s = GetSpecies(i); ++i)
    if (TMNode* m = s->FindMolecule(name)) {
      if (found) throw ReportException("Duplicate molecule name: ");
      found = m;
    }
  return found;
}

void TMixture::ConvertToPerturbations() {
  for (TMNode* n : AllNodesWithClass(&TManifold::StaticClassInfo()))
    static_cast<TManifold*>(n)->ConvertToPerturbations();
  // The new perturbation nodes are linked by the fix-up; what it reports is
  // reported again by the caller's own fix-up.
  (void)FixupProperties();
}

TQnoInfo TMixture::QnoInfo(TQnoType q) {
  TQnoInfo r = QuantumMath::NullQNoInfo;
  for (int32_t i = 0; TSpecies* s = GetSpecies(i); ++i)
    QuantumMath::MergeQNo(r, s->QnoInfo(q), q);
  if (r.Name.empty()) r.Name = QuantumMath::QnoTypeName(q);
  return r;
}

void TMixture::CheckMatrixElementsAvailable() {
  // The flag stands until ClearCache resets it. It is set only at the end, so a check that raises
  // is run again next time.
  if (MatrixElementsChecked) return;
  CachedInformationPresent.store(true);
  if (MatrixElements::ExprChecking.load()) {
    auto visit = [&](auto& self, TMNode* n) -> void {
      if (auto* s = ClassCast<TState>(n)) s->CheckMatrixElementsAvailable(true);
      if (auto* p = ClassCast<TPerturbation>(n)) p->CheckMatrixElementsAvailable();
      if (auto* t = ClassCast<TTransitionMoment>(n)) t->CheckMatrixElementsAvailable();
      for (int32_t i = 0; i < n->Count(); ++i)
        self(self, n->GetItem(i));
    };
    visit(visit, this);
  }
  MatrixElementsChecked = true;
}

// ---------------------------------------------------------------------------
// Modification and caches

std::unique_ptr<Exception> TMixture::FixupProperties() {
  static Profile::TSectionName timing("Fixup Properties");
  Profile::TStart(timing);
  std::unique_ptr<Exception> result;
  try {
    // The base pass comes first because the totals below read values from the molecules. An error
    // it returns does not stop the totals from being made.
    result = TRootMNode::FixupProperties();
  } catch (...) {
    Profile::TEnd(timing);
    throw;
  }
  NMolecules = 0;
  NSpecies = 0;
  NSimulations = 0;
  LongestMoleculeName = 0;
  LongestManifoldName = 0;
  MaxSymmetryWidth = 1;
  MaxJ = -1;
  for (int32_t i = 0; i < Count(); ++i) {
    TMNode* c = GetItem(i);
    if (auto* s = ClassCast<TSpecies>(c)) {
      ++NSpecies;
      MaxJ = std::max(MaxJ, s->GetSetting(TSpecies::sJmax));
      int32_t j = 0;
      for (int32_t k = 0; k < s->Count(); ++k) {
        auto* m = ClassCast<TMolecule>(s->GetItem(k));
        if (!m) continue;
        // Indices run through the whole project: species with 2 and 3 molecules get 0, 1 and 2, 3,
        // 4. NMolecules grows only after the species is done, so j is the place within it.
        m->MoleculeIndex = NMolecules + j++;
        LongestMoleculeName = std::max(LongestMoleculeName, int32_t(m->GetName().size()));
        LongestManifoldName = std::max(LongestManifoldName, m->LongestManifoldName);
        MaxJ = std::max(MaxJ, m->MaxJ);
        MaxSymmetryWidth = std::max(MaxSymmetryWidth, m->LongestSymName);
      }
      NMolecules += j;
    } else if (ClassCast<TSimulation>(c)) {
      ++NSimulations;
    }
  }
  ModifiedSinceFixup = false;
  Profile::TEnd(timing);
  return result;
}

void TMixture::ClearCache(bool all) {
  TRootMNode::ClearCache(all);
  // The line list and the check flag go on every clear, the block size only on a full one.
  if (all) MaxBlockSize.store(1);
  SetLineList(nullptr);
  MatrixElementsChecked = false;
}

void TMixture::ClearStdDev(bool recursive) {
  TRootMNode::ClearStdDev(recursive);
  if (CorrelationsNode) CorrelationsNode->Clear();
}

void TMixture::SetModified(bool value, TMNode* source) {
  TRootMNode::SetModified(value, source);
  if (value) {
    // A change to the mixture's own values asks for a full clear; a change below it asks only for
    // a partial one, since a changed species clears itself in TSpecies::SetModified.
    ClearCache(source == this);
    ModifiedSinceFixup = true;
  }
}

void TMixture::SetSetting(int32_t i, int32_t value) {
  // Compared before the base class stores the value, while the old one can still be read. Setting
  // the same value again keeps the caches.
  if ((i == sBasisOrder || i == sAllowComplex) && value != GetSetting(i)) ClearCache(true);
  TRootMNode::SetSetting(i, value);
}

bool TMixture::IsValidChildClass(TMNodeClass cls) const {
  if (cls && CorrelationsNode && cls->InheritsFrom(&TCorrelations::StaticClassInfo())) return false;
  return TRootMNode::IsValidChildClass(cls);
}

// ---------------------------------------------------------------------------
// Help texts

std::string TMixture::HelpOnSetting(int32_t i) const {
  // Entry 0 is a filler, as settings start at 1. Neighbouring literals join into one text, so a
  // lost comma would shift every later entry against its setting number.
  static const char* const help[] = {
      nullptr,
      "Units for calculation - valid values are cm1, MHz, Kelvin and eV. The key change this "
      "makes is in calculating Boltzmann factors from temperature.",
      "Controls the amount of printout in the Log window.",
      "Precision of printout (decimal places after the point).",
      "How to order the basis states making up a basis. Valid values are: boDefault, "
      "boDiagonal and boStateDiagonal.",
      "How to display quantum numbers.",
      "Number of least squares fit cycles to do on each press of a \"fit\" button.",
      "True to show more info on fit",
      "If false, automatic recalculation of the simulation is disabled in some circumstances. "
      "Use if the program is running slowly.",
      "Set to use complex arithmetic if necessary.",
      "Disable use of line lists; may be required for very large calculations.",
      "Show estimated uncertainties of line positions in line lists.",
      "Show derivatives in line listings.",
      "Number of contributions to show for each SVD vector; 0 for all",
      "Include sub-basis labels in quantum number display",
      "Lines with zero calculated intensity are permitted in fitting",
      "Scale parameters when fitting using derivatives",
      "Set for a more consistent phase definition for transition moments.",
      "Set to use hyperfine basis order as used in versions before 10.0.500",
      "Set to use ordering of manifold in constants window to determine colour, rather than "
      "energy order"};
  if (i >= 1 && i <= 19) return help[i];
  return TRootMNode::HelpOnSetting(i);
}

std::string TMixture::HelpOnParameter(int32_t i) const {
  switch (i) {
  case pSVDThresh:
    return "Discard Singular Value Decomposition eigenvalues below this fraction of the largest "
           "eigenvalue; <0 to use QR factorisation.";
  case pScaleChanges:
    return "Scale changes produced by fitting by this - normally 1";
  case pSmallE:
    return "Matrix elements smaller than this are discarded";
  case pRobust:
    return "If not zero, give less weight to observations with larger residuals";
  default:
    return TRootMNode::HelpOnParameter(i);
  }
}

// ---------------------------------------------------------------------------
// Sub-properties

TValueInfo TMixture::SubPropInfo(const std::string& path, std::string& message, bool deeper) {
  TValueInfo v = TRootMNode::SubPropInfo(path, message, deeper);
  if (v.Node) return v;
  // A path unknown to the mixture is tried on the first simulation, so its properties can be named
  // without a prefix. If that fails too, the mixture's own message is kept and the simulation's is
  // dropped.
  if (TSimulation* sim = GetSimulation(0)) {
    std::string m;
    TValueInfo s = sim->SubPropInfo(path, m, deeper);
    if (s.Node) {
      message.clear();
      return s;
    }
  }
  return v;
}

void TMixture::SetSubPropValue(const std::string& path, const std::string& value) {
  if (path.starts_with("LineWindow.")) {
    TDOMElement* e = LineNoForm::FindLineWindowNodeHook
                         ? LineNoForm::FindLineWindowNodeHook(FormSettings.get())
                         : nullptr;
    // 11 is the length of the prefix: LineWindow.Width sets the attribute Width. Without a hook or
    // a window element the value is dropped and the base class is not asked.
    if (e) e->SetAttribute(path.substr(11), value);
    return;
  }
  TRootMNode::SetSubPropValue(path, value);
}

// ---------------------------------------------------------------------------
// Printing

void TMixture::PrettyPrint(TextChannel& out, TPrintLevel level, const std::string& indent) const {
  // Printing is const to callers, but the records of elements already shown must start empty for
  // each listing.
  auto* self = const_cast<TMixture*>(this);
  self->ShownStateElements.clear();
  self->ShownTransitionElements.clear();
  out.WriteLn(indent + Global::VersionInfo());
  PrettyPrintHeader(out, level, indent);
  const std::string inner = indent + "  ";
  PrettyPrintSettings(out, level, inner);
  PrettyPrintParameters(out, level, inner);
  // Separate passes over the children put all species first and all simulations last, whatever
  // their order in the tree.
  for (int32_t i = 0; i < Count(); ++i)
    if (ClassCast<TSpecies>(GetItem(i))) GetItem(i)->PrettyPrint(out, level, inner);
  if (CorrelationsNode && CorrelationsNode->NEntries() > 1)
    CorrelationsNode->PrettyPrint(out, level, inner);
  for (int32_t i = 0; i < Count(); ++i)
    if (ClassCast<TSimulation>(GetItem(i))) GetItem(i)->PrettyPrint(out, level, inner);
  out.WriteLn(indent + Units::FundamentalConstantsSummary);
  out.WriteLn("");
}

// ---------------------------------------------------------------------------
// Fit history

void TMixture::FillParameters() {
  Parameters.clear();
  TMNodeWithParameters::AddNodeParameters(this, Parameters);
}

void TMixture::PrepareForFit(TFitType fitType, TRootMNode* other) {
  FillParameters();
  if (other) other->AddNodeParameters(Parameters);
  // The step is saved before the deviations and correlations are cleared, so undo can bring back
  // the state from before the fit.
  PushParameters(fitType, false);
  ClearStdDev(true);
  if (other) other->ClearStdDev(true);
  if (CorrelationsNode) CorrelationsNode->Clear();
}

void TMixture::PushParameters(TFitType fitType, bool keep) {
  // A history never mixes fit types.
  if (!FitHistory.empty() && FitHistory.front().FitType != fitType) ClearUndo();
  // Everything beyond the current position is cut, which ends redo. With FitPosition 2 and five
  // steps, the history shrinks to three, slot 2 is overwritten and the position becomes 3, or
  // stays 2 with keep.
  FitHistory.resize(size_t(FitPosition) + 1);
  TFitStep& step = FitHistory[size_t(FitPosition)];
  step.FitType = fitType;
  step.Parameters = Parameters;
  step.Correlations = Correlations()->Matrix;
  if (!keep) ++FitPosition;
}

void TMixture::LoadParameters(int32_t n) {
  RangeCheck(n, 0, int64_t(FitHistory.size()) - 1);
  const TFitStep& step = FitHistory[size_t(n)];
  Correlations()->Matrix = step.Correlations;
  for (const TParameter& p : step.Parameters) {
    p.Node->SetParameter(p.Index, p.Value);
    p.Node->SetStdDev(p.Index, p.StdDev);
  }
  // Parameters tied to others follow the values just loaded.
  Constrain::ApplyConstraints();
  CheckProperties();
}

void TMixture::RestartFitAt(int32_t n) {
  LoadParameters(n);
  // The next push then writes slot n+1 and drops the later steps: after a restart at 1, step 2 is
  // overwritten.
  FitPosition = n + 1;
  Parameters = FitHistory[size_t(n)].Parameters;
}

void TMixture::LoadCurrentSavedParameters() {
  // Matches the BeginCalculation in UndoFit and RedoFit and runs on every way out, an exception
  // included.
  struct TRelease {
    ~TRelease() { Global::EndCalculation(); }
  } release;
  LoadParameters(FitPosition);
  Progress::ResetProgress();
  switch (FitHistory[size_t(FitPosition)].FitType) {
  case TFitType::ftLine:
    if (TSimulation* sim = GetSimulation(0); sim && sim->Shown) {
      Global::EndCalculation();
      Global::ConsiderReplot(false, true);
    }
    break;
  case TFitType::ftContour:
    if (Fitter::FitContourHook) Fitter::FitContourHook(this, Global::GlobalOverlays(), 0);
    break;
  case TFitType::ftOverlaySum:
    if (OverlaySumFitter::FitOverlaySumHook)
      OverlaySumFitter::FitOverlaySumHook(this, Global::GlobalOverlays(), 0);
    break;
  }
}

void TMixture::UndoFit() {
  // A true result from BeginCalculation turns the request away. CanUndoFit is asked first, so no
  // calculation is begun that nobody would end.
  if (!CanUndoFit() || Global::BeginCalculation(true)) return;
  --FitPosition;
  LoadCurrentSavedParameters();
}

void TMixture::RedoFit() {
  if (!CanRedoFit() || Global::BeginCalculation(true)) return;
  ++FitPosition;
  LoadCurrentSavedParameters();
}

void TMixture::DiscardFits(int32_t n) {
  if (n < 0) return;
  // With the position at 4 and n = 2, two steps remain. Later steps kept for redo go too, even
  // with n = 0; an n above the position empties the history.
  FitPosition = std::max(FitPosition - n, 0);
  FitHistory.resize(size_t(FitPosition));
}

void TMixture::ClearUndo() {
  FitPosition = 0;
  FitHistory.clear();
  if (CorrelationsNode) CorrelationsNode->Clear();
}

// ---------------------------------------------------------------------------
// Copies

TMixtureArray TMixture::Clone(int32_t n) const {
  TMixtureArray copies;
  copies.reserve(size_t(std::max(n, 0)));
  for (int32_t i = 0; i < n; ++i) {
    // With no owner each copy is a root of its own, so its changes stay out of this project.
    copies.emplace_back(static_cast<TMixture*>(TMNode::Clone(nullptr)));
    copies.back()->SetName("Clone" + IntToStr(i));
    copies.back()->CheckProperties();
  }
  return copies;
}

// ---------------------------------------------------------------------------
// Project files

namespace {

TDOMElement* AsElement(TDOMNode* n) {
  return n && n->NodeType() == ELEMENT_NODE ? static_cast<TDOMElement*>(n) : nullptr;
}

// Takes an attribute off the element: the text and whether it was there.
bool TakeAttribute(TDOMElement* e, const char* name, std::string& value) {
  TDOMAttr* a = e->GetAttributeNode(name);
  if (!a) return false;
  // Copied before the attribute is removed. When the attribute is missing, value keeps its old
  // text, so callers must test the result.
  value = a->GetNodeValue();
  MNode::RemoveAttributeNode(e, a);
  return true;
}

// Old files number the print levels from -5.
TPrintLevel OldPrintLevel(int32_t v) {
  // -5, -4 and -3 become 0, 1 and 2, and -2 is folded onto 2 as well. From -1 upwards 7 is added,
  // so -1 gives 6 and 4 gives 11; the clamp holds anything else within 0 to 11.
  int32_t level = v <= -3 ? v + 5 : v + 7;
  if (v == -2) level = 2;
  return TPrintLevel(std::clamp(level, 0, 11));
}

// The node-wide values every node class streams: kept out of the way while
// the only simulation's values travel on the mixture's element.
constexpr const char* kOwnValues[] = {"Name", "Tag", "Comment"};

} // namespace

int32_t TMixture::ReadProperties(TDOMElement* element, bool countLeftOver) {
  std::string text;
  // A missing Version gives 0, which counts as older than the version tested below. The attribute
  // is taken off so it does not count as unread.
  FileVersion = TakeAttribute(element, "Version", text) ? Global::DecodeOrvanteVersion(text) : 0;
  std::string printLevel;
  // Taken off before the base class reads the settings, because an old number has to be translated
  // first.
  const bool hasPrintLevel = TakeAttribute(element, "PrintLevel", printLevel);
  ClearFormSettings();

  int32_t count = 0;
  bool simulationSeen = false;
  std::unique_ptr<TXMLDocument> correlations;
  TDOMNode* next;
  for (TDOMNode* c = element->GetFirstChild(); c; c = next) {
    next = c->NextSibling();
    TDOMElement* e = AsElement(c);
    if (!e) continue;
    const std::string& name = e->NodeName();
    bool handled = true;
    int32_t n = 0;
    if (SameText(name, "Simulation") && !simulationSeen) {
      // The first Simulation element fills the simulation made in Constructed; later ones are left
      // for the base class. Passing on the first as well would give one simulation too many.
      simulationSeen = true;
      n = GetSimulation(0)->ReadProperties(e, countLeftOver);
    } else if (SameText(name, "Polarization") || SameText(name, "Lineshape")) {
      GetSimulation(0)->ReadMNode(e, n);
    } else if (SameText(name, "FormSettings")) {
      FormSettings->AppendChild(e->CloneNode(true, FormSettings.get()));
    } else if (SameText(name, "Correlations")) {
      if (correlations) throw ReportException("Duplicate Correlations Object in ");
      // Kept aside in a document of its own and read last, when the nodes its entries refer to
      // exist.
      correlations = std::make_unique<TXMLDocument>();
      correlations->AppendChild(e->CloneNode(true, correlations.get()));
    } else if (SameText(name, "Variables")) {
      ReadMNode(e, n);
    } else {
      handled = false;
    }
    if (!handled) continue;
    if (countLeftOver) count += n;
    // Handled children leave the element so that the base class does not read them a second time.
    delete e;
  }

  if (!simulationSeen) {
    // One simulation: its values sit on the mixture's element.
    std::vector<std::pair<std::string, std::string>> own;
    for (const char* a : kOwnValues)
      if (TakeAttribute(element, a, text)) own.emplace_back(a, text);
    TSimulation* sim = GetSimulation(0);
    // Name, Tag and Comment here are the mixture's; they are off the element while the simulation
    // reads, and go back for the base class.
    count += sim->TransferProperties(element, false, false, false);
    sim->ApplyFileVersionRules();
    for (auto& [a, v] : own)
      element->SetAttribute(a, v);
  }

  // A positive threshold in an old file meant unscaled fitting.
  const bool hadSVDThresh = FindFloatableValue(element, "SVDThresh") != nullptr;
  // The threshold was looked up before this call uses up the attributes, since afterwards a value
  // from the file cannot be told from the positive default 1e-6. Leftovers are counted at the end
  // instead, when the old keys are gone.
  count += TRootMNode::ReadProperties(element, false);
  if (FileVersion < 8003390 && hadSVDThresh && GetParameter(pSVDThresh) > 0)
    SetFlag(sScaledParameters, false);

  if (hasPrintLevel) {
    int32_t v;
    // A number comes from an old file and is translated; a name is the form WriteProperties uses.
    if (TryStrToInt(printLevel, v))
      SetSetting(sPrintLevel, int32_t(OldPrintLevel(v)));
    else
      SetSettingFromStr(sPrintLevel, printLevel);
  }
  if (TakeAttribute(element, "DoubleQnos", text))
    SetQuantumNumberFormat(PropHelp::StrToBoolean(text) ? TQuantumNumberFormat::qft2J
                                                        : TQuantumNumberFormat::qftJ);
  if (TakeAttribute(element, "ContourFile", text) && text != "0")
    Global::ShowInfo(
        "ContourFile setting in Mixture must now be set in Overlay properties instead");
  // An old file kept one JAdjustSym for the whole project.
  if (TakeAttribute(element, "JAdjustSym", text) && !PropHelp::StrToBoolean(text))
    for (int32_t i = 0; TSpecies* sp = GetSpecies(i); ++i)
      for (int32_t k = 0; k < sp->Count(); ++k)
        if (auto* m = ClassCast<TMolecule>(sp->GetItem(k)))
          m->SetFlag(TMolecule::sJAdjustSym, false);

  if (correlations) {
    TCorrelations* c = Correlations();
    count += c->ReadProperties(correlations->GetDocumentElement(), countLeftOver);
    c->SetComponentIndex(Count() - 1);
  }
  // Counted only now, after the old keys have been taken off the element.
  if (countLeftOver) count += NUnreadProperties(element);
  return count;
}

TDOMElement* TMixture::WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) {
  int32_t sims = 0;
  for (int32_t i = 0; TSimulation* s = GetSimulation(i); ++i) {
    // Flags are cleared on all simulations while they are counted, as only a lone one may be
    // folded into the mixture's element.
    s->WrittenInMixture = false;
    ++sims;
  }
  TSimulation* only = sims == 1 ? GetSimulation(0) : nullptr;
  if (only) only->WrittenInMixture = true;
  struct TReset {
    TSimulation* s;
    ~TReset() {
      if (s) s->WrittenInMixture = false;
    }
  } reset{only};

  TDOMElement* e = TRootMNode::WriteProperties(parent, allDynamic, withChildren);
  e->SetAttribute("Version", Global::VersionInfo());
  if (only) {
    // The simulation may write its own Name, Tag and Comment onto the same element. They are
    // removed before the mixture's return, or a Tag only the simulation has would later be read as
    // the mixture's.
    std::vector<std::pair<std::string, std::string>> own;
    std::string text;
    for (const char* a : kOwnValues)
      if (TakeAttribute(e, a, text)) own.emplace_back(a, text);
    only->TransferProperties(e, true, allDynamic, withChildren);
    for (const char* a : kOwnValues)
      if (TDOMAttr* x = e->GetAttributeNode(a)) MNode::RemoveAttributeNode(e, x);
    for (auto& [a, v] : own)
      e->SetAttribute(a, v);
  }
  // Cloned for the target document, since a DOM node belongs to one document.
  for (TDOMNode* c = FormSettings->GetFirstChild(); c; c = c->NextSibling())
    e->AppendChild(c->CloneNode(true, e->OwnerDocument()));
  // The level is written by name, whatever the base class wrote, and left out at plMinimal, which
  // is the default on reading.
  if (TDOMAttr* a = e->GetAttributeNode("PrintLevel")) MNode::RemoveAttributeNode(e, a);
  if (GetPrintLevel() != TPrintLevel::plMinimal)
    e->SetAttribute("PrintLevel", std::string(PrintLevelNames[size_t(GetPrintLevel())]));
  return e;
}

// ---------------------------------------------------------------------------
// Registration

namespace Mixture {

void RegisterBaseClasses() {
  // Set on the first call, so calling again does nothing. The second template argument names the
  // parent class; TMixture has none, being the root.
  static bool registered = false; // BaseClassesRegistered
  if (registered) return;
  registered = true;
  MNode::RegisterClass<TSpecies, TMixture>();
  RegisterTransitionMomentClasses();
  MNode::RegisterClass<TSimulation, TMixture>();
  MNode::RegisterClass<TMixture>();
  MNode::RegisterClass<TCorrelations, TMixture>();
  RegisterAxisSwitch();
}

} // namespace Mixture
