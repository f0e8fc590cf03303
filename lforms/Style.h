// How one data table draws: its name, the pen of the fitted curve, the marks
// (or the line) of the data points and the hide switches. Modeless, owned by
// its table, and freed when it closes; Apply hands the choices to the table.
#pragma once

#include <QPointer>

#include "wutils/GStyles.h"
#include "wutils/gui/HelpForm.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class TBaseDataChild;
class TMarkChoose;
class TPenChoose;

class TStyleDlg : public THelpForm {
  Q_OBJECT
public:
  explicit TStyleDlg(TBaseDataChild* dataChild);
  ~TStyleDlg() override;

  QPointer<TBaseDataChild> DataChild;

  QLineEdit* DataName;
  TPenChoose* FittedPenChoose;
  TMarkChoose* DataMarkChoose;
  TPenChoose* DataPenChoose;
  TMarkChoose* FittedMarkChoose;
  QCheckBox* HideFitted;
  QCheckBox* HideData;
  QCheckBox* DataAsLine;
  QCheckBox* FittedColourAsData;
  QPushButton* ApplyButton;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  // The styles the choosers edit: copies, so that only Apply changes the table.
  TLineStyle FittedPen, DataPen;
  TMarkStyle DataMark, FittedMark;

  // The switches' effects, run when they are clicked.
  void FittedColourAsDataClick();
  void DataAsLineClick();
  // The table takes the choices.
  void Apply();
};
