/*
 * Shows vibrational data of a node in grids, with one window class for each of four node kinds,
 * and writes typed numbers back. SetActiveObject casts the node to the class a window handles, and
 * PopulateForm, which returns at once without such a node, rebuilds the grids from it. In the two
 * windows that override CellEdited, an accepted edit goes from there into a mode parameter and
 * then through Later to a fresh PopulateForm. The menu actions run a calculation on the node, and
 * those that may change what is shown call PopulateForm(-1) afterwards. Row 0 and column 0 of a
 * grid hold titles and labels, so data cells count from 1 while modes are fetched from 0.
 */
#include "orvante/gui/VibForms.h"

#include <algorithm>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include "orvante/molecules/vib/FranckCondon.h"
#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/node/Global.h"
#include "utils/MatrixVec.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"
#include "wutils/gui/GuiCommand.h"

using VibGridForm::TBusy;
using VibGridForm::TGlobalUpdate;

namespace {

// Surrounding blanks are accepted. Both CellEdited methods call this before SetParameter, so text
// that is not a number throws while the mode still has its old value.
double ReadNumber(const std::string& text) {
  double v = 0;
  if (!TryStrToFloat(Trim(text), v)) throw EReportException("Invalid number:" + Trim(text));
  return v;
}

// A grid that shows what the node computed: nothing to type into.
void ReadOnly(TVibGrid* grid) {
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Fills a grid of a fixed shape: titles along the top, labels down the
// side, cells from a function of the 1-based row and column.
template <class F>
void FillFixed(TVibGrid* grid, const std::vector<std::string>& titles,
               const std::vector<std::string>& labels, F cell) {
  // One extra column and row make room for the labels and titles: 3 titles and 9 labels give 4
  // columns by 10 rows. Empty lists leave a grid of a single corner cell.
  grid->SetColCount(int32_t(titles.size()) + 1);
  grid->SetRowCount(int32_t(labels.size()) + 1);
  for (size_t c = 0; c < titles.size(); ++c)
    grid->SetCells(int32_t(c) + 1, 0, titles[c]);
  for (size_t r = 0; r < labels.size(); ++r) {
    grid->SetCells(0, int32_t(r) + 1, labels[r]);
    // SetCells takes the column first, but the cell function takes the row first.
    for (size_t c = 0; c < titles.size(); ++c)
      grid->SetCells(int32_t(c) + 1, int32_t(r) + 1, cell(int32_t(r) + 1, int32_t(c) + 1));
  }
  TVibForm::FitColumns(grid);
}

// After an edit the grid is rebuilt once its editor has let go of the cell.
void Later(TVibForm* form, int32_t row) {
  // A zero timer runs from the event loop, after the current edit handler has returned. With the
  // form as context object, Qt drops the call if the form is deleted first. The node is tested
  // inside the lambda because it can change while the call waits.
  QTimer::singleShot(0, form, [form, row] {
    if (!form->Destroying && form->ActiveNode()) form->PopulateForm(row);
  });
}

void ListError(const std::string& error) {
  if (!error.empty()) Worker::Log().WriteLn("**** " + error);
}

} // namespace

// ---------------------------------------------------------------------------
// TLMatrixForm

TLMatrixForm::TLMatrixForm(QWidget* parent) : TVibForm(parent) {
  setObjectName(QStringLiteral("LMatrixForm"));
  setWindowTitle(QStringLiteral("l Matrix"));
  // The action bodies read ElectronicState when they run, not when they are added, so they work on
  // whichever state is active at that moment.
  NormalizeItem =
      AddItem("NormalizeItem", "&Normalize", "Normalize vibrational co-ordinates", [this] {
        ElectronicState->Normalize();
        PopulateForm(-1);
      });
  OrthogonalizeItem = AddItem("OrthogonalizeItem", "&Orthogonalize",
                              "Orthogonalize vibrational co-ordinates", [this] {
                                ElectronicState->Orthogonalize();
                                PopulateForm(-1);
                              });
  PrintItem = AddItem("PrintItem", "&Print Information", "Print molecular information", [this] {
    Global::ReshowLogForm();
    ElectronicState->PrintMolecularInfo();
  });
  TakeDesignSnapshot();
}

void TLMatrixForm::SetActiveObject(TMNode* node) {
  TVibForm::SetActiveObject(node);
  // The cast gives null for a null node or one of another class. ActiveObjectSet is then false and
  // PopulateForm leaves the grid alone.
  ElectronicState = dynamic_cast<TElectronicState*>(node);
  ActiveObjectSet = ElectronicState != nullptr;
}

void TLMatrixForm::PopulateForm(int32_t Row) {
  if (Destroying || !ElectronicState || !ActiveNode()) return;
  TVibratingMolecule* m = ElectronicState->Molecule();
  // Without a molecule both counts are 0, so no names are asked for and the grid shrinks to its
  // corner cell.
  const int32_t nNuclei = m ? m->NNuclei() : 0, nModes = m ? m->NModes() : 0;
  std::vector<std::string> titles, labels;
  for (int32_t j = 1; j <= nModes; ++j)
    titles.push_back(ElectronicState->NameMode(j));
  for (int32_t i = 1; i <= 3 * nNuclei; ++i)
    labels.push_back(ElectronicState->NameNucleusXYZ(i));
  {
    TBusy busy(Busy);
    FillFixed(Grid, titles, labels, [&](int32_t i, int32_t j) {
      TVibrationalMode* mode = ElectronicState->Mode(j - 1);
      // Grid row 1 is the parameter FirstLParameter, and row 4 is FirstLParameter + 3. Parameter
      // numbers run up to and including GetNParameters, and a cell whose mode or parameter does
      // not exist stays blank.
      const int32_t p = TVibrationalMode::FirstLParameter + i - 1;
      return mode && p <= mode->GetNParameters() ? FloatToStr(mode->GetParameter(p))
                                                 : std::string();
    });
  }
  TVibForm::PopulateForm(Row);
  setWindowTitle(QString::fromStdString("l Matrix for " + ElectronicState->UniqueName(false)));
}

// The grid flag is ignored here. Cells outside the modes by 3 * nuclei block are dropped before
// their text is parsed, so they raise no error. The mapping must match PopulateForm: column 2, row
// 5 sets parameter FirstLParameter + 4 of Mode(1).
void TLMatrixForm::CellEdited(bool, int32_t col, int32_t row, const std::string& text) {
  TVibratingMolecule* m = ElectronicState->Molecule();
  if (!m || col < 1 || row < 1 || col > m->NModes() || row > 3 * m->NNuclei()) return;
  const double v = ReadNumber(text);
  {
    TBusy busy(Busy);
    ElectronicState->Mode(col - 1)->SetParameter(TVibrationalMode::FirstLParameter + row - 1, v);
  }
  Later(this, row);
}

// ---------------------------------------------------------------------------
// TDushinskyForm

TDushinskyForm::TDushinskyForm(QWidget* parent) : TVibForm(parent) {
  setObjectName(QStringLiteral("DushinskyForm"));
  setWindowTitle(QStringLiteral("Dushinsky Matrix"));
  // Grid shows the calculated matrix, while FGrid holds the parameters behind it and is the one
  // CellEdited accepts.
  ReadOnly(Grid);
  FGrid->show();
  FullSizeBox = new QCheckBox(QStringLiteral("&Full size l matrices"), this);
  FullSizeBox->setObjectName(QStringLiteral("FullSizeBox"));
  FullSizeBox->setToolTip(
      QStringLiteral("Prepare the states' l matrices with rotations and translations"));
  Body->insertWidget(0, FullSizeBox);
  // The box is the only store of this choice: PopulateForm passes it to PrepareMatrices on every
  // rebuild, so a toggle needs nothing but a rebuild. The Busy test ignores toggles that arrive
  // during one.
  connect(FullSizeBox, &QCheckBox::toggled, this, [this] {
    if (!Busy && !Destroying) GuiCommand::Run([this] { PopulateForm(-1); });
  });
  PrintItem = AddItem("PrintItem", "&Print Matrices",
                      "Print detailed information about Franck Condon calculation", [this] {
                        Global::ReshowLogForm();
                        FCF->PrintInfo();
                      });
  TakeDesignSnapshot();
}

void TDushinskyForm::SetActiveObject(TMNode* node) {
  TVibForm::SetActiveObject(node);
  FCF = dynamic_cast<TMultidimensionalFCF*>(node);
  ActiveObjectSet = FCF != nullptr;
}

void TDushinskyForm::PopulateForm(int32_t Row) {
  if (Destroying || !FCF || !ActiveNode()) return;
  std::string error;
  {
    TBusy busy(Busy);
    try {
      FCF->PrepareMatrices(false, false, FullSizeBox->isChecked());
    } catch (const Exception& e) {
      // The failure is kept rather than passed on, so that the grids are still rebuilt and the
      // message reaches the status line at the end.
      error = e.Message;
    }
    // After a failure, or with no matrix, n is 0 and both grids keep only their title row, so no
    // values from an earlier calculation stay on view.
    const int32_t n = error.empty() && FCF->Dushinsky ? FCF->Dushinsky->RowCount() : 0;
    std::vector<std::string> names, titles, angles;
    for (int32_t i = 0; i < n; ++i)
      names.push_back(FCF->Mode(i)->GetName());
    titles = names;
    titles.push_back("Displacement");
    FillFixed(Grid, titles, names, [&](int32_t i, int32_t j) {
      // The matrix takes the grid's own 1-based row and column. With 3 modes, columns 1 to 3 are
      // the matrix and column 4 is the displacement.
      if (j <= n) return FloatToStr((*FCF->Dushinsky)(i, j));
      return FCF->Displacements ? FloatToStr((*FCF->Displacements)[i]) : std::string();
    });
    // The parameters: each mode's displacement and its angles with the
    // modes before it.
    angles.push_back("Displacement");
    // The last mode gets no column, since no later mode could have an angle with it: 3 modes give
    // the displacement and two angle columns. Writing the test as j + 1 < n also covers n = 0.
    for (int32_t j = 0; j + 1 < n; ++j)
      angles.push_back(names[size_t(j)]);
    FillFixed(FGrid, angles, names, [&](int32_t i, int32_t j) {
      TVibrationalModeChange* mode = FCF->Mode(i - 1);
      if (j == 1) return FloatToStr(mode->Displacement());
      // Only cells below the diagonal are filled. Row 3 shows Angle(0) in column 2 and Angle(1) in
      // column 3; row 2 shows Angle(0) and leaves column 3 blank.
      return j - 2 < i - 1 ? FloatToStr(mode->Angle(j - 2)) : std::string();
    });
  }
  TVibForm::PopulateForm(Row);
  setWindowTitle(QString::fromStdString("Dushinsky Matrix for " + FCF->UniqueName(false)));
  // An empty text is passed on too, so a successful run replaces the message of an earlier failed
  // one.
  SetStatus(error);
}

void TDushinskyForm::CellEdited(bool F, int32_t col, int32_t row, const std::string& text) {
  // F marks an edit in FGrid; edits from the other grid are ignored. The column needs no upper
  // limit here because the angle test below bounds it by the row.
  if (!F || !FCF->Dushinsky || col < 1 || row < 1 || row > FCF->Dushinsky->RowCount()) return;
  TVibrationalModeChange* mode = FCF->Mode(row - 1);
  int32_t p = TVibrationalModeChange::pDisplacement;
  if (col > 1) {
    // Only the lower modes have an angle with this one.
    if (col - 2 >= row - 1) return;
    // Column 2 is the first angle. In row 3, column 3 sets FirstAngle + 1, while column 4 has
    // already been turned away because 2 >= 2.
    p = TVibrationalModeChange::FirstAngle + col - 2;
  }
  const double v = ReadNumber(text);
  {
    TBusy busy(Busy);
    mode->SetParameter(p, v);
  }
  Later(this, row);
}

// ---------------------------------------------------------------------------
// TSymmetryCoordsForm

TSymmetryCoordsForm::TSymmetryCoordsForm(QWidget* parent) : TVibForm(parent) {
  setObjectName(QStringLiteral("SymmetryCoordsForm"));
  setWindowTitle(QStringLiteral("Symmetry Coordinates"));
  FGrid->show();
  CheckItem = AddItem("CheckItem", "&Check", "Check that the coordinates are independent",
                      [this] { CheckItemClick(); });
  PrintItem = AddItem("PrintItem", "&Print", "List the symmetry-coordinate analysis",
                      [this] { PrintItemClick(); });
  MakeExtraOperatorsItem =
      AddItem("MakeExtraOperatorsItem", "Make E&xtra Operators",
              "Create perturbation operators corresponding to extra terms in the potential",
              [this] { MakeExtraOperatorsItemClick(); });
  TakeDesignSnapshot();
}

void TSymmetryCoordsForm::SetActiveObject(TMNode* node) {
  TVibForm::SetActiveObject(node);
  SymmetryCoords = dynamic_cast<TSymmetryCoords*>(node);
  ActiveObjectSet = SymmetryCoords != nullptr;
}

std::string TSymmetryCoordsForm::FGridGetCellLabel(int32_t col, int32_t row) {
  if (col == 0 && row == 0) return "F";
  return TVibForm::FGridGetCellLabel(col, row);
}

void TSymmetryCoordsForm::PopulateForm(int32_t Row) {
  if (Destroying || !SymmetryCoords || !ActiveNode()) return;
  // The columns are the coordinates the symmetry coordinates combine.
  std::vector<std::string> titles;
  // Stays null when there are no Cartesian displacements or they have no internal coordinates; the
  // columns are then titled with plain numbers.
  TInternalCoords* ic = nullptr;
  {
    TBusy busy(Busy);
    if (TCartesianDisplacements* cd = SymmetryCoords->GetCartesianDisplacements())
      ic = cd->GetInternalCoords();
  }
  // Rows may differ in length, so the longest decides the number of titles: rows of 3, 5 and 4
  // entries give five.
  size_t widest = 0;
  for (const TStringArray& r : SymmetryCoords->MainArray)
    widest = std::max(widest, r.size());
  for (size_t c = 1; c <= widest; ++c)
    titles.push_back(ic ? ic->NameR(int32_t(c)) : std::to_string(c));
  FillGrid(Grid, SymmetryCoords->MainArray, titles);
  // These names replace the row labels and so must follow FillGrid. The last grid row is left out:
  // with 5 rows, only rows 1 to 3 are named.
  for (int32_t r = 1; r + 1 < Grid->RowCount(); ++r)
    Grid->SetCells(0, r, TSymmetryCoords::NameS(r));
  FillGrid(FGrid, SymmetryCoords->FArray, {"Value", "1", "2", "3"});
  TVibForm::PopulateForm(Row);
  SetStatus(SymmetryCoords->ErrorText);
}

void TSymmetryCoordsForm::CheckItemClick() {
  {
    TBusy busy(Busy);
    // The three actions share MakeLMatrix and differ in the one flag they set: the last to check,
    // the first to print and the third to make operators.
    SymmetryCoords->MakeLMatrix(SymmetryCoords->ElectronicState(), false, false, false, true);
  }
  PopulateForm(-1);
}

void TSymmetryCoordsForm::PrintItemClick() {
  Global::ReshowLogForm();
  {
    TBusy busy(Busy);
    SymmetryCoords->MakeLMatrix(SymmetryCoords->ElectronicState(), true, false, false, false);
    // The error goes to the log next to the printed analysis, and PopulateForm then puts it in the
    // status line as well.
    ListError(SymmetryCoords->ErrorText);
  }
  PopulateForm(-1);
}

void TSymmetryCoordsForm::MakeExtraOperatorsItemClick() {
  {
    // The update scope closes before ShowInfo, so the message appears only once the update is
    // over. The grids are not refilled here, which is why the error is shown this way.
    TGlobalUpdate update;
    SymmetryCoords->MakeLMatrix(SymmetryCoords->ElectronicState(), false, false, true, false);
  }
  if (!SymmetryCoords->ErrorText.empty()) Global::ShowInfo(SymmetryCoords->ErrorText);
}

// ---------------------------------------------------------------------------
// TCartesianDisplacementsForm

TCartesianDisplacementsForm::TCartesianDisplacementsForm(QWidget* parent) : TVibForm(parent) {
  setObjectName(QStringLiteral("CartesianDisplacementsForm"));
  setWindowTitle(QStringLiteral("Cartesian Displacements"));
  PrintItem = AddItem("PrintItem", "&Print", "List the Cartesian-displacement analysis", [this] {
    Global::ReshowLogForm();
    {
      TBusy busy(Busy);
      CartesianDisplacements->Prepare(true);
      ListError(CartesianDisplacements->ErrorText);
    }
    PopulateForm(-1);
  });
  // This action and the next work on the node's own rows, so the grid is read again from MainArray
  // once the busy scope has ended.
  FixItem = AddItem("FixItem", "&Fix Rigid Motion",
                    "Remove rotations and translations from the displacement rows", [this] {
                      {
                        TBusy busy(Busy);
                        CartesianDisplacements->CheckBMatrix(true, true);
                      }
                      PopulateForm(-1);
                    });
  FromLItem = AddItem("FromLItem", "Set from &l", "Set the rows from the state's l matrix", [this] {
    {
      TBusy busy(Busy);
      CartesianDisplacements->CalculateFromL(true, true);
    }
    PopulateForm(-1);
  });
  TakeDesignSnapshot();
}

void TCartesianDisplacementsForm::SetActiveObject(TMNode* node) {
  TVibForm::SetActiveObject(node);
  CartesianDisplacements = dynamic_cast<TCartesianDisplacements*>(node);
  ActiveObjectSet = CartesianDisplacements != nullptr;
}

void TCartesianDisplacementsForm::PopulateForm(int32_t Row) {
  if (Destroying || !CartesianDisplacements || !ActiveNode()) return;
  TElectronicState* s = CartesianDisplacements->ElectronicState();
  // The longest row sets the number of titles, as rows may be uneven. Without an electronic state
  // the columns are numbered instead of named by nucleus and axis.
  size_t widest = 0;
  for (const TStringArray& r : CartesianDisplacements->MainArray)
    widest = std::max(widest, r.size());
  std::vector<std::string> titles;
  for (size_t c = 1; c <= widest; ++c)
    titles.push_back(s ? s->NameNucleusXYZ(int32_t(c)) : std::to_string(c));
  FillGrid(Grid, CartesianDisplacements->MainArray, titles);
  TVibForm::PopulateForm(Row);
  SetStatus(CartesianDisplacements->ErrorText);
}

// ---------------------------------------------------------------------------

namespace VibForms {

// These four functions only pair a node type with its window class; the shared template does the
// connecting.
TLMatrixForm* ConnectLMatrixFrm(TElectronicState* State) {
  return VibGridForm::ConnectVibFrm<TLMatrixForm>(State);
}

TDushinskyForm* ConnectDushinskyForm(TMultidimensionalFCF* FCF) {
  return VibGridForm::ConnectVibFrm<TDushinskyForm>(FCF);
}

TSymmetryCoordsForm* ConnectSymmetryCoordsForm(TSymmetryCoords* Node) {
  return VibGridForm::ConnectVibFrm<TSymmetryCoordsForm>(Node);
}

TCartesianDisplacementsForm* ConnectCartesianDisplacementsForm(TCartesianDisplacements* Node) {
  return VibGridForm::ConnectVibFrm<TCartesianDisplacementsForm>(Node);
}

} // namespace VibForms
