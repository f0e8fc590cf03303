// The question of the "Set Entire Column" command of a data table: the
// rows, the formula (in the row number i and the other columns) and the
// column it writes. One instance serves every table, so the formula typed
// last is offered again.
#pragma once

#include "wutils/gui/HelpForm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TSpinBox;

class TSetColumnDlg : public THelpForm {
  Q_OBJECT
public:
  explicit TSetColumnDlg(QWidget* parent = nullptr);
  QLabel* FirstLabel;
  TSpinBox* First;
  QLabel* LastLabel;
  TSpinBox* Last;
  QLabel* FormulaLabel;
  QLineEdit* Formula;
  QLabel* Instructions;
  QLabel* ColumnLabel;
  QComboBox* ColumnToSet;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

namespace SetColumn {
// The one dialog, made on first use; freed with FreeSetColumnDlg (tests).
TSetColumnDlg* SetColumnDlg();
void FreeSetColumnDlg();
} // namespace SetColumn
