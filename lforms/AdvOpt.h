// The advanced options of a fit: the derivative step, the change scale, the
// singular-value threshold, the three switches, and the singular values of
// the last fit. It edits the fit state's options record; closing only hides.
#pragma once

#include "lutils/InteractiveFit.h"
#include "wutils/gui/HelpForm.h"

class QCheckBox;
class QFrame;
class QLabel;
class TFixedSpin;
class TNumberGrid;

namespace AdvOpt {

// The arrow rule of Increment and SVDThresh: from 0 the first step is the
// box's maximum times 1e-5, otherwise each step doubles or halves.
double IncrementStep(double value, int32_t steps, double maxValue);
// The arrow rule of ScaleChanges: from 0 the first step is 0.25, otherwise
// as IncrementStep.
double ScaleChangesStep(double value, int32_t steps);

} // namespace AdvOpt

class TAdvDlg : public THelpForm {
  Q_OBJECT
public:
  TAdvDlg(TNLFitCore& Core, QWidget* parent);

  QFrame* Bevel;
  QLabel* Label1;
  TFixedSpin* Increment;
  QLabel* Label2;
  TFixedSpin* ScaleChanges;
  QLabel* Label3;
  TFixedSpin* SVDThresh;
  QCheckBox* UseStdDev;
  QCheckBox* LinearFit;
  QCheckBox* UseSVD;
  TNumberGrid* SVDMat;

  // The controls from the state's options record, and back.
  void LoadFromCore();
  void StoreToCore();
  // The state is going: nothing is read from or written to it any more.
  void Detach() { m_core = nullptr; }

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  TNLFitCore* m_core;
  bool m_loading = false;
};
