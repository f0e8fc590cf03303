// The transition details window: the one place where a selection of
// calculated transitions is defined. It simulates only the selected lines
// into the main plot, puts them into the lines window (optionally assigning
// and fitting the nearest observations) and is the line filter that residual
// windows and plots ask for. The selection itself is a value the window
// fills from its controls (orvante/app/TransitionSelection.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orvante/app/TransitionMatrices.h"
#include "orvante/app/TransitionSelection.h"
#include "orvante/gui/ChildForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TNumberGrid;
class TSplit;
class TTransitionMoment;
class TTransitionMoments;

class TTransitionForm : public TChildForm {
  Q_OBJECT
public:
  explicit TTransitionForm(QWidget* parent = nullptr);
  ~TTransitionForm() override;

  std::string FormSettingsName() const override { return "Transition"; }

  // ---- the child-window base
  TMNodeClass BaseNodeClass() const override;
  void ParameterChanged(TMNode* node, int32_t index) override;
  void SettingChanged(TMNode* node, int32_t index) override;
  int32_t StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                      QTreeWidgetItem*& parent) override;
  void StuffSelector(TMNode* node) override;
  void ShowItem(TMNode* node) override;
  void HandleComponent(QObject* component, std::string& name, std::string& value, std::string& hint,
                       bool& handled, TSettingType& type, bool load) override;
  void UpdateActions() override;

  // ---- runs
  // A run of the selection (see the commands); the number of lines, or for
  // a filter-only run 1 when residuals need the filter.
  int32_t ShowTransitions(bool all, bool add, bool cdPlot, bool filterOnly);
  // The filter for a residual scan: ExternalFilter of this selection, or an
  // empty one without a selection.
  TOnAddLine PrepareFilter();
  bool ExternalFilter(TLine& line, bool reversed) const {
    return Selection.ExternalFilter(line, reversed);
  }
  // The change handler of every selection control: simulates when the
  // mixture replots by itself.
  void UpperJChange();
  void CheckExtraVisible();

  // ---- commands
  void SimulateButtonClick();
  void AllButtonClick();
  void AddButtonClick();
  void ReplaceButtonClick();
  void AssignNearestClick();
  void CDPlotButtonClick();

  // The lower half: the blocks and matrices of the selection (a run that
  // is not filter-only does this).
  void CalculateMatrices();
  // What the panes show since the last run (blocks freed).
  TransitionMatrices::TDisplay Display;

  // The selection of the last run.
  TTransitionSelection Selection;
  TMolecule* Molecule = nullptr;
  TTransitionMoments* Group = nullptr;
  TTransitionMoment* Moment = nullptr;

  // ---- controls
  QWidget* LabelPanel;
  QLabel *Label1, *JLabel, *Label3, *Label12, *ALabel, *BLabel;
  QLabel *Label4, *Label5, *Label6, *Label9, *Label10, *Label11, *Label2;
  QComboBox* UpperObject;
  QComboBox* LowerObject;
  QComboBox* ActiveObject;
  TQuantumSpin *UpperJ, *LowerJ, *JChange, *ExcitationRank;
  TQuantumSpin *QnoAU, *QnoAL, *QnoBU, *QnoBL;
  TSpinBox *UpperSymmetry, *LowerSymmetry, *UpperIndex, *LowerIndex, *SymChange, *IndexChange;
  TSpinBox *QnoAD, *QnoBD;
  QCheckBox *PlotLines, *Perturbations, *FullCalculation, *Filter, *InPlotRange, *StrengthCheck;
  QCheckBox *DiscardDuplicates, *AutoRange;
  QComboBox* ExcitationType;
  QToolButton *SimulateButton, *AllButton;
  QPushButton *AddButton, *ReplaceButton, *AssignNearest, *CDPlotButton;
  QLabel* FilterStatus;
  QLineEdit* Fraction;
  QWidget* FilterRow;
  // The matrix panes.
  QWidget *OrgPanel, *TranPanel;
  QLabel *OriginalCaption, *OriginalLabel, *Label8, *TransformedLabel;
  QCheckBox *OrgHonlLondon, *TranHonlLondon, *Square;
  TNumberGrid *OrgGrid, *TranGrid;
  TSplit* Split;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  // Molecule, group and moment of the shown node.
  void Resolve(TMNode* node);
  void FillObjectLists();
  void CheckForMultipleManifolds(QComboBox* list, TSpinBox* symmetry);
  // The controls into Selection (steps 1 and 2 of a run).
  void ReadSelection();
  void ReadSide(QComboBox* list, TManifold*& manifold, TState*& state);
  bool HasFields() const;
  TSimulation* Simulation() const;
  void InstallSpinTexts();
  void ShowPane(TNumberGrid* grid, const TransitionMatrices::TPane& pane);
  bool m_showing = false;
};

namespace TransitionFrm {
// The window made at start-up; it installs the residual plotters' filter.
TTransitionForm* TransitionForm();
TTransitionForm* MakeTransitionForm(QWidget* parent);
void FreeTransitionForm();

// The lines window as the transition window drives it; the desktop's by
// default, tests put their own.
struct TLineWindowCommands {
  std::function<bool()> ExtendedPanelVisible;
  std::function<void()> ClearUnset;
  std::function<void()> Nearest;
  std::function<void()> Fit;
  std::function<void()> TestFit;
};
TLineWindowCommands& LineWindowCommands();
} // namespace TransitionFrm
