// Complex numbers: the record's operations and the in-place routines.
#include <cmath>
#include <numbers>

#include "utils/MathSup.h"

// ---------------------------------------------------------------------------
// Complex operations

std::string Complex::Str(char c) const {
  // Tested first, so zero is written as a plain real and never as an imaginary term.
  if (Im == 0) return FloatToStr(Re);
  std::string t = FloatToStr(Im) + "*" + c;
  if (Re == 0) return t;
  // A negative imaginary part brings its own '-', so '+' is added just for the others: 1.5-2*i.
  // With c = 'i' or 'I' this is the form TryStrToComplex splits again.
  return FloatToStr(Re) + (t[0] == '-' ? "" : "+") + t;
}

double Complex::Modulus() const {
  // hypot avoids the overflow that squaring large parts would cause, as SqrMod does.
  return std::hypot(Re, Im);
}

double Complex::Arg() const {
  double a = std::atan2(Im, Re);
  // Moves the angle from atan2's range to 0 .. 2 pi. Ln keeps the unshifted angle, so for -i this
  // gives 3 pi / 2 but Ln has the imaginary part -pi / 2.
  return a < 0 ? a + 2 * std::numbers::pi : a;
}

Complex Complex::Sqrt() const {
  // Real numbers are handled apart because zero would make t, the divisor below, 0.
  if (Im == 0) return Re >= 0 ? Complex(std::sqrt(Re), 0) : Complex(0, std::sqrt(-Re));
  // Adding |Re| rather than Re avoids cancellation for a negative Re. For 3+4i, t = 2 and u = 1,
  // giving 2+i; for -3+4i the two swap places and give 1+2i.
  double t = std::sqrt((std::fabs(Re) + Modulus()) / 2);
  double u = Im / (2 * t);
  if (Re >= 0) return Complex(t, u);
  if (Im > 0) return Complex(u, t);
  // u is negative here, so negating both keeps the real part positive: -3-4i gives 1-2i.
  return Complex(-u, -t);
}

// The elementary functions work in extended precision and store doubles.
Complex Complex::Exp() const {
  Extended r = std::exp(Extended(Re));
  return Complex(double(r * std::cos(Extended(Im))), double(r * std::sin(Extended(Im))));
}

Complex Complex::Ln() const {
  return Complex(std::log(Modulus()), std::atan2(Im, Re));
}

Complex Complex::Sin() const {
  Extended re = Re, im = Im;
  return Complex(double(std::sin(re) * std::cosh(im)), double(std::cos(re) * std::sinh(im)));
}

Complex Complex::Cos() const {
  Extended re = Re, im = Im;
  return Complex(double(std::cos(re) * std::cosh(im)), double(-std::sin(re) * std::sinh(im)));
}

Complex Complex::Tan() const {
  Complex r;
  MathSup::CDiv(r, Sin(), Cos());
  return r;
}

Complex Complex::Sinh() const {
  Extended re = Re, im = Im;
  return Complex(double(std::sinh(re) * std::cos(im)), double(std::cosh(re) * std::sin(im)));
}

Complex Complex::Cosh() const {
  Extended re = Re, im = Im;
  return Complex(double(std::cosh(re) * std::cos(im)), double(std::sinh(re) * std::sin(im)));
}

Complex Complex::Tanh() const {
  Complex r;
  MathSup::CDiv(r, Sinh(), Cosh());
  return r;
}

namespace {
// -i * z
constexpr Complex TimesMinusI(const Complex& z) {
  return Complex(z.Im, -z.Re);
}
} // namespace

Complex Complex::ArcSinh() const {
  // ln(z + sqrt(z * z + 1)). ArcSin is built on this, so its branch follows from the one chosen by
  // Sqrt and Ln.
  return Add(Times(*this).Add(Z1).Sqrt()).Ln();
}

Complex Complex::ArcCosh() const {
  // Computes -ln(z + i * sqrt(1 - z * z)). For z = 2 the root is i * 1.732, the sum 0.268 and its
  // logarithm -1.317, so the final negation gives 1.317.
  Complex r = Add(Z1.Add(Times(*this).Times(-1.0)).Sqrt().TimesI()).Ln();
  return r.Times(-1.0);
}

Complex Complex::ArcTanh() const {
  Complex q;
  MathSup::CDiv(q, Z1.Add(*this), Z1.Add(Times(-1.0)));
  // Half of ln((1 + z) / (1 - z)); z = 0.5 gives ln(3) / 2, about 0.549. ArcTan uses the same
  // route.
  return q.Ln().Times(0.5);
}

Complex Complex::ArcSin() const {
  // arcsin z = -i * arcsinh(i * z). For z = 1 the inner result is i * pi / 2, which turns into pi
  // / 2.
  return TimesMinusI(TimesI().ArcSinh());
}

Complex Complex::ArcCos() const {
  // Depends on the sign ArcCosh returns: for 0 that is -i * pi / 2, and multiplying by i gives pi
  // / 2. Another branch there would change this result too.
  return ArcCosh().TimesI();
}

Complex Complex::ArcTan() const {
  return TimesMinusI(TimesI().ArcTanh());
}

// ---------------------------------------------------------------------------
// In-place routines. Each result is computed into temporaries first, so the
// result may be the same variable as an argument.

namespace MathSup {

void CMul(Complex& R, const Complex& A, double X) {
  R = Complex(A.Re * X, A.Im * X);
}

void CMul(Complex& R, const Complex& A, const Complex& B) {
  const double re = A.Re * B.Re - A.Im * B.Im;
  const double im = A.Re * B.Im + A.Im * B.Re;
  R.Re = re;
  R.Im = im;
}

void CMul(Complex& A, const Complex& B) {
  CMul(A, A, B);
}

void CMul(Complex& A, double X) {
  A.Re *= X;
  A.Im *= X;
}

void CDiv(Complex& R, const Complex& A, const Complex& B) {
  // Multiplies by the conjugate of B over its squared modulus: (1+2i) / (3+4i) has s = 0.04 and
  // gives 0.44+0.08i. A zero B makes s infinite and, with a finite A, both parts NaN.
  const double s = 1 / (B.Re * B.Re + B.Im * B.Im);
  const double re = (A.Re * B.Re + A.Im * B.Im) * s;
  const double im = (A.Im * B.Re - A.Re * B.Im) * s;
  R.Re = re;
  R.Im = im;
}

void CDiv(Complex& A, double X) {
  // One division serves both parts; the last bit can differ from dividing each part directly.
  const double s = 1 / X;
  A.Re *= s;
  A.Im *= s;
}

void CAdd(Complex& A, const Complex& B) {
  A.Re += B.Re;
  A.Im += B.Im;
}

void CAdd(Complex& R, const Complex& A, const Complex& B) {
  R = Complex(A.Re + B.Re, A.Im + B.Im);
}

// Just swaps and negates the parts, so no rounding enters however large N is. N = 6 acts as 2.
void CMulIPower(Complex& Z, int32_t N) {
  const double re = Z.Re, im = Z.Im;
  switch (N & 3) { // two's complement: -1 -> 3
  case 0:
    break;
  case 1: // i * z
    Z = Complex(-im, re);
    break;
  case 2:
    Z = Complex(-re, -im);
    break;
  case 3: // -i * z
    Z = Complex(im, -re);
    break;
  }
}

Complex CITheta(double Theta) {
  return Complex(std::cos(Theta), std::sin(Theta));
}

double SqrMod(const Complex& Z) {
  return Z.Re * Z.Re + Z.Im * Z.Im;
}

bool IsZero(const Complex& Z) {
  return Z.Re == 0 && Z.Im == 0;
}

bool IsZero(const Complex& Z, double Tol) {
  // The tolerance applies to each part separately, not to the modulus, and the bound itself counts
  // as zero.
  return std::fabs(Z.Re) <= Tol && std::fabs(Z.Im) <= Tol;
}

bool IsEqual(const Complex& A, const Complex& B) {
  return A.Re == B.Re && A.Im == B.Im;
}

bool SameValue(const Complex& A, const Complex& B, double Tol) {
  // With Tol = 0 each part gets its own default tolerance, so a large real part does not loosen
  // the test of a small imaginary one.
  return SameValue(A.Re, B.Re, Tol) && SameValue(A.Im, B.Im, Tol);
}

bool IsComplexConjugate(const Complex& A, const Complex& B, double Tol) {
  return SameValue(A.Re, B.Re, Tol) && SameValue(A.Im, -B.Im, Tol);
}

Complex Cmplx(int32_t N) {
  return Complex(N, 0);
}

bool TryStrToComplex(std::string_view S, Complex& Z) {
  // The first '*' decides the form: without one the whole text must be a real number, with one
  // just an i and blanks may follow. Z is written only on success.
  const size_t s = S.find('*');
  if (s == std::string_view::npos) {
    double re;
    if (!TryStrToFloatEx(S, re)) return false;
    Z = Complex(re, 0);
    return true;
  }
  if (s + 1 >= S.size() || (S[s + 1] != 'i' && S[s + 1] != 'I')) return false;
  for (size_t k = s + 2; k < S.size(); ++k)
    if (S[k] != ' ') return false;

  // Scan a real number from the start; j is where it stops.
  auto digit = [&](size_t k) { return k < S.size() && S[k] >= '0' && S[k] <= '9'; };
  size_t j = 0;
  while (j < S.size() && S[j] == ' ')
    ++j;
  if (j < S.size() && (S[j] == '+' || S[j] == '-')) ++j;
  while (digit(j))
    ++j;
  if (j < S.size() && S[j] == '.') {
    ++j;
    while (digit(j))
      ++j;
  }
  // The exponent is consumed with its sign, so that this sign is not taken for the start of the
  // imaginary part: "2e-3-1D2*i" splits into "2e-3" and "-1D2".
  if (j < S.size() && (S[j] == 'D' || S[j] == 'E' || S[j] == 'd' || S[j] == 'e')) {
    ++j;
    if (j < S.size() && (S[j] == '+' || S[j] == '-')) ++j;
    while (digit(j))
      ++j;
  }

  double re, im;
  // The scan cannot pass s, since it never accepts '*', so s - j below does not wrap. Reaching s
  // means there is a single number, which is the imaginary part, as in "-3*I".
  if (j == s) {
    if (!TryStrToFloatEx(S.substr(0, s), im)) return false;
    Z = Complex(0, im);
    return true;
  }
  if (!TryStrToFloatEx(S.substr(0, j), re) || !TryStrToFloatEx(S.substr(j, s - j), im))
    return false;
  Z = Complex(re, im);
  return true;
}

} // namespace MathSup
