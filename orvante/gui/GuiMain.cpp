#include "orvante/gui/GuiMain.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include <QApplication>
#include <QLocale>
#include <QPointer>
#include <QStyleFactory>

#include "orvante/app/CommandLine.h"
#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/AutoFitFrm.h"
#include "orvante/gui/Baseline.h"
#include "orvante/gui/BinaryImportDlg.h"
#include "orvante/gui/CalForm.h"
#include "orvante/gui/CalResidForm.h"
#include "orvante/gui/ConstFrm.h"
#include "orvante/gui/ConstPlot.h"
#include "orvante/gui/DeGlitch.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/IntensityResidualFrm.h"
#include "orvante/gui/LevelFrm.h"
#include "orvante/gui/LineExportOptions.h"
#include "orvante/gui/LineForm.h"
#include "orvante/gui/LineListFrm.h"
#include "orvante/gui/LineResidFrm.h"
#include "orvante/gui/LogUnit.h"
#include "orvante/gui/LoomisWoodFrm.h"
#include "orvante/gui/MainForm.h"
#include "orvante/gui/MainIPC.h"
#include "orvante/gui/NearestLineFrm.h"
#include "orvante/gui/OverlayForm.h"
#include "orvante/gui/PeakFind.h"
#include "orvante/gui/PeakResidual.h"
#include "orvante/gui/PlotForm.h"
#include "orvante/gui/ProgressForm.h"
#include "orvante/gui/RenForm.h"
#include "orvante/gui/ResidualForm.h"
#include "orvante/gui/SmoothForm.h"
#include "orvante/gui/StateInfo.h"
#include "orvante/gui/TransitionForm.h"
#include "orvante/gui/WaitGUI.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/MDIChildForm.h"
#include "wutils/gui/QtClipboard.h"
#include "wutils/gui/QtPrompts.h"
#include "wutils/gui/WCompat.h"

namespace {

TMainForm* g_mainForm = nullptr;

// The long-lived windows in the order the program makes them; each window
// that lands takes its row at its place. The windows are hidden until
// asked for and keep their state between uses.
// A window whose make routine installs hooks has its own free routine,
// which takes them away again.
struct TWindowRow {
  const char* Name;
  std::function<QWidget*()> Make;
  std::function<void()> Free = nullptr;
};

std::vector<TWindowRow>& WindowRows() {
  static std::vector<TWindowRow> rows{
      {"MainForm", nullptr}, // made by Run itself
      {"ConstantsForm",
       [] {
         auto* form = new TConstantsForm(g_mainForm);
         TConstantsForm::SetInstance(form);
         return static_cast<QWidget*>(form);
       }},
      {"StatesForm",
       [] {
         auto* form = new TStatesForm(g_mainForm);
         TStatesForm::SetInstance(form);
         return static_cast<QWidget*>(form);
       }},
      {"TransitionForm",
       [] { return static_cast<QWidget*>(TransitionFrm::MakeTransitionForm(g_mainForm)); },
       TransitionFrm::FreeTransitionForm},
      {"ProgressForm", [] { return static_cast<QWidget*>(ProgressForm::Instance()); }},
      {"LineExportOptions", [] { return static_cast<QWidget*>(TLineExportOptions::Instance()); }},
      // The raw binary loader's options: the dialog is its hook while it lives.
      {"BinaryImportDlg",
       [] { return static_cast<QWidget*>(BinaryImportDlg::MakeBinaryImportDlg()); },
       BinaryImportDlg::FreeBinaryImportDlg},
      {"CalForm", [] { return static_cast<QWidget*>(CalFrm::MakeCalForm()); }, CalFrm::FreeCalForm},
      {"SmoothForm", [] { return static_cast<QWidget*>(TSmoothForm::Instance()); }},
      {"PickDestForm", nullptr}, // the loaders' question, above this library
      {"LineResidualForm",
       [] { return static_cast<QWidget*>(LineResidFrm::MakeLineResidualForm()); },
       LineResidFrm::FreeLineResidualForm},
      {"NearestLineForm",
       [] { return static_cast<QWidget*>(NearestLineFrm::MakeNearestLineForm()); },
       NearestLineFrm::FreeNearestLineForm},
      {"LoomisWoodForm", [] { return static_cast<QWidget*>(LoomisWoodFrm::MakeLoomisWoodForm()); },
       LoomisWoodFrm::FreeLoomisWoodForm},
      {"AutoFitForm", [] { return static_cast<QWidget*>(AutoFitFrm::MakeAutoFitForm()); },
       AutoFitFrm::FreeAutoFitForm},
      {"BaselineForm", [] { return static_cast<QWidget*>(BaselineFrm::BaselineForm()); }},
      {"PeakFindForm", [] { return static_cast<QWidget*>(PeakFindFrm::PeakFindForm()); },
       PeakFindFrm::FreePeakFindForm},
      {"LineForm", [] { return static_cast<QWidget*>(LineWindow::MakeLineForm(g_mainForm)); }},
      {"DeGlitchForm", [] { return static_cast<QWidget*>(DeGlitch::DeGlitchForm()); }},
      {"IntensityResidualsForm",
       [] { return static_cast<QWidget*>(IntensityResidualFrm::MakeIntensityResidualsForm()); },
       IntensityResidualFrm::FreeIntensityResidualsForm},
      {"PeakResidualForm",
       [] { return static_cast<QWidget*>(PeakResidualFrm::MakePeakResidualForm()); },
       PeakResidualFrm::FreePeakResidualForm},
      {"LineListForm", [] { return static_cast<QWidget*>(LineListFrm::LineListForm()); }},
      {"LWResidualForm", [] { return static_cast<QWidget*>(LoomisWoodFrm::MakeLWResidualForm()); },
       LoomisWoodFrm::FreeLWResidualForm},
      // Fits and calibrations install their plotters in the residual
      // windows from the start.
      {"CalibrationResidualsForm",
       [] { return static_cast<QWidget*>(CalResidFrm::MakeCalibrationResidualsForm()); },
       CalResidFrm::FreeCalibrationResidualsForm},
      {"ConstantsPlotForm",
       [] {
         auto* form = new TConstantsPlotForm(g_mainForm);
         form->setWindowFlag(Qt::Window, true);
         TConstantsPlotForm::SetInstance(form);
         return static_cast<QWidget*>(form);
       },
       [] {
         delete TConstantsPlotForm::Instance();
         TConstantsPlotForm::SetInstance(nullptr);
       }},
      {"ResidualForm", [] { return static_cast<QWidget*>(ResidualFrm::MakeResidualForm()); },
       ResidualFrm::FreeResidualForm},
      {"OverlayForm", [] { return static_cast<QWidget*>(OverlayForm::Instance()); },
       OverlayForm::FreeOverlayForm},
      // The energy-level window comes after the long-lived windows; the
      // plot exporter draws through it.
      {"LevelForm", [] { return static_cast<QWidget*>(LevelFrm::MakeLevelForm(g_mainForm)); },
       LevelFrm::FreeLevelForm},
  };
  return rows;
}

std::vector<std::pair<std::string, QPointer<QWidget>>> g_made;

// Makes every row's window after the main window, in the rows' order.
void MakeLongLivedWindows(TMainForm* mainForm) {
  g_made.clear();
  g_made.emplace_back("MainForm", mainForm);
  for (const TWindowRow& row : WindowRows())
    if (row.Make) g_made.emplace_back(row.Name, row.Make());
}

// Frees them in the reverse order, the main window (its owner's) aside.
void FreeLongLivedWindows() {
  for (auto it = g_made.rbegin(); it != g_made.rend(); ++it) {
    if (it->first == "MainForm") continue;
    const auto row = std::find_if(WindowRows().begin(), WindowRows().end(),
                                  [&](const TWindowRow& r) { return it->first == r.Name; });
    if (row != WindowRows().end() && row->Free)
      row->Free();
    else
      delete it->second.data();
  }
  g_made.clear();
}

// The application object needs argc and argv that outlive it.
struct TArgs {
  explicit TArgs(const std::vector<std::string>& args) : words(args) {
    for (std::string& w : words)
      pointers.push_back(w.data());
    pointers.push_back(nullptr);
    argc = int(words.size());
  }
  std::vector<std::string> words;
  std::vector<char*> pointers;
  int argc = 0;
};

} // namespace

namespace OrvanteGui {

TMainForm* MainForm() {
  return g_mainForm;
}

void SetWindowMaker(const std::string& name, std::function<QWidget*()> make) {
  for (TWindowRow& row : WindowRows())
    if (name == row.Name && name != "MainForm") {
      row.Make = std::move(make);
      return;
    }
  throw Exception("No long-lived window is called " + name);
}

std::vector<std::string> LongLivedWindowNames() {
  std::vector<std::string> names;
  for (const TWindowRow& row : WindowRows())
    names.emplace_back(row.Name);
  return names;
}

std::vector<std::pair<std::string, QWidget*>> LongLivedWindows() {
  std::vector<std::pair<std::string, QWidget*>> made;
  for (const auto& [name, w] : g_made)
    made.emplace_back(name, w.data());
  return made;
}

int Run(const std::vector<std::string>& args) {
  std::unique_ptr<TArgs> appArgs;
  std::unique_ptr<TGuiApplication> app;
  if (!QApplication::instance()) {
    appArgs = std::make_unique<TArgs>(args);
    app = std::make_unique<TGuiApplication>(appArgs->argc, appArgs->pointers.data());
  }
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  // Every number the windows format or read uses '.', whatever the locale.
  const QLocale previousLocale;
  QLocale::setDefault(QLocale::c());

  TPrompts& previousPrompts = Prompts::Current();
  TClipboard& previousClipboard = Clipboard::Current();
  TQtPrompts prompts;
  TQtClipboard clipboard;
  Clipboard::SetClipboard(&clipboard);
  QtPrompts::InstallLoaderQuestion(true);
  RenFrm::InstallChooser();
  const Progress::TView previousProgressView = ProgressForm::Install();
  GuiCommand::SetFailureHandler([](const std::exception& e) {
    if (TMainDocument* doc = Main::Document())
      doc->HandleException(e);
    else
      Prompts::Current().ErrorBox("Orvante", e.what());
  });

  int code = 0;
  {
    TGuiShell shell(&prompts);
    Global::TScopedShell installed(shell);
    TMainDocument document;
    TMainForm form(document);
    g_mainForm = &form;
    MakeLongLivedWindows(&form);
    shell.CaptionWindow = &form;
    shell.OnCaption = [&form](const std::string& caption) { form.SetCaptions(caption); };
    shell.OnConsiderReplot = [&form](bool newLimits, bool newLineList) {
      form.ConsiderReplot(newLimits, newLineList);
    };
    shell.OnMakePlotForm = [&form, &document](int32_t simulation) {
      if (TMixture* m = document.Mixture()) form.MakePlotForm(m->GetSimulation(simulation), -1);
    };
    shell.OnDoPlot = [&form, &document] {
      form.DoPlot(false, true);
      TMixture* m = document.Mixture();
      if (m && m->GetSimulation(0)->GetParameter(TSimulation::pFmin) == 0) form.AllButtonClick();
    };
    // The GUI thread is the engine's main thread: its waits keep the
    // windows alive.
    CommandLine::InstallWaitGUI();
    LogUnit::InstallConnectLog();
    GuiCommand::Run([&] { CommandLine::HandleCommandLine(args); });
    // The command line goes back to its start folder after each word, for
    // the next one; from now on the project's folder is the current one.
    if (!document.FileName.empty()) {
      std::error_code ec;
      std::filesystem::current_path(std::filesystem::path(document.FileName).parent_path(), ec);
    }
    // The first showing draws the files the command line opened.
    if (!document.ShowLogPending) document.ReplotOnShow = true;
    form.show();
    // A log window the command line opened was placed before the main
    // window had its place: it goes under it now.
    if (TLogForm* log = LogUnit::LogForm(); log && log->isVisible())
      log->ArrangeForm(WCompat::ScreenAreaFor(&form));
    code = QApplication::exec();
    // Outside every handler, before the windows the requests reach go.
    MainIPC::Stop();
    // The table windows agreed to close with the main window; they go first.
    while (TMDIChildForm* child = MDIChildForm::GetMDIChildren(0))
      delete child;
    // The further spectrum windows show the project: they go before it.
    for (TPlotForm* f : std::vector<TPlotForm*>(PlotForm::OpenForms()))
      if (f != &form) delete f;
    // The log window's end disconnects the log and empties the pool.
    LogUnit::FreeLogForm();
    FreeLongLivedWindows();
    LogUnit::UninstallConnectLog();
    GuiCommand::Run([] { CommandLine::DisconnectLogs(); });
    CommandLine::UninstallWaitGUI();
    shell.CaptionWindow = nullptr;
    shell.OnCaption = nullptr;
    shell.OnConsiderReplot = nullptr;
    shell.OnMakePlotForm = nullptr;
    shell.OnDoPlot = nullptr;
    g_mainForm = nullptr;
  }

  QLocale::setDefault(previousLocale);
  GuiCommand::SetFailureHandler(nullptr);
  QtPrompts::InstallLoaderQuestion(false);
  RenFrm::UninstallChooser();
  ProgressForm::Uninstall(previousProgressView);
  Clipboard::SetClipboard(&previousClipboard);
  Prompts::SetPrompts(&previousPrompts);
  return code;
}

} // namespace OrvanteGui
