/*
 * Holds the settings and lines of the line window as a node, and moves them between that node and
 * the project's stored XML. Loading finds the element named "LineWindow", reads its settings, and
 * then parses its line text into the list; saving writes both back into the stored element.
 * Loading from a project works on a copy of the element, so changes reach the project only through
 * SaveLineNoForm. Regenerate and DeleteUnusedStates follow that path: load, change the list, save.
 */
#include "orvante/fit/LineNoForm.h"

#include <memory>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/fit/Fitter.h"
#include "orvante/fit/Obs.h"
#include "orvante/node/Global.h"
#include "utils/MathSup.h"
#include "utils/PropHelp.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"

// The defaults are the window's designed values, which its element leaves
// out: one unit of J (doubled) as the step, duplicates and lines of no
// intensity discarded.
ORV_CLASS_INFO(
    TLineNoForm,
    ",Increment=2,FirstLine=-1,LastLine=-1,nLinesToShow=10,MinIntensity=0.05,"
    "MinAssignedIntensity=0.25,Auto=True,DiscardDuplicates=True,DiscardZeroIntensity=True",
    Props::Setting("FirstLine", sFirstLine), Props::Setting("LastLine", sLastLine),
    Props::Flag("AdvancedItem", sAdvancedItem), Props::Flag("SetI", sSetI),
    Props::EnumSetting("FitStyle", sFitStyle, LineList::FitStyleInfo),
    Props::Flag("BumpKa", sBumpKa), Props::Flag("BumpKc", sBumpKc),
    Props::Setting("Increment", sIncrement), Props::Flag("Auto", sAuto),
    Props::Flag("CheckDerivativesItem", sCheckDerivativesItem),
    Props::Setting("ShowLines", sShowLines),
    Props::Flag("DiscardZeroIntensity", sDiscardZeroIntensity),
    Props::Setting("nLinesToShow", snLinesToShow),
    Props::Flag("DiscardDuplicates", sDiscardDuplicates),
    Props::Parameter("MinIntensity", pMinIntensity),
    Props::Parameter("MinAssignedIntensity", pMinAssignedIntensity))

namespace {

// Gives null for null and for nodes that aren't elements, so it can be applied directly to the
// result of a search or a sibling step.
TDOMElement* AsElement(TDOMNode* n) {
  return n && n->NodeType() == ELEMENT_NODE ? static_cast<TDOMElement*>(n) : nullptr;
}

// Indexed by the value of TFitStyle, so the order must follow the enum. The list ends before the
// two CD styles, which have no name here; kFitStyleEntries has all seven.
const char* const kFitStyleDisplayNames[] = {"Fit Position",
                                             "Unweighted Position Fit",
                                             "Fit Intensity",
                                             "Fractional Intensity Fit",
                                             "Unweighted Intensity Fit",
                                             nullptr};
// The window's fit-style list, whose entry texts its element keeps.
const char* const kFitStyleEntries[] = {"Fit Position",
                                        "Unweighted Position Fit",
                                        "Fit Intensity",
                                        "Fractional Intensity Fit",
                                        "Unweighted Intensity Fit",
                                        "Upper State CD Fit",
                                        "Lower State CD Fit"};

// The comparison ignores case. An empty or unknown text gives qftJ, so a project without the
// attribute still loads.
TQuantumNumberFormat DecodeQuantumNumberFormat(const std::string& text) {
  for (int32_t i = 0; i <= Mixture::QuantumNumberFormatInfo.High; ++i)
    if (SameText(text, Mixture::QuantumNumberFormatNames[size_t(i)]))
      return TQuantumNumberFormat(i);
  return TQuantumNumberFormat::qftJ;
}

} // namespace

TLineNoForm::TLineNoForm(TMNode* owner) : TMNode(owner) {}

// These three settings hold text. SettingToStr and SetSettingFromStr keep the range sAcceptEdit ..
// sDefaultSortOrder in m_text, at the index less sAcceptEdit.
void TLineNoForm::Constructed() {
  TMNode::Constructed();
  AddSetting("AcceptEdit", "0.1");
  AddSetting("MinAssignedIntensityIndex", "0.25");
  AddSetting("DefaultSortOrder", "");
}

std::string TLineNoForm::SettingToStr(int32_t i) const {
  // The bound by NSettings() passes an index on to the base class as long as that setting hasn't
  // been added.
  if (i >= sAcceptEdit && i <= sDefaultSortOrder && i <= NSettings())
    return m_text[size_t(i - sAcceptEdit)];
  // The fit style as the window's list keeps it, its entry's text, so that
  // the window reads back what a command without it wrote (the value names
  // of older files are still read).
  if (i == sFitStyle) {
    const int32_t v = GetSetting(i);
    // A value outside 0 .. High has no entry text and goes to the base class, as that would index
    // past the array.
    if (v >= 0 && v <= LineList::FitStyleInfo.High) return std::string(kFitStyleEntries[size_t(v)]);
  }
  return TMNode::SettingToStr(i);
}

void TLineNoForm::SetSettingFromStr(int32_t i, std::string_view text) {
  if (i >= sAcceptEdit && i <= sDefaultSortOrder && i <= NSettings()) {
    m_text[size_t(i - sAcceptEdit)] = std::string(text);
    return;
  }
  if (i == sFitStyle) {
    // The window keeps its list's entry text ("" for the first entry); older
    // files the value name.
    if (text.empty()) {
      SetSetting(i, 0);
      return;
    }
    // Both spellings lead to one value, without regard to case: "fsI" and "Fit Intensity" each
    // give 2. A text that matches neither list is left to the base class.
    for (int32_t k = 0; k <= LineList::FitStyleInfo.High; ++k)
      if (SameText(text, LineList::FitStyleNames[size_t(k)]) ||
          SameText(text, kFitStyleEntries[size_t(k)])) {
        SetSetting(i, k);
        return;
      }
  }
  TMNode::SetSettingFromStr(i, text);
}

MNodeColour::TValueNameList TLineNoForm::GetSettingsNames(int32_t i, int32_t& first) const {
  if (i == sFitStyle) {
    first = 0;
    return kFitStyleDisplayNames;
  }
  return TMNode::GetSettingsNames(i, first);
}

// The first entry of m_text is the AcceptEdit setting; it is converted anew at each call, so an
// edited text takes effect at once.
double TLineNoForm::Accept() const {
  return double(MathSup::StrToFloatEx(m_text[0]));
}

namespace LineNoForm {

// Looks at the direct children of Node and at those of an unnamed "FormSettings" child, no deeper,
// and returns the first match in document order. Null means that no line window is stored, or that
// Node was null.
TDOMNode* FindLineWindowNode(TDOMNode* Node) {
  if (!Node) return nullptr;
  auto isWindow = [](TDOMElement* e) {
    return e &&
           MNode::ReadValue(e, "Name", std::string(), std::string_view(), false) == "LineWindow";
  };
  for (TDOMNode* c = Node->GetFirstChild(); c; c = c->NextSibling()) {
    TDOMElement* e = AsElement(c);
    if (isWindow(e)) return e;
    // The desktop program keeps its windows' elements in one unnamed
    // "FormSettings" element.
    if (e && SameText(e->NodeName(), "FormSettings") && e->GetAttribute("Name").empty())
      for (TDOMNode* w = e->GetFirstChild(); w; w = w->NextSibling())
        if (isWindow(AsElement(w))) return w;
  }
  return nullptr;
}

// Takes the first element of the document as its root, passing over comments and other nodes
// before it. A null or empty document fails the same check as a wrong root and throws. The caller
// owns the form returned.
TLineNoForm* LoadLineNoForm(TDOMDocument* Doc) {
  TDOMElement* root = nullptr;
  for (TDOMNode* c = Doc ? Doc->GetFirstChild() : nullptr; c && !root; c = c->NextSibling())
    root = AsElement(c);
  if (!root || root->NodeName() != "Mixture")
    throw EReportException("File does not contain a ORVANTE mixture object");
  return LoadLineNoForm(root, Global::DecodeOrvanteVersion(root->GetAttribute("Version")));
}

TLineNoForm* LoadLineNoForm(TDOMNode* Node, int32_t Version) {
  std::unique_ptr<TLineNoForm> form(TMNode::New<TLineNoForm>(nullptr));
  TDOMElement* e = AsElement(FindLineWindowNode(Node));
  // Without a stored window the result is a form with default settings and no lines, so callers
  // get an object rather than null and need no special case.
  if (!e) return form.release();
  const TQuantumNumberFormat format = DecodeQuantumNumberFormat(
      MNode::ReadValue(e, "QuantumNumberFormat", std::string(), std::string_view(), true));
  const std::string lines = MNode::ReadValue(e, "Lines", std::string(), std::string_view(), true);
  // A threshold that is no number must not cost the project its lines: it is
  // reported and the default stays.
  bool assignedGiven = false;
  for (TDOMNode* c = e->GetFirstChild(); c;) {
    TDOMElement* p = AsElement(c);
    // The next sibling is fetched first, because p may be deleted at the end of this pass.
    c = c->NextSibling();
    if (!p || !SameText(p->NodeName(), "Parameter")) continue;
    const std::string name = p->GetAttribute("Name");
    if (!SameText(name, "MinIntensity") && !SameText(name, "MinAssignedIntensity")) continue;
    double v = 0;
    const std::string value = p->GetAttribute("Value");
    // An empty value and "Nan" are let through along with real numbers and count as given, which
    // keeps the text setting below from replacing them.
    if (value.empty() || SameText(value, "Nan") || MathSup::TryStrToFloatEx(value, v)) {
      assignedGiven = assignedGiven || SameText(name, "MinAssignedIntensity");
      continue;
    }
    Worker::Log().WriteLn("Bad number:" + value);
    // Removed before TransferProperties runs, so the bad text doesn't reach the property reader.
    delete p;
  }
  form->TransferProperties(e, false, false, false);
  // Files that carry only the text setting of the threshold.
  double assigned = 0;
  // A MinAssignedIntensity dropped above as a bad number isn't counted as given, so the text
  // setting supplies the value in that case too. If neither the element nor its text setting has
  // one, the "0.25" from Constructed gives the same number as the parameter's default.
  if (!assignedGiven && MathSup::TryStrToFloatEx(
                            form->SettingToStr(TLineNoForm::sMinAssignedIntensityIndex), assigned))
    form->SetParameter(TLineNoForm::pMinAssignedIntensity, assigned);
  // Depends on the fit style and two flags, so it must follow TransferProperties. It must also
  // precede AddFromString, since the column numbers of the list depend on it: the label is column
  // 16 with the intensity columns and 15 without.
  form->Lines.IntensityColumns =
      LineList::IsIntensityFit(form->GetFitStyle()) ||
      (form->GetFlag(TLineNoForm::sSetI) && form->GetFlag(TLineNoForm::sAdvancedItem));
  form->Lines.AddFromString(lines, format);
  if (Version <= 10001147) {
    const std::string fit =
        MNode::ReadValue(e, "IntensityFit", std::string(), std::string_view(), true);
    bool on = false;
    if (PropHelp::TryStrToBoolean(LowerCase(fit), on) && on) form->SetFitStyle(TFitStyle::fsI);
  }
  if (form->GetName().empty()) form->SetName("LineWindow");
  // What only the window itself uses: its place and a residual-window choice.
  for (const char* name : {"Left", "Top", "Width", "Height", "Visible", "ExcludeUnset"})
    if (TDOMAttr* a = e->GetAttributeNode(name)) delete e->RemoveAttributeNode(a);
  form->NUnreadProperties(e);
  // Sets the name on the element again, since FindLineWindowNode recognises the window by it.
  e->SetAttribute("Name", form->GetName());
  return form.release();
}

// Empty until someone assigns it. It may return null, and the document it returns is used here
// without being deleted.
std::function<TXMLDocument*(TMixture*)> StoredSettingsHook;

// The project's own settings win if they contain a line window. The hook is asked only when they
// don't, and its null falls back to the own document, which then has no line window.
TXMLDocument* StoredSettings(TMixture* Mixture) {
  TXMLDocument* own = Mixture->FormSettings.get();
  if (FindLineWindowNode(own) || !StoredSettingsHook) return own;
  TXMLDocument* held = StoredSettingsHook(Mixture);
  return held ? held : own;
}

TLineNoForm* LoadLineNoForm(TMixture* Mixture) {
  // Loading takes the attributes it reads off the element: it works on a
  // copy, so that an operation that fails before saving leaves the project's
  // stored lines as they were.
  TXMLDocument copy;
  if (TDOMNode* e = FindLineWindowNode(StoredSettings(Mixture)))
    copy.AppendChild(e->CloneNode(true, &copy));
  // The copy has the window's element as its direct child, where FindLineWindowNode looks. If none
  // is stored the copy is empty and the default form results.
  return LoadLineNoForm(&copy, Mixture->ReadVersion());
}

// Searches the project's stored settings afresh, because the form was loaded from a copy. An
// element must already exist: none is created, and its absence throws before anything is written.
// The true passed to TransferProperties is where this call differs from the one made when loading.
void SaveLineNoForm(TMixture* Mixture, TLineNoForm* Form) {
  TDOMElement* e = AsElement(FindLineWindowNode(StoredSettings(Mixture)));
  if (!e) throw Exception("LineWindow child not found");
  e->SetAttribute("Lines", "\n" + Form->Lines.ToString());
  Form->TransferProperties(e, true, false, false);
}

// Works the assignment of each line out again through MakeObs, after clearing the manifold,
// symmetry and number of both levels so that the old ones aren't used. A line that fails is logged
// by its number counted from 1, and the remaining lines go on; the list is saved even so. The
// result is the number of failures.
int32_t Regenerate(TMixture* Mixture) {
  std::unique_ptr<TLineNoForm> form(LoadLineNoForm(Mixture));
  TLines& lines = form->Lines;
  int32_t failed = 0;
  for (int32_t i = 0; i < lines.Count(); ++i) {
    TLineW& l = lines[i];
    // A copy, taken before MakeObs and before the name is replaced, as the new name is built from
    // the old one.
    const std::string cached = l.Line.Name;
    for (TStateDef* s : {&l.Upper, &l.Lower}) {
      s->Manifold.clear();
      s->Symmetry = -1;
      s->Number = 0;
    }
    TObservation o;
    if (!lines.MakeObs(o, i, true)) {
      Worker::Log().WriteLn("Failed on line " + IntToStr(i + 1));
      ++failed;
      continue;
    }
    std::string prefix, upper, lower, rest;
    Obs::SplitObsName(cached, prefix, upper, lower, rest);
    rest = Trim(rest);
    // Removes one leading colon so that it isn't doubled: a rest of " : x" becomes "x", and the
    // new name is o.Name + " : x". With nothing left the line keeps its name.
    if (!rest.empty() && rest[0] == ':') rest = Trim(rest.substr(1));
    if (!rest.empty()) l.Line.Name = o.Name + " : " + rest;
    if (o.UpperManifold && o.UpperManifold->Molecule())
      l.Molecule = o.UpperManifold->Molecule()->GetName();
    // A null manifold leaves the name empty, as cleared above, while J, symmetry and number are
    // taken over regardless.
    auto take = [](TStateDef& s, TManifold* m, int32_t J, int8_t sym, int16_t index) {
      if (m) s.Manifold = m->GetName();
      s.J = J;
      s.Symmetry = sym;
      s.Number = index;
    };
    take(l.Upper, o.UpperManifold, o.UpperJ, o.UpperSym, o.UpperIndex);
    take(l.Lower, o.LowerManifold, o.LowerJ, o.LowerSym, o.LowerIndex);
  }
  SaveLineNoForm(Mixture, form.get());
  return failed;
}

// Deletes states on the basis of the observations that the stored lines give. The steps depend on
// their order: the eigenvalue numbers are cleared in the list, the lines loaded as the global
// observations, and these passed to the fitter. The list saved at the end is the one with its
// numbers cleared.
void DeleteUnusedStates(TMixture* Mixture) {
  std::unique_ptr<TLineNoForm> form(LoadLineNoForm(Mixture));
  TLines& lines = form->Lines;
  lines.ClearEigenvalueNumbers();
  // Takes the whole list with all weights, so lines excluded from fits are passed on too. An empty
  // list gives the range 0 .. -1.
  lines.LoadObservations(0, lines.Count() - 1, TTakeWeight::tkAll, TLineListType::llStandard,
                         TFitStyle::fsPosition);
  Mixture->ClearUndo();
  const TObservationArray obs = Obs::Observations;
  Fitter::DeleteUnusedStates(Mixture, *obs);
  SaveLineNoForm(Mixture, form.get());
}

// Makes the search reachable through the hook. A match is an element already, so AsElement merely
// changes the pointer type; no match stays null.
void Init() {
  FindLineWindowNodeHook = [](TXMLDocument* settings) {
    return AsElement(FindLineWindowNode(settings));
  };
}

} // namespace LineNoForm
