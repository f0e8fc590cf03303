/*
 * Evaluates piecewise polynomials and their derivatives. Value finds the interval of x and
 * evaluates its polynomial in the distance from the left knot. The search starts at XLast, which
 * polynomials on the same thread share, so it is only a hint and is clamped before use.
 */
#include "utils/PiecewisePoly.h"

#include "utils/RunTime.h"

namespace PiecewisePoly {
thread_local int32_t XLast = 0;
} // namespace PiecewisePoly

// Needs ascending knots. For knots 0, 1, 2, 3, x = 2 gives 1, as a knot belongs to the interval on
// its left; x = -1 gives 0 and x = 5 gives 2.
int32_t TPiecewisePolynomial::FindKnot(double x, int32_t start) const {
  const int32_t h = static_cast<int32_t>(Knots.size()) - 1;
  if (h < 1) {
    if (h < 0) throw Exception("TPiecewisePolynomial.FindKnot: no knots");
    return 0;
  }
  RangeCheck(start, 0, h);
  const double* k = Knots.data();
  int32_t lo = start, hi = start + 1;
  if (start == h) {
    hi = h;
    lo = h - 1;
  }
  if (k[lo] < x) {
    if (k[hi] >= x || hi == h) return lo;
    // Hunt upwards with growing steps; k[lo] < x stays true.
    int32_t step = 1;
    while (hi < h && k[hi] < x) {
      lo = hi;
      hi = hi + step > h ? h : hi + step;
      step *= 2;
    }
  } else {
    // Hunt downwards until k[lo] < x or the first knot is reached.
    int32_t step = 1;
    hi = lo;
    while (lo > 0) {
      lo = lo - step < 0 ? 0 : lo - step;
      if (k[lo] < x) break;
      hi = lo;
      step *= 2;
    }
    if (hi == lo) hi = lo + 1;
  }
  while (hi - lo > 1) {
    int32_t mid = (lo + hi) / 2;
    if (k[mid] < x)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

int32_t TPiecewisePolynomial::FindKnot(double x) const {
  const int32_t h = static_cast<int32_t>(Knots.size()) - 1;
  int32_t& last = PiecewisePoly::XLast;
  if (last > h) last = h;
  if (last < 0) last = 0;
  last = FindKnot(x, last);
  return last;
}

double TPiecewisePolynomial::Value(double x, int32_t d) const {
  if (d < 0) RaiseRangeError();
  const int32_t i = FindKnot(x);
  RangeCheck(i, 0, static_cast<int64_t>(Coefficients.size()) - 1);
  const TDoubleArray& c = Coefficients[i];
  const double h = x - Knots[i];
  // The coefficients are derivatives at the left knot, and the division supplies the factorials.
  // With c = {1, 2, 6} and h = 2, d = 0 runs through 6, 8, 17 and d = 1 through 6, 14.
  double result = 0;
  for (int32_t j = static_cast<int32_t>(c.size()) - 1; j >= d; --j)
    result = result / (j - d + 1) * h + c[j];
  return result;
}
