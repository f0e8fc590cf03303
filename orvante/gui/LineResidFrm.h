// The observed-minus-calculated window of line fits: the residual window
// with a "Filter" that keeps only the transitions the transition details
// window selects, x axes that are quantum numbers of the upper or lower
// level under the open model's names, and a default place beside the main
// window. The nearest-lines and intensity-residual windows derive from it.
#pragma once

#include <cstdint>
#include <string>

#include "orvante/gui/ResidualForm.h"
#include "wutils/gui/HelpForm.h"

class QCheckBox;

class TLineResidualForm : public TResidualForm {
  Q_OBJECT
public:
  explicit TLineResidualForm(QWidget* parent = nullptr);
  ~TLineResidualForm() override;

  std::string FormSettingsName() const override { return "LineResidual"; }

  // The plotter's filter follows "Filter", then the base applies the rest.
  void YAxisChange() override;
  // A new model (or a new molecule of the open one) renames the six
  // model-named x items and selects a restored choice that names one.
  void MNodeChange(TMNode* node, TMNodeChange change, int32_t index) override;
  // Only a window of exactly this class goes beside the main window.
  void ArrangeForm(const QRect& area) override;

  // The x-list index of the first model-named item (0 until built).
  int32_t FirstRenamedAxis() const { return m_firstRenamedAxis; }

  QCheckBox* Filter;

private:
  void RenameAxes();
  int32_t m_firstRenamedAxis = 0;
};

namespace LineResidFrm {
// The x items after the base's nine, in the order the x styles expect:
// J, N, F, M, A, A+J/n, J+A, B, B+J/n, J+B, F1 ... F9.
std::vector<std::string> QuantumNumberAxisItems();
// The six model-named items from the names of J, A and B.
std::vector<std::string> RenamedAxisItems(const std::string& J, const std::string& A,
                                          const std::string& B);
// The default place: from the main window's bottom-right corner to the
// area's, at least 200 wide and high and at most 800 wide and 700 high.
HelpForm::TRect PlacementRect(const HelpForm::TRect& mainWindow, const HelpForm::TRect& area);
// Replots every line residual window (subclasses too) whose "Filter" is
// on, so that filtered residuals follow a new selection of transitions.
void UpdateFilteredResidualWindows();

// The window made at start-up; it takes the line window's fits' plotters.
TLineResidualForm* LineResidualForm();
TLineResidualForm* MakeLineResidualForm();
void FreeLineResidualForm();
} // namespace LineResidFrm
