// What the model asks of the application shell, in one place: the open
// project, opening files, the windows that show what the model does, the
// platform clipboard and the prompts. The base answers as a program without
// windows does (no project, nothing shown, questions refused); the command
// line installs the document's shell at start-up and the desktop program
// its windows' one. Every call comes from the main thread.
#pragma once

#include <cstdint>
#include <string>

class TMNode;
class TzMatrix;
class TElectronicState;
class TPrompts;
class TLines;
class TLoomisWoodBase;
struct TFoundPeak;
struct TLine;
enum class TResonanceUnits : uint8_t;
enum class TObsType : uint8_t;
enum class TTakeWeight : uint8_t;

class TShellServices {
public:
  virtual ~TShellServices() = default;

  // ---- the open project
  // The project's root node and its overlay collection; nullptr for none.
  virtual TMNode* GlobalMixture() { return nullptr; }
  virtual TMNode* GlobalOverlays() { return nullptr; }
  // Opens any file by its type (merged into the project when merge is set).
  virtual void LoadGeneralFile(const std::string& name, bool merge, bool catAsOverlay,
                               TResonanceUnits units) {}
  // Opens an experimental-data file as a new overlay.
  virtual void AddOverlay(const std::string& name, bool add, TResonanceUnits units);
  // Gathers the observed lines for a fit.
  virtual void LoadAnyObservations() {}

  // ---- the windows
  virtual void ReshowLogForm() {}
  // Refreshes the model windows marked during a bulk change.
  virtual void Refresh() {}
  // Replots after a change: newLimits recomputes the plot ranges,
  // newLineList drops the calculated line list so that it is made again.
  virtual void ConsiderReplot(bool newLimits, bool newLineList) {}
  // The caption of the spectrum windows; the spectrum window of a further
  // simulation; the plot of a new sample project.
  virtual void SetCaption(const std::string& caption) {}
  virtual void MakePlotForm(int32_t simulation) {}
  virtual void DoPlot() {}
  // A node's "Import..." command; false when nothing was imported.
  virtual bool ImportNode(TMNode* node) { return false; }
  // A class the project reader could not place (the load goes on); the
  // base writes it to the calling thread's log.
  virtual void ReportClassLookup(const std::string& message);
  // The lines window: a measured peak assigned to its selected lines, one
  // calculated line found for it, its lines ("<Linelist>", nullptr when it
  // has none), whether it holds observations in use and their loading.
  virtual void AssignLines(const TFoundPeak& peak) {}
  virtual void AddFoundLine(const TLine& line, TResonanceUnits units, int32_t index) {}
  virtual TLines* WindowLines() { return nullptr; }
  virtual bool LineWindowHasObservations() { return false; }
  virtual void LoadLineWindowObservations(const std::string& name, TObsType obsType,
                                          TTakeWeight take, bool flag) {}
  // The plot being calibrated (nullptr: none), the "Use Peak Fitter"
  // setting and the peak window's display of one fitted peak.
  virtual TMNode* CalibratingPlot() { return nullptr; }
  virtual bool UsePeakFitter() { return false; }
  virtual void ShowSinglePeak(const TFoundPeak& peak) {}
  // The Loomis-Wood diagram in front, nullptr for none.
  virtual TLoomisWoodBase* ActiveLoomisWood() { return nullptr; }
  // The vibration windows of an electronic state and its coordinate nodes:
  // each opens the window of its node, or brings it forward.
  virtual void ConnectZMatrixForm(TzMatrix* geometry) {}
  virtual void ConnectLMatrixFrm(TElectronicState* state) {}
  virtual void ConnectDushinskyForm(TMNode* fcf) {}
  virtual void ConnectInternalCoordsForm(TMNode* node) {}
  virtual void ConnectCartesianDisplacementsForm(TMNode* node) {}
  virtual void ConnectSymmetryCoordsForm(TMNode* node) {}

  // ---- the platform
  // The identifier of a named clipboard format; 0 without a platform
  // clipboard (the caller then uses a fixed private number).
  virtual uint32_t RegisterClipboardFormat(const std::string& name) { return 0; }
  // The prompts that go with the shell, installed with it; nullptr leaves
  // the installed ones (the headless ones by default).
  virtual TPrompts* Prompts() { return nullptr; }
};

namespace Global {

// The installed shell; the base's answers when none is.
TShellServices& Shell();
// Installs a shell the caller keeps alive (with its prompts, if it has
// any) and returns the one it replaces; nullptr goes back to the base.
TShellServices* InstallShell(TShellServices* shell);

// Installs a shell for the life of a scope (tests, the command-line program).
class TScopedShell {
public:
  explicit TScopedShell(TShellServices& shell) : m_previous(InstallShell(&shell)) {}
  ~TScopedShell() { InstallShell(m_previous); }
  TScopedShell(const TScopedShell&) = delete;
  TScopedShell& operator=(const TScopedShell&) = delete;

private:
  TShellServices* m_previous;
};

} // namespace Global
