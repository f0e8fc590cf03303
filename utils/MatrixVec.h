// Dense real matrices, stored column by column with the leading dimension
// equal to the row count, so the storage goes to LAPACK and BLAS as it is.
// Cell indices are 1-based; a non-finite cell is an invalid one.
#pragma once

#include "utils/MathSup.h"
#include "utils/Vector.h"

class TMatrix : public TColumnVector {
public:
  TMatrix() = default;
  TMatrix(int32_t Rows, int32_t Cols);
  explicit TMatrix(const TVector& Source) : TColumnVector() { Assign(Source); }
  TMatrix(const TMatrix& Source) : TColumnVector() { Assign(Source); }
  TMatrix(TMatrix&& Source) noexcept = default;

  virtual const char* ClassName() const { return "TMatrix"; }

  int32_t RowCount() const { return m_rowCount; }
  // The stored column count (a complex matrix reports its logical count).
  int32_t ColCount() const { return m_colCount; }

  int32_t Index(int32_t i, int32_t j) const {
    // Within the bounds the index cannot overflow: the size was checked.
    // One unsigned comparison per bound, and an error path that never
    // returns, keep the loops that call this in registers.
    if (static_cast<uint32_t>(i - 1) >= static_cast<uint32_t>(m_rowCount) ||
        static_cast<uint32_t>(j - 1) >= static_cast<uint32_t>(m_colCount)) [[unlikely]]
      IndexOutside(i, j);
    return i + (j - 1) * m_rowCount;
  }
  double* GetPointer(int32_t i, int32_t j) { return TVector::GetPointer(Index(i, j)); }
  const double* GetPointer(int32_t i, int32_t j) const { return TVector::GetPointer(Index(i, j)); }
  double GetValue(int32_t i, int32_t j) const { return *GetPointer(i, j); }
  void SetValue(int32_t i, int32_t j, double x) { SetCell(i, j, x, true); }
  double operator()(int32_t i, int32_t j) const { return GetValue(i, j); }
  bool GetCell(int32_t i, int32_t j, double& x) const;
  void SetCell(int32_t i, int32_t j, double x, bool Valid);
  bool GetValid(int32_t i, int32_t j) const;
  void SetValid(int32_t i, int32_t j, bool Valid) { SetCell(i, j, 0.0, Valid); }
  using TVector::GetCell;
  using TVector::GetPointer;
  using TVector::GetValid;
  using TVector::GetValue;
  using TVector::SetValid;
  using TVector::SetValue;

  void SetRowCountAndClear(int32_t n, bool Clear);
  void SetRowCount(int32_t n) { SetRowCountAndClear(n, false); }
  void SetColCount(int32_t n);
  void SetColCountAndClear(int32_t n, bool Clear);
  void Resize(int32_t Rows, int32_t Cols, bool Clear);

  void Assign(const TVector& Source) override;
  using TVector::AssignAndNil;
  virtual void AssignAndNil(std::unique_ptr<TMatrix>& Source);
  virtual void ForceReal() {}

  std::unique_ptr<TMatrix> Transpose() const;
  void TransposeInPlace();
  // Self := Self * M.
  void PostMultiply(const TMatrix& M);
  void AddDiagonal(double x);
  void SwapColumns(int32_t a, int32_t b);
  void MoveColumn(int32_t From, int32_t To);
  void MoveRow(int32_t From, int32_t To);
  void CopyRow(int32_t From, int32_t To);
  void CopyTo(TDoubleArrayArray& A) const;

  static std::string DefaultLabel(int32_t Index) { return IntToStr(Index); }
  [[noreturn]] void MatrixError(int32_t i, int32_t j) const;

  double CheckUnit(TextChannel& T, const std::string& Title, double Tol, bool Show,
                   TShowName RowName = {}, TShowName ColName = {}) const;
  double CheckOrthogonal(TextChannel& T, const std::string& Title, bool TransposeFirst, double Tol,
                         bool Show, TShowName RowName = {}, TShowName ColName = {}) const;
  virtual void Write(TextChannel& T, const std::string& Title, TShowName RowName, TShowName ColName,
                     int Width, int Digits) const;

protected:
  // Raises for a cell outside the stored rows and columns: the matrix's
  // message for a bad row or a column below 1, the vector's for a column
  // beyond the last.
  [[noreturn]] void IndexOutside(int32_t i, int32_t j) const;
  // Right-aligns s in width characters; a longer text is never cut.
  static std::string RightAlign(const std::string& s, size_t width);

  int32_t m_rowCount = 0;
  int32_t m_colCount = 0;
};
