// The calibration residuals window: a residual window over the marked peaks
// of the overlay being calibrated, with the quantities a calibration has
// (its lists hold fewer entries; the plotter translates the indexes).
#pragma once

#include <string>

#include "orvante/gui/ResidualForm.h"

class TCalibrationResidualsForm : public TResidualForm {
  Q_OBJECT
public:
  explicit TCalibrationResidualsForm(QWidget* parent = nullptr);
  std::string FormSettingsName() const override { return "CalibrationResiduals"; }
};

class TPeakFitWindow;

namespace CalResidFrm {
TCalibrationResidualsForm* CalibrationResidualsForm();
// Made with the calibration fits' hooks for residual plotters: each
// evaluation shows a fresh plotter here, and a calibration that goes takes
// its plotter with it.
TCalibrationResidualsForm* MakeCalibrationResidualsForm();
void FreeCalibrationResidualsForm();
// The peak grid the calibration residual plotters edit (the calibration
// window, once made); nullptr leaves the point commands without effect.
extern TPeakFitWindow* (*PeakFitWindow)();
} // namespace CalResidFrm
