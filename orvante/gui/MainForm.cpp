/*
 * Builds the main window around one TMainDocument and turns menu clicks, recent files and dropped
 * files into operations on it. The constructor fills the menu bar from tables, and the Connect
 * functions then attach handlers to the items by name, so the items must exist before anything is
 * connected. Handlers ask the user through Prompts and pass the work to the document; changes of
 * the model come back through MNodeChange, which refreshes the toolbar and the bound simulation.
 * While a calculation runs, UpdateActions disables the items in m_modelChanging, and Busy refuses
 * file opening and closing, which can also start without a menu. FormCloseQuery is shared by
 * closing and by an import that replaces the project.
 */
#include "orvante/gui/MainForm.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <system_error>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QShowEvent>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/gui/MainIPC.h"
#include "orvante/gui/MainMenus.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/SampleMols.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/CalSource.h"
#include "utils/RunTime.h"
#include "utils/UCompat.h"
#include "wutils/Detach.h"
#include "wutils/ProjAbout.h"
#include "wutils/Prompts.h"
#include "wutils/SlaveEdit.h"
#include "wutils/gui/AboutBox.h"
#include "wutils/gui/ExActn.h"
#include "wutils/gui/FixForm.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/HelpForm.h"
#include "wutils/gui/MDIChildForm.h"
#include "wutils/gui/QuantumSpin.h"
#include "wutils/gui/RecentMenu.h"
#include "wutils/gui/WCompat.h"

std::function<bool(const std::string&, const std::string&)> TMainForm::Starter =
    [](const std::string& command, const std::string& argument) {
      return Detach::Detach1(command, argument);
    };
// Empty until another window installs a handler, so MRUFileListMRUItemClick tests it before
// calling.
std::function<bool(const std::string&)> TMainForm::OpenOtherFile;

namespace {

const char* const kBusyMessage =
    "A calculation is in progress: wait for it to end, or abort it in the progress window, first";

// The importer rows of the Import submenu: item, format row, default
// extension, filter entry.
struct TImporterRow {
  const char* Item;
  const char* Format;
  const char* DefaultExt;
  int32_t FilterIndex;
};
// FilterIndex counts the entries of kImportFilter from 1: SpecView's 3 is the third text and
// pattern pair. An entry inserted into that filter shifts the numbers of those after it. HITRAN
// shares entry 2 with SPCAT/SPFIT because both use .par.
constexpr TImporterRow kImporters[] = {
    {"OldOrvanteItem", "Old Orvante", ".dat", 1}, {"OldVexaItem", "Vexa", ".dat", 1},
    {"CALPGMfileItem", "SPCAT/SPFIT", ".par", 2}, {"HitranFileItem", "HITRAN", ".par", 2},
    {"SpecViewfileItem", "SpecView", ".svw", 3},  {"JB95FileItem", "JB95", ".jbw", 4},
    {"STROTABFileItem", "STROTAB", ".sta", 5},    {"LmatrixImportITEM", "l matrix", ".out", 6},
    {"VIBCAImportItem", "VIBCA", ".vib", 7},      {"ExoMolFileItem", "ExoMol", ".states", 8}};

// Text and pattern alternate between the bars. The HITRAN importer replaces the words "SPCAT/SPFIT
// Files" in this string, so a change of that wording must be made there as well.
const char* const kImportFilter =
    "Data Files (*.dat)|*.dat|SPCAT/SPFIT Files (*.par;*.var)|*.par;*.var|SpecView Files "
    "(*.svw)|*.svw|JB95 Files (*.in;*.jbw)|*.in;*.jbw|STROTAB files (*.sta)|*.sta|Output Files "
    "(*.out;*.xml;*.log)|*.out;*.xml;*.log|VIBCA files (*.vib)|*.vib|ExoMol Files "
    "(*.states)|*.states|ORVANTE files (*.ovt)|*.ovt|All Files (*.*)|*.*;*";

// The New items and the sample each adds.
struct TNewRow {
  const char* Item;
  const char* Sample;
  bool Microwave;
};
// Sample is a key of MainFormSamples::Samples(). Two items may share one sample and differ only in
// the Microwave flag, as the two "Linear" rows do. A key that is not in the map gives a menu item
// that reports "Not Yet Implemented".
constexpr TNewRow kNewItems[] = {{"NewLinearMoleculeItem", "Linear", false},
                                 {"AsymmetricTopItem", "AsymmetricTop", false},
                                 {"SymmetricTopItem", "SymmetricTop", false},
                                 {"VibrationalSpectrumItem", "Vibrating", false},
                                 {"LinearMicrowaveItem", "Linear", true},
                                 {"AsymmetricTopMicrowaveItem", "AsymmetricTop", true},
                                 {"SymmetricTopMicrowaveItem", "SymmetricTop", true}};

// Commands that never touch the model stay enabled while a calculation runs.
const char* const kAlwaysEnabled[] = {"ExitItem",         "AnotherItem",
                                      "AboutItem",        "LogItem",
                                      "MagnifyPlotItem",  "ShrinkplotItem",
                                      "ResetZoomItem",    "MergeItem",
                                      "ConstantsItem",    "CopyPictureItem",
                                      "CopyTopPlotItem",  "PrintItem",
                                      "PrintSetupItem",   "ExportPlotItem",
                                      "TopPlotItem",      "TimingItem",
                                      "IndexItem",        "SearchItem",
                                      "ProceduresItem",   "UsingHelpItem",
                                      "WhatIsItem",       "DumpItem",
                                      "ClearLogItem",     "ArrangeFormsItem",
                                      "WindowsonTopItem", "AllWindowsOnTaskBarItem"};

// The units set for simulation 0, or cm1 when there is no mixture yet, so that overlay data can be
// loaded before any project exists.
TResonanceUnits PlotUnits(TMainDocument& doc) {
  TMixture* m = doc.Mixture();
  return m ? m->GetSimulation(0)->GetUnits(TSimulation::sPlotUnits) : TResonanceUnits::cm1;
}

} // namespace

namespace MainFormSamples {
// File > New's ready-made models by kind; a test can put its own in place.
std::map<std::string, TSampleProc>& Samples() {
  // A local static is built at the first call, so RegisterSample works even when it is called
  // during the start-up of another source file.
  static std::map<std::string, TSampleProc> samples{
      {"Linear", &SampleMols::AddSampleLinearMolecule},
      {"AsymmetricTop", &SampleMols::AddSampleAsymmetricTop},
      {"SymmetricTop", &SampleMols::AddSampleSymmetricTop},
      {"Vibrating", &SampleMols::AddSampleVibratingMolecule}};
  return samples;
}
} // namespace MainFormSamples

void TMainForm::RegisterSample(const std::string& kind, TSampleProc sample) {
  // Replaces the entry of that kind or adds a new one. The New items look the kind up when
  // clicked, so a change here takes effect without rebuilding the menus. A null sample stays in
  // the map and is treated there like a missing one.
  MainFormSamples::Samples()[kind] = std::move(sample);
}

TMainForm::TMainForm(TMainDocument& document, QWidget* parent)
    : TPlotForm(parent), m_document(document) {
  setObjectName(QStringLiteral("MainForm"));
  SetTag(0);
  // The main window is not freed by closing: its owner ends the program.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(QString::fromStdString(document.Caption));
  setWindowFlags(Qt::Window);
  setAcceptDrops(true);
  SettingsForm::Register(this, true);
  PlotForm::SetHost(this);

  OpenDialog = {"Open",
                "Orvante Files (*.ovt; *.ovr)|*.ovt;*.ovr|Orvante Data Files (*.ovt)|*.ovt|"
                "Orvante Overlay Files (*.ovr)|*.ovr|All Files|*.*;*",
                {".ovt", 1, true, false}};
  SaveDialog = {"Save As", "Orvante Data Files (*.ovt)|*.ovt|*.ovt", {".ovt", 1, false, true}};
  ImportDialog = {"Import", kImportFilter, {".dat", 1, false, false}};

  m_menuBar = new QMenuBar(this);
  m_menuBar->setObjectName(QStringLiteral("MainMenu"));
  FormLayout()->setMenuBar(m_menuBar);
  // Needs m_menuBar in place. AdjustMainMenu below comes after it because it works on the filled
  // bar.
  BuildMenus();

  WCompat::SetMainForm(this);
  // Help > About shows the program's version record in the about box.
  AboutBox::Install();
  WCompat::AdjustMainMenu(m_menuBar);
  auto* help = new TSingleHTMLHelpDatabase("Orvante/", HelpFolder().toStdString(), this);
  // This program has no help site: without the pages the user is told
  // where they were looked for.
  help->SetViewer([](const QUrl& page) {
    // The folder is looked up again for each page request, so help pages put in place while the
    // program runs are found.
    const QString folder = HelpFolder();
    if (QFileInfo::exists(folder + QStringLiteral("/index.htm"))) {
      QDesktopServices::openUrl(page);
      return;
    }
    const QDir program(QCoreApplication::applicationDirPath());
    Prompts::Current().Inform(
        "No help pages were found: looked in " +
        QDir::cleanPath(program.absoluteFilePath(QStringLiteral("Help"))).toStdString() + ", " +
        QDir::cleanPath(program.absoluteFilePath(QStringLiteral("../Help"))).toStdString() +
        " and " + folder.toStdString());
  });
  new THelpBinding(this);
  // As designed, but wide enough for the whole toolbar: its edit boxes
  // would start in its overflow. (The window system keeps it on a screen
  // too small for it.)
  const QFontMetrics fm(font());
  ToolBar()->ensurePolished();
  // The wider of the two widths wins. With an average character of 7 pixels the design width is
  // 145 * 7 = 1015, so a toolbar that asks for 1100 makes the window 1100 wide. The height is 34
  // text lines whatever the toolbar needs.
  resize(std::max(fm.averageCharWidth() * 145, ToolBar()->sizeHint().width()), fm.height() * 34);

  // Binds the window to a mixture that exists already. One that arrives later is bound in
  // MNodeChange, on mnNewBaseNode.
  if (TMixture* m = document.Mixture()) SetSimulation(m->GetSimulation(0));
  // Without a mixture the global format is set to its own current value, which leaves it as it
  // was.
  QuantumSpin::SetGlobalQuantumNumberFormat(document.Mixture()
                                                ? document.Mixture()->GetQuantumNumberFormat()
                                                : QuantumSpin::GlobalQuantumNumberFormat());
  TakeDesignSnapshot();
}

TMainForm::~TMainForm() {
  // No request may reach a window that goes.
  MainIPC::Stop(this);
  // The host and main form registrations are withdrawn only if they still name this window, so
  // that a window registered since keeps its place.
  if (PlotForm::Host() == this) PlotForm::SetHost(nullptr);
  // The handler captures this window while the list belongs to the document, so it must be taken
  // out before the window is gone.
  m_document.RecentFiles.OnClick = nullptr;
  // Created without a parent, so Qt does not free it with the window.
  delete m_recentMenu;
  m_recentMenu = nullptr;
  if (WCompat::MainForm() == this) WCompat::SetMainForm(nullptr);
  WCompat::UnregisterForm(this);
}

QMenu* TMainForm::FileMenu() const {
  return MainMenus::Menu(m_menuBar, "FileMenu");
}

QMenu* TMainForm::HelpMenu() const {
  return MainMenus::Menu(m_menuBar, "HelpMenu");
}

QAction* TMainForm::Item(const std::string& name) const {
  return MainMenus::Item(m_menuBar, name);
}

// Tries the two places relative to the program's own folder, not the current one. For a program in
// /opt/app/bin the second candidate is /opt/app/Help. If neither exists, the result is "Help"
// under the current directory, which need not exist, so a caller has to check it.
QString TMainForm::HelpFolder() {
  const QDir program(QCoreApplication::applicationDirPath());
  for (const QString& candidate : {QStringLiteral("Help"), QStringLiteral("../Help")})
    if (program.exists(candidate)) return QDir::cleanPath(program.absoluteFilePath(candidate));
  return QDir(QStringLiteral("Help")).absolutePath();
}

// ---------------------------------------------------------------------------
// Menus

void TMainForm::BuildMenus() {
  // Must come first: the Connect functions, the edit actions and the gate list below all look up
  // what this call creates.
  MainMenus::Build(m_menuBar, *this);
  ConnectFileMenu();
  ConnectDisplayMenus();
  ConnectCommands();
  auto connect = [this](const char* name, std::function<void()> f) {
    MainMenus::Connect(
        m_menuBar, name, [f](TMainForm&, QAction*) { f(); }, *this);
  };
  connect("AboutItem", [this] { About(); });
  // The Edit menu holds the edit actions themselves: they follow the focused
  // control, and their shortcuts work while it has the focus.
  if (QMenu* edit = MainMenus::Menu(m_menuBar, "EditMenu")) {
    ExCopy = new TExCopy(this);
    ExCopy->setObjectName("CopyItem");
    ExPaste = new TExPaste(this);
    ExPaste->setObjectName("PasteItem");
    // Before the menu's own rows.
    QAction* first = edit->actions().isEmpty() ? nullptr : edit->actions().front();
    // Both actions are inserted before the same row, which keeps Copy above Paste. In an empty
    // menu first is null, and Qt then appends them in the same order. Adding them to the window
    // too makes the shortcuts independent of the menu.
    for (QAction* a : {static_cast<QAction*>(ExCopy), static_cast<QAction*>(ExPaste)}) {
      a->setShortcut(WCompat::AdjustShortcut(a->shortcut()));
      edit->insertAction(first, a);
      addAction(a);
    }
  }
  // Hidden, yet reachable by its shortcut: out of the menu, kept on the window.
  if (QAction* arrangement = Item("SaveArrangementItem"))
    for (QObject* o : arrangement->associatedObjects())
      if (auto* menu = qobject_cast<QMenu*>(o)) menu->removeAction(arrangement);
  // Hidden, reachable by their shortcuts.
  for (const char* hidden : {"DumpItem", "WhatIsItem"})
    if (QAction* a = Item(hidden))
      for (QObject* o : a->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(o)) menu->removeAction(a);
  // Every command is gated unless it never touches the model.
  for (QAction* a : m_menuBar->findChildren<QAction*>()) {
    // Actions that open a submenu, separators and unnamed actions are left out, so a submenu can
    // still be opened while a calculation runs even when the items inside it are disabled.
    if (a->menu() || a->isSeparator() || a->objectName().isEmpty()) continue;
    const std::string name = a->objectName().toStdString();
    if (std::none_of(std::begin(kAlwaysEnabled), std::end(kAlwaysEnabled),
                     [&](const char* n) { return name == n; }))
      m_modelChanging.push_back(a);
  }
  MainMenus::UpdateMenuVisibility(m_menuBar);
}

// Keeps an item's check and a document flag equal. The flag gives the first state; after that the
// check writes to the flag. Code that sets the flag directly does not move the check.
void TMainForm::MirrorDocumentChecks(
    std::initializer_list<std::pair<const char*, bool TMainDocument::*>> checks) {
  for (const auto& [name, flag] : checks) {
    QAction* a = Item(name);
    // Set before toggled is connected, so taking over the flag's value does not write it back to
    // the document.
    a->setChecked(m_document.*flag);
    // A C++17 lambda cannot capture a structured binding by its name, so the member pointer is
    // copied to an ordinary variable first.
    auto member = flag;
    MainMenus::Connect(
        m_menuBar, name,
        [member](TMainForm& form, QAction* item) { form.m_document.*member = item->isChecked(); },
        *this);
    // A restored setting changes the check without a click.
    QObject::connect(a, &QAction::toggled, this,
                     [this, member](bool on) { m_document.*member = on; });
  }
}

void TMainForm::ConnectFileMenu() {
  using MainMenus::Connect;
  auto on = [this](const char* name, std::function<void()> f) {
    Connect(
        m_menuBar, name, [f](TMainForm&, QAction*) { f(); }, *this);
  };
  on("EmptyMixtureItem", [this] { m_document.EmptyMixtureItemClick(); });
  for (const TNewRow& row : kNewItems) {
    const std::string sample = row.Sample;
    const bool microwave = row.Microwave;
    // The map is searched at the click rather than here, so a sample registered after the menus
    // were built is still used.
    on(row.Item, [this, sample, microwave] {
      auto it = MainFormSamples::Samples().find(sample);
      // Before anything changes: the sample models come with their own work.
      if (it == MainFormSamples::Samples().end() || !it->second)
        throw EReportException("Not Yet Implemented");
      m_document.AddSampleMixture(it->second, microwave);
    });
  }
  on("OpenItem", [this] { OpenItemClick(); });
  on("SaveItem", [this] { SaveItemClick(); });
  on("SaveAsItem", [this] { SaveAsItemClick(); });
  on("MergeFileItem", [this] { MergeFileItemClick(); });
  for (const TImporterRow& row : kImporters) {
    const TImporterRow r = row;
    on(r.Item, [this, r] {
      // The importer items share one ImportDialog, so extension, index and filter are all set
      // again at each click. Otherwise the "HITRAN Files" label would still be there for the next
      // SPCAT/SPFIT import.
      ImportDialog.Options.DefaultExt = r.DefaultExt;
      ImportDialog.Options.FilterIndex = r.FilterIndex;
      // The second entry names the format chosen.
      ImportDialog.Filter = kImportFilter;
      if (std::string(r.Format) == "HITRAN")
        ImportDialog.Filter =
            StringReplaceAll(ImportDialog.Filter, "SPCAT/SPFIT Files", "HITRAN Files");
      ImportFile(&FileTypes::Format(r.Format), false);
    });
  }
  on("AnotherItem", [this] { AnotherItemClick(); });
  on("SaveArrangementItem", [this] { SaveArrangementItemClick(); });
  on("ExitItem", [this] { ExitItemClick(); });
  for (const char* name :
       {"TextSize400Item", "TextSize250Item", "TextSize200Item", "TextSize150Item",
        "TextSize125Item", "TextSize100Item", "TextSize75Item"})
    Connect(
        m_menuBar, name,
        [](TMainForm&, QAction* item) {
          FixForm::ChangeApplicationScale(item->property("orvanteTag").toInt());
        },
        *this);
  if (QAction* a = Item("TextSize100Item")) a->setChecked(true);

  // The five checks mirror the document's flags; the platform toggles them.
  MirrorDocumentChecks({{"MergeItem", &TMainDocument::MergeItem},
                        {"SavePositionsItem", &TMainDocument::SavePositionsItem},
                        {"SaveSettingsItem", &TMainDocument::SaveSettingsItem},
                        {"LoadPositionsItem", &TMainDocument::LoadPositionsItem},
                        {"LoadSettingsItem", &TMainDocument::LoadSettingsItem}});

  // The recent files follow the separator above "E&xit".
  m_recentMenu = new TRecentMenu(m_document.RecentFiles, nullptr);
  m_recentMenu->OnGetDisplayName = [this](const std::string& f, std::string& d) {
    MRUFileListGetDisplayName(f, d);
  };
  // Refers to this window from the document's list; the destructor clears it.
  m_document.RecentFiles.OnClick = [this](const std::string& name) {
    MRUFileListMRUItemClick(name);
  };
  m_recentMenu->SetAddAfter(Item("RecentSeparator"));
}

// Ignores null and an item that is listed already. The new item is first enabled or disabled at
// the next UpdateActions. The list holds plain pointers, so an item added here must live as long
// as the window goes on updating.
void TMainForm::AddModelChangingItem(QAction* item) {
  if (item &&
      std::find(m_modelChanging.begin(), m_modelChanging.end(), item) == m_modelChanging.end())
    m_modelChanging.push_back(item);
}

void TMainForm::About() {
  ProjAbout::Program().Execute(Global::VersionInfo());
}

// ---------------------------------------------------------------------------
// Files

bool TMainForm::Busy() const {
  // Returns silently when nothing runs. Otherwise the user has been told by the time true is
  // returned, so a caller just stops and adds no message of its own.
  if (!Global::CalculationInProgress()) return false;
  Prompts::Current().Inform(kBusyMessage);
  return true;
}

void TMainForm::OpenFiles(const QStringList& files) {
  if (Busy()) return;
  GuiCommand::Run([&] {
    // Before the question about unsaved changes: a name that is not there
    // must not cost the project its changed mark.
    for (const QString& f : files) {
      // With an error code exists() reports a failure as false instead of throwing, so a path that
      // cannot be examined counts as missing. One missing name stops the whole list: of three
      // files with the second absent, none is opened.
      std::error_code error;
      if (!std::filesystem::exists(f.toStdString(), error))
        throw EReportException(f.toStdString() + " does not exist");
    }
    FormDropFiles(files);
  });
}

void TMainForm::OpenItemClick() {
  // The question about unsaved changes comes before the dialog, so a user who declines is not made
  // to choose a file first.
  if (!m_document.OKToChange(true, true)) return;
  std::vector<std::string> files;
  // Offers the current project's file as the starting choice.
  if (!m_document.FileName.empty()) files.push_back(m_document.FileName);
  if (!Prompts::Current().ChooseOpenFiles(OpenDialog.Title, OpenDialog.Filter, OpenDialog.Options,
                                          files))
    return;
  QStringList list;
  for (const std::string& f : files)
    list << QString::fromStdString(f);
  OpenFiles(list);
}

void TMainForm::MergeFileItemClick() {
  TFileDialogOptions options = OpenDialog.Options;
  std::vector<std::string> files;
  if (!Prompts::Current().ChooseOpenFiles("Merge File", OpenDialog.Filter, options, files)) return;
  // The units are read again for each file, so a file is loaded with those in force after the one
  // before it.
  for (const std::string& f : files)
    Global::LoadGeneralFile(f, true, true, PlotUnits(m_document));
}

void TMainForm::SaveItemClick() {
  // A project without a name goes through Save As, which also does nothing when there is no
  // mixture.
  if (m_document.FileName.empty())
    SaveAsItemClick();
  else
    m_document.SaveMixtureTo(m_document.FileName);
}

void TMainForm::SaveAsItemClick() {
  if (!m_document.Mixture()) return;
  std::string name = m_document.FileName;
  if (!Prompts::Current().ChooseSaveFileAs(SaveDialog.Title, SaveDialog.Filter, SaveDialog.Options,
                                           name))
    return;
  // In any letter case: the file typing reads ".OVR" as an overlay, so a
  // project saved so could never be opened again.
  if (FileTypes::Extension(name) == ".ovr")
    throw EReportException(".ovr files are used to save overlaid spectral data; please use Save "
                           "Overlay menu item for these");
  // Saving comes before naming: if the save throws, the document keeps its old name and a later
  // Save does not go to a file that was never written.
  m_document.SaveMixtureTo(name);
  m_document.SetName(name);
}

// Merging keeps the present model and so skips the close question. Replacing it asks first, then
// shows the dialog, then imports the first file chosen. If the dialog is cancelled or the import
// throws, the changed mark the project had before the question is put back.
void TMainForm::ImportFile(TMixtureReader importer, bool merge) {
  const bool merging = merge || m_document.MergeItem;
  TMixture* before = m_document.Mixture();
  // Read before FormCloseQuery, because the answer to its question can clear the mark.
  const bool changed = before && before->Modified();
  if (!merging && !FormCloseQuery()) return;
  try {
    std::vector<std::string> files;
    if (!Prompts::Current().ChooseOpenFiles(ImportDialog.Title, ImportDialog.Filter,
                                            ImportDialog.Options, files) ||
        files.empty()) {
      // The pointers are compared before anything is called on before: if the document has another
      // mixture by now, the old one may no longer exist.
      if (changed && m_document.Mixture() == before) before->SetThisModified(true);
      return;
    }
    m_document.ImportFile(importer, files.front(), merging);
  } catch (...) {
    // The changes were given up for a model that did not come.
    if (changed && m_document.Mixture() == before) before->SetThisModified(true);
    throw;
  }
}

// Shortens the path in a recent file's menu text and keeps what stands before the first blank.
// With /home/u/work as current directory, "1 /home/u/work/a.ovt" becomes "1 a.ovt", and
// /home/u/data/b.ovt is shown as "1 ../data/b.ovt". A text ending in '>' is no path but an entry
// such as "<... Calibration>", and stays unchanged.
void TMainForm::MRUFileListGetDisplayName(const std::string& fileName,
                                          std::string& displayName) const {
  if (!displayName.empty() && displayName.back() == '>') return;
  const size_t blank = displayName.find(' ');
  std::string prefix =
      blank == std::string::npos ? std::string() : displayName.substr(0, blank + 1);
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  std::string shown = fileName;
  // If the current directory cannot be read, the full file name is shown.
  if (!ec) {
    const std::string base = cwd.string() + "/";
    if (shown.rfind(base, 0) == 0) {
      shown = shown.substr(base.size());
    } else {
      // Works on the text of the paths alone, without touching the disk. The result is empty when
      // no relative form exists, as for a relative name against an absolute directory; the name is
      // then shown as it is.
      const std::filesystem::path rel = std::filesystem::path(fileName).lexically_relative(cwd);
      if (!rel.empty() && std::filesystem::path(fileName).is_absolute()) shown = rel.string();
    }
  }
  displayName = prefix + shown;
}

void TMainForm::MRUFileListMRUItemClick(const std::string& name) {
  if (name.empty()) return;
  if (Busy()) return;
  std::error_code ec;
  // Real files are tried first, so the '<' form is considered only for a name that is no regular
  // file. A calibration entry is matched by rebuilding its name from the menu: an item whose
  // stripped text is "Neon" answers to "<Neon Calibration>". An entry that matches no item is
  // reported as a missing file.
  if (!std::filesystem::is_regular_file(name, ec)) {
    if (name.front() == '<')
      if (QMenu* calibration = MainMenus::Menu(m_menuBar, "CalibrationItem"))
        for (QAction* a : calibration->actions())
          if (name == "<" + UCompat::StripHotKey(a->text().toStdString()) + " Calibration>") {
            a->trigger();
            return;
          }
    throw EReportException(name + " does not exist");
  }
  // A file taken by the other window ends the command here, without a replot, since this document
  // has not changed.
  if (OpenOtherFile && OpenOtherFile(name)) return;
  // A project file can replace the model and therefore needs the question about unsaved changes.
  // Other kinds are loaded without it.
  if (FileTypes::Extension(name) == ".ovt") {
    if (m_document.OKToChange(true, false)) m_document.LoadFile(name, m_document.MergeItem);
  } else {
    m_document.LoadGeneralFile(name, m_document.MergeItem, false, PlotUnits(m_document));
  }
  // Fetched after loading, because the load may have put another mixture in place. Without a
  // mixture or any species the plot ranges are recomputed; otherwise the present ranges are kept.
  TMixture* m = m_document.Mixture();
  Global::ConsiderReplot(!m || m->NSpecies == 0, true);
}

void TMainForm::AnotherItemClick() {
  if (Starter) Starter(Detach::ApplicationExecutable(), "");
}

void TMainForm::SaveArrangementItemClick() {
  Global::BeginGlobalUpdate();
  // The destructor closes the update on every way out, so a settings form that throws cannot leave
  // the global update open.
  struct TEnd {
    ~TEnd() { Global::EndGlobalUpdate(false); }
  } end;
  SettingsForm::ForAllSettingsForms(
      [](TSettingsForm* f, void* data) { return f->ShowInMixture(data); }, nullptr);
}

// ---------------------------------------------------------------------------
// Idle update, changes, closing

void TMainForm::UpdateActions() {
  TPlotForm::UpdateActions();
  // Read once, so that all items get the same state in one pass. While a calculation runs, the
  // timer below asks for another pass after 100 ms, and so on until it has ended.
  const bool busy = Global::CalculationInProgress();
  for (QAction* a : m_modelChanging)
    a->setEnabled(!busy);
  // The gate opens again at the first idle update after the calculation.
  if (busy) QTimer::singleShot(100, this, [this] { RequestUpdateActions(); });
  if (isVisible() && m_document.ShowLogPending) {
    // Cleared before the log form is shown, so an update that runs meanwhile does not show it a
    // second time. Until this window is visible the request simply waits.
    m_document.ShowLogPending = false;
    Global::ReshowLogForm();
  }
  MainIPC::Idle(*this);
}

void TMainForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t index) {
  TPlotForm::MNodeChange(node, change, index);
  TMixture* mixture = m_document.Mixture();
  TMNode* overlays = Global::GlobalOverlays();
  // Climbs to the top of the node's tree and ignores trees other than the project's and the global
  // overlays. A null node skips this test and reaches the switch.
  if (node) {
    TMNode* root = node;
    while (root->Owner())
      root = root->Owner();
    if (root != mixture && root != overlays) return;
  }
  switch (change) {
  case TMNodeChange::mnDestroy:
    // Any destroyed node but the mixture itself clears the undo list, one among the overlays
    // included. When the mixture is the node being destroyed, nothing more is called on it.
    if (mixture && node != mixture) mixture->ClearUndo();
    if (node != mixture) Obs::ClearObservations();
    break;
  case TMNodeChange::mnPropNameChange:
    if (mixture) mixture->ClearUndo();
    break;
  case TMNodeChange::mnSettingChange:
    if (node && node == mixture && index == TMixture::sQuantumNumberFormat)
      QuantumSpin::SetGlobalQuantumNumberFormat(mixture->GetQuantumNumberFormat());
    break;
  case TMNodeChange::mnNewBaseNode:
    // SetSimulation comes before UpdateToolbar, which shows the values of the first simulation.
    if (node && node == mixture) {
      SetSimulation(mixture->GetSimulation(0));
      QuantumSpin::SetGlobalQuantumNumberFormat(mixture->GetQuantumNumberFormat());
      UpdateToolbar();
    }
    break;
  default:
    break;
  }
  // Parameters and settings are numbered separately: parameter 8 updates the toolbar, parameter 9
  // does not, but setting 9 does. The limits must follow the numbering in the simulation if
  // entries are inserted there.
  if (node && node == Simulation() &&
      ((change == TMNodeChange::mnParameterChange && index >= 5 && index <= 8) ||
       (change == TMNodeChange::mnSettingChange && index >= 9 && index <= 12)))
    UpdateToolbar();
}

bool TMainForm::FormCloseQuery() {
  // The refusals come before the question, so the user is not asked about unsaved changes when the
  // window cannot close anyway.
  if (Busy()) return false;
  // The wait for the editors' replies runs inside this window's commands.
  if (SlaveEdit::Waiting()) return false;
  return m_document.OKToChange(true, true);
}

void TMainForm::showEvent(QShowEvent* event) {
  TPlotForm::showEvent(event);
  // Spontaneous events come from the window system, as when a minimised window is restored. They
  // must not repeat the set-up below.
  if (event->spontaneous()) return;
  MainIPC::Start(*this);
  if (!Positioned) HelpForm::ArrangeWindow(this, WCompat::ScreenAreaFor(this));
  Positioned = true;
  AddThreadItems();
  if (m_document.ReplotOnShow) {
    // Cleared first, so that showing the window again does not replot again.
    m_document.ReplotOnShow = false;
    GuiCommand::Run([this] {
      TMixture* m = m_document.Mixture();
      ConsiderReplot(!m || m->NSpecies == 0, true);
      // A project that never had a range shows its whole spectrum, as a new
      // sample does: 0 to the default end squeezes every line to the left.
      if (m && m->NSpecies > 0 && m->GetSimulation(0)->GetParameter(TSimulation::pFmin) == 0) {
        // Finding the range is no change of the project.
        const bool modified = m->Modified();
        AllButtonClick();
        // The mark is reset only if the project was unmodified before and is still the same
        // mixture; m is compared before it is used.
        if (!modified && m_document.Mixture() == m) m->SetThisModified(false);
      }
    });
  }
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Stays false unless both questions are answered with yes, so a command that breaks off leaves
  // the window open. When a table window refuses, the main question is not asked at all.
  bool ok = false;
  // The table windows are asked first, each in turn.
  GuiCommand::Run([&] { ok = MDIChildForm::CloseQueryChildren() && FormCloseQuery(); });
  if (!ok) {
    event->ignore();
    return;
  }
  TPlotForm::closeEvent(event);
  // Set after the base class has handled the event, so its handler cannot leave the event ignored
  // while the program quits.
  event->accept();
  // The program ends with its main window, whatever else is open.
  QCoreApplication::quit();
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
  // The main window is no dialog: Escape does not close it.
  if (event->key() == Qt::Key_Escape) {
    event->ignore();
    return;
  }
  TPlotForm::keyPressEvent(event);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  // Accepts any URLs at this stage; dropEvent picks out the local files. A dragged web link is
  // therefore let in, but dropping it opens nothing.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  QStringList files;
  // The order of the drop is kept, and it matters: OpenFiles lets the first file replace the
  // project and merges the others.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  if (files.isEmpty()) return;
  event->acceptProposedAction();
  OpenFiles(files);
}
