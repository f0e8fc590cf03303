// The numeric conventions the whole program shares: NaN as the mark of a
// missing value, tolerant number parsing and the number formats, the complex
// number type and the growable array and point types.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/RunTime.h"

class TextChannel;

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
using TBooleanArray =
    std::vector<uint8_t>; // bytes, not std::vector<bool>: elements are addressable
using TComplexArray = std::vector<Complex>;
using TDPointArray = std::vector<TDPoint>;

namespace MathSup {

// ---------------------------------------------------------------------------
// Missing values and ordering. A NaN in a double, single or extended marks a
// value that is not there; the routines below pass over such values.

enum class TSortOrder { soNotMonotonic, soIdentical, soDescending, soAscending };

inline constexpr double One = 1, Two = 2, Three = 3, Four = 4, Five = 5, Six = 6, Eight = 8;

// A Last at or below this stands for the last index of the array.
inline constexpr int32_t LastIsEnd = -2147483647;

// Marks X missing by writing only its high-order bits (the low bits keep
// what X held): a quiet NaN pattern with sign 0.
void SetNaN(double& X);
void SetNaN(float& X);
void SetNaN(Extended& X);
// Exponent field all ones: a NaN or either infinity.
bool IsNanOrInf(double X);
bool IsNanOrInf(float X);
bool IsNanOrInf(Extended X);
bool IsValidPositive(double X); // finite and > 0

// Swaps A and B when A > B (never with a NaN).
void InOrder(double& A, double& B);
void InOrder(int32_t& A, int32_t& B);
// X in the closed interval between A and B, whichever is the larger; false
// when a NaN takes part.
bool Within(double X, double A, double B);
bool Within(int32_t X, int32_t A, int32_t B);

// Minimum and maximum of the finite elements of A[First .. Last]. An empty
// range gives 0 and 0; a range outside A raises "Limits: %d %d %d". When no
// element is finite both results get the last element of the range.
void Limits(const TDoubleArray& A, double& Min, double& Max, int32_t First = 0,
            int32_t Last = LastIsEnd);
// The same over the finite elements greater than 0 (logarithmic scales).
void PositiveLimits(const TDoubleArray& A, double& Min, double& Max, int32_t First = 0,
                    int32_t Last = LastIsEnd);
// Limits and the monotonic order of the range; a NaN or infinity anywhere in
// the range makes it soNotMonotonic.
TSortOrder LimitsAndOrder(const TDoubleArray& A, double& Min, double& Max, int32_t First = 0,
                          int32_t Last = LastIsEnd);
void Limits(const TIntegerArray& A, int32_t& Min, int32_t& Max, int32_t First = 0,
            int32_t Last = LastIsEnd);
void Limits(const TCardinalArray& A, uint32_t& Min, uint32_t& Max, int32_t First = 0,
            int32_t Last = LastIsEnd);

// N right-aligned in Width characters (never cut), with a blank in front
// when the text does not already begin with one.
std::string AtLeast(int32_t N, int32_t Width);
// X in fixed notation of Width and Decimals (negative Decimals: exponent
// form), with a blank in front when the text does not begin with one.
std::string AtLeast(double X, int32_t Width, int32_t Decimals);

// C[0] + C[1]*X + ... + C[n]*X^n by Horner's rule; C holds at least one value.
double Poly(double X, std::span<const double> C);
// Base^N by repeated squaring in doubles; N < 0 gives 1 / Base^|N|.
double IntPower(double Base, int32_t N);
// X rounded (half to even) to a multiple of the power of ten at or below
// |Increment|; X unchanged for an Increment of 0 or NaN or a quotient too
// large for a 64-bit integer.
Extended RoundToIncrement(Extended X, Extended Increment);
// The uncertainty implied by how S is written ("12.34" -> 0.01); 0 for
// "NAN"; EConvertError "Bad number:" + S for other characters.
double Precision(const std::string& S);
// Tolerant conversion: the standard one, then with the exponent letter d/D,
// then a signed or unsigned "Nan" / "Inf" (any letter case). No exception.
bool TryStrToFloatEx(std::string_view S, Extended& X);
bool TryStrToFloatEx(std::string_view S, double& X);
// Raises Exception(S + " is not a valid floating point number").
Extended StrToFloatEx(std::string_view S);

// The standard tolerance comparison: |A - B| <= Epsilon; Epsilon 0 selects
// the default, 1e-12 relative to the smaller magnitude (1e-12 near zero).
bool SameValue(double A, double B, double Epsilon = 0);
// SameValue for every index of A (B at least as long as A); empty A: true.
bool SameValues(std::span<const double> A, std::span<const double> B, double Epsilon = 0);

// Flat column-major offsets with 32-bit overflow checking.
int32_t _2(int32_t I, int32_t J, int32_t N1);
int32_t _3(int32_t I, int32_t J, int32_t K, int32_t N1, int32_t N2);
int32_t _4(int32_t I, int32_t J, int32_t K, int32_t L, int32_t N1, int32_t N2, int32_t N3);

// Title (when not empty) as a line, then the elements, PerLine to a line
// (negative: all on one line; 0 is not allowed), then a final line end.
void WriteArray(TextChannel& T, const TDoubleArray& A, const std::string& Title, int32_t PerLine);
void WriteArray(TextChannel& T, const TIntegerArray& A, const std::string& Title, int32_t PerLine);

// ---------------------------------------------------------------------------
// Number formats. '.' is the decimal point; DToSM and DToSErr write the
// exponent as a lower-case 'e' without '+' or leading zeros, and DToSM drops
// the 0 before the point of a fraction (".25").

// X in at most Width characters (Width < 1: 40 and no padding) with as many
// significant digits as fit. Digits >= 0 asks for fixed notation with that
// many decimals when it fits. Pad keeps trailing zeros and appends blanks
// up to Width.
std::string DToSM(double X, int32_t Width = -1, int32_t Digits = -1, bool Pad = false);
// An aligned column field of Width characters where it fits: Digits < 0 a
// blank and the padded DToSM text; Digits >= 0 fixed notation right-aligned.
std::string DToSMA(double X, int32_t Width, int32_t Digits = -1);
// Value with its uncertainty as value(error), e.g. "1.2346(12)"; a negative
// ErrDigits (or an error of 0, NaN or infinity) gives the separated form
// "value error". MaxDigits caps the value's significant digits (< 0: 15).
std::string DToSErr(double Value, double Error, int32_t ErrDigits = 2, int32_t MaxDigits = -1);
// The general float text of RoundToIncrement(X, Increment).
std::string RoundedStr(double X, double Increment);
// The general float text with a '.' directly before 'E' removed ("1E5").
std::string TidyFloatToStr(Extended X);

// ---------------------------------------------------------------------------
// Complex routines working in place. R may be the same variable as A or B.

void CMul(Complex& R, const Complex& A, double X);
void CMul(Complex& R, const Complex& A, const Complex& B);
void CMul(Complex& A, const Complex& B);
void CMul(Complex& A, double X);
void CDiv(Complex& R, const Complex& A, const Complex& B);
void CDiv(Complex& A, double X);
void CAdd(Complex& A, const Complex& B);
void CAdd(Complex& R, const Complex& A, const Complex& B);
// Z := Z * i^N (N taken modulo 4, negative N included).
void CMulIPower(Complex& Z, int32_t N);
Complex CITheta(double Theta); // (cos Theta, sin Theta)
double SqrMod(const Complex& Z);
bool IsZero(const Complex& Z);
bool IsZero(const Complex& Z, double Tol);
bool IsEqual(const Complex& A, const Complex& B);
bool SameValue(const Complex& A, const Complex& B, double Tol = 0);
bool IsComplexConjugate(const Complex& A, const Complex& B, double Tol = 0);
Complex Cmplx(int32_t N);
// A real number, or a complex text ending in "*i" / "*I" (blanks may
// follow): "1.5+2.5*i", "-3*I", "2e-3-1D2*i", "7". No exception.
bool TryStrToComplex(std::string_view S, Complex& Z);

} // namespace MathSup
