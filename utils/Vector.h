// Dense real vectors: the parameter, residual and eigenvalue vectors every
// numeric module passes around. A non-finite element (NaN, infinity) is an
// invalid one; NaN is how an element is marked as holding no value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "utils/TextFile.h"

class TMatrix;

// Label of row or column Index in the listings; empty: the decimal index.
using TShowName = std::function<std::string(int32_t Index)>;

class TVector {
public:
  TVector() = default;
  explicit TVector(int32_t Size);
  TVector(const TVector& Source) { TVector::Assign(Source); }
  TVector(TVector&& Source) noexcept = default;
  TVector& operator=(const TVector&) = delete;
  virtual ~TVector() = default;

  int32_t Size() const { return m_size; }
  int32_t LowerBound() const { return m_lowerBound; }
  int32_t LastIndex() const { return m_lowerBound + m_size - 1; }
  double* Data() { return m_data.data(); }
  const double* Data() const { return m_data.data(); }

  void SetSize(int32_t n);
  void SetSizeAndClear(int32_t n, bool Clear);

  // Inline so that element loops cost little more than raw pointers; the
  // error path stays out of line.
  double* GetPointer(int32_t i) {
    const int64_t k = static_cast<int64_t>(i) - m_lowerBound;
    if (static_cast<uint64_t>(k) >= static_cast<uint64_t>(m_size)) [[unlikely]]
      IndexError(k);
    return m_data.data() + k;
  }
  const double* GetPointer(int32_t i) const { return const_cast<TVector*>(this)->GetPointer(i); }
  double GetValue(int32_t i) const { return *GetPointer(i); }
  void SetValue(int32_t i, double x) { *GetPointer(i) = x; }
  double operator[](int32_t i) const { return GetValue(i); }
  bool GetCell(int32_t i, double& x) const;
  bool GetValid(int32_t i) const;
  void SetValid(int32_t i, bool Valid);

  void ClearRange(int32_t Start, int32_t Count);
  void Clear() { ClearRange(m_lowerBound, m_size); }
  void Zero();
  void Scale(double Factor);
  virtual void Sqr();
  void Add(const TVector& Other);
  double DotProduct(const TVector& Other) const;
  double MaxAbs() const;
  // Largest element; NaN for an empty vector.
  double Maximum() const;
  bool SameValues(const TVector& Other, double Epsilon) const;

  virtual void Assign(const TVector& Source);
  // Takes over Source's elements and destroys Source.
  virtual void AssignAndNil(std::unique_ptr<TVector>& Source);

  void Write(TextChannel& T, const std::string& Title, int Width, int Digits) const;

protected:
  [[noreturn]] void IndexError(int64_t k) const;
  // Moves Source's element storage into this vector (sizes and bound too).
  void TakeStorage(TVector& Source);

  int32_t m_size = 0;
  int32_t m_lowerBound = 0;
  std::vector<double> m_data;
};

class TColumnVector : public TVector {
public:
  TColumnVector() { m_lowerBound = 1; }
  explicit TColumnVector(int32_t Size) : TVector(Size) { m_lowerBound = 1; }
  explicit TColumnVector(const TVector& Source) : TColumnVector() { Assign(Source); }
  TColumnVector(const TColumnVector& Source) : TColumnVector() { Assign(Source); }
  TColumnVector(TColumnVector&& Source) noexcept = default;

  // Self := Self x B (both of 3 elements).
  void CrossProduct(const TColumnVector& B);
  // Self := M * Self, or M^T * Self.
  void PreMultiply(const TMatrix& M, bool Transposed);
};
