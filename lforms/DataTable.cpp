/*
 * Provides the data-table window with its menus, its table files and the functions that create
 * such windows. Menu actions run the form's click methods through GuiCommand::Run; opening and
 * saving end in LoadFromFile and SaveToFile, which keep the file name, caption, modified flag and
 * recent-files list in step. NewTable makes a numbered empty window, also for the further traces
 * of an import, while OpenTable shows a window after its file has been read. Install connects
 * these functions to the main window and must run before its menu items and file opening can reach
 * them.
 */
#include "lforms/DataTable.h"

#include <algorithm>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "lforms/BaseGraphC.h"
#include "lforms/DataLoad.h"
#include "lutils/ExpPlotLoader.h"
#include "orvante/gui/MainForm.h"
#include "orvante/gui/MainMenus.h"
#include "utils/RunTime.h"
#include "utils/TempStrm.h"
#include "wutils/Prompts.h"
#include "wutils/PropStrm.h"
#include "wutils/gui/FormGrid.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/WCompat.h"

namespace {

// The number last given to an untitled table. Closing a window does not give its number back.
int g_untitled = 0;

// The hint's long part (after "|") as tool tip and status tip, as every
// menu item of the program shows it; the short part repeats the caption.
QAction* Item(QMenu* menu, const char* caption, const char* hint, const char* name) {
  QAction* a = menu->addAction(QString::fromUtf8(caption));
  a->setObjectName(QString::fromUtf8(name));
  const QString h = QString::fromUtf8(hint);
  // For "Save|Save the data table" the bar is at 4 and the tip starts at 5; a hint without a bar
  // is used whole.
  const int bar = h.indexOf(QLatin1Char('|'));
  a->setToolTip(bar < 0 ? h : h.mid(bar + 1));
  a->setStatusTip(bar < 0 ? h : h.mid(bar + 1));
  return a;
}

// The main window's list of recent files takes a table file opened or saved.
void AddToRecent(const std::string& fileName) {
  // The cast gives null when the main window is of another kind or absent, and the list is then
  // left alone.
  if (auto* m = qobject_cast<TMainForm*>(WCompat::MainForm())) {
    m->Document().RecentFiles.AddItem(fileName);
    m->Document().RecentFiles.SaveToRegistry();
  }
}

bool IsTableFile(const std::string& fileName) {
  // The length test keeps size() - 4 from wrapping round for short names, and also refuses a bare
  // ".dtb". Case does not matter, so "RUN.DTB" is accepted.
  return fileName.size() > 4 && SameText(fileName.substr(fileName.size() - 4), ".dtb");
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

TDataTableForm::TDataTableForm(QWidget* parent) : TBaseDataChild(parent) {
  setObjectName(QStringLiteral("DataTableForm"));
  // Closing the window destroys the form, so a pointer from NewTable or OpenTable must not be used
  // after that.
  setAttribute(Qt::WA_DeleteOnClose);
  MenuBar = new QMenuBar(this);
  MainLayout->setMenuBar(MenuBar);
  QMenu* file = MenuBar->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("FileMenu"));
  OpenItem = Item(file, "&Open...", "Open|Open a data table file", "OpenItem");
  SaveItem = Item(file, "&Save", "Save|Save the data table", "SaveItem");
  SaveAsItem = Item(file, "Save &As...", "Save As|Save the data table in a new file", "SaveAsItem");
  file->addSeparator();
  MergeFileItem =
      Item(file, "&Merge...", "Merge|Read numbers from a file into the table at the current cell",
           "MergeFileItem");
  ImportDataItem = Item(file, "&Import Data File...",
                        "Import Data File|Read a data file of any known format into the table",
                        "ImportDataItem");
  // The click methods may throw, as a failed import does. Inside GuiCommand::Run the exception
  // reaches that function first and not Qt's event loop directly.
  connect(MergeFileItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { MergeItem(true); }); });
  connect(ImportDataItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { ImportDataItemClick(); }); });
  file->addSeparator();
  CloseItem = Item(file, "&Close", "Close|Close the data table", "CloseItem");
  connect(OpenItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { OpenItemClick(); }); });
  connect(SaveItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { SaveItemClick(); }); });
  connect(SaveAsItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { SaveAsItemClick(); }); });
  connect(CloseItem, &QAction::triggered, this, &QWidget::close);

  QMenu* data = MenuBar->addMenu(QStringLiteral("&Data"));
  data->setObjectName(QStringLiteral("DataMenu"));
  SwapColumnsItem =
      Item(data, "Swap &Columns...", "Exchange data in any pair of columns", "SwapColumnsItem");
  SortAllItem = Item(data, "Sort All", "Default sort on all columns", "SortAllItem");
  SortItem = Item(data, "&Sort...", "Sort data on x or y", "SortItem");
  SetColumnItem = Item(data, "Set &Entire Column...",
                       "Set Entire Column|Set a column from a formula of the row number i and the "
                       "other columns",
                       "SetColumnItem");
  FindDuplicateItem = Item(data, "Find Next &Duplicate",
                           "Find Next Duplicate|Move to the next row that repeats the row above",
                           "FindDuplicateItem");
  FindDuplicateItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  // The shortcut works while the focus is within this window, so several open tables do not
  // compete for the same key. For this the action must belong to the form itself as well as to the
  // menu, hence addAction.
  FindDuplicateItem->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(FindDuplicateItem);
  RemoveDuplicatesItem =
      Item(data, "Remove Duplicates",
           "Remove Duplicates|Empty the first value of every row that repeats an earlier one",
           "RemoveDuplicatesItem");
  connect(SwapColumnsItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { SwapColumnsItemClick(true); }); });
  connect(SortAllItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { SortAllItemClick(); }); });
  connect(SortItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { SortItemClick(true); }); });
  connect(SetColumnItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { SetEntireColumnItemClick(true); }); });
  connect(FindDuplicateItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { FindNextDuplicateItemClick(); }); });
  connect(RemoveDuplicatesItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { RemoveDuplicatesItemClick(); }); });
  data->addSeparator();
  FitItem = Item(data, "&Fit...", "", "FitItem");
  TransformItem = Item(data, "&Transform...", "Transform x and/or y axes", "TransformItem");
  StyleItem = Item(data, "&Style...", "Set line style, colour and thickness of plot", "StyleItem");
  connect(FitItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { NonLinearItemClick(); }); });
  connect(TransformItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { TransformItemClick(); }); });
  connect(StyleItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { StyleItemClick(); }); });
}

TDataTableForm::~TDataTableForm() = default;

// Keeps the full path for saving and shows the last part as the caption. It does not touch the
// modified flag.
void TDataTableForm::SetFileName(const std::string& name) {
  m_fileName = name;
  setWindowTitle(QString::fromStdString(BaseName(name)));
}

// The name, the flag and the recent list change after the read, so a file that fails to read
// alters none of them here. The contents are not rolled back, which is why OpenTable reads into a
// window of its own.
void TDataTableForm::LoadFromFile(const std::string& fileName) {
  TPropReader reader(fileName);
  ReadFromPropStream(reader);
  SetFileName(fileName);
  // Must follow the read, so that filling the table does not count as an edit.
  SetModified(false);
  AddToRecent(fileName);
}

// Takes the new name before writing and puts the old one back if a step of the writing throws. The
// modified flag is cleared after the save has succeeded, so a failed save still leaves the table
// marked as changed.
void TDataTableForm::SaveToFile(const std::string& fileName) {
  const std::string old = m_fileName;
  const QString oldCaption = windowTitle();
  SetFileName(fileName);
  try {
    // The whole text is made before the stream exists, so an error while making it does not reach
    // the file.
    const std::string text = SaveToText();
    TBackupStream s(fileName);
    s.WriteString(text);
    s.Save();
  } catch (...) {
    m_fileName = old;
    // The caption is restored from its copy and not through SetFileName: a table never saved has
    // an empty name, which would turn "[Untitled 1]" into an empty caption.
    setWindowTitle(oldCaption);
    throw;
  }
  SetModified(false);
  AddToRecent(fileName);
}

void TDataTableForm::OpenItemClick() {
  std::vector<std::string> files;
  TFileDialogOptions o;
  o.DefaultExt = ".dtb";
  if (!Prompts::Current().ChooseOpenFiles("Open", Filter, o, files) || files.empty()) return;
  // A new window for the file; one that does not read is dropped unseen.
  DataTable::OpenTable(files.front());
}

// Unlike Open, this fills the window it was called from, replacing its data. A cancelled dialog
// changes nothing.
void TDataTableForm::ImportDataItemClick() {
  std::vector<std::string> files;
  const std::string filter = ExpPlotLoader::PlotLoaderFilter() + "All Files (*.*)|*";
  if (!Prompts::Current().ChooseOpenFiles("Import Data File", filter, TFileDialogOptions(),
                                          files) ||
      files.empty())
    return;
  const std::string& name = files.front();
  // False means that no loader accepted the file; it is turned into an exception here so that the
  // user's command does not end as if it had worked.
  if (!DataLoad::ImportDataFile(*this, name)) throw EReportException("Failed to load " + name);
}

// Called by the import connector for each further trace. The window takes an untitled number even
// though the connector renames it straight afterwards.
TBaseDataChild* TDataTableForm::MakeAnother() {
  return DataTable::NewTable();
}

void TDataTableForm::SaveItemClick() {
  // A table from NewTable has a caption but no file name, so its first save has to ask for one.
  if (m_fileName.empty()) {
    SaveAsItemClick();
    return;
  }
  SaveToFile(m_fileName);
}

void TDataTableForm::SaveAsItemClick() {
  // The present name is passed in as the suggestion, and the dialog's choice comes back in the
  // same variable.
  std::string name = m_fileName.empty() ? std::string() : m_fileName;
  TFileDialogOptions o;
  o.DefaultExt = ".dtb";
  o.OverwritePrompt = true;
  if (!Prompts::Current().ChooseSaveFileAs("Save As", Filter, o, name) || name.empty()) return;
  SaveToFile(name);
}

namespace DataTable {

TDataTableForm* NewTable() {
  auto* t = new TDataTableForm;
  // Sets the caption directly and leaves the file name empty, which SaveItemClick relies on.
  t->setWindowTitle(QString::fromStdString(Format("[Untitled %d]", ++g_untitled)));
  t->SetModified(false);
  const int32_t n = MDIChildForm::GetMDIChildCount();
  const int32_t c = MDIChildForm::MDICaptionSize();
  // Windows step down and right by one caption height and start again after five: with c = 20, n =
  // 5 gives 80 and n = 6 gives 0.
  const int32_t p = ((n - 1) % 5) * c;
  const MDIGeometry::TBox ws = MDIChildForm::Workspace();
  t->show();
  // The frame and caption are added to the form's own size, and the result is cut so that the
  // window ends inside the workspace from its shifted corner.
  MDIChildForm::SetMDIChildBounds(
      t, ws,
      {0, p, p, std::min(t->width() + 2 * MDIChildForm::MDIFrameWidth(), ws.Width - p),
       std::min(t->height() + c, ws.Height - p)});
  t->raise();
  t->activateWindow();
  return t;
}

TDataTableForm* OpenTable(const std::string& fileName) {
  // A file that does not read leaves no window behind.
  auto* t = new TDataTableForm;
  try {
    t->LoadFromFile(fileName);
  } catch (...) {
    // The form has not been shown or closed, so WA_DeleteOnClose does not apply and it must be
    // deleted by hand.
    delete t;
    throw;
  }
  t->show();
  return t;
}

// The next new table is "[Untitled 1]" again, even if an earlier window with that caption is still
// open.
void ResetUntitledCount() {
  g_untitled = 0;
}

void Install() {
  MainMenus::RegisterHandler("DataTableItem", [](TMainForm&, QAction*) { NewTable(); });
  MainMenus::RegisterHandler("DataGraphItem",
                             [](TMainForm&, QAction*) { BaseGraphC::ShowBaseGraphChild(); });
  // False tells the caller that the file is not a table, so it can be handled elsewhere. A table
  // file that fails to read throws instead of returning false.
  TMainForm::OpenOtherFile = [](const std::string& fileName) {
    if (!IsTableFile(fileName)) return false;
    OpenTable(fileName);
    return true;
  };
}

} // namespace DataTable
