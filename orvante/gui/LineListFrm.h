// The "Suppress Lines" window: shows a line list above the spectrum it
// came from with the lines suppressed that are above or below a threshold,
// assigned or unassigned in the lines window, present in other line lists,
// or listed in a position grid (filled by right-drag, "Load Measured" or
// pasting).
#pragma once

#include <cstdint>
#include <vector>

#include "orvante/gui/OverlayCalcForm.h"
#include "orvante/spectrum/SuppressLines.h"

class QLineEdit;
class TNumberGrid;

class TLineListForm : public TOverlayCalcForm {
  Q_OBJECT
public:
  explicit TLineListForm(QWidget* parent = nullptr);
  ~TLineListForm() override;

  void MNodeChange(TMNode* node, TMNodeChange change, int32_t index) override;
  void ShowItem(TMNode* node) override;
  // The selector lists the line lists, the spectra this tool works on.
  int32_t StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                      QTreeWidgetItem*& parent) override;
  void PlotData(TGraphM& graph) override;
  void PlotUpper(TGraphM& graph) override;
  void UpdateStatus() override;
  std::string FormSettingsName() const override { return "LineList"; }

  void Calculate();
  void TestButtonClick();
  void LiveUpdateCheckClick();
  void LoadMeasuredButtonClick();
  void ClearButtonClick();
  void PasetPeaksButtonClick();
  void StuffOtherComboBox();
  // A right-drag over the graph's points xa, ya: the single point or the
  // centre of mass of the peak goes to the first empty grid row. False
  // without a significant selection.
  bool MeasurePeak(TGraphB& graph, const TDoubleArray& xa, const TDoubleArray& ya);
  // The lines window's lines, in its simulation's units.
  static std::vector<TLineSuppressor::TWindowLine> WindowLines();

  QLabel *Label12, *Label9, *Label8;
  QCheckBox *AboveThresholdCheckBox, *BelowThresholdCheckBox;
  TFixedSpin* ThresholdSpinBox;
  QLineEdit* ToleranceEdit;
  QCheckBox *UnassignedLines, *AssignedLines, *LinesInLinelistCheckBox, *ListedBelow;
  QComboBox* OtherLinelist;
  TNumberGrid* PeaksGrid;
  QPushButton *LoadMeasuredButton, *ClearButton, *PasetPeaksButton, *TestButton;
  TLineSuppressor S{W};

protected:
  void GMouseUp(TGraphB& graph, Qt::MouseButton button) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  // The controls into the suppressor.
  void ReadToolOptions();
};

namespace LineListFrm {
TLineListForm* LineListForm();
void FreeLineListForm();
// The overlays window's "Suppress Lines..." item, enabled for line lists.
void SuppressLinesItemClick(TMNode* spectrum);
bool SuppressLinesItemEnabled(const TMNode* node);
} // namespace LineListFrm
