#include "orvante/gui/GuiMain.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include <QApplication>
#include <QLocale>
#include <QStyleFactory>

#include "orvante/app/CommandLine.h"
#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/CalForm.h"
#include "orvante/gui/CalResidForm.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/LogUnit.h"
#include "orvante/gui/MainForm.h"
#include "orvante/gui/PlotForm.h"
#include "orvante/gui/ProgressForm.h"
#include "orvante/gui/ResidualForm.h"
#include "orvante/gui/WaitGUI.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/QtClipboard.h"
#include "wutils/gui/QtPrompts.h"
#include "wutils/gui/WCompat.h"

namespace {

TMainForm* g_mainForm = nullptr;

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
    // The long-lived residual windows: fits and calibrations install their
    // plotters in them from the start.
    ResidualFrm::MakeResidualForm();
    CalResidFrm::MakeCalibrationResidualsForm();
    CalFrm::MakeCalForm();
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
    // The further spectrum windows show the project: they go before it.
    for (TPlotForm* f : std::vector<TPlotForm*>(PlotForm::OpenForms()))
      if (f != &form) delete f;
    CalFrm::FreeCalForm();
    CalResidFrm::FreeCalibrationResidualsForm();
    ResidualFrm::FreeResidualForm();
    // The log window's end disconnects the log and empties the pool.
    LogUnit::FreeLogForm();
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
  ProgressForm::Uninstall(previousProgressView);
  Clipboard::SetClipboard(&previousClipboard);
  Prompts::SetPrompts(&previousPrompts);
  return code;
}

} // namespace OrvanteGui
