// orvante: the desktop program, the engine with windows on it.
#include <string>
#include <vector>

#include "lforms/DataTable.h"
#include "lforms/Gendlg.h"
#include "lforms/PickDest.h"
#include "lutils/InteractiveFit.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/gui/CalForm.h"
#include "orvante/gui/GuiMain.h"

int main(int argc, char** argv) {
  Startup::InitOrvante();
  // The loaders' pick question lives above the application's windows, so
  // the program installs it around the run.
  PickDest::Install();
  // The data tables, opened from View, live above the main window too.
  DataTable::Install();
  // So does the fit dialog the calibration window opens.
  CalFrm::NLFitWindowHook = [](TNLFitCore& fit) { NLFitDlg::Show(fit); };
  CalFrm::SplineOptionsHook = [](TNLFitCore& fit) {
    if (TNLFitDlg* d = NLFitDlg::Show(fit)) d->SplineItemClick();
  };
  const int code = OrvanteGui::Run(std::vector<std::string>(argv, argv + argc));
  CalFrm::NLFitWindowHook = nullptr;
  CalFrm::SplineOptionsHook = nullptr;
  PickDest::Uninstall();
  Startup::DoneOrvante();
  return code;
}
