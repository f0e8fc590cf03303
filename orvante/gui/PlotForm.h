// The simulation plot window: one simulation's calculated spectrum with the
// overlays below and its Fortrat or two-dimensional diagram above, the
// toolbar of range, scale and display commands, the four edit boxes of the
// simulation's offset, temperature and widths, and the six-panel status bar
// the mouse readout fills. The main window is one of these (tag 0); every
// other plot window shows a simulation node of its own in the mixture.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointF>
#include <QStringList>

#include "orvante/app/OverlayPopup.h"
#include "orvante/app/PlotRange.h"
#include "orvante/gui/SettingsForm.h"
#include "orvante/spectrum/GraphRange.h"

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QWheelEvent;
class TAlignedEdit;
class TExperimentalPlot;
class TGraphB;
class TGraphD;
class TGraphM;
class TMixture;
class TOverlays;
class TPlot;
class TPlotForm;
class TPointPlot;
class TSimulation;
class TSplit;
enum class TResonanceUnits : uint8_t;

namespace PlotForm {

// What a plot window asks of the main window. The main window implements it
// and installs itself; tests install a host of their own. Without a host a
// window redraws only itself and the other requests do the least they can
// (see the bodies in PlotForm.cpp).
class TPlotHost {
public:
  virtual ~TPlotHost() = default;
  // Redraws every plot window (each window's ShowSimulation(mixture,
  // overlays)).
  virtual void ShowAllSimulations() = 0;
  // Recalculates and redraws: FindLimits for every window whose
  // LimitsPending is set, and the current line list dropped first when
  // discardLineList is true.
  virtual void DoPlot(bool findLimits, bool discardLineList) = 0;
  // Replots when needed after a change of the overlays or the project.
  virtual void ConsiderReplot(bool findLimits, bool check) = 0;
  // The main window's "Merge" option for subsequent file loads.
  virtual bool MergeChecked() const = 0;
  // The main window's Paste Overlay command; pasted data take the units
  // of the sender's simulation (nullptr: the main window's).
  virtual void PasteOverlayItemClick(TPlotForm* sender) = 0;
  // The window that plays the main window (tag 0), nullptr when none is open.
  virtual TPlotForm* MainPlotForm() const = 0;
};

// The installed host, nullptr when none is.
TPlotHost* Host();
void SetHost(TPlotHost* host);

// The plot windows now open, in creation order.
const std::vector<TPlotForm*>& OpenForms();

// The toolbar's commands; the main window's Plot menu uses the same actions.
enum class TCommand : uint8_t {
  cmOpen,
  cmLeft,
  cmRight,
  cmCompress,
  cmExpand,
  cmXZoom,
  cmSmallXZoom,
  cmYUnZoom,
  cmAll,
  cmSimulate,
  cmPlotStyle,
  cmShowParts,
  cmShowSum,
  cmShowFortrat,
  cmScaleFromMin,
  cmScaleFromMax,
  cmToggleAutoYScale,
  cmPasteOverlay
};
inline constexpr int32_t NCommands = int32_t(TCommand::cmPasteOverlay) + 1;

// The status bar's panels.
inline constexpr int32_t NStatusPanels = 6;

} // namespace PlotForm

class TPlotForm : public TSettingsForm {
  Q_OBJECT
public:
  explicit TPlotForm(QWidget* parent = nullptr);
  ~TPlotForm() override;

  // ---- identity
  // 0 for the window that plays the main window, 1, 2, ... for the others.
  int32_t Tag() const { return m_tag; }
  // The main window sets its own tag back to 0 after construction.
  void SetTag(int32_t tag);
  bool IsExtra() const { return m_tag > 0; }

  // ---- drawing
  // Asks the main window (the host) to redraw every plot window; without a
  // host this window redraws itself.
  virtual void ShowSimulation();
  // Recalculates when needed and draws this window.
  void ShowSimulation(TMixture* mixture, TOverlays* overlays);
  // The window's simulation: made in the mixture on first use, the project's
  // first simulation for the window with tag 0.
  TSimulation* GetSimulation();
  // Binds a simulation node and names it.
  void SetSimulation(TSimulation* sim);
  // Makes sim the base of this window's simulation.
  void InitializeFromSimulation(TSimulation* sim);
  // The bound simulation without making one (nullptr before).
  TSimulation* Simulation() const { return m_simulation; }

  // The screen's active form when it is a plot window, else this window.
  TPlotForm* ActivePlotForm();
  TSimulation* ActiveSimulation();
  // The pane last pressed with the mouse; the other pane when that one is
  // not shown.
  TGraphD* LastGraph();

  // ---- range and scale commands
  bool FindLimits(bool includeOverlays);
  // Centres the range on a position given in any units, keeping the width.
  void CentrePlot(double position, TResonanceUnits units);
  void AdjustYScale(TYScaleType kind);

  void LeftButtonClick();
  void RightButtonClick();
  void CompressButtonClick();
  void ExpandButtonClick();
  void XZoomButtonClick();
  void YUnZoomClick();
  void AllButtonClick();
  void ScaleFromMinButtonClick();
  void ScaleFromMaxButtonClick();
  void TogleAutoYScaleButtonClick();
  // Mouse zoom and pan, as range changes of the simulation.
  void WheelZoom(double x, int32_t notches);
  void WheelPan(int32_t notches);
  void DragRange(double dx);

  // ---- display toggles and commands
  void SimulateButtonClick();
  void PlotStyleButtonClick();
  void ShowSumButtonClick();
  void ShowPartsButtonClick();
  void ShowFortratButtonClick();
  void PasteOverlayButtonClick();
  int32_t PlotStyle() const { return m_plotStyle; }

  // Asks for one redraw at the next turn of the event loop; requests before
  // it runs make that one redraw (wheel bursts, model changes).
  void RequestRedraw();
  bool RedrawPending() const { return m_redrawPending; }
  // Redraws of this window that drew (ShowSimulation(mixture, overlays) runs
  // that got past the busy flag and the bad-number checks).
  int32_t RedrawCount() const { return m_redraws; }
  // The window playing the main window: the host's, else the first open
  // plot window with tag 0.
  static TPlotForm* MainPlotForm();

  // ---- files
  // Opens dropped files: spectra first, then projects, then the last
  // observation file.
  void FormDropFiles(const QStringList& fileNames);

  // ---- the overlay popup
  QMenu* OverlayPopupMenu() const { return m_overlayPopupMenu; }
  // Sets the menu up for an overlay (or none) and pops it up at the cursor.
  void PopulateGPopup(TPlot* plot);
  TPlot* PopupPlot() const { return m_popupPlot; }
  double PopupPosition() const { return m_popupPosition; }
  bool PopupStuffed() const { return m_popupStuffed; }
  QAction* PopupAction(OverlayPopup::TItem item) const { return m_popupActions[size_t(item)]; }
  // The menu's commands on the popup plot (or on every overlay without one).
  void PropertiesItemClick();
  void HideItemClick();
  void HideOthersItemClick();
  void HideOutofRangeItemClick();
  void ShowAllItemClick();
  void SelectVisibleItemClick(OverlayPopup::TRangeAction action);
  void JoinToItemClick();
  void SplitItemClick();
  void InvertPopupItemClick();
  void AsLineListItemClick();
  void SmoothItemClick();
  void BaselineItemClick();
  void DeGlitchItemClick();
  void SuppressLinesItemClick();
  void DeletePointItemClick();
  void DeletePointsItemClick();
  void UndoItemClick();
  void DeleteItemClick();
  void CalibrateThisItemClick();
  void ArbitraryUnitsItemClick();

  // The overlay on which a peak was last measured, in any plot window (not
  // owned; cleared when the overlay goes).
  static TPlot* LastPlot();
  static void SetLastPlot(TPlot* plot);

  // ---- the products of the last screen redraw
  const TPlotRanges& LowerRanges() const { return m_lowerRanges; }
  const TPlotRanges& UpperRanges() const { return m_upperRanges; }
  const std::vector<int32_t>& Colours() const { return m_colours; }
  const std::string& StatusText() const { return m_statusText; }
  TPointPlot* PointPlot() const { return m_pointPlot.get(); }
  // The range is to be recomputed at the next replot (read and cleared by the
  // host's DoPlot).
  bool LimitsPending = false;

  // ---- controls
  TGraphD* G() const { return m_g; }
  TGraphD* OC() const { return m_oc; }
  TSplit* Split() const { return m_split; }
  QToolBar* ToolBar() const { return m_toolBar; }
  QStatusBar* StatusBar() const { return m_statusBar; }
  QString StatusPanel(int32_t i) const;
  void SetStatusPanel(int32_t i, const QString& text);
  QAction* Action(PlotForm::TCommand command) const { return m_actions[size_t(command)]; }
  TAlignedEdit* FoffsetEdit() const { return m_foffset; }
  TAlignedEdit* TemperatureEdit() const { return m_temperature; }
  TAlignedEdit* GaussianEdit() const { return m_gaussian; }
  TAlignedEdit* LorentzianEdit() const { return m_lorentzian; }

  // ---- mouse handlers of both panes
  void GMouseDown(TGraphB& graph, Qt::MouseButton button, Qt::KeyboardModifiers shift, double x,
                  double y);
  void GMouseMove(TGraphB& graph, double x, double y);
  void GMouseUp(TGraphB& graph, Qt::MouseButton button, Qt::KeyboardModifiers shift, double x,
                double y);

  void MNodeChange(TMNode* node, TMNodeChange change, int32_t index) override;
  void ChangeScale(int32_t m, int32_t d) override;

  void UpdateActions() override;

protected:
  // The layout the window's rows sit in (toolbar, panes, status bar): the main
  // window puts its menu bar on top of it.
  QVBoxLayout* FormLayout() const { return m_layout; }
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Escape: an extra window closes as by its frame (a dialog would only hide,
  // keeping its number and its simulation); the main window stays.
  void reject() override;

private:
  struct TDrag {
    bool Active = false;
    double X = 0, Y = 0; // world, at the press
    QPointF Device;      // drawing units, at the press
  };
  QAction* MakeAction(PlotForm::TCommand command, const char* name, const QString& caption,
                      const QString& hint, const std::function<void()>& handler);
  TAlignedEdit* MakeEdit(const char* name, const char* caption, const QString& hint, int32_t tag);
  void Redraw();
  bool HandleWheel(TGraphD* graph, QWheelEvent* event);
  TMixture* CurrentMixture() const;
  TOverlays* CurrentOverlays() const;
  TSimulation* MainSimulation();
  void ShowPanes(bool lower, bool upper, bool both);
  void MeasureSimulationPeak(double x1, double y1, double x2, double y2);
  void RightClick(TGraphD* graph, Qt::KeyboardModifiers shift, double x, double y);
  // The overlay whose strip of the lower pane lies under y, or nullptr.
  TPlot* OverlayAt(double x, double y);
  void BuildOverlayPopup();
  // The popup plot as a spectrum, nullptr when it is none.
  TExperimentalPlot* PopupSpectrum() const;
  void RightDrag(double x1, double y1, double x2, double y2);
  void CtrlDrag();
  void RefreshStatusHint();
  void ToggleSetting(int32_t index, bool down);

  void BuildControls();
  void ReadTextWindow(TAlignedEdit* edit, int32_t index);
  void EditChanged(TAlignedEdit* edit);
  void EditReturn(TAlignedEdit* edit);
  void UpdateEdits();
  void ReplotLower(TGraphM& graph);
  void ReplotUpper(TGraphM& graph);

  int32_t m_tag = 0;
  int32_t m_plotStyle = 2;
  TSimulation* m_simulation = nullptr; // the mixture owns it
  TGraphD* m_lastGraph = nullptr;
  std::unique_ptr<TPointPlot> m_pointPlot;
  TPlotRanges m_lowerRanges, m_upperRanges;
  std::vector<int32_t> m_colours;
  std::string m_statusText;
  TPlot* m_popupPlot = nullptr;
  double m_popupPosition = 0;
  bool m_popupStuffed = false;

  QVBoxLayout* m_layout = nullptr;
  QToolBar* m_toolBar = nullptr;
  TGraphD* m_g = nullptr;
  TGraphD* m_oc = nullptr;
  TSplit* m_split = nullptr;
  QStatusBar* m_statusBar = nullptr;
  QLabel* m_panels[PlotForm::NStatusPanels] = {};
  QAction* m_actions[PlotForm::NCommands] = {};
  TAlignedEdit* m_foffset = nullptr;
  TAlignedEdit* m_temperature = nullptr;
  TAlignedEdit* m_gaussian = nullptr;
  TAlignedEdit* m_lorentzian = nullptr;
  QMenu* m_overlayPopupMenu = nullptr;
  std::array<QAction*, OverlayPopup::NItems> m_popupActions{};

  // The redraw now drawing: its model, and what its replot raised.
  bool m_drawing = false;
  TMixture* m_drawMixture = nullptr;
  TOverlays* m_drawOverlays = nullptr;
  std::exception_ptr m_replotError;
  bool m_redrawPending = false;
  int32_t m_redraws = 0;
  // Mouse gestures.
  TDrag m_rightDrag, m_middleDrag;
  std::string m_hint;
  bool m_replotWhenIdle = false;
  bool m_closing = false;
  int m_wheelRest = 0; // eighths of a degree short of a notch
};
