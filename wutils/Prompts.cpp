/*
 * Answers the questions and messages put to the user, and keeps the process-wide choice of who
 * answers them. Callers get the answering object from Prompts::Current, which is the static
 * headless one while nothing is installed. The base class builds the richer file dialogs on the
 * plain ones and AskCaptioned on Ask, so an implementation that supplies only the plain calls
 * still has an answer for these. The scripted object takes its answers from the front of its
 * queues, so they must be queued in the order the questions will come.
 */
#include "wutils/Prompts.h"

#include <atomic>

#include "utils/Worker.h"

namespace {
THeadlessPrompts g_headless;
// Null means the headless default. The pointer does not own its object.
std::atomic<TPrompts*> g_installed{nullptr};

void LogLine(const std::string& kind, const std::string& text) {
  Worker::Log().WriteLn(kind + ": " + text);
}
} // namespace

// The text parameter is left unnamed and so untouched. An empty caption with the prompt "Name"
// logs "Question: Name (cancelled)".
bool THeadlessPrompts::AskText(const std::string& caption, const std::string& prompt,
                               std::string&) {
  LogLine(caption.empty() ? std::string("Question") : caption, prompt + " (cancelled)");
  return false;
}

bool THeadlessPrompts::ChooseOpenFile(const std::string& title, const std::string&, std::string&) {
  LogLine("Open file", title + " (cancelled)");
  return false;
}

bool THeadlessPrompts::AskYesAbort(const std::string& question) {
  LogLine("Question", question + " (Abort)");
  return false;
}

// The suggested answer is ignored: the result is No even when the caller passes true.
bool THeadlessPrompts::ConfirmYesNo(const std::string& question, bool) {
  LogLine("Question", question + " (No)");
  return false;
}

bool THeadlessPrompts::ConfirmOKCancel(const std::string& question, bool) {
  LogLine("Question", question + " (Cancel)");
  return false;
}

void THeadlessPrompts::Inform(const std::string& text) {
  Worker::Log().WriteLn(text);
}

void THeadlessPrompts::ErrorBox(const std::string& title, const std::string& text) {
  LogLine(title, text);
}

void THeadlessPrompts::Warn(const std::string& text) {
  LogLine("Warn", text);
}

bool THeadlessPrompts::ChooseSaveFile(const std::string& title, const std::string&, std::string&) {
  LogLine("ChooseSaveFile", title + " (cancelled)");
  return false;
}

bool TScriptedPrompts::AskText(const std::string&, const std::string& prompt, std::string& text) {
  Asked.push_back("AskText: " + prompt);
  if (Texts.empty()) return false;
  std::string answer = Texts.front();
  Texts.pop_front();
  // The answer is already off the queue here, so a cancel uses up its entry. An empty string is an
  // accepted answer, unlike in Files, where it cancels.
  if (answer == Cancel) return false;
  text = answer;
  return true;
}

bool TScriptedPrompts::ChooseOpenFile(const std::string& title, const std::string&,
                                      std::string& fileName) {
  Asked.push_back("ChooseOpenFile: " + title);
  if (Files.empty()) return false;
  std::string answer = Files.front();
  Files.pop_front();
  if (answer.empty()) return false;
  fileName = answer;
  return true;
}

namespace {
// The three confirmations share one queue, so its entries must follow the order of the calls
// across all three. An empty queue gives the refusal.
bool NextAnswer(std::deque<bool>& answers) {
  if (answers.empty()) return false;
  bool a = answers.front();
  answers.pop_front();
  return a;
}
} // namespace

bool TScriptedPrompts::AskYesAbort(const std::string& question) {
  Asked.push_back("AskYesAbort: " + question);
  return NextAnswer(Answers);
}

bool TScriptedPrompts::ConfirmYesNo(const std::string& question, bool) {
  Asked.push_back("ConfirmYesNo: " + question);
  return NextAnswer(Answers);
}

bool TScriptedPrompts::ConfirmOKCancel(const std::string& question, bool) {
  Asked.push_back("ConfirmOKCancel: " + question);
  return NextAnswer(Answers);
}

void TScriptedPrompts::Inform(const std::string& text) {
  Asked.push_back("Inform: " + text);
}

void TScriptedPrompts::ErrorBox(const std::string& title, const std::string& text) {
  Asked.push_back("ErrorBox: " + title + ": " + text);
}

void TScriptedPrompts::Warn(const std::string& text) {
  Asked.push_back("Warn: " + text);
}

bool TScriptedPrompts::ChooseSaveFile(const std::string& title, const std::string&,
                                      std::string& fileName) {
  Asked.push_back("ChooseSaveFile: " + title);
  if (Files.empty()) return false;
  std::string answer = Files.front();
  Files.pop_front();
  if (answer.empty()) return false;
  fileName = answer;
  return true;
}

bool TPrompts::ChooseOpenFiles(const std::string& title, const std::string& filter,
                               const TFileDialogOptions& options, std::vector<std::string>& files) {
  // The dialog works on a copy, so files keeps its contents on cancel. Of several proposed names
  // only the first is offered. With DefaultExt ".ovt", a chosen "plan" replaces the whole list
  // with "plan.ovt".
  std::string name = files.empty() ? std::string() : files.front();
  if (!ChooseOpenFile(title, filter, name)) return false;
  files.assign(1, Prompts::WithDefaultExt(name, options.DefaultExt));
  return true;
}

bool TPrompts::ChooseSaveFileAs(const std::string& title, const std::string& filter,
                                const TFileDialogOptions& options, std::string& fileName) {
  // A copy again: fileName stays as proposed unless the choice is accepted, even if the
  // implementation writes to its argument.
  std::string name = fileName;
  if (!ChooseSaveFile(title, filter, name)) return false;
  fileName = Prompts::WithDefaultExt(name, options.DefaultExt);
  return true;
}

TPromptButton TPrompts::Ask(const std::string& question, TPromptButtons buttons,
                            TPromptButton defaultButton) {
  // The headless override logs the question and picks a refusal among the buttons; defaultButton
  // counts only when there is none. That override must stay, or this call would come back here
  // without end.
  return g_headless.Ask(question, buttons, defaultButton);
}

TPromptButton TPrompts::AskCaptioned(const std::string&, const std::string& question,
                                     TPromptButtons buttons, TPromptButton defaultButton) {
  return Ask(question, buttons, defaultButton);
}

TPromptButton TScriptedPrompts::AskCaptioned(const std::string& caption,
                                             const std::string& question, TPromptButtons buttons,
                                             TPromptButton defaultButton) {
  // Ask then records the question in Asked as well. Captions grows only for captioned questions,
  // so its indexes need not match those of Asked.
  Captions.push_back(caption);
  return Ask(question, buttons, defaultButton);
}

TPromptButton THeadlessPrompts::Ask(const std::string& question, TPromptButtons buttons,
                                    TPromptButton defaultButton) {
  LogLine("Ask", question);
  // The order of this list decides. Yes, No and Cancel give Cancel; Yes and No give No even when
  // the default is Yes; OK alone gives defaultButton.
  for (TPromptButton b : {TPromptButton::pbCancel, TPromptButton::pbNo, TPromptButton::pbAbort,
                          TPromptButton::pbNoToAll})
    if (buttons.Contains(b)) return b;
  return defaultButton;
}

bool TScriptedPrompts::ChooseOpenFiles(const std::string& title, const std::string& filter,
                                       const TFileDialogOptions& options,
                                       std::vector<std::string>& files) {
  Dialogs.push_back({title, filter, options});
  // The base calls back into this class's ChooseOpenFile, so the answer comes from Files and Asked
  // gets a "ChooseOpenFile: " entry instead of the one below.
  if (FileLists.empty()) return TPrompts::ChooseOpenFiles(title, filter, options, files);
  Asked.push_back("ChooseOpenFiles: " + title);
  std::vector<std::string> answer = FileLists.front();
  FileLists.pop_front();
  if (answer.empty()) return false;
  files.clear();
  for (const std::string& f : answer)
    files.push_back(Prompts::WithDefaultExt(f, options.DefaultExt));
  return true;
}

bool TScriptedPrompts::ChooseSaveFileAs(const std::string& title, const std::string& filter,
                                        const TFileDialogOptions& options, std::string& fileName) {
  Dialogs.push_back({title, filter, options});
  return TPrompts::ChooseSaveFileAs(title, filter, options, fileName);
}

TPromptButton TScriptedPrompts::Ask(const std::string& question, TPromptButtons buttons,
                                    TPromptButton defaultButton) {
  Asked.push_back("Ask: " + question);
  if (Buttons.empty()) {
    for (TPromptButton b : {TPromptButton::pbCancel, TPromptButton::pbNo, TPromptButton::pbAbort,
                            TPromptButton::pbNoToAll})
      if (buttons.Contains(b)) return b;
    return defaultButton;
  }
  // The queued button is returned as it is, without a look at the set offered.
  const TPromptButton b = Buttons.front();
  Buttons.pop_front();
  return b;
}

namespace Prompts {
std::string WithDefaultExt(const std::string& name, const std::string& defaultExt) {
  if (name.empty() || defaultExt.empty()) return name;
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  // Only a dot after the last slash marks an extension: "/a.b/plan" becomes "/a.b/plan.ovt", while
  // "plan.txt" and "plan." stay as they are.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return name;
  return defaultExt.front() == '.' ? name + defaultExt : name + "." + defaultExt;
}

const char* ButtonCaption(TPromptButton button) {
  switch (button) {
  case TPromptButton::pbYes:
    return "Yes";
  case TPromptButton::pbNo:
    return "No";
  case TPromptButton::pbOK:
    return "OK";
  case TPromptButton::pbCancel:
    return "Cancel";
  case TPromptButton::pbAbort:
    return "Abort";
  case TPromptButton::pbYesToAll:
    return "Yes to All";
  case TPromptButton::pbNoToAll:
    return "No to All";
  }
  return "";
}

TPrompts& Current() {
  // Acquire pairs with the release in SetPrompts, so a thread that sees the pointer also sees the
  // object as it was set up before it was installed.
  TPrompts* p = g_installed.load(std::memory_order_acquire);
  return p ? *p : g_headless;
}

void SetPrompts(TPrompts* prompts) {
  g_installed.store(prompts, std::memory_order_release);
}

// The earlier pointer is saved before the new one goes in. Nested scopes must therefore end in
// reverse order, and prompts must outlive the scope.
TScopedPrompts::TScopedPrompts(TPrompts& prompts) : m_previous(g_installed.load()) {
  SetPrompts(&prompts);
}
TScopedPrompts::~TScopedPrompts() {
  SetPrompts(m_previous);
}
} // namespace Prompts
