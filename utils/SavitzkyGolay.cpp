/*
 * Solves the normal equations of the polynomial fit once, for a right-hand side that picks out the
 * wanted derivative, then evaluates the solution as a polynomial at each window offset to get the
 * weights.
 */
#include "utils/SavitzkyGolay.h"

#include <algorithm>

#include "utils/LUDecomp.h"

namespace SavitzkyGolay {

namespace {
double IntPower(double x, int32_t n) {
  double r = 1;
  for (int32_t i = 0; i < n; ++i)
    r *= x;
  return r;
}
} // namespace

TDoubleArray SmoothingCoefficients(int32_t nl, int32_t nr, int32_t ld, int32_t m) {
  if (nl < 0 || nr < 0 || ld < 0) return {};
  m = std::max(m, ld);
  // Too few points make the normal equations singular; rounding could hide
  // that behind a tiny pivot, so it is not left to the factorisation alone.
  if (static_cast<int64_t>(nl) + nr + 1 < static_cast<int64_t>(m) + 1) return {};
  const int32_t order = m + 1;
  std::vector<double> A(static_cast<size_t>(order) * order, 0.0);
  for (int32_t s = 0; s <= 2 * m; ++s) {
    double sum = s == 0 ? 1 : 0;
    for (int32_t k = 1; k <= nl; ++k)
      sum += IntPower(-k, s);
    for (int32_t k = 1; k <= nr; ++k)
      sum += IntPower(k, s);
    // Entries with row + column = s share one power sum. The bound keeps both indices within 0..m:
    // for m = 2 and s = 3, t takes -1 and 1 and fills (1,2) and (2,1).
    const int32_t mm = std::min(s, 2 * m - s);
    for (int32_t t = -mm; t <= mm; t += 2)
      A[(s + t) / 2 + order * ((s - t) / 2)] = sum;
  }
  std::vector<int32_t> ipiv(order);
  std::vector<double> b(order, 0.0);
  double fact = 1;
  for (int32_t i = 2; i <= ld; ++i)
    fact *= i;
  // The factorial turns a fitted coefficient into a derivative. With nl = nr = ld = m = 1 the
  // matrix is diag(3, 2), b becomes (0, 1/2) and the weights are -1/2, 0, 1/2.
  b[ld] = fact;
  if (LUDecomp::DGETRF(order, order, A.data(), order, ipiv.data()) != 0) return {};
  if (LUDecomp::DGETRS(LUDecomp::TTranspose::NoTranspose, order, 1, A.data(), order, ipiv.data(),
                       b.data(), order) != 0)
    return {};
  TDoubleArray c(static_cast<size_t>(nl) + nr + 1);
  for (int32_t k = -nl; k <= nr; ++k) {
    double sum = b[0];
    double fac = 1;
    for (int32_t j = 1; j <= m; ++j) {
      fac *= k;
      sum += b[j] * fac;
    }
    c[k + nl] = sum;
  }
  return c;
}

} // namespace SavitzkyGolay
