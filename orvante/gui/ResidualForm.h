// The base of every observed-minus-calculated window: one residual quantity
// of a set of observations plotted against another by an exchangeable
// residual plotter, which the window owns once it is installed, with the
// commands that edit the observations from the plot (clear their weight,
// delete them, assign them), jump to a point's transition or source line,
// and reload the observations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "orvante/app/LinesModel.h"
#include "orvante/app/PlotOC.h"
#include "orvante/gui/SettingsForm.h"
#include "wutils/gui/SizeHelpers.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QStatusBar;
class QToolButton;
class TGraphD;

class TResidualForm : public TSettingsForm, public TResidualWindow {
  Q_OBJECT
public:
  explicit TResidualForm(QWidget* parent = nullptr);
  ~TResidualForm() override;

  std::string FormSettingsName() const override { return "Residual"; }

  // Frees the installed plotter, installs this one and plots it. A plotter
  // whose plot fails brings the window up and raises "Failure in plotting
  // residuals - see log for details"; it stays installed.
  void SetResidualPlotter(std::unique_ptr<TResidualPlotter> plotter);
  TResidualPlotter* ResidualPlotter() const { return m_plotter.get(); }
  // TResidualWindow
  bool LoadAll() const override;
  void DiscardResidualPlotter(TResidualPlotter* plotter) override;
  void ResidualPlotterDestroyed(TResidualPlotter* plotter) override;

  // Applies the choices to the plotter and plots; without a plotter, or
  // hidden, the graph redraws empty.
  virtual void YAxisChange();
  // Upper and Labels: the quantum-number plotters take Upper first.
  void UpperClick();

  // ---- commands
  // Enables and shows the popup's items for the points under the mouse and
  // the selected region (hits: the graph saved points under the mouse).
  void PreparePopup(bool hits);
  void EditPointItemClick();
  void ShowTransitionItemClick();
  void ShowandEditItemClick();
  void RemovePointsItemClick();
  void DeletePointsItemClick();
  // Region commands; nothing without a selected region.
  void RemovePointsInside(bool outside, bool deleting);
  void AssignPointsItemClick();
  void AssignPointsInsideItemClick(bool diagonal);
  // Observations read again and residuals recalculated, no fit step. With
  // the observation file open in the companion editor it asks whether the
  // editor saves first.
  void ReloadButtonClick();

  void HandleComponent(QObject* component, std::string& name, std::string& value, std::string& hint,
                       bool& handled, TSettingType& type, bool load) override;

  TGraphD* G;
  QWidget* TopPanel;
  QLabel* Label2;
  QComboBox* YAxis;
  QLabel* Label3;
  QComboBox* XAxis;
  QCheckBox* Upper;
  QToolButton* ReloadButton;
  QToolButton* ZoomButton;
  QToolButton* ZoomOutButton;
  QToolButton* ResetZoomButton;
  QCheckBox* LoadAllBox;
  QCheckBox* LogY;
  QCheckBox* LogX;
  QCheckBox* ShowLabels;
  QComboBox* Symbol;
  QStatusBar* StatusBar;
  QAction* EditPointItem;
  QAction* ShowTransitionItem;
  QAction* ShowandEditItem;
  QAction* RemovePointsItem;
  QAction* RemovePointsInsideItem;
  QAction* RemovePointsOutsideItem;
  QMenu* DeleteItem;
  QAction* DeletePointsItem;
  QAction* DeletePointsInsideItem;
  QAction* DeletePointsOutsideItem;
  QAction* AssignPointsItem;
  QAction* AssignPointsInsideItem;
  QAction* AssignDiagonalItem;
  // An x choice restored from the settings that the list did not hold yet.
  std::string PendingXAxis;

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The items of the graph's popup, in the order the menu shows them.
  void StuffPopup(QMenu& menu);
  // The selected region in data units; false without one.
  bool Region(double& x1, double& x2, double& y1, double& y2) const;

private:
  void MouseMoved();
  void Replot();
  std::unique_ptr<TResidualPlotter> m_plotter;
  SizeHelpers::TControlArray m_wrapControls;
  bool m_applying = false;
};

namespace ResidualFrm {
// The companion editor as Reload sees it: whether it shows the file, and
// the request that it save its windows (true when none refused). The
// inter-process channel by default; tests put their own.
extern std::function<bool(const std::string& fullName)> FileInEditor;
extern std::function<bool()> SaveEditorWindows;
// Before observations are reloaded from a file the editor shows: whether to
// go on, after asking to save the editor's windows (false: cancelled, or a
// save refused).
bool EditorAllowsReload(const std::string& name);
// The residual window of the line fits, made at start-up.
TResidualForm* ResidualForm();
TResidualForm* MakeResidualForm();
void FreeResidualForm();
} // namespace ResidualFrm

// Where the lines window sends its fits: a residual window it brings up and
// hands the plotter to.
class TResidualFormSlot : public TResidualSlot {
public:
  explicit TResidualFormSlot(TResidualForm* form) : m_form(form) {}
  bool Visible() override { return m_form->isVisible(); }
  void BringUp() override {
    if (!m_form->isVisible()) m_form->show();
    m_form->raise();
  }
  void Close() override { m_form->close(); }
  void SetResidualPlotter(std::unique_ptr<TResidualPlotter> plotter, const std::string&) override {
    m_form->SetResidualPlotter(std::move(plotter));
  }

private:
  TResidualForm* m_form;
};
