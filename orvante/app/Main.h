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
#include "orvante/node/Global.h"
#include "wutils/Recent.h"

class TMixture;
class TMNode;
class TOverlays;
class TDOMElement;
class TXMLDocument;
class TStream;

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

  TRecentFiles RecentFiles;

private:
  // Merges a stream into a copy of the project; the copy becomes the project
  // only when the whole merge succeeded.
  void MergeIntoCopy(TStream& stream, const std::string& name);
  // Puts the mixture in place of the current one under the busy flag. A
  // merged copy keeps the windows' settings and the stored ones nobody took.
  void InstallMixture(std::unique_ptr<TMixture> mixture, bool merged);
  void RestoreFormSettings();

  std::unique_ptr<TMixture> m_mixture;
  std::unique_ptr<TOverlays> m_overlays;
  // Stored window settings no window took, written back at the next save.
  std::unique_ptr<TXMLDocument> m_unclaimedSettings;
};

namespace Main {
// The document, nullptr before it is made and after it is gone.
TMainDocument* Document();
} // namespace Main
