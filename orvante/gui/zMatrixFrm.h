// The geometry window: the atoms of a geometry node as Z-matrix rows or
// Cartesian positions, the molecule drawn below them with the references of
// the selected atom highlighted (distance and angle, dihedral), and the
// commands that check and list the geometry and carry it to and from the
// state's nuclei.
#pragma once

#include <cstdint>

#include "orvante/gui/VibGridForm.h"

class QAction;

class TZMatrixForm : public TVibGridForm {
  Q_OBJECT
public:
  explicit TZMatrixForm(QWidget* parent = nullptr);

  TzMatrix* ZMatrix = nullptr;
  void SetActiveObject(TMNode* node) override;
  void PopulateForm(int32_t Row) override;
  void Replot(int32_t Row) override;
  void Draw(TGraphM& Graph) override;
  void ExtraPlot(TGraphM& Graph, const VibPlot::TPlotRequest& Request) override;
  // A typed cell is evaluated at once, so the drawing follows it.
  void TableEdited(bool F, int32_t row) override;

  void CheckItemClick();
  void PrintItemClick();
  void ApplyItemClick();
  void LoadItemClick();

  QAction* CheckItem;
  QAction* PrintItem;
  QAction* ApplyItem;
  QAction* LoadItem;
};

namespace ZMatrixFrm {
// The geometry window of the node, brought forward or made.
TZMatrixForm* ConnectZMatrixForm(TzMatrix* ZMatrix);
} // namespace ZMatrixFrm
