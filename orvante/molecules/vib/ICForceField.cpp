// The force-constant table of the internal and symmetry coordinates: read
// into the f (or F) matrix, linear terms and extra potential terms, written
// back from a matrix, sorted, and derived from the state's normal modes.
#include <climits>
#include <cmath>

#include "lutils/ItemStrm.h"
#include "lutils/Units.h"
#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "utils/MatrixOps.h"
#include "utils/ShellSort.h"
#include "utils/Worker.h"

using InternalCoords::Times;

namespace {

// Converts between a table of force constants and the matrices used in calculation. MakeFMatrix
// parses rows of a value followed by coordinate numbers, with an optional state cell, into
// FMatrix, LinearTerms or PotentialTerms; LoadF goes the other way and SortF reorders the rows.
// CalculateF forms the transformation C from the B matrix and the state's modes, and
// InvertTransformation turns it and the frequencies into force constants. CalculateFFromF instead
// takes F from the active symmetry coordinates. Both write through LoadF when asked to load.
std::string Cell(const TStringArray& row, size_t col) {
  return col < row.size() ? Trim(row[col]) : std::string();
}

std::string LeftAligned(const std::string& s, size_t n) {
  return s.size() >= n ? s : s + std::string(n - s.size(), ' ');
}
std::string RightAligned(const std::string& s, size_t n) {
  return s.size() >= n ? s : std::string(n - s.size(), ' ') + s;
}

// AdjustNuclei runs before the list is read. The index n counts from 0; one out of range, or an
// entry that is not a TMolecularNucleus, gives mass 0, which a caller must not divide by.
double NucleusMass(TElectronicState* s, int32_t n) {
  s->AdjustNuclei(false);
  auto* m = n >= 0 && size_t(n) < s->Nuclei.size()
                ? dynamic_cast<TMolecularNucleus*>(s->Nuclei[size_t(n)])
                : nullptr;
  return m ? m->Mass() : 0;
}

// Without a state or molecule the result is 0, which makes a tolerance based on it exact.
double SmallCoefficientOf(TElectronicState* s) {
  TVibratingMolecule* m = s ? s->Molecule() : nullptr;
  return m ? m->SmallCoefficient() : 0;
}

// The order of the force-constant rows: linear terms, the diagonal
// constants by index, then the off-diagonal ones by index or by value.
class TFSorter : public TShellSorter {
public:
  // Holds the rows by reference: the sort rearranges the caller's table itself, which must outlive
  // the sorter.
  TFSorter(TStringArrayArray& rows, bool byValue) : m_rows(rows), m_byValue(byValue) {}

  // Combines test and exchange: false means the rows were out of order and have just been swapped.
  // Keys are rebuilt from the cells at each comparison, so nothing else has to follow the swap.
  bool InOrder(int32_t i, int32_t j) override {
    if (Less(Key(m_rows[size_t(i)]), Key(m_rows[size_t(j)]))) return true;
    std::swap(m_rows[size_t(i)], m_rows[size_t(j)]);
    return false;
  }

private:
  struct TKey {
    int32_t Cells;
    std::string Text;
    bool NotNumber;
    double Value;
    int32_t I1, I2;
  };
  static TKey Key(const TStringArray& r) {
    TKey k;
    // An empty row gets the largest count and sinks to the end; a linear row with two cells comes
    // before a quadratic one with three.
    k.Cells = r.empty() ? INT_MAX : int32_t(r.size());
    k.Text = Cell(r, 0);
    k.NotNumber = !MathSup::TryStrToFloatEx(k.Text, k.Value);
    // A missing or unreadable index becomes -1, so a linear row {0.5, 2} has I1 = 2 and I2 = -1
    // and does not pass for a diagonal one.
    if (!TryStrToInt(Cell(r, 1), k.I1)) k.I1 = -1;
    if (!TryStrToInt(Cell(r, 2), k.I2)) k.I2 = -1;
    return k;
  }
  // True when a may stay before b.
  bool Less(const TKey& a, const TKey& b) const {
    if (a.Cells != b.Cells) return a.Cells < b.Cells;
    // Equal indices mark a diagonal constant; among rows of the same length these come first and
    // go by index even when sorting by value.
    const bool da = a.I1 == a.I2, db = b.I1 == b.I2;
    if (da != db) return da;
    // The comparisons accept equality, so two rows with equal keys count as in order and are not
    // swapped back and forth.
    if (da) return a.I1 <= b.I1;
    if (m_byValue) {
      if (a.NotNumber != b.NotNumber) return a.NotNumber;
      if (a.NotNumber) return a.Text <= b.Text;
      // Largest magnitude first: -5 comes before 3.
      return std::fabs(b.Value) <= std::fabs(a.Value);
    }
    return a.I1 < b.I1 || (a.I1 == b.I1 && a.I2 <= b.I2);
  }
  TStringArrayArray& m_rows;
  bool m_byValue;
};

} // namespace

TMNodeWithFMatrix::~TMNodeWithFMatrix() = default;

// Drops the data derived from the table; FArray itself is not touched here.
void TMNodeWithFMatrix::ClearArrays() {
  FMatrix.reset();
  LinearTerms.reset();
  PotentialTerms.clear();
  TlMatrixMNode::ClearArrays();
}

// An empty name means the node's own state. An unknown one is reported against the given cell and,
// if HandleError returns, also yields the own state, so the caller gets a usable pointer.
TElectronicState* TMNodeWithFMatrix::FindState(const std::string& Name, int32_t Row, int32_t Col,
                                               const std::string& CellText) {
  TElectronicState* own = ElectronicState();
  const std::string name = Trim(Name);
  if (name.empty()) return own;
  if (auto* man = dynamic_cast<TManifold*>(own->Owner()))
    if (auto* s = dynamic_cast<TElectronicState*>(man->StateWithName(name))) return s;
  HandleError(Row, Col, "Bad state name (" + name + ") in " + CellText);
  return own;
}

// Rebuilds the three stores from FArray for coordinates 1 to n. Earlier results are dropped first,
// so a table without index columns leaves FMatrix null, and callers must test for that. Otherwise
// FMatrix exists even if no quadratic row is found.
void TMNodeWithFMatrix::MakeFMatrix(int32_t n, const std::string& Name, bool Show,
                                    TShowName Names) {
  FMatrix.reset();
  LinearTerms.reset();
  PotentialTerms.clear();
  const int32_t w = MNode::TrimArray(FArray);
  if (w <= 1) return;
  TextChannel& log = Worker::Log();
  FMatrix = std::make_unique<TMatrix>(n, n);
  for (int32_t row = 0; row < int32_t(FArray.size()); ++row) {
    const TStringArray& cells = FArray[size_t(row)];
    if (cells.size() < 2) continue;
    const double v = HandleValue(row, 0, true, false);
    // Rows of value zero or NaN are passed over before their other cells are looked at, so a bad
    // index in them goes unreported.
    if (v == 0 || std::isnan(v)) continue;
    std::vector<int32_t> index;
    bool hasState = false;
    TElectronicState *bra = nullptr, *ket = nullptr;
    for (size_t col = 1; col < cells.size(); ++col) {
      const std::string cell = Cell(cells, col);
      if (cell.empty()) continue;
      int32_t m;
      // Indices are range-checked here because they serve directly as matrix subscripts, in this
      // method and in MakeExtraTerms.
      if (TryStrToInt(cell, m) && m >= 1 && m <= n) {
        index.push_back(m);
      } else if (cell[0] == '<' && !hasState) {
        hasState = true;
        // Without a '|' both states are the node's own. In <X|A>, p is 2: the bra is the one
        // character after '<', and the ket runs from position 3 up to the closing '>', which may
        // be left out.
        bra = ket = ElectronicState();
        const size_t p = cell.find('|');
        if (p != std::string::npos) {
          bra = FindState(cell.substr(1, p - 1), row, int32_t(col), cell);
          const size_t end =
              cell.size() > p + 1 && cell.back() == '>' ? cell.size() - 1 : cell.size();
          ket = FindState(cell.substr(p + 1, end - p - 1), row, int32_t(col), cell);
        }
      } else {
        HandleError(row, int32_t(col), "Bad atom number " + cell);
      }
    }
    // A row with a state cell becomes an extra term whatever its number of indices; MakeExtraTerms
    // decides which orders it can handle.
    if (hasState) {
      PotentialTerms.push_back({bra, ket, v, index});
    } else if (index.size() == 2) {
      const int32_t i = index[0], j = index[1];
      // Both halves get written, so rows (1, 2) and (2, 1) meet in the same element and count as
      // duplicates. If HandleError returns, the later value replaces the earlier one.
      if ((*FMatrix)(i, j) != 0)
        HandleError(row, -1,
                    "Duplicate force constant:" + std::to_string(i) + "," + std::to_string(j));
      FMatrix->SetValue(i, j, v);
      FMatrix->SetValue(j, i, v);
    } else if (index.size() == 1) {
      // Allocated on the first linear row, so a null LinearTerms means there are none.
      if (!LinearTerms) LinearTerms = std::make_unique<TMatrix>(1, n);
      const int32_t i = index[0];
      if ((*LinearTerms)(1, i) != 0)
        HandleError(row, -1, "Duplicate linear force constant:" + std::to_string(i));
      LinearTerms->SetValue(1, i, v);
    } else {
      log.WriteLn("Warning - only linear and quadratic modes implemented");
    }
  }
  if (!Show) return;
  FMatrix->Write(log, Name, Names, Names, Width, -1);
  if (LinearTerms) {
    log.WriteLn("Linear potential terms");
    LinearTerms->Write(log, Name, {}, Names, Width, -1);
  }
  if (!PotentialTerms.empty()) {
    log.WriteLn("Additional Potential terms");
    log.WriteLn("Bra  Ket                         Modes");
    for (const TPotentialTerm& t : PotentialTerms) {
      std::string line = LeftAligned(t.Bra->GetName(), 5) + LeftAligned(t.Ket->GetName(), 5) +
                         RightAligned(ItemStrm::ShortestText(t.Value), 20);
      for (int32_t m : t.Modes)
        line += " " + RightAligned(std::to_string(m), 3);
      log.WriteLn(line);
    }
  }
}

// Replaces the whole table by the elements of M, taken as symmetric and read from the diagonal and
// upper triangle. For n = 3 the rows come out as 11, 22, 33, 12, 13, 23. The cut-off grows with n.
void TMNodeWithFMatrix::LoadF(const TMatrix& M) {
  const int32_t n = M.ColCount();
  const double small = SmallCoefficientOf(ElectronicState()) * n;
  FArray.clear();
  auto put = [&](double v, int32_t i, int32_t j) {
    // The negated test also drops NaN, and the second one drops zeros when the cut-off is 0.
    if (!(std::fabs(v) >= small) || v == 0) return;
    FArray.push_back({ItemStrm::ShortestText(v), std::to_string(i), std::to_string(j)});
  };
  for (int32_t i = 1; i <= n; ++i)
    put(M(i, i), i, i);
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j < i; ++j)
      put(M(j, i), j, i);
  SetThisModified(true);
}

void TMNodeWithFMatrix::SortF(bool ByValue) {
  MNode::TrimArray(FArray);
  TFSorter sorter(FArray, ByValue);
  sorter.Sort(int32_t(FArray.size()));
  SetThisModified(true);
}

// Solves T^T F T = lambda for F, giving F = T^-T lambda T^-1, where the columns of T are normal
// modes. X holds T^-T and is scaled column by column. A T that is not square and fails the
// orthogonality test gives null if HandleError returns, so callers must check.
std::unique_ptr<TMatrix> TMNodeWithFMatrix::InvertTransformation(
    const TMatrix& T, const std::string& Short, const std::string& FTitle, const std::string& Title,
    const std::string& InverseTitle, TShowName Names, bool Show) {
  TElectronicState* s = ElectronicState();
  TextChannel& log = Worker::Log();
  auto modeName = [s](int32_t i) { return s->NameMode(i); };
  if (Show) {
    log.WriteLn(Title);
    T.Write(log, Short, Names, modeName, Width, -1);
  }
  std::unique_ptr<TMatrix> inverse, X;
  if (T.RowCount() == T.ColCount()) {
    // Invert works in place, so a copy is used; CalculateF still needs the original C for the
    // symmetry step.
    inverse = std::make_unique<TMatrix>(T);
    try {
      MatrixOps::Invert(*inverse);
    } catch (const Exception& e) {
      // The message is stored as well as thrown, so it can still be read from the node afterwards.
      ErrorText = e.Message;
      throw EReportException(e.Message);
    }
    if (Show) {
      log.WriteLn(InverseTitle);
      inverse->Write(log, Short + "^-1", modeName, Names, Width, -1);
    }
    X = inverse->Transpose();
  } else {
    // A rectangular T has no inverse, but if its columns are orthonormal the transpose can stand
    // in, and F becomes T lambda T^T.
    const double d =
        T.CheckOrthogonal(log, Short, true, SmallCoefficientOf(s), Show, modeName, modeName);
    if (!(d <= SmallCoefficientOf(s))) {
      // Nothing to show for it would read as success.
      if (Show) log.WriteLn("Can't invert transformation");
      HandleError(-1, -1, "Can't invert transformation");
      return nullptr;
    }
    inverse = T.Transpose();
    X = std::make_unique<TMatrix>(T);
  }
  for (int32_t j = 1; j <= X->ColCount(); ++j) {
    // OmegaCm1 counts modes from 0, the columns from 1. Lambda goes as the square of the
    // wavenumber, so doubling a frequency multiplies that mode's share of F by 4.
    const double w = s->OmegaCm1(j - 1);
    const double lambda = w * w * Units::LambdaConversion;
    for (int32_t i = 1; i <= X->RowCount(); ++i)
      X->SetValue(i, j, (*X)(i, j) * lambda);
  }
  auto result = std::make_unique<TMatrix>(Times(*X, *inverse));
  if (Show) {
    log.WriteLn(FTitle);
    result->Write(log, Short == "C" ? "f" : "F", Names, Names, Width, -1);
  }
  return result;
}

// Builds C, the change of the internal coordinates per normal mode, and inverts it to f. If U is
// given, the same is done with L = U C, and the matrix in symmetry coordinates replaces the first
// result. Null comes back when the state has no adm matrix, B is missing or a transformation can't
// be inverted, and nothing is loaded then.
std::unique_ptr<TMatrix> TMNodeWithFMatrix::CalculateF(TShowName NamesInt, TShowName NamesSym,
                                                       const TMatrix* B, const TMatrix* U,
                                                       bool InPrincipalAxis, bool Show, bool Load) {
  ErrorText.clear();
  ErrorCount = 0;
  TElectronicState* s = ElectronicState();
  // Comes first because adm and lMatrix are read from the state below.
  s->PrepareMatrices(false, true);
  if (!s->adm || !B) return nullptr;
  TVibratingMolecule* m = s->Molecule();
  const int32_t nModes = m ? m->NModes() : 0;
  TMatrix C0(*B);
  std::unique_ptr<TMatrix> C;
  if (InPrincipalAxis) {
    // C = B M^-1/2 l: the mass-weighted l matrix needs the inverse root.
    for (int32_t k = 1; k <= C0.ColCount(); ++k) {
      // Three Cartesian columns belong to one nucleus: k = 1 to 3 give index 0, k = 4 to 6 index
      // 1. A zero mass gives the factor 0 instead of a division by zero.
      const double mass = NucleusMass(s, (k - 1) / 3);
      const double f = mass > 0 ? 1 / std::sqrt(mass) : 0;
      for (int32_t i = 1; i <= C0.RowCount(); ++i)
        C0.SetValue(i, k, C0(i, k) * f);
    }
    C = std::make_unique<TMatrix>(Times(C0, *s->lMatrix));
  } else {
    C = std::make_unique<TMatrix>(Times(C0, *s->adm));
  }
  // Columns beyond the vibrational modes are cut off. With 9 Cartesian columns and 3 modes, three
  // internal coordinates then make C square and directly invertible.
  C->SetColCount(std::min(nModes, C->ColCount()));
  std::unique_ptr<TMatrix> result = InvertTransformation(
      *C, "C", "Force constant matrix in internal co-ordinates",
      "Transformation between normal and internal co-ordinates, C = BM^1/2l",
      "Transformation between internal and normal co-ordinates", NamesInt, Show);
  if (U && result) {
    const TMatrix L = Times(*U, *C);
    result = InvertTransformation(
        L, "L", "Force constant matrix in symmetry co-ordinates",
        "Transformation between normal and symmetry co-ordinates, L = UBM^1/2l",
        "Transformation between symmetry and normal co-ordinates", NamesSym, Show);
  }
  if (Load && result) LoadF(*result);
  return result;
}

void TInternalCoords::CalculateF(bool Show, bool Load) {
  // The B matrix of the last analysis serves, with its l matrix kept for
  // the state; only a node never calculated builds one here.
  if (!BMatrix) {
    MakeBMatrix(ElectronicState(), false);
    // Checked before the base method is called, since that clears ErrorText and the message would
    // be lost.
    if (!ErrorText.empty()) return;
  }
  (void)TMNodeWithFMatrix::CalculateF(NameRFn(), {}, BMatrix.get(), nullptr, InPrincipalAxis(),
                                      Show, Load);
}

// With symmetry coordinates S = U R, the form S^T F S equals R^T (U^T F U) R, so f = U^T F U.
// Without an active symmetry node the table stays as it is; with more than one there is no telling
// which F is meant, and the call throws.
void TInternalCoords::CalculateFFromF(bool Show, bool Load) {
  if (!GetFlag(sActive))
    throw EReportException("Internal Co-ords must be active for this transformation");
  TElectronicState* s = ElectronicState();
  TSymmetryCoords* sym = nullptr;
  for (int32_t i = 0; i < s->Count(); ++i) {
    auto* c = dynamic_cast<TSymmetryCoords*>(s->GetItem(i));
    if (!c || !c->ReallyActive()) continue;
    if (sym) throw EReportException("More than one active Symmetry Coords");
    sym = c;
  }
  if (!sym) return;
  TextChannel& log = Worker::Log();
  // The order matters: the B matrix is in place and free of errors before MakeU uses its node, and
  // MakeFMatrix takes its size from the rows of U.
  sym->Prepare(false);
  TCartesianDisplacements* cd = sym->GetCartesianDisplacements();
  if (!cd->BMatrix) cd->MakeBMatrix(s, false);
  if (!cd->ErrorText.empty()) throw EReportException(cd->ErrorText);
  sym->MakeU(cd);
  const TMatrix& U = *sym->UMatrix;
  if (Show) {
    log.WriteLn("Transformation between internal and symmetry co-ordinates");
    U.Write(log, "U   ", &TSymmetryCoords::NameS, NameRFn(), Width, -1);
  }
  sym->MakeFMatrix(U.RowCount(), "F", Show, &TSymmetryCoords::NameS);
  // MakeFMatrix leaves this null when the symmetry node's table has no index columns.
  if (!sym->FMatrix) throw EReportException("No F matrix");
  const TMatrix FU = Times(*sym->FMatrix, U);
  const TMatrix f = Times(U, FU, true, false);
  if (Show) f.Write(log, "f", NameRFn(), NameRFn(), Width, -1);
  if (Load) LoadF(f);
}
