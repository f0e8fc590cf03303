// The small vibration windows the model's commands open: the l matrix of an
// electronic state, the Dushinsky matrix of a Franck-Condon moment, and the
// symmetry-coordinate and Cartesian-displacement nodes, each a grid view of
// its node with the node's own operations.
#pragma once

#include <cstdint>
#include <string>

#include "orvante/gui/VibGridForm.h"

class QAction;
class QCheckBox;
class QLabel;
class TCartesianDisplacements;
class TMultidimensionalFCF;
class TSymmetryCoords;

// The l-matrix parameters of the state's modes: a row per nucleus and axis,
// a column per mode.
class TLMatrixForm : public TVibForm {
  Q_OBJECT
public:
  explicit TLMatrixForm(QWidget* parent = nullptr);
  TElectronicState* ElectronicState = nullptr;
  void SetActiveObject(TMNode* node) override;
  void PopulateForm(int32_t Row) override;
  void CellEdited(bool F, int32_t col, int32_t row, const std::string& text) override;

  QAction* NormalizeItem;
  QAction* OrthogonalizeItem;
  QAction* PrintItem;
};

// The Dushinsky matrix and displacements the node prepares, and the
// mode-change parameters (displacement, angles with the lower modes) that
// the user edits.
class TDushinskyForm : public TVibForm {
  Q_OBJECT
public:
  explicit TDushinskyForm(QWidget* parent = nullptr);
  TMultidimensionalFCF* FCF = nullptr;
  void SetActiveObject(TMNode* node) override;
  void PopulateForm(int32_t Row) override;
  void CellEdited(bool F, int32_t col, int32_t row, const std::string& text) override;

  QCheckBox* FullSizeBox;
  QAction* PrintItem;
};

// The transformation U to symmetry coordinates and their F matrix.
class TSymmetryCoordsForm : public TVibForm {
  Q_OBJECT
public:
  explicit TSymmetryCoordsForm(QWidget* parent = nullptr);
  TSymmetryCoords* SymmetryCoords = nullptr;
  void SetActiveObject(TMNode* node) override;
  void PopulateForm(int32_t Row) override;
  std::string FGridGetCellLabel(int32_t col, int32_t row) override;

  void CheckItemClick();
  void PrintItemClick();
  void MakeExtraOperatorsItemClick();

  QAction* CheckItem;
  QAction* PrintItem;
  QAction* MakeExtraOperatorsItem;
};

// The rows of the Cartesian displacement coordinates.
class TCartesianDisplacementsForm : public TVibForm {
  Q_OBJECT
public:
  explicit TCartesianDisplacementsForm(QWidget* parent = nullptr);
  TCartesianDisplacements* CartesianDisplacements = nullptr;
  void SetActiveObject(TMNode* node) override;
  void PopulateForm(int32_t Row) override;

  QAction* PrintItem;
  QAction* FixItem;
  QAction* FromLItem;
};

namespace VibForms {
TLMatrixForm* ConnectLMatrixFrm(TElectronicState* State);
TDushinskyForm* ConnectDushinskyForm(TMultidimensionalFCF* FCF);
TSymmetryCoordsForm* ConnectSymmetryCoordsForm(TSymmetryCoords* Node);
TCartesianDisplacementsForm* ConnectCartesianDisplacementsForm(TCartesianDisplacements* Node);
} // namespace VibForms
