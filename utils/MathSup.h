// The numeric conventions the whole program shares: NaN as the mark of a
// missing value, tolerant number parsing and the number formats, the complex
// number type and the growable array and point types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/RunTime.h"

// ---------------------------------------------------------------------------
// Complex numbers. Layout-compatible with two consecutive doubles, so complex
// matrices go to LAPACK's double-complex routines as they are.

struct Complex {
  double Re = 0;
  double Im = 0;

  constexpr Complex() = default;
  constexpr Complex(double re, double im = 0) : Re(re), Im(im) {}

  std::string Str(char c = 'i') const;
  double Modulus() const;
  constexpr Complex Conjg() const { return Complex(Re, -Im); }
  double Arg() const;
  Complex Sqrt() const;
  Complex Exp() const;
  Complex Ln() const;
  Complex Sin() const;
  Complex Cos() const;
  Complex Tan() const;
  Complex Sinh() const;
  Complex Cosh() const;
  Complex Tanh() const;
  Complex ArcSinh() const;
  Complex ArcCosh() const;
  Complex ArcTanh() const;
  Complex ArcSin() const;
  Complex ArcCos() const;
  Complex ArcTan() const;
  constexpr Complex Add(const Complex& b) const { return Complex(Re + b.Re, Im + b.Im); }
  constexpr Complex Times(const Complex& b) const {
    return Complex(Re * b.Re - Im * b.Im, Re * b.Im + Im * b.Re);
  }
  constexpr Complex Times(double x) const { return Complex(Re * x, Im * x); }
  constexpr Complex TimesI() const { return Complex(-Im, Re); }
};
static_assert(sizeof(Complex) == 2 * sizeof(double));

using PComplex = Complex*;
inline constexpr Complex Z0{0, 0};
inline constexpr Complex Z1{1, 0};
inline constexpr Complex ZI{0, 1};

// ---------------------------------------------------------------------------
// Growable arrays (indexed from 0) and points.

struct TDPoint {
  double X = 0;
  double Y = 0;
};

struct TDRect {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  TDPoint TopLeft() const { return {Left, Top}; }
  TDPoint BottomRight() const { return {Right, Bottom}; }
};

using TDoubleArray = std::vector<double>;
using TDoubleArrayArray = std::vector<TDoubleArray>;
using TDoubleArray3 = std::vector<TDoubleArrayArray>;
using TDoubleArray4 = std::vector<TDoubleArray3>;
using TSingleArray = std::vector<float>;
using TSingleArrayArray = std::vector<TSingleArray>;
using TIntegerArray = std::vector<int32_t>;
using TIntegerArrayArray = std::vector<TIntegerArray>;
using TShortIntArray = std::vector<int8_t>;
using TCardinalArray = std::vector<uint32_t>;
using TInt64Array = std::vector<int64_t>;
using TBooleanArray = std::vector<uint8_t>; // bytes, not std::vector<bool>: elements are addressable
using TComplexArray = std::vector<Complex>;
using TDPointArray = std::vector<TDPoint>;

namespace MathSup {
// (The numeric helpers and number formats are declared below.)
} // namespace MathSup
