// The main window's commands over the overlays, the peaks, the clipboard,
// the calculator, the two plot panes (copy, print, export), the exports to
// files, the Threads submenu, the arrangement of the windows, the View
// utilities and the Help menu. What they do to the project is the
// document's (Main.h); here are the menus, dialogs and windows around it.
#include "orvante/gui/MainCommands.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "lutils/ExpPlotLoader.h"
#include "orvante/app/Main.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/OVWork.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/gui/AutoFitFrm.h"
#include "orvante/gui/LineExportOptions.h"
#include "orvante/gui/LogUnit.h"
#include "orvante/gui/MainForm.h"
#include "orvante/gui/MainMenus.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/CalSource.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "utils/Sysinfo.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"
#include "wutils/gui/FixForm.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/HelpForm.h"
#include "wutils/gui/PrintPrev.h"
#include "wutils/gui/ProfileForm.h"
#include "wutils/gui/Split.h"
#include "wutils/gui/WCompat.h"

namespace MainCommands {
// Called when the Threads submenu is filled, and that happens once, so a replacement must be in
// place before the submenu is first filled; a later one changes nothing.
std::function<int32_t()> Processors = [] { return Sysinfo::NCPUs(); };
} // namespace MainCommands

namespace {

using S = TSimulation;

const char* const kExportLineListFilter =
    "Output File (*.out)|*.out|CSV (Comma Delimited) (*.csv)|*.csv|Tab delimited text "
    "(*.txt)|*.txt|Binary File (*.bin)|*.bin|All Files|*.*;*";

// Without a simulation there are no plot units to ask for, and overlays are then taken in cm1.
TResonanceUnits PlotUnitsOf(TSimulation* sim) {
  return sim ? sim->GetUnits(S::sPlotUnits) : TResonanceUnits::cm1;
}

// No model at all counts the same as a model without species. The callers pass the result as the
// new-limits argument of ConsiderReplot: with nothing simulated there is no range worth keeping,
// so the range is searched again, while with a species present the user's range stays.
bool NoSpecies(TMainDocument& doc) {
  return !doc.Mixture() || doc.Mixture()->NSpecies == 0;
}

void ShowHelpKeyword(const char* keyword) {
  if (TSingleHTMLHelpDatabase* help = TSingleHTMLHelpDatabase::Instance())
    help->ShowKeyword(keyword);
}

} // namespace

// Binds the menu rows to their handlers by object name, so a renamed row loses its command. The
// handlers run long after this method has returned: they capture the window and copies of the
// local helpers, never references to locals.
void TMainForm::ConnectCommands() {
  using MainMenus::Connect;
  // Wraps a handler without arguments into the form Connect takes; the rows that need the clicked
  // item itself, such as the calibration sources, call Connect directly.
  auto on = [this](const char* name, std::function<void()> f) {
    Connect(
        m_menuBar, name, [f](TMainForm&, QAction*) { f(); }, *this);
  };

  // ---- File
  OpenOverlayDialog = {"Load Overlay", "", {".dat", 2, true, false}};
  on("LoadOverlayItem", [this] { LoadOverlayItemClick(true); });
  on("AddOverlayItem", [this] { LoadOverlayItemClick(false); });
  on("BinaryFileItem", [this] { BinaryFileItemClick(); });
  on("PrintItem", [this] { G()->PrintPreview(); });
  on("PrintSetupItem", [this] {
    TGraphPrintPreview preview(this);
    preview.Graph = G();
    preview.PrintSetup();
  });
  // The calibration sources, one item each; the same handler for all.
  if (QMenu* calibration = MainMenus::Menu(m_menuBar, "CalibrationItem")) {
    std::vector<TCalibrationMenuEntry> entries;
    CalSource::StuffCalibrationMenu(entries);
    for (const TCalibrationMenuEntry& e : entries) {
      auto* a = calibration->addAction(QString::fromStdString(e.Caption));
      // The object name is set before Connect is called because Connect is given that name, not
      // the action. The tag makes it differ from source to source, as in CalibrationSource3 for
      // tag 3.
      a->setObjectName(QStringLiteral("CalibrationSource%1").arg(e.Tag));
      a->setToolTip(QString::fromStdString(e.Hint));
      a->setStatusTip(QString::fromStdString(e.Hint));
      Connect(
          m_menuBar, a->objectName().toStdString(),
          [](TMainForm& form, QAction* item) {
            // The handler captures nothing and takes the source's name from the text of the
            // clicked item. The caption is therefore more than display text: a changed caption
            // changes the overlay name handed to the document.
            const std::string name = UCompat::StripHotKey(item->text().toStdString());
            form.Document().AddOverlay("<" + name + " Calibration>", true, TResonanceUnits::cm1);
            form.ConsiderReplot(false, false);
          },
          *this);
      // A new overlay changes the model, so these items wait behind the same busy gate as the
      // Threads submenu.
      AddModelChangingItem(a);
    }
  }

  // ---- Export
  if (QMenu* exportMenu = MainMenus::Menu(m_menuBar, "ExportItem"))
    connect(exportMenu, &QMenu::aboutToShow, this, [this] { EditMenuClick(); });
  on("ExportLineListItem", [this] { ExportLineListItemClick(); });
  on("ExportPlotItem", [this] { G()->ExecuteExport(); });
  on("TopPlotItem", [this] { OC()->ExecuteExport(); });
  // Works on a copy of the Open dialog's options, so that allowing several files here doesn't
  // carry over to the ordinary Open command. The result is true only when the dialog was accepted
  // with at least one file, and the two callers need no further check.
  auto targets = [this](const char* title, std::vector<std::string>& files) {
    TFileDialogOptions options = OpenDialog.Options;
    options.Multiple = true;
    return Prompts::Current().ChooseOpenFiles(title, OpenDialog.Filter, options, files) &&
           !files.empty();
  };
  on("AllToItem", [this, targets] {
    std::vector<std::string> files;
    if (targets("All To", files)) m_document.ExportAllTo(files);
  });
  on("ConstantsToItem", [this, targets] {
    std::vector<std::string> files;
    if (targets("Constants To", files)) m_document.ExportConstantsTo(files);
  });

  // ---- Edit
  if (QMenu* edit = MainMenus::Menu(m_menuBar, "EditMenu"))
    connect(edit, &QMenu::aboutToShow, this, [this] { EditMenuClick(); });
  on("CopyPictureItem", [this] { G()->CopyToClipboard(); });
  on("CopyTopPlotItem", [this] { OC()->CopyToClipboard(); });
  on("PasteOverlay1Item", [this] { PasteOverlayItemClick(nullptr); });

  // ---- Overlays
  on("PasteOverlayItem", [this] { PasteOverlayItemClick(nullptr); });
  on("PasteAnotherItem", [this] { PasteAnotherItemClick(nullptr); });
  // Needs overlays and a selected area in the graph used last; if either is missing the command
  // does nothing.
  on("SelectRegionItem", [this] {
    TGraphD* g = LastGraph();
    double x1, y1, x2, y2;
    if (!m_document.Overlays() || !g || !g->AreaSelected() ||
        !g->GetSelectedMathArea(x1, y1, x2, y2))
      return;
    // The area may have been dragged in either direction, so its ends are put in order first: a
    // drag from 120 back to 100 selects 100 to 120. The vertical extent of the area plays no part.
    m_document.SelectRegion(std::min(x1, x2), std::max(x1, x2));
    ConsiderReplot(false, false);
  });
  on("ClearSelectionItem", [this] {
    if (!m_document.Overlays()) return;
    m_document.ClearSelection();
    ConsiderReplot(false, false);
  });
  on("InvertItem", [this] {
    m_document.InvertOverlays();
    ConsiderReplot(false, false);
  });
  // Redraws only when the document reports the overlays cleared; after a refusal the display is
  // still right as it is. ShowSimulation is called directly, so the plot is brought up to date
  // even with automatic replotting off.
  on("ClearOverlayItem", [this] {
    if (m_document.ClearOverlays(true)) ShowSimulation();
  });
  on("DeleteLastPeakItem", [this] {
    // LastPlot(true) passes over plots without peaks. If the plot used last has none, the deletion
    // goes to the last of the lower plots that has some.
    if (TMainDocument::DeleteLastPeak(LastPlot(true))) ConsiderReplot(false, false);
  });
  on("ClearAllPeaksItem", [this] {
    m_document.ClearAllPeaks();
    ConsiderReplot(false, false);
  });
  on("AutofitItem", [this] { AutoFitFrm::AutofitItemClick(m_document.Mixture()); });
  MirrorDocumentChecks(
      {{"PromptOnImportItem", &TMainDocument::PromptOnImportItem},
       {"DefaulttoArbitraryUnitsItem", &TMainDocument::DefaulttoArbitraryUnitsItem},
       {"UsePeakFitterItem", &TMainDocument::UsePeakFitterItem}});

  // ---- View
  on("ClearObservedItem", [this] {
    Obs::ClearObservations();
    ConsiderReplot(false, false);
  });
  on("CalculatorItem", [this] {
    std::string text = TMainDocument::CalculatorText();
    // The text starts as what the document offers and is edited in place. Cancelling leaves before
    // anything is calculated, and an empty message from the calculation opens no window.
    if (!Prompts::Current().AskText("Calculator", "Expression", text)) return;
    const std::string message = m_document.Calculate(text);
    if (!message.empty()) Global::ShowInfo(message);
  });
  on("ArrangeFormsItem", [this] { ArrangeFormsItemClick(); });
  on("AllWindowsOnTaskBarItem",
     [this] { FixForm::SetAllOnTaskBarMode(Item("AllWindowsOnTaskBarItem")->isChecked()); });
  // Read by the strip layout; the click only toggles it.
  on("WindowsonTopItem", [] {});
  Item("WindowsonTopItem")->setChecked(true);
  on("TimingItem", [] {
    Profile::WriteTimingInfo(Worker::Log());
    Worker::Log().Flush();
    TProfilerForm* f = ProfileForm::ProfilerForm();
    f->show();
    f->raise();
    f->activateWindow();
  });
  on("ClearLogItem", [] {
    if (TLogForm* log = LogUnit::LogForm()) log->ClearButtonClick();
  });
  on("ClearCacheItem", [this] { m_document.ClearCache(); });
  if (QMenu* threads = MainMenus::Menu(m_menuBar, "ThreadsItem")) {
    // Its items come at the first showing. Resizing the pool under a running calculation would pull
    // its workers away: the submenu waits behind the busy gate.
    AddModelChangingItem(threads->menuAction());
  }

  // ---- Help
  on("IndexItem", [] { ShowHelpKeyword("Index"); });
  on("SearchItem", [] { ShowHelpKeyword("aindex"); });
  on("ProceduresItem", [] { ShowHelpKeyword("Procedures"); });
  on("UsingHelpItem", [] { ShowHelpKeyword("Using Help"); });
  on("WhatIsItem", [] { WhatsThis::SetInHelp(true); });
  on("DumpItem", [] {});
}

// Runs each time the Edit or the Export menu opens, since both hold commands for the two panes. A
// pane's copy and export rows are enabled together: both panes' when the splitter shows both,
// otherwise by what the simulation is set to show. With no simulation and no split, all four are
// disabled.
void TMainForm::EditMenuClick() {
  TSimulation* sim = GetSimulation();
  // Both panes shown: the splitter between them is.
  const bool split = Split() && Split()->PaneVisible(G()) && Split()->PaneVisible(OC());
  const bool main = split || (sim && (sim->GetFlag(S::sShowSum) || sim->GetFlag(S::sShowParts)));
  const bool top = split || (sim && sim->TwoPlots());
  for (const char* name : {"CopyPictureItem", "ExportPlotItem"})
    if (QAction* a = Item(name)) a->setEnabled(main);
  for (const char* name : {"CopyTopPlotItem", "TopPlotItem"})
    if (QAction* a = Item(name)) a->setEnabled(top);
}

// ---------------------------------------------------------------------------
// Overlays and the clipboard

void TMainForm::LoadOverlayItemClick(bool withSender) {
  OpenOverlayDialog.Filter = "Data File (*.dat)|*.dat|Overlay File (*.ovr)|*.ovr|" +
                             ExpPlotLoader::PlotLoaderFilter() + "All Files (*.*)|" + "*";
  OpenOverlayDialog.Options.FilterIndex = 2;
  OpenOverlayDialog.Options.Multiple = true;
  std::vector<std::string> files;
  if (!Prompts::Current().ChooseOpenFiles(OpenOverlayDialog.Title, OpenOverlayDialog.Filter,
                                          OpenOverlayDialog.Options, files))
    return;
  const TResonanceUnits units = PlotUnitsOf(GetSimulation());
  // The second argument says whether the file joins the overlays already there. It is false only
  // for the first file of a Load with merging off: three files then give false, true, true, so the
  // later files don't push out the earlier ones. With Add, or with merging on, it is true for each
  // file.
  for (size_t i = 0; i < files.size(); ++i)
    m_document.AddOverlay(files[i], m_document.MergeItem || i > 0 || !withSender, units);
  // NoSpecies is asked after the files have been added, so it judges the document as it now
  // stands. An accepted dialog without files causes no replot.
  if (!files.empty()) ConsiderReplot(NoSpecies(m_document), true);
}

void TMainForm::BinaryFileItemClick() {
  // Replacing the overlays must not lose their changes unasked.
  if (!m_document.MergeItem && !m_document.OKToChange(false, true)) return;
  ImportDialog.Options.DefaultExt = ".dat";
  ImportDialog.Options.FilterIndex = 1;
  ImportDialog.Options.Multiple = false;
  std::vector<std::string> files;
  if (!Prompts::Current().ChooseOpenFiles(ImportDialog.Title, ImportDialog.Filter,
                                          ImportDialog.Options, files) ||
      files.empty())
    return;
  if (m_document.ImportBinaryFile(files.front(), PlotUnitsOf(GetSimulation())))
    ConsiderReplot(NoSpecies(m_document), true);
}

// Clears first and pastes second. When the user keeps the old overlays, the method leaves before
// the clipboard is touched, so the new data can't end up mixed with them.
void TMainForm::PasteOverlayItemClick(TPlotForm* sender) {
  const bool clearing = !m_document.MergeItem;
  if (clearing && !m_document.ClearOverlays(true)) return;
  const bool drawn = PasteAnotherItemClick(sender);
  // The cleared overlays leave the display even when nothing came.
  if (clearing && !drawn) ShowSimulation();
}

// Returns true when the paste has already redrawn the display, which PasteOverlayItemClick uses to
// avoid drawing twice. The units are those of the window pasted into; without a sender they are
// the main window's.
bool TMainForm::PasteAnotherItemClick(TPlotForm* sender) {
  TSimulation* sim = sender ? sender->GetSimulation() : GetSimulation();
  switch (m_document.PasteAnother(PlotUnitsOf(sim))) {
  case TMainDocument::TPasteResult::prData:
    ShowSimulation();
    return true;
  case TMainDocument::TPasteResult::prFiles:
    return true; // the files' replot has drawn
  default:
    return false;
  }
}

// ---------------------------------------------------------------------------
// The line list

void TMainForm::ExportLineListItemClick() {
  if (!m_document.Mixture()) return;
  std::unique_ptr<Exception> failure;
  // A list can come together with a failure. The export then still goes ahead, and the failure is
  // handed on to the writing step; only a missing list ends the command here.
  TLineList* list = m_document.LineListForExport(failure);
  if (!list) return;
  std::string name = m_document.Mixture()->GetName();
  // Cuts the extension from the last dot on, so that the model's own extension isn't proposed for
  // the output: "band.v2.xyz" becomes "band.v2". A name without a dot stays whole.
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);
  TFileDialogOptions options{".out", 1, false, true};
  if (!Prompts::Current().ChooseSaveFileAs("Export Line List To", kExportLineListFilter, options,
                                           name))
    return;
  // The options are asked for after the file name because they are given that name. Cancelling
  // either dialog writes nothing.
  const std::optional<TLineExportChoice> choice = TLineExportOptions::Instance()->Execute(name);
  if (!choice) return;
  TMainDocument::TLineExport o;
  o.Level = choice->Level;
  o.FitFileFormat = choice->FormatPosition == 4;
  o.Threshold = choice->Threshold;
  // The clamp keeps the cast within the values 0 to 2 whatever position the dialog returns: -1
  // becomes 0 and 5 becomes 2.
  o.AppliesTo = TIntensityType(std::clamp(choice->AppliesTo, 0, 2));
  o.InPlotRange = choice->InPlotRange;
  m_document.ExportLineListTo(name, *list, o, failure.get());
}

// ---------------------------------------------------------------------------
// Threads

void TMainForm::AddThreadItems() {
  QMenu* threads = MainMenus::Menu(m_menuBar, "ThreadsItem");
  if (!threads || !threads->actions().isEmpty()) return;
  auto* group = new QActionGroup(threads);
  group->setExclusive(true);
  const int32_t workers = Worker::NWorkers();
  for (const Main::TThreadItem& item : Main::ThreadItems(workers, MainCommands::Processors())) {
    QAction* a = threads->addAction(QString::fromStdString(item.Caption));
    a->setObjectName(QStringLiteral("ThreadItem%1").arg(item.Tag));
    a->setCheckable(true);
    // The tag is the number of worker threads the item stands for, with 0 meaning the calling
    // thread. The click handler reads it back from the chosen item, so one handler without
    // captures serves them all.
    a->setProperty("orvanteTag", item.Tag);
    const QString hint =
        item.Tag == 0 ? QStringLiteral("Run every calculation in the calling thread")
                      : QStringLiteral("Run calculations on %1 worker threads").arg(item.Tag);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    group->addAction(a);
    MainMenus::Connect(
        m_menuBar, a->objectName().toStdString(),
        [](TMainForm&, QAction* chosen) {
          // The gate holds the submenu shut while a calculation runs; a
          // click that still arrives leaves the pool as it is.
          if (Global::CalculationInProgress()) throw EReportException("Calculation in progress");
          Worker::StartWorkers(chosen->property("orvanteTag").toInt(), &TOrvanteWorker::Create);
        },
        *this);
  }
  const QList<QAction*> items = threads->actions();
  const int32_t checked = Main::CheckedThreadItem(workers);
  // CheckedThreadItem gives a position in the menu, not a tag. With more workers running than the
  // menu has items for, the position can lie past the end, and then no item is checked.
  if (checked < items.size()) items[checked]->setChecked(true);
}

// ---------------------------------------------------------------------------
// Arrangement

void TMainForm::ArrangeForm(const QRect& area) {
  THelpForm::ArrangeForm(area);
  // The first placement is the base's alone.
  if (!Positioned) return;
  const QRect bounds = WCompat::ScreenBounds(this);
  MakePlotForms();
  // Marks which window numbers are in use, indexed by tag. Windows 0 and 2 give true, false, true,
  // so the rectangles from StackWindows can be matched to windows by number even with gaps.
  std::vector<bool> present;
  for (TPlotForm* f : PlotForms) {
    if (!f) continue;
    if (present.size() <= size_t(f->Tag())) present.resize(size_t(f->Tag()) + 1, false);
    present[size_t(f->Tag())] = true;
  }
  TOverlays* overlays = m_document.Overlays();
  TLoomisWoodBase* diagram = overlays ? TLoomisWoodBase::AttachedTo(overlays) : nullptr;
  const Main::TArrangeRect placedArea{area.left(), area.top(), area.width(), area.height()};
  // Without an attached Loomis-Wood diagram the number of strips and the vertical offset are
  // passed as 0.
  const std::vector<Main::TArrangeRect> placed = Main::StackWindows(
      placedArea, present, {bounds.left(), bounds.top(), bounds.width(), bounds.height()},
      ToolBar() ? ToolBar()->height() : 0, diagram ? diagram->NPlots() : 0,
      diagram ? diagram->YOffset() : 0);
  auto place = [](QWidget* w, const Main::TArrangeRect& r) {
    WCompat::SetScreenBounds(w, QRect(r.Left, r.Top, r.Width, r.Height));
  };
  if (std::count(present.begin(), present.end(), true) < 2) {
    if (!placed.empty()) place(this, placed[0]);
    return;
  }
  // Goes from the highest number down and raises each window as it is placed, so window 0, the
  // main window, is raised last and ends in front. Turning the order round would leave it behind
  // the others.
  for (int32_t k = int32_t(placed.size()) - 1; k >= 0; --k) {
    if (!present[size_t(k)]) continue;
    for (TPlotForm* f : PlotForms)
      if (f && f->Tag() == k) {
        place(f, placed[size_t(k)]);
        f->raise();
        // Lets the move and the raise take effect before the next window is handled.
        QApplication::processEvents();
        break;
      }
  }
}

void TMainForm::ArrangeFormsItemClick() {
  const QRect area = WCompat::ScreenAreaFor(this);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* form = qobject_cast<THelpForm*>(w);
    // The main window is left out of the loop because its own ArrangeForm moves the other spectrum
    // windows too; run earlier, its stacking would be undone by the rest of the loop.
    if (!form || form == this) continue;
    if (form->isVisible())
      form->ArrangeForm(area);
    else
      form->Positioned = false; // placed when next shown
  }
  // Last: the stacking of the spectrum windows is the main window's.
  ArrangeForm(area);
}
