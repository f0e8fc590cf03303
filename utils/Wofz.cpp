#include "utils/Wofz.h"

#include <cmath>
#include <vector>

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
void FaddeevaPoppeWijers(double xi, double yi, double& u, double& v) {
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

namespace {

// Away from the axes, in the box where the series, the Taylor branch and
// the shorter continued fractions above cost their most, w is summed from a
// Taylor polynomial about the nearest of a grid of centres: w' = -2zw +
// 2i/sqrt(pi) gives every derivative from w at the centre, so each centre
// needs one evaluation when the table is made. The steps are binary fractions, so centres
// and offsets are exact. Near the real axis Re w is far smaller than |w| out
// along it and an offset sum would lose it: that strip stays above.
constexpr int TaylorDegree = 16;
constexpr double TaylorYMin = 0.1, TaylorYMax = 4.4;

// w(x + iy), y >= 0, |z| >= 6, by the Laplace continued fraction in extended
// precision, with far more terms than it needs there. The derivative
// recurrence from w at a centre loses about the factor (2 |z| step)^k / k!
// of the centre's error, which far out would show in a double.
void LaplaceFraction(long double x, long double y, long double& u, long double& v) {
  long double rx = 0, ry = 0;
  for (int n = 80; n >= 0; --n) {
    const long double tx = y + (n + 1) * rx, ty = x - (n + 1) * ry;
    const long double c = 0.5L / (tx * tx + ty * ty);
    rx = c * tx;
    ry = c * ty;
  }
  constexpr long double Factor = 1.12837916709551257389615890312154517L; // 2 / sqrt(pi)
  u = Factor * rx;
  v = Factor * ry;
}

// Centres i * step, j * step for i in [i0, i0 + nx), j in [0, ny), and per
// centre the coefficients of offset^k, k = 0..TaylorDegree, real and
// imaginary parts side by side.
struct TTaylorGrid {
  double step, perUnit;
  int i0, nx, ny;
  std::vector<double> c;

  TTaylorGrid(double step_, int i0_, int nx_, int ny_)
      : step(step_), perUnit(1 / step_), i0(i0_), nx(nx_), ny(ny_),
        c(size_t(nx_) * size_t(ny_) * (TaylorDegree + 1) * 2) {
    constexpr long double TwoOverSqrtPi = 1.12837916709551257389615890312154517L;
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const long double x0 = (i0 + i) * step, y0 = j * step;
        long double pr, pi;
        if (x0 >= 6) {
          LaplaceFraction(x0, y0, pr, pi);
        } else {
          double u, v;
          FaddeevaPoppeWijers(double(x0), double(y0), u, v);
          pr = u;
          pi = v;
        }
        // c[k+1] = (-2 z0 c[k] - 2 c[k-1]) / (k + 1), c[1] = -2 z0 c[0] + 2i/sqrt(pi)
        long double cr = -2 * (x0 * pr - y0 * pi), ci = -2 * (x0 * pi + y0 * pr) + TwoOverSqrtPi;
        double* out = &c[(size_t(j) * size_t(nx) + size_t(i)) * (TaylorDegree + 1) * 2];
        out[0] = double(pr);
        out[1] = double(pi);
        out[2] = double(cr);
        out[3] = double(ci);
        for (int k = 1; k < TaylorDegree; ++k) {
          const long double nr = (-2 * (x0 * cr - y0 * ci) - 2 * pr) / (k + 1);
          const long double ni = (-2 * (x0 * ci + y0 * cr) - 2 * pi) / (k + 1);
          pr = cr;
          pi = ci;
          cr = nr;
          ci = ni;
          out[2 * (k + 1)] = double(cr);
          out[2 * (k + 1) + 1] = double(ci);
        }
      }
  }

  // w at x + iy (both >= 0, within the grid's reach).
  void Sum(double x, double y, double& u, double& v) const {
    const int i = int(x * perUnit + 0.5);
    const int j = int(y * perUnit + 0.5);
    const double dx = x - i * step, dy = y - j * step;
    const double* k = &c[(size_t(j) * size_t(nx) + size_t(i - i0)) * (TaylorDegree + 1) * 2];
    // P(d) = E(d^2) + d O(d^2): two Horner chains side by side.
    static_assert(TaylorDegree % 2 == 0);
    const double tr = dx * dx - dy * dy, ti = 2 * dx * dy;
    double er = k[2 * TaylorDegree], ei = k[2 * TaylorDegree + 1];
    double orr = k[2 * TaylorDegree - 2], oi = k[2 * TaylorDegree - 1];
    for (int m = TaylorDegree / 2 - 1; m >= 0; --m) {
      const double nr = er * tr - ei * ti + k[4 * m];
      ei = er * ti + ei * tr + k[4 * m + 1];
      er = nr;
      if (m < TaylorDegree / 2 - 1) {
        const double sr = orr * tr - oi * ti + k[4 * m + 2];
        oi = orr * ti + oi * tr + k[4 * m + 3];
        orr = sr;
      }
    }
    u = er + (dx * orr - dy * oi);
    v = ei + (dx * oi + dy * orr);
  }
};

// Inside |x| 6.3 a step of 1/8 (|offset| <= 0.0884): there the exp(-z^2)
// part of w makes the derivatives grow like (2z)^k. Beyond, to |x| 12.4,
// where w is close to i / (sqrt(pi) z) and smooth, a step of 1/4. With
// degree 16 the terms left out are below 1e-17 of w in both.
constexpr double InnerXMax = 6.3, OuterXMax = 12.4;

const TTaylorGrid& Inner() {
  static const TTaylorGrid grid(0.125, 0, 52, 37); // x0 to 6.375, y0 to 4.5
  return grid;
}
const TTaylorGrid& Outer() {
  static const TTaylorGrid grid(0.25, 25, 26, 19); // x0 6.25 to 12.5, y0 to 4.5
  return grid;
}

} // namespace

void Faddeeva(double xi, double yi, double& u, double& v) {
  const double xabs = std::fabs(xi);
  const double yabs = std::fabs(yi);
  if (!(yabs >= TaylorYMin && yabs <= TaylorYMax && xabs <= OuterXMax)) {
    FaddeevaPoppeWijers(xi, yi, u, v);
    return;
  }
  (xabs <= InnerXMax ? Inner() : Outer()).Sum(xabs, yabs, u, v);
  if (yi < 0.0) {
    const double xquad = xabs * xabs - yabs * yabs;
    const double yquad = 2 * xabs * yabs;
    const double w1 = 2 * std::exp(-xquad);
    u = w1 * std::cos(yquad) - u;
    v = -w1 * std::sin(yquad) - v;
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

void VoigtRow(double step, double L, double G, int64_t lo, int64_t hi, double* out) {
  const double y = L * SqrtLn2 / G;
  const bool row = L <= 1e14 * G && L > 1e-14 * G && y >= TaylorYMin && y <= TaylorYMax;
  // The real part of a centre's polynomial at the row's fixed imaginary
  // offset, as a real polynomial in the real offset: per centre
  // r[l] = sum over k >= l of C(k, l) dy^(k-l) Re(c[k] i^(k-l)).
  double r[TaylorDegree + 1];
  const TTaylorGrid* grid = nullptr;
  int centre = -1;
  double centreX = 0;
  for (int64_t i = lo; i < hi; ++i) {
    const double x = double(i) * step;
    const double a = row ? std::fabs(2 * SqrtLn2 * x / G) : 0.0;
    if (!row || !(a <= OuterXMax)) {
      out[i - lo] = Voigt(x, L, G);
      continue;
    }
    const TTaylorGrid& g = a <= InnerXMax ? Inner() : Outer();
    const int ic = int(a * g.perUnit + 0.5);
    if (&g != grid || ic != centre) {
      grid = &g;
      centre = ic;
      centreX = ic * g.step;
      const int j = int(y * g.perUnit + 0.5);
      const long double dy = y - j * g.step;
      const double* c =
          &g.c[(size_t(j) * size_t(g.nx) + size_t(ic - g.i0)) * (TaylorDegree + 1) * 2];
      for (int l = 0; l <= TaylorDegree; ++l) {
        long double sum = 0, binomial = 1, power = 1; // C(k, l), dy^(k-l)
        for (int k = l; k <= TaylorDegree; ++k) {
          long double re;
          switch ((k - l) & 3) { // Re(c i^m)
          case 0:
            re = c[2 * k];
            break;
          case 1:
            re = -c[2 * k + 1];
            break;
          case 2:
            re = -c[2 * k];
            break;
          default:
            re = c[2 * k + 1];
          }
          sum += binomial * power * re;
          binomial = binomial * (k + 1) / (k + 1 - l);
          power *= dy;
        }
        r[l] = double(sum);
      }
    }
    const double dx = a - centreX;
    double u = r[TaylorDegree];
    for (int l = TaylorDegree - 1; l >= 0; --l)
      u = u * dx + r[l];
    out[i - lo] = 2 * SqrtLn2Pi * u / G;
  }
}

} // namespace Wofz
