// The energy-level plot over a settings node: the quantum-number plot, the
// observed levels, the settings view and the plotter of the exporter's seam.
// The field sweep and its tuning rates are in LevelPlotterField.cpp.
#include "orvante/app/LevelPlotter.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

#include "orvante/app/LevelPlotterImpl.h"
#include "orvante/app/Main.h"
#include "orvante/app/Settings.h"
#include "orvante/engine/LevelLister.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Progress.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNodeColour.h"
#include "orvante/spectrum/Plotter.h"
#include "orvante/spectrum/SymUtils.h"
#include "utils/PropHelp.h"
#include "utils/RunTime.h"
#include "utils/Vector.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "wutils/GraphM.h"

namespace {

// The window's design values, in the node's order.
constexpr std::array<double, 7> DesignParameters = {10000, 0, 0, 1, 0, 10000, 1};
// Matched by position with TextSettingNames in DesignSettings, so a name added or moved there
// needs the same change here.
constexpr std::array<const char*, 24> DesignTexts = {
    "True",  "False", "False", "False", "True", "True", "False", "False",
    "all",   "True",  "all",   "all",   "80",   "0",    "J",     "True",
    "False", "False", "all",   "False", "None", "20",   "True",  "False"};

// Built on the first call and kept for the rest of the run, so GetSettingsNames can hand out a
// pointer to it.
const std::vector<std::string>& QnoExprNameList() {
  static const std::vector<std::string> names(QuantumMath::QNoExprNames.begin(),
                                              QuantumMath::QNoExprNames.end());
  return names;
}

const std::vector<std::string>& LabelsStyleList() {
  static const std::vector<std::string> names(LevelPlotter::LabelsStyleNames.begin(),
                                              LevelPlotter::LabelsStyleNames.end());
  return names;
}

// Gives nullptr for a null node and for a tree whose root is not a mixture, so callers need a
// fallback for units and formats.
TMixture* MixtureOf(TMNode* node) {
  return node ? dynamic_cast<TMixture*>(node->Root()) : nullptr;
}

// The walk starts at the node itself, so a manifold is its own answer. It ends only at a manifold
// or at null, which is why the plain static_cast is enough.
TManifold* OwningManifold(TMNode* n) {
  while (n && !dynamic_cast<TManifold*>(n))
    n = n->Owner();
  return static_cast<TManifold*>(n);
}

TMolecule* OwningMolecule(TMNode* n) {
  while (n && !dynamic_cast<TMolecule*>(n))
    n = n->Owner();
  return static_cast<TMolecule*>(n);
}

// A null block, or one without energies, counts as having no levels. Loops from 1 to this count
// therefore need no null test of their own.
int32_t Levels(const TEigenvalues* e) {
  return e && e->Energies ? e->Energies->Size() : 0;
}

// Only "no colour" is mapped, to black. The hidden colour has to be tested before this is called,
// as RecordLevel and PlaceObserved do.
TGraphicsColor Drawn(int32_t colour) {
  return colour == Mixture::ColourNone ? GStyles::gcBlack : TGraphicsColor(colour);
}

} // namespace

// ---------------------------------------------------------------------------
// Settings

namespace LevelPlotter {

// Parameters are added as doubles and the rest as strings. The two groups are looked up in
// different ways later: GetParameter uses IndexOfParameter, while GetSetting and GetText use
// IndexOfSetting.
std::unique_ptr<TFormSettings> DesignSettings() {
  std::unique_ptr<TFormSettings> node(TMNode::New<TFormSettings>(nullptr));
  node->SetName(SettingsName);
  for (size_t k = 0; k < ParameterNames.size(); ++k)
    node->AddSetting(ParameterNames[k], TSettingType::stDouble, FloatToStr(DesignParameters[k]),
                     true);
  for (size_t k = 0; k < TextSettingNames.size(); ++k)
    node->AddSetting(TextSettingNames[k], TSettingType::stString, DesignTexts[k], true);
  return node;
}

} // namespace LevelPlotter

TLevelPlotter::TLevelPlotter() {
  m_owned = LevelPlotter::DesignSettings();
  m_settings = m_owned.get();
  CheckIndices();
  IndicesChecked = true;
}

// The node stays the caller's: m_owned is left empty, so the node must live as long as this
// plotter uses it.
TLevelPlotter::TLevelPlotter(TFormSettings* Settings) : m_settings(Settings) {
  CheckIndices();
  IndicesChecked = true;
}

TLevelPlotter::~TLevelPlotter() = default;

// Switches to another node. A node of our own is freed unless it is the one being set, which is
// the case when ReadStoredSettings calls this with m_owned itself.
void TLevelPlotter::SetSettings(TFormSettings* Settings) {
  m_settings = Settings;
  if (m_owned.get() != Settings) m_owned.reset();
  // The positions belong to the former node. CheckIndices looks up only those not above 0, so
  // without this reset the old ones would be used on the new node.
  m_symmetryIndex = m_aSelectIndex = m_bSelectIndex = m_ignoreSpinsIndex = m_xQuantumNumberIndex =
      m_labelsStyleIndex = 0;
  CheckIndices();
}

// Starts from the design values and lays the element's values over them, so a setting the element
// lacks keeps its design value and a null Element gives the design settings.
void TLevelPlotter::ReadStoredSettings(TDOMElement* Element) {
  m_owned = LevelPlotter::DesignSettings();
  if (Element) {
    // Reading takes the values it uses out of the element: a copy keeps the
    // project's for the next plot and the next save.
    TXMLDocument doc;
    auto* copy = static_cast<TDOMElement*>(Element->CloneNode(true, &doc));
    doc.AppendChild(copy);
    // A value that cannot be converted is logged and the plot goes on with what the node holds by
    // then; other exceptions pass to the caller.
    try {
      m_owned->ReadProperties(copy, false);
    } catch (const EConvertError& e) {
      Worker::Log().WriteLn(std::string(LevelPlotter::SettingsName) + ": " + e.what());
    }
  }
  // Assigning m_owned above freed the node that m_settings may have pointed to, so the pointer and
  // the cached positions are renewed here before anything reads a setting.
  SetSettings(m_owned.get());
}

// A null List is allowed and means that the next PlotItem builds one from the node it plots.
void TLevelPlotter::SetSymmetryList(std::unique_ptr<std::vector<std::string>> List) {
  m_symmetryList = std::move(List);
}

int32_t TLevelPlotter::Index(const char* Name) const {
  return m_settings ? m_settings->IndexOfSetting(Name) : -1;
}

void TLevelPlotter::CheckIndices() {
  // A position not above 0 is looked up again, so a node that gains the
  // value later is found.
  auto look = [&](int32_t& index, const char* name) {
    if (index <= 0) index = Index(name);
  };
  look(m_symmetryIndex, "Symmetry");
  look(m_aSelectIndex, "ASelect");
  look(m_bSelectIndex, "BSelect");
  look(m_ignoreSpinsIndex, "IgnoreSpins");
  look(m_xQuantumNumberIndex, "XQuantumNumber");
  look(m_labelsStyleIndex, "LabelsStyle");
}

// Gives the names of a setting that is stored as a name and handled as its place in a list, or
// nullptr for other settings. The I > 0 tests keep an unresolved position from matching a cached
// one that is also unresolved.
const std::vector<std::string>* TLevelPlotter::GetSettingsNames(int32_t I, int32_t& First) const {
  First = 0;
  if (I > 0 && I == m_xQuantumNumberIndex) return &QnoExprNameList();
  if (I > 0 && I == m_labelsStyleIndex) return &LabelsStyleList();
  return nullptr;
}

// Turns the stored text into a number, trying the special settings first, then the name lists,
// then booleans and last plain integers. For example "True" gives 1, "20" gives 20 and "all" for
// ASelect gives AnyQno.
int32_t TLevelPlotter::GetSetting(int32_t I) {
  if (!IndicesChecked) CheckIndices();
  const std::string text = m_settings->SettingToStr(I);
  if (I == m_symmetryIndex) {
    int32_t s = -1;
    if (!SymUtils::TryStrToSymmetry(s, text, m_symmetryList.get()))
      throw EReportException("Bad symmetry:" + text);
    return s;
  }
  // "all" means 0 for IgnoreSpins but AnyQno for the two selections. An empty text counts as "all"
  // only for the selections; for IgnoreSpins it goes on to StrToInt.
  if (I == m_ignoreSpinsIndex || I == m_aSelectIndex || I == m_bSelectIndex) {
    const std::string t = Trim(text);
    if (SameText(t, "all") || (I != m_ignoreSpinsIndex && t.empty()))
      return I == m_ignoreSpinsIndex ? 0 : LevelPlotter::AnyQno;
  }
  int32_t first = 0;
  // The comparison is exact, including case, and a text that matches no name gives the first entry
  // rather than an error.
  if (const std::vector<std::string>* names = GetSettingsNames(I, first)) {
    for (size_t k = 0; k < names->size(); ++k)
      if ((*names)[k] == text) return first + int32_t(k);
    return first;
  }
  bool b = false;
  // A text starting with a digit or a minus sign is left to StrToInt whatever TryStrToBoolean
  // makes of it, so a number is not cut down to 0 or 1. The cast keeps isdigit defined for
  // characters above 127.
  if (PropHelp::TryStrToBoolean(text, b) && !Trim(text).empty() &&
      !std::isdigit(uint8_t(Trim(text)[0])) && Trim(text)[0] != '-')
    return b ? 1 : 0;
  return StrToInt(Trim(text));
}

// The reverse of GetSetting: it writes the text that reads back as Value, so the special cases
// have to match those there.
void TLevelPlotter::SetSetting(int32_t I, int32_t Value) {
  if (!IndicesChecked) CheckIndices();
  if (I == m_symmetryIndex) {
    m_settings->SetSettingFromStr(I, SymUtils::SymmetryToStr(Value, m_symmetryList.get()));
  } else if (I == m_ignoreSpinsIndex) {
    m_settings->SetSettingFromStr(I, Value == 0 ? std::string("all") : IntToStr(Value));
  } else if (I == m_aSelectIndex || I == m_bSelectIndex) {
    // Any value of -9999 or below is written as "all", not only AnyQno itself.
    m_settings->SetSettingFromStr(I, Value <= -9999 ? std::string("all") : IntToStr(Value));
  } else {
    int32_t first = 0;
    if (const std::vector<std::string>* names = GetSettingsNames(I, first)) {
      // The subtraction is done in 64 bits so that an extreme Value cannot overflow, and the range
      // is checked before the node is touched.
      const int64_t k = int64_t(Value) - first;
      if (k < 0 || k >= int64_t(names->size())) throw ERangeError("Setting value out of range");
      m_settings->SetSettingFromStr(I, (*names)[size_t(k)]);
      return;
    }
    // A boolean set through here is stored as a number, while SetFlag stores "True" or "False".
    m_settings->SetSettingFromStr(I, IntToStr(Value));
  }
}

// Position 0 is refused together with "not found", since usable positions start at 1. The other
// accessors by name use the same test.
int32_t TLevelPlotter::GetSetting(const std::string& Name) {
  const int32_t i = Index(Name.c_str());
  if (i < 1) throw EReportException("No setting " + Name);
  return GetSetting(i);
}

void TLevelPlotter::SetSetting(const std::string& Name, int32_t Value) {
  const int32_t i = Index(Name.c_str());
  if (i < 1) throw EReportException("No setting " + Name);
  SetSetting(i, Value);
}

// Parameter positions are counted separately from setting positions, so an index from Index() must
// not be used here.
double TLevelPlotter::GetParameter(const std::string& Name) const {
  const int32_t i = m_settings->IndexOfParameter(Name);
  if (i < 1) throw EReportException("No setting " + Name);
  return m_settings->GetParameter(i);
}

void TLevelPlotter::SetParameter(const std::string& Name, double Value) {
  const int32_t i = m_settings->IndexOfParameter(Name);
  if (i < 1) throw EReportException("No setting " + Name);
  m_settings->SetParameter(i, Value);
}

bool TLevelPlotter::GetFlag(const std::string& Name) const {
  return PropHelp::StrToBoolean(GetText(Name));
}

void TLevelPlotter::SetFlag(const std::string& Name, bool Value) {
  SetText(Name, Value ? "True" : "False");
}

std::string TLevelPlotter::GetText(const std::string& Name) const {
  const int32_t i = Index(Name.c_str());
  if (i < 1) throw EReportException("No setting " + Name);
  return m_settings->SettingToStr(i);
}

void TLevelPlotter::SetText(const std::string& Name, const std::string& Value) {
  const int32_t i = Index(Name.c_str());
  if (i < 1) throw EReportException("No setting " + Name);
  m_settings->SetSettingFromStr(i, Value);
}

// ---------------------------------------------------------------------------
// The plotted levels

int32_t TLevelPlotter::AddKey(TEigenvalues* Block, int32_t n) {
  // The key holds what identifies the block rather than a pointer to it, so a plotted point can
  // ask for its block again later through CachedBlock. The returned position is the point's Extra
  // value and stays valid until PlotItem clears the keys.
  TLevelKey k;
  k.Manifold = Block->Manifold;
  k.State = Block->State;
  k.J = Block->J;
  k.Symmetry = Block->Symmetry;
  k.Fields = Block->Fields;
  k.WithPerturbations = !Block->NoPerturbations;
  k.Spins = Block->SpinsOmitted;
  k.Level = n;
  m_keys.push_back(k);
  return int32_t(m_keys.size() - 1);
}

// Out-of-range positions give nullptr, which covers points left from an earlier plot once the keys
// are cleared.
const TLevelKey* TLevelPlotter::Key(int32_t Extra) const {
  if (Extra < 0 || Extra >= int32_t(m_keys.size())) return nullptr;
  return &m_keys[size_t(Extra)];
}

bool TLevelPlotter::ManifoldAlive(const TManifold* M) const {
  if (!M || !m_root) return false;
  // Walked, not dereferenced: a freed manifold is never touched.
  std::vector<TMNode*> stack{m_root};
  // Starts from the root recorded by PlotItem, which must itself still exist. Manifolds are
  // compared but not entered.
  while (!stack.empty()) {
    TMNode* n = stack.back();
    stack.pop_back();
    if (n == M) return true;
    if (dynamic_cast<TManifold*>(n)) continue;
    for (int32_t i = 0; i < n->Count(); ++i)
      stack.push_back(n->GetItem(i));
  }
  return false;
}

TEigenvalues* TLevelPlotter::CachedBlock(const TLevelKey& K) const {
  if (!ManifoldAlive(K.Manifold)) return nullptr;
  TState* state = nullptr;
  // The key's state pointer is only compared with the states the manifold has now; one that is no
  // longer among them gives nullptr instead of being dereferenced.
  if (K.State) {
    for (TState* s : K.Manifold->States)
      if (s == K.State) state = s;
    if (!state) return nullptr;
  }
  return K.Manifold->Eigenvalues(K.J, K.Symmetry, TMatElemTypes{TMatElemType::meHrot}, K.Fields,
                                 true, TPrintLevel::plNone, state, K.WithPerturbations, K.Spins,
                                 false);
}

// Index is the negated level number that RecordLevel stored. For level 3 the text is " 3" when the
// block cannot be found, ":3" when the block has fewer levels, and otherwise a space, the label
// and ":3".
std::string TLevelPlotter::LevelPointInfo(int32_t Index, int32_t Extra) const {
  const int32_t n = -Index;
  const TLevelKey* k = Key(Extra);
  TEigenvalues* block = k ? CachedBlock(*k) : nullptr;
  if (!block) return " " + IntToStr(n);
  if (n > Levels(block)) return ":" + IntToStr(n);
  TMixture* m = MixtureOf(k->Manifold);
  const TQuantumNumberFormat f = m ? m->GetQuantumNumberFormat() : TQuantumNumberFormat::qftJ;
  return " " + block->DominantLabel(n, f) + ":" + IntToStr(n);
}

// SummaryOut, when set, takes the line instead of the log, not in addition to it.
void TLevelPlotter::WriteLog(const std::string& Line) {
  if (SummaryOut)
    SummaryOut(Line);
  else
    Worker::Log().WriteLn(Line);
}

// ---------------------------------------------------------------------------
// PlotItem

void TLevelPlotter::PlotItem(TGraphM& G, TMNode* Node, bool List, bool Summary) {
  if (!Node) return;
  Node->CheckProperties();
  TMixture* mixture = MixtureOf(Node);
  if (mixture) (void)mixture->FixupProperties();
  m_root = Node->Root();
  // The keys go before the settings are read. If a bad setting throws before the old points are
  // cleared, Key finds nothing for them and LevelPointInfo falls back to the bare number.
  m_keys.clear();
  Problems = 0;
  ProblemsTitle.clear();
  // An existing list is kept from plot to plot, so whoever plots a different tree has to drop it
  // first with SetSymmetryList(nullptr).
  if (!m_symmetryList) m_symmetryList = SymUtils::MakeSymmetryList(Node);

  const bool field = GetFlag("ExternalField");
  const bool eSweep = GetFlag("ESweep");
  const int32_t code = GetSetting(m_xQuantumNumberIndex);
  // The list holds two expressions for each quantum number, so codes 6 and 7 both belong to type
  // 3.
  const int32_t kind = code / 2;
  std::string qName = QuantumMath::QnoTypeName(TQnoType(kind));
  // A name the node defines for this quantum number takes precedence over the general one, in the
  // axis titles as well.
  if (auto* q = dynamic_cast<TQnoInfoMNode*>(Node)) {
    const std::string own = q->QnoInfo(TQnoType(kind)).Name;
    if (!own.empty()) qName = own;
  }
  XTitle = field ? (eSweep ? "Electric Field / Vm-1" : "Magnetic Field / T")
                 : QuantumMath::MapQNoExprName(code, qName);

  G.PlottedPoints.clear();
  G.Start();
  std::unique_ptr<TLevelLister> lister;
  // Ends the plot on every way out, exceptions included. It refers to the lister pointer, so it
  // sees the lister created below, and it destroys that lister before G.Finish.
  struct TFinish {
    TGraphM& G;
    std::unique_ptr<TLevelLister>& L;
    ~TFinish() {
      L.reset();
      G.Finish();
    }
  } finish{G, lister};
  if (List || Summary)
    lister = std::make_unique<TLevelLister>('?', 1.7e308, field, eSweep, Summary, Node);

  const double ymin = GetParameter("Ymin"), ymax = GetParameter("Ymax");
  // The ends of the axis go through the same MapQNoExpr as the points do, so both follow the
  // chosen expression. In a field sweep the axis is the field itself and XMin and XMax only limit
  // the quantum number.
  if (field)
    G.Map(GetParameter("MinField"), GetParameter("MaxField"), ymin, ymax);
  else
    G.Map(QuantumMath::MapQNoExpr(code, GetSetting("XMin")),
          QuantumMath::MapQNoExpr(code, GetSetting("XMax")), ymin, ymax);
  // These flags make the first level set both ends of its range. They are reset once per plot, not
  // per manifold, so the ranges cover everything drawn.
  FirstRangePoint = true;
  NoVisiblePoint = true;
  LabelKey.clear();

  const double reduction = GetParameter("Reduction");
  const std::string unit = mixture ? mixture->UnitsName() : std::string("cm-1");
  // With a Reduction of 0.5, the name J and cm-1 this reads "(Energy - 0.5J(J+1))/cm-1", the
  // quantity PlotPoint calculates.
  if (reduction != 0 && !field)
    YTitle = "(Energy - " + FloatToStr(reduction) + qName + "(" + qName + "+1))/" + unit;
  else
    YTitle = "Energy/" + unit;
  G.Scales(XTitle, YTitle);

  PartitionPositive = false;
  PlotNode(G, Node, lister.get(), List, Summary);
  // Has to follow PlotNode, because LabelKey is filled in by the first visible level.
  G.Title2(SymUtils::SymmetryKey(Node, GetFlag("AltPlot")) + " " + LabelKey);
  if (lister) {
    if (List && !field) {
      PartitionPositive = false;
      PartitionPass(Node, lister.get());
      lister->ShowTotals();
    }
    if (List) lister->ShowErrors();
  }
}

// A molecule plots all its manifolds, a state plots its manifold restricted to that state, and
// mixtures and species are followed down to their molecules. Nodes of other classes draw nothing.
void TLevelPlotter::PlotNode(TGraphM& G, TMNode* Node, TLevelLister* Lister, bool List,
                             bool Summary) {
  if (auto* m = dynamic_cast<TManifold*>(Node)) {
    PlotManifold(G, Lister, m, nullptr, List, Summary);
  } else if (auto* s = dynamic_cast<TState*>(Node)) {
    if (TManifold* m = OwningManifold(s->Owner())) PlotManifold(G, Lister, m, s, List, Summary);
  } else if (auto* mol = dynamic_cast<TMolecule*>(Node)) {
    for (TManifold* m : mol->Manifolds)
      PlotManifold(G, Lister, m, nullptr, List, Summary);
    if (List && Lister) Lister->ShowTotals();
  } else if (dynamic_cast<TMixture*>(Node) || dynamic_cast<TSpecies*>(Node)) {
    for (int32_t i = 0; i < Node->Count(); ++i) {
      TMNode* c = Node->GetItem(i);
      if (dynamic_cast<TSpecies*>(c) || dynamic_cast<TMolecule*>(c))
        PlotNode(G, c, Lister, List, Summary);
    }
  }
}

// A manifold or state stands for its whole molecule here, since the partition function is a
// molecule's.
void TLevelPlotter::PartitionPass(TMNode* Node, TLevelLister* Lister) {
  TMolecule* mol = dynamic_cast<TMolecule*>(Node);
  if (!mol && (dynamic_cast<TManifold*>(Node) || dynamic_cast<TState*>(Node)))
    mol = OwningMolecule(Node);
  if (mol) {
    TMixture* m = mol->GetMixture();
    TSimulation* sim = m ? m->GetSimulation(0) : nullptr;
    if (!sim) return;
    std::unique_ptr<Exception> problem;
    double emin = 0;
    // The problem comes back through the pointer and is logged, so one molecule's trouble does not
    // stop the pass over the others.
    const double q = mol->PartitionFunction(
        sim, problem, emin, uint8_t(std::clamp(-GetSetting(m_ignoreSpinsIndex), 0, 255)));
    // Overwritten by each molecule, so after a pass over several it tells about the last one that
    // had a simulation.
    PartitionPositive = q > 0;
    if (problem) WriteLog(problem->what());
    (void)Lister;
    return;
  }
  for (int32_t i = 0; i < Node->Count(); ++i) {
    TMNode* c = Node->GetItem(i);
    if (dynamic_cast<TSpecies*>(c) || dynamic_cast<TMolecule*>(c)) PartitionPass(c, Lister);
  }
}

// Reads the settings once into P, which then collects this manifold's curves, marks, labels and
// problems. Curves are drawn during the loops, then the marks, the observed levels and finally the
// labels, so later items lie over earlier ones.
void TLevelPlotter::PlotManifold(TGraphM& G, TLevelLister* Lister, TManifold* Manifold,
                                 TState* State, bool List, bool Summary) {
  Manifold->CheckProperties();
  TManifoldPlot P(G);
  P.Manifold = Manifold;
  P.State = State;
  P.Molecule = Manifold->Molecule();
  TMixture* mixture = Manifold->Mixture();
  P.Simulation = mixture ? mixture->GetSimulation(0) : nullptr;
  // The static field is taken from the first simulation; without one the levels are those at zero
  // field.
  P.Fields = P.Simulation ? P.Simulation->GetExField() : StaticField::ZeroField;
  P.HasField = StaticField::IsNonZero(P.Fields);
  P.IncludePerturbations = !GetFlag("ExcludePerturbations");
  P.ShowPoints = GetFlag("CalcPoints") || GetFlag("CalcBoth");
  P.ShowLines = GetFlag("CalcLine") || GetFlag("CalcBoth");
  // A negative value means no restriction, which is how the loops and Selected test it.
  P.Symmetry = GetSetting(m_symmetryIndex);
  P.ASelect = GetSetting(m_aSelectIndex);
  P.BSelect = GetSetting(m_bSelectIndex);
  P.ASelected = P.ASelect != LevelPlotter::AnyQno;
  P.BSelected = P.BSelect != LevelPlotter::AnyQno;
  // The setting is stored with a negative sign: -2 becomes 2, while 0 ("all") and positive values
  // become 0. The clamp keeps the result within a byte.
  P.Spins = uint8_t(std::clamp(-GetSetting(m_ignoreSpinsIndex), 0, 255));
  P.XMin = GetSetting("XMin");
  P.XMax = GetSetting("XMax");
  P.Code = GetSetting(m_xQuantumNumberIndex);
  P.Kind = TQnoType(P.Code / 2);
  P.Reduction = GetParameter("Reduction");
  P.YMin = GetParameter("Ymin");
  P.YMax = GetParameter("Ymax");
  P.JoinHighest = GetFlag("JoinHighest");
  P.TrackQuanta = GetFlag("TrackQuanta");
  P.TrackState = GetFlag("TrackState");
  P.AltPlot = GetFlag("AltPlot");
  P.LabelsStyle = GetSetting(m_labelsStyleIndex);
  P.Field = GetFlag("ExternalField");
  P.Format = mixture ? mixture->GetQuantumNumberFormat() : TQuantumNumberFormat::qftJ;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  G.MapArg(x1, x2, y1, y2);
  P.WorldX1 = x1;
  P.WorldX2 = x2;
  // The y axis may run downwards, so its ends are sorted before AddStateLabels compares origins
  // with them.
  P.WorldY1 = std::min(y1, y2);
  P.WorldY2 = std::max(y1, y2);

  if (P.ShowPoints || P.ShowLines) {
    if (P.Field)
      FieldSweep(P, Lister, List, Summary);
    else
      QuantumNumberLoops(P, Lister, List);
  }
  if (P.ShowPoints) DrawMarks(P, 0);

  if (Obs::Observations) {
    std::vector<TObservation>& obs = Obs::ObservationList();
    const bool upper = GetFlag("ObsUpper"), lower = GetFlag("ObsLower");
    P.JoinObs = GetFlag("JoinObs");
    P.ErrorMultiplier = GetParameter("ErrorMultiplier");
    if (upper)
      for (size_t i = 0; i < obs.size(); ++i) {
        // Intensities, parameters and expressions give no level position, and a lower-level energy
        // says nothing of an upper level. The second loop leaves out the upper-level energies
        // instead.
        const TObsType t = obs[i].ObsType;
        if (t == TObsType::obIntensity || t == TObsType::obELower || t == TObsType::obParameter ||
            t == TObsType::obExpression)
          continue;
        if (PlaceObserved(P, obs[i], int32_t(i), true)) break;
      }
    if (lower)
      for (size_t i = 0; i < obs.size(); ++i) {
        const TObsType t = obs[i].ObsType;
        if (t == TObsType::obIntensity || t == TObsType::obEUpper || t == TObsType::obParameter ||
            t == TObsType::obExpression)
          continue;
        if (PlaceObserved(P, obs[i], int32_t(i), false)) break;
      }
  }
  DrawLabels(P);
  // Written only when there were problems, so a later manifold without any does not erase the
  // title. The count is that of one manifold, not a total.
  if (P.Problems > 0) {
    Problems = P.Problems;
    ProblemsTitle = Format("%d problems with observations found", P.Problems);
    G.Title1(ProblemsTitle);
  }
}

void TLevelPlotter::QuantumNumberLoops(TManifoldPlot& P, TLevelLister* Lister, bool List) {
  TManifold* man = P.Manifold;
  int32_t jmax = P.XMax;
  if (GetFlag("LimitJ")) {
    // A limit of 0 or less means the manifold sets none, and a positive one can only lower the
    // plot's.
    const int32_t own = man->GetSetting(TManifold::sJmax);
    if (own > 0) jmax = std::min(jmax, own);
  }
  int32_t jFrom, jTo;
  // With a field the walk starts below zero and takes a single symmetry block per value. Without
  // one, JLimit turns the limits of the plotted quantum number into limits of J.
  if (P.HasField) {
    jFrom = -man->FindJMax(jmax, P.Spins);
    jTo = jmax;
  } else {
    jFrom = man->JLimit(P.XMin, P.Kind, false, P.Spins);
    jTo = man->JLimit(jmax, P.Kind, true, P.Spins);
  }
  const int32_t nSym = P.HasField ? 1 : man->NSym();
  const TMatElemTypes make{TMatElemType::meHrot, TMatElemType::meNegativeWidths};
  if (List && Lister)
    for (int32_t j = std::max(jFrom, 0); j <= jTo; j += 2)
      for (int32_t s = 0; s < nSym; ++s)
        if (P.Symmetry < 0 || s == P.Symmetry) Lister->ShowManifold(man, P.State, true, j, s, 0, 0);

  // Every block is asked of the pool first; the walk below then waits only
  // for what the workers have not finished.
  Progress::TStage stage("Levels of " + man->GetName(), nSym);
  // One entry per symmetry number, left empty for those not selected, so the later loops can index
  // by s directly. Within an entry the blocks are in rising j, the order in which the curves join
  // them.
  std::vector<std::vector<TEigenvalues*>> blocks(static_cast<size_t>(nSym));
  {
    // In force only inside this scope, which ends before the waiting starts.
    TEigenvalues::TBasisOnWorkers onWorkers;
    for (int32_t s = 0; s < nSym; ++s) {
      if (P.Symmetry >= 0 && s != P.Symmetry) continue;
      // j is twice the quantum number, hence steps of 2: a start of 1 and an end of 5 give 1, 3
      // and 5, which stand for 1/2, 3/2 and 5/2.
      for (int32_t j = jFrom; j <= jTo; j += 2) {
        // s numbers the symmetry independently of J, while a block is asked for by the symmetry
        // adjusted for its J, so one s can follow a series through all J. With a field s is used
        // as it is.
        const int32_t sym = P.HasField ? s : P.Molecule->JAdjustedSym(j, s);
        blocks[size_t(s)].push_back(man->Eigenvalues(j, sym, make, P.Fields, false,
                                                     TPrintLevel::plNone, P.State,
                                                     P.IncludePerturbations, P.Spins, true));
      }
    }
  }
  const auto waitStart = std::chrono::steady_clock::now();
  // After this loop every requested block has been made, so the drawing below can read levels
  // directly. The time spent is added to WaitSeconds.
  for (int32_t s = 0; s < nSym; ++s) {
    Progress::SetProgress(s, nSym, true);
    for (TEigenvalues*& e : blocks[size_t(s)])
      if (e) e->Make(true, make);
  }
  WaitSeconds +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - waitStart).count();

  // Pass -1 means levels are not filtered by track index. Otherwise the loop starts with pass 0,
  // and ShowOneState raises MaxPass as it meets higher indices: indices 0 to 2 lead to three
  // passes.
  P.Pass = P.TrackQuanta ? 0 : -1;
  P.MaxPass = P.Pass;
  for (; P.Pass <= P.MaxPass; ++P.Pass) {
    for (int32_t s = 0; s < nSym; ++s) {
      if (P.Symmetry >= 0 && s != P.Symmetry) continue;
      // With a single state there is nothing to separate, so tracking is skipped.
      if (P.TrackState && man->NStates() > 1) {
        for (TState* st : man->States)
          ShowOneState(P, blocks[size_t(s)], s, st);
      } else {
        ShowOneState(P, blocks[size_t(s)], s, nullptr);
      }
    }
  }
  // Styles 1 to 4 label each state once at its origin; 5 and 6 label each curve and are handled in
  // DrawCurve.
  if (P.LabelsStyle >= 1 && P.LabelsStyle <= 4) AddStateLabels(P);
}

// The levels of every block that match the pass and the tracked state, in
// block order, are collected in one walk; curve k then takes the k-th of
// each block (from the top with "Join Highest").
void TLevelPlotter::ShowOneState(TManifoldPlot& P, const std::vector<TEigenvalues*>& Blocks,
                                 int32_t, TState* Tracked) {
  const bool filter = Tracked || P.Pass >= 0;
  std::vector<std::vector<int32_t>> matches(Blocks.size());
  int32_t maxCurves = 0;
  for (size_t b = 0; b < Blocks.size(); ++b) {
    TEigenvalues* e = Blocks[b];
    const int32_t n = Levels(e);
    if (filter) {
      std::vector<int32_t>& list = matches[b];
      for (int32_t i = 1; i <= n; ++i) {
        const int32_t track = e->TrackIndex(i);
        // Done before the state test below, so the number of passes covers all levels and not only
        // those of the tracked state.
        if (P.Pass >= 0) P.MaxPass = std::max(P.MaxPass, track);
        if (Tracked) {
          // A level without a dominant basis state cannot be assigned to a state, so it is left
          // out when one is tracked.
          TBasisState* d = e->GetDominantBasisState(i);
          if (!d || d->State != Tracked) continue;
        }
        if (P.Pass >= 0 && track != P.Pass) continue;
        list.push_back(i);
      }
      maxCurves = std::max(maxCurves, int32_t(list.size()));
    } else {
      maxCurves = std::max(maxCurves, n);
    }
  }
  // With matches {2, 5, 7} and {3} in two blocks, curve 1 takes levels 2 and 3, and curve 2 takes
  // 5 and passes over the second block. With JoinHighest curve 1 takes 7 and 3, and curve 2 again
  // takes 5.
  for (int32_t curve = 1; curve <= maxCurves; ++curve) {
    // Must be emptied for each curve, since RecordLevel sets the label only when it is still empty
    // and appends to the points.
    P.CurveLabel.clear();
    P.Curve.clear();
    for (size_t b = 0; b < Blocks.size(); ++b) {
      TEigenvalues* e = Blocks[b];
      int32_t count, low, high;
      if (filter) {
        const std::vector<int32_t>& list = matches[b];
        count = int32_t(list.size());
        if (curve > count) continue;
        low = list[size_t(curve - 1)];
        high = list[size_t(count - curve)];
      } else {
        // A null block counts 0 here and is passed over, so PlotPoint is not reached with one.
        count = Levels(e);
        if (curve > count) continue;
        low = curve;
        high = count + 1 - curve;
      }
      PlotPoint(P, e, P.JoinHighest ? high : low);
    }
    DrawCurve(P);
  }
}

// Tests a level against the symmetry and the A and B selections. Without a dominant basis state
// only the symmetry can be tested, against the block's own, and the A and B selections are not
// applied.
bool TLevelPlotter::Selected(TManifoldPlot& P, TEigenvalues* Block, int32_t n) {
  TBasisState* d = Block->GetDominantBasisState(n);
  if (!d) return P.Symmetry < 0 || P.Symmetry == Block->Symmetry;
  if (P.Symmetry >= 0 && P.Symmetry != P.Molecule->JDeadjustedSym(d->J, d->SymmetryNumber))
    return false;
  if (P.ASelected && d->Qno(TQnoType::qtA) != P.ASelect) return false;
  if (P.BSelected && d->Qno(TQnoType::qtB) != P.BSelect) return false;
  return true;
}

void TLevelPlotter::PlotPoint(TManifoldPlot& P, TEigenvalues* Block, int32_t n) {
  const int32_t q = Block->Qno(n, P.Kind);
  if (q < P.XMin || q > P.XMax) return;
  const double e = Block->GetEnergy(n);
  const double y = e - P.Reduction * double(q) * double(q + 2) / 4;
  if (!Selected(P, Block, n)) return;
  RecordLevel(P, Block, n, QuantumMath::MapQNoExpr(P.Code, q), y);
}

// Enters one level in everything that shows it: the ranges, the marks, the current curve and the
// plotted points. The returns for a negative width and for the hidden colour come first, so a
// level left out leaves no trace in any of them.
void TLevelPlotter::RecordLevel(TManifoldPlot& P, TEigenvalues* Block, int32_t n, double X,
                                double Y) {
  if (Block->Widths && n <= Block->Widths->Size() && Block->Widths->GetValue(n) < 0) return;
  int32_t colour;
  std::string name;
  TBasisState* d = Block->GetDominantBasisState(n);
  if (P.Manifold->NStates() > 0 && d && d->State) {
    colour = d->State->FindColour();
    name = d->State->GetName();
  } else {
    colour = P.Manifold->FindColour();
    name = P.Manifold->GetName();
  }
  if (colour == MNodeColour::clHidden) return;
  // The curve takes its name from its first recorded level but its colour from the last one, as
  // the colour is set again for each level.
  if (P.CurveLabel.empty()) P.CurveLabel = name;
  P.CurveColour = Drawn(colour);
  // EMin and EMax cover every recorded level; VisMin and VisMax below cover only those within the
  // y limits.
  if (FirstRangePoint) {
    EMin = EMax = Y;
    FirstRangePoint = false;
  } else {
    EMin = std::min(EMin, Y);
    EMax = std::max(EMax, Y);
  }
  if (Y >= P.YMin && Y <= P.YMax) {
    if (NoVisiblePoint) {
      VisMin = VisMax = Y;
      LabelKey = n > 0 ? Block->StateLabelKey(n) : std::string();
      NoVisiblePoint = false;
    } else {
      VisMin = std::min(VisMin, Y);
      VisMax = std::max(VisMax, Y);
    }
  }
  const int32_t sym = P.AltPlot ? Block->Symmetry : Block->JDeadjustedSym(n);
  P.Marks.push_back({X, Y, P.CurveColour, SymUtils::MarkTypeFor(sym)});
  P.Curve.push_back({X, Y});
  // The level number is stored negated. Observed levels store their position in the list, which is
  // 0 or more, so the sign tells the two kinds apart.
  P.G.AddPlottedPoint(X, Y, -n, AddKey(Block, n));
}

// A curve of fewer than two points has no line, and gets no curve label either.
void TLevelPlotter::DrawCurve(TManifoldPlot& P) {
  if (!P.ShowLines || P.Curve.size() < 2) return;
  // Width and pattern come from the graph's first line style; only the colour is the curve's own.
  const TLineStyle& pen0 = P.G.GetLineStyles(0);
  P.G.StyleP(P.CurveColour, pen0.Width(), pen0.Pattern());
  P.G.ClipPoint(P.Curve[0].X, P.Curve[0].Y);
  for (size_t k = 1; k < P.Curve.size(); ++k)
    P.G.ClipJoin(P.Curve[k].X, P.Curve[k].Y);
  // Style 5 labels the first point inside the plot and stops there, while style 6 runs on and
  // keeps the last one. A curve wholly outside gets no label.
  if (P.LabelsStyle == 5 || P.LabelsStyle == 6) {
    const TCurvePoint* at = nullptr;
    for (const TCurvePoint& c : P.Curve)
      if (P.G.OutCode(c.X, c.Y) == 0) {
        at = &c;
        if (P.LabelsStyle == 5) break;
      }
    if (at) P.Labels.push_back({at->X - P.G.CX() / 6, at->Y - P.G.CY() / 3, P.CurveLabel, true});
  }
}

void TLevelPlotter::DrawMarks(TManifoldPlot& P, size_t) {
  TMarkStyle mark(GStyles::gcBlack, TMarkType::mtDiamond, TMarkStyle::DefaultSize, true);
  for (size_t k = P.MarksFrom; k < P.Marks.size(); ++k) {
    const TMarkRecord& m = P.Marks[k];
    mark.SetColour(m.Colour);
    mark.SetMarkType(m.Type);
    P.G.SymbolT(m.X, m.Y, mark, -1, 0, true);
  }
}

// States whose origin lies outside the visible energies are passed over, so no label floats beyond
// the axis.
void TLevelPlotter::AddStateLabels(TManifoldPlot& P) {
  const double cx = P.G.CX(), cy = P.G.CY();
  for (TState* s : P.Manifold->States) {
    const double origin = s->GetParameter(TState::pOrigin);
    if (origin < P.WorldY1 || origin > P.WorldY2) continue;
    const std::string name = s->GetName();
    // Style 1 ends the name just before the left edge and style 2 begins it 1.5 character widths
    // inside. Style 3 ends it at the right edge and style 4 three character widths past it.
    switch (P.LabelsStyle) {
    case 1:
      P.Labels.push_back({P.WorldX1 - cx / 6, origin - cy / 3, name, true});
      break;
    case 2:
      P.Labels.push_back({P.WorldX1 + 1.5 * cx, origin, name, false});
      break;
    case 3:
      P.Labels.push_back({P.WorldX2, origin, name, true});
      break;
    case 4:
      P.Labels.push_back({P.WorldX2 + 3 * cx, origin, name, true});
      break;
    default:
      break;
    }
  }
}

// Each label gets a white rectangle before its text, so the rectangle must come first. Its width
// is estimated as one character width per byte: four bytes give 4 * cx, laid out to the left of X
// for a right-justified label.
void TLevelPlotter::DrawLabels(TManifoldPlot& P) {
  if (P.Labels.empty()) return;
  const double cx = P.G.CX(), cy = P.G.CY();
  P.G.StyleP(0xFFFFFF, 0, 0);
  for (const TStateLabel& l : P.Labels) {
    const double w = double(l.Text.size()) * cx;
    if (l.Right)
      P.G.Rectangle(l.X - w, l.Y, l.X, l.Y + cy);
    else
      P.G.Rectangle(l.X, l.Y, l.X + w, l.Y + cy);
    P.G.TextJ(l.X, l.Y, l.Right ? GStyles::jRight : GStyles::jLeft, l.Text);
  }
}

// ---------------------------------------------------------------------------
// Observed levels

bool TLevelPlotter::PlaceObserved(TManifoldPlot& P, TObservation& O, int32_t Position, bool Upper) {
  // The result tells the caller to stop looping. It is taken on entry, so a problem counted in
  // this call affects only the next one, and the observation that returns true may still be drawn.
  const bool tooMany = P.Problems > LevelPlotter::MaxProblems;
  TManifold* own = Upper ? O.UpperManifold : O.LowerManifold;
  TManifold* other = Upper ? O.LowerManifold : O.UpperManifold;
  const int32_t J = Upper ? O.UpperJ : O.LowerJ;
  int32_t sym = Upper ? O.UpperSym : O.LowerSym;
  const int32_t number = Upper ? O.UpperNumber : O.LowerNumber;
  if (own != P.Manifold || J < P.XMin || J > P.XMax) return tooMany;
  int32_t colour = O.Colour;
  int32_t reserved = Mixture::ColourNone;
  bool haveReserved = false;
  // A transition places the upper level above the lower one and the lower level below the upper
  // one. With a value of 100 and a lower level at 20 the upper is put at 120; from an upper at 120
  // the lower is put at 20.
  const double signedValue = Upper ? O.Value : -O.Value;
  double value;
  if (other && O.ObsType != TObsType::obELower && O.ObsType != TObsType::obEUpper) {
    TEigenvalues* block = nullptr;
    int32_t otherSym = Upper ? O.LowerSym : O.UpperSym;
    const int32_t i = Obs::FindEigenvaluesAndIndex(
        block, other, Upper ? O.LowerJ : O.UpperJ, otherSym, Upper ? O.LowerNumber : O.UpperNumber,
        O.Name, Upper, O.LineNumber, O.Source, O.OmitNuclei, O.QuantumNumberFormat, O.Fields, true,
        false);
    // Without the other level a transition gives no absolute energy, so the observation is counted
    // as a problem and not drawn.
    if (i <= 0 || !block || i > Levels(block)) {
      ++P.Problems;
      return tooMany;
    }
    value = block->GetEnergy(i) + signedValue;
    // Kept in reserve: it is used only if neither the observation nor its own level supplies a
    // colour.
    if (TBasisState* d = block->GetDominantBasisState(i); d && d->State) {
      reserved = d->State->FindColour();
      haveReserved = true;
    }
  } else {
    // Here the value is the level's energy itself, so the sign change made for lower levels has to
    // be taken back.
    const bool undo = !Upper && (O.ObsType == TObsType::obELower || !O.UpperManifold);
    value = undo ? O.Value : signedValue;
  }

  TEigenvalues* ownBlock = nullptr;
  int32_t ownLevel = 0;
  // The own level is needed for joining, and also when the symmetry is not given, since the mark
  // type below is chosen from sym.
  if (P.JoinObs || sym < 0) {
    ownLevel = Obs::FindEigenvaluesAndIndex(ownBlock, own, J, sym, number, O.Name, !Upper,
                                            O.LineNumber, O.Source, O.OmitNuclei,
                                            O.QuantumNumberFormat, O.Fields, true, false);
    if (!ownBlock || ownLevel > Levels(ownBlock)) ownLevel = 0;
  }
  const TMarkType type = SymUtils::MarkTypeFor(
      P.AltPlot ? sym : (P.Molecule ? P.Molecule->JDeadjustedSym(J, sym) : sym));
  int32_t q = J;
  bool joined = false;
  double calcY = 0;
  if (P.JoinObs) {
    // The failure is counted, but the point is still drawn at its measured energy and at J,
    // without a line to a calculated level.
    if (ownLevel <= 0) {
      ++P.Problems;
    } else {
      if (!Selected(P, ownBlock, ownLevel)) return tooMany;
      if (colour == Mixture::ColourNone)
        if (TBasisState* d = ownBlock->GetDominantBasisState(ownLevel); d && d->State)
          colour = d->State->FindColour();
      q = ownBlock->Qno(ownLevel, P.Kind);
      const double calcE = ownBlock->GetEnergy(ownLevel);
      const double m = P.ErrorMultiplier;
      // A positive multiplier stretches the deviation: calculated 100, observed 100.2 and m = 10
      // give 102. Otherwise the deviation is counted in units of the uncertainty: m = -2 with a
      // Weight of 0.1 gives 104, still on the observed side, and m = 0 puts the point on the
      // calculated level.
      if (m > 0) {
        value = calcE + m * (value - calcE);
      } else {
        // Scaled by the uncertainty: one that is not a positive number
        // would put the point at infinity.
        if (!MathSup::IsValidPositive(O.Weight)) {
          ++P.Problems;
          return tooMany;
        }
        value = calcE + m * (calcE - value) / O.Weight;
      }
      // Reduced with the same q as the observed point, so the joining line shows only the scaled
      // deviation.
      calcY = calcE - P.Reduction * double(q) * double(q + 2) / 4;
      joined = true;
    }
  }
  if (colour == Mixture::ColourNone && haveReserved) colour = reserved;
  if (colour == MNodeColour::clHidden) return tooMany;
  const TGraphicsColor drawn = Drawn(colour);
  const double y = value - P.Reduction * double(q) * double(q + 2) / 4;
  const double x = QuantumMath::MapQNoExpr(P.Code, q);
  // Checked before drawing, so an infinite or undefined energy reaches neither the graph nor the
  // visible range.
  if (!std::isfinite(y)) {
    ++P.Problems;
    return tooMany;
  }
  TMarkStyle mark(drawn, type, TMarkStyle::DefaultSize, true);
  P.G.SymbolT(x, y, mark, -1, 0, true);
  // For observed points the last argument is 1 for the upper level and 0 for the lower. It is not
  // a position among the keys, so Key must not be asked with it.
  P.G.AddPlottedPoint(x, y, Position, Upper ? 1 : 0);
  if (y >= P.YMin && y <= P.YMax) {
    if (NoVisiblePoint) {
      VisMin = VisMax = y;
      NoVisiblePoint = false;
    } else {
      VisMin = std::min(VisMin, y);
      VisMax = std::max(VisMax, y);
    }
  }
  // The line is vertical, since both ends share x, and runs from the observed mark to the
  // calculated level.
  if (joined) {
    const TLineStyle& pen0 = P.G.GetLineStyles(0);
    P.G.StyleP(drawn, pen0.Width(), pen0.Pattern());
    P.G.ClipPoint(x, y);
    P.G.ClipJoin(x, calcY);
  }
  return tooMany;
}

// ---------------------------------------------------------------------------
// The exporter's plotter

namespace LevelPlotter {

// When set, it may still return nullptr, and then ReadLevelPlotter uses its own plotter.
std::function<TLevelPlotter*()> WindowPlotter;

namespace {
// The project's "LevelWindow" element that no window took.
TDOMElement* StoredSettings() {
  // Searches the element children of each top-level element for the settings of this name. The
  // result still belongs to the stored document, which is why ReadStoredSettings works on a copy.
  TMainDocument* doc = Main::Document();
  TXMLDocument* stored = doc ? doc->UnclaimedSettings() : nullptr;
  for (TDOMNode* f = stored ? stored->GetFirstChild() : nullptr; f; f = f->NextSibling()) {
    if (f->NodeType() != ELEMENT_NODE) continue;
    for (TDOMNode* c = f->GetFirstChild(); c; c = c->NextSibling()) {
      if (c->NodeType() != ELEMENT_NODE) continue;
      auto* e = static_cast<TDOMElement*>(c);
      if (SameText(e->NodeName(), "FormSettings") &&
          SameText(e->GetAttribute("Name"), SettingsName))
        return e;
    }
  }
  return nullptr;
}
} // namespace

// A window's plotter is returned as it stands. The other one is a single shared object whose
// settings are read anew on each call, so it follows the current project, and a reference from an
// earlier call sees the change too.
TLevelPlotter& ReadLevelPlotter(TMixture*) {
  if (WindowPlotter)
    if (TLevelPlotter* p = WindowPlotter()) return *p;
  static TLevelPlotter headless;
  headless.ReadStoredSettings(StoredSettings());
  headless.SetSymmetryList(nullptr);
  return headless;
}

// Installs the hook, so it has to run before Plotter::LevelPlot is used. The symmetry list is
// dropped for a window's plotter as well, so that PlotItem builds it from the mixture being
// plotted.
void Init() {
  Plotter::LevelPlot = [](TGraphM& graph, TMixture* mixture) {
    TLevelPlotter& p = ReadLevelPlotter(mixture);
    p.SetSymmetryList(nullptr);
    p.PlotItem(graph, mixture, true, false);
  };
}

} // namespace LevelPlotter
