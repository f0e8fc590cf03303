// The frame of every spectrum tool: one experimental spectrum of the overlay
// collection loaded into a workspace, a lower graph of its visible points
// and an upper graph the tool fills, a tool bar for the view and its
// vertical scale, the load range, noise and baselines, and the addition of
// a line to the active line list by a right-button drag over a peak. Never
// shown by itself; the tools fill its eight virtual operations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orvante/gui/ChildForm.h"
#include "orvante/spectrum/SpectrumWorkspace.h"
#include "wutils/gui/SizeHelpers.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QStatusBar;
class QToolButton;
class QVBoxLayout;
class TFixedSpin;
class TGraphB;
class TGraphD;
class TGraphM;
class TCustomSpinBox;
class TSpinBox;
class TSplit;

namespace OverlayCalcForm {
// f runs (as a command) when Return or leaving the box applies its text and
// after each step of its arrows.
void OnSpinChange(QObject* receiver, TCustomSpinBox* spin, std::function<void()> f);
} // namespace OverlayCalcForm

class TOverlayCalcForm : public TChildForm {
  Q_OBJECT
public:
  explicit TOverlayCalcForm(QWidget* parent = nullptr);
  ~TOverlayCalcForm() override;

  // ---- the eight operations the tools fill
  virtual void ViewShifted() { UpdateStatus(); }
  virtual std::string OnGetPointInfo(int32_t index, int32_t extra) { return {}; }
  virtual void LoadData(const TDoubleArray& extra);
  virtual void PlotData(TGraphM& graph);
  virtual void PlotUpper(TGraphM& graph) {}
  virtual void UpdateStatus();
  virtual bool TwoWindows() { return !W.Baseline.empty(); }
  virtual void StartPeakScan();

  // ---- child-form overrides
  void ParameterChanged(TMNode*, int32_t) override {}
  void SettingChanged(TMNode*, int32_t) override {}
  int32_t StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                      QTreeWidgetItem*& parent) override;
  TMNodeClass BaseNodeClass() const override;
  void ShowItem(TMNode* node) override;
  void StuffSelector(TMNode* node) override;
  void Restuff() override;
  void MNodeChange(TMNode* node, TMNodeChange change, int32_t index) override;
  void UpdateActions() override;

  // ---- commands
  void UpdateData();
  void NoiseMultChange();
  void ClearBaselineButtonClick();
  void FlatBaselineButtonClick();
  void ZeroBaselineButtonClick();
  void SmoothBaselineButtonClick();
  void LoadAllButtonClick();
  void LoadVisibleButtonClick();
  void LoadVisibleHereButtonClick();
  void FirstSpinChange();
  void LastSpinChange();
  void CentreOnPeak(int32_t k);
  // The main window's visible x range and its units; false without one.
  static bool MainVisibleRange(double& x1, double& x2, TResonanceUnits& units);
  // The option controls into the workspace.
  void ReadOptions();
  // Opens a tool as the overlays window and the plot menu do: brought up,
  // then shown the spectrum.
  static void Open(TOverlayCalcForm* form, TMNode* spectrum);
  // A window brought up (shown, restored, in front); true when it was visible.
  static bool ReshowForm(QWidget* form);

  // ---- drawing steps
  bool StartPlot(TGraphM& graph);
  void PlotVScale(TGraphM& graph, double min, double max);
  void ShowBaseline(TGraphM& graph);
  // The status panel i (0-based).
  QLabel* StatusPanel(int32_t i) const;
  // Draws both graphs now (tests and commands that read what was drawn).
  void Redraw();

  TSpectrumWorkspace W;

  // ---- controls (the names the window settings keep)
  QWidget* Panel;
  QToolButton *LeftButton, *RightButton, *CompressButton, *ExpandButton, *XZoomButton, *AllButton,
      *ScaleFromMinButton, *ScaleFromMaxButton, *TogleAutoYScaleButton;
  QLabel *FirstLabel, *LastLabel, *BaselineWindowLabel, *NoiseMultLabel, *NoiseWindowLabel;
  TSpinBox *FirstSpin, *LastSpin, *BaselineWindow, *NoiseWindow;
  TFixedSpin* NoiseMult;
  QComboBox* ActiveObject;
  QWidget* GPanel;
  TGraphD* Residual;
  TGraphD* G;
  TSplit* Split;
  QStatusBar* StatusBar;
  QWidget* OptionsPanel;
  // Tools add their controls here, above the load, overlay and baseline rows.
  QVBoxLayout* OptionsLayout;
  QCheckBox *DenseCheck, *LocalBaselineCheck, *InvertedCheck, *LiveUpdateCheck, *VerboseCheck;
  QLabel *LoadDataLabel, *MakeOverlayLabel, *BaselineLabel;
  QPushButton *LoadAllButton, *LoadVisibleButton, *LoadVisibleHereButton;
  QPushButton *OverwriteButton, *MakeNewButton;
  QPushButton *ClearBaselineButton, *ZeroBaselineButton, *FlatBaselineButton, *SmoothBaselineButton;
  SizeHelpers::TControlArray WrapControls;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void GMouseMove(TGraphB& graph);
  virtual void GMouseUp(TGraphB& graph, Qt::MouseButton button);
  void ShowProgress(const TDoubleArray& baseline, double value, const std::string& message);
  // The writing commands wait while a calculation holds the busy flag.
  virtual void EnableWriting(bool enabled);
  bool m_restuffing = false;
  bool m_destroying = false;

private:
  void Build();
};
