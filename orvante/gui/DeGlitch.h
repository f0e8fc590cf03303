// The "Deglitch" window: finds the runs of points of a spectrum above a
// threshold (a percentage of its height), previews them bridged by straight
// lines or cut to the threshold, and writes the result over the spectrum or
// into a new one.
#pragma once

#include <cstdint>

#include "orvante/gui/OverlayCalcForm.h"
#include "orvante/spectrum/Deglitch.h"

class TDeGlitchForm : public TOverlayCalcForm {
  Q_OBJECT
public:
  explicit TDeGlitchForm(QWidget* parent = nullptr);
  ~TDeGlitchForm() override;

  void PlotData(TGraphM& graph) override;
  void PlotUpper(TGraphM& graph) override;
  bool TwoWindows() override;
  std::string FormSettingsName() const override { return "DeGlitch"; }

  void TestButtonClick();
  void OverwriteButtonClick();
  void MakeNewButtonClick();
  void ThesholdSpinBoxChange();
  // The tool's controls into the deglitcher.
  void ReadToolOptions();

  QLabel *Label8, *Label9, *Label10;
  TFixedSpin* ThesholdSpinBox;
  TSpinBox* ExtraSpinBox;
  QPushButton* TestButton;
  QCheckBox *VisibleOnlyCheck, *TruncateCheck;
  TDeglitcher D{W};
};

namespace DeGlitch {
// The one window, made on first use (or by the table of long-lived windows).
TDeGlitchForm* DeGlitchForm();
void FreeDeGlitchForm();
// The overlays window's "Deglitch..." item: the window brought up and shown
// the spectrum; and whether the item is enabled for a node.
void DeglitchItemClick(TMNode* spectrum);
bool DeglitchItemEnabled(const TMNode* node);
} // namespace DeGlitch
