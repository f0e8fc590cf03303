// The internal-coordinate window: the coordinates of a node (their kind
// from a pick list and their atoms) beside its force constants, the
// molecule drawn below with the selected coordinate's B-matrix row as
// displacement arrows and its defining atoms joined, and the commands of
// the normal-coordinate analysis: listing, extra potential operators, the
// VIBCA input, force constants from the l matrix or from the symmetry F
// matrix, and sorting the force-constant table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvante/gui/VibGridForm.h"

class QAction;
class TInternalCoords;

class TInternalCoordsForm : public TVibGridForm {
  Q_OBJECT
public:
  explicit TInternalCoordsForm(QWidget* parent = nullptr);

  TInternalCoords* InternalCoords = nullptr;
  void SetActiveObject(TMNode* node) override;
  void PopulateForm(int32_t Row) override;
  void Replot(int32_t Row) override;
  void Draw(TGraphM& Graph) override;
  void ExtraPlot(TGraphM& Graph, const VibPlot::TPlotRequest& Request) override;
  std::string FGridGetCellLabel(int32_t col, int32_t row) override;
  void MagnificationSpinChange() override;

  void GridGetEditStyle(int32_t col, int32_t row, TEditStyle& style);
  void GridGetPickListItems(int32_t col, int32_t row, std::vector<std::string>& items);
  // The coordinate of a grid row, −1 for none.
  int32_t CoordinateOfRow(int32_t row) const;

  void CheckItemClick();
  void PrintItemClick();
  void MakeExtraOperatorsItemClick();
  void ShowVIBCAfileItemClick();
  void ShowFMatrixItemClick();
  void MakeFMatrixItemClick();
  void CalculatefmatrixfromFmatrixItemClick();
  void SetfmatrixfromFmatrixItemClick();
  void SortFMatrixbyValueItemClick();
  void SortFMatrixbyModeItemClick();

  QAction* CheckItem;
  QAction* PrintItem;
  QAction* MakeExtraOperatorsItem;
  QAction* ShowVIBCAfileItem;
  QAction* ShowFMatrixItem;
  QAction* MakeFMatrixItem;
  QAction* CalculatefmatrixfromFmatrixItem;
  QAction* SetfmatrixfromFmatrixItem;
  QAction* SortFMatrixbyValueItem;
  QAction* SortFMatrixbyModeItem;

  // The kinds offered for column 1, filled once.
  std::vector<std::string> PickList;
  // The coordinate the drawing highlights.
  int32_t PlotCoordinate = -1;
};

namespace InternalCoordsFrm {
inline constexpr const char* SymmetryQuestion =
    "Symmetry coordinates present - calculate using these?";
TInternalCoordsForm* ConnectInternalCoordsForm(TInternalCoords* Node);
} // namespace InternalCoordsFrm
