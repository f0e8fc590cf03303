/*
 * Computes erf by range: up to |x| = 2 it sums one series, from there to 6.25 it sums a series for
 * the complement, and beyond that it returns the sign alone. Clenshaw evaluates both tables, and
 * SpeSgn restores the sign in the two outer ranges, where the magnitude is worked out from |x|.
 */
#include "utils/SPEcopy.h"

#include <cmath>

namespace SPEcopy {

namespace {

// Chebyshev coefficients of erf(x)/x in x^2 - 2 for |x| <= 2.
constexpr double D[17] = {1.4831105640848037,
                          -0.301071073386595,
                          0.0689948306898316,
                          -0.0139162712647222,
                          0.0024207995224335,
                          -0.0003658639685849,
                          4.86209844323e-05,
                          -5.749256558e-06,
                          6.113243578e-07,
                          -5.89910153e-08,
                          5.2070091e-09,
                          -4.232976e-10,
                          3.18811e-11,
                          -2.2361e-12,
                          1.467e-13,
                          -9e-15,
                          5e-16};

// Chebyshev coefficients of the scaled erfc in 2 - 20/(|x| + 3) for 2 < |x| < 6.25.
constexpr double C[18] = {1.9449071068178803,
                          0.0420186582324414,
                          -0.0186866103976769,
                          0.0051281061839107,
                          -0.0010683107461726,
                          0.0001744737872522,
                          -2.15642065714e-05,
                          1.7282657974e-06,
                          -2.00479241e-08,
                          -1.64782105e-08,
                          2.0008475e-09,
                          2.57716e-11,
                          -3.06343e-11,
                          1.9158e-12,
                          3.703e-13,
                          -5.43e-14,
                          -4e-15,
                          1.2e-15};

// Clenshaw recurrence; returns b1 - b3.
template <int N> inline double Clenshaw(const double (&c)[N], double t) {
  // t is twice the usual Chebyshev argument, so it runs within -2..2 and the recurrence multiplies
  // by t, not 2t. The result is twice the sum with c[0] halved: two coefficients give c[0] + t *
  // c[1]. Both callers therefore divide by 2.
  double b2 = 0, b1 = c[N - 1], b0 = 0;
  double b3 = 0;
  for (int k = N - 2; k >= 0; --k) {
    b0 = t * b1 - b2 + c[k];
    b3 = b2;
    b2 = b1;
    b1 = b0;
  }
  return b1 - b3;
}

} // namespace

int32_t SpeSgn(double x) {
  if (x < 0) return -1;
  if (x == 0) return 0;
  return 1;
}

double SpeErf(double x) {
  const double ax = std::fabs(x);
  if (ax <= 2) return x * Clenshaw(D, x * x - 2) / 2;
  if (ax < 6.25) {
    const double erfc =
        std::exp(-x * x) / (2 * ax) * Clenshaw(C, 2 - 20 / (ax + 3)) * 0.5641895835477563;
    return SpeSgn(x) * (1 - erfc);
  }
  // At 6.25 the complement is already below 1e-17, less than half the spacing of doubles next to
  // 1, so 1 - erfc would round to 1 anyway.
  return SpeSgn(x);
}

} // namespace SPEcopy
