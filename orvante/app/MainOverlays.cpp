// The document's overlay, peak and clipboard commands: freeing the overlays,
// pasting file lists or data from the clipboard, the operations that act on
// every lower plot at once, the caches and the expression calculator.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "orvante/app/FileTyping.h"
#include "orvante/app/Main.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/import/BinaryFileLoader.h"
#include "orvante/node/Global.h"
#include "orvante/node/ShellServices.h"
#include "orvante/spectrum/ExpBitmap.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/ExpPlotLoad.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"

namespace {

// Ends a global update however the scope is left.
struct TUpdate {
  explicit TUpdate(bool cancel) : Cancel(cancel) { Global::BeginGlobalUpdate(); }
  ~TUpdate() { Global::EndGlobalUpdate(Cancel); }
  bool Cancel;
};

constexpr uint32_t kHeadlessUriList = 0xC010; // a private number without a platform clipboard

std::string BaseNameOf(const std::string& fileName) {
  const size_t slash = fileName.find_last_of("/\\");
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

bool IsProjectFile(const std::string& name) {
  TMixtureReader importer = nullptr;
  return Global::FileType(name, true, importer) == Global::TFileType::fiParameters;
}

} // namespace

uint32_t TMainDocument::FileListFormat() {
  // Registered with the platform once by name, on first use; without a
  // platform clipboard a private number stands in until there is one.
  static std::atomic<uint32_t> format{0};
  uint32_t f = format.load();
  if (f != 0) return f;
  f = Global::Shell().RegisterClipboardFormat("text/uri-list");
  if (f == 0) return kHeadlessUriList;
  format.store(f);
  return f;
}

bool TMainDocument::ClearOverlays(bool ask) {
  if (ask && !OKToChange(false, true)) return false;
  TUpdate update(true);
  // Global answers nil before the collection's windows hear it go.
  std::unique_ptr<TOverlays> old = std::move(m_overlays);
  old.reset();
  return true;
}

std::vector<std::string> TMainDocument::ClipboardFileList() {
  TClipboard& clip = Clipboard::Current();
  const uint32_t uri = FileListFormat();
  std::string prefix;
  TMemoryStream data;
  if (clip.HasFormat(uri)) {
    if (!clip.GetData(uri, data)) return {};
    prefix = "file://";
  } else if (clip.HasFormat(clip.TextFormat())) {
    if (!clip.GetData(clip.TextFormat(), data)) return {};
    // Longer text is data, whatever it looks like.
    if (size_t(data.GetSize()) > ClipboardListLimit) return {};
  } else {
    return {};
  }
  const std::string text = data.DataString();
  std::vector<std::string> files;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (line.compare(0, prefix.size(), prefix) != 0) return {};
    // The rest is used as it stands: escapes are not decoded.
    line.erase(0, prefix.size());
    std::error_code ec;
    if (line.empty() || line[0] != '/' || !std::filesystem::is_regular_file(line, ec)) return {};
    files.push_back(line);
  }
  return files;
}

TMainDocument::TPasteResult TMainDocument::PasteAnother(TResonanceUnits units) {
  const std::vector<std::string> files = ClipboardFileList();
  if (!files.empty()) {
    // A pasted list must not change the open project unasked: the first
    // project file it would merge is named in a question, and No keeps
    // every project file of the list out (its data files still open).
    bool asked = false, mergeProjects = true;
    for (const std::string& f : files) {
      if (IsProjectFile(f)) {
        if (!asked) {
          asked = true;
          mergeProjects = Prompts::Current().ConfirmYesNo(
              "Merge the project file " + f + " into the open project?", false);
        }
        if (!mergeProjects) continue;
      }
      LoadGeneralFile(f, true, true, units);
    }
    Global::ConsiderReplot(!m_mixture || m_mixture->NSpecies == 0, true);
    return TPasteResult::prFiles;
  }
  TClipboard& clip = Clipboard::Current();
  // Nothing a loader could read: no question, no empty overlay.
  if (!clip.HasFormat(clip.TextFormat()) && !clip.HasFormat(FileListFormat()) &&
      !clip.HasFormat(ExpBitmap::BitmapFormat()))
    return TPasteResult::prNothing;
  AddOverlay("", true, units);
  return TPasteResult::prData;
}

TMainDocument::TPasteResult TMainDocument::PasteOverlay(TResonanceUnits units) {
  if (!MergeItem && !ClearOverlays(true)) return TPasteResult::prNothing;
  return PasteAnother(units);
}

bool TMainDocument::ImportBinaryFile(const std::string& fileName, TResonanceUnits units) {
  TFileStream stream(fileName, fmOpenRead | UCompat::DefaultShareMode);
  const TIntensityUnits intensityUnits =
      DefaulttoArbitraryUnitsItem ? TIntensityUnits::Arbitrary : TIntensityUnits::Normalized;
  // A replacing import fills a collection of its own, put in place only
  // once the trace is there: a cancel or a bad file keeps the overlays.
  const bool isNew = !MergeItem || !m_overlays;
  std::unique_ptr<TOverlays> fresh;
  TOverlays* target = m_overlays.get();
  if (isNew) {
    fresh.reset(TMNode::New<TOverlays>(nullptr));
    fresh->SetName("Overlays");
    fresh->SetUnits(TOverlays::sUnits, units);
    fresh->SetIntensityUnits(TOverlays::sIntensityUnits, intensityUnits);
    target = fresh.get();
  }
  auto* plot = TMNode::New<TExperimentalPlot>(target);
  bool loaded = false;
  try {
    plot->SetName(BaseNameOf(fileName));
    plot->SetComment("Imported from " + fileName);
    plot->SetUnits(TPlot::sUnits, units);
    plot->SetIntensityUnits(TPlot::sIntensityUnits, intensityUnits);
    TUpdate update(true);
    // The loader goes before the connector, which hands the trace over
    // to the plot when it goes after a committed load.
    TORVANTEPlotLoaderConnector connector(plot, fileName);
    TBinaryFileLoader loader(connector, stream, fileName, units, intensityUnits);
    loaded = loader.DoLoad(Worker::Log(), false);
    if (loaded) connector.Commit();
  } catch (...) {
    if (!isNew) delete plot;
    throw;
  }
  if (!loaded) {
    if (!isNew) delete plot;
    return false;
  }
  target->ChooseUniqueColourFor(plot);
  plot->SetThisModified(false);
  OverlayAdded = true;
  if (isNew) {
    target->SetThisModified(false);
    {
      TUpdate update(true);
      // Global answers the new collection only once the old one is gone.
      std::unique_ptr<TOverlays> old = std::move(m_overlays);
      old.reset();
      m_overlays = std::move(fresh);
    }
    MNode::PerformMNodeNotification(m_overlays.get(), TMNodeChange::mnNewBaseNode, 0);
  }
  return true;
}

void TMainDocument::InvertOverlays() {
  if (m_overlays) m_overlays->Invert();
}

void TMainDocument::SelectRegion(double x1, double x2) {
  if (!m_overlays) return;
  for (TPlot* p : m_overlays->LowerPlots)
    if (p) p->SelectFrequencyRange(x1, x2);
}

void TMainDocument::ClearSelection() {
  if (!m_overlays) return;
  for (TPlot* p : m_overlays->LowerPlots)
    if (p) p->ClearSelection();
}

bool TMainDocument::DeleteLastPeak(TPlot* plot) {
  if (!plot || plot->NPeaks() == 0) return false;
  plot->Peaks().DeletePeak(plot->NPeaks() - 1);
  return true;
}

void TMainDocument::ClearAllPeaks() {
  Obs::ClearObservations();
  if (!m_overlays) return;
  for (TPlot* p : m_overlays->LowerPlots)
    if (p) p->Peaks().Clear();
}

void TMainDocument::ClearCache() {
  // Marked first: a clear of a root that believes it holds nothing is skipped.
  if (m_mixture) {
    m_mixture->CachedInformationPresent.store(true);
    m_mixture->ClearCache(true);
  }
  if (m_overlays) {
    m_overlays->CachedInformationPresent.store(true);
    m_overlays->ClearCache(true);
  }
}

std::string& TMainDocument::CalculatorText() {
  static std::string text;
  return text;
}

std::string TMainDocument::Calculate(const std::string& text) {
  CalculatorText() = text;
  if (Trim(text).empty()) return {};
  double value = 0;
  const std::string error = MNodeExpr::EvaluateExpression(text, m_mixture.get(), value);
  if (!error.empty()) return "Bad expression:" + text + " - " + error;
  return text + " = " + FloatToStr(value);
}
