/*
 * Fits a weighted least-squares spline and turns it into polynomial pieces. L2Knts builds the
 * knots; L2Appr sums the banded normal equations from the B-spline values of BSplVB, then factors
 * and solves them in place with BchFac and BchSlv. BSplPP takes the resulting coefficients and the
 * same knots and order. BSplVB keeps its order and knot distances per thread, so a continuation
 * call must follow its predecessor with the same t, x, left and biatx.
 */
#include "utils/LSQSpline.h"

#include <algorithm>

#include "utils/RunTime.h"

namespace LSQSpline {

namespace {
// State kept between BSplVB calls so that a continuation call (index 2) can
// raise the order of the previous one.
thread_local int32_t J = 1;
thread_local TDoubleArray DeltaL;
thread_local TDoubleArray DeltaR;
} // namespace

// For k = 4 and breakpoints 0, 1, 2, 3 there are 3 intervals and 6 coefficients, and the knots are
// 0, 0, 0, 0, 1, 2, 3, 3, 3, 3.
void L2Knts(const TDoubleArray& breaks, int32_t k, TDoubleArray& t, int32_t& nCoef) {
  const int32_t L = static_cast<int32_t>(breaks.size()) - 1;
  const int32_t l = L - 1; // intervals
  const int32_t km1 = k - 1;
  nCoef = km1 + l;
  t.assign(nCoef + k + 1, 0.0);
  for (int32_t i = 1; i <= km1; ++i)
    t[i] = breaks[1];
  for (int32_t i = 1; i <= l; ++i)
    t[km1 + i] = breaks[i];
  for (int32_t i = 1; i <= k; ++i)
    t[nCoef + i] = breaks[l + 1];
}

void BSplVB(const TDoubleArray& t, int32_t jhigh, int32_t index, double x, int32_t left,
            TDoubleArray& biatx) {
  if (static_cast<int32_t>(biatx.size()) < jhigh + 1) biatx.resize(jhigh + 1);
  // Growing keeps the distances already stored, which a continuation call still needs.
  if (static_cast<int32_t>(DeltaL.size()) < jhigh + 1) {
    DeltaL.resize(jhigh + 1);
    DeltaR.resize(jhigh + 1);
  }
  if (index != 2) {
    J = 1;
    biatx[1] = 1;
    if (J >= jhigh) return;
  }
  // The test comes last, so a continuation call raises the order by at least one.
  do {
    const int32_t jp1 = J + 1;
    DeltaR[J] = t[left + J] - x;
    DeltaL[J] = x - t[left + 1 - J];
    double saved = 0;
    // Each value of order J is split between two neighbours of order J + 1, with saved carrying
    // the right-hand share on. On knots 0 and 1 with x = 0.25, the single value 1 becomes 0.75 and
    // 0.25.
    for (int32_t i = 1; i <= J; ++i) {
      double term = biatx[i] / (DeltaR[i] + DeltaL[jp1 - i]);
      biatx[i] = saved + DeltaR[i] * term;
      saved = DeltaL[jp1 - i] * term;
    }
    biatx[jp1] = saved;
    J = jp1;
  } while (J < jhigh);
}

// Stores the reciprocal of each pivot in w[1] and the multipliers below it. The matrix 4, 2; 2, 3
// gives reciprocals 0.25 and 0.5 and the multiplier 0.5.
void BchFac(TDoubleArrayArray& w, int32_t nbands, int32_t nrow, TDoubleArray& diag) {
  if (nrow <= 1) {
    if (nrow == 1 && w[1][1] > 0) w[1][1] = 1 / w[1][1];
    return;
  }
  diag.resize(std::max<size_t>(diag.size(), nrow + 1));
  for (int32_t n = 1; n <= nrow; ++n)
    diag[n] = w[1][n];
  for (int32_t n = 1; n <= nrow; ++n) {
    // Adding the pivot to the original diagonal shows whether it survives rounding. A zeroed
    // column makes BchSlv return 0 for that unknown instead of dividing by a vanishing pivot.
    if (!(w[1][n] + diag[n] > diag[n])) {
      for (int32_t j = 1; j <= nbands; ++j)
        w[j][n] = 0;
      continue;
    }
    w[1][n] = 1 / w[1][n];
    const int32_t imax = std::min(nbands - 1, nrow - n);
    int32_t jmax = imax;
    for (int32_t i = 1; i <= imax; ++i) {
      const double ratio = w[i + 1][n] * w[1][n];
      for (int32_t j = 1; j <= jmax; ++j)
        w[j][n + i] -= w[j + i][n] * ratio;
      --jmax;
      // Stored only now, because the loop above reads the unscaled element at j = 1.
      w[i + 1][n] = ratio;
    }
  }
}

void BchSlv(const TDoubleArrayArray& w, int32_t nbands, int32_t nrow, TDoubleArray& b) {
  if (nrow <= 1) {
    if (nrow == 1) b[1] *= w[1][1];
    return;
  }
  const int32_t nbndm1 = nbands - 1;
  // Forward substitution with the multipliers; the second loop scales by the reciprocal pivots and
  // substitutes backwards.
  for (int32_t n = 1; n <= nrow; ++n) {
    const int32_t jmax = std::min(nbndm1, nrow - n);
    for (int32_t j = 1; j <= jmax; ++j)
      b[j + n] -= w[j + 1][n] * b[n];
  }
  for (int32_t n = nrow; n >= 1; --n) {
    b[n] *= w[1][n];
    const int32_t jmax = std::min(nbndm1, nrow - n);
    for (int32_t j = 1; j <= jmax; ++j)
      b[n] -= w[j + 1][n] * b[j + n];
  }
}

void L2Appr(const TDoubleArray& x, const TDoubleArray& y, const TDoubleArray& w,
            const TDoubleArray& t, int32_t k, TDoubleArray& bcoef) {
  const int32_t ntau = static_cast<int32_t>(x.size()) - 1;
  // Inverts the sizing in L2Knts: t holds nCoef + k knots plus the ignored element 0.
  const int32_t n = static_cast<int32_t>(t.size()) - 1 - k;
  if (n < 1) RaiseRangeError();
  if (static_cast<int32_t>(y.size()) - 1 < ntau || static_cast<int32_t>(w.size()) - 1 < ntau)
    RaiseRangeError();
  bcoef.assign(n + 1, 0.0);
  TDoubleArrayArray q(k + 1, TDoubleArray(n + 1, 0.0));
  TDoubleArray diag(n + 1, 0.0);
  TDoubleArray biatx(k + 1, 0.0);
  // left only moves forward from point to point, which is why x must ascend; leftmk stays equal to
  // left - k.
  int32_t left = k;
  int32_t leftmk = 0;
  for (int32_t ll = 1; ll <= ntau; ++ll) {
    // Locate left with x[ll] in [t[left], t[left + 1]), the last interval
    // taking its right end too.
    while (left != n && !(x[ll] < t[left + 1])) {
      ++left;
      ++leftmk;
    }
    BSplVB(t, k, 1, x[ll], left, biatx);
    // biatx[mm] is B(left - k + mm) at x[ll]; its products go into the
    // inner products of the normal equations.
    for (int32_t mm = 1; mm <= k; ++mm) {
      const double dw = biatx[mm] * w[ll];
      const int32_t j = leftmk + mm;
      bcoef[j] += dw * y[ll];
      int32_t i = 1;
      // Only the diagonal and the bands on one side are summed: q[i][j] pairs B-spline j with j +
      // i - 1, as BchFac expects.
      for (int32_t jj = mm; jj <= k; ++jj, ++i)
        q[i][j] += biatx[jj] * dw;
    }
  }
  BchFac(q, k, n, diag);
  BchSlv(q, k, n, bcoef);
}

void BSplPP(const TDoubleArray& t, const TDoubleArray& bcoef, int32_t nCoef, int32_t k,
            TDoubleArray& breaks, TDoubleArrayArray& coef) {
  const int32_t n = nCoef;
  TDoubleArrayArray scrtch(k + 1, TDoubleArray(k + 1, 0.0)); // scrtch[j][i]: i-th coefficient
  TDoubleArray biatx(k + 1, 0.0);
  breaks.assign(2, 0.0);
  coef.assign(1, TDoubleArray());
  breaks[1] = t[k];
  int32_t lsofar = 0;
  for (int32_t left = k; left <= n; ++left) {
    if (t[left + 1] == t[left]) continue; // empty knot interval
    ++lsofar;
    breaks.push_back(0.0);
    breaks[lsofar + 1] = t[left + 1];
    coef.emplace_back(k + 1, 0.0);
    TDoubleArray& c = coef[lsofar];
    if (k == 1) {
      c[1] = bcoef[left];
      continue;
    }
    for (int32_t i = 1; i <= k; ++i)
      scrtch[1][i] = bcoef[left - k + i];
    // B-spline coefficients of the j-th derivative by differencing those of
    // the (j-1)-st.
    for (int32_t jp1 = 2; jp1 <= k; ++jp1) {
      const int32_t j = jp1 - 1;
      const int32_t kmj = k - j;
      for (int32_t i = 1; i <= kmj; ++i) {
        const double diff = t[left + i] - t[left + i - kmj];
        scrtch[jp1][i] = diff > 0 ? (scrtch[j][i + 1] - scrtch[j][i]) / diff * kmj : 0.0;
      }
    }
    // Values at t[left] of the B-splines of rising order, combined with the
    // derivative coefficients, give the derivatives of the spline there.
    BSplVB(t, 1, 1, t[left], left, biatx);
    // The highest derivative is constant on the piece, so its single coefficient is its value.
    // With k = 2, knots 0, 0, 1, 1 and coefficients 3, 5, the slope is 2 and the value at 0 is 3.
    c[k] = scrtch[k][1];
    for (int32_t jp1 = 2; jp1 <= k; ++jp1) {
      BSplVB(t, jp1, 2, t[left], left, biatx);
      const int32_t kmj = k + 1 - jp1;
      double sum = 0;
      for (int32_t i = 1; i <= jp1; ++i)
        sum += biatx[i] * scrtch[kmj][i];
      c[kmj] = sum;
    }
  }
  breaks.resize(lsofar + 2);
}

} // namespace LSQSpline
