// The "Baseline Finder" window: a spectrum's baseline and its peaks. It sets
// the acceptance limits of the peak scan from the point spacing and the
// noise, finds peaks (all of them, or live around the view), writes the
// spectrum less its baseline or as absorbance or optical depth, and makes
// line lists of the peaks or appends them to one. Base of the peak fitter.
#pragma once

#include <cstdint>
#include <functional>

#include "orvante/gui/OverlayCalcForm.h"
#include "orvante/spectrum/BaselineTool.h"
#include "orvante/spectrum/PeakGroups.h"

class QComboBox;
class QMenu;
class QAction;

class TBaselineForm : public TOverlayCalcForm {
  Q_OBJECT
public:
  explicit TBaselineForm(QWidget* parent = nullptr);
  ~TBaselineForm() override;

  void PlotData(TGraphM& graph) override;
  void PlotUpper(TGraphM& graph) override;
  void UpdateStatus() override;
  bool TwoWindows() override;
  void StartPeakScan() override;
  std::string FormSettingsName() const override { return "Baseline"; }

  // The spins follow the point spacing and the noise; the limits follow them.
  void CheckWidthLimits();
  void PeakFindButtonClick();
  void LiveUpdateCheckClick();
  void AreaCheckClick();
  void OverwriteButtonClick();
  // "Make New" (tag 0), "Absorbance" (1), "Optical Depth" (2).
  void ApplytoNewItemClick(int32_t tag);
  void MakeLinelistButtonClick();
  void AppendToLinelistButtonClick();
  void ShowTransitionItemClick();
  void GPopupMenuPopup();

  // ---- peak groups and their fits
  // "Peak Fit": every found peak fitted, group by group.
  void FitAllPeaksButtonClick();
  // The group of peak i into the peak fitter (the overlap group when the
  // peaks have not been grouped yet).
  void LoadGroup(int32_t i);
  // The peaks first .. end - 1 into the peak fitter.
  void LoadGroup(int32_t first, int32_t end);
  // The peak fitter's peaks back in place of the loaded group.
  void UnloadGroup();
  void SetupPeakFindForm();
  // The fit flag of every peak saved under the mouse in graph := ok.
  void MarkOK(TGraphM& graph, bool ok);
  // The upper graph's region marking over its selected area.
  void MarkAreaOK(bool ok, bool outside);
  void PlotFitInfo(TGraphM& graph);
  std::string OnGetPointInfo(int32_t index, int32_t extra) override;
  void EditPointItemClick();
  void ShowandEditItemClick();

  // ---- for the peak fits window
  // The peak fitter brought up on the group of peak i.
  void FitPeak(int32_t i);
  // The lower graph centred on peak i.
  void ShowPeak(int32_t i);
  // The fit flag of peak i := ok, then the status is updated.
  void MarkPeakOK(int32_t i, bool ok);
  // The fit flags inside (or outside) a rectangle in two peak quantities.
  void MarkRegionOK(const PeakGroups::TPeakPlane& plane, double left, double top, double right,
                    double bottom, bool ok, bool outside);
  // The status of the peaks, as the upper graph and the peak fits window see them.
  PeakGroups::TPeakAxis YAxisQuantity() const;
  // The tool's controls into the tool.
  void ReadToolOptions();

  QCheckBox *AreaCheck, *MinAreaCheck, *MinWidthCheck, *MaxWidthCheck, *SameWidthsCheck,
      *IncludeError, *LorentzianCheck, *AssignArea, *AssignWidth, *LogYCheck, *HideBadCheck;
  QLabel *ThresholdLabel, *MaxCyclesLabel, *YAxisLabel, *MakeLineListLabel;
  TSpinBox *ThresholdSpin, *MaxCyclesSpin;
  TFixedSpin *MinAreaSpin, *MinWidthSpin, *MaxWidthSpin;
  QPushButton *AbsorbanceButton, *OpticalDepthButton, *AppendToLinelistButton, *MakeLinelistButton,
      *PeakFindButton, *FitAllPeaksButton;
  QComboBox* YAxis;
  QMenu* GPopupMenu;
  QAction *EditPointItem, *ShowTransitionItem, *ShowandEditItem, *MarkBadItem, *MarkGoodItem,
      *MarkBadInsideItem, *MarkGoodInsideItem, *MarkBadOutsideItem, *MarkGoodOutsideItem;
  // The rows of the option panel the peak fitter hides.
  QWidget *LimitsBox, *OutputBox;
  TBaselineTool B{W};

  double FitInfoMin = 0, FitInfoMax = 0;
  // The quantity the upper graph showed last (its axis title).
  PeakGroups::TPeakAxis FitInfoAxis = PeakGroups::TPeakAxis::paArea;
  int32_t ScanGroupEnd = 0;
  int32_t GroupNumber = 0;

signals:
  // The peaks or their fit flags may have changed (every status update).
  void PeakStatusChanged();

protected:
  void EnableWriting(bool enabled) override;

private:
  void ToSpin(TFixedSpin* spin, const BaselineTool::TSpinSetup& s);
  void FromSpin(TFixedSpin* spin, BaselineTool::TSpinSetup& s);
};

namespace BaselineFrm {
// The one window, made on first use (or by the table of long-lived windows).
TBaselineForm* BaselineForm();
void FreeBaselineForm();
// The overlays window's "Baseline and Peaks...": the window brought up and
// shown the spectrum.
void BaselineItemClick(TMNode* spectrum);
// Shows the peak fits window after "Peak Fit" (set by that window).
extern std::function<void()> ShowPeakFits;
} // namespace BaselineFrm
