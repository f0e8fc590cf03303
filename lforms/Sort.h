// The sort question of a data table: the column (filled by the table) and
// the order.
#pragma once

#include "wutils/gui/HelpForm.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class TSortDlg : public THelpForm {
  Q_OBJECT
public:
  explicit TSortDlg(QWidget* parent = nullptr);
  // 0 ascending, 1 descending.
  int Order() const;
  QLabel* Label1;
  QComboBox* SortOn;
  QGroupBox* OrderGroup;
  QRadioButton* Ascending;
  QRadioButton* Descending;
  QLabel* Label2;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

protected:
  // OK keeps the width of Cancel.
  void resizeEvent(QResizeEvent* event) override;
};
