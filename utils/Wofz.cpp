#include "utils/Wofz.h"

#include <cmath>

namespace Wofz {

namespace {

// Reciprocals for the power series, so its loop needs no division: at most
// 6 + 72 * 0.292 = 27 terms (1/i) and odd denominators up to 2 * 27 + 1.
constexpr int MaxSeriesTerms = 28;
struct SeriesTables {
  double inv[MaxSeriesTerms + 1];
  double invOdd[MaxSeriesTerms + 1]; // 1 / (2k + 1)
  constexpr SeriesTables() : inv(), invOdd() {
    inv[0] = 0;
    for (int i = 1; i <= MaxSeriesTerms; ++i)
      inv[i] = 1.0 / i;
    for (int k = 0; k <= MaxSeriesTerms; ++k)
      invOdd[k] = 1.0 / (2 * k + 1);
  }
};
constexpr SeriesTables Tables;

} // namespace

// Poppe and Wijers' algorithm: power series near the origin, Laplace
// continued fraction far out, and between them a truncated Taylor expansion
// whose derivatives come from the continued fraction. The term counts give
// full double accuracy in each region.
void Faddeeva(double xi, double yi, double& u, double& v) {
  const double xabs = std::fabs(xi);
  const double yabs = std::fabs(yi);
  const double X = xabs / 6.3;
  const double Y = yabs / 4.4;
  double qrho = X * X + Y * Y;
  const double xquad = xabs * xabs - yabs * yabs;
  const double yquad = 2 * xabs * yabs;
  const bool series = qrho < 0.085264;
  double u2 = 0, v2 = 0;

  if (series) {
    qrho = (1 - 0.85 * Y) * std::sqrt(qrho);
    const int n = static_cast<int>(std::lround(6 + 72 * qrho));
    double xsum = Tables.invOdd[n];
    double ysum = 0.0;
    for (int i = n; i >= 1; --i) {
      const double r = Tables.inv[i];
      const double xaux = (xsum * xquad - ysum * yquad) * r;
      ysum = (xsum * yquad + ysum * xquad) * r;
      xsum = xaux + Tables.invOdd[i - 1];
    }
    const double u1 = -Factor * (xsum * yabs + ysum * xabs) + 1.0;
    const double v1 = Factor * (xsum * xabs - ysum * yabs);
    const double daux = std::exp(-xquad);
    u2 = daux * std::cos(yquad);
    v2 = -daux * std::sin(yquad);
    u = u1 * u2 - v1 * v2;
    v = u1 * v2 + v1 * u2;
  } else {
    double h = 0, h2 = 0;
    int kapn = 0, nu;
    if (qrho > 1.0) {
      qrho = std::sqrt(qrho);
      nu = static_cast<int>(std::lround(3 + 1442 / (26 * qrho + 77)));
    } else {
      qrho = (1 - Y) * std::sqrt(1 - qrho);
      h = 1.88 * qrho;
      h2 = 2 * h;
      kapn = static_cast<int>(std::lround(7 + 34 * qrho));
      nu = static_cast<int>(std::lround(16 + 26 * qrho));
    }
    const bool taylor = h > 0.0;
    double qlambda = taylor ? std::pow(h2, kapn) : 0.0;
    double rx = 0, ry = 0, sx = 0, sy = 0;
    for (int n = nu; n >= 0; --n) {
      const int np1 = n + 1;
      double tx = yabs + h + np1 * rx;
      const double ty = xabs - np1 * ry;
      const double c = 0.5 / (tx * tx + ty * ty);
      rx = c * tx;
      ry = c * ty;
      if (taylor && n <= kapn) {
        tx = qlambda + sx;
        sx = rx * tx - ry * sy;
        sy = ry * tx + rx * sy;
        qlambda /= h2;
      }
    }
    if (taylor) {
      u = Factor * sx;
      v = Factor * sy;
    } else {
      u = Factor * rx;
      v = Factor * ry;
    }
  }
  // On the real axis Re w(x) = exp(-x^2) exactly.
  if (yabs == 0.0) u = std::exp(-xabs * xabs);

  if (yi < 0.0) {
    // w(z) = 2 exp(-z^2) - w(-z); the series branch already holds exp(-z^2).
    if (series) {
      u2 *= 2;
      v2 *= 2;
    } else {
      const double w1 = 2 * std::exp(-xquad);
      u2 = w1 * std::cos(yquad);
      v2 = -w1 * std::sin(yquad);
    }
    u = u2 - u;
    v = v2 - v;
    if (xi > 0.0) v = -v;
  } else if (xi < 0.0) {
    v = -v;
  }
}

double Voigt(double x, double L, double G) {
  if (L > 1e14 * G) {
    const double hw = 0.5 * L;
    return (L / (2 * M_PI)) / (x * x + hw * hw);
  }
  const double a = 2 * SqrtLn2 * x / G;
  double u;
  if (L > 1e-14 * G) {
    double v;
    Faddeeva(a, L * SqrtLn2 / G, u, v);
  } else {
    u = std::exp(-a * a);
  }
  return 2 * SqrtLn2Pi * u / G;
}

} // namespace Wofz
