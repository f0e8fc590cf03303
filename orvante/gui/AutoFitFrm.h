// The "Auto Fit" window: one automatic-assignment fitter of the open
// mixture, its main search settings, the search (or the alternate search
// on known peaks) over the lines marked in the lines window, the best
// trials in a grid, and a chosen trial applied back to the lines window.
// The search runs in the handler: its shares on the worker pool, the GUI
// thread waiting in the pool's wait, which keeps the windows and the
// progress window's Abort alive.
#pragma once

#include <cstdint>
#include <string>

#include "orvante/app/AutoFitWindow.h"
#include "orvante/app/LinesModel.h"
#include "orvante/gui/ChildForm.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class TAutoFitter;
class TMixture;
class TNumberGrid;

class TAutoFitForm : public TChildForm, public AutoFitWindow::TView {
  Q_OBJECT
public:
  explicit TAutoFitForm(QWidget* parent = nullptr);
  ~TAutoFitForm() override;

  // The fitter shown (the current node as one).
  TAutoFitter* Fitter = nullptr;

  QWidget* TopPanel;
  QPushButton* SearchButton;
  QPushButton* ResetButton;
  QPushButton* TestButton;
  QToolButton* MoreButton;
  QLabel* WindowLabel;
  QLineEdit* WindowEdit;
  QLabel* KeepLabel;
  TSpinBox* KeepSpin;
  QLabel* MaxBlendsLabel;
  TSpinBox* MaxBlendsSpinBox;
  QLabel* MinCheckLabel;
  TSpinBox* MinCheckSpin;
  QLabel* TrialsLabel;
  QLineEdit* TrialView;
  QLabel* SlashLabel;
  QLineEdit* TotalTrials;
  QLabel* FailLabel;
  QLineEdit* FailView;
  QComboBox* ActiveObject;
  TNumberGrid* Grid;
  QWidget* RightPanel;
  QLabel* KnownLabel;
  QPushButton* LoadMeasuredButton;
  QPushButton* ClearButton;
  TNumberGrid* PeaksGrid;
  QMenu* MorePopupMenu;
  QAction* ClearRangeItem;
  QAction* ClearTrialsItem;
  QAction* AlternateSearchItem;

  // The line-grid selection saved when the search started (Top 0: none).
  TLinesSelection SavedSelection{0, 0, 0, 0};
  bool NDiffShown = false;

  // ---- commands
  void SearchButtonClick(bool test);
  void ResetButtonClick();
  void GridDblClick();
  void WindowEditChange();
  void KeepSpinChange();
  void MaxBlendsSpinBoxChange();
  void MinCheckSpinChange();
  void AlternateSearchItemClick();
  void ClearRangeItemClick();
  void ClearTrialsItemClick();
  void LoadMeasuredButtonClick();
  void ClearButtonClick();
  void PeaksGridChanged(int32_t col, int32_t row);
  void LoadGrid() override;
  void LoadPeaksGrid() override;
  void UpdateStatus(int64_t trial);

  // ---- AutoFitWindow::TView
  void ShowTotalTrials(const std::string& text) override;
  void ShowFailures(const std::string& text) override;
  void ShowStatus(int64_t trial, int64_t failures) override;
  void ShowLog() override;

  // ---- the window base
  TMNodeClass BaseNodeClass() const override;
  void ShowItem(TMNode* node) override;
  void ParameterChanged(TMNode* node, int32_t index) override;
  void SettingChanged(TMNode* node, int32_t index) override;
  int32_t StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                      QTreeWidgetItem*& parent) override;
  void StuffSelector(TMNode* node) override;
  void MNodeChange(TMNode* node, TMNodeChange change, int32_t index) override;
  void HandleComponent(QObject* component, std::string& name, std::string& value, std::string& hint,
                       bool& handled, TSettingType& type, bool load) override;
  std::string FormSettingsName() const override { return "AutoFit"; }
  void UpdateActions() override;

private:
  TMixture* Mixture() const;
  // The controls are being loaded from the fitter.
  bool m_loading = false;
  int32_t m_trialColumn = 4;
};

namespace AutoFitFrm {
TAutoFitForm* AutoFitForm();
TAutoFitForm* MakeAutoFitForm();
void FreeAutoFitForm();
// Overlays > "Autofit...": the window on the mixture's fitter, made
// ("AutoFitter") when there is none.
void AutofitItemClick(TMixture* mixture);
} // namespace AutoFitFrm
