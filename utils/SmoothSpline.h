// Cubic smoothing spline of Reinsch, in de Boor's formulation (SMOOTH,
// SETUPQ, CHOL1D): the natural cubic spline that minimises roughness while
// its weighted misfit to the data stays within a given bound.
// Arrays are indexed from 1; element 0 exists and is ignored.
#pragma once

#include <cstdint>

#include "utils/MathSup.h"

namespace SmoothSpline {

// Fits the spline to (x, y) with standard errors dy (x strictly increasing,
// at least 3 points). S <= 0 (or NaN) interpolates; S > 0 bounds the misfit
// sum((y_i - s(x_i))/dy_i)^2. a receives 5 rows of n + 1 values: a[1..4][i]
// are the value and first to third derivatives of the spline at x_i.
// Returns the misfit achieved. Raises Exception for too few points or
// abscissae that do not increase strictly.
double Smooth(const TDoubleArray& x, const TDoubleArray& y, const TDoubleArray& dy, double S,
              TDoubleArrayArray& a);

// Sets up the banded matrices Q'D^2Q (rows 5..7 of v) and the interval
// lengths (row 4), and qty = Q'y. v has 8 rows of n + 1 values.
void SetupQ(const TDoubleArray& x, const TDoubleArray& dx, const TDoubleArray& y, int32_t n,
            TDoubleArrayArray& v, TDoubleArray& qty);

// Solves (wq Q'D^2Q + wr R)u = qty by Cholesky factorisation of the
// five-band matrix and forms qu = Q u. The textbook weights are
// wq = 6(1-p), wr = p; Smooth passes them multiplied by 1 + q (wq = 6,
// wr = q for p = q/(1+q)), which leaves the spline the same but keeps
// 1 - p, which cancels once q is large, out of the arithmetic.
void Chol1D(double wq, double wr, TDoubleArrayArray& v, const TDoubleArray& qty, int32_t n,
            TDoubleArray& u, TDoubleArray& qu);

} // namespace SmoothSpline
