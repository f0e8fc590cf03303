/*
 * Improves model parameters by linearised least squares: the residuals and derivatives go into a
 * linear system that LAPACK solves, and the solution is added to the parameters. One call makes
 * one step, so a caller repeats it and watches the returned change. The misfit function evaluates
 * the same callback at index 0 and alters nothing.
 */
#include "utils/FuncFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "utils/LapackLSQ.h"

namespace FuncFit {

double FitOnce(const TFitFunction& F, TDoubleArray& p, const TDoubleArray& x,
               const TDoubleArray& y) {
  const int32_t n = ToInt32(int64_t(x.size())), k = ToInt32(int64_t(p.size()));
  if (y.size() < x.size()) RaiseRangeError();
  TColumnVector b(n);
  TMatrix A(n, k);
  for (int32_t i = 1; i <= n; ++i) {
    const double xi = x[size_t(i - 1)];
    b.SetValue(i, y[size_t(i - 1)] - F(0, p, xi));
    for (int32_t j = 1; j <= k; ++j)
      A.SetValue(i, j, F(j, p, xi));
  }
  // The column lengths have to be taken here, because DGELS overwrites A with its factors.
  std::vector<double> norms(static_cast<size_t>(k));
  for (int32_t j = 1; j <= k; ++j) {
    double sum = 0;
    for (int32_t i = 1; i <= n; ++i)
      sum += A.GetValue(i, j) * A.GetValue(i, j);
    norms[size_t(j - 1)] = std::sqrt(sum);
  }
  // A zero pivot of the QR factorisation (dgels' INFO > 0), or one that is zero
  // within rounding, would leave garbage in b reported as an ordinary step:
  // refuse it instead.
  int32_t bad = LapackLSQ::DGELS(A, b, 'N');
  if (bad == 0 && n >= k) {
    // Each pivot is compared with its own column's length, so a parameter's scale does not matter.
    // For n = 100 and k = 3, tol is about 2.2e-13.
    const double tol = 10 * std::max(n, k) * std::numeric_limits<double>::epsilon();
    for (int32_t j = 1; j <= k && bad == 0; ++j)
      if (std::fabs(A.GetValue(j, j)) <= tol * norms[size_t(j - 1)]) bad = j;
  }
  if (bad > 0)
    throw Exception(Format("FitOnce: parameter %d is not determined by the data (singular "
                           "derivative matrix)",
                           bad));
  double largest = 0;
  for (int32_t j = 1; j <= k; ++j) {
    const double d = b.GetValue(j);
    double& pj = p[size_t(j - 1)];
    // Uses the parameter before the step: p = 200, d = 1 gives 0.005; p = 0, d = 0.5 gives 0.5.
    largest = std::max(largest, std::fabs(d) / std::max({std::fabs(pj), 1.0, std::fabs(d)}));
    pj += d;
  }
  return largest;
}

double FitMaxErr(const TFitFunction& F, const TDoubleArray& p, const TDoubleArray& x,
                 const TDoubleArray& y) {
  if (y.size() < x.size()) RaiseRangeError();
  double worst = 0;
  for (size_t i = 0; i < x.size(); ++i)
    worst = std::max(worst, std::fabs(y[i] - F(0, p, x[i])));
  return worst;
}

} // namespace FuncFit
