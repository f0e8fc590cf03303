// The matrix of the Hamiltonian engine: real for most molecules, complex in
// general, switching its storage mode on demand. In cmNComplex the storage is
// a column-major double-complex matrix, as the complex LAPACK and BLAS
// routines expect. TEigenvectorSorter ranks the components of one vector.
#pragma once

#include "utils/MatrixVec.h"
#include "utils/ShellSort.h"

enum class TComplexMatrixMode { cmReal, cmComplex, cmNComplex };
using enum TComplexMatrixMode;

class TComplexMatrix : public TMatrix {
public:
  TComplexMatrix() = default;
  TComplexMatrix(int32_t Rows, int32_t Cols, TComplexMatrixMode Mode);
  explicit TComplexMatrix(const TMatrix& Source);
  TComplexMatrix(const TComplexMatrix& Source)
      : TComplexMatrix(static_cast<const TMatrix&>(Source)) {}
  TComplexMatrix(TComplexMatrix&& Source) noexcept = default;

  const char* ClassName() const override { return "TComplexMatrix"; }

  TComplexMatrixMode Mode() const { return m_mode; }
  void SetMode(TComplexMatrixMode NewMode);
  void ForceReal() override { SetMode(cmReal); }

  // The logical column count, whatever the mode.
  int32_t ColCount() const { return m_mode == cmReal ? m_colCount : m_colCount / 2; }
  void SetColCount(int32_t n);

  // The accessors are inline so that element loops cost little more than raw
  // pointers; the error paths stay out of line.
  int32_t ReIndex(int32_t i, int32_t j) const {
    if (!InBounds(i, j)) [[unlikely]]
      BoundError(i, j, "Re");
    const int32_t k = i + (j - 1) * m_rowCount;
    return m_mode == cmNComplex ? 2 * k - 1 : k;
  }
  int32_t ImIndex(int32_t i, int32_t j) const {
    if (!InBounds(i, j)) [[unlikely]]
      BoundError(i, j, "Im");
    const int32_t k = i + (j - 1) * m_rowCount;
    if (m_mode == cmComplex) return k + m_rowCount * ColCount();
    if (m_mode == cmNComplex) return 2 * k;
    NotComplex();
  }
  double GetRe(int32_t i, int32_t j) const { return m_data[ReIndex(i, j) - 1]; }
  void SetRe(int32_t i, int32_t j, double x) { m_data[ReIndex(i, j) - 1] = x; }
  double GetIm(int32_t i, int32_t j) const { return m_data[ImIndex(i, j) - 1]; }
  void SetIm(int32_t i, int32_t j, double x) { m_data[ImIndex(i, j) - 1] = x; }
  Complex GetValue(int32_t i, int32_t j) const;
  void SetValue(int32_t i, int32_t j, const Complex& z);
  void SetReal(int32_t i, int32_t j, double x);
  void AutoSetValue(int32_t i, int32_t j, const Complex& z);
  double GetSqrMod(int32_t i, int32_t j) const {
    // Given a valid row, the column is valid exactly when the cell's offset
    // lies within the cells of the mode's layout: one comparison per bound.
    const uint32_t r = static_cast<uint32_t>(i - 1), c = static_cast<uint32_t>(j - 1);
    const size_t k = r + static_cast<size_t>(c) * static_cast<uint32_t>(m_rowCount);
    const double* d = m_data.data();
    if (m_mode == cmReal) {
      if (r >= static_cast<uint32_t>(m_rowCount) || k >= static_cast<uint32_t>(m_size)) [[unlikely]]
        BoundError(i, j, "Re");
      return d[k] * d[k];
    }
    const size_t cells = static_cast<uint32_t>(m_size) / 2;
    if (r >= static_cast<uint32_t>(m_rowCount) || k >= cells) [[unlikely]]
      BoundError(i, j, "Re");
    // cmNComplex interleaves the parts; in cmComplex the imaginary parts
    // fill the second half of the storage.
    const bool interleaved = m_mode == cmNComplex;
    const size_t re = interleaved ? 2 * k : k;
    const size_t im = re + (interleaved ? 1 : cells);
    return d[re] * d[re] + d[im] * d[im];
  }

  void Sqr() override;
  std::unique_ptr<TComplexMatrix> Transpose() const;
  std::unique_ptr<TComplexMatrix> ConjugateTranspose() const;
  bool SameValues(const TMatrix& M, double Epsilon) const;
  // Self := Self * M, either operand real or complex.
  void PostMultiply(const TMatrix& M);

  // Copies the mode along with the storage: the storage layout is only
  // meaningful in the mode it was made in.
  void Assign(const TVector& Source) override;
  using TMatrix::AssignAndNil;
  void AssignAndNil(std::unique_ptr<TMatrix>& Source) override;

  void Write(TextChannel& T, const std::string& Title, TShowName RowName, TShowName ColName,
             int Width, int Digits) const override;

private:
  bool InBounds(int32_t i, int32_t j) const {
    return static_cast<uint32_t>(i - 1) < static_cast<uint32_t>(m_rowCount) &&
           static_cast<uint32_t>(j - 1) < static_cast<uint32_t>(ColCount());
  }
  [[noreturn]] void BoundError(int32_t i, int32_t j, const char* Part) const;
  [[noreturn]] static void NotComplex();

  TComplexMatrixMode m_mode = cmReal;
};

namespace ComplexMatrix {
// True for a TComplexMatrix that is not in cmReal.
bool IsComplexMatrix(const TMatrix* M);
} // namespace ComplexMatrix

class TEigenvectorSorter : public TShellSorter {
public:
  TEigenvectorSorter(const TMatrix* Matrix, bool ByRows) : Matrix(Matrix), ByRows(ByRows) {}

  // Indices := the 1-based numbers of the N largest components of column
  // (ByRows) or row Which, largest first; N < 0 means all.
  void Process(int32_t Which, int32_t N);
  // Entry a ranks before or with entry b (slots of Indices, 0-based); when
  // not, exchanges them and returns false.
  bool InOrder(int32_t a, int32_t b) override;

  const TMatrix* Matrix;
  std::vector<int32_t> Indices;
  int32_t Which = 0;
  bool IsComplex = false;
  bool ByRows;

private:
  double Magnitude(int32_t t) const;
};
