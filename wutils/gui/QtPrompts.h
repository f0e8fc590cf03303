// The prompts of the desktop program: message boxes, text input and file
// dialogs. These are the only places that open such boxes; every question
// of the engine and of the windows comes here through Prompts::Current().
#pragma once

#include <string>

#include <QString>

#include "wutils/Prompts.h"

class TQtPrompts : public TPrompts {
public:
  bool AskText(const std::string& caption, const std::string& prompt, std::string& text) override;
  bool ChooseOpenFile(const std::string& title, const std::string& filter,
                      std::string& fileName) override;
  bool AskYesAbort(const std::string& question) override;
  bool ConfirmYesNo(const std::string& question, bool defaultYes) override;
  bool ConfirmOKCancel(const std::string& question, bool defaultOK) override;
  void Inform(const std::string& text) override;
  void ErrorBox(const std::string& title, const std::string& text) override;
  void Warn(const std::string& text) override;
  bool ChooseSaveFile(const std::string& title, const std::string& filter,
                      std::string& fileName) override;
  bool ChooseOpenFiles(const std::string& title, const std::string& filter,
                       const TFileDialogOptions& options, std::vector<std::string>& files) override;
  bool ChooseSaveFileAs(const std::string& title, const std::string& filter,
                        const TFileDialogOptions& options, std::string& fileName) override;
  TPromptButton Ask(const std::string& question, TPromptButtons buttons,
                    TPromptButton defaultButton) override;
  TPromptButton AskCaptioned(const std::string& caption, const std::string& question,
                             TPromptButtons buttons, TPromptButton defaultButton) override;
};

namespace QtPrompts {
// The system's filter text ("Text files|*.txt;*.csv|All|*|": pairs of a
// name and its patterns) as a Qt filter ("Text files (*.txt *.csv);;All (*)").
QString QtFilter(const std::string& filter);

// Installs the Yes/No/Cancel box as the experimental-data loader's question
// (an empty hook puts back the headless answer).
void InstallLoaderQuestion(bool install);
} // namespace QtPrompts
