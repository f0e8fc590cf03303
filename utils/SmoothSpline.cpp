#include "utils/SmoothSpline.h"

#include <cmath>

#include "utils/RunTime.h"

namespace SmoothSpline {

void SetupQ(const TDoubleArray& x, const TDoubleArray& dx, const TDoubleArray& y, int32_t n,
            TDoubleArrayArray& v, TDoubleArray& qty) {
  const int32_t npm1 = n - 1;
  v[4][1] = x[2] - x[1];
  for (int32_t i = 2; i <= npm1; ++i) {
    v[4][i] = x[i + 1] - x[i];
    v[1][i] = dx[i - 1] / v[4][i - 1];
    v[2][i] = -dx[i] / v[4][i] - dx[i] / v[4][i - 1];
    v[3][i] = dx[i + 1] / v[4][i];
  }
  v[1][n] = 0;
  for (int32_t i = 2; i <= npm1; ++i)
    v[5][i] = v[1][i] * v[1][i] + v[2][i] * v[2][i] + v[3][i] * v[3][i];
  for (int32_t i = 3; i <= npm1; ++i)
    v[6][i - 1] = v[2][i - 1] * v[1][i] + v[3][i - 1] * v[2][i];
  v[6][npm1] = 0;
  for (int32_t i = 4; i <= npm1; ++i)
    v[7][i - 2] = v[3][i - 2] * v[1][i];
  v[7][npm1 - 1] = 0;
  v[7][npm1] = 0;

  double prev = (y[2] - y[1]) / v[4][1];
  for (int32_t i = 2; i <= npm1; ++i) {
    double diff = (y[i + 1] - y[i]) / v[4][i];
    qty[i] = diff - prev;
    prev = diff;
  }
}

void Chol1D(double wq, double wr, TDoubleArrayArray& v, const TDoubleArray& qty, int32_t n,
            TDoubleArray& u, TDoubleArray& qu) {
  const int32_t npm1 = n - 1;
  const double twowr = 2 * wr;
  for (int32_t i = 2; i <= npm1; ++i) {
    v[1][i] = wq * v[5][i] + twowr * (v[4][i - 1] + v[4][i]);
    v[2][i] = wq * v[6][i] + wr * v[4][i];
    v[3][i] = wq * v[7][i];
  }
  const int32_t npm2 = n - 2;
  if (npm2 < 2) {
    u[1] = 0;
    u[2] = qty[2] / v[1][2];
    u[3] = 0;
  } else {
    // Factorisation of the symmetric five-band matrix.
    for (int32_t i = 2; i <= npm2; ++i) {
      double ratio = v[2][i] / v[1][i];
      v[1][i + 1] -= ratio * v[2][i];
      v[2][i + 1] -= ratio * v[3][i];
      v[2][i] = ratio;
      ratio = v[3][i] / v[1][i];
      v[1][i + 2] -= ratio * v[3][i];
      v[3][i] = ratio;
    }
    // Forward substitution.
    u[1] = 0;
    v[3][1] = 0;
    u[2] = qty[2];
    for (int32_t i = 2; i <= npm2; ++i)
      u[i + 1] = qty[i + 1] - v[2][i] * u[i] - v[3][i - 1] * u[i - 1];
    // Back substitution.
    u[n] = 0;
    u[npm1] = u[npm1] / v[1][npm1];
    for (int32_t i = npm2; i > 1; --i)
      u[i] = u[i] / v[1][i] - u[i + 1] * v[2][i] - v[3][i] * u[i + 2];
  }
  // qu = Q u.
  double prev = 0;
  for (int32_t i = 2; i <= n; ++i) {
    qu[i] = (u[i] - u[i - 1]) / v[4][i - 1];
    qu[i - 1] = qu[i] - prev;
    prev = qu[i];
  }
  qu[n] = -qu[n];
}

double Smooth(const TDoubleArray& x, const TDoubleArray& y, const TDoubleArray& dy, double S,
              TDoubleArrayArray& a) {
  const int32_t n = static_cast<int32_t>(x.size()) - 1;
  if (n < 3)
    throw Exception(Format(
        "SmoothSpline.Smooth: a smoothing spline needs at least 3 points, not %d", n < 0 ? 0 : n));
  if (static_cast<int32_t>(y.size()) - 1 < n || static_cast<int32_t>(dy.size()) - 1 < n)
    RaiseRangeError();
  // Equal (or unordered, or NaN) abscissae would divide by a zero interval
  // and leave a spline of NaNs.
  for (int32_t i = 1; i < n; ++i)
    if (!(x[i] < x[i + 1]))
      throw Exception(Format("SmoothSpline.Smooth: the abscissae must increase strictly "
                             "(x[%d] = %g, x[%d] = %g)",
                             i, x[i], i + 1, x[i + 1]));

  a.assign(5, TDoubleArray(n + 1, 0.0));
  TDoubleArrayArray v(8, TDoubleArray(n + 1, 0.0));
  TDoubleArray& qu = a[1];
  TDoubleArray& u = a[3];
  TDoubleArray& qty = a[4];
  SetupQ(x, dy, y, n, v, qty);

  auto misfit = [&](double scale) {
    double sf = 0;
    for (int32_t i = 1; i <= n; ++i)
      sf += (qu[i] * dy[i]) * (qu[i] * dy[i]);
    return sf * scale;
  };

  // The spline is (wq, wr) = (6(1-p), p) scaled by 1 + q, with p = q/(1+q):
  // (6, q) while smoothing, (0, 1) when interpolating. Every quantity then
  // scales as a power of the units of x, y and dy, so rescaling the data
  // rescales the curve without loss, however large q becomes.
  double wq, wr, sfq;
  if (!(S > 0)) {
    wq = 0;
    wr = 1;
    Chol1D(wq, wr, v, qty, n, u, qu);
    sfq = 0;
  } else {
    wq = 6;
    wr = 0;
    Chol1D(wq, wr, v, qty, n, u, qu);
    sfq = misfit(36);
    if (sfq > S) {
      // Secant iteration on 1/sqrt(sf(q/(1+q))) - 1/sqrt(S), started by a
      // Newton step at q = 0.
      double utru = 0;
      for (int32_t i = 2; i <= n; ++i)
        utru += v[4][i - 1] * (u[i - 1] * (u[i - 1] + u[i]) + u[i] * u[i]);
      const double ooss = 1 / std::sqrt(S);
      double oosf = 1 / std::sqrt(sfq);
      double q = -(oosf - ooss) * sfq / (6 * utru * oosf);
      double prevq = 0;
      double prevsf = oosf;
      for (int iter = 0;; ++iter) {
        Chol1D(6, q, v, qty, n, u, qu);
        sfq = misfit(36);
        if (std::fabs(sfq - S) <= 0.01 * S) break;
        // The secant iteration converges in a few steps on any sound data;
        // uncertainties of 0 or non-finite values would make it run forever.
        if (!std::isfinite(sfq) || iter >= 500)
          throw Exception("SmoothSpline.Smooth: no smoothing parameter gives the requested misfit");
        oosf = 1 / std::sqrt(sfq);
        double change = (q - prevq) / (oosf - prevsf) * (oosf - ooss);
        prevq = q;
        q -= change;
        prevsf = oosf;
      }
      wr = q;
    }
  }

  for (int32_t i = 1; i <= n; ++i)
    a[1][i] = y[i] - wq * dy[i] * dy[i] * a[1][i];
  const double sixwr = 6 * wr;
  for (int32_t i = 1; i <= n; ++i)
    a[3][i] *= sixwr;
  for (int32_t i = 1; i < n; ++i) {
    const double h = v[4][i];
    a[4][i] = (a[3][i + 1] - a[3][i]) / h;
    a[2][i] = (a[1][i + 1] - a[1][i]) / h - (a[3][i] + a[4][i] / 3 * h) / 2 * h;
  }
  // The last point starts no piece; give it the derivatives at the right end
  // of the last piece rather than left-over work values.
  const double h = v[4][n - 1];
  a[2][n] = a[2][n - 1] + (a[3][n - 1] + a[4][n - 1] / 2 * h) * h;
  a[4][n] = a[4][n - 1];
  return sfq;
}

} // namespace SmoothSpline
