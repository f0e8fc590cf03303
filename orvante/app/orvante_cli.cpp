// orvante-cli: the command line without a display. It shares the shell's
// code with the desktop program but never starts an event loop: what a
// window would show goes to standard error, questions take the caller's
// default, and the exit code tells whether anything failed.
#include <cstdio>
#include <string>
#include <vector>

#include "orvante/app/CommandLine.h"
#include "orvante/app/DocumentShell.h"
#include "orvante/app/Main.h"
#include "orvante/app/OrvanteStartup.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace {

// Box texts on standard error; answers that need nobody, each logged.
class TCliPrompts : public TPrompts {
public:
  bool AskText(const std::string& caption, const std::string& prompt, std::string& text) override {
    Logged((caption.empty() ? std::string("Question") : caption) + ": " + prompt + " (" + text +
           ")");
    return true;
  }
  bool ChooseOpenFile(const std::string& title, const std::string&, std::string&) override {
    Logged("Open file: " + title + " (cancelled)");
    return false;
  }
  bool AskYesAbort(const std::string& question) override {
    Logged("Question: " + question + " (Abort)");
    return false;
  }
  bool ConfirmYesNo(const std::string& question, bool defaultYes) override {
    Logged("Question: " + question + (defaultYes ? " (Yes)" : " (No)"));
    return defaultYes;
  }
  bool ConfirmOKCancel(const std::string& question, bool defaultOK) override {
    Logged("Question: " + question + (defaultOK ? " (OK)" : " (Cancel)"));
    return defaultOK;
  }
  void Inform(const std::string& text) override { ToStdErr(text); }
  void ErrorBox(const std::string&, const std::string& text) override { ToStdErr(text); }
  void Warn(const std::string& text) override { ToStdErr("Warn: " + text); }
  bool ChooseSaveFile(const std::string& title, const std::string&, std::string&) override {
    Logged("ChooseSaveFile: " + title + " (cancelled)");
    return false;
  }

private:
  static void Logged(const std::string& line) { Worker::Log().WriteLn(line); }
  static void ToStdErr(const std::string& text) {
    Worker::Log().Flush(); // keeps the order of the two outputs on one terminal
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }
};

// The document's shell with the prompts above.
class TCliShell : public TDocumentShell {
public:
  TPrompts* Prompts() override { return &m_prompts; }

private:
  TCliPrompts m_prompts;
};

} // namespace

int main(int argc, char** argv) {
  Startup::InitOrvante();
  int32_t code = 0;
  {
    TCliShell shell;
    Global::TScopedShell installed(shell);
    TMainDocument document;
    CommandLine::HandleCommandLine(std::vector<std::string>(argv, argv + argc));
    code = CommandLine::ExitCode();
    CommandLine::DisconnectLogs();
  }
  Startup::DoneOrvante();
  return code;
}
