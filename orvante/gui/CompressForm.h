// The "Compress" dialog: average a fixed number of neighbouring points into
// one, or re-bin onto an even grid of a given x interval. Made on first use
// and kept.
#pragma once

#include "wutils/gui/HelpForm.h"

class QGroupBox;
class QPushButton;
class QRadioButton;
class TFixedSpin;
class TSpinBox;

class TCompressForm : public THelpForm {
  Q_OBJECT
public:
  explicit TCompressForm(QWidget* parent = nullptr);

  QGroupBox* GroupBox;
  QRadioButton* EquallySpacedRadioButton;
  TSpinBox* nPointsSpin;
  QRadioButton* xIntervalRadioButton;
  TFixedSpin* xIntervalSpin;
  QPushButton* OKButton;
  QPushButton* CancelButton;

  // Each spin box is enabled exactly when its radio button is selected.
  void EquallySpacedRadioButtonClick();
  // The least width that keeps both spin boxes wholly visible.
  int MinimumWindowWidth() const;
  static TCompressForm* Instance();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
