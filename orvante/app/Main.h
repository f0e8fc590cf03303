// The open project and what is done to it, without a window: the document
// owns the mixture and the overlays and does the opening, merging,
// importing and saving of files, the discard question, the project's name
// and the top-level handling of failures. The desktop main window owns one
// and supplies the window side through the seams below; the command line
// uses it as it is. Every module reaches it through Global.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/FileTyping.h"
#include "orvante/engine/ModelTypes.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNodePaths.h"
#include "wutils/Recent.h"

class TMixture;
class TMNode;
class TOverlays;
class TDOMElement;
class TXMLDocument;
class TStream;
class TPlot;
class TLineList;
class TextChannel;
class Exception;

// A window whose settings travel in the project file (one "FormSettings"
// element each, named by its "Name" attribute, inside the project's
// "FormSettings" element). Windows join the registry when they are made;
// headless it is empty and every stored element passes through to the next
// save.
class TSettingsSource {
public:
  virtual ~TSettingsSource() = default;
  // Drops the settings of the project that goes.
  virtual void ClearSettings() = 0;
  // Appends its element to the project's "FormSettings" element being written.
  virtual void SaveSettings(TDOMElement* formSettings, bool positions, bool settings) = 0;
  // The "Name" of the element it takes.
  virtual std::string SettingsName() const = 0;
  // Called once per restore with its own element, or nullptr when the
  // project holds none (the window then shows its design).
  virtual void FinishLoading(TDOMElement* element, bool positions, bool settings) = 0;
};

namespace SettingsForm {
// first puts the source before the others (the main window).
void Register(TSettingsSource* source, bool first = false);
void Unregister(TSettingsSource* source);
const std::vector<TSettingsSource*>& Sources();
} // namespace SettingsForm

// Adds a sample molecule to a new mixture (microwave: MHz units).
using TSampleProc = std::function<void(TMixture* mixture, bool microwave)>;

class TMainDocument {
public:
  // Creates an empty mixture, reads the recent-files list and becomes the
  // document Global reaches. One at a time.
  TMainDocument();
  // Frees the overlays and the mixture; Global answers nil again.
  ~TMainDocument();
  TMainDocument(const TMainDocument&) = delete;
  TMainDocument& operator=(const TMainDocument&) = delete;

  TMixture* Mixture() const { return m_mixture.get(); }
  TOverlays* Overlays() const { return m_overlays.get(); }
  void SetOverlays(std::unique_ptr<TOverlays> overlays);
  // Loads a data or overlay file ("" the clipboard) into the overlays, a new
  // collection replacing the old one unless add (after the discard
  // question; a refusal aborts silently); the file joins the recent files.
  void AddOverlay(const std::string& name, bool add, TResonanceUnits units);

  // ---- overlays, peaks and the clipboard (MainOverlays.cpp)
  // Frees the overlay collection (after the discard question when ask); false
  // when the question was refused and nothing changed.
  bool ClearOverlays(bool ask);
  // What a paste from the clipboard did.
  enum class TPasteResult : uint8_t { prNothing, prFiles, prData };
  // The files the clipboard names, one a line: a "text/uri-list" with
  // "file://" before each, or plain text of at most ClipboardListLimit
  // bytes; every name absolute and an existing file, else no list (empty).
  static std::vector<std::string> ClipboardFileList();
  static constexpr size_t ClipboardListLimit = 2500;
  // The clipboard format of pasted file lists ("text/uri-list").
  static uint32_t FileListFormat();
  // The clipboard's files opened in order (project files merged after a
  // question), or else its content pasted as an added overlay.
  TPasteResult PasteAnother(TResonanceUnits units);
  // Unless "&Merge", the overlays are cleared first (after the question; a
  // refusal pastes nothing).
  TPasteResult PasteOverlay(TResonanceUnits units);
  // A raw binary trace read from the file as one overlay, the numbers'
  // layout asked through the binary loader's options hook. Unless
  // "&Merge" it replaces the overlays, but only once it has loaded: a
  // cancelled options dialog (false) or a failure (raised) leaves them as
  // they were. The caller asks the discard question first.
  bool ImportBinaryFile(const std::string& fileName, TResonanceUnits units);
  void InvertOverlays();
  // Every lower plot selects x1..x2 (data coordinates), or clears its selection.
  void SelectRegion(double x1, double x2);
  void ClearSelection();
  // The plot's last marked peak goes; false without a plot or a peak.
  static bool DeleteLastPeak(TPlot* plot);
  // The observations and every lower plot's marked peaks.
  void ClearAllPeaks();
  // The mixture's and the overlays' caches, even when marked as holding none.
  void ClearCache();
  // The calculator: the message for a text ("" for a blank one).
  std::string Calculate(const std::string& text);
  // The text entered last in the calculator (kept for the program's life).
  static std::string& CalculatorText();

  // ---- exports (MainExport.cpp)
  struct TLineExport {
    TPrintLevel Level = TPrintLevel::plLineList;
    bool FitFileFormat = false;
    double Threshold = 0; // fraction of the strongest line; 0 writes all
    TIntensityType AppliesTo = TIntensityType::itI;
    bool InPlotRange = false;
  };
  // Makes the line list when there is none (a failure is kept); nullptr
  // when there is still none.
  TLineList* LineListForExport(std::unique_ptr<Exception>& failure);
  // Writes the list to the channel: the model's own print first at
  // plLineList, a calculation failure as a line (and to the log and a
  // message), then the lines sorted by position that pass.
  void WriteLineList(TextChannel& out, TLineList& list, const TLineExport& options,
                     const Exception* failure);
  void ExportLineListTo(const std::string& fileName, const TLineExport& options);
  void ExportLineListTo(const std::string& fileName, TLineList& list, const TLineExport& options,
                        const Exception* failure);
  // The whole model into every ".ovt" target that stores a line window,
  // keeping that element; each rewritten through a backup.
  void ExportAllTo(const std::vector<std::string>& files);
  // The constants of states and transition moments found exactly once by
  // name and class; a target where nothing matched is not rewritten.
  void ExportConstantsTo(const std::vector<std::string>& files);

  // ---- the project
  // Makes the mixture the current project and frees the previous one. While
  // a calculation holds the busy flag it refuses: the new mixture is freed
  // and EReportException "Calculation in progress" is raised.
  void SetMixture(std::unique_ptr<TMixture> mixture);
  // Asks before unsaved changes are discarded; true to go on.
  bool OKToChange(bool checkMixture, bool checkOverlays);
  // The project's file name: caption, current folder, recent files.
  void SetName(const std::string& name);
  // The top-level handler: an expected kind as a plain error box, anything
  // else logged with its back-trace, then shown; the silent abort shows nothing.
  void HandleException(const std::exception& e);

  // ---- files
  void LoadGeneralFile(const std::string& name, bool merge, bool catAsOverlay,
                       TResonanceUnits units);
  void LoadFile(const std::string& name, bool merge);
  void ImportFile(TMixtureReader importer, const std::string& name, bool merge);
  void MergeOrReplaceMixture(std::unique_ptr<TMixture> mixture, const std::string& name,
                             bool merge);
  void SaveMixtureTo(const std::string& name);
  void PrepareFormSettings();
  // The stored window settings no window has taken (the line window's
  // stored lines among them, headless).
  TXMLDocument* UnclaimedSettings() const { return m_unclaimedSettings.get(); }
  void AddSampleMixture(const TSampleProc& sample, bool microwave);
  void EmptyMixtureItemClick() { AddSampleMixture(nullptr, false); }

  std::string FileName; // full path; empty while untitled
  std::string Caption = "ORVANTE";
  // The log window's observation file name; headless the document holds it.
  std::string ObsFileName;
  // What the command line asks of every importer the document runs.
  FileTypes::TImportOptions ImportOptions;
  bool JustLoaded = false;
  bool LineWindowInUse = false;
  bool ShowLogPending = false;
  bool OverlayAdded = false;
  bool ReplotOnShow = false;
  // The File menu's check items.
  bool MergeItem = false;
  bool SavePositionsItem = false;
  bool SaveSettingsItem = true;
  bool LoadPositionsItem = true;
  bool LoadSettingsItem = true;
  // On Import: the loaders ask for the data layout; new overlays' intensity
  // units are arbitrary (else normalized).
  bool PromptOnImportItem = false;
  bool DefaulttoArbitraryUnitsItem = true;
  // Peak finding on overlays fits a function.
  bool UsePeakFitterItem = false;

  TRecentFiles RecentFiles;

private:
  // Merges a stream into a copy of the project; the copy becomes the project
  // only when the whole merge succeeded.
  void MergeIntoCopy(TStream& stream, const std::string& name);
  // Puts the mixture in place of the current one under the busy flag. A
  // merged copy keeps the windows' settings and the stored ones nobody took.
  void InstallMixture(std::unique_ptr<TMixture> mixture, bool merged);
  void RestoreFormSettings();
  void ExportAllToFile(TMixture& copy, const std::string& file);
  void ExportConstantsToFile(const std::string& file);

  std::unique_ptr<TMixture> m_mixture;
  std::unique_ptr<TOverlays> m_overlays;
  // Stored window settings no window took, written back at the next save.
  std::unique_ptr<TXMLDocument> m_unclaimedSettings;
};

namespace Main {
// The document, nullptr before it is made and after it is gone.
TMainDocument* Document();

// ---- the Threads submenu: one item per pool size
struct TThreadItem {
  std::string Caption; // "Single Process", "%d Processes"
  int32_t Tag;         // the pool size it asks for (0: none)
};
// At least max(workers, 4 x processors, 4) items.
std::vector<TThreadItem> ThreadItems(int32_t workers, int32_t processors);
// The item checked for the pool size.
int32_t CheckedThreadItem(int32_t workers);

// ---- the spectrum windows one above the other
struct TArrangeRect {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TArrangeRect&) const = default;
};
// windows[k]: whether spectrum window k exists (0 the main window).
// diagramPlots/yOffset: the Loomis-Wood diagram in front (0 strips: none).
// The bounds of each window present, by number; with one window only the
// main window moves, to the area's top-left corner keeping its size.
std::vector<TArrangeRect> StackWindows(const TArrangeRect& area, const std::vector<bool>& windows,
                                       const TArrangeRect& mainBounds, int32_t toolbarHeight,
                                       int32_t diagramPlots, double yOffset);
} // namespace Main
