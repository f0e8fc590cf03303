// The desktop program's main window: the spectrum window of the project's
// first simulation (number 0) and the window side of the open project (the
// document it is given): its menus as tables, the File menu's commands over
// the document's operations, the recent files, files dropped on it opened
// as the command line opens them, the replot of every spectrum window (one
// per simulation, or one per strip of a Loomis-Wood diagram), the View and
// Plot commands, the question before unsaved changes are lost, and the busy
// gate that keeps a running calculation's model from being changed by
// window events.
#pragma once

#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <QStringList>

#include "orvante/app/FileTyping.h"
#include "orvante/app/Main.h"
#include "orvante/gui/PlotForm.h"
#include "wutils/Prompts.h"

class TMainDocument;
class TRecentMenu;
class TLoomisWoodBase;
class QMenu;
class QMenuBar;
class QAction;
class QVBoxLayout;

class TMainForm : public TPlotForm, public PlotForm::TPlotHost {
  Q_OBJECT
public:
  explicit TMainForm(TMainDocument& document, QWidget* parent = nullptr);
  ~TMainForm() override;

  TMainDocument& Document() const { return m_document; }
  QMenuBar* MenuBar() const { return m_menuBar; }
  QMenu* FileMenu() const;
  QMenu* HelpMenu() const;
  // A menu item by its name ("OpenItem"), nullptr when there is none.
  QAction* Item(const std::string& name) const;
  TRecentMenu* RecentMenu() const { return m_recentMenu; }

  std::string FormSettingsName() const override { return "MainWindow"; }

  // Opens the files as the command line's positional words: the first
  // replaces the project (after the question), the others are merged.
  void OpenFiles(const QStringList& files);
  // The folder of the help pages the help database opens: beside the
  // program, one level up, else "Help" made full.
  static QString HelpFolder();

  // ---- the File menu
  // The dialogs' set-up: title, filter, default extension, filter index.
  struct TDialog {
    std::string Title, Filter;
    TFileDialogOptions Options;
  };
  TDialog OpenDialog, SaveDialog, ImportDialog;
  void OpenItemClick();
  void MergeFileItemClick();
  void SaveItemClick();
  void SaveAsItemClick();
  // Asks for a file with the import dialog and imports it (merging when
  // merge or "&Merge" is checked; otherwise after the close question).
  void ImportFile(TMixtureReader importer, bool merge);
  void MRUFileListGetDisplayName(const std::string& fileName, std::string& displayName) const;
  void MRUFileListMRUItemClick(const std::string& name);
  void AnotherItemClick();
  void SaveArrangementItemClick();
  void ExitItemClick() { close(); }
  // The sample molecule of the New items of a kind ("Linear",
  // "AsymmetricTop", "SymmetricTop", "Vibrating"); without one the items
  // report "Not Yet Implemented". nullptr takes it away.
  static void RegisterSample(const std::string& kind, TSampleProc sample);
  // What "Ano&ther" starts a program with (the tests record it).
  static std::function<bool(const std::string& command, const std::string& argument)> Starter;
  // Opens a recent file of a kind another window keeps (a data table):
  // true when it took the file. Installed by the windows above this one.
  static std::function<bool(const std::string& fileName)> OpenOtherFile;

  // ---- the display
  // Replots after a change when the mixture replots automatically:
  // newLimits recomputes the plot ranges, newLineList drops the line list.
  void ConsiderReplot(bool newLimits, bool newLineList) override;
  void DoPlot(bool newLimits, bool newLineList) override;
  // Keeps the spectrum windows in step with the model and redraws them all.
  void ShowSimulation() override;
  using TPlotForm::ShowSimulation;
  // A further spectrum window, bound to the simulation or initialised from
  // the main window's; number -1 lets MakePlotForms number it.
  TPlotForm* MakePlotForm(TSimulation* simulation, int32_t number);
  // Renumbers the spectrum windows (no two with one number) and rebuilds
  // PlotForms; the count.
  int32_t MakePlotForms();
  std::vector<TPlotForm*> PlotForms;
  int32_t NPlotForms = 0;
  // The overlay plot that plot commands act on: the one last used while it
  // is still shown (with a peak when withPeaks), else the last lower plot
  // that qualifies.
  TPlot* LastPlot(bool withPeaks);
  using TPlotForm::LastPlot;
  // The toolbar, edit boxes and View checks from the first simulation.
  void UpdateToolbar();
  // Every spectrum window's caption: the main window's text, the others
  // their number before it.
  void SetCaptions(const std::string& caption);
  // The yOffset the strips were last laid out for (NaN: never).
  double LaidOutYOffset = std::numeric_limits<double>::quiet_NaN();

  // ---- the plot host
  void ShowAllSimulations() override { ShowSimulation(); }
  bool MergeChecked() const override;
  void PasteOverlayItemClick(TPlotForm* sender) override;
  TPlotForm* MainPlotForm() const override { return const_cast<TMainForm*>(this); }

  // ---- closing
  // Closing is allowed when no calculation runs and no change is lost.
  bool FormCloseQuery();

  // ---- the idle-time update: the busy gate and the log pending
  void UpdateActions() override;
  void MNodeChange(TMNode* node, TMNodeChange change, int32_t index) override;
  // The items that change the model: disabled while a calculation runs.
  // Later commands add theirs.
  void AddModelChangingItem(QAction* item);

  // Set once the window has been placed in the work area (first showing).
  using THelpForm::Positioned;

  // ---- the overlay, peak, clipboard, export, Threads, arrangement and
  // Help commands (MainCommands.cpp)
  // File > "&Load Overlay..." (withSender) and "Add Overlay..." (without:
  // every file is added).
  void LoadOverlayItemClick(bool withSender);
  // File > Import > "&Binary File...": a raw binary trace as an overlay.
  void BinaryFileItemClick();
  // True when something was pasted (and drawn).
  bool PasteAnotherItemClick(TPlotForm* sender);
  void ExportLineListItemClick();
  // The dialog of Load Overlay (its filter is set when it opens).
  TDialog OpenOverlayDialog;
  // Fills the Threads submenu once (the first showing).
  void AddThreadItems();
  // Places the main window and stacks the spectrum windows in the area.
  void ArrangeForm(const QRect& area) override;
  void ArrangeFormsItemClick();
  // Edit and Export: which plot items are enabled.
  void EditMenuClick();

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // A spectrum window: always shown while the program runs.
  bool KeepsVisibility() const override { return false; }

private:
  void BuildMenus();
  void ConnectDisplayMenus();
  void ShowStrips(TLoomisWoodBase* diagram);
  void ShowLinelist();
  void SetUnits(int32_t tag);
  void LineWidthItemClick();
  // Every plot control of every window takes G's options.
  void CopyGraphOptions(bool withWidth);
  void ConnectFileMenu();
  void About();
  void ConnectCommands();
  // Each item's check mirrors a document flag, set by a click or by a
  // restored setting alike.
  void
  MirrorDocumentChecks(std::initializer_list<std::pair<const char*, bool TMainDocument::*>> checks);
  // Refuses when a calculation holds the busy flag.
  bool Busy() const;
  TMainDocument& m_document;
  QMenuBar* m_menuBar = nullptr;
  TRecentMenu* m_recentMenu = nullptr;
  std::vector<QAction*> m_modelChanging;

public:
  // Edit > Copy and Paste: the edit actions, acting on the focused control.
  class TExCopy* ExCopy = nullptr;
  class TExPaste* ExPaste = nullptr;
};
