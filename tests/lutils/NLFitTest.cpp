// The least-squares step against closed forms and against generalised least
// squares solved through the normal equations.
#include <gtest/gtest.h>

#include "tests/LogCapture.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lutils/NLFit.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"

namespace {

// Gathers what one LeastSq call hands back, plus the listing switch, which is an input. The s and
// v members are filled on the SVD path, and scale when a test asks for scaling. Starting zeroed at
// -1 lets a test tell a returned 0 from a value that was not written.
struct Step {
  double wBefore = 0, wAfter = 0, before = 0, after = 0;
  TColumnVector changes;
  TMatrix corr;
  TColumnVector s;
  TMatrix v;
  TColumnVector scale;
  int32_t zeroed = -1;
  bool listing = false;
};

// There is no such switch in LeastSq itself: DoStep turns the choice into pointers, passing s and
// v for SVD and two nulls for QR.
enum class Method { SVD, QR };

// One LeastSq call; D (nobs x npar) is copied so a test can reuse it.
void DoStep(Step& st, const TMatrix& D, const std::vector<double>& res, TColumnVector& p, Method m,
            const std::vector<double>* sigma = nullptr, const TDoubleArrayArray& corr = {},
            bool scaled = false, double tol = 0, double stepFactor = 1) {
  TMatrix d(D);
  // The vectors and matrices count from 1 while std::vector counts from 0, hence the i + 1 in the
  // copying loops here and in Design.
  TColumnVector r(int32_t(res.size()));
  for (size_t i = 0; i < res.size(); ++i)
    r.SetValue(int32_t(i + 1), res[i]);
  // Without sigma this stays an empty vector and a null pointer is passed instead, which is the
  // unweighted case.
  TColumnVector sig(int32_t(sigma ? sigma->size() : 0));
  if (sigma)
    for (size_t i = 0; i < sigma->size(); ++i)
      sig.SetValue(int32_t(i + 1), (*sigma)[i]);
  // The correlation matrix gets its npar x npar size before the call, whereas changes, s, v and
  // scale go in as they were default-constructed.
  st.corr.Resize(D.ColCount(), D.ColCount(), false);
  // The return value is the count of singular values dropped, 1 in the test with a zero column and
  // 0 for the full-rank line fit. The parameters in p are updated in place.
  st.zeroed = NLFit::LeastSq(d, r, p, sigma ? &sig : nullptr, st.wBefore, st.wAfter, st.before,
                             st.after, st.changes, st.corr, m == Method::SVD ? &st.s : nullptr,
                             m == Method::SVD ? &st.v : nullptr, tol, st.listing, stepFactor, corr,
                             scaled ? &st.scale : nullptr);
}

// Builds the derivative matrix, one row per observation and one column per parameter. The first
// row fixes the column count, so the list must not be empty and no row may be longer than the
// first.
std::unique_ptr<TMatrix> Design(const std::vector<std::vector<double>>& rows) {
  auto a = std::make_unique<TMatrix>(int32_t(rows.size()), int32_t(rows[0].size()));
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = 0; j < rows[i].size(); ++j)
      a->SetValue(int32_t(i + 1), int32_t(j + 1), rows[i][j]);
  return a;
}

// Gauss-Jordan inverse of a small dense matrix, with partial pivoting.
std::vector<std::vector<double>> Inverse(std::vector<std::vector<double>> a) {
  const size_t n = a.size();
  std::vector<std::vector<double>> inv(n, std::vector<double>(n, 0));
  for (size_t i = 0; i < n; ++i)
    inv[i][i] = 1;
  for (size_t c = 0; c < n; ++c) {
    // Taking the largest remaining entry of the column as pivot avoids dividing by a zero or tiny
    // diagonal. The input must be nonsingular, or the division below still meets a zero.
    size_t piv = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    std::swap(a[c], a[piv]);
    std::swap(inv[c], inv[piv]);
    // Kept in a local because the loop overwrites a[c][c] at k = c; dividing by the element itself
    // would leave the later columns unscaled.
    const double d = a[c][c];
    for (size_t k = 0; k < n; ++k)
      a[c][k] /= d, inv[c][k] /= d;
    for (size_t r = 0; r < n; ++r)
      if (r != c) {
        // Saved for the same reason as the pivot: a[r][c] becomes 0 at k = c and the remaining
        // columns still need the factor.
        const double f = a[r][c];
        for (size_t k = 0; k < n; ++k)
          a[r][k] -= f * a[c][k], inv[r][k] -= f * inv[c][k];
      }
  }
  return inv;
}

// Generalised least squares through the normal equations with the explicit
// inverse W of the covariance of the observations.
struct Gls {
  // The deviations in sd already include the factor wrms, so they compare directly with the
  // changes vector of LeastSq. The corr matrix is normalised to a unit diagonal.
  std::vector<double> x, sd;
  std::vector<std::vector<double>> corr;
  double wrms;
};
// With W the inverse of cov, forms N = A'WA and rhs = A'Wr and solves x = N^-1 rhs. Nothing is
// shared with LeastSq, so agreement is an independent check. There must be more observations than
// parameters, since the weighted rms divides by m - n.
Gls SolveGls(const std::vector<std::vector<double>>& A, const std::vector<double>& r,
             const std::vector<std::vector<double>>& cov) {
  const size_t m = A.size(), n = A[0].size();
  const auto W = Inverse(cov);
  std::vector<std::vector<double>> N(n, std::vector<double>(n, 0));
  std::vector<double> rhs(n, 0);
  for (size_t j = 0; j < n; ++j)
    for (size_t a = 0; a < m; ++a)
      for (size_t b = 0; b < m; ++b) {
        // Stands outside the k loop so that a pair (a, b) is added once per parameter and not n
        // times.
        rhs[j] += A[a][j] * W[a][b] * r[b];
        for (size_t k = 0; k < n; ++k)
          N[j][k] += A[a][j] * W[a][b] * A[b][k];
      }
  const auto Ninv = Inverse(N);
  Gls g;
  g.x.assign(n, 0);
  for (size_t j = 0; j < n; ++j)
    for (size_t k = 0; k < n; ++k)
      g.x[j] += Ninv[j][k] * rhs[k];
  std::vector<double> e(m);
  for (size_t a = 0; a < m; ++a) {
    e[a] = r[a];
    for (size_t j = 0; j < n; ++j)
      e[a] -= A[a][j] * g.x[j];
  }
  // The full double sum is needed because W has off-diagonal terms when observations are
  // correlated; for a diagonal covariance it reduces to the sum of (e / sigma)^2.
  double chi2 = 0;
  for (size_t a = 0; a < m; ++a)
    for (size_t b = 0; b < m; ++b)
      chi2 += e[a] * W[a][b] * e[b];
  g.wrms = std::sqrt(chi2 / double(m - n));
  for (size_t j = 0; j < n; ++j)
    g.sd.push_back(std::sqrt(Ninv[j][j]) * g.wrms);
  g.corr = Ninv;
  for (size_t j = 0; j < n; ++j)
    for (size_t k = 0; k < n; ++k)
      g.corr[j][k] = Ninv[j][k] / std::sqrt(Ninv[j][j] * Ninv[k][k]);
  return g;
}

// The second argument is the reference that scales the tolerance: for b = 2 and tol = 1e-12 the
// values may differ by 2e-12. A reference of 0 demands exact equality.
void ExpectRel(double a, double b, double tol) {
  EXPECT_NEAR(a, b, tol * std::fabs(b));
}

} // namespace

// Compares parameters, their standard deviations, the correlation and the rms values with the
// textbook formulas for a line, for both solvers and with scaling on and off.
TEST(LeastSq, StraightLineClosedForm) {
  const std::vector<double> x = {0.5, 1.0, 2.0, 3.5, 4.0, 6.0}, y = {1.9, 3.2, 4.8, 8.4, 9.1, 13.3};
  const double n = double(x.size());
  double sx = 0, sy = 0;
  for (size_t i = 0; i < x.size(); ++i)
    sx += x[i], sy += y[i];
  const double mx = sx / n, my = sy / n;
  double sxx = 0, sxy = 0;
  for (size_t i = 0; i < x.size(); ++i)
    sxx += (x[i] - mx) * (x[i] - mx), sxy += (x[i] - mx) * (y[i] - my);
  const double b = sxy / sxx, a = my - b * mx;
  double ssr = 0, ss0 = 0;
  for (size_t i = 0; i < x.size(); ++i)
    ssr += std::pow(y[i] - a - b * x[i], 2), ss0 += y[i] * y[i];
  // Two parameters are fitted to six points, so the sum of squares is divided by 4.
  const double s = std::sqrt(ssr / (n - 2));
  const double sa = s * std::sqrt(1 / n + mx * mx / sxx), sb = s / std::sqrt(sxx);
  // Correlation of intercept and slope. Here mx = 17 / 6 = 2.833 and sxx = 21.333, giving -2.833 /
  // sqrt(3.556 + 8.028) = -0.832; it is negative because the mean of x is positive.
  const double rab = -mx / std::sqrt(sxx / n + mx * mx);

  std::vector<std::vector<double>> rows;
  for (double xi : x)
    rows.push_back({1, xi}); // d(calculated)/d(a), d(calculated)/d(b)
  const auto Dp = Design(rows);
  const TMatrix& D = *Dp;
  for (Method m : {Method::SVD, Method::QR})
    for (bool scaled : {false, true}) {
      SCOPED_TRACE(testing::Message() << (m == Method::SVD ? "SVD" : "QR") << " scaled=" << scaled);
      TColumnVector p(2);
      // From zero parameters the calculated values are zero, so y itself serves as the residual
      // vector and the step lands on the parameters.
      p.Zero();
      Step st;
      DoStep(st, D, y, p, m, nullptr, {}, scaled);
      ExpectRel(p.GetValue(1), a, 1e-12);
      ExpectRel(p.GetValue(2), b, 1e-12);
      ExpectRel(st.changes.GetValue(1), sa, 1e-12);
      ExpectRel(st.changes.GetValue(2), sb, 1e-12);
      ExpectRel(st.corr.GetValue(1, 2), rab, 1e-12);
      ExpectRel(st.corr.GetValue(2, 1), rab, 1e-12);
      EXPECT_NEAR(st.corr.GetValue(1, 1), 1, 1e-14);
      ExpectRel(st.after, s, 1e-12);
      // The rms before the step is also divided by n - 2, not by n.
      ExpectRel(st.before, std::sqrt(ss0 / (n - 2)), 1e-14);
      // With no sigma the weighted and the plain rms must be identical, so these two checks allow
      // no tolerance.
      EXPECT_EQ(st.wBefore, st.before);
      EXPECT_EQ(st.wAfter, st.after);
      EXPECT_EQ(st.zeroed, 0);
    }
}

TEST(LeastSq, OneStepOfALinearModelReachesTheSolution) {
  // calc(p; x) = p1 + p2 x + p3 x^2 with exact data of (2, 3, -0.5). The
  // derivative matrix holds d(calculated)/dp: a step with the opposite sign
  // would walk away from the solution.
  const std::vector<double> x = {-2, -1, 0, 1, 2, 3, 4};
  std::vector<std::vector<double>> rows;
  for (double xi : x)
    rows.push_back({1, xi, xi * xi});
  const auto Dp = Design(rows);
  const TMatrix& D = *Dp;
  for (Method m : {Method::SVD, Method::QR}) {
    TColumnVector p(3);
    p.SetValue(1, 1), p.SetValue(2, 1), p.SetValue(3, 1);
    // Residuals are observed minus calculated, with the calculated part taken at the starting
    // point (1, 1, 1). At x = 2 that is 6 - 7 = -1.
    std::vector<double> res;
    for (double xi : x)
      res.push_back((2 + 3 * xi - 0.5 * xi * xi) - (1 + xi + xi * xi));
    Step st;
    DoStep(st, D, res, p, m);
    EXPECT_NEAR(p.GetValue(1), 2, 1e-13);
    EXPECT_NEAR(p.GetValue(2), 3, 1e-13);
    EXPECT_NEAR(p.GetValue(3), -0.5, 1e-13);
    EXPECT_LT(st.after, 1e-13);
    EXPECT_GT(st.before, 1);
  }
}

TEST(LeastSq, WeightedAndCorrelatedAgreeWithGeneralisedLeastSquares) {
  const std::vector<double> x = {0, 0.7, 1.5, 2.1, 3.0, 3.8, 4.4};
  const std::vector<double> r = {1.2, 2.1, 4.4, 5.9, 9.8, 13.0, 16.1};
  const std::vector<double> sigma = {0.1, 0.3, 0.2, 0.25, 0.5, 0.4, 0.15};
  std::vector<std::vector<double>> rows;
  for (double xi : x)
    rows.push_back({1, xi, xi * xi});
  const auto Dp = Design(rows);
  // Row g, entry m holds the correlation of observations g + 1 and g + m + 2, counted from 1. Thus
  // {0.3, 0.2} ties observation 2 to 3 and 4, and {0.4} ties 3 to 4. The last observation has no
  // later partner, so seven observations need six rows.
  const TMatrix& D = *Dp;
  // Observation 1 alone, 2..4 one block, 5..6 another, 7 alone.
  const TDoubleArrayArray corr = {{}, {0.3, 0.2}, {0.4}, {}, {-0.25}, {}};
  std::vector<std::vector<double>> covDiag(7, std::vector<double>(7, 0)), covFull;
  for (size_t i = 0; i < 7; ++i)
    covDiag[i][i] = sigma[i] * sigma[i];
  covFull = covDiag;
  // Turns correlations into covariances and fills both triangles. For g = 1, m = 0 the entry is
  // 0.3 * 0.3 * 0.2 = 0.018.
  for (size_t g = 0; g < corr.size(); ++g)
    for (size_t m = 0; m < corr[g].size(); ++m)
      covFull[g][g + m + 1] = covFull[g + m + 1][g] = sigma[g] * corr[g][m] * sigma[g + m + 1];

  for (bool correlated : {false, true}) {
    // One reference serves all four runs below, as neither the solver nor the scaling may change
    // the answer.
    const Gls g = SolveGls(rows, r, correlated ? covFull : covDiag);
    for (Method m : {Method::SVD, Method::QR})
      for (bool scaled : {false, true}) {
        SCOPED_TRACE(testing::Message() << "correlated=" << correlated << " scaled=" << scaled
                                        << (m == Method::SVD ? " SVD" : " QR"));
        TColumnVector p(3);
        p.Zero();
        Step st;
        DoStep(st, D, r, p, m, &sigma, correlated ? corr : TDoubleArrayArray{}, scaled);
        for (int j = 0; j < 3; ++j) {
          ExpectRel(p.GetValue(j + 1), g.x[size_t(j)], 1e-11);
          ExpectRel(st.changes.GetValue(j + 1), g.sd[size_t(j)], 1e-11);
          for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(st.corr.GetValue(j + 1, k + 1), g.corr[size_t(j)][size_t(k)], 1e-11);
        }
        ExpectRel(st.wAfter, g.wrms, 1e-11);
      }
  }
}

TEST(LeastSq, RedundantObservationWarnsAndCountsOnce) {
  // Observations 2 and 3 measure the same thing with correlation 1: only
  // their mean carries information, with the sigma of one of them. Their
  // difference must get no weight at all (not 1 / sqrt(0)).
  const std::vector<std::vector<double>> rowsDup = {{1, 0}, {1, 1}, {1, 1}, {1, 2}, {1, 3}},
                                         rowsOne = {{1, 0}, {1, 1}, {1, 2}, {1, 3}};
  // The single value 2.225 is the mean of 2.2 and 2.25, and it keeps the sigma 0.2 of one of the
  // pair.
  const std::vector<double> rDup = {0.9, 2.2, 2.25, 2.8, 4.3}, rOne = {0.9, 2.225, 2.8, 4.3};
  const std::vector<double> sDup = {0.1, 0.2, 0.2, 0.1, 0.1}, sOne = {0.1, 0.2, 0.1, 0.1};
  const TDoubleArrayArray corr = {{}, {1.0}, {}, {}};
  for (Method m : {Method::SVD, Method::QR}) {
    // A capture per pass, so that the warning of the SVD run cannot satisfy the check of the QR
    // run.
    LogCapture log;
    TColumnVector p(2), q(2);
    p.Zero(), q.Zero();
    Step dup;
    DoStep(dup, *Design(rowsDup), rDup, p, m, &sDup, corr);
    const std::string text = log.Text();
    const size_t warn = text.find("**** Warning: probable redundant observation\n");
    EXPECT_NE(warn, std::string::npos) << text;
    // Searching from the warning onwards also tests the order. The weights are printed although
    // listing is off.
    EXPECT_NE(text.find("Weights 1..2\n", warn), std::string::npos) << text;
    Step one;
    DoStep(one, *Design(rowsOne), rOne, q, m, &sOne);
    EXPECT_NEAR(p.GetValue(1), q.GetValue(1), 1e-10);
    EXPECT_NEAR(p.GetValue(2), q.GetValue(2), 1e-10);
    // Same chi-square; the redundant observation still counts in nobs.
    EXPECT_NEAR(dup.wAfter * dup.wAfter * 3, one.wAfter * one.wAfter * 2, 1e-10);
    // The deviations contain the factor wAfter, which differs between the fits because they divide
    // by 5 - 2 and 4 - 2. Dividing it out leaves the part that must agree.
    for (int j = 1; j <= 2; ++j)
      EXPECT_NEAR(dup.changes.GetValue(j) / dup.wAfter, one.changes.GetValue(j) / one.wAfter,
                  1e-10);
  }
}

TEST(LeastSq, UndeterminedParameter) {
  // Column 2 is zero: the SVD drops its singular value, the QR solve refuses.
  const auto Dp = Design({{1, 0, 1}, {1, 0, 2}, {1, 0, 4}, {1, 0, 5}});
  const TMatrix& D = *Dp;
  const std::vector<double> r = {1, 2, 2.9, 4.2};
  TColumnVector p(3);
  p.Zero();
  Step st;
  DoStep(st, D, r, p, Method::SVD);
  EXPECT_EQ(st.zeroed, 1);
  EXPECT_EQ(p.GetValue(2), 0);
  // A dropped parameter has no error estimate: its entry is marked invalid, as are its row and
  // column of the correlation matrix, while its value stays at the starting 0.
  EXPECT_FALSE(st.changes.GetValid(2));
  EXPECT_TRUE(st.changes.GetValid(1) && st.changes.GetValid(3));
  for (int k = 1; k <= 3; ++k) {
    EXPECT_FALSE(st.corr.GetValid(2, k));
    EXPECT_FALSE(st.corr.GetValid(k, 2));
  }
  EXPECT_TRUE(st.corr.GetValid(1, 3));

  // Here column 2 is twice column 1, so no column is zero but the two are dependent. The QR path
  // must name parameter 2 in both cases.
  const auto twin = Design({{1, 2, 1}, {1, 2, 2}, {1, 2, 4}, {1, 2, 5}});
  for (const TMatrix* bad : {Dp.get(), twin.get()}) {
    TColumnVector q(3);
    q.Zero();
    try {
      Step tmp;
      DoStep(tmp, *bad, r, q, Method::QR);
      ADD_FAILURE() << "no exception";
    } catch (const EReportException& e) {
      EXPECT_NE(e.Message.find("parameter 2 is not determined"), std::string::npos) << e.Message;
    }
    EXPECT_EQ(q.GetValue(1), 0); // parameters unchanged
  }
  // Fewer observations than parameters.
  TColumnVector q(3);
  // Two observations cannot fix three parameters, and this must throw too.
  q.Zero();
  Step few;
  EXPECT_THROW(DoStep(few, *Design({{1, 2, 3}, {1, 5, 2}}), {1, 2}, q, Method::QR),
               EReportException);
}

TEST(LeastSq, StepFactorRmsAndEmptyProblems) {
  const auto Dp = Design({{1, 0}, {1, 1}, {1, 2}});
  const TMatrix& D = *Dp;
  const std::vector<double> r = {1, 2, 3.3};
  TColumnVector full(2), half(2);
  full.Zero(), half.Zero();
  Step a;
  DoStep(a, D, r, full, Method::SVD);
  Step b;
  DoStep(b, D, r, half, Method::SVD, nullptr, {}, false, 0, 0.5);
  EXPECT_NEAR(half.GetValue(1), full.GetValue(1) / 2, 1e-15);
  EXPECT_NEAR(half.GetValue(2), full.GetValue(2) / 2, 1e-15);
  // The step factor shortens the move of the parameters but not their estimated deviations, so
  // these are equal to the last bit.
  EXPECT_EQ(a.changes.GetValue(2), b.changes.GetValue(2));

  // nobs = npar: plain square roots of the sums.
  const auto sqp = Design({{1, 0}, {1, 1}});
  const TMatrix& sq = *sqp;
  TColumnVector p(2);
  p.Zero();
  Step c;
  // With zero degrees of freedom the rms is not divided: sqrt(9 + 16) = 5.
  DoStep(c, sq, {3, 4}, p, Method::QR);
  EXPECT_DOUBLE_EQ(c.before, 5);
  EXPECT_NEAR(c.after, 0, 1e-14);

  // npar = 0: nothing is solved, the rms is still there.
  TMatrix none(3, 0);
  TColumnVector q(0);
  Step d;
  // The divisor is nobs - 0 = 3, so both rms values are sqrt((1 + 4 + 4) / 3) = sqrt(3).
  DoStep(d, none, {1, 2, 2}, q, Method::QR);
  EXPECT_DOUBLE_EQ(d.before, std::sqrt(3.0));
  EXPECT_DOUBLE_EQ(d.after, std::sqrt(3.0));
}

TEST(LeastSq, SvdOfAWideMatrixIntoAItselfIsRefused) {
  // Two rows for three columns; the refusal carries both dimensions in its text.
  TMatrix A(2, 3), V;
  A.Zero();
  TColumnVector S;
  try {
    NLFit::MakeSVD(A, S, V, false);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "SV_Decompose:O 2 3");
  }
}

TEST(LeastSq, ListingShowsEachStage) {
  const auto Dp = Design({{1, 0}, {1, 1}, {1, 2}, {1, 3}});
  const std::vector<double> r = {1, 2.1, 2.9, 4.2}, sigma = {0.1, 0.1, 0.2, 0.1};
  LogCapture log;
  TColumnVector p(2);
  p.Zero();
  Step st;
  st.listing = true;
  // The 0.5 in the second row correlates observations 2 and 3, which is why the log speaks of
  // transforming 2..3 and of two weights.
  DoStep(st, *Dp, r, p, Method::SVD, &sigma, {{}, {0.5}, {}});
  const std::string& text = log.Text();
  // Moves forward with each hit, so the parts must appear in this order. A missing part leaves it
  // where it was, and the later ones are still looked for.
  size_t at = 0;
  for (const char* part :
       {"Transforming 2..3\n", "Correlation Matrix", "Weights 1..2\n", "Transform ",
        "Transformed observables 1..4\n", "Transformed derivatives",
        "\nSingular Value Decomposition\n", "Sigma 1..2\n", "b 1..2\n"}) {
    const size_t next = text.find(part, at);
    EXPECT_NE(next, std::string::npos) << part << " in\n" << text;
    if (next != std::string::npos) at = next;
  }
  EXPECT_EQ(text.find("Warning"), std::string::npos);
}
