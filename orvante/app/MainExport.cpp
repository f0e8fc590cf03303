// The document's exports: the calculated line list written to a file, and
// the model carried into other project files, either whole (each target
// keeping its own lines-window element) or only the constants of the states
// and transition moments the targets share by name. Targets are rewritten
// through a backup, so a failure half-way never costs one its content.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/Main.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Progress.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/fit/LineNoForm.h"
#include "orvante/import/FileTypes.h"
#include "orvante/node/Global.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TempStrm.h"
#include "utils/TextAssign.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

// A project file, by its extension exactly (".OVT" is some other file).
bool IsProjectTarget(const std::string& file) {
  const size_t dot = file.find_last_of('.');
  const size_t slash = file.find_last_of('/');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
         file.compare(dot, std::string::npos, ".ovt") == 0;
}

// Writes the root to its file through a backup: the old content becomes
// "<file>.bak" only once the new one is whole on disk.
void SaveThroughBackup(TStreamableMNode& root, const std::string& file) {
  root.FixupProperties(); // a problem here does not stop the save, as a plain save
  TXMLDocument doc;
  const std::string folder = file.substr(0, file.find_last_of('/') + 1);
  TRootMNode::SetNameQuietly(&root, file.substr(file.find_last_of('/') + 1));
  root.FileDirectory = folder;
  for (const std::string& c : root.LeadingComments)
    doc.AppendChild(doc.CreateComment(c));
  root.WriteProperties(&doc, true, true);
  TBackupStream out(file);
  ovXMLWrite::WriteXMLFile(&doc, out);
  out.Save();
  root.SetThisModified(false);
}

std::unique_ptr<TMixture> ReadTarget(const std::string& file) {
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  m->LoadFromFile(file);
  return m;
}

void CopyParameters(const TMNode& source, TMNode& target) {
  // A target of another version may declare fewer parameters: only those
  // both have are copied.
  const int32_t n = std::min(source.GetNParameters(), target.GetNParameters());
  for (int32_t i = 1; i <= n; ++i) {
    target.SetParameter(i, source.GetParameter(i));
    target.SetFloating(i, source.GetFloating(i));
    target.SetIncrement(i, source.GetIncrement(i));
    target.SetStdDev(i, source.GetStdDev(i));
  }
}

TDOMElement* AsElement(TDOMNode* n) {
  return n && n->NodeType() == ELEMENT_NODE ? static_cast<TDOMElement*>(n) : nullptr;
}

// The stored lines-window element: among the stored settings themselves, or
// inside the one "FormSettings" element a save of the windows wraps them in.
TDOMNode* LineWindowElement(TDOMNode* settings) {
  if (!settings) return nullptr;
  if (TDOMNode* e = LineNoForm::FindLineWindowNode(settings)) return e;
  for (TDOMNode* c = settings->GetFirstChild(); c; c = c->NextSibling()) {
    TDOMElement* wrapper = AsElement(c);
    if (!wrapper || !SameText(wrapper->NodeName(), "FormSettings") ||
        !wrapper->GetAttribute("Name").empty())
      continue;
    if (TDOMNode* e = LineNoForm::FindLineWindowNode(wrapper)) return e;
  }
  return nullptr;
}

template <class T> std::vector<T*> ChildrenOf(TMNode* node) {
  std::vector<T*> r;
  for (int32_t i = 0; i < node->Count(); ++i)
    if (T* c = dynamic_cast<T*>(node->GetItem(i))) r.push_back(c);
  return r;
}

} // namespace

// ---------------------------------------------------------------------------
// The line list

TLineList* TMainDocument::LineListForExport(std::unique_ptr<Exception>& failure) {
  if (!m_mixture) return nullptr;
  if (!m_mixture->LineList()) {
    if (Global::BeginCalculation(false)) throw EReportException("Calculation in progress");
    try {
      m_mixture->GetSimulation(0)->MakeLineList(failure);
    } catch (const EAbort&) {
      Global::EndCalculation();
      throw;
    } catch (const std::exception& e) {
      failure = std::make_unique<EReportException>(e.what());
    }
    Global::EndCalculation();
  }
  TLineList* list = m_mixture->LineList();
  if (!list && failure) {
    // Nothing to write: the user is told why rather than left with nothing.
    Worker::Log().WriteLn(std::string("Line list not made: ") + failure->what());
    Global::ShowInfo(failure->what());
  }
  return list;
}

void TMainDocument::WriteLineList(TextChannel& out, TLineList& list, const TLineExport& options,
                                  const Exception* failure) {
  TSimulation* sim = m_mixture->GetSimulation(0);
  const TResonanceUnits plotUnits = sim->GetUnits(TSimulation::sPlotUnits);
  const TResonanceUnits energyUnits = m_mixture->GetEUnits();
  list.SetSortOrder(TLineListSortOrder::lsoPosition);
  double lo = double(Units::Convert(sim->GetParameter(TSimulation::pFmin), plotUnits, list.Units));
  double hi = double(Units::Convert(sim->GetParameter(TSimulation::pFmax), plotUnits, list.Units));
  if (lo > hi) std::swap(lo, hi);

  TBatchedLines batch(out);
  if (options.Level == TPrintLevel::plLineList) m_mixture->PrettyPrint(out, options.Level, "");
  if (failure) {
    // In the file, and where the user sees it: the export is no success.
    out.WriteLn(failure->what());
    Worker::Log().WriteLn(std::string("Line list export: ") + failure->what());
    Global::ShowInfo(failure->what());
  }
  Progress::TStage stage("Line List output", list.NLines);
  double threshold = options.Threshold;
  if (threshold != 0) threshold *= list.LargestIntensity(options.AppliesTo);
  struct TUnbind {
    TLineList& List;
    bool Done = false;
    // The printer must not stay bound to a channel that goes.
    ~TUnbind() {
      if (!Done) List.SetShower(nullptr, TPrintLevel::plNone);
    }
  } unbind{list};
  list.SetShower(&out, options.Level);
  std::unique_ptr<Exception> lineFailure, first;
  for (int32_t i = 0; i < list.NLines; ++i) {
    if (i % 100 == 0) Progress::SetProgress(i, 0, true);
    if (options.InPlotRange) {
      const double x = list.GetPLine(i)->Position;
      if (x < lo || x > hi) continue;
    }
    list.ShowLine(i, energyUnits, threshold, plotUnits, options.FitFileFormat, lineFailure,
                  options.AppliesTo);
    if (lineFailure && !first) first = std::move(lineFailure);
    lineFailure.reset();
  }
  list.ShowFooter();
  unbind.Done = true;
  if (first) Worker::Log().WriteLn(std::string("Line list export: ") + first->what());
}

void TMainDocument::ExportLineListTo(const std::string& fileName, const TLineExport& options) {
  std::unique_ptr<Exception> failure;
  if (TLineList* list = LineListForExport(failure))
    ExportLineListTo(fileName, *list, options, failure.get());
}

void TMainDocument::ExportLineListTo(const std::string& fileName, TLineList& list,
                                     const TLineExport& options, const Exception* failure) {
  TFileStream file(fileName, fmCreate);
  TextChannel out;
  TextAssign::AssignStream(out, file);
  out.Rewrite();
  struct TClose {
    TextChannel& Out;
    ~TClose() {
      try {
        Out.Close();
      } catch (...) {
      }
    }
  } close{out};
  WriteLineList(out, list, options, failure);
  out.Flush();
}

// ---------------------------------------------------------------------------
// Other project files

void TMainDocument::ExportAllToFile(TMixture& copy, const std::string& file) {
  if (!IsProjectTarget(file)) return;
  std::unique_ptr<TMixture> target = ReadTarget(file);
  TDOMNode* own = LineWindowElement(target->FormSettings.get());
  if (!own) {
    Worker::Log().WriteLn("Skipping " + file + " - no line list");
    return;
  }
  TXMLDocument* settings = copy.FormSettings.get();
  while (TDOMNode* mine = LineWindowElement(settings))
    delete mine->ParentNode()->RemoveChild(mine);
  settings->AppendChild(own->CloneNode(true, settings));
  Worker::Log().WriteLn("Updating " + file);
  SaveThroughBackup(copy, file);
}

void TMainDocument::ExportAllTo(const std::vector<std::string>& files) {
  if (files.empty() || !m_mixture) return;
  PrepareFormSettings();
  struct TClear {
    TMixture* M;
    ~TClear() { M->ClearFormSettings(); }
  } clear{m_mixture.get()};
  std::unique_ptr<TMixture> copy(static_cast<TMixture*>(m_mixture->Clone(nullptr)));
  copy->LeadingComments = m_mixture->LeadingComments;
  Progress::TStage stage("Exporting", int32_t(files.size()));
  for (size_t i = 0; i < files.size(); ++i) {
    ExportAllToFile(*copy, files[i]);
    Progress::SetProgress(int32_t(i) + 1, 0, true);
  }
}

void TMainDocument::ExportConstantsToFile(const std::string& file) {
  if (!IsProjectTarget(file)) return;
  std::unique_ptr<TMixture> target = ReadTarget(file);
  TextChannel& log = Worker::Log();
  int32_t updated = 0;
  auto update = [&](TMNode* node) {
    TMNode* found = nullptr;
    // Through the project's name buckets: a lookup per node, never a walk.
    const int32_t n = m_mixture->NComponentsWithName(node->GetName(), found, node->ClassInfo());
    const std::string name = node->FullHeirarchicName(false, false);
    if (n == 1 && found) {
      log.WriteLn("Updating " + name + " from " + found->FullHeirarchicName(false, false));
      ++updated;
      CopyParameters(*found, *node);
    } else {
      log.WriteLn("Not Updating " + name);
    }
  };
  for (TSpecies* species : ChildrenOf<TSpecies>(target.get()))
    for (TMolecule* molecule : ChildrenOf<TMolecule>(species)) {
      for (TManifold* manifold : ChildrenOf<TManifold>(molecule))
        for (TState* state : ChildrenOf<TState>(manifold))
          update(state);
      for (TTransitionMoments* group : ChildrenOf<TTransitionMoments>(molecule))
        for (TTransitionMoment* moment : ChildrenOf<TTransitionMoment>(group))
          update(moment);
    }
  if (updated > 0) SaveThroughBackup(*target, file);
}

void TMainDocument::ExportConstantsTo(const std::vector<std::string>& files) {
  if (files.empty() || !m_mixture) return;
  Progress::TStage stage("Exporting", int32_t(files.size()));
  for (size_t i = 0; i < files.size(); ++i) {
    ExportConstantsToFile(files[i]);
    Progress::SetProgress(int32_t(i) + 1, 0, true);
  }
}
