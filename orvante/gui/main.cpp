// orvante: the desktop program, the engine with windows on it.
#include <string>
#include <vector>

#include "lforms/PickDest.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/gui/GuiMain.h"

int main(int argc, char** argv) {
  Startup::InitOrvante();
  // The loaders' pick question lives above the application's windows, so
  // the program installs it around the run.
  PickDest::Install();
  const int code = OrvanteGui::Run(std::vector<std::string>(argv, argv + argc));
  PickDest::Uninstall();
  Startup::DoneOrvante();
  return code;
}
