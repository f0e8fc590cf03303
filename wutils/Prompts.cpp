#include "wutils/Prompts.h"

#include <atomic>

#include "utils/Worker.h"

namespace {
THeadlessPrompts g_headless;
std::atomic<TPrompts*> g_installed{nullptr};

void LogLine(const std::string& kind, const std::string& text) {
  Worker::Log().WriteLn(kind + ": " + text);
}
} // namespace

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

namespace Prompts {
TPrompts& Current() {
  TPrompts* p = g_installed.load(std::memory_order_acquire);
  return p ? *p : g_headless;
}

void SetPrompts(TPrompts* prompts) {
  g_installed.store(prompts, std::memory_order_release);
}

TScopedPrompts::TScopedPrompts(TPrompts& prompts) : m_previous(g_installed.load()) {
  SetPrompts(&prompts);
}
TScopedPrompts::~TScopedPrompts() {
  SetPrompts(m_previous);
}
} // namespace Prompts
