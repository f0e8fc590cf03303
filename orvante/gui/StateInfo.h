// The state details window: for one state or manifold of the project, one J
// (or M, with fields) and one symmetry, the Hamiltonian matrix in the basis
// representation (its blocks on the diagonal, complex parts beside the
// real) and the eigenvalues with their largest eigenvector components. The
// block shown is made for the display alone and freed afterwards, never
// touching the manifold's cache; every change only asks for one rebuild at
// the next idle update.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvante/gui/ChildForm.h"

class QCheckBox;
class QMenu;
class QAction;
class TManifold;
class TMolecule;
class TNumberGrid;
class TSplit;

class TStatesForm : public TChildForm {
  Q_OBJECT
public:
  explicit TStatesForm(QWidget* parent = nullptr);
  ~TStatesForm() override;

  // ---- controls (object names as the window settings know them)
  QWidget* LabelPanel;
  QLabel* Label2;
  TQuantumSpin* J;
  QLabel* Label3;
  TSpinBox* Symmetry;
  QLabel* Label1;
  QComboBox* ActiveObject;
  QCheckBox* Perturbations;
  QLabel* Label4;
  TSpinBox* IgnoreSpins;
  QWidget* HamPanel;
  QLabel* HamiltonianLabel;
  QLabel* HamLabel;
  QCheckBox* Blocked;
  TNumberGrid* HamGrid;
  TSplit* Split;
  QWidget* EigPanel;
  QLabel* EigenValuesLabel;
  QLabel* nBasisLabel;
  TSpinBox* nBasisSpinBox;
  QLabel* EigLabel;
  TNumberGrid* EigGrid;
  QMenu* EigenvaluesPopupMenu;
  QAction* AddtopopulationselectionItem;
  QAction* RemovefrompopulationselectionItem;
  QAction* CopyItem;

  // ---- the window base
  TMNodeClass BaseNodeClass() const override;
  void SetBaseNode(TMNode* node) override;
  void ParameterChanged(TMNode* node, int32_t index) override;
  void SettingChanged(TMNode* node, int32_t index) override;
  // Every parameter or setting change in the bound model asks for a rebuild
  // (a field of the simulation changes every block), not only those of the
  // node shown.
  void MNodeChange(TMNode* node, TMNodeChange change, int32_t index) override;
  void ShowItem(TMNode* node) override;
  void StuffSelector(TMNode* node) override;
  int32_t StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                      QTreeWidgetItem*& parent) override;
  std::string FormSettingsName() const override { return "StatesWindow"; }

  // Asks for one rebuild at the next idle update.
  void JChange();
  void CopyItemClick();
  // Adds (add true) or removes the population parameters of the levels of
  // the selected rows of the eigenvalue grid.
  void AddtopopulationselectionItemClick(bool add);
  // How many times the display was rebuilt (ShowItem got as far as a block).
  int32_t Rebuilds() const { return m_rebuilds; }

  std::vector<std::string> BasisLabels;
  TMolecule* LastMolecule = nullptr;
  bool ComplexVectors = false;

  // The window made at start-up; nullptr before and after.
  static TStatesForm* Instance();
  static void SetInstance(TStatesForm* form);

private:
  void BuildControls();
  void EigGridGetCellLabel(int32_t col, int32_t row, std::string& text, bool& handled);
  bool HasFields() const;
  TManifold* CurrentManifold() const;
  int32_t m_rebuilds = 0;
};

namespace StateInfo {
// The value shown as "all" by the spin-count and basis-count boxes: 0.
std::string SpinCountText(int32_t value);
// "all" (exactly) reads as 0; otherwise an integer. False on other text.
bool ReadSpinCount(const std::string& text, int32_t& value);
} // namespace StateInfo
