// Cubic (or lower-order) splines held piece by piece: the breakpoints and, for
// every piece, the value and derivatives at its left end. Built by the
// smoothing and least-squares spline routines; evaluated anywhere.
#pragma once

#include <cstdint>

#include "utils/MathSup.h"

class TPiecewisePolynomial {
public:
  // Breakpoints in increasing order, indexed from 0.
  TDoubleArray Knots;
  // Row i belongs to the piece starting at Knots[i]: value, first, second and
  // third derivative there.
  TDoubleArrayArray Coefficients;

  // The d-th derivative (0 = value) at x; outside the knots the first or
  // last piece is extended.
  double Value(double x, int32_t d) const;
  // Index i of the piece with Knots[i] < x <= Knots[i + 1] (first or last
  // piece outside the range). The first form starts from, and updates, the
  // calling thread's hint of the last piece found.
  int32_t FindKnot(double x) const;
  int32_t FindKnot(double x, int32_t start) const;
};

namespace PiecewisePoly {
// The piece found by the last search on this thread, shared by all
// polynomials: consecutive evaluations usually fall in the same piece.
extern thread_local int32_t XLast;
} // namespace PiecewisePoly
