// The matrix of the Hamiltonian engine: real for most molecules, complex in
// general, switching its storage mode on demand. In cmNComplex the storage is
// a column-major double-complex matrix, as the complex LAPACK and BLAS
// routines expect. TEigenvectorSorter ranks the components of one vector.
#pragma once

#include "utils/MatrixVec.h"

enum class TComplexMatrixMode { cmReal, cmComplex, cmNComplex };
using enum TComplexMatrixMode;

class TComplexMatrix : public TMatrix {
public:
  TComplexMatrix() = default;
  TComplexMatrix(int32_t Rows, int32_t Cols, TComplexMatrixMode Mode);
  explicit TComplexMatrix(const TMatrix& Source);
  explicit TComplexMatrix(const TComplexMatrix& Source)
      : TComplexMatrix(static_cast<const TMatrix&>(Source)) {}

  const char* ClassName() const override { return "TComplexMatrix"; }

  TComplexMatrixMode Mode() const { return m_mode; }
  void SetMode(TComplexMatrixMode NewMode);
  void ForceReal() override { SetMode(cmReal); }

  // The logical column count, whatever the mode.
  int32_t ColCount() const { return m_mode == cmReal ? m_colCount : m_colCount / 2; }
  void SetColCount(int32_t n);

  int32_t ReIndex(int32_t i, int32_t j) const;
  int32_t ImIndex(int32_t i, int32_t j) const;
  double GetRe(int32_t i, int32_t j) const { return m_data[ReIndex(i, j) - 1]; }
  void SetRe(int32_t i, int32_t j, double x) { m_data[ReIndex(i, j) - 1] = x; }
  double GetIm(int32_t i, int32_t j) const;
  void SetIm(int32_t i, int32_t j, double x);
  Complex GetValue(int32_t i, int32_t j) const;
  void SetValue(int32_t i, int32_t j, const Complex& z);
  void SetReal(int32_t i, int32_t j, double x);
  void AutoSetValue(int32_t i, int32_t j, const Complex& z);
  double GetSqrMod(int32_t i, int32_t j) const;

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
  TComplexMatrixMode m_mode = cmReal;
};

namespace ComplexMatrix {
// True for a TComplexMatrix that is not in cmReal.
bool IsComplexMatrix(const TMatrix* M);
} // namespace ComplexMatrix

class TEigenvectorSorter {
public:
  TEigenvectorSorter(const TMatrix* Matrix, bool ByRows) : Matrix(Matrix), ByRows(ByRows) {}

  // Indices := the 1-based numbers of the N largest components of column
  // (ByRows) or row Which, largest first; N < 0 means all.
  void Process(int32_t Which, int32_t N);
  // Entry a ranks before or with entry b (slots of Indices, 0-based); when
  // not, exchanges them and returns false.
  bool InOrder(int32_t a, int32_t b);

  const TMatrix* Matrix;
  std::vector<int32_t> Indices;
  int32_t Which = 0;
  bool IsComplex = false;
  bool ByRows;

private:
  double Magnitude(int32_t t) const;
  void Sort(int32_t count);
};
