// The small dialogs of a data table: the axis transformations (two formulas
// checked against the table's variables), the sort (column and order) and
// the swap of two columns. The table fills their lists and acts on OK.
#pragma once

#include <string>

#include "wutils/gui/HelpForm.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TBaseDataChild;

class TTransformationsDlg : public THelpForm {
  Q_OBJECT
public:
  explicit TTransformationsDlg(TBaseDataChild* dataChild, QWidget* parent = nullptr);

  void SetXVarName(const std::string& name);
  void SetYVarName(const std::string& name);
  const std::string& XVarName() const { return m_xVarName; }
  const std::string& YVarName() const { return m_yVarName; }
  // The instructions with every "%" replaced by the x name, then every "!"
  // by the y name.
  static std::string InstructionsFor(const std::string& x, const std::string& y);

  // Parses both formulas over the table's variables and the row number;
  // the language's error propagates.
  void CheckClick();
  // Closes with OK only when the check passes (a failure is shown).
  void OKBtnClick();
  void NoneBtnClick();

  TBaseDataChild* DataChild;
  QFrame* Bevel1;
  QLabel* Instructions;
  QLabel* xLabel;
  QLineEdit* xFunction;
  QLabel* yLabel;
  QLineEdit* yFunction;
  QLabel* Label4;
  QPushButton* Check;
  QPushButton* NoneBtn;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void ShowInstructions();
  std::string m_xVarName = "x", m_yVarName = "y";
};
