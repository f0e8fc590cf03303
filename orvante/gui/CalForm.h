// The calibration window: corrects the x axis of one experimental overlay
// against reference peaks. Peaks marked on the overlay wait for their
// reference position, which a peak measured on the calculated spectrum or
// another overlay fills; a polynomial of the chosen order, or any
// expression or spline of the fit dialog, is fitted by the overlay's
// calibration data source, which recalibrates the overlay. The calibration
// can be applied to other overlays, copied to ones recorded with it, reset,
// and extended along etalon fringes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orvante/gui/PeakFitForm.h"

class QAction;
class QToolButton;
class TExperimentalPlot;
class TPlot;

class TCalForm : public TPeakFitForm {
  Q_OBJECT
public:
  explicit TCalForm(QWidget* parent = nullptr);
  ~TCalForm() override;

  // The overlay shown, when it is an experimental one.
  TExperimentalPlot* Overlay() const;

  // ---- commands
  // One linear fit without SVD of the overlay's calibration; the switches
  // get their values back whatever happens.
  void FitButtonClick();
  void NLfitButtonClick();
  void PolyOrderChange();
  void AssignButtonClick();
  void ResetItemClick();
  void SplineFitItemClick();
  void RangeItemClick();
  void EtalonItemClick();
  // Copy: this overlay's corrected axis point by point, else its curve on
  // the target's own axis; "All" asks first and makes it permanent here.
  void ApplyButtonClick(bool copy);

  void SetAssigningPeak(int32_t i);
  // Whether the cell is drawn as the red "Measure" mark.
  bool MeasureCell(int32_t col, int32_t row) const;
  // An edit of a cell by the user (col 1..4, row from 1; valid false for an
  // emptied cell).
  void GridSetCell(int32_t col, int32_t row, double value, bool valid);

  // ---- overrides
  void ShowItem(TMNode* node) override;
  // An idle rebuild of the grid keeps a peak waiting for its reference.
  void UpdateActions() override;
  int32_t StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                      QTreeWidgetItem*& parent) override;
  void PeakChanged(int32_t Index) override;
  void PeakMeasured(TMNode* Node, int32_t Extra) override;
  void ShowPeak(int32_t Index) override;
  TPeaks& Peaks() override;
  bool HasDataSource() override;
  void AddExtraVariables(TFormSettings* node) override;
  void WriteExtraVariables(TFormSettings* node) override;
  std::string FormSettingsName() const override { return "Cal"; }

  QToolButton* AssignButton;
  QAction* CopyFrequencyItem;
  QAction* ApplyItem;
  QAction* RangeItem;
  QAction* EtalonItem;

  int32_t KnownPeakCount = 0;
  int32_t AssigningPeak = -1;
  double EtalonSpacing = 0;

private:
  bool m_orderQuiet = false;
};

class TNLFitCore;

namespace CalFrm {
// The fit dialog's window and its spline options, which live with the fit
// windows; the program installs them (empty: the set-up only).
extern std::function<void(TNLFitCore& fit)> NLFitWindowHook;
extern std::function<void(TNLFitCore& fit)> SplineOptionsHook;
TCalForm* CalForm();
// Made once, with the calibration's hooks: the shell's calibrating
// overlay, the data sources' window hooks and the log window's
// "Calibration" fit.
TCalForm* MakeCalForm();
void FreeCalForm();
// Shows the window on the overlay (the Calibrate commands).
void ShowFor(TPlot* plot);
} // namespace CalFrm
