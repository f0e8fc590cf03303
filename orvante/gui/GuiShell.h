// The document's shell with the windows' side: the Qt prompts, the main
// window's caption, and the rebuild of the marked model windows when the
// outermost bulk change of the model ends.
#pragma once

#include <string>

#include "orvante/app/DocumentShell.h"

class TPrompts;
class QWidget;

class TGuiShell : public TDocumentShell {
public:
  // prompts may be nullptr: the installed prompts then stay (tests).
  explicit TGuiShell(TPrompts* prompts) : m_prompts(prompts) {}
  TPrompts* Prompts() override { return m_prompts; }
  void SetCaption(const std::string& caption) override;
  void Refresh() override;
  // The window whose title follows the project.
  QWidget* CaptionWindow = nullptr;

private:
  TPrompts* m_prompts;
};
