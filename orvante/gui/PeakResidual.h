// The "Peak Fits" window: one quantity of the baseline tool's fitted peaks
// plotted against another (positions, areas, widths, baselines, their
// errors, centre-of-mass values, groups, statuses), good and bad fits in two
// mark styles, a diagonal for like quantities, and the commands that open
// the peak fitter on a peak, centre the tool on it and mark peaks good or
// bad one by one or by region. It keeps no peaks of its own: every plot
// reads the one baseline tool.
#pragma once

#include <cstdint>
#include <string>

#include <QPointer>

#include "orvante/gui/Baseline.h"
#include "orvante/gui/SettingsForm.h"
#include "orvante/spectrum/PeakGroups.h"
#include "wutils/gui/SizeHelpers.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QStatusBar;
class QToolButton;
class TGraphD;
class TGraphM;

class TPeakResidualForm : public TSettingsForm {
  Q_OBJECT
public:
  explicit TPeakResidualForm(QWidget* parent = nullptr);
  ~TPeakResidualForm() override;

  std::string FormSettingsName() const override { return "PeakResidual"; }

  // Plots when shown; hidden, the graph only learns that its plot changed.
  void YAxisChange();
  // The two-pass plot over the baseline tool's peaks.
  void Plot(TGraphM& graph);
  // " #g.k/n (i)" for a peak index, empty for any other.
  std::string OnGetPointInfo(int32_t index, int32_t extra);

  // ---- commands
  // Enables the point items when points lie under the mouse, the region
  // items when a region is selected, and shows the region again.
  void PreparePopup(bool hits);
  void EditPointItemClick();
  void ShowTransitionItemClick();
  void ShowandEditItemClick();
  void MarkOK(bool good);
  void MarkAreaOK(bool good, bool outside);

  // The choices of the last plot: quantities, logarithms and Hide Bad, with
  // the world window the plot mapped (margins included).
  PeakGroups::TPeakPlane Plane() const;
  double PlotXMin() const { return m_plotXMin; }
  double PlotXMax() const { return m_plotXMax; }
  double PlotYMin() const { return m_plotYMin; }
  double PlotYMax() const { return m_plotYMax; }

  TGraphD* G;
  QWidget* OCPanel;
  QComboBox* YAxis;
  QComboBox* XAxis;
  QLabel* Label2;
  QLabel* Label3;
  QToolButton* ZoomButton;
  QToolButton* ZoomOutButton;
  QToolButton* ResetZoomButton;
  QStatusBar* StatusBar;
  QMenu* GPopupMenu;
  QAction* EditPointItem;
  QAction* ShowTransitionItem;
  QCheckBox* LogXCheck;
  QCheckBox* LogYCheck;
  QAction* ShowandEditItem;
  QCheckBox* HideBadCheck;
  QAction* MarkBadItem;
  QAction* MarkGoodItem;
  QAction* MarkBadInsideItem;
  QAction* MarkBadOutsideItem;
  QAction* MarkGoodInsideItem;
  QAction* MarkGoodOutsideItem;

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  // The peak under the mouse when the graph saved one.
  bool SavedPeak(int32_t& index) const;
  // The selected region in data units; false without one larger than a click.
  bool Region(double& left, double& top, double& right, double& bottom) const;
  void MouseMoved();
  // Replots whenever the baseline tool's peaks change.
  void FollowTool();

  double m_plotXMin = 0, m_plotXMax = 0, m_plotYMin = 0, m_plotYMax = 0;
  SizeHelpers::TControlArray m_wrapControls;
  QPointer<TBaselineForm> m_tool;
};

namespace PeakResidualFrm {
// The one window, made at start-up (nullptr before and after).
TPeakResidualForm* PeakResidualForm();
TPeakResidualForm* MakePeakResidualForm();
void FreePeakResidualForm();
} // namespace PeakResidualFrm
