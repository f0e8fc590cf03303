/*
 * Checks the complex number type and its free routines in three ways: against results worked out
 * by hand, against std::complex, and by undoing an operation and comparing with the input. Std and
 * ExpectNear carry values over to the standard library and set the tolerance for that comparison.
 * The other tests deal with the range of the angle, results written over their own arguments,
 * powers of i and the text forms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "utils/MathSup.h"

using namespace MathSup;

namespace {
std::complex<double> Std(const Complex& z) {
  return {z.Re, z.Im};
}

// The tolerance is absolute for small results and relative for large ones. Both parts are measured
// against the modulus, so a tiny part beside a large one is not held to its own relative
// precision.
void ExpectNear(const Complex& z, std::complex<double> w, const char* what) {
  EXPECT_NEAR(z.Re, w.real(), 1e-12 * (1 + std::abs(w))) << what;
  EXPECT_NEAR(z.Im, w.imag(), 1e-12 * (1 + std::abs(w))) << what;
}
} // namespace

TEST(MathSupComplex, SqrtGivesTheRootWithNonNegativeRealPart) {
  // The roots are easy to confirm by squaring: (1 + 2i)^2 = 1 - 4 + 4i = -3 + 4i. Points with a
  // negative real part are included because there the root's imaginary part is the larger one.
  struct Case {
    Complex z, root;
  } cases[] = {{{-4, 0}, {0, 2}}, {{-3, 4}, {1, 2}}, {{-3, -4}, {1, -2}}, {{3, 4}, {2, 1}},
               {{9, 0}, {3, 0}},  {{0, 2}, {1, 1}},  {{3, -4}, {2, -1}}};
  for (const auto& c : cases) {
    Complex r = c.z.Sqrt();
    EXPECT_DOUBLE_EQ(r.Re, c.root.Re) << c.z.Str();
    EXPECT_DOUBLE_EQ(r.Im, c.root.Im) << c.z.Str();
    EXPECT_TRUE(SameValue(r.Times(r), c.z, 1e-12)) << c.z.Str();
  }
}

TEST(MathSupComplex, ArgAndLnRanges) {
  Complex z(1, -0.0001);
  // Arg runs from 0 up to, but not including, 2 pi, while the imaginary part of Ln is the
  // principal angle. Just below the real axis they differ by a full turn: about 6.2831 against
  // -0.0001.
  EXPECT_NEAR(z.Arg(), 2 * std::numbers::pi - std::atan(0.0001), 1e-15);
  EXPECT_NEAR(z.Ln().Im, -std::atan(0.0001), 1e-18);
  // The squared modulus is 1 + 1e-8, so the logarithm of the modulus is half of log1p(1e-8), about
  // 5e-9.
  EXPECT_NEAR(z.Ln().Re, 0.5 * std::log1p(1e-8), 2e-16); // log near 1 loses the low digits
  EXPECT_EQ(Complex(1, 0).Arg(), 0);
  EXPECT_NEAR(Complex(-1, 0).Arg(), std::numbers::pi, 1e-15);
  EXPECT_NEAR(Complex(0, -1).Arg(), 1.5 * std::numbers::pi, 1e-15);
  // Two points in each quadrant.
  for (double re : {-2.0, -0.5, 0.5, 3.0})
    for (double im : {-1.5, -0.1, 0.1, 2.0}) {
      double a = Complex(re, im).Arg();
      EXPECT_TRUE(a >= 0 && a < 2 * std::numbers::pi);
    }
}

TEST(MathSupComplex, ElementaryFunctionsAgreeWithStdComplex) {
  // Away from the branch cuts every function must match the standard
  // library's principal values; ArcCosh may give the root of the other sign.
  const Complex zs[] = {{0.3, 0.4}, {-1.2, 0.7}, {2.5, -1.1}, {-0.4, -2.2}};
  // One point from each quadrant, so a wrong sign or branch in one of them cannot hide.
  for (const Complex& z : zs) {
    auto w = Std(z);
    ExpectNear(z.Exp(), std::exp(w), "Exp");
    ExpectNear(z.Ln(), std::log(w), "Ln");
    ExpectNear(z.Sin(), std::sin(w), "Sin");
    ExpectNear(z.Cos(), std::cos(w), "Cos");
    ExpectNear(z.Tan(), std::tan(w), "Tan");
    ExpectNear(z.Sinh(), std::sinh(w), "Sinh");
    ExpectNear(z.Cosh(), std::cosh(w), "Cosh");
    ExpectNear(z.Tanh(), std::tanh(w), "Tanh");
    ExpectNear(z.ArcSinh(), std::asinh(w), "ArcSinh");
    ExpectNear(z.ArcTanh(), std::atanh(w), "ArcTanh");
    ExpectNear(z.ArcSin(), std::asin(w), "ArcSin");
    ExpectNear(z.ArcCos(), std::acos(w), "ArcCos");
    ExpectNear(z.ArcTan(), std::atan(w), "ArcTan");
    // Cosh is even, so applying it gives z back whichever sign ArcCosh chose.
    ExpectNear(z.ArcCosh().Cosh(), w, "Cosh(ArcCosh)");
    ExpectNear(z.Sqrt(), std::sqrt(w), "Sqrt");
    EXPECT_NEAR(z.Modulus(), std::abs(w), 1e-15);
  }
}

TEST(MathSupComplex, InPlaceRoutines) {
  Complex a(1, 2), b(3, -1), r;
  // Both parts have to be computed before either is stored. Writing the real part 5 into a first
  // would make the imaginary part 5 * -1 + 2 * 3 = 1 instead of 5.
  CMul(a, a, b); // the result variable is an argument
  EXPECT_TRUE(IsEqual(a, Complex(5, 5)));
  // The product above overwrote a, so it is set again before the second factor takes its turn as
  // the result.
  a = Complex(1, 2);
  CMul(b, a, b);
  EXPECT_TRUE(IsEqual(b, Complex(5, 5)));
  CDiv(r, Complex(5, 5), Complex(3, -1));
  EXPECT_TRUE(SameValue(r, Complex(1, 2)));
  r = Complex(5, 5);
  CDiv(r, r, Complex(1, 2));
  EXPECT_TRUE(SameValue(r, Complex(3, -1)));
  // From here the steps build on r: 3 - i is halved, raised to 2, doubled by adding it to itself,
  // and halved again.
  CDiv(r, 2);
  EXPECT_TRUE(SameValue(r, Complex(1.5, -0.5)));
  CAdd(r, Complex(0.5, 0.5));
  EXPECT_TRUE(IsEqual(r, Complex(2, 0)));
  CAdd(r, r, r);
  EXPECT_TRUE(IsEqual(r, Complex(4, 0)));
  CMul(r, 0.5);
  EXPECT_TRUE(IsEqual(r, Complex(2, 0)));
  // This form ignores the old r and stores (1 + i) * 3.
  CMul(r, Complex(1, 1), 3);
  EXPECT_TRUE(IsEqual(r, Complex(3, 3)));
  EXPECT_EQ(SqrMod(Complex(3, 4)), 25);
  EXPECT_TRUE(IsZero(Z0) && !IsZero(ZI) && IsZero(Complex(1e-9, -1e-9), 1e-8));
  // NaN equals nothing, itself included.
  EXPECT_FALSE(IsEqual(Complex(std::nan(""), 0), Complex(std::nan(""), 0)));
  EXPECT_TRUE(IsComplexConjugate(Complex(1, 2), Complex(1, -2)));
  EXPECT_FALSE(IsComplexConjugate(Complex(1, 2), Complex(1, 2)));
  EXPECT_TRUE(IsEqual(Cmplx(-7), Complex(-7, 0)));
  Complex c = CITheta(std::numbers::pi / 6);
  EXPECT_NEAR(c.Re, std::sqrt(3.0) / 2, 1e-15);
  EXPECT_NEAR(c.Im, 0.5, 1e-15);
}

TEST(MathSupComplex, MulIPowerIsMultiplicationByIToTheN) {
  // Against repeated multiplication by i, for complex and real inputs and
  // negative powers; signed zeros compare equal.
  for (Complex z : {Complex(2, 0), Complex(3, -5), Complex(-1.5, 0.25)})
    for (int n = -9; n <= 9; ++n) {
      Complex expect = z;
      // The % of C++ keeps the sign of n, so -9 % 4 is -1; adding 4 and reducing again gives 3,
      // and i^-9 is indeed i^3.
      int k = ((n % 4) + 4) % 4;
      for (int i = 0; i < k; ++i)
        expect = expect.TimesI();
      Complex got = z;
      CMulIPower(got, n);
      EXPECT_TRUE(IsEqual(got, expect)) << z.Str() << " n=" << n << " got " << got.Str();
    }
  // Fixed results as well, since the loop above relies on TimesI for what it expects.
  Complex z(2, 0);
  CMulIPower(z, 1);
  EXPECT_TRUE(IsEqual(z, Complex(0, 2)));
  z = Complex(2, 0);
  CMulIPower(z, 2);
  EXPECT_TRUE(IsEqual(z, Complex(-2, 0)));
  z = Complex(2, 0);
  CMulIPower(z, -1);
  EXPECT_TRUE(IsEqual(z, Complex(0, -2)));
  z = Complex(3, 4);
  CMulIPower(z, 1);
  EXPECT_TRUE(IsEqual(z, Complex(-4, 3)));
  z = Complex(3, 4);
  CMulIPower(z, 3);
  EXPECT_TRUE(IsEqual(z, Complex(4, -3)));
}

TEST(MathSupComplex, TextForms) {
  // Trailing blanks are accepted but blanks inside are not. D serves as an exponent letter like E,
  // and in 2e-3-1D2*i the first minus belongs to the exponent while the second starts the
  // imaginary part.
  struct Case {
    const char* text;
    bool ok;
    Complex z;
  } cases[] = {
      {"2*i", true, {0, 2}},
      {"1+2*x", false, {}},
      {"1.5 + 2*i", false, {}},
      {"4*i  ", true, {0, 4}},
      {"1.5+2.5*i", true, {1.5, 2.5}},
      {"-3*I", true, {0, -3}},
      {"2e-3-1D2*i", true, {2e-3, -100}},
      {"7", true, {7, 0}},
      {"1.5d1", true, {15, 0}},
      {"2*i x", false, {}},
      {"abc", false, {}},
      {"*i", false, {}},
      {"1-2*", false, {}},
  };
  for (const auto& c : cases) {
    // A value no case contains, so a failed conversion that touched z would show.
    Complex z(99, 99);
    EXPECT_EQ(TryStrToComplex(c.text, z), c.ok) << c.text;
    if (c.ok)
      EXPECT_TRUE(IsEqual(z, c.z)) << c.text << " -> " << z.Str();
    else
      EXPECT_TRUE(IsEqual(z, Complex(99, 99))) << c.text;
  }
  // A part that is zero is left out, but when both are zero a single 0 remains.
  EXPECT_EQ(Complex(0, 0).Str(), "0");
  EXPECT_EQ(Complex(-2.5, 0).Str(), "-2.5");
  EXPECT_EQ(Complex(1.5, 2).Str(), "1.5+2*i");
  EXPECT_EQ(Complex(0, -1).Str(), "-1*i");
  // The argument of Str replaces the letter of the imaginary unit.
  EXPECT_EQ(Complex(1, -1e-20).Str('j'), "1-1E-20*j");
  // The text forms read back.
  for (Complex z : {Complex(1.5, 2), Complex(0, -1), Complex(-2.25, -1e-20), Complex(3, 0),
                    Complex(1.0 / 3, 1e20)}) {
    Complex back;
    ASSERT_TRUE(TryStrToComplex(z.Str(), back)) << z.Str();
    EXPECT_TRUE(SameValue(back, z, 0) || IsEqual(back, z)) << z.Str();
  }
}
