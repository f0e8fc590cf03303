// orvante: the desktop program, the engine with windows on it.
#include <string>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/gui/GuiMain.h"

int main(int argc, char** argv) {
  Startup::InitOrvante();
  const int code = OrvanteGui::Run(std::vector<std::string>(argv, argv + argc));
  Startup::DoneOrvante();
  return code;
}
