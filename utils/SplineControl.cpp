/*
 * Sorts the points by x, fits one of two kinds of spline and converts the result to
 * piecewise-polynomial form. The sign of S picks the fit: negative goes to the least-squares
 * routines, anything else to the smoothing spline. The fitting code counts from 1 while the knots
 * and coefficients handed back count from 0, so each branch shifts the indices as it copies. The
 * vector overload builds 1-based copies and passes them to the array overload.
 */
#include "utils/SplineControl.h"

#include <cmath>
#include <utility>

#include "utils/LSQSpline.h"
#include "utils/RunTime.h"
#include "utils/SmoothSpline.h"
#include "utils/Vector.h"

namespace SplineControl {

bool TDataSorter::InOrder(int32_t i, int32_t j) {
  // The sorter counts from 0, the point arrays from 1.
  ++i;
  ++j;
  if (!(m_x[i] > m_x[j])) return true;
  std::swap(m_x[i], m_x[j]);
  std::swap(m_y[i], m_y[j]);
  std::swap(m_w[i], m_w[j]);
  return false;
}

namespace {

void MakeLeastSquaresSpline(const TDoubleArray& x, const TDoubleArray& y, const TDoubleArray& w,
                            double S, TPiecewisePolynomial& pp) {
  constexpr int32_t k = 4;
  const int32_t n = static_cast<int32_t>(x.size()) - 1;
  // -S carries the number of breakpoints, with halves rounded away from zero: S = -1.5 gives 2 and
  // is accepted, S = -1.4 gives 1 and is refused.
  const double count = std::round(-S);
  // One breakpoint gives no interval at all: the knot spacing below would
  // divide by zero.
  if (!(count >= 2))
    throw Exception(Format("SplineControl.MakeSmoothSpline: a least-squares spline needs at "
                           "least 2 breakpoints, not %g",
                           count));
  // Tested while still a double, because converting a value outside the int32_t range is
  // undefined.
  if (count > 1e7) RaiseRangeError();
  const int32_t L = static_cast<int32_t>(count);
  // The points arrive sorted, so comparing the two ends is enough to find out whether all
  // abscissae coincide.
  if (n < 1 || !(x[1] < x[n]))
    throw Exception("SplineControl.MakeSmoothSpline: a least-squares spline needs points at "
                    "two or more distinct abscissae");

  TDoubleArray breaks(L + 1, 0.0);
  // Five breakpoints over 0..8 fall at 0, 2, 4, 6 and 8.
  for (int32_t i = 1; i <= L; ++i)
    breaks[i] = x[1] + (x[n] - x[1]) * (i - 1) / (L - 1);
  TDoubleArray t, bcoef, ppBreaks;
  int32_t nCoef = 0;
  TDoubleArrayArray coef;
  LSQSpline::L2Knts(breaks, k, t, nCoef);
  LSQSpline::L2Appr(x, y, w, t, k, bcoef);
  LSQSpline::BSplPP(t, bcoef, nCoef, k, ppBreaks, coef);

  const int32_t l = static_cast<int32_t>(coef.size()) - 1;
  // l pieces have l + 1 knots, taken from elements 1..l + 1; the end iterator is exclusive, hence
  // l + 2.
  pp.Knots.assign(ppBreaks.begin() + 1, ppBreaks.begin() + l + 2);
  pp.Coefficients.resize(l);
  for (int32_t j = 1; j <= l; ++j)
    pp.Coefficients[j - 1].assign(coef[j].begin() + 1, coef[j].end());
}

void MakeSmoothingSpline(const TDoubleArray& x, const TDoubleArray& y, const TDoubleArray& w,
                         double S, double& Misfit, TPiecewisePolynomial& pp) {
  TDoubleArrayArray a;
  const double misfit = SmoothSpline::Smooth(x, y, w, S, a);
  const int32_t n = static_cast<int32_t>(x.size()) - 1;
  pp.Knots.assign(x.begin() + 1, x.begin() + n + 1);
  pp.Coefficients.assign(n, TDoubleArray(4));
  // a has one row per derivative, the result one row per knot, so the indices are transposed. The
  // last knot gets a row as well, which makes as many rows as knots, one more than there are
  // intervals.
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t r = 0; r < 4; ++r)
      pp.Coefficients[i - 1][r] = a[r + 1][i];
  Misfit = misfit;
}

} // namespace

std::unique_ptr<TPiecewisePolynomial> MakeSmoothSpline(TDoubleArray& x, TDoubleArray& y,
                                                       TDoubleArray& w, double S, double& Misfit) {
  const int32_t n = static_cast<int32_t>(x.size()) - 1;
  if (n < 1 || static_cast<int32_t>(y.size()) - 1 < n || static_cast<int32_t>(w.size()) - 1 < n)
    throw Exception(
        "SplineControl.MakeSmoothSpline: no points, or the point arrays differ in size");
  // Both fits depend on this order: Smooth refuses abscissae that do not increase, and the
  // least-squares branch takes x[1] and x[n] as the ends of its range. The caller's arrays stay
  // sorted even if the fit throws afterwards.
  TDataSorter sorter(x, y, w);
  sorter.Sort(n);

  auto pp = std::make_unique<TPiecewisePolynomial>();
  // A local copy lets Misfit keep its old value when the fit or the finiteness check throws, and
  // in the least-squares branch, which does not set it.
  double misfit = Misfit;
  if (S < 0)
    MakeLeastSquaresSpline(x, y, w, S, *pp);
  else
    MakeSmoothingSpline(x, y, w, S, misfit, *pp);
  // A spline of NaNs would be passed on silently to every evaluation.
  for (const TDoubleArray& row : pp->Coefficients)
    for (double c : row)
      if (!std::isfinite(c))
        throw Exception("SplineControl.MakeSmoothSpline: the spline is not finite (check the "
                        "data and their uncertainties)");
  Misfit = misfit;
  return pp;
}

std::unique_ptr<TPiecewisePolynomial> MakeSmoothSpline(const TColumnVector& x,
                                                       const TColumnVector& y,
                                                       const TColumnVector* w, double S,
                                                       double& Misfit) {
  const int32_t n = x.Size();
  if (y.Size() != n || (w && w->Size() != n))
    throw Exception("SplineControl.MakeSmoothSpline: the vectors differ in size");
  // The copies have an unused element 0 and take the sorting, so the caller's vectors keep their
  // order. Empty vectors pass the size test here and are refused by the array overload.
  TDoubleArray xa(n + 1, 0.0), ya(n + 1, 0.0), wa(n + 1, 1.0);
  for (int32_t i = 1; i <= n; ++i) {
    xa[i] = x.Data()[i - 1];
    ya[i] = y.Data()[i - 1];
    if (w) wa[i] = w->Data()[i - 1];
  }
  return MakeSmoothSpline(xa, ya, wa, S, Misfit);
}

} // namespace SplineControl
