// The "Peak Fitter" window: one or more Voigt peaks on a local baseline
// fitted to a short stretch of a spectrum, from a centre-of-mass first
// guess or right-button drags, by the staged automatic fit; a results grid,
// a residual graph and a delete button under each peak; the fitted peak
// handed back to the spectrum's marked peaks or to the baseline tool.
#pragma once

#include <cstdint>
#include <vector>

#include "orvante/gui/Baseline.h"
#include "orvante/spectrum/PeakFindDataSource.h"

class QToolButton;
class TNumberGrid;
struct TFoundPeak;

class TPeakFindForm : public TBaselineForm {
  Q_OBJECT
public:
  explicit TPeakFindForm(QWidget* parent = nullptr);
  ~TPeakFindForm() override;

  void ViewShifted() override;
  void LoadData(const TDoubleArray& extra) override;
  void PlotData(TGraphM& graph) override;
  void PlotUpper(TGraphM& graph) override;
  void UpdateStatus() override;
  std::string FormSettingsName() const override { return "PeakFind"; }

  // ---- what other windows call
  void ShowSinglePeak(const TFoundPeak& peak);
  void LoadRange(int32_t first, int32_t last, TExperimentalPlot* plot, const TDoubleArray& baseline,
                 double threshold);
  void LoadBaselineFormSettings(double minWidth, double minArea, double maxWidth);
  void SetPeak(int32_t index, const PeakFinders::TPeakInfo& info, bool setWidths, bool setBaseline);
  void GetPeak(int32_t index, PeakFinders::TPeakInfo& info);
  void GetPeakFit(int32_t index, PeakFinders::TPeakFitInfo& fit);
  void SetCheckPoint(const TDoubleArray& baseline);
  void ResetAverageWidths();
  void FormulaChanged();
  TPeakFindDataSource& GetDataSource();
  double FittedFunction(double x);

  // ---- commands
  void FitButtonClick();
  void AdvancedButtonClick();
  void AssignButtonClick();
  void ResetButtonClick();
  void ClearButtonClick();
  void nPeaksSpinChange();
  void SameWidthsCheckClick();
  void ThresholdSpinChange();
  void DeleteButtonClick(int32_t tag);
  // The delete buttons under the peaks, placed from the graph's mapping.
  void UpdateButtons();
  // The controls the fit reads, into its options.
  void ReadFitOptions();

  QLabel *nPeaksLabel, *PeaksLabel, *FitStatusLabel;
  TSpinBox* nPeaksSpin;
  QCheckBox *AutoCheckBox, *SingleStepCheck;
  QPushButton *FitButton, *AdvancedButton, *AssignButton, *ResetButton, *ClearButton;
  QToolButton* DeleteButton;
  TNumberGrid* Results;
  std::vector<QToolButton*> DeleteButtons;
  TPeakFitter F{W};

protected:
  void resizeEvent(QResizeEvent* event) override;
  void GMouseUp(TGraphB& graph, Qt::MouseButton button) override;
  void EnableWriting(bool enabled) override;

private:
  // The results and the drawing follow the fit; painted at the next idle.
  void FitChanged();
  // The spectrum becomes the window's node without showing it afresh.
  void BindPlot(TExperimentalPlot* plot);
  void ShowResults();
  bool m_settingSpin = false;
};

namespace PeakFindFrm {
TPeakFindForm* PeakFindForm();
void FreePeakFindForm();
} // namespace PeakFindFrm
