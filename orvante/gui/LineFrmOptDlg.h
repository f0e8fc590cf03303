// The lines window's "Line Selection Options": how many of the lines near a
// picked point are kept, the weakest kept, duplicates, the order new lines
// are sorted in, and the threshold for assigning measured peaks. The values
// live in the window's model; the dialog only edits them.
#pragma once

#include "orvante/app/LinesModel.h"
#include "wutils/gui/HelpForm.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TSpinBox;

class TLineFrmOptDlg : public THelpForm {
  Q_OBJECT
public:
  explicit TLineFrmOptDlg(QWidget* parent = nullptr);

  TSpinBox* ShowLines;
  QLineEdit* MinIntensity;
  QCheckBox* DiscardZeroIntensity;
  QCheckBox* DiscardDuplicates;
  QComboBox* DefaultSortOrder;
  QLineEdit* MinAssignedIntensity;
  QPushButton* OKButton;
  QPushButton* CancelButton;

  // The controls from the model, and back ("Bad number:" + text, nothing
  // changed, for a threshold that is no number).
  void LoadOptionsDialog(const TLinesModel& Model);
  TLineOptions Options() const;
  void UnloadOptionsDialog(TLinesModel& Model, bool FromSettings) const;
  // The dialog; on OK the values go into the model. False when cancelled.
  bool Execute(TLinesModel& Model);
};
