// The Loomis-Wood window: edits one Loomis-Wood diagram at a time. It shows
// the strip settings (m offset, number of strips, Active), lists the
// diagram's marked peaks with their m, takes over every peak marked in the
// diagram's strips with the m of its strip, renumbers, centres the plot
// window on m = m offset, and fits the branch expression by polynomial
// order, through the fit dialog or by spline; the residuals go to the
// Loomis-Wood residual window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orvante/gui/PeakFitForm.h"
#include "orvante/gui/ResidualForm.h"

class QAction;
class QCheckBox;
class QLabel;
class QToolButton;
class TLoomisWood;
class TLWDataSource;

class TLoomisWoodForm : public TPeakFitForm {
  Q_OBJECT
public:
  explicit TLoomisWoodForm(QWidget* parent = nullptr);
  ~TLoomisWoodForm() override;

  // The diagram shown (not owned).
  TLoomisWood* LoomisWood = nullptr;

  QToolButton* MoveUpButton;
  QToolButton* MoveDownButton;
  QLabel* mOffsetLabel;
  TSpinBox* mOffset;
  QToolButton* CentreButton;
  QLabel* nPlotsLabel;
  TSpinBox* nPlotsSpin;
  QCheckBox* ActiveCheckBox;
  QAction* CopyforBranchExprItem;
  QAction* SortItem;

  // ---- commands
  // step +1 (Move Up) or -1 (Move Down).
  void MoveUpButtonClick(int32_t step);
  void mOffsetChange();
  void CentreButtonClick();
  void nPlotsSpinChange();
  void ActiveCheckBoxClick();
  void PolyOrderChange();
  void FitButtonClick();
  void NLfitButtonClick();
  void SplineFitItemClick();
  void ResetItemClick();
  void SortItemClick();
  void CopyforBranchExprItemClick();
  // An edit of a cell by the user (valid false for an emptied cell).
  void GridSetCell(int32_t col, int32_t row, double value, bool valid);
  void LoadExpressionAndVariables();
  // The fit's results back into the diagram (the fit's own call).
  void UnloadExpressionAndVariables();

  // ---- overrides
  void ShowItem(TMNode* node) override;
  void SettingChanged(TMNode* node, int32_t index) override;
  int32_t StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                      QTreeWidgetItem*& parent) override;
  void PeakMeasured(TMNode* Node, int32_t Extra) override;
  void ShowPeak(int32_t Index) override;
  TPeaks& Peaks() override;
  bool HasDataSource() override;
  std::string FormSettingsName() const override { return "LoomisWood"; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  // The spin boxes and the check box are being loaded from the diagram.
  bool m_loading = false;
};

// The residual window of the Loomis-Wood fits.
class TLWResidualForm : public TResidualForm {
  Q_OBJECT
public:
  explicit TLWResidualForm(QWidget* parent = nullptr);
  std::string FormSettingsName() const override { return "LWResidual"; }
};

namespace LoomisWoodFrm {
// The main window's "Single Plot", run when a diagram of the whole
// collection is switched off (tests put their own).
extern std::function<void()> SinglePlotHook;
TLoomisWoodForm* LoomisWoodForm();
// Made once, with the diagram's seams: "View...", the fit's window part,
// the diagram in front for the plots' peak marks.
TLoomisWoodForm* MakeLoomisWoodForm();
void FreeLoomisWoodForm();
TLWResidualForm* LWResidualForm();
TLWResidualForm* MakeLWResidualForm();
void FreeLWResidualForm();
} // namespace LoomisWoodFrm
