// The desktop program's main window: the window side of the open project
// (the document it is given), its menus as tables, the File menu's
// commands over the document's operations, the recent files, files dropped
// on it opened as the command line opens them, the question before unsaved
// changes are lost, and the busy gate that keeps a running calculation's
// model from being changed by window events.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QStringList>

#include "orvante/app/FileTyping.h"
#include "orvante/app/Main.h"
#include "orvante/gui/SettingsForm.h"
#include "wutils/Prompts.h"

class TMainDocument;
class TRecentMenu;
class QMenu;
class QMenuBar;
class QAction;
class QVBoxLayout;

class TMainForm : public TSettingsForm {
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

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // A spectrum window: always shown while the program runs.
  bool KeepsVisibility() const override { return false; }
  // The body of the window below the menu bar (the plot window's panes).
  QVBoxLayout* BodyLayout() const { return m_layout; }

private:
  void BuildMenus();
  void ConnectFileMenu();
  void About();
  void SyncFileChecks();
  // Refuses when a calculation holds the busy flag.
  bool Busy() const;
  TMainDocument& m_document;
  QMenuBar* m_menuBar = nullptr;
  QVBoxLayout* m_layout = nullptr;
  TRecentMenu* m_recentMenu = nullptr;
  std::vector<QAction*> m_modelChanging;
};
