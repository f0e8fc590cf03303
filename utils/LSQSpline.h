// Least-squares approximation by splines in B-spline form and its conversion
// to piecewise-polynomial form, after de Boor's L2KNTS, L2APPR, BCHFAC,
// BCHSLV, BSPLVB and BSPLPP. Arrays are indexed from 1 (element 0 ignored).
#pragma once

#include <cstdint>

#include "utils/MathSup.h"

namespace LSQSpline {

// Knot sequence of order k over the breakpoints breaks[1..L], with k-fold
// end knots; nCoef := k + L - 2 B-spline coefficients, t gets nCoef + k knots.
void L2Knts(const TDoubleArray& breaks, int32_t k, TDoubleArray& t, int32_t& nCoef);

// Weighted least-squares B-spline coefficients bcoef[1..nCoef] of order k on
// the knots t for the points (x, y) with weights w, x ascending.
void L2Appr(const TDoubleArray& x, const TDoubleArray& y, const TDoubleArray& w,
            const TDoubleArray& t, int32_t k, TDoubleArray& bcoef);

// Values of the jhigh B-splines of order jhigh that are non-zero at x, with
// t[left] <= x < t[left + 1]. index 1 starts afresh with order 1; index 2
// raises the order of the previous call on this thread.
void BSplVB(const TDoubleArray& t, int32_t jhigh, int32_t index, double x, int32_t left,
            TDoubleArray& biatx);

// Piecewise-polynomial form of the spline: breaks[1..l + 1] and, for each
// piece j, coef[j][1..k] = value and derivatives 1..k-1 at breaks[j].
void BSplPP(const TDoubleArray& t, const TDoubleArray& bcoef, int32_t nCoef, int32_t k,
            TDoubleArray& breaks, TDoubleArrayArray& coef);

// Cholesky factorisation of the banded symmetric matrix w[1..nbands][1..nrow]
// (w[1] the diagonal); a row whose pivot is negligible against its original
// diagonal element is zeroed. diag receives the original diagonal.
void BchFac(TDoubleArrayArray& w, int32_t nbands, int32_t nrow, TDoubleArray& diag);
// Solves with the factors of BchFac; b is overwritten by the solution.
void BchSlv(const TDoubleArrayArray& w, int32_t nbands, int32_t nrow, TDoubleArray& b);

} // namespace LSQSpline
