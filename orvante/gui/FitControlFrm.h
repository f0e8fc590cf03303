// The "Fit Control" dialog: asks where a bulk parameter command of the
// constants window applies (the current nodes, the current nodes and all
// below them, or the whole tree) and, when setting increments, the factor
// that turns each standard deviation into an increment.
#pragma once

#include <string>

#include "wutils/gui/HelpForm.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TMNode;

class TFitControlForm : public THelpForm {
  Q_OBJECT
public:
  // The dialog's answers, as the callers act on them.
  enum TResult : int { mrCancel = 2, mrCurrent = 1, mrBelow = 7, mrGlobal = 6 };

  explicit TFitControlForm(QWidget* parent = nullptr);

  QPushButton* CancelButton;
  QLabel* PromptLabel;
  QPushButton* CurrentButton;
  QPushButton* BelowButton;
  QPushButton* GlobalButton;
  QLineEdit* ScaleEdit;

  // Prepares the dialog before each showing. No root: the whole-tree button
  // is disabled. No current node: the scale is asked and the prompt becomes
  // the window's caption.
  void Setup(const TMNode* root, const TMNode* current, const std::string& prompt);
  void FormShow();
  // The scale read when the dialog last closed.
  double Scale() const { return m_scale; }

  static TFitControlForm* Instance();

  // Every way of closing (Cancel included) reads the scale; a text that is no
  // number keeps the dialog open.
  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  double m_scale = 0.001;
};
