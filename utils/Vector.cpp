/*
 * Implements element access, arithmetic and storage transfer for a vector of doubles whose first
 * index is m_lowerBound. Missing elements are stored as NaN in the data itself, and the validity
 * tests also reject infinities. m_size mirrors the length of m_data, so the two must change
 * together, as in SetSize and TakeStorage. The column-vector routines work on the same storage
 * with zero-based offsets.
 */
#include "utils/Vector.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "utils/MathSup.h"
#include "utils/MatrixVec.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TVector::TVector(int32_t Size) {
  SetSize(Size);
}

void TVector::SetSize(int32_t n) {
  if (n == m_size) return;
  if (n < 0) throw ERangeError(Format("TVector.SetSize(%d)", n));
  // Resized before m_size changes, so a failed allocation leaves the two in agreement.
  m_data.resize(static_cast<size_t>(n));
  m_size = n;
}

void TVector::SetSizeAndClear(int32_t n, bool Clear) {
  int32_t old = m_size;
  SetSize(n);
  // Only the elements gained are cleared: growing from 3 to 5 with lower bound 1 clears indices 4
  // and 5.
  if (Clear && n > old) ClearRange(old + m_lowerBound, n - old);
}

void TVector::IndexError(int64_t k) const {
  throw Exception(Format("TVector.GetPointer(%d) Size=%d", k, m_size));
}

bool TVector::GetCell(int32_t i, double& x) const {
  x = GetValue(i);
  return std::isfinite(x);
}

bool TVector::GetValid(int32_t i) const {
  return std::isfinite(GetValue(i));
}

// Marking an element valid overwrites it with 0, even if it already held a number.
void TVector::SetValid(int32_t i, bool Valid) {
  double* p = GetPointer(i);
  if (Valid)
    *p = 0.0;
  else
    MathSup::SetNaN(*p);
}

void TVector::ClearRange(int32_t Start, int32_t Count) {
  if (Count == 0) return;
  double* p = GetPointer(Start);
  // The zero-based offset is 64-bit so that k + Count cannot overflow.
  int64_t k = static_cast<int64_t>(Start) - m_lowerBound;
  if (Count < 0 || k + Count > m_size)
    throw Exception(Format("TVector.GetPointer(%d) Size=%d", k + Count - 1, m_size));
  for (int32_t c = 0; c < Count; ++c)
    MathSup::SetNaN(p[c]);
}

void TVector::Zero() {
  for (double& x : m_data)
    x = 0.0;
}

void TVector::Scale(double Factor) {
  for (double& x : m_data)
    x *= Factor;
}

void TVector::Sqr() {
  for (double& x : m_data)
    x *= x;
}

void TVector::Add(const TVector& Other) {
  if (Other.m_size != m_size) throw Exception(Format("TVector.Add(%d,%d)", m_size, Other.m_size));
  for (int32_t k = 0; k < m_size; ++k)
    m_data[k] += Other.m_data[k];
}

double TVector::DotProduct(const TVector& Other) const {
  if (Other.m_size != m_size)
    throw Exception(Format("TVector.DotProduct(%d,%d)", m_size, Other.m_size));
  // Summing in long double and narrowing once loses less to rounding where that type is wider than
  // double.
  long double s = 0;
  for (int32_t k = 0; k < m_size; ++k)
    s += static_cast<long double>(m_data[k]) * static_cast<long double>(Other.m_data[k]);
  return static_cast<double>(s);
}

// NaN fails the comparison and is skipped; an empty vector gives 0.
double TVector::MaxAbs() const {
  double m = 0;
  for (double x : m_data)
    if (std::fabs(x) > m) m = std::fabs(x);
  return m;
}

double TVector::Maximum() const {
  // An empty vector has no largest element: reading element 0 of it would
  // read past the storage.
  if (m_size == 0) return kNaN;
  double m = m_data[0];
  for (double x : m_data)
    if (x > m) m = x;
  return m;
}

bool TVector::SameValues(const TVector& Other, double Epsilon) const {
  if (Other.m_size != m_size) return false;
  for (int32_t k = 0; k < m_size; ++k) {
    double a = m_data[k], b = Other.m_data[k];
    double e = Epsilon;
    // Epsilon 0 selects a relative tolerance with a floor: values near 1000 may differ by 1e-9,
    // values below 1 by 1e-12.
    if (e == 0) e = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
    // Negated so that a NaN on either side counts as a difference, even against another NaN.
    if (!(std::fabs(a - b) <= e)) return false;
  }
  return true;
}

void TVector::Assign(const TVector& Source) {
  if (&Source == this) return;
  SetSize(Source.m_size);
  m_lowerBound = Source.m_lowerBound;
  if (m_size) std::memcpy(m_data.data(), Source.m_data.data(), sizeof(double) * m_size);
}

void TVector::TakeStorage(TVector& Source) {
  m_data = std::move(Source.m_data);
  m_size = Source.m_size;
  m_lowerBound = Source.m_lowerBound;
  // A moved-from vector has unspecified contents; clearing it makes it match the zero size.
  Source.m_data.clear();
  Source.m_size = 0;
}

void TVector::AssignAndNil(std::unique_ptr<TVector>& Source) {
  // If Source owns this very vector, the reset below would destroy it.
  if (!Source || Source.get() == this) return;
  TakeStorage(*Source);
  Source.reset();
}

void TVector::Write(TextChannel& T, const std::string& Title, int Width, int Digits) const {
  T.WriteLn(Title + " " + IntToStr(m_lowerBound) + ".." + IntToStr(LastIndex()));
  std::string line;
  for (double x : m_data)
    line += MathSup::DToSMA(x, Width, Digits);
  T.WriteLn(line);
}

void TColumnVector::CrossProduct(const TColumnVector& B) {
  if (m_size != 3 || B.m_size != 3) throw Exception("TColumnVector.CrossProduct");
  // The components are overwritten one at a time while later ones still need the old values.
  double a[3] = {m_data[0], m_data[1], m_data[2]};
  const double* b = B.m_data.data();
  for (int i = 0; i < 3; ++i)
    m_data[i] = a[(i + 1) % 3] * b[(i + 2) % 3] - a[(i + 2) % 3] * b[(i + 1) % 3];
}

// A 2x3 matrix takes a vector of 3 to one of 2; transposed, it takes 2 to 3.
void TColumnVector::PreMultiply(const TMatrix& M, bool Transposed) {
  const int32_t rows = M.RowCount(), cols = M.ColCount();
  if (Transposed ? rows != m_size : cols != m_size)
    throw Exception(Transposed ? "TColumnVector.PreMultiply"
                               : "TColumnVector.PreMultiply - Size mismatch");
  // Copied because SetSize and the result overwrite the input.
  std::vector<double> x(m_data.begin(), m_data.end());
  const int32_t n = Transposed ? cols : rows;
  SetSize(n);
  // Elements lie column by column: with 2 rows, row 1 of column 2 is a[5].
  const double* a = M.Data();
  for (int32_t i = 0; i < n; ++i) {
    double s = 0;
    if (Transposed)
      for (int32_t k = 0; k < rows; ++k)
        s += a[static_cast<size_t>(i) * rows + k] * x[k];
    else
      for (int32_t k = 0; k < cols; ++k)
        s += a[static_cast<size_t>(k) * rows + i] * x[k];
    m_data[i] = s;
  }
}
