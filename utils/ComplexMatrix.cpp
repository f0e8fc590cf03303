/*
 * Stores a complex matrix in the double array of a real TMatrix and converts it between three
 * layouts. cmReal holds n real values, cmComplex holds n real parts followed by n imaginary parts,
 * and cmNComplex holds interleaved pairs, the form zgemm takes. In both complex layouts m_colCount
 * is twice the logical column count, so mode, column count and storage size must change together;
 * SetMode does this, and most other operations go through it. TEigenvectorSorter, at the end,
 * ranks the rows or columns of such a matrix by magnitude.
 */
#include "utils/ComplexMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "utils/Lapack.h"
#include "utils/MathSup.h"

// The base sees a matrix of doubles: 2 by 3 complex elements become 2 rows and 6 columns, 12
// doubles.
TComplexMatrix::TComplexMatrix(int32_t Rows, int32_t Cols, TComplexMatrixMode Mode)
    : TMatrix(Rows, Mode == cmReal ? Cols : CheckedMul(2, Cols)) {
  m_mode = Mode;
}

TComplexMatrix::TComplexMatrix(const TMatrix& Source) : TMatrix() {
  Assign(Source);
}

void TComplexMatrix::Assign(const TVector& Source) {
  if (&Source == this) return;
  auto c = dynamic_cast<const TComplexMatrix*>(&Source);
  TMatrix::Assign(Source);
  // A source that is a matrix brings its layout along, a plain TMatrix counting as real. A plain
  // vector leaves the mode as it was.
  if (dynamic_cast<const TMatrix*>(&Source)) m_mode = c ? c->m_mode : cmReal;
}

void TComplexMatrix::AssignAndNil(std::unique_ptr<TMatrix>& Source) {
  if (!Source || Source.get() == this) return;
  // Read the mode before the base call, which takes over the object that c points into.
  auto c = dynamic_cast<const TComplexMatrix*>(Source.get());
  m_mode = c ? c->m_mode : cmReal;
  TMatrix::AssignAndNil(Source);
}

void TComplexMatrix::SetMode(TComplexMatrixMode NewMode) {
  if (NewMode == m_mode) return;
  // ColCount depends on the mode, so it is read before m_mode changes.
  const int32_t C = ColCount();
  const size_t n = static_cast<size_t>(m_rowCount) * C;
  const TComplexMatrixMode old = m_mode;
  m_mode = NewMode;
  if (n == 0) {
    m_colCount = NewMode == cmReal ? C : 2 * C;
    return;
  }
  if (old == cmReal) {
    SetSize(CheckedMul(2, static_cast<int32_t>(n)));
    m_colCount = 2 * C;
    double* d = m_data.data();
    if (NewMode == cmComplex) {
      std::fill(d + n, d + 2 * n, 0.0);
    } else {
      // Spread from the end, so that no value is overwritten before it has moved: with n = 3, d[2]
      // goes to d[4], then d[1] to d[2]; d[0] stays.
      for (size_t k = n; k-- > 1;)
        d[2 * k] = d[k];
      for (size_t k = 0; k < n; ++k)
        d[2 * k + 1] = 0.0;
    }
    return;
  }
  double* d = m_data.data();
  // Going to real drops the imaginary parts without a check. In cmComplex the real parts already
  // lie in front, so cutting the array is enough; interleaved ones are packed together first, in
  // ascending order.
  if (NewMode == cmReal) {
    if (old == cmNComplex)
      for (size_t k = 1; k < n; ++k)
        d[k] = d[2 * k];
    m_colCount = C;
    SetSize(static_cast<int32_t>(n));
    return;
  }
  // Between the two complex layouts: the imaginary parts go through a
  // scratch array of half the storage.
  std::vector<double> im(n);
  if (old == cmComplex) {
    // Spreading the real parts overwrites the imaginary half, so that half is saved first. With n
    // = 3, the last real part lands on d[4], where the second imaginary part was.
    std::memcpy(im.data(), d + n, sizeof(double) * n);
    for (size_t k = n; k-- > 1;)
      d[2 * k] = d[k];
    for (size_t k = 0; k < n; ++k)
      d[2 * k + 1] = im[k];
  } else {
    for (size_t k = 0; k < n; ++k)
      im[k] = d[2 * k + 1];
    for (size_t k = 1; k < n; ++k)
      d[k] = d[2 * k];
    std::memcpy(d + n, im.data(), sizeof(double) * n);
  }
}

void TComplexMatrix::SetColCount(int32_t n) {
  // With 2 rows, going from 2 to 3 columns moves the start of the split imaginary half from d[4]
  // to d[6]; interleaved pairs keep their positions.
  if (m_mode == cmReal) {
    TMatrix::SetColCount(n);
  } else if (m_mode == cmNComplex) {
    TMatrix::SetColCount(CheckedMul(2, n));
  } else {
    // The imaginary half starts after all real parts: resize interleaved.
    SetMode(cmNComplex);
    TMatrix::SetColCount(CheckedMul(2, n));
    SetMode(cmComplex);
  }
}

void TComplexMatrix::BoundError(int32_t i, int32_t j, const char* Part) const {
  throw Exception(
      Format("TComplexMatrix[%d,%d]: Bound check failure on %s (%d)", i, j, Part, m_rowCount));
}

void TComplexMatrix::NotComplex() {
  throw Exception("TComplexMatrix: Not Complex");
}

Complex TComplexMatrix::GetValue(int32_t i, int32_t j) const {
  if (m_mode == cmReal) return Complex(GetRe(i, j), 0);
  return Complex(GetRe(i, j), GetIm(i, j));
}

void TComplexMatrix::SetValue(int32_t i, int32_t j, const Complex& z) {
  SetRe(i, j, z.Re);
  if (m_mode == cmReal) {
    // Real mode refuses an imaginary part instead of losing it; AutoSetValue is the call that
    // switches the layout.
    if (z.Im != 0 || std::isnan(z.Im)) throw Exception("TComplexMatrix: Not Complex");
  } else {
    SetIm(i, j, z.Im);
  }
}

void TComplexMatrix::SetReal(int32_t i, int32_t j, double x) {
  SetRe(i, j, x);
  if (m_mode != cmReal) SetIm(i, j, 0);
}

void TComplexMatrix::AutoSetValue(int32_t i, int32_t j, const Complex& z) {
  if (m_mode == cmReal) {
    // A NaN imaginary part fails this test too, so it also makes the matrix complex.
    if (z.Im == 0) {
      SetRe(i, j, z.Re);
      return;
    }
    ReIndex(i, j); // check before switching
    SetMode(cmComplex);
  }
  SetValue(i, j, z);
}

// Replaces each element by its squared modulus and leaves a complex matrix real: 3+4i becomes 25.
void TComplexMatrix::Sqr() {
  if (m_mode == cmReal) {
    TMatrix::Sqr();
    return;
  }
  SetMode(cmNComplex);
  const size_t n = static_cast<size_t>(m_rowCount) * ColCount();
  double* d = m_data.data();
  // Ascending order works in place, because element k is written only after the pair at 2k and
  // 2k+1 has been read.
  for (size_t k = 0; k < n; ++k)
    d[k] = d[2 * k] * d[2 * k] + d[2 * k + 1] * d[2 * k + 1];
  // The values are already packed, so the fields are set directly; SetMode(cmReal) would pack them
  // a second time.
  m_mode = cmReal;
  m_colCount /= 2;
  SetSize(static_cast<int32_t>(n));
}

std::unique_ptr<TComplexMatrix> TComplexMatrix::Transpose() const {
  const int32_t R = m_rowCount, C = ColCount();
  auto t = std::make_unique<TComplexMatrix>(C, R, m_mode);
  for (int32_t i = 1; i <= R; ++i)
    for (int32_t j = 1; j <= C; ++j) {
      t->SetRe(j, i, GetRe(i, j));
      if (m_mode != cmReal) t->SetIm(j, i, GetIm(i, j));
    }
  return t;
}

std::unique_ptr<TComplexMatrix> TComplexMatrix::ConjugateTranspose() const {
  auto t = Transpose();
  if (m_mode != cmReal)
    for (int32_t i = 1; i <= t->RowCount(); ++i)
      for (int32_t j = 1; j <= t->ColCount(); ++j)
        t->SetIm(i, j, -t->GetIm(i, j));
  return t;
}

bool TComplexMatrix::SameValues(const TMatrix& M, double Epsilon) const {
  auto c = dynamic_cast<const TComplexMatrix*>(&M);
  const TComplexMatrixMode mMode = c ? c->m_mode : cmReal;
  // Equal layouts can be compared as stored. Otherwise elements are compared as complex numbers,
  // so a real matrix can equal a complex one whose imaginary parts are zero.
  if (mMode == m_mode) return TVector::SameValues(M, Epsilon);
  const int32_t R = m_rowCount, C = ColCount();
  if (M.RowCount() != R || (c ? c->ColCount() : M.ColCount()) != C) return false;
  for (int32_t j = 1; j <= C; ++j)
    for (int32_t i = 1; i <= R; ++i) {
      Complex a = GetValue(i, j);
      Complex b = c ? c->GetValue(i, j) : Complex(M.GetValue(i, j), 0);
      if (!MathSup::SameValue(a, b, Epsilon)) return false;
    }
  return true;
}

void TComplexMatrix::PostMultiply(const TMatrix& M) {
  auto c = dynamic_cast<const TComplexMatrix*>(&M);
  if (m_mode == cmReal && (!c || c->m_mode == cmReal)) {
    TMatrix::PostMultiply(M);
    return;
  }
  // zgemm reads k rows of M: the inner dimensions must agree here too.
  const int32_t mCols = c ? c->ColCount() : M.ColCount();
  if (ColCount() != M.RowCount()) throw Exception("TMatrix.PostMultiply:Size mismatch");
  if (m_size == 0) return;
  std::unique_ptr<TComplexMatrix> tmp;
  const TComplexMatrix* b = c;
  // M is const, so a different layout is converted in a copy. Multiplying by itself needs a copy
  // as well, since this object's storage is about to be overwritten.
  if (!c || c->m_mode != cmNComplex || c == this) {
    tmp = std::make_unique<TComplexMatrix>(M);
    tmp->SetMode(cmNComplex);
    b = tmp.get();
  }
  SetMode(cmNComplex);
  LapackInt m = m_rowCount, k = ColCount(), n = mCols;
  const Complex one(1, 0), zero(0, 0);
  const size_t cells = static_cast<size_t>(m) * k;
  LapackInt ldb = k > 0 ? k : 1;
  auto B = reinterpret_cast<const Complex*>(b->Data());
  // When M is square the result has the operand's shape. The array is doubled, the operand is
  // copied to the upper half, and the product goes to the lower half, because zgemm's output must
  // not overlap its inputs. For 2 by 2, cells is 4 and the operand sits in doubles 8 to 15 of 16.
  if (n == k) {
    m_data.resize(4 * cells);
    std::memcpy(m_data.data() + 2 * cells, m_data.data(), sizeof(double) * 2 * cells);
    auto base = reinterpret_cast<Complex*>(m_data.data());
    zgemm_("N", "N", &m, &n, &k, &one, base + cells, &m, B, &ldb, &zero, base, &m, 1, 1);
    m_data.resize(2 * cells);
    m_data.shrink_to_fit();
  } else {
    // The result has another column count, so the operand moves to its own buffer before the
    // storage is resized. With beta zero, zgemm ignores what the resized storage still holds.
    std::vector<Complex> a(cells);
    std::memcpy(static_cast<void*>(a.data()), m_data.data(), sizeof(Complex) * cells);
    SetColCount(n);
    if (m_size == 0) return;
    zgemm_("N", "N", &m, &n, &k, &one, a.data(), &m, B, &ldb, &zero,
           reinterpret_cast<Complex*>(m_data.data()), &m, 1, 1);
  }
}

void TComplexMatrix::Write(TextChannel& T, const std::string& Title, TShowName RowName,
                           TShowName ColName, int Width, int Digits) const {
  if (m_mode == cmReal) {
    TMatrix::Write(T, Title, RowName, ColName, Width, Digits);
    return;
  }
  if (!RowName) RowName = DefaultLabel;
  if (!ColName) ColName = DefaultLabel;
  const int32_t C = ColCount();
  size_t L = Title.size();
  for (int32_t i = 1; i <= m_rowCount; ++i)
    L = std::max(L, RowName(i).size());
  std::string line = RightAlign(Title, L);
  line.append(Digits < 0 ? 2 : std::max(1, Width - Digits - 1), ' ');
  for (int32_t j = 1; j <= C; ++j) {
    std::string s = ColName(j);
    line += s;
    // A cell is two numbers and a comma, 2 * Width + 1 characters. With Width 8, a label of 5
    // characters is followed by 12 spaces.
    line.append(std::max<int>(1, 2 * Width + 1 - static_cast<int>(s.size())), ' ');
  }
  T.WriteLn(line);
  for (int32_t i = 1; i <= m_rowCount; ++i) {
    line = RightAlign(RowName(i), L) + " ";
    for (int32_t j = 1; j <= C; ++j)
      line += MathSup::DToSMA(GetRe(i, j), Width, Digits) + "," +
              MathSup::DToSMA(GetIm(i, j), Width, Digits);
    T.WriteLn(line);
  }
}

namespace ComplexMatrix {
bool IsComplexMatrix(const TMatrix* M) {
  // A null pointer gives false, as does a TComplexMatrix that is currently in real mode.
  auto c = dynamic_cast<const TComplexMatrix*>(M);
  return c && c->Mode() != cmReal;
}
} // namespace ComplexMatrix

// ---------------------------------------------------------------------------

double TEigenvectorSorter::Magnitude(int32_t t) const {
  double x;
  if (IsComplex) {
    auto c = static_cast<const TComplexMatrix*>(Matrix);
    // The squared modulus ranks elements as the modulus would, without a square root.
    x = ByRows ? c->GetSqrMod(t, Which) : c->GetSqrMod(Which, t);
  } else {
    x = std::fabs(ByRows ? Matrix->GetValue(t, Which) : Matrix->GetValue(Which, t));
  }
  // A NaN ranks below every number, so the order stays total.
  return std::isnan(x) ? -1.0 : x;
}

bool TEigenvectorSorter::InOrder(int32_t a, int32_t b) {
  // Larger magnitudes come first; ties count as ordered and are not swapped.
  if (Magnitude(Indices[a]) >= Magnitude(Indices[b])) return true;
  std::swap(Indices[a], Indices[b]);
  return false;
}

// Leaves in Indices the 1-based numbers of the N largest entries of row or column Which, largest
// first. A negative or too large N means all of them. Matrix and ByRows must be set beforehand.
void TEigenvectorSorter::Process(int32_t Which, int32_t N) {
  this->Which = Which;
  IsComplex = dynamic_cast<const TComplexMatrix*>(Matrix) != nullptr;
  int32_t count;
  if (ByRows)
    count = Matrix->RowCount();
  else
    count = IsComplex ? static_cast<const TComplexMatrix*>(Matrix)->ColCount() : Matrix->ColCount();
  if (N < 0 || N > count) N = count;
  Indices.clear();
  if (N == 0) return;
  // For a small N, only the best N are kept sorted, with one extra slot for a candidate. With
  // count 100 and N 5, entries 6 to 100 pass through Indices[5] and are compared with the weakest
  // at Indices[4]; InOrder swaps a larger one in, and only then are the five sorted again.
  if (N < count / 4) {
    Indices.resize(N + 1);
    for (int32_t t = 0; t < N; ++t)
      Indices[t] = t + 1;
    Sort(N);
    for (int32_t t = N + 1; t <= count; ++t) {
      Indices[N] = t;
      if (!InOrder(N - 1, N)) Sort(N);
    }
  } else {
    Indices.resize(count);
    for (int32_t t = 0; t < count; ++t)
      Indices[t] = t + 1;
    Sort(count);
  }
  // Drops the candidate slot, or the entries ranked below N after a full sort.
  Indices.resize(N);
}
