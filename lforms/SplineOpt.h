// The spline options of a fit: through every point, to an average error, or
// through equally spaced points; writes the spline function into the fit
// state and runs one cycle.
#pragma once

#include "lutils/InteractiveFit.h"
#include "wutils/gui/HelpForm.h"

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class TFixedSpin;
class TSpinBox;

class TSplineDlg : public THelpForm {
  Q_OBJECT
public:
  TSplineDlg(TNLFitCore& Core, QWidget* parent);

  QGroupBox* GroupBox;
  QRadioButton* EveryPointRadioItem;
  QRadioButton* AvgErrorRadioButton;
  TFixedSpin* AvgErrorSpin;
  QRadioButton* EquallySpacedRadioButton;
  TSpinBox* nPointsSpin;
  QPushButton* OKButton;
  QPushButton* CancelButton;
  QCheckBox* UpdateNowCheckBox;

  // The function text of the selected mode.
  std::string FunctionText() const;
  void UpdateExpr();
  void OKButtonClick();
  void EveryPointRadioItemClick();
  // The state is going: nothing is written to it any more.
  void Detach() { m_core = nullptr; }

private:
  TNLFitCore* m_core;
  bool m_loading = true;
};
