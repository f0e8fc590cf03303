// Polynomial and model-function fits over the QR least-squares wrapper.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "utils/FuncFit.h"
#include "utils/LapackLSQ.h"

TEST(PolyFit, ExactParabolaAndMean) {
  // The values of 3 - 2x + 0.5x^2, so x = -1 gives 5.5 and x = 2 gives 1; three points fix the
  // three coefficients exactly.
  const std::vector<double> x = {-1, 0.5, 2}, y = {3 - 2 * -1 + 0.5 * 1, 3 - 1 + 0.125, 3 - 4 + 2};
  std::vector<double> c(3);
  // The length of c chooses the degree, and the coefficients come back with the constant first.
  LapackLSQ::PolyFit(x, y, c);
  EXPECT_NEAR(c[0], 3, 1e-14);
  EXPECT_NEAR(c[1], -2, 1e-14);
  EXPECT_NEAR(c[2], 0.5, 1e-14);
  EXPECT_LT(LapackLSQ::MaxPolyErr(x, y, c), 1e-14);
  EXPECT_EQ(LapackLSQ::MaxPolyErr({}, {}, c), 0);

  // With one coefficient the best constant is the mean of y.
  std::vector<double> mean(1);
  LapackLSQ::PolyFit(x, y, mean);
  EXPECT_NEAR(mean[0], (y[0] + y[1] + y[2]) / 3, 1e-14);

  // A straight line through noisy points: the closed-form regression.
  const std::vector<double> xs = {0, 1, 2, 3, 4}, ys = {1.1, 2.9, 5.2, 6.8, 9.1};
  std::vector<double> line(2);
  LapackLSQ::PolyFit(xs, ys, line);
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < xs.size(); ++i) {
    sx += xs[i], sy += ys[i], sxx += xs[i] * xs[i], sxy += xs[i] * ys[i];
  }
  // The sums are sx = 10, sy = 25.1, sxx = 30 and sxy = 70.1, so the slope is (350.5 - 251) / 50 =
  // 1.99 and the intercept (25.1 - 19.9) / 5 = 1.04.
  const double n = 5, b = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  EXPECT_NEAR(line[1], b, 1e-13);
  EXPECT_NEAR(line[0], (sy - b * sx) / n, 1e-13);
}

TEST(PolyFit, SingularDesignRaises) {
  // All x equal: the linear column is a multiple of the constant one.
  const std::vector<double> x = {2, 2, 2}, y = {1, 2, 3};
  std::vector<double> c(2);
  try {
    LapackLSQ::PolyFit(x, y, c);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "PolyFit:2");
  }
}

TEST(LapackLSQ, DgelsdAgreesWithDgels) {
  // Each solver overwrites its matrix and right-hand side, so each gets a set of its own.
  TMatrix A(4, 2), A2(4, 2);
  TColumnVector b(4), b2(4);
  const double a[4][2] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}}, rhs[4] = {1, 2.5, 2.9, 4.2};
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 2; ++j)
      A.SetValue(i, j, a[i - 1][j - 1]), A2.SetValue(i, j, a[i - 1][j - 1]);
    b.SetValue(i, rhs[i - 1]), b2.SetValue(i, rhs[i - 1]);
  }
  EXPECT_EQ(LapackLSQ::DGELS(A, b, 'N'), 0);
  EXPECT_EQ(LapackLSQ::DGELSD(A2, b2), 0);
  // The four-row right-hand side returns the two unknowns in its first two rows; the rows after
  // them are not part of the solution.
  EXPECT_NEAR(b.GetValue(1), b2.GetValue(1), 1e-13);
  EXPECT_NEAR(b.GetValue(2), b2.GetValue(2), 1e-13);
}

TEST(LapackLSQ, TriangularSolveUsesTheUpperLeftBlockOfATallMatrix) {
  // Three rows for a triangle of order 2, so the column stride differs from the order and a mix-up
  // of the two would show.
  TMatrix R(3, 2);
  R.Zero();
  R.SetValue(1, 1, 2), R.SetValue(1, 2, 1), R.SetValue(2, 2, 4);
  R.SetValue(3, 1, 99), R.SetValue(3, 2, 99); // below the triangle: never read
  TMatrix B(2, 2);
  B.Zero();
  // B becomes the identity, so solving R X = B leaves the inverse of the triangle in B.
  B.AddDiagonal(1);
  EXPECT_EQ(LapackLSQ::DTRTRS('U', 'N', 'N', R, B), 0);
  // inverse of [[2,1],[0,4]] = [[1/2,-1/8],[0,1/4]]
  EXPECT_DOUBLE_EQ(B.GetValue(1, 1), 0.5);
  EXPECT_DOUBLE_EQ(B.GetValue(1, 2), -0.125);
  EXPECT_DOUBLE_EQ(B.GetValue(2, 1), 0);
  EXPECT_DOUBLE_EQ(B.GetValue(2, 2), 0.25);
}

namespace {

// y = p0 + p1 exp(-x): linear in its parameters.
double LinearModel(int32_t index, const TDoubleArray& p, double x) {
  switch (index) {
  case 0:
    return p[0] + p[1] * std::exp(-x);
  case 1:
    return 1;
  default:
    return std::exp(-x);
  }
}

// y = a exp(-k x): not linear.
double Decay(int32_t index, const TDoubleArray& p, double x) {
  const double e = std::exp(-p[1] * x);
  switch (index) {
  case 0:
    return p[0] * e;
  case 1:
    return e;
  default:
    // The derivative by k = p[1], which still depends on both parameters; that is what makes the
    // model nonlinear.
    return -p[0] * x * e;
  }
}

} // namespace

TEST(FuncFit, LinearModelConvergesInOneStep) {
  TDoubleArray x, y;
  for (int i = 0; i < 8; ++i) {
    x.push_back(0.3 * i);
    y.push_back(1.5 - 2.5 * std::exp(-0.3 * i));
  }
  TDoubleArray p = {0, 0};
  // FitOnce changes p in place and returns how far the parameters moved. Starting from zeros the
  // first call moves them to 1.5 and -2.5; the second finds nothing left to correct.
  EXPECT_GT(FuncFit::FitOnce(LinearModel, p, x, y), 0.5);
  EXPECT_NEAR(p[0], 1.5, 1e-13);
  EXPECT_NEAR(p[1], -2.5, 1e-13);
  EXPECT_LT(FuncFit::FitOnce(LinearModel, p, x, y), 1e-14);
  EXPECT_LT(FuncFit::FitMaxErr(LinearModel, p, x, y), 1e-14);
  // Without points there is no error to report, so the result is 0.
  EXPECT_EQ(FuncFit::FitMaxErr(LinearModel, p, {}, {}), 0);
}

TEST(FuncFit, RelativeChangeAndNonlinearConvergence) {
  // 0 -> 0.5 (denominator 1) and 10 -> 11 (denominator 10).
  auto constant = [](int32_t i, const TDoubleArray& p, double) { return i == 0 ? p[0] : 1.0; };
  auto slope = [](int32_t i, const TDoubleArray& p, double x) { return i == 0 ? p[0] * x : x; };
  TDoubleArray p = {0};
  EXPECT_DOUBLE_EQ(FuncFit::FitOnce(constant, p, {1, 2}, {0.5, 0.5}), 0.5);
  p = {10};
  // The data are 11x and p starts at 10, so the change is 1 / 10.
  EXPECT_NEAR(FuncFit::FitOnce(slope, p, {1, 2}, {11, 22}), 0.1, 1e-15);

  TDoubleArray x, y;
  for (int i = 0; i < 10; ++i)
    x.push_back(0.5 * i), y.push_back(3 * std::exp(-0.7 * 0.5 * i));
  // Each step solves a linearised problem, so the start is chosen close to the solution 3 and 0.7.
  TDoubleArray q = {2.5, 0.6};
  double change = 1;
  // The count of 20 ends the loop should the change never become small; the checks below then
  // decide.
  for (int it = 0; it < 20 && change > 1e-13; ++it)
    change = FuncFit::FitOnce(Decay, q, x, y);
  EXPECT_NEAR(q[0], 3, 1e-12);
  EXPECT_NEAR(q[1], 0.7, 1e-12);
}

TEST(FuncFit, UndeterminedParameterRaises) {
  // The two derivatives are equal: the design has rank 1.
  auto twin = [](int32_t i, const TDoubleArray& p, double x) {
    return i == 0 ? (p[0] + p[1]) * x : x;
  };
  TDoubleArray p = {1, 1};
  EXPECT_THROW(FuncFit::FitOnce(twin, p, {1, 2, 3}, {2, 4, 6.5}), Exception);
  // The failed fit left the parameters as they were.
  EXPECT_EQ(p, (TDoubleArray{1, 1}));
  // An exactly zero derivative column: dgels itself reports it.
  auto none = [](int32_t i, const TDoubleArray& p, double x) {
    // Index 2 asks for the derivative by the second parameter; the message counts parameters from
    // 1.
    return i == 0 ? p[0] * x : i == 1 ? x : 0.0;
  };
  try {
    FuncFit::FitOnce(none, p, {1, 2, 3}, {2, 4, 6.5});
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message.find("parameter 2"), std::string::npos) << e.Message;
  }
}
