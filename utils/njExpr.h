// The numeric side of the angular-momentum functions of formulas ("CG",
// "threej", "sixj"/"sixjU", "ninej"): each receives the expression
// language's argument array (element 0 is the LAST argument), doubles every
// argument to the nearest integer and calls the routine of NJ. Arguments are
// the angular momenta themselves (0.5 for one half), not doubled values.
#pragma once

#include <span>

namespace njExpr {

// 2x rounded to the nearest integer, ties to even; outside the 32-bit range
// (or NaN) raises ERangeError.
int Doubled(double x);

double CGValue(std::span<const double> Args);     // 6 arguments
double ThreejValue(std::span<const double> Args); // 6 arguments
double SixjValue(std::span<const double> Args);   // 6 arguments; "sixj" and "sixjU"
double NinejValue(std::span<const double> Args);  // 9 arguments, row by row

} // namespace njExpr
