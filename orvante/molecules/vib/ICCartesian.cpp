// Cartesian-displacement coordinates: the internal B matrix with rows given
// directly over the 3N displacements, their check against rigid rotations
// and translations, and rows made from the state's normal modes.
#include <cmath>

#include "lutils/ItemStrm.h"
#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "utils/Worker.h"

namespace {

// Takes the 0-based nucleus number; gives 0 for a number out of range or a node that is not a
// molecular nucleus.
double NucleusMass(TElectronicState* s, int32_t n) {
  auto* m = n >= 0 && size_t(n) < s->Nuclei.size()
                ? dynamic_cast<TMolecularNucleus*>(s->Nuclei[size_t(n)])
                : nullptr;
  return m ? m->Mass() : 0;
}

// Without a molecule the limit is 0, so the tests built on it let any non-zero value through.
double SmallCoefficientOf(TElectronicState* s) {
  TVibratingMolecule* m = s ? s->Molecule() : nullptr;
  return m ? m->SmallCoefficient() : 0;
}

} // namespace

TCartesianDisplacements::~TCartesianDisplacements() {
  ClearArrays();
}

void TCartesianDisplacements::ClearArrays() {
  BMatrix.reset();
  TlMatrixMNode::ClearArrays();
}

// Finds the internal coordinates of the same state on first use and keeps the pointer. The result
// may be null, which callers must test; a null is not remembered, so the next call searches again.
TInternalCoords* TCartesianDisplacements::GetInternalCoords() {
  if (!InternalCoordsNode) {
    TElectronicState* s = ElectronicState();
    (void)s->UpdateObjectChain(); // as the children are now
    // Assigned after the chain update, because this class's own UpdateObjectChain clears the
    // pointer.
    InternalCoordsNode =
        dynamic_cast<TInternalCoords*>(s->ForceFieldNode(&TInternalCoords::StaticClassInfo()));
  }
  return InternalCoordsNode;
}

// The children may have changed, so the kept pointer could name a node that is gone; the next
// request looks it up afresh.
void TCartesianDisplacements::UpdateObjectChain() {
  TlMatrixMNode::UpdateObjectChain();
  InternalCoordsNode = nullptr;
}

// Names past the last row of B are those of the rotations and translations that CheckBMatrix
// appends. With 3 rows and 3 rotations, row 4 is the first rotation and row 7 gives index 4 - 3 -
// 1 = 0, hence Tx.
std::string TCartesianDisplacements::NameB(int32_t i) {
  TInternalCoords* ic = GetInternalCoords();
  if (ic && i <= ic->NCoords) return ic->NameR(i);
  const int32_t rows = BMatrix ? BMatrix->RowCount() : 0;
  if (i > rows) {
    TzMatrix* g = GetZMatrix();
    const int32_t k = i - rows;
    const int32_t nr = g ? g->NRotations : 0;
    if (k <= nr) return std::string("R") + g->RotationAxes[size_t(k - 1)];
    if (k <= nr + 3) return std::string("T") + "xyz"[k - nr - 1];
  }
  return "B" + std::to_string(i);
}

// Starts from a copy of the internal B matrix and lays the table over it: table row i replaces row
// i of B when any of its cells is filled, while a blank row leaves the internal coordinate in
// force. Rows beyond the internal ones extend the matrix.
void TCartesianDisplacements::MakeBMatrix(TElectronicState* State, bool Show) {
  ClearArrays();
  TInternalCoords* ic = GetInternalCoords();
  try {
    if (ic) {
      ic->MakeBMatrix(State, Show);
      // The force constants are made here as well, since MakeL hands them to the L calculation
      // together with this B matrix.
      if (ic->ErrorText.empty()) ic->MakeFMatrix(ic->NCoords, "f", Show, ic->NameRFn());
      ErrorText = ic->ErrorText;
      if (!ic->Warnings.empty()) Warnings = ic->Warnings;
    }
  } catch (const Exception& e) {
    ErrorText = e.Message;
  }
  if (!ErrorText.empty()) return;
  TVibratingMolecule* m = State->Molecule();
  const int32_t n3 = 3 * (m ? m->NNuclei() : 0);
  // A copy, so that direct rows do not alter the matrix of the internal coordinates. Without those
  // it starts with no rows but the full width.
  BMatrix = ic && ic->BMatrix ? std::make_unique<TMatrix>(*ic->BMatrix)
                              : std::make_unique<TMatrix>(0, n3);
  MNode::TrimArray(MainArray);
  const int32_t rows = int32_t(MainArray.size());
  RowToCoord.resize(size_t(rows));
  RowMap.resize(size_t(rows));
  DirectRows.assign(size_t(rows), false);
  const double small = SmallCoefficientOf(State);
  int32_t direct = 0;
  for (int32_t i = 1; i <= rows; ++i) {
    RowToCoord[size_t(i - 1)] = i;
    RowMap[size_t(i - 1)] = i - 1;
    TStringArray& cells = MainArray[size_t(i - 1)];
    bool any = false;
    for (const std::string& c : cells)
      any = any || !Trim(c).empty();
    if (!any) {
      cells.clear();
      continue;
    }
    DirectRows[size_t(i - 1)] = true;
    ++direct;
    // With 2 internal rows and the first direct input in table row 5, rows 3 to 5 are added at
    // once.
    if (BMatrix->RowCount() < i) {
      // Rows between hold no direct input: they are zero, not unset.
      const int32_t old = BMatrix->RowCount();
      BMatrix->Resize(i, n3, true);
      for (int32_t r = old + 1; r <= i; ++r)
        for (int32_t k = 1; k <= n3; ++k)
          BMatrix->SetValue(r, k, 0);
    }
    double norm = 0;
    for (int32_t k = 1; k <= n3; ++k) {
      const double v = HandleValue(i - 1, k - 1, false, true);
      BMatrix->SetValue(i, k, v);
      norm += v * v;
    }
    norm = std::sqrt(norm);
    // A row whose length is within rounding of zero is left alone, as dividing by it would only
    // magnify noise. The limit grows with the number of columns. Elements 3 and 4 with zeros
    // elsewhere have norm 5 and become 0.6 and 0.8.
    if (GetFlag(sNormalize) && norm > n3 * small)
      for (int32_t k = 1; k <= n3; ++k)
        BMatrix->SetValue(i, k, (*BMatrix)(i, k) / norm);
  }
  const bool icAxis = ic && ic->InPrincipalAxis();
  // With no direct rows the matrix is purely internal and this node takes over that axis system. A
  // mixture needs one common system, because its rows share the same columns. If every row is
  // direct, the internal setting does not matter.
  if (direct == 0) {
    SetFlag(sInPrincipalAxis, icAxis);
  } else if (direct < BMatrix->RowCount() && InPrincipalAxis() != icAxis) {
    throw EReportException(
        "Internal Co-ordinates and Cartesian Displacement not in same axis system for " +
        UniqueName(false));
  }
  if (Show && direct > 0) {
    TextChannel& log = Worker::Log();
    log.WriteLn("B matrix after direct input of " + std::to_string(direct) + " rows" +
                (InPrincipalAxis() ? " in Principal Axis System" : " in Original Axis System"));
    BMatrix->Write(
        log, "B   ", NameBFn(), [State](int32_t i) { return State->NameNucleusXYZ(i); }, Width,
        Width - 4);
  }
  if (BMatrix->RowCount() == 0)
    HandleError(-1, -1, "No Valence or Cartesian internal modes specified");
}

// Force constants come from the internal coordinates when they exist; otherwise a null is passed.
// As the B matrix is built before the try block, an axis mismatch thrown there goes on to the
// caller.
void TCartesianDisplacements::MakeL(bool Show, bool Update, bool Create) {
  TElectronicState* s = ElectronicState();
  MakeBMatrix(s, Show);
  if (!ErrorText.empty()) return;
  try {
    TInternalCoords* ic = GetInternalCoords();
    LMatrix =
        InternalCoords::MakeLMatrix(Lambda, s, BMatrix.get(), ic ? ic->FMatrix.get() : nullptr,
                                    Show, Update, Create, NameBFn());
  } catch (const Exception& e) {
    LMatrix.reset();
    Lambda.reset();
    HandleError(-1, -1, e.Message);
  }
}

std::string TCartesianDisplacements::Apply(bool Show) {
  MakeL(Show, true, false);
  // The state is changed only by a complete calculation, whereas the notification that follows is
  // sent in either case.
  if (ErrorText.empty() && LMatrix) ApplyToState(InPrincipalAxis(), Show);
  NotifyListeners();
  return ErrorText;
}

void TCartesianDisplacements::Prepare(bool Show) {
  TInternalCoords* ic = GetInternalCoords();
  // The internal coordinates have to be in order first, because their rows form the base of this
  // matrix; if they are not, their error text is taken over.
  if (!ic || ic->ApplyOK(Show))
    Apply(Show);
  else
    ErrorText = ic->ErrorText;
}

// Tests the coordinates for overlap with rigid rotations and translations and, with Fix, projects
// that part out. The work is done on a mass-scaled copy, so without Fix the stored matrix and the
// table stay as they are.
void TCartesianDisplacements::CheckBMatrix(bool Show, bool Fix) {
  TElectronicState* s = ElectronicState();
  if (!BMatrix) MakeBMatrix(s, false);
  if (!BMatrix) return;
  TzMatrix* g = GetZMatrix();
  TextChannel& log = Worker::Log();
  const int32_t rows = BMatrix->RowCount();
  TMatrix Bm(*BMatrix);
  g->MassScale(Bm, -1);
  // The rigid motions go in as extra rows behind the coordinates, where NameB expects them and
  // where they can be cut off again.
  const int32_t added = g->AddRT(Bm, rows + 1, InPrincipalAxis(), true);
  auto xyz = [s](int32_t i) { return s->NameNucleusXYZ(i); };
  const double small = SmallCoefficientOf(s);
  if (Show) {
    log.WriteLn("Mass scaled B matrix Bm = BM^-1/2 with rotations and translations added");
    Bm.Write(log, "Bm", NameBFn(), xyz, Width, -1);
    (void)Bm.CheckOrthogonal(log, "BmBm^T", false, small, true, NameBFn(), NameBFn());
  }
  if (!Fix) return;
  std::vector<bool> changed(size_t(rows), false);
  int32_t count = 0;
  for (int32_t i = 1; i <= rows; ++i)
    for (int32_t r = rows + 1; r <= rows + added; ++r) {
      double d = 0;
      for (int32_t k = 1; k <= Bm.ColCount(); ++k)
        d += Bm(i, k) * Bm(r, k);
      // Written as a negation so that a NaN overlap also skips the row. The overlap is recomputed
      // for each rigid motion from the row as already corrected; subtracting d times the motion
      // removes it fully when the motion row has unit length.
      if (!(std::fabs(d) > rows * small)) continue;
      for (int32_t k = 1; k <= Bm.ColCount(); ++k)
        Bm.SetValue(i, k, Bm(i, k) - d * Bm(r, k));
      // A row may lose parts along several motions but is counted once.
      if (!changed[size_t(i - 1)]) ++count;
      changed[size_t(i - 1)] = true;
    }
  if (Show) {
    log.WriteLn(std::to_string(count) + " co-ordinates changed");
    log.WriteLn("Updated Mass scaled B matrix Bm = BM^-1/2");
    Bm.Write(log, "Bm", NameBFn(), xyz, Width, -1);
    (void)Bm.CheckOrthogonal(log, "BmBm^T", false, small, true, NameBFn(), NameBFn());
  }
  // The appended rows must go and the mass scaling be undone before storing, because the table
  // holds plain Cartesian coefficients for the coordinates alone.
  Bm.SetRowCount(rows);
  g->MassScale(Bm, 1);
  UpdateBMatrix(Bm, changed, Show);
}

// Stores the selected rows of M as text in the table and rebuilds B from it, so the table remains
// the source of the matrix and normalisation applies to the new rows as to typed ones. A Rows of
// one element stands for all rows.
void TCartesianDisplacements::UpdateBMatrix(const TMatrix& M, const std::vector<bool>& Rows,
                                            bool Show) {
  const bool all = Rows.size() == 1;
  bool any = false;
  for (int32_t i = 1; i <= M.RowCount(); ++i) {
    if (!all && !(size_t(i - 1) < Rows.size() && Rows[size_t(i - 1)])) continue;
    if (MainArray.size() < size_t(i)) MainArray.resize(size_t(i));
    TStringArray row;
    for (int32_t k = 1; k <= M.ColCount(); ++k)
      row.push_back(ItemStrm::ShortestText(M(i, k)));
    MainArray[size_t(i - 1)] = std::move(row);
    any = true;
  }
  // Marks the node modified only when cells were written; the rebuild below runs regardless.
  if (any) SetThisModified(true);
  MakeBMatrix(ElectronicState(), Show);
}

// Turns the state's normal modes into coordinate rows, one per mode, to be listed, loaded into the
// table, or both. Returns without effect on the table when the state has no displacement matrix.
void TCartesianDisplacements::CalculateFromL(bool Show, bool Load) {
  TElectronicState* s = ElectronicState();
  s->PrepareMatrices(false, true);
  if (!s->adm) return;
  if (Show || Load) {
    // Applying the coordinates can change the state's modes, so its matrices are requested again
    // and tested again.
    Prepare(false);
    s->PrepareMatrices(false, true);
    if (!s->adm) return;
  }
  TVibratingMolecule* m = s->Molecule();
  const int32_t nModes = m ? m->NModes() : 0;
  // Read after Prepare, since MakeBMatrix may have taken over the axis setting of the internal
  // coordinates.
  const bool principal = InPrincipalAxis();
  auto Bl = (principal ? *s->lMatrix : *s->adm).Transpose();
  // Keeps at most one row per vibrational mode and never enlarges the matrix.
  Bl->SetRowCount(std::min(nModes, Bl->RowCount()));
  for (int32_t k = 1; k <= Bl->ColCount(); ++k) {
    // Three columns belong to each nucleus: columns 7 to 9 give nucleus 2. The factor depends on
    // the matrix chosen above, sqrt(mass) for lMatrix and the whole mass for adm, so a mass of 16
    // multiplies by 4 or by 16.
    const double mass = NucleusMass(s, (k - 1) / 3);
    const double f = principal ? std::sqrt(mass) : mass;
    for (int32_t i = 1; i <= Bl->RowCount(); ++i)
      Bl->SetValue(i, k, (*Bl)(i, k) * f);
  }
  if (Show) {
    TInternalCoords* ic = GetInternalCoords();
    Bl->Write(
        Worker::Log(), "B", [ic](int32_t i) { return ic ? ic->NameR(i) : "B" + std::to_string(i); },
        [s](int32_t i) { return s->NameNucleusXYZ(i); }, Width, -1);
  }
  // Every mode row is written as direct input and so replaces the internal coordinate of the same
  // number.
  if (Load) UpdateBMatrix(*Bl, {true}, false);
}
