// The Faddeeva (complex error) function w(z) = exp(-z^2) erfc(-iz) and the
// area-normalised Voigt line profile built on it. Pure functions, no
// allocation: they run for every line and point of a convolved spectrum.
#pragma once

#include <cstdint>

namespace Wofz {

inline constexpr double Factor = 1.12837916709551257390;    // 2 / sqrt(pi)
inline constexpr double SqrtLn2 = 0.83255461115769775635;   // sqrt(ln 2)
inline constexpr double SqrtLn2Pi = 0.46971863934982566689; // sqrt(ln 2 / pi)

// u + iv = w(x + iy), for every quadrant.
void Faddeeva(double x, double y, double& u, double& v);
// The same by Poppe and Wijers' algorithm alone: the reference Faddeeva
// follows (it takes a faster sum where that agrees with this one to far
// better than 1e-13).
void FaddeevaPoppeWijers(double x, double y, double& u, double& v);

// Voigt profile at offset x from the line centre for Lorentzian and Gaussian
// full widths at half maximum L and G (same unit as x); its area over x is 1.
double Voigt(double x, double L, double G);
// Voigt(i step, L, G) for lo <= i < hi into out[i - lo]: along a row of the
// profile the Faddeeva argument keeps its imaginary part, so where the
// Taylor sums serve, each centre's polynomial is made real once and a value
// costs a real polynomial. Agrees with Voigt to about 1e-15 relative.
void VoigtRow(double step, double L, double G, int64_t lo, int64_t hi, double* out);

} // namespace Wofz
