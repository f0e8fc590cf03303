// Faddeeva, Voigt, erf and the refraction routines against closed forms,
// identities and GSL as an independent reference.
#include <gsl/gsl_sf_dawson.h>
#include <gsl/gsl_sf_erf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "utils/AirVac.h"
#include "utils/SPEcopy.h"
#include "utils/Wofz.h"

namespace {

constexpr double Pi = std::numbers::pi;
const double Ln2 = std::log(2.0);

double RelErr(double a, double b) {
  return std::fabs(a - b) / std::max(std::fabs(b), 1e-300);
}

// Re and Im of w(x + iy), y > 0, from the defining integrals
//   Re w = (y/pi) Int exp(-t^2) / ((x-t)^2 + y^2) dt
//   Im w = (1/pi) Int (x-t) exp(-t^2) / ((x-t)^2 + y^2) dt
// by composite Simpson; a second algorithm for points off the axes.
void WByQuadrature(double x, double y, double& u, double& v) {
  const int n = 40000;
  const double a = -9, b = 9, h = (b - a) / n;
  double su = 0, sv = 0;
  for (int i = 0; i <= n; ++i) {
    const double t = a + i * h;
    const double wgt = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
    const double d = (x - t) * (x - t) + y * y;
    const double g = std::exp(-t * t);
    su += wgt * g / d;
    sv += wgt * (x - t) * g / d;
  }
  u = y / Pi * su * h / 3;
  v = 1 / Pi * sv * h / 3;
}

} // namespace

TEST(Faddeeva, ImaginaryAxisIsScaledErfc) {
  // w(iy) = exp(y^2) erfc(y), real; covers the series, Taylor and continued-
  // fraction regions, and negative y (the reflection into the lower half).
  for (double y : {1e-8, 0.01, 0.3, 1.0, 1.28, 2.0, 3.5, 4.0, 6.0, 10.0, 30.0, 200.0, -0.2, -1.0,
                   -2.5, -5.0}) {
    double u, v;
    Wofz::Faddeeva(0, y, u, v);
    // Far out exp(y^2) erfc(y) loses digits in the exponent; its asymptotic
    // series is exact to double precision there.
    double expect = std::exp(y * y + gsl_sf_log_erfc(y));
    if (y > 25) {
      double sum = 0, term = 1;
      for (int n = 0; n < 12; ++n) {
        sum += term;
        term *= -(2 * n + 1) / (2 * y * y);
      }
      expect = sum / (std::sqrt(Pi) * y);
    }
    SCOPED_TRACE(y);
    EXPECT_LT(RelErr(u, expect), 2e-13);
    EXPECT_LT(std::fabs(v), 1e-300 + 1e-15 * std::fabs(u));
  }
}

TEST(Faddeeva, RealAxisIsGaussianAndDawson) {
  for (double x :
       {1e-6, 0.1, 0.5, 1.0, 1.5, 1.8, 2.5, 4.0, 6.0, 7.0, 10.0, 50.0, 1e3, -0.7, -3.0, -12.0}) {
    double u, v;
    Wofz::Faddeeva(x, 0, u, v);
    SCOPED_TRACE(x);
    EXPECT_EQ(u, std::exp(-x * x));
    const double dawson = 2 / std::sqrt(Pi) * gsl_sf_dawson(x);
    EXPECT_LT(RelErr(v, dawson), 2e-13);
  }
}

TEST(Faddeeva, GeneralPointsAgreeWithTheDefiningIntegral) {
  // Points in the series region (q < 0.085), the Taylor region and the
  // continued fraction, in all quadrants through w(-conj z) = conj w(z).
  const double pts[][2] = {{0.5, 0.3}, {1.2, 0.4}, {2.0, 1.0}, {3.0, 0.5}, {4.5, 2.0},
                           {0.2, 2.5}, {6.0, 3.0}, {9.0, 0.8}, {1.0, 4.0}, {0.05, 0.5}};
  for (auto& p : pts) {
    double u0, v0;
    WByQuadrature(p[0], p[1], u0, v0);
    double u, v;
    Wofz::Faddeeva(p[0], p[1], u, v);
    SCOPED_TRACE(testing::Message() << p[0] << "+i" << p[1]);
    EXPECT_NEAR(u, u0, 1e-10 * std::fabs(u0) + 1e-13);
    EXPECT_NEAR(v, v0, 1e-10 * std::fabs(v0) + 1e-13);
    Wofz::Faddeeva(-p[0], p[1], u, v);
    EXPECT_NEAR(u, u0, 1e-10 * std::fabs(u0) + 1e-13);
    EXPECT_NEAR(v, -v0, 1e-10 * std::fabs(v0) + 1e-13);
    // Lower half plane: w(z) = 2 exp(-z^2) - w(-z), checked for z = x - iy.
    const double x = p[0], y = -p[1];
    const double er = std::exp(-(x * x - y * y)), ang = -2 * x * y;
    Wofz::Faddeeva(x, y, u, v);
    EXPECT_NEAR(u, 2 * er * std::cos(ang) - u0, 1e-10 * (std::fabs(u) + 1));
    EXPECT_NEAR(v, 2 * er * std::sin(ang) + v0, 1e-10 * (std::fabs(v) + 1));
  }
}

// The fast sum against Poppe and Wijers' algorithm alone, on a grid over
// every quadrant that crosses the edges of the regions the fast sum takes
// (|x| 6.3 and 12.4, |y| 0.1 and 4.4), runs close along the axes, and
// reaches the asymptotic region far out. In the upper half plane w and its real part
// (the Voigt profile) agree to 1e-13 relative; below the real axis w comes
// from 2 exp(-z^2) - w(-z) and vanishes at zeros near which no sum keeps a
// relative error, so the error there is taken relative to those terms.
TEST(Faddeeva, FastSumAgreesWithPoppeWijers) {
  std::vector<double> xs, ys;
  for (double x = 0; x <= 13.5; x += 0.0173)
    xs.push_back(x);
  for (double x : {6.2999, 6.3, 6.3001, 12.3999, 12.4, 12.4001, 30.0, 1e3, 1e6})
    xs.push_back(x);
  for (double y = 0; y <= 6; y += 0.0191)
    ys.push_back(y);
  for (double y : {1e-300, 1e-12, 0.0999, 0.1, 0.1001, 4.3999, 4.4, 4.4001, 30.0, 1e3, 1e6})
    ys.push_back(y);
  double worstW = 0, worstU = 0, worstLower = 0;
  for (double ax : xs)
    for (double ay : ys)
      for (double sx : {1.0, -1.0})
        for (double sy : {1.0, -1.0}) {
          const double x = sx * ax, y = sy * ay;
          double u, v, u0, v0;
          Wofz::Faddeeva(x, y, u, v);
          Wofz::FaddeevaPoppeWijers(x, y, u0, v0);
          const double err = std::hypot(u - u0, v - v0);
          if (y >= 0) {
            worstW = std::max(worstW, err / std::hypot(u0, v0));
            worstU = std::max(worstU, RelErr(u, u0));
          } else {
            const double terms = std::max(std::hypot(u0, v0), 2 * std::exp(-(x * x - y * y)));
            worstLower = std::max(worstLower, err / terms);
          }
        }
  EXPECT_LT(worstW, 1e-13);
  EXPECT_LT(worstU, 1e-13);
  EXPECT_LT(worstLower, 1e-13);
}

// A row of the profile made at once against the profile point by point:
// rows that stay in the inner grid of centres, cross into the outer one and
// out beyond it, rows whose imaginary part lies at the edges of the fast
// sums or outside them (then the points are the profile's own), and pure
// Gaussian and Lorentzian rows.
TEST(Voigt, RowAgreesWithThePointByPointProfile) {
  struct TCase {
    double step, L, G;
  };
  const TCase cases[] = {
      {1e-5, 0.2, 0.2},    {2e-5, 2.0, 2.0}, {1e-4, 3.0, 0.6},  {1e-5, 0.0999, 0.83255},
      {1e-5, 0.1, 0.8326}, {3e-5, 5.29, 1},  {1e-5, 0.02, 0.2}, {1e-3, 14, 6},
      {1e-4, 0, 1},        {1e-4, 1, 0},     {1e-4, 1e-20, 1},  {1e-4, 1, 1e-20},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "L " << c.L << " G " << c.G);
    const int64_t lo = 17, hi = 120000;
    std::vector<double> row(size_t(hi - lo));
    Wofz::VoigtRow(c.step, c.L, c.G, lo, hi, row.data());
    for (int64_t i = lo; i < hi; ++i) {
      const double want = Wofz::Voigt(double(i) * c.step, c.L, c.G);
      ASSERT_NEAR(row[size_t(i - lo)], want, 1e-13 * want) << i;
    }
  }
}

TEST(Voigt, LorentzianAndGaussianLimits) {
  const double L = 0.3, G = 0.2;
  EXPECT_NEAR(Wofz::Voigt(0, L, 0), 2 / (Pi * L), 1e-14);
  EXPECT_NEAR(Wofz::Voigt(0, 0, G), 2 * std::sqrt(Ln2 / Pi) / G, 1e-14);
  for (double x : {0.0, 0.05, 0.2, 1.0}) {
    const double lor = (L / (2 * Pi)) / (x * x + L * L / 4);
    const double gau = 2 * std::sqrt(Ln2 / Pi) / G * std::exp(-4 * Ln2 * x * x / (G * G));
    EXPECT_NEAR(Wofz::Voigt(x, L, 0), lor, 1e-14 * lor);
    // exp(-69) at x = 1 magnifies the rounding of the exponent.
    EXPECT_NEAR(Wofz::Voigt(x, 0, G), gau, 1e-13 * gau);
    // The branch thresholds: 1e-15 G is a pure Gaussian, 1e15 G a pure Lorentzian.
    EXPECT_NEAR(Wofz::Voigt(x, 1e-15 * G, G), gau, 1e-13 * gau);
    EXPECT_NEAR(Wofz::Voigt(x, L, 1e-15 * L), lor, 1e-14 * lor);
  }
  // Half-maximum points of the two limits.
  EXPECT_NEAR(Wofz::Voigt(L / 2, L, 0) / Wofz::Voigt(0, L, 0), 0.5, 1e-14);
  EXPECT_NEAR(Wofz::Voigt(G / 2, 0, G) / Wofz::Voigt(0, 0, G), 0.5, 1e-14);
}

TEST(Voigt, AreaIsOne) {
  // The Lorentzian wings fall as 1/x^2: integrate to +-R and add the tail
  // 2 * (L / 2pi) / R analytically.
  for (auto [L, G] : {std::pair{1.0, 1.0}, {0.1, 2.0}, {3.0, 0.2}, {0.0, 1.0}, {0.5, 0.0}}) {
    const double R = 2000;
    const int n = 400000;
    const double h = 2 * R / n;
    double s = 0;
    for (int i = 0; i <= n; ++i) {
      const double wgt = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
      s += wgt * Wofz::Voigt(-R + i * h, L, G);
    }
    const double area = s * h / 3 + 2 * (L / (2 * Pi)) / R;
    SCOPED_TRACE(testing::Message() << "L=" << L << " G=" << G);
    EXPECT_NEAR(area, 1, 1e-6);
  }
}

TEST(Voigt, MatchesConvolutionOfGaussianAndLorentzian) {
  const double L = 0.7, G = 1.1;
  for (double x : {0.0, 0.4, 1.3, 3.0}) {
    // Int Gauss(t) Lorentz(x - t) dt by Simpson over +-12 Gaussian widths.
    const int n = 40000;
    const double a = -12 * G, h = 24 * G / n;
    double s = 0;
    for (int i = 0; i <= n; ++i) {
      const double t = a + i * h, wgt = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
      const double gau = 2 * std::sqrt(Ln2 / Pi) / G * std::exp(-4 * Ln2 * t * t / (G * G));
      const double lor = (L / (2 * Pi)) / ((x - t) * (x - t) + L * L / 4);
      s += wgt * gau * lor;
    }
    EXPECT_NEAR(Wofz::Voigt(x, L, G), s * h / 3, 1e-11);
  }
}

TEST(SpeErf, MatchesStdErf) {
  EXPECT_EQ(SPEcopy::SpeErf(0), 0);
  EXPECT_EQ(SPEcopy::SpeErf(-7), -1);
  EXPECT_EQ(SPEcopy::SpeErf(7), 1);
  double worst = 0;
  for (int i = -7000; i <= 7000; ++i) {
    const double x = i * 1e-3 + 1.7e-5; // off the grid of the branch points too
    const double e = std::erf(x);
    worst = std::max(worst, std::fabs(SPEcopy::SpeErf(x) - e) / std::max(std::fabs(e), 1e-300));
  }
  EXPECT_LT(worst, 1e-14);
  // Both sides of the change of series at |x| = 2.
  for (double x : {2.0, std::nextafter(2.0, 3.0), -2.0, std::nextafter(-2.0, -3.0), 6.2499})
    EXPECT_NEAR(SPEcopy::SpeErf(x), std::erf(x), 4e-16) << x;
}

TEST(SpeErf, Sign) {
  EXPECT_EQ(SPEcopy::SpeSgn(-0.1), -1);
  EXPECT_EQ(SPEcopy::SpeSgn(0.0), 0);
  EXPECT_EQ(SPEcopy::SpeSgn(-0.0), 0);
  EXPECT_EQ(SPEcopy::SpeSgn(3), 1);
  EXPECT_EQ(SPEcopy::SpeSgn(std::nan("")), 1);
}

TEST(AirVac, ConversionsAndClamps) {
  EXPECT_NEAR(AirVac::Vac(500), 19994.4224, 5e-5);
  EXPECT_NEAR(AirVac::Air(AirVac::Vac(500)), 500, 1e-9);
  EXPECT_NEAR(AirVac::Refrac(20000), 1.0002790, 1e-7);
  for (double lambda : {200.0, 632.8, 2000.0}) {
    const double s = AirVac::Vac(lambda);
    // sigma_vac * n(sigma_vac) = 1e7 / lambda_air is the defining relation.
    EXPECT_NEAR(s * AirVac::Refrac(s), 1e7 / lambda, 1e-10 * s);
  }
  EXPECT_EQ(AirVac::NmCm1(0), 1e20);
  EXPECT_EQ(AirVac::NmCm1(-1e-15), -1e20);
  EXPECT_EQ(AirVac::NmCm1(500), 20000);
  EXPECT_EQ(AirVac::Air(0), 1e20);
  EXPECT_EQ(AirVac::Vac(-1e-14), -1e20);
  // Crystalline quartz, ordinary ray: 1.5443 at the sodium D line, 1.5427 at 632.8 nm.
  EXPECT_NEAR(AirVac::NQuartz(589.3), 1.5443, 2e-4);
  EXPECT_NEAR(AirVac::NQuartz(632.8), 1.5427, 2e-4);
}
