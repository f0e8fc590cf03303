/*
 * Shows one internal-coordinates node as two grids and a drawing, and runs the node's matrix
 * calculations from menu commands. SetActiveObject binds the node, PopulateForm fills both grids,
 * Replot recomputes the B and f matrices and names the rows, and Draw and ExtraPlot use the
 * results. Commands that replace or sort the force constants end with PopulateForm(-1) so that the
 * grids follow. Where a command holds a TBusy scope and then refills, the scope closes first.
 */
#include "orvante/gui/InternalCoordsFrm.h"

#include <QAction>

#include "orvante/gui/VibForms.h"
#include "orvante/import/ImportVIBCA.h"
#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/node/Global.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace {

// Entry 0 heads the label column, where Replot writes the coordinates' names; column 1 holds the
// kind and the rest the atoms.
const std::vector<std::string> Titles = {"Mode", "Atom k", "Atom l", "Atom m", "Atom n"};
const std::vector<std::string> FTitles = {"Value", "1", "2", "3"};

using VibGridForm::TBusy;
using VibGridForm::TGlobalUpdate;

} // namespace

TInternalCoordsForm::TInternalCoordsForm(QWidget* parent) : TVibGridForm(parent) {
  setObjectName(QStringLiteral("InternalCoordsForm"));
  setWindowTitle(QStringLiteral("Internal Coordinates"));
  CheckItem = AddItem("CheckItem", "&Check", "Recalculate the B matrix and redraw",
                      [this] { CheckItemClick(); });
  PrintItem = AddItem("PrintItem", "&Print", "List the B matrix, f matrix and the analysis",
                      [this] { PrintItemClick(); });
  MakeExtraOperatorsItem =
      AddItem("MakeExtraOperatorsItem", "Make E&xtra Operators",
              "Create perturbation operators corresponding to extra terms in the potential",
              [this] { MakeExtraOperatorsItemClick(); });
  ShowVIBCAfileItem =
      AddItem("ShowVIBCAfileItem", "Show &VIBCA file", "Write the VIBCA input file to the log",
              [this] { ShowVIBCAfileItemClick(); });
  ShowFMatrixItem = AddItem("ShowFMatrixItem", "Calculate &f Matrix from l",
                            "List the force constants the state's normal modes give",
                            [this] { ShowFMatrixItemClick(); });
  MakeFMatrixItem = AddItem("MakeFMatrixItem", "Set  f Matrix from l",
                            "Replace the force constants by those of the state's normal modes",
                            [this] { MakeFMatrixItemClick(); });
  CalculatefmatrixfromFmatrixItem =
      AddItem("CalculatefmatrixfromFmatrixItem", "Calculate f matrix from F matrix",
              "List the force constants the symmetry-coordinate F matrix gives",
              [this] { CalculatefmatrixfromFmatrixItemClick(); });
  SetfmatrixfromFmatrixItem =
      AddItem("SetfmatrixfromFmatrixItem", "Set f matrix from F matrix",
              "Replace the force constants by those of the symmetry-coordinate F matrix",
              [this] { SetfmatrixfromFmatrixItemClick(); });
  SortFMatrixbyValueItem =
      AddItem("SortFMatrixbyValueItem", "Sort f Matrix by &Value",
              "Sort the force constants by size", [this] { SortFMatrixbyValueItemClick(); });
  SortFMatrixbyModeItem =
      AddItem("SortFMatrixbyModeItem", "Sort f Matrix by M&ode",
              "Sort the force constants by coordinate", [this] { SortFMatrixbyModeItemClick(); });
  TakeDesignSnapshot();
}

// A node of another kind leaves InternalCoords at nullptr. PopulateForm and Draw then return at
// once, and Replot stops after the base's part.
void TInternalCoordsForm::SetActiveObject(TMNode* node) {
  TVibGridForm::SetActiveObject(node);
  InternalCoords = dynamic_cast<TInternalCoords*>(node);
  ActiveObjectSet = InternalCoords != nullptr;
}

// Column 1, the kind, offers a list; the atom columns are typed as plain text.
void TInternalCoordsForm::GridGetEditStyle(int32_t col, int32_t, TEditStyle& style) {
  style = col == 1 ? TEditStyle::esPickList : TEditStyle::esSimple;
}

void TInternalCoordsForm::GridGetPickListItems(int32_t, int32_t, std::vector<std::string>& items) {
  items = PickList;
}

std::string TInternalCoordsForm::FGridGetCellLabel(int32_t col, int32_t row) {
  if (col == 0 && row == 0) return "f";
  return TVibGridForm::FGridGetCellLabel(col, row);
}

// Grid rows start at 1 below the titles while RowToCoord starts at 0, so row 3 reads
// RowToCoord[2]. An entry below 1 marks a row without a coordinate. The title row, a row past the
// table and a missing node give -1 as well.
int32_t TInternalCoordsForm::CoordinateOfRow(int32_t row) const {
  if (!InternalCoords || row < 1) return -1;
  const size_t r = size_t(row - 1);
  if (r >= InternalCoords->RowToCoord.size()) return -1;
  const int32_t c = InternalCoords->RowToCoord[r];
  return c >= 1 ? c : -1;
}

void TInternalCoordsForm::PopulateForm(int32_t Row) {
  if (Destroying || !InternalCoords || !ActiveNode()) return;
  // The empty last entry lets a blank kind be chosen.
  if (PickList.empty()) PickList = {"Stretch", "Bend", "Plane", "BondPlane", "Torsion", ""};
  Grid->OnGetEditStyle = [this](int32_t c, int32_t r, TEditStyle& s) { GridGetEditStyle(c, r, s); };
  Grid->OnGetPickListItems = [this](int32_t c, int32_t r, std::vector<std::string>& items) {
    GridGetPickListItems(c, r, items);
  };
  FillGrid(Grid, InternalCoords->MainArray, Titles);
  FillGrid(FGrid, InternalCoords->FArray, FTitles);
  TVibGridForm::PopulateForm(Row);
  // The width is fitted last, when the values are in the cells.
  FGrid->AutoAdjustColumn(1, true, true);
}

void TInternalCoordsForm::Replot(int32_t Row) {
  TVibGridForm::Replot(Row);
  if (!InternalCoords) return;
  {
    TBusy busy(Busy);
    InternalCoords->MakeBMatrix(InternalCoords->ElectronicState(), false);
    // The f matrix is built only after a B matrix without error; otherwise ErrorText is kept for
    // Draw to show.
    if (InternalCoords->ErrorText.empty())
      InternalCoords->MakeFMatrix(InternalCoords->NCoords, "f", false, InternalCoords->NameRFn());
    // Rows without a coordinate, and the row to type into, have no name.
    for (int32_t r = 1; r < Grid->RowCount(); ++r) {
      const int32_t c = CoordinateOfRow(r);
      Grid->SetCells(0, r, c >= 1 ? InternalCoords->NameR(c) : std::string());
    }
  }
  // PlotRow is a grid row, but the drawing needs the coordinate's number, which can differ from
  // it; -1 if the row has none.
  PlotCoordinate = CoordinateOfRow(PlotRow);
}

// The error text comes first and the warnings on a new line below it. Without an error the
// warnings stand alone, with no empty line above them.
void TInternalCoordsForm::Draw(TGraphM& Graph) {
  if (!InternalCoords) return;
  std::string message = InternalCoords->ErrorText;
  if (!InternalCoords->Warnings.empty())
    message += (message.empty() ? "" : "\n") + InternalCoords->Warnings;
  PlotZMatrix(Graph, InternalCoords->GeometryNode, message, InternalCoords->BMatrix.get(),
              PlotCoordinate, Magnification(), !InternalCoords->InPrincipalAxis(), -1);
}

void TInternalCoordsForm::ExtraPlot(TGraphM& Graph, const VibPlot::TPlotRequest& Request) {
  TVibGridForm::ExtraPlot(Graph, Request);
  VibPlot::CoordinateHighlight(Graph, Request, *InternalCoords, PlotCoordinate);
}

void TInternalCoordsForm::MagnificationSpinChange() {
  PopulateForm(-1);
}

void TInternalCoordsForm::CheckItemClick() {
  PopulateForm(-1);
}

// The log is brought up first, then Prepare(true) runs and an error it leaves goes to the log as a
// "****" line. The grids are refilled between the two busy scopes, before the state's properties
// are fixed up.
void TInternalCoordsForm::PrintItemClick() {
  Global::ReshowLogForm();
  {
    TBusy busy(Busy);
    InternalCoords->Prepare(true);
    if (!InternalCoords->ErrorText.empty())
      Worker::Log().WriteLn("**** " + InternalCoords->ErrorText);
  }
  PopulateForm(-1);
  TElectronicState* state = InternalCoords->ElectronicState();
  TBusy busy(Busy);
  // The listing is what matters here; a problem of the fix-up shows at the
  // next calculation.
  (void)state->FixupProperties();
}

// Looks for the state's first symmetry-coordinate node that ReallyActive accepts. If there is one
// the user decides: Yes hands the job to that node's own window, No goes on with the internal
// coordinates, and Cancel changes nothing. Without such a node no question is asked.
void TInternalCoordsForm::MakeExtraOperatorsItemClick() {
  TElectronicState* state = InternalCoords->ElectronicState();
  TSymmetryCoords* symmetry = nullptr;
  for (int32_t i = 0; i < state->Count() && !symmetry; ++i)
    if (auto* s = dynamic_cast<TSymmetryCoords*>(state->GetItem(i)); s && s->ReallyActive())
      symmetry = s;
  if (symmetry) {
    const TPromptButton answer = Prompts::Current().Ask(
        InternalCoordsFrm::SymmetryQuestion,
        TPromptButtons{TPromptButton::pbYes, TPromptButton::pbNo, TPromptButton::pbCancel},
        TPromptButton::pbCancel);
    if (answer == TPromptButton::pbCancel) return;
    if (answer == TPromptButton::pbYes) {
      // If no form comes back nothing is calculated; the internal coordinates do not step in after
      // a Yes.
      if (TSymmetryCoordsForm* form = VibForms::ConnectSymmetryCoordsForm(symmetry))
        form->MakeExtraOperatorsItemClick();
      return;
    }
  }
  {
    // The bulk change closes with this block, before a message box opens and waits for the user.
    TGlobalUpdate update;
    InternalCoords->MakeL(false, false, true);
  }
  if (!InternalCoords->ErrorText.empty()) Global::ShowInfo(InternalCoords->ErrorText);
}

void TInternalCoordsForm::ShowVIBCAfileItemClick() {
  Global::ReshowLogForm();
  TBusy busy(Busy);
  ImportVIBCA::WriteVIBCAFile(Worker::Log(), *InternalCoords);
}

// Lists without changing the force constants. MakeFMatrixItemClick makes the same two calls with
// the second flag of CalculateF set to true, which replaces them, and so has to refill the grids.
void TInternalCoordsForm::ShowFMatrixItemClick() {
  Global::ReshowLogForm();
  TBusy busy(Busy);
  InternalCoords->Prepare(true);
  InternalCoords->CalculateF(true, false);
}

void TInternalCoordsForm::MakeFMatrixItemClick() {
  {
    TBusy busy(Busy);
    InternalCoords->Prepare(true);
    InternalCoords->CalculateF(true, true);
  }
  PopulateForm(-1);
}

// The second argument false leaves the force constants as they are, so no refill follows;
// SetfmatrixfromFmatrixItemClick passes true and refills.
void TInternalCoordsForm::CalculatefmatrixfromFmatrixItemClick() {
  Global::ReshowLogForm();
  TBusy busy(Busy);
  InternalCoords->CalculateFFromF(true, false);
}

void TInternalCoordsForm::SetfmatrixfromFmatrixItemClick() {
  Global::ReshowLogForm();
  {
    TBusy busy(Busy);
    InternalCoords->CalculateFFromF(true, true);
  }
  PopulateForm(-1);
}

// SortF(true) orders by size, SortF(false) by coordinate. Either way the table's rows move, so the
// grids are filled again.
void TInternalCoordsForm::SortFMatrixbyValueItemClick() {
  InternalCoords->SortF(true);
  PopulateForm(-1);
}

void TInternalCoordsForm::SortFMatrixbyModeItemClick() {
  InternalCoords->SortF(false);
  PopulateForm(-1);
}

namespace InternalCoordsFrm {

TInternalCoordsForm* ConnectInternalCoordsForm(TInternalCoords* Node) {
  return VibGridForm::ConnectVibFrm<TInternalCoordsForm>(Node);
}

} // namespace InternalCoordsFrm
