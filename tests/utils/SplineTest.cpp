// Smoothing and least-squares splines against a natural cubic spline from
// GSL, the straight-line and cubic least-squares fits, and the optimality
// condition of the smoothing spline.
#include <gsl/gsl_interp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>

#include "utils/LSQSpline.h"
#include "utils/LapackLSQ.h"
#include "utils/PiecewisePoly.h"
#include "utils/SmoothSpline.h"
#include "utils/SplineControl.h"
#include "utils/Vector.h"

namespace {

// 1-based arrays (element 0 ignored) of noisy samples of a smooth curve.
struct Data {
  TDoubleArray x{0}, y{0}, dy{0};
  int n() const { return static_cast<int>(x.size()) - 1; }
};

Data Samples(int n) {
  Data d;
  for (int i = 1; i <= n; ++i) {
    const double x = 0.3 * i + 0.05 * std::sin(7.0 * i); // uneven spacing
    d.x.push_back(x);
    d.y.push_back(std::sin(x) + 0.1 * std::cos(13.0 * i)); // deterministic "noise"
    d.dy.push_back(0.05 + 0.02 * (i % 3));
  }
  return d;
}

TPiecewisePolynomial FromSmooth(const Data& d, const TDoubleArrayArray& a) {
  TPiecewisePolynomial pp;
  for (int i = 1; i <= d.n(); ++i) {
    pp.Knots.push_back(d.x[i]);
    pp.Coefficients.push_back({a[1][i], a[2][i], a[3][i], a[4][i]});
  }
  return pp;
}

double Misfit(const Data& d, const TPiecewisePolynomial& pp) {
  double sf = 0;
  for (int i = 1; i <= d.n(); ++i) {
    const double r = (d.y[i] - pp.Value(d.x[i], 0)) / d.dy[i];
    sf += r * r;
  }
  return sf;
}

} // namespace

TEST(SmoothSpline, InterpolatesLikeNaturalCubicSpline) {
  const Data d = Samples(12);
  TDoubleArrayArray a;
  EXPECT_EQ(SmoothSpline::Smooth(d.x, d.y, d.dy, 0, a), 0);
  for (int i = 1; i <= d.n(); ++i)
    EXPECT_EQ(a[1][i], d.y[i]) << i;
  const TPiecewisePolynomial pp = FromSmooth(d, a);

  gsl_interp* ref = gsl_interp_alloc(gsl_interp_cspline, d.n());
  gsl_interp_accel* acc = gsl_interp_accel_alloc();
  ASSERT_EQ(gsl_interp_init(ref, d.x.data() + 1, d.y.data() + 1, d.n()), 0);
  for (double x = d.x[1]; x <= d.x[d.n()]; x += 0.037) {
    const double* xa = d.x.data() + 1;
    const double* ya = d.y.data() + 1;
    EXPECT_NEAR(pp.Value(x, 0), gsl_interp_eval(ref, xa, ya, x, acc), 1e-12) << x;
    EXPECT_NEAR(pp.Value(x, 1), gsl_interp_eval_deriv(ref, xa, ya, x, acc), 1e-10) << x;
    EXPECT_NEAR(pp.Value(x, 2), gsl_interp_eval_deriv2(ref, xa, ya, x, acc), 1e-9) << x;
  }
  gsl_interp_accel_free(acc);
  gsl_interp_free(ref);
  // Natural ends.
  EXPECT_NEAR(pp.Value(d.x[1], 2), 0, 1e-12);
  EXPECT_NEAR(pp.Value(d.x[d.n()], 2), 0, 1e-10);
}

TEST(SmoothSpline, LargeBoundGivesWeightedStraightLine) {
  const Data d = Samples(9);
  // Weighted least-squares line by its normal equations.
  double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int i = 1; i <= d.n(); ++i) {
    const double w = 1 / (d.dy[i] * d.dy[i]);
    sw += w, sx += w * d.x[i], sy += w * d.y[i];
    sxx += w * d.x[i] * d.x[i], sxy += w * d.x[i] * d.y[i];
  }
  const double slope = (sw * sxy - sx * sy) / (sw * sxx - sx * sx);
  const double icpt = (sy - slope * sx) / sw;
  double chi2 = 0;
  for (int i = 1; i <= d.n(); ++i) {
    const double r = (d.y[i] - icpt - slope * d.x[i]) / d.dy[i];
    chi2 += r * r;
  }

  TDoubleArrayArray a;
  const double sf = SmoothSpline::Smooth(d.x, d.y, d.dy, chi2 * 1.5, a);
  EXPECT_NEAR(sf, chi2, 1e-9 * chi2);
  const TPiecewisePolynomial pp = FromSmooth(d, a);
  for (double x : {0.1, 1.0, 2.0, 3.3}) {
    EXPECT_NEAR(pp.Value(x, 0), icpt + slope * x, 1e-10) << x;
    EXPECT_NEAR(pp.Value(x, 2), 0, 1e-12) << x;
    EXPECT_NEAR(pp.Value(x, 3), 0, 1e-12) << x;
  }
}

TEST(SmoothSpline, MisfitBoundAndOptimality) {
  const Data d = Samples(15);
  TDoubleArrayArray a;
  const double S = 15;
  const double sf = SmoothSpline::Smooth(d.x, d.y, d.dy, S, a);
  EXPECT_LE(std::fabs(sf - S), 0.01 * S);
  const TPiecewisePolynomial pp = FromSmooth(d, a);
  EXPECT_NEAR(Misfit(d, pp), sf, 1e-9 * sf);
  // The minimiser of roughness at a given misfit has jumps of the third
  // derivative proportional to the weighted residuals: jump_i * dy_i^2 /
  // (y_i - s(x_i)) is one constant over all points (the ends included, with
  // zero third derivative outside).
  const int n = d.n();
  double ratio0 = 0;
  for (int i = 1; i <= n; ++i) {
    const double right = i < n ? a[4][i] : 0;
    const double left = i > 1 ? a[4][i - 1] : 0;
    const double res = d.y[i] - a[1][i];
    const double ratio = (right - left) * d.dy[i] * d.dy[i] / res;
    if (i == 1)
      ratio0 = ratio;
    else
      EXPECT_NEAR(ratio, ratio0, 1e-7 * std::fabs(ratio0)) << i;
  }
  // Continuity of value, slope and curvature at the inner knots.
  for (int i = 2; i < n; ++i) {
    const double h = d.x[i] - d.x[i - 1];
    const TDoubleArray& c = pp.Coefficients[i - 2];
    EXPECT_NEAR(c[0] + h * (c[1] + h * (c[2] / 2 + h * c[3] / 6)), a[1][i], 1e-12);
    EXPECT_NEAR(c[1] + h * (c[2] + h * c[3] / 2), a[2][i], 1e-10);
    EXPECT_NEAR(c[2] + h * c[3], a[3][i], 1e-9);
  }
}

// Changing the units of the data must change the curve by the same factors
// and nothing else: value and errors in units 10^8 times smaller, or
// abscissae in units 10^6 times larger, drive the smoothing parameter to
// 10^16 and beyond. Powers of two scale every floating-point step exactly.
TEST(SmoothSpline, UnitsOfTheDataScaleTheCurve) {
  const Data d = Samples(15);
  const double S = 15;
  TDoubleArrayArray a0;
  const double sf0 = SmoothSpline::Smooth(d.x, d.y, d.dy, S, a0);
  const int n = d.n();
  struct Case {
    double cy, cx;
    bool exact;
  };
  for (const Case& c : {Case{0x1p27, 1, true}, Case{1, 0x1p-20, true}, Case{0x1p-30, 0x1p12, true},
                        Case{1e8, 1, false}, Case{1, 1e-6, false}, Case{1e8, 1e-6, false},
                        Case{1e-9, 1e5, false}}) {
    SCOPED_TRACE(testing::Message() << "cy " << c.cy << " cx " << c.cx);
    Data e = d;
    for (int i = 1; i <= n; ++i) {
      e.x[i] *= c.cx;
      e.y[i] *= c.cy;
      e.dy[i] *= c.cy;
    }
    TDoubleArrayArray a;
    const double sf = SmoothSpline::Smooth(e.x, e.y, e.dy, S, a);
    if (c.exact)
      EXPECT_EQ(sf, sf0);
    else
      EXPECT_NEAR(sf, sf0, 1e-9 * sf0);
    // Row k holds the (k-1)th derivative, which scales as cy / cx^(k-1).
    for (int k = 1; k <= 4; ++k) {
      const double scale = c.cy / std::pow(c.cx, k - 1);
      double big = 0;
      for (int i = 1; i <= n; ++i)
        big = std::max(big, std::fabs(a0[k][i]));
      for (int i = 1; i <= n; ++i) {
        if (c.exact)
          EXPECT_EQ(a[k][i], scale * a0[k][i]) << k << " " << i;
        else
          EXPECT_NEAR(a[k][i] / scale, a0[k][i], 1e-9 * big) << k << " " << i;
      }
    }
    // The scaled curve is still C2: each piece ends where the next begins.
    const TPiecewisePolynomial pp = FromSmooth(e, a);
    for (int i = 2; i <= n; ++i) {
      const double h = e.x[i] - e.x[i - 1];
      const TDoubleArray& p = pp.Coefficients[i - 2];
      EXPECT_NEAR(p[0] + h * (p[1] + h * (p[2] / 2 + h * p[3] / 6)), a[1][i], 1e-12 * c.cy);
      EXPECT_NEAR((p[1] + h * (p[2] + h * p[3] / 2)) * c.cx, a[2][i] * c.cx, 1e-10 * c.cy);
    }
  }
}

TEST(SmoothSpline, RejectsEqualAbscissaeAndTooFewPoints) {
  Data d = Samples(6);
  d.x[4] = d.x[3];
  TDoubleArrayArray a;
  for (double S : {0.0, 5.0})
    EXPECT_THROW(SmoothSpline::Smooth(d.x, d.y, d.dy, S, a), Exception);
  Data two = Samples(2);
  EXPECT_THROW(SmoothSpline::Smooth(two.x, two.y, two.dy, 0, a), Exception);
}

TEST(LSQSpline, ReproducesACubicOnSeveralPieces) {
  // A cubic lies in the spline space on any breakpoints, so the weighted
  // least-squares spline is that cubic whatever the weights.
  auto f = [](double x) { return 1.5 - 2 * x + 0.7 * x * x - 0.3 * x * x * x; };
  TDoubleArray x{0}, y{0}, w{0};
  for (int i = 0; i < 40; ++i) {
    x.push_back(-1 + 0.07 * i);
    y.push_back(f(x.back()));
    w.push_back(1 + i % 4);
  }
  const int L = 5;
  TDoubleArray breaks{0};
  for (int i = 1; i <= L; ++i)
    breaks.push_back(x[1] + (x[40] - x[1]) * (i - 1) / (L - 1));
  TDoubleArray t, bcoef, ppBreaks;
  int32_t nCoef = 0;
  LSQSpline::L2Knts(breaks, 4, t, nCoef);
  EXPECT_EQ(nCoef, 4 + L - 2);
  LSQSpline::L2Appr(x, y, w, t, 4, bcoef);
  TDoubleArrayArray coef;
  LSQSpline::BSplPP(t, bcoef, nCoef, 4, ppBreaks, coef);
  ASSERT_EQ(coef.size(), size_t(L)); // L - 1 pieces from index 1
  for (int j = 1; j < L; ++j) {
    const double b = ppBreaks[j];
    EXPECT_NEAR(b, breaks[j], 1e-15);
    EXPECT_NEAR(coef[j][1], f(b), 1e-11);
    EXPECT_NEAR(coef[j][2], -2 + 1.4 * b - 0.9 * b * b, 1e-10);
    EXPECT_NEAR(coef[j][3], 1.4 - 1.8 * b, 1e-9);
    EXPECT_NEAR(coef[j][4], -1.8, 1e-8);
  }
}

TEST(LSQSpline, BandedCholeskySolvesAndZeroesSingularRows) {
  // (4 2 0; 2 5 1; 0 1 3) x = (6, 8, 4): x = (1, 1, 1).
  TDoubleArrayArray w{{}, {0, 4, 5, 3}, {0, 2, 1, 0}};
  TDoubleArray diag, b{0, 6, 8, 4};
  LSQSpline::BchFac(w, 2, 3, diag);
  LSQSpline::BchSlv(w, 2, 3, b);
  for (int i = 1; i <= 3; ++i)
    EXPECT_NEAR(b[i], 1, 1e-15);
  // A zero row and column: that unknown comes out 0, the rest are solved.
  TDoubleArrayArray s{{}, {0, 2, 0, 4}, {0, 0, 0, 0}};
  TDoubleArray b2{0, 2, 0, 8};
  LSQSpline::BchFac(s, 2, 3, diag);
  LSQSpline::BchSlv(s, 2, 3, b2);
  EXPECT_DOUBLE_EQ(b2[1], 1);
  EXPECT_EQ(b2[2], 0);
  EXPECT_DOUBLE_EQ(b2[3], 2);
}

TEST(PiecewisePoly, FindKnotAndValue) {
  TPiecewisePolynomial pp;
  pp.Knots = {0, 1, 2, 4, 8, 9, 10};
  for (size_t i = 0; i < pp.Knots.size(); ++i)
    pp.Coefficients.push_back({double(i), 1, 2, 6.0 * (i + 1)});
  struct Case {
    double x;
    int piece;
  } cases[] = {{-5, 0}, {0, 0},   {0.5, 0}, {1, 0},   {1.5, 1}, {2, 1},  {3, 2},
               {4, 2},  {7.9, 3}, {8, 3},   {9.5, 5}, {10, 5},  {11, 5}, {1e9, 5}};
  for (int start = 0; start <= 6; ++start)
    for (const Case& c : cases)
      EXPECT_EQ(pp.FindKnot(c.x, start), c.piece) << c.x << " " << start;
  for (const Case& c : cases)
    EXPECT_EQ(pp.FindKnot(c.x), c.piece) << c.x; // hint carried along
  EXPECT_EQ(PiecewisePoly::XLast, 5);

  // Piece 1 is 1 + h + h^2 + (h^3) (h = x - 1): value, derivatives, an
  // inner knot belonging to the left piece, extrapolation of the first.
  EXPECT_DOUBLE_EQ(pp.Value(1.5, 0), 1 + 0.5 + 0.25 + 0.125 * 2);
  EXPECT_DOUBLE_EQ(pp.Value(1.5, 1), 1 + 2 * 0.5 + 6.0 * 0.25);
  EXPECT_DOUBLE_EQ(pp.Value(1.5, 2), 2 + 12 * 0.5);
  EXPECT_DOUBLE_EQ(pp.Value(1.2, 3), 12);
  EXPECT_DOUBLE_EQ(pp.Value(1.9, 3), 12);
  EXPECT_EQ(pp.Value(1.5, 4), 0);
  EXPECT_DOUBLE_EQ(pp.Value(2, 0), 1 + 1 + 1 + 2); // left piece at its end
  EXPECT_DOUBLE_EQ(pp.Value(-1, 0), 0 - 1 + 1 - 1);
}

TEST(SplineControl, SortsThePointsAndInterpolatesAtZero) {
  TDoubleArray x{0, 3, 1, 4, 1.5, 9, 2, 6}, y{0, 30, 10, 40, 15, 90, 20, 60};
  TDoubleArray w{0, 3.5, 1.5, 4.5, 2, 9.5, 2.5, 6.5};
  double misfit = -1;
  auto pp = SplineControl::MakeSmoothSpline(x, y, w, 0, misfit);
  EXPECT_EQ(misfit, 0);
  const TDoubleArray xs{0, 1, 1.5, 2, 3, 4, 6, 9};
  EXPECT_EQ(x, xs);
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(y[i], 10 * xs[i]) << i; // y and w travelled with their x
    EXPECT_EQ(w[i], xs[i] + 0.5) << i;
    EXPECT_EQ(pp->Value(xs[i], 0), y[i]) << i;
  }
  EXPECT_EQ(pp->Knots, TDoubleArray(xs.begin() + 1, xs.end()));
  EXPECT_EQ(pp->Coefficients.size(), 7u);
  // The data lie on a line, so the interpolating spline is that line.
  EXPECT_NEAR(pp->Value(5, 0), 50, 1e-12);
  EXPECT_NEAR(pp->Value(7.5, 1), 10, 1e-12);
}

TEST(SplineControl, ColumnVectorsAreCopiedNotSorted) {
  TColumnVector x(4), y(4);
  const double xv[] = {2, 0, 3, 1}, yv[] = {4, 0, 9, 1};
  for (int i = 1; i <= 4; ++i)
    x.SetValue(i, xv[i - 1]), y.SetValue(i, yv[i - 1]);
  double misfit = 7;
  auto pp = SplineControl::MakeSmoothSpline(x, y, nullptr, -2, misfit);
  EXPECT_EQ(misfit, 7); // not touched by the least-squares spline
  EXPECT_EQ(x.GetValue(1), 2);
  ASSERT_EQ(pp->Coefficients.size(), 1u);
  EXPECT_EQ(pp->Knots, (TDoubleArray{0, 3}));
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(pp->Value(xv[i], 0), yv[i], 1e-12); // x^2 exactly
}

TEST(SplineControl, RejectsDataItCannotFit) {
  auto fails = [](TDoubleArray x, TDoubleArray y, TDoubleArray w, double S) {
    double misfit = 3;
    try {
      SplineControl::MakeSmoothSpline(x, y, w, S, misfit);
    } catch (const Exception& e) {
      EXPECT_EQ(misfit, 3);
      return std::string(e.Message);
    }
    return std::string();
  };
  const TDoubleArray y{0, 1, 2, 3, 4}, w{0, 1, 1, 1, 1};
  // Equal abscissae, for interpolation and smoothing alike.
  EXPECT_NE(fails({0, 1, 2, 2, 3}, y, w, 0), "");
  EXPECT_NE(fails({0, 1, 2, 2, 3}, y, w, 1), "");
  // Fewer than two breakpoints.
  EXPECT_NE(fails({0, 1, 2, 3, 4}, y, w, -1), "");
  EXPECT_NE(fails({0, 1, 2, 3, 4}, y, w, -0.4), "");
  // All points at one abscissa: no interval to put breakpoints on.
  EXPECT_NE(fails({0, 2, 2, 2, 2}, y, w, -3), "");
  // A NaN value would give a spline of NaNs.
  EXPECT_NE(fails({0, 1, 2, 3, 4}, {0, 1, NAN, 3, 4}, w, 0), "");
  EXPECT_NE(fails({0, 1, 2, 3, 4}, {0, 1, NAN, 3, 4}, w, -2), "");
  // Zero uncertainties leave no smoothing to do.
  EXPECT_NE(fails({0, 1, 2, 3, 4}, {0, 1, 0, 3, 4}, {0, 0, 0, 0, 0}, 1), "");
  // Fewer than three points for the smoothing spline.
  EXPECT_NE(fails({0, 1, 2}, {0, 1, 2}, {0, 1, 1}, 0), "");
  EXPECT_EQ(fails({0, 1, 2, 3, 4}, y, w, -2), ""); // the sound case passes
}

TEST(SplineControl, TwoBreakpointsGiveTheLeastSquaresCubic) {
  TDoubleArray x{0}, y{0}, w{0};
  for (int i = 0; i < 25; ++i) {
    const double t = 24 - i; // given in falling order
    x.push_back(0.2 * t);
    y.push_back(std::exp(0.3 * x.back()) + 0.05 * std::sin(5.0 * t));
    w.push_back(1);
  }
  double misfit = 0;
  auto pp = SplineControl::MakeSmoothSpline(x, y, w, -2, misfit);
  ASSERT_EQ(pp->Knots.size(), 2u);
  ASSERT_EQ(pp->Coefficients.size(), 1u);
  EXPECT_EQ(pp->Knots[0], 0);
  EXPECT_EQ(pp->Knots[1], x[25]);

  double c[4];
  LapackLSQ::PolyFit(std::span<const double>(x.data() + 1, 25),
                     std::span<const double>(y.data() + 1, 25), c);
  // The piece starts at x = 0, so its derivatives there are the polynomial's
  // coefficients times j!.
  const TDoubleArray& pc = pp->Coefficients[0];
  EXPECT_NEAR(pc[0], c[0], 1e-12);
  EXPECT_NEAR(pc[1], c[1], 1e-11);
  EXPECT_NEAR(pc[2], 2 * c[2], 1e-10);
  EXPECT_NEAR(pc[3], 6 * c[3], 1e-10);
  for (double t : {-0.5, 0.7, 2.5, 4.8, 5.5})
    EXPECT_NEAR(pp->Value(t, 0), c[0] + t * (c[1] + t * (c[2] + t * c[3])), 1e-11) << t;
}
