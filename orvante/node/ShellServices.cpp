#include "orvante/node/ShellServices.h"

#include "utils/RunTime.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

void TShellServices::AddOverlay(const std::string&, bool, TResonanceUnits) {
  throw Exception("Not Yet Implemented");
}

void TShellServices::ReportClassLookup(const std::string& message) {
  Worker::Log().WriteLn(message);
}

namespace Global {

namespace {
TShellServices& Headless() {
  static TShellServices shell;
  return shell;
}
TShellServices* g_shell = nullptr;
} // namespace

TShellServices& Shell() {
  return g_shell ? *g_shell : Headless();
}

TShellServices* InstallShell(TShellServices* shell) {
  TShellServices* previous = g_shell;
  // A shell without prompts of its own leaves those installed (a test's
  // scripted ones) alone; one with them takes them away when it goes.
  if (previous && previous->Prompts()) Prompts::SetPrompts(nullptr);
  g_shell = shell;
  if (shell && shell->Prompts()) Prompts::SetPrompts(shell->Prompts());
  return previous;
}

} // namespace Global
