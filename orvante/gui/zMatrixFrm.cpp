/*
 * Keeps a grid and a drawing in step with one geometry node, whose main table holds the atoms. A
 * typed cell passes through TableEdited, which evaluates the node and then lets the base
 * repopulate. The menu commands work on the node first and refill the grid afterwards; applying to
 * the state runs the print command before it writes. PlotRow, kept by the base, ties the selected
 * grid row to the highlighted atom.
 */
#include "orvante/gui/zMatrixFrm.h"

#include <QLabel>

#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/node/Global.h"
#include "wutils/gui/NewSpin.h"

namespace {
const std::vector<std::string> Titles = {"Atom",    "Atom1", "Distance/x", "Atom2",
                                         "Angle/y", "Atom3", "Dihedral/z"};
} // namespace

TZMatrixForm::TZMatrixForm(QWidget* parent) : TVibGridForm(parent) {
  setObjectName(QStringLiteral("ZMatrixForm"));
  setWindowTitle(QStringLiteral("Z Matrix Form"));
  // The geometry is drawn without displacements.
  MagnificationLabel->hide();
  MagnificationSpin->hide();
  FGrid->hide();
  CheckItem = AddItem("CheckItem", "&Check", "Find the principal axes of the geometry",
                      [this] { CheckItemClick(); });
  PrintItem = AddItem("PrintItem", "&Print", "List the geometry and its principal axes",
                      [this] { PrintItemClick(); });
  ApplyItem = AddItem("ApplyItem", "&Apply to State",
                      "Write the principal-axis positions to the state's nuclei",
                      [this] { ApplyItemClick(); });
  LoadItem = AddItem("LoadItem", "&Load from State", "Fill the table from the state's nuclei",
                     [this] { LoadItemClick(); });
  TakeDesignSnapshot();
}

void TZMatrixForm::SetActiveObject(TMNode* node) {
  TVibGridForm::SetActiveObject(node);
  // Any other kind of node gives null here, and PopulateForm, Draw and TableEdited then do
  // nothing.
  ZMatrix = dynamic_cast<TzMatrix*>(node);
  ActiveObjectSet = ZMatrix != nullptr;
}

void TZMatrixForm::PopulateForm(int32_t Row) {
  if (Destroying || !ZMatrix || !ActiveNode()) return;
  // Trimming comes first because FillGrid sizes the grid from the table's rows.
  MNode::TrimArray(ZMatrix->MainArray);
  FillGrid(Grid, ZMatrix->MainArray, Titles);
  TVibGridForm::PopulateForm(Row);
}

void TZMatrixForm::Replot(int32_t Row) {
  TVibGridForm::Replot(Row);
}

void TZMatrixForm::Draw(TGraphM& Graph) {
  if (!ZMatrix) return;
  // Grid row 0 holds the titles, so grid row 3 highlights atom 2. The null matrix and
  // magnification 0 leave the geometry undisplaced.
  PlotZMatrix(Graph, ZMatrix, ZMatrix->ErrorText, nullptr, PlotRow, 0, true, PlotRow - 1);
}

void TZMatrixForm::ExtraPlot(TGraphM& Graph, const VibPlot::TPlotRequest& Request) {
  TVibGridForm::ExtraPlot(Graph, Request);
  VibPlot::GeometryHighlight(Graph, Request, PlotRow - 1);
}

void TZMatrixForm::TableEdited(bool F, int32_t row) {
  if (!ZMatrix) return;
  {
    // The flag covers only the evaluation; it is down again when the base repopulates.
    VibGridForm::TBusy busy(Busy);
    ZMatrix->Apply(false);
  }
  TVibGridForm::TableEdited(F, row);
}

void TZMatrixForm::CheckItemClick() {
  ZMatrix->FindPrincipalAxes(false);
  PopulateForm(-1);
}

void TZMatrixForm::PrintItemClick() {
  Global::ReshowLogForm();
  ZMatrix->FindPrincipalAxes(true);
  PopulateForm(-1);
}

void TZMatrixForm::ApplyItemClick() {
  // The axes must be found first, since the positions written are the principal-axis ones.
  PrintItemClick();
  // The node's own state: without one nothing would be written.
  ZMatrix->ApplyToStateEx(true, false, ZMatrix->State());
}

void TZMatrixForm::LoadItemClick() {
  // With an owner that is no electronic state, the table stays as it is.
  auto* state = dynamic_cast<TElectronicState*>(ZMatrix->Owner());
  if (!state) return;
  ZMatrix->SetFromState(state, false);
  // The drawing shows the table it sits under.
  {
    VibGridForm::TBusy busy(Busy);
    ZMatrix->Apply(false);
    // The other windows of the state follow the new table.
    MNode::PerformMNodeNotification(ZMatrix, TMNodeChange::mnPropNameChange, -1);
  }
  PopulateForm(-1);
}

namespace ZMatrixFrm {

TZMatrixForm* ConnectZMatrixForm(TzMatrix* ZMatrix) {
  if (!ZMatrix) return nullptr;
  // A node without atoms is evaluated from its table; otherwise only the axes are found anew.
  // Either way this precedes the window's filling.
  if (ZMatrix->Atoms.empty())
    ZMatrix->Apply(false);
  else
    ZMatrix->FindPrincipalAxes(false);
  return VibGridForm::ConnectVibFrm<TZMatrixForm>(ZMatrix);
}

} // namespace ZMatrixFrm
