// The base of the windows that fit a curve to the peaks marked on one
// overlay: the peaks in a grid kept in step with the overlay's list (one
// row rewritten, or the whole grid at most once per 10 ms and once more at
// idle), the commands every such window shares, and the average error of
// the last fit. Subclasses own the fit's data source and show the peaks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "orvante/app/PeakFitPlotter.h"
#include "orvante/app/PeakFitRules.h"
#include "orvante/gui/ChildForm.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class TInteractiveDataSource;
class TNumberGrid;
class TPeaks;
class TPlot;
class TSpinBox;

class TPeakFitForm : public TChildForm, public TPeakFitWindow {
  Q_OBJECT
public:
  explicit TPeakFitForm(QWidget* parent = nullptr);
  ~TPeakFitForm() override;

  // Peak Index of the shown overlay changed, -1 the whole list.
  virtual void PeakChanged(int32_t Index);
  // A peak was measured on Node while this window is shown.
  virtual void PeakMeasured(TMNode* Node, int32_t Extra) = 0;
  // Peak Index into grid row Index + 1.
  virtual void ShowPeak(int32_t Index) = 0;
  virtual TPeaks& Peaks() = 0;
  // True when the overlay shown has a fit data source; sets DataSource.
  virtual bool HasDataSource() = 0;

  TMNodeClass BaseNodeClass() const override;
  void StuffSelector(TMNode* node) override;
  void MNodeChange(TMNode* node, TMNodeChange change, int32_t index) override;
  void UpdateActions() override;
  // Beside the main window, inside the area.
  void ArrangeForm(const QRect& area) override;
  void ParameterChanged(TMNode*, int32_t) override {}
  void SettingChanged(TMNode*, int32_t) override {}
  // Only the overlay chosen and the polynomial order are kept.
  void HandleComponent(QObject* component, std::string& name, std::string& value, std::string& hint,
                       bool& handled, TSettingType& type, bool load) override;

  // The undo button and the average-error box.
  void UpdateStatus();

  // TPeakFitWindow: the deletion bracket and what residual plotters ask.
  int32_t GridRowCount() const override;
  void SelectGridRow(int32_t Row) override;
  void ClearStdDevCell(int32_t Row) override;
  void BeginDelete() override;
  // Also deletes the peak an assignment came from on the main window's
  // last peak overlay, after asking once per command.
  void DeletePoint(int32_t Index) override;
  void EndDelete() override;

  // ---- commands
  void CopyButtonClick();
  void DeleteButtonClick();
  void DeleteUnassignedClick();
  void ClearButtonClick();
  void UndoFitButtonClick();

  QWidget* Panel;
  QComboBox* ActiveObject;
  QToolButton* FitButton;
  QToolButton* UndoFitButton;
  QToolButton* CopyButton;
  QToolButton* DeleteButton;
  QPushButton* DeleteUnassigned;
  QPushButton* OtherButton;
  QLabel* Label1;
  TSpinBox* PolyOrder;
  QToolButton* NLfitButton;
  QLabel* Label2;
  QLineEdit* AvgErrEdit;
  TNumberGrid* Grid;
  QMenu* OtherPopupMenu;
  QAction* ClearItem;
  QAction* ResetItem;
  QAction* SplineFitItem;

  TInteractiveDataSource* DataSource = nullptr;
  double AverageError = std::numeric_limits<double>::quiet_NaN();
  bool Updating = false;
  bool BulkChange = false;
  // Whole-grid rebuilds so far (the refresh limit is watched through it).
  int32_t Rebuilds = 0;
  // The clock of the refresh limit; tests put their own.
  void SetClock(PeakFitRules::TRefreshLimiter::TClock clock);
  bool RefreshPending() const { return m_limiter.Pending(); }
  // The overlay whose peaks the main window last used (the main window's,
  // replaceable for tests).
  std::function<TPlot*()> LastPeakPlot;

protected:
  void hideEvent(QHideEvent* event) override;
  // Rebuilds the grid now (ShowItem of the current node), counted.
  void RebuildGrid();

private:
  PeakFitRules::TRefreshLimiter m_limiter;
  // Within one delete command: -1 not asked, else the answer.
  int m_companionAnswer = -1;
  int32_t m_deleteDepth = 0;
};
