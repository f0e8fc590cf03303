// The lines window: the user's working list of calculated transitions and
// the observed values assigned to them, shown in a number grid whose text
// cells come from the line store. Everything it does is its model's
// (TLinesModel); the window copies its controls into the model before a
// command runs and redraws what the model reports changed.
#pragma once

#include <cstdint>
#include <string>

#include <QColor>

#include "orvante/app/LinesModel.h"
#include "orvante/gui/SettingsForm.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/SizeHelpers.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class TLineFrmOptDlg;
class TQuantumSpin;

// The grid of the window: typing into a cell reaches the store as text, so
// the grid's own clearing of a cell it cannot parse is not a user's clear.
class TLineGrid : public TNumberGrid {
  Q_OBJECT
public:
  using TNumberGrid::TNumberGrid;
  void SetEditText(int32_t col, int32_t row, const std::string& value) override;
  bool InEditText() const { return m_inEditText; }

private:
  bool m_inEditText = false;
};

// How one cell of a line row is drawn: the handler's decision, kept apart
// from the painting so that it can be checked.
struct TLineCellLook {
  bool Handled = false; // false: the grid draws the number itself
  std::string Text;
  Qt::Alignment Alignment = Qt::AlignLeft;
  bool Bold = false;
  bool FixedPitch = false;
  bool FixedSizeNumber = false;
  QColor Colour;       // invalid: the grid's text colour
  bool Number = false; // Text is empty and the value is drawn as a number
  double Value = 0;
};

class TLineForm : public TSettingsForm, public TLinesView {
  Q_OBJECT
public:
  explicit TLineForm(QWidget* parent = nullptr);
  ~TLineForm() override;

  TLinesModel Model;

  // ---- controls (their object names are the element's attribute names)
  QWidget* Panel;
  QWidget* PanelEx;
  QPushButton* AssignButton;
  QCheckBox* Auto;
  QCheckBox* SetI;
  QPushButton* NearestButton;
  QPushButton* TestFitButton;
  QPushButton* FitButton;
  QToolButton* AltFitButton;
  QPushButton* UndoFitButton;
  QComboBox* FitStyle;
  QPushButton* ShowButton;
  QPushButton* MinusButton;
  QLabel* Difference;
  QPushButton* AllButton;
  QPushButton* NoneButton;
  QToolButton* CutButton;
  QToolButton* CopyButton;
  QToolButton* DeleteButton;
  QPushButton* ClearButton;
  QPushButton* MoreButton;
  QPushButton* DeleteUnassigned;
  QPushButton* UpdateButton;
  QToolButton* MoveUpButton;
  QToolButton* MoveDownButton;
  QToolButton* MoveTopButton;
  QPushButton* CDplot;
  QPushButton* JUpButton;
  QPushButton* JDownButton;
  QCheckBox* BumpKa;
  QCheckBox* BumpKc;
  QLineEdit* AcceptEdit;
  TQuantumSpin* Increment;
  QPushButton* MoreAdvancedButton;
  TLineGrid* Grid;

  QMenu* SortPopupMenu;
  QMenu* SortMenu;
  QMenu* MoreAdvancedPopupMenu;
  QMenu* FitPopupMenu;
  QAction* SortItems[TLinesModel::NSortFunctions];
  QAction* AdvancedItem;
  QAction* OptionsItem;
  QAction* ExcludeUnset;
  QAction* PlotNearestLinesItem;
  QAction* MarkForAutofitItem;
  QAction* MarkAsCheckItem;
  QAction* UnmarkItem;
  QAction* CopyStandardItem;
  QAction* CopyBranchItem;
  QAction* CopySimpleItem;
  QAction* CopyBranchExprItem;
  QAction* SaveStandardItem;
  QAction* SaveBranchItem;
  QAction* SaveSimpleItem;
  QAction* SaveBranchExprItem;
  QAction* DeleteSelectedItem;
  QAction* OutsidePlotRangeItem;
  QAction* OutsideLineListRangeItem;
  QAction* LowIntensityItem;
  QAction* ReassignNearestItem;
  QAction* ResetNearestItem;
  QAction* SuppressAssignedItem;
  QAction* DeleteUnusedItem;
  QAction* CountDifferencesItem;
  QAction* BranchFitItem;
  QAction* SimpleFitItem;
  QAction* CheckDerivativesItem;

  TLineFrmOptDlg* LineFrmOptDlg;

  // The window's controls into the model (the values the commands read),
  // and the model's selection into the grid.
  void PushControls();
  void PullSelection();
  // What a line row's cell looks like.
  TLineCellLook CellLook(int32_t col, int32_t row) const;
  // The text the grid shows in a cell (from the store for text cells).
  std::string CellText(int32_t col, int32_t row);

  // ---- commands (each runs the model's after the controls are copied)
  // Edits: the command adds, removes, reorders or edits lines, and does
  // nothing while a calculation runs (its button may not be disabled yet).
  void Run(const std::function<void()>& command, bool edits = false);
  void OptionsItemClick();
  void AdvancedItemClick();
  void SetIClick();
  void FormResize();

  // ---- TLinesView
  void RedrawRows(int32_t First, int32_t Last) override;
  void LayoutChanged() override;
  void BringUp() override;
  void SelectionChanged(int32_t ScrollTop) override;
  void Cleared() override;
  int32_t VisibleRowCount() override;

  // ---- the window base
  std::string FormSettingsName() const override { return "LineWindow"; }
  void UpdateActions() override;
  void ArrangeForm(const QRect& area) override;
  void HandleComponent(QObject* component, std::string& name, std::string& value, std::string& hint,
                       bool& handled, TSettingType& type, bool load) override;
  void AddExtraVariables(TFormSettings* node) override;
  void WriteExtraVariables(TFormSettings* node) override;
  void WriteSettings(TFormSettings* node, bool positions, bool controls) override;
  void FinishLoading(TDOMElement* element, bool positions, bool controls) override;
  void MNodeChange(TMNode* node, TMNodeChange change, int32_t index) override;

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void BuildMenus();
  void ApplyTitles();
  void FitBranchAndRowColumns();
  // The least panel width at which the controls flow into two rows.
  static int TwoRowWidth(const SizeHelpers::TControlArray& controls);
  // The commands that add, remove, reorder or edit lines, disabled while a
  // calculation holds the busy flag.
  std::vector<QObject*> m_editing;
  SizeHelpers::TControlArray m_panelControls, m_panelExControls;
  int32_t m_labelWidth = 0;
  bool m_pulling = false;
};

namespace LineWindow {
// The desktop window made at start-up (nullptr before or after).
TLineForm* Form();
// Makes the window (once), installs its seams and returns it.
TLineForm* MakeLineForm(QWidget* parent);
void FreeLineForm();
} // namespace LineWindow
