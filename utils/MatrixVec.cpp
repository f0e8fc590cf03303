/*
 * Implements a matrix as a vector of column-major cells plus a row and a column count. A new row
 * count moves the columns closer together or further apart, whereas a new column count only
 * changes the tail of the storage. Single cells are reached through the checked 1-based Index,
 * while the bulk loops compute 0-based offsets themselves. Products and transposes are formed with
 * the help of separate storage, since their input must survive until the result is complete.
 */
#include "utils/MatrixVec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "utils/Lapack.h"
#include "utils/MathSup.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TMatrix::TMatrix(int32_t Rows, int32_t Cols) : TColumnVector(CheckedMul(Rows, Cols)) {
  m_rowCount = Rows;
  m_colCount = Cols;
}

void TMatrix::IndexOutside(int32_t i, int32_t j) const {
  if (i < 1 || j < 1 || i > m_rowCount) MatrixError(i, j);
  // Here the row is good and the column lies beyond the last. With a lower bound of 1, cell (1,3)
  // of a 3 by 2 matrix gives k = 6, which equals the size and raises the vector's error.
  const int64_t k =
      static_cast<int64_t>(CheckedAdd(i, CheckedMul(j - 1, m_rowCount))) - m_lowerBound;
  if (k < 0 || k >= m_size) IndexError(k);
  MatrixError(i, j);
}

void TMatrix::MatrixError(int32_t i, int32_t j) const {
  throw Exception(Format("%s[%d,%d]: Bound check failure (%d)", ClassName(), i, j, m_rowCount));
}

// x receives the stored value even when the result is false.
bool TMatrix::GetCell(int32_t i, int32_t j, double& x) const {
  x = GetValue(i, j);
  return std::isfinite(x);
}

// Validity has no flag of its own: an invalid cell is stored as NaN and x is ignored.
void TMatrix::SetCell(int32_t i, int32_t j, double x, bool Valid) {
  *GetPointer(i, j) = Valid ? x : kNaN;
}

bool TMatrix::GetValid(int32_t i, int32_t j) const {
  double x;
  return GetCell(i, j, x);
}

void TMatrix::SetRowCountAndClear(int32_t n, bool Clear) {
  const int32_t r = m_rowCount;
  if (n == r) return;
  const int32_t newSize = CheckedMul(n, m_colCount);
  m_rowCount = n;
  double* d = m_data.data();
  // Shrinking packs the columns before the storage is cut, leftmost first, so that none is
  // overwritten before it has moved. From 3 to 2 rows, column 2 goes from offset 3 to 2, then
  // column 3 from 6 to 4.
  if (n < r && n > 0)
    for (int32_t j = 2; j <= m_colCount; ++j)
      std::memmove(d + static_cast<size_t>(j - 1) * n, d + static_cast<size_t>(j - 1) * r,
                   sizeof(double) * n);
  SetSizeAndClear(newSize, Clear);
  if (n > r) {
    d = m_data.data();
    // Growing spreads the columns after the storage is enlarged, rightmost first for the same
    // reason. From 2 to 3 rows, column 3 goes from offset 4 to 6 before column 2 goes from 2 to 3.
    for (int32_t j = m_colCount; j >= 2; --j)
      std::memmove(d + static_cast<size_t>(j - 1) * n, d + static_cast<size_t>(j - 1) * r,
                   sizeof(double) * r);
    // New rows are invalid whatever Clear says.
    for (int32_t j = 0; j < m_colCount; ++j)
      for (int32_t i = r; i < n; ++i)
        d[static_cast<size_t>(j) * n + i] = kNaN;
  }
}

// Columns come and go at the end of the storage, so no cell has to move. The count is set last, so
// an exception from SetSize leaves it unchanged.
void TMatrix::SetColCount(int32_t n) {
  if (n == m_colCount) return;
  SetSize(CheckedMul(m_rowCount, n));
  m_colCount = n;
}

void TMatrix::SetColCountAndClear(int32_t n, bool Clear) {
  SetSizeAndClear(CheckedMul(m_rowCount, n), Clear);
  m_colCount = n;
}

void TMatrix::Resize(int32_t Rows, int32_t Cols, bool Clear) {
  SetRowCountAndClear(Rows, Clear);
  SetColCountAndClear(Cols, Clear);
}

void TMatrix::Assign(const TVector& Source) {
  if (&Source == this) return;
  if (auto m = dynamic_cast<const TMatrix*>(&Source)) {
    SetSize(m->Size());
    m_rowCount = m->m_rowCount;
    m_colCount = m->m_colCount;
    m_lowerBound = m->LowerBound();
    // An empty matrix may have null data pointers, which memcpy must not be given.
    if (m_size) std::memcpy(m_data.data(), m->Data(), sizeof(double) * m_size);
  } else {
    TVector::Assign(Source);
  }
}

void TMatrix::AssignAndNil(std::unique_ptr<TMatrix>& Source) {
  // A pointer that owns this very object is left alone, because the reset below would delete it.
  if (!Source || Source.get() == this) return;
  m_rowCount = Source->m_rowCount;
  m_colCount = Source->m_colCount;
  TakeStorage(*Source);
  Source.reset();
}

// Counted from 0, cell (i, j) goes from offset j * rows + i to i * columns + j: in a 2 by 3
// matrix, row 0, column 2 goes from 4 to 2.
std::unique_ptr<TMatrix> TMatrix::Transpose() const {
  auto t = std::make_unique<TMatrix>(m_colCount, m_rowCount);
  const double* s = m_data.data();
  double* d = t->Data();
  for (int32_t j = 0; j < m_colCount; ++j)
    for (int32_t i = 0; i < m_rowCount; ++i)
      d[static_cast<size_t>(i) * m_colCount + j] = s[static_cast<size_t>(j) * m_rowCount + i];
  return t;
}

void TMatrix::TransposeInPlace() {
  auto t = Transpose();
  AssignAndNil(t);
}

void TMatrix::PostMultiply(const TMatrix& M) {
  if (m_colCount != M.m_rowCount) throw Exception("TMatrix.PostMultiply:Size mismatch");
  if (m_size == 0) return;
  LapackInt m = m_rowCount, k = m_colCount, n = M.m_colCount;
  const size_t cells = static_cast<size_t>(m) * k;
  // The product has the left factor's shape here, so m_size stays right. Self-multiplication takes
  // the other branch, because M.Data() would be the storage that receives the product.
  if (n == k && &M != this) {
    // Square right factor: the upper half of the doubled storage holds the
    // copy of the left factor, the lower half receives the product.
    m_data.resize(2 * cells);
    std::memcpy(m_data.data() + cells, m_data.data(), sizeof(double) * cells);
    Lapack::DGEMM(false, false, m, n, k, m_data.data() + cells, m, M.Data(), k > 0 ? k : 1,
                  m_data.data(), m);
    m_data.resize(cells);
    m_data.shrink_to_fit();
  } else {
    // DGEMM must not write over its inputs, so the left factor is copied before SetColCount
    // reshapes the storage. If M is this matrix, b preserves the right factor as well.
    std::vector<double> a(m_data.begin(), m_data.end());
    std::vector<double> b;
    const double* bp = M.Data();
    if (&M == this) {
      b = a;
      bp = b.data();
    }
    SetColCount(n);
    if (m_size == 0) return;
    Lapack::DGEMM(false, false, m, n, k, a.data(), m, bp, k > 0 ? k : 1, m_data.data(), m);
  }
}

void TMatrix::AddDiagonal(double x) {
  // In a non-square matrix the diagonal ends at the shorter side.
  const int32_t n = std::min(m_rowCount, m_colCount);
  for (int32_t k = 0; k < n; ++k)
    m_data[static_cast<size_t>(k) * m_rowCount + k] += x;
}

void TMatrix::SwapColumns(int32_t a, int32_t b) {
  if (a == b || m_rowCount == 0) return;
  double* pa = GetPointer(1, a);
  double* pb = GetPointer(1, b);
  for (int32_t i = 0; i < m_rowCount; ++i)
    std::swap(pa[i], pb[i]);
}

void TMatrix::MoveColumn(int32_t From, int32_t To) {
  if (From == To || m_rowCount == 0) return;
  const size_t r = m_rowCount;
  double* pFrom = GetPointer(1, From);
  // Called only for its bound check, before anything is moved.
  GetPointer(1, To);
  double* d = m_data.data();
  std::vector<double> scratch(pFrom, pFrom + r);
  // Moving column 2 to 4 shifts columns 3 and 4 left by one; moving 4 to 2 shifts 2 and 3 right.
  // The ranges can overlap, hence memmove.
  if (To > From)
    std::memmove(d + (From - 1) * r, d + From * r, sizeof(double) * r * (To - From));
  else
    std::memmove(d + To * r, d + (To - 1) * r, sizeof(double) * r * (From - To));
  std::memcpy(d + (To - 1) * r, scratch.data(), sizeof(double) * r);
}

void TMatrix::MoveRow(int32_t From, int32_t To) {
  if (From == To) return;
  Index(From, 1);
  Index(To, 1);
  const size_t r = m_rowCount;
  // A row is spread over the columns, so the shift is repeated inside each one and a single saved
  // cell suffices.
  for (int32_t j = 0; j < m_colCount; ++j) {
    double* c = m_data.data() + j * r;
    double kept = c[From - 1];
    if (To > From)
      std::memmove(c + From - 1, c + From, sizeof(double) * (To - From));
    else
      std::memmove(c + To, c + To - 1, sizeof(double) * (From - To));
    c[To - 1] = kept;
  }
}

void TMatrix::CopyRow(int32_t From, int32_t To) {
  if (From == To) return;
  Index(From, 1);
  Index(To, 1);
  const size_t r = m_rowCount;
  for (int32_t j = 0; j < m_colCount; ++j)
    m_data[j * r + To - 1] = m_data[j * r + From - 1];
}

void TMatrix::CopyTo(TDoubleArrayArray& A) const {
  A.assign(m_rowCount, TDoubleArray(m_colCount));
  for (int32_t i = 0; i < m_rowCount; ++i)
    for (int32_t j = 0; j < m_colCount; ++j)
      A[i][j] = m_data[static_cast<size_t>(j) * m_rowCount + i];
}

double TMatrix::CheckUnit(TextChannel& T, const std::string& Title, double Tol, bool Show,
                          TShowName RowName, TShowName ColName) const {
  double maxErr = 0;
  int32_t row = 1, col = 1;
  for (int32_t i = 1; i <= m_rowCount; ++i)
    for (int32_t j = 1; j <= m_colCount; ++j) {
      double x = m_data[static_cast<size_t>(j - 1) * m_rowCount + i - 1];
      double e = i == j ? std::fabs(x - 1) : std::fabs(x);
      // The strict comparison reports the first of equal errors in row order, and (1,1) when there
      // is no error.
      if (e > maxErr) {
        maxErr = e;
        row = i;
        col = j;
      }
    }
  if (Show) {
    if (!RowName) RowName = DefaultLabel;
    if (!ColName) ColName = DefaultLabel;
    T.WriteLn(Title + ": Maxiumum Error = " + FloatToStr(maxErr) + " at " + RowName(row) + ", " +
              ColName(col));
    // The limit grows with the row count: 3 rows and a Tol of 1e-10 print the matrix for errors
    // above 3e-10. Tol does not affect the returned value.
    if (maxErr > m_rowCount * Tol) Write(T, "  ", RowName, ColName, 10, -1);
  }
  return maxErr;
}

double TMatrix::CheckOrthogonal(TextChannel& T, const std::string& Title, bool TransposeFirst,
                                double Tol, bool Show, TShowName RowName, TShowName ColName) const {
  std::unique_ptr<TMatrix> p;
  // The transpose in front tests the columns, the transpose behind tests the rows. For a 3 by 2
  // matrix the products are 2 by 2 and 3 by 3.
  if (TransposeFirst) {
    p = Transpose();
    p->PostMultiply(*this);
  } else {
    p = std::make_unique<TMatrix>(*this);
    p->PostMultiply(*Transpose());
  }
  return p->CheckUnit(T, Title + " Orthogonality Check", Tol, Show, RowName, ColName);
}

// The comparison comes first because the unsigned difference would wrap for a longer text.
std::string TMatrix::RightAlign(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

void TMatrix::Write(TextChannel& T, const std::string& Title, TShowName RowName, TShowName ColName,
                    int Width, int Digits) const {
  if (!RowName) RowName = DefaultLabel;
  if (!ColName) ColName = DefaultLabel;
  size_t L = Title.size();
  for (int32_t i = 1; i <= m_rowCount; ++i)
    L = std::max(L, RowName(i).size());
  std::string line = RightAlign(Title, L);
  // The gap after the title depends on the number format: Width 10 and Digits 4 give 5 blanks, a
  // negative Digits gives 2.
  line.append(Digits < 0 ? 2 : std::max(1, Width - Digits - 1), ' ');
  for (int32_t j = 1; j <= m_colCount; ++j) {
    std::string c = ColName(j);
    line += c;
    // A name that fills the column width still gets one blank, so that neighbours stay apart.
    line.append(std::max<int>(1, Width - static_cast<int>(c.size())), ' ');
  }
  T.WriteLn(line);
  for (int32_t i = 1; i <= m_rowCount; ++i) {
    line = RightAlign(RowName(i), L) + " ";
    for (int32_t j = 1; j <= m_colCount; ++j)
      line +=
          MathSup::DToSMA(m_data[static_cast<size_t>(j - 1) * m_rowCount + i - 1], Width, Digits);
    T.WriteLn(line);
  }
}
