// The questions and messages the engine puts to the user: a text to edit, a
// file to open, Yes/Abort, Yes/No and OK/Cancel confirmations, information
// and error boxes. The engine never talks to a toolkit: a headless default
// answers at once (cancel, no file, Abort, No, Cancel) and logs what it was
// asked; the command line and the Qt layer install their own.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "utils/EnumInfo.h"

// What a file dialog needs beyond its title and filter. FilterIndex counts
// the filter's entries from 1; DefaultExt (".ovt") is given to a typed name
// without an extension.
struct TFileDialogOptions {
  std::string DefaultExt;
  int32_t FilterIndex = 1;
  // Several files may be chosen (open).
  bool Multiple = false;
  // Asks before an existing file is replaced (save).
  bool OverwritePrompt = false;
};

// The buttons of a question with a chosen set of answers.
enum class TPromptButton : uint8_t { pbYes, pbNo, pbOK, pbCancel, pbAbort, pbYesToAll, pbNoToAll };
using TPromptButtons = EnumSet<TPromptButton>;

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

  // Files to open with a filter entry shown first and a default extension;
  // files comes in with the proposed name (if any) and holds the chosen
  // ones on true. The base asks ChooseOpenFile for one file.
  virtual bool ChooseOpenFiles(const std::string& title, const std::string& filter,
                               const TFileDialogOptions& options, std::vector<std::string>& files);
  // A file to save to, with a default extension and the question before an
  // existing file is replaced. The base asks ChooseSaveFile and adds the
  // extension to a name without one.
  virtual bool ChooseSaveFileAs(const std::string& title, const std::string& filter,
                                const TFileDialogOptions& options, std::string& fileName);
  // A question answered with one of the buttons given; a non-interactive
  // implementation answers with defaultButton. The base answers it.
  virtual TPromptButton Ask(const std::string& question, TPromptButtons buttons,
                            TPromptButton defaultButton);
  // The same question in a box with its own caption (Ask's is "Confirm").
  // The base asks Ask.
  virtual TPromptButton AskCaptioned(const std::string& caption, const std::string& question,
                                     TPromptButtons buttons, TPromptButton defaultButton);
};

namespace Prompts {
// A name without an extension gets defaultExt (with or without its dot).
std::string WithDefaultExt(const std::string& name, const std::string& defaultExt);
// The button's caption ("Yes", "No to All", ...).
const char* ButtonCaption(TPromptButton button);
} // namespace Prompts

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
  // The refusal among the buttons: Cancel, else No, Abort, No to All, else
  // the default.
  TPromptButton Ask(const std::string& question, TPromptButtons buttons,
                    TPromptButton defaultButton) override;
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
  // Answers of ChooseOpenFiles (an empty list cancels); when none is
  // queued it takes one name from Files.
  std::deque<std::vector<std::string>> FileLists;
  // Answers of Ask; an empty queue answers as the headless default.
  std::deque<TPromptButton> Buttons;
  // Every file dialog as it was set up, in order.
  struct TDialog {
    std::string Title, Filter;
    TFileDialogOptions Options;
  };
  std::vector<TDialog> Dialogs;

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
  // Records the caption in Captions, then answers as Ask.
  TPromptButton AskCaptioned(const std::string& caption, const std::string& question,
                             TPromptButtons buttons, TPromptButton defaultButton) override;
  std::vector<std::string> Captions;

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
