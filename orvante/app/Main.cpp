/*
 * Keeps the open project, which is one mixture and its overlays, and replaces the mixture as a
 * whole. Loading, merging, importing and samples build a separate TMixture and pass it to
 * InstallMixture, so a failure while reading leaves the present project in place. Window settings
 * travel with the project through the registered TSettingsSource objects: restored once a new
 * mixture is in, collected again just before a save, and kept aside when no window claims them.
 * SetName comes after the install, because it records the file as the project's own.
 */
#include "orvante/app/Main.h"
#include "orvante/app/FileTyping.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/node/ShellServices.h"

#include <algorithm>
#include <filesystem>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/import/FileTypes.h"
#include "orvante/node/MNodeNotify.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "wutils/Prompts.h"

namespace SettingsForm {

namespace {
// A local static is built on the first call, so sources may register while other globals are still
// being set up.
std::vector<TSettingsSource*>& Registry() {
  static std::vector<TSettingsSource*> sources;
  return sources;
}
} // namespace

// Registering again moves a source instead of listing it twice; the order decides who is cleared,
// restored and saved first. The list does not own its pointers, so a source must unregister before
// it goes away.
void Register(TSettingsSource* source, bool first) {
  auto& r = Registry();
  r.erase(std::remove(r.begin(), r.end(), source), r.end());
  if (first)
    r.insert(r.begin(), source);
  else
    r.push_back(source);
}

void Unregister(TSettingsSource* source) {
  auto& r = Registry();
  r.erase(std::remove(r.begin(), r.end(), source), r.end());
}

const std::vector<TSettingsSource*>& Sources() {
  return Registry();
}

} // namespace SettingsForm

namespace {
TDOMElement* AsElement(TDOMNode* n) {
  return n && n->NodeType() == ELEMENT_NODE ? static_cast<TDOMElement*>(n) : nullptr;
}

// Ends a global update however the scope is left.
struct TGlobalUpdate {
  explicit TGlobalUpdate(bool cancel) : Cancel(cancel) { Global::BeginGlobalUpdate(); }
  ~TGlobalUpdate() { Global::EndGlobalUpdate(Cancel); }
  bool Cancel;
};
} // namespace

namespace Main {
namespace {
TMainDocument* g_document = nullptr;
} // namespace
TMainDocument* Document() {
  return g_document;
}
} // namespace Main

TMainDocument::TMainDocument() : m_unclaimedSettings(std::make_unique<TXMLDocument>()) {
  m_mixture.reset(TMNode::New<TMixture>(nullptr));
  RecentFiles.AutoSaveName = "Orvante";
  RecentFiles.AutoSaveKey = "MRU Items";
  RecentFiles.SetMaxItems(10);
  try {
    RecentFiles.LoadFromRegistry();
  } catch (const std::exception& e) {
    Worker::Log().WriteLn(std::string("Recent files not read: ") + e.what());
  }
  Main::g_document = this;
}

// Document() answers null from here on, before the overlays and the mixture are destroyed, so code
// reached from their destructors does not get a half-destroyed document from it.
TMainDocument::~TMainDocument() {
  Main::g_document = nullptr;
  m_overlays.reset();
  m_mixture.reset();
}

void TMainDocument::SetOverlays(std::unique_ptr<TOverlays> overlays) {
  m_overlays = std::move(overlays);
}

void TMainDocument::AddOverlay(const std::string& name, bool add, TResonanceUnits units) {
  if (!add && !OKToChange(false, true)) Abort();
  {
    TGlobalUpdate update(true);
    Overlay::AddToOverlay(m_overlays, name, add, units, PromptOnImportItem,
                          DefaulttoArbitraryUnitsItem ? TIntensityUnits::Arbitrary
                                                      : TIntensityUnits::Normalized);
  }
  OverlayAdded = true;
  if (name.empty()) return;
  std::string entry = name;
  // A name ending in > is not treated as a path and stays as it is; others are made absolute, or
  // kept as given if that fails.
  if (entry.back() != '>') {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(name), ec);
    if (!ec) entry = full.lexically_normal().string();
  }
  RecentFiles.AddItem(entry);
  RecentFiles.SaveToRegistry();
}

void TMainDocument::SetMixture(std::unique_ptr<TMixture> mixture) {
  InstallMixture(std::move(mixture), false);
}

// With merged the windows keep their settings and the unclaimed ones stay, since it is still the
// same project. A null mixture simply removes the present one.
void TMainDocument::InstallMixture(std::unique_ptr<TMixture> mixture, bool merged) {
  if (mixture && mixture.get() == m_mixture.get()) {
    (void)mixture.release(); // already ours
    return;
  }
  // Refusing quietly let callers name the project after a file whose model
  // was never installed, so that the next save wrote the old model over it.
  if (Global::BeginCalculation(false)) throw EReportException("Calculation in progress");
  try {
    // Global must never see a freed mixture: it answers nil until the new
    // one is in place.
    std::unique_ptr<TMixture> old = std::move(m_mixture);
    old.reset();
    if (!merged) {
      for (TSettingsSource* s : SettingsForm::Sources())
        s->ClearSettings();
      m_unclaimedSettings = std::make_unique<TXMLDocument>();
    }
  } catch (...) {
    // The old mixture has already been given up, so the new one goes in even when a step such as a
    // window's ClearSettings throws; the error then goes on to the caller.
    Global::EndCalculation();
    m_mixture = std::move(mixture);
    throw;
  }
  Global::EndCalculation();
  m_mixture = std::move(mixture);

  if (TMixture* m = m_mixture.get()) {
    TRootMNode::SetNameQuietly(m->GetSimulation(0), "Simulation");
    for (int32_t i = 1; i < m->NSimulations; ++i)
      Global::Shell().MakePlotForm(i);
    if (!merged) RestoreFormSettings();
    m->ClearFormSettings();
  }
  MNode::PerformMNodeNotification(m_mixture.get(), TMNodeChange::mnNewBaseNode, -1);
}

void TMainDocument::RestoreFormSettings() {
  TGlobalUpdate update(false);
  TXMLDocument* stored = m_mixture->FormSettings.get();
  // Every window once, with its own element or none: a window the project
  // says nothing about shows its design.
  const std::vector<TSettingsSource*> sources = SettingsForm::Sources();
  for (TSettingsSource* s : sources) {
    const std::string name = s->SettingsName();
    TDOMElement* found = nullptr;
    TDOMElement* holder = nullptr;
    for (TDOMNode* f = stored ? stored->GetFirstChild() : nullptr; f && !found;
         f = f->NextSibling()) {
      TDOMElement* formSettings = AsElement(f);
      if (!formSettings) continue;
      for (TDOMNode* c = formSettings->GetFirstChild(); c && !found; c = c->NextSibling()) {
        TDOMElement* e = AsElement(c);
        if (e && SameText(e->NodeName(), "FormSettings") &&
            SameText(e->GetAttribute("Name"), name)) {
          found = e;
          holder = formSettings;
        }
      }
    }
    s->FinishLoading(found, LoadPositionsItem, LoadSettingsItem);
    // Removed only after FinishLoading has had it. What is left in stored at the end belongs to no
    // window and is copied to m_unclaimedSettings, so the next save writes it out again.
    if (found) delete holder->RemoveChild(found);
  }
  if (!stored) return;
  for (TDOMNode* f = stored->GetFirstChild(); f; f = f->NextSibling()) {
    TDOMElement* formSettings = AsElement(f);
    if (formSettings && (formSettings->GetFirstChild() || formSettings->NAttributes() > 0))
      m_unclaimedSettings->AppendChild(formSettings->CloneNode(true, m_unclaimedSettings.get()));
  }
}

// If two unnamed nodes have changed, the question reads "Mixture and Overlay have changed:
// discard?". Consent clears the changed mark at once, before anything is replaced, so a caller
// whose load then fails has to put it back, as LoadGeneralFile does.
bool TMainDocument::OKToChange(bool checkMixture, bool checkOverlays) {
  std::string names, verb = " has";
  std::vector<TMNode*> asked;
  auto consider = [&](TMNode* node, const char* word) {
    if (!node) return;
    asked.push_back(node);
    if (!node->Modified()) return;
    if (!names.empty()) {
      names += " and ";
      verb = " have";
    }
    names += node->GetName().empty() ? std::string(word) : node->GetName();
  };
  if (checkMixture) consider(m_mixture.get(), "Mixture");
  if (checkOverlays) consider(m_overlays.get(), "Overlay");
  if (names.empty()) return true;
  if (!Prompts::Current().ConfirmOKCancel(names + verb + " changed: discard?", true)) return false;
  for (TMNode* n : asked)
    n->SetThisModified(false);
  return true;
}

void TMainDocument::SetName(const std::string& name) {
  std::string n = name;
  std::replace(n.begin(), n.end(), '\\', '/');
  FileName = n;
  if (n.empty()) {
    Caption = "ORVANTE";
  } else {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(n), ec);
    if (!ec) FileName = full.lexically_normal().string();
    // Relative names resolve against the project's folder from here on, so FileName is made
    // absolute first. An empty name leaves the folder and the recent list alone.
    std::filesystem::current_path(std::filesystem::path(FileName).parent_path(), ec);
    Caption = std::filesystem::path(FileName).filename().string() + " - ORVANTE";
    RecentFiles.AddItem(FileName);
    RecentFiles.SaveToRegistry();
  }
  Global::Shell().SetCaption(Caption);
}

void TMainDocument::HandleException(const std::exception& e) {
  // EAbort itself, not a class derived from it, ends quietly here.
  if (typeid(e) == typeid(EAbort)) return;
  if (UCompat::IsExpectedException(e)) {
    Prompts::Current().ErrorBox("Orvante", e.what());
    return;
  }
  // Unexpected errors are logged before the box appears, with stack lines when they are an
  // Exception; flushing first keeps the record if the program goes down meanwhile.
  TextChannel& log = Worker::Log();
  log.WriteLn(std::string("TApplication.HandleException ") + e.what());
  if (const auto* own = dynamic_cast<const Exception*>(&e))
    for (const std::string& line : StackTraceLines(own->RaisedAt()))
      log.WriteLn(line);
  log.Flush();
  Prompts::Current().ErrorBox("Orvante", e.what());
}

// ---------------------------------------------------------------------------
// Files

void TMainDocument::LoadGeneralFile(const std::string& name, bool merge, bool catAsOverlay,
                                    TResonanceUnits units) {
  TMixtureReader importer = nullptr;
  switch (Global::FileType(name, catAsOverlay, importer)) {
  case Global::TFileType::fiParameters: {
    TMixture* before = m_mixture.get();
    // Read before OKToChange, which clears the mark; the handler below needs the old answer.
    const bool changed = before && before->Modified();
    if (!merge && !OKToChange(true, false)) return;
    try {
      if (!importer) {
        LoadFile(name, merge);
      } else {
        ImportFile(importer, name, merge);
        // Such a file carries a spectrum as well.
        if (importer == &FileTypes::Format("JB95")) Global::AddOverlay(name, merge, units);
      }
    } catch (...) {
      // The changes were given up for the file, which did not come: the old
      // project stays, and so must its mark, or closing it would not ask.
      if (changed && m_mixture.get() == before) before->SetThisModified(true);
      throw;
    }
    break;
  }
  case Global::TFileType::fiObservations:
    ObsFileName = name;
    break;
  case Global::TFileType::fiOverlay: {
    // A project file that is no project because it is not well-formed
    // says where the XML reader stopped, not that overlays are not built.
    const std::string ext = FileTypes::Extension(name);
    if (ext == ".ovt" || ext == ".xml") {
      // Read just for the error it throws; the document itself is dropped.
      ovXMLRead::TDocumentPtr doc;
      ovXMLRead::ReadXMLFile(doc, name);
    }
    Global::AddOverlay(name, merge, units);
    break;
  }
  }
}

void TMainDocument::MergeIntoCopy(TStream& stream, const std::string& name) {
  // A merge that failed half-way used to leave the project half merged.
  std::unique_ptr<TMixture> copy(static_cast<TMixture*>(m_mixture->Clone(nullptr)));
  copy->FileDirectory = m_mixture->FileDirectory;
  TRootMNode::SetNameQuietly(copy.get(), m_mixture->GetName());
  {
    TGlobalUpdate update(true);
    copy->MergeFromStream(stream, name, true);
  }
  // The merged model matches no file, so it counts as changed. The present project is swapped only
  // now that the merge has succeeded.
  copy->SetThisModified(true);
  InstallMixture(std::move(copy), true);
}

void TMainDocument::LoadFile(const std::string& name, bool merge) {
  struct TClear {
    // The observations of the old project point into its model.
    ~TClear() { Obs::ClearObservations(); }
  } clear;
  // Merging into a project without molecules is a plain load, so the project then takes the file's
  // name.
  if (merge && m_mixture && m_mixture->NMolecules > 0) {
    TFileStream stream(name, fmOpenRead | UCompat::DefaultShareMode);
    MergeIntoCopy(stream, name);
    SetName("");
    JustLoaded = true;
    return;
  }
  std::unique_ptr<TMixture> loaded(TMNode::New<TMixture>(nullptr));
  loaded->LoadFromFile(name);
  SetMixture(std::move(loaded));
  SetName(name);
  const std::string folder = std::filesystem::path(FileName).parent_path().string();
  // Runs after SetName, which made FileName absolute: with the project in /data, "lines.obs"
  // becomes "/data/lines.obs". A name that has a folder stays.
  if (!folder.empty() && !ObsFileName.empty() && ObsFileName.find('/') == std::string::npos)
    ObsFileName = folder + "/" + ObsFileName;
  JustLoaded = true;
}

void TMainDocument::ImportFile(TMixtureReader importer, const std::string& name, bool merge) {
  MergeOrReplaceMixture(Global::ImportMixture(importer, name, ImportOptions), name, merge);
  Global::ConsiderReplot(false, true);
}

void TMainDocument::MergeOrReplaceMixture(std::unique_ptr<TMixture> mixture,
                                          const std::string& name, bool merge) {
  // The import is written to memory and read back from the start, so it merges by the same route
  // as a file.
  if (merge) {
    TMemoryStream stream;
    mixture->SaveToStream(stream, false, nullptr);
    stream.SetPosition(0);
    mixture.reset();
    MergeIntoCopy(stream, "<Stream>");
    return;
  }
  // Taken before the move empties mixture; it stays valid because m_mixture owns the model
  // afterwards.
  TMixture* m = mixture.get();
  SetMixture(std::move(mixture));
  SetName("");
  m->SetComment("Imported from " + name);
  m->CheckProperties();
  m->SetThisModified(false); // an imported model counts as unchanged
}

void TMainDocument::PrepareFormSettings() {
  TMixture* m = m_mixture.get();
  m->ClearFormSettings();
  if ((SavePositionsItem || SaveSettingsItem) && !SettingsForm::Sources().empty()) {
    TDOMElement* e = m->FormSettings->CreateElement("FormSettings");
    m->FormSettings->AppendChild(e);
    for (TSettingsSource* s : SettingsForm::Sources())
      s->SaveSettings(e, SavePositionsItem, SaveSettingsItem);
  }
  // Written whatever the two save options say, so settings no window claims survive a load and
  // save.
  for (TDOMNode* c = m_unclaimedSettings->GetFirstChild(); c; c = c->NextSibling())
    m->FormSettings->AppendChild(c->CloneNode(true, m->FormSettings.get()));
}

void TMainDocument::SaveMixtureTo(const std::string& name) {
  PrepareFormSettings();
  // Clears the collected settings even when SaveToFile throws.
  struct TClear {
    TMixture* m;
    ~TClear() { m->ClearFormSettings(); }
  } clear{m_mixture.get()};
  m_mixture->SaveToFile(name);
}

void TMainDocument::AddSampleMixture(const TSampleProc& sample, bool microwave) {
  if (!OKToChange(true, false)) return;
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  if (microwave) m->SetEUnits(TResonanceUnits::MHz);
  m->GetSimulation(0)->SetUnits(TSimulation::sPlotUnits, m->GetEUnits());
  if (sample) sample(m.get(), microwave);
  TMixture* raw = m.get();
  SetMixture(std::move(m));
  SetName("");
  if (sample) Global::Shell().DoPlot();
  // Done after the sample and the plot, so a mark they leave is gone and a later load does not ask
  // about changes.
  raw->SetThisModified(false);
}
