// The question of which two columns of a data table to exchange (the lists
// are filled by the table).
#pragma once

#include "wutils/gui/HelpForm.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

class TSwapColsDlg : public THelpForm {
  Q_OBJECT
public:
  explicit TSwapColsDlg(QWidget* parent = nullptr);
  QFrame* Bevel1;
  QLabel* Label1;
  QComboBox* Column1;
  QLabel* Label2;
  QComboBox* Column2;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

protected:
  // OK keeps the width of Cancel; the frame reaches below the second list
  // by the margin the first keeps from the frame's top.
  void resizeEvent(QResizeEvent* event) override;
};
