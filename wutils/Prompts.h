// The questions and messages the engine puts to the user: a text to edit, a
// file to open, Yes/Abort, Yes/No and OK/Cancel confirmations, information
// and error boxes. The engine never talks to a toolkit: a headless default
// answers at once (cancel, no file, Abort, No, Cancel) and logs what it was
// asked; the command line and the Qt layer install their own.
#pragma once

#include <deque>
#include <string>
#include <vector>

class TPrompts {
public:
  virtual ~TPrompts() = default;
  // A text to edit: true when accepted (text holds the answer), false when
  // cancelled (text unchanged).
  virtual bool AskText(const std::string& caption, const std::string& prompt,
                       std::string& text) = 0;
  // A file to open: true with the chosen name, false when cancelled.
  virtual bool ChooseOpenFile(const std::string& title, const std::string& filter,
                              std::string& fileName) = 0;
  // A question with the answers Yes and Abort: true for Yes.
  virtual bool AskYesAbort(const std::string& question) = 0;
  // A confirmation with Yes and No: true for Yes. defaultYes is the answer a
  // non-interactive implementation may give.
  virtual bool ConfirmYesNo(const std::string& question, bool defaultYes) = 0;
  // A confirmation with OK and Cancel: true for OK.
  virtual bool ConfirmOKCancel(const std::string& question, bool defaultOK) = 0;
  // An information message.
  virtual void Inform(const std::string& text) = 0;
  // An error box with its title ("Orvante" for the system's own errors).
  virtual void ErrorBox(const std::string& title, const std::string& text) = 0;
  // A warning with one OK button (a field's faulty entry).
  virtual void Warn(const std::string& text) = 0;
  // A file to save to: true with the chosen name, false when cancelled.
  // fileName comes in as the proposed name.
  virtual bool ChooseSaveFile(const std::string& title, const std::string& filter,
                              std::string& fileName) = 0;
};

// The default when nothing is installed: every question answered with its
// refusal, every message written to the log as one line.
class THeadlessPrompts : public TPrompts {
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
};

// For tests: answers come from queues filled beforehand (an empty queue
// answers like the headless default) and every call is recorded as
// "Kind: text" in Asked.
class TScriptedPrompts : public TPrompts {
public:
  std::deque<std::string> Texts;  // answers of AskText; "\x18" (CAN) cancels
  std::deque<std::string> Files;  // answers of ChooseOpenFile and ChooseSaveFile; "" cancels
  std::deque<bool> Answers;       // answers of the three confirmations
  std::vector<std::string> Asked; // "AskText: prompt", "Inform: text", ...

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

  // The text of the answer that cancels AskText.
  static constexpr const char* Cancel = "\x18";
};

namespace Prompts {
// The installed prompts, or the headless default when none is installed.
TPrompts& Current();
// Installs prompts the caller keeps alive; nullptr goes back to the default.
void SetPrompts(TPrompts* prompts);

// Installs prompts for the life of a scope (tests, batch commands).
class TScopedPrompts {
public:
  explicit TScopedPrompts(TPrompts& prompts);
  ~TScopedPrompts();
  TScopedPrompts(const TScopedPrompts&) = delete;
  TScopedPrompts& operator=(const TScopedPrompts&) = delete;

private:
  TPrompts* m_previous;
};
} // namespace Prompts
