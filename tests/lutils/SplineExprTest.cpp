/*
 * Runs spline(...) expressions through a data source fitter and checks the curve that results.
 * Each fitting test fills a table source, gives its fitter an expression and calls FitOnce, which
 * scans the rows and builds the spline; evaluating the same expression afterwards reads the curve.
 * The x variable is shared between the sources, so it has to be set immediately before an
 * evaluation, either from a table row or to a free value. The last two tests need no fitter and
 * check the global function and the option text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "../ExceptionText.h"
#include "FitTestSource.h"
#include "lutils/DataFitter.h"
#include "lutils/SplineExpr.h"
#include "utils/Expr.h"
#include "utils/SplineControl.h"

namespace {

// The fitted function at row `row` of the source.
double At(TTableSource& s, TDataSourceFitter& f, int32_t row) {
  double x, o, w;
  // Called for its side effect: it loads the row into the variables that the expression reads. The
  // three outputs are not used.
  s.GetData(row, x, o, w, true, -1);
  return f.Expr()->Value(false, nullptr);
}

double FunctionAt(TDataSourceFitter& f, double x) {
  TTableSource::SharedX().SetValue(x);
  return f.Expr()->Value(false, nullptr);
}

} // namespace

TEST(SplineExpr, InterpolatesEveryPointInOneCycle) {
  TTableSource s;
  FillTable(s.X, s.Y, 12, 0.0, 0.3, [](double x) { return std::sin(3 * x) + 0.1 * x; });
  TDataSourceFitter& f = *s.GetDataSourceFitter();
  f.SetExpression("spline(x,observed,weight)");
  EXPECT_EQ(FunctionAt(f, 0.5), 0.0); // no scan yet
  f.FitOnce();
  // The spline adds no fit variables, so a fit with nothing to vary still has to run its scan over
  // the 12 rows.
  EXPECT_EQ(f.NVar, 0);
  EXPECT_EQ(f.NObs, 12);
  for (int32_t r = 1; r <= 12; ++r)
    EXPECT_NEAR(At(s, f, r), s.Y[size_t(r - 1)], 1e-9) << r;
}

TEST(SplineExpr, LeastSquaresModeMatchesTheSplineBuilder) {
  TTableSource s;
  FillTable(s.X, s.Y, 15, 0.0, 0.25, [](double x) { return x * x * x - 2 * x; });
  TDataSourceFitter& f = *s.GetDataSourceFitter();
  f.SetExpression("spline(x,observed,weight,-3)");
  f.FitOnce();
  // The leading 0 occupies index 0, so the points handed to the builder start at index 1.
  TDoubleArray x{0}, y{0}, w{0};
  for (size_t i = 0; i < s.X.size(); ++i) {
    x.push_back(s.X[i]);
    y.push_back(s.Y[i]);
    w.push_back(1.0);
  }
  double misfit = 0;
  // The -3 matches the expression's fourth argument: a negative value asks for that many knots,
  // hence the size of 3.
  auto ref = SplineControl::MakeSmoothSpline(x, y, w, -3, misfit);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->Knots.size(), 3u);
  for (double t : {0.0, 0.4, 1.3, 2.9, 3.5})
    EXPECT_NEAR(FunctionAt(f, t), ref->Value(t, 0), 1e-12) << t;
}

TEST(SplineExpr, RowsWithoutWeightAreNotCollected) {
  TTableSource s;
  FillTable(s.X, s.Y, 8, 1.0, 1.0, [](double x) { return 2 * x; });
  s.Sigma = {1, 0, 1, std::numeric_limits<double>::quiet_NaN(), 1, 1, 1, 1};
  s.Off = {0, 0, 0, 0, 0, 1}; // refused by the source
  TDataSourceFitter& f = *s.GetDataSourceFitter();
  f.SetExpression("spline(x,observed,weight)");
  f.FitOnce();
  // Eight rows lose row 2 (sigma 0), row 4 (sigma NaN) and row 6 (switched off), which leaves 5.
  EXPECT_EQ(f.SplineScan().CP(), 5);
  EXPECT_NEAR(FunctionAt(f, 4.5), 9.0, 1e-9); // the points lie on a line
}

TEST(SplineExpr, EachFitterKeepsItsOwnSpline) {
  TTableSource a, b;
  FillTable(a.X, a.Y, 6, 0.0, 1.0, [](double x) { return 1.0 + 0 * x; });
  FillTable(b.X, b.Y, 6, 0.0, 1.0, [](double x) { return 3.0 * x; });
  TDataSourceFitter& fa = *a.GetDataSourceFitter();
  TDataSourceFitter& fb = *b.GetDataSourceFitter();
  fa.SetExpression("spline(x,observed,weight)");
  fb.SetExpression("spline(x,observed,weight)");
  fa.FitOnce();
  fb.FitOnce();
  // Both fits have finished by now, so a spline held in common would return 7.5 here as well.
  EXPECT_NEAR(FunctionAt(fa, 2.5), 1.0, 1e-9);
  EXPECT_NEAR(FunctionAt(fb, 2.5), 7.5, 1e-9);
}

TEST(SplineExpr, TwoCallsPerRowAreRefused) {
  TTableSource s;
  FillTable(s.X, s.Y, 6, 0.0, 1.0, [](double x) { return x; });
  TDataSourceFitter& f = *s.GetDataSourceFitter();
  f.SetExpression("spline(x,observed,weight)+spline(x,observed)");
  // The expression itself is accepted; the second call is noticed when the fit evaluates a row.
  EXPECT_EQ(Message([&] { f.FitOnce(); }),
            "Invalid starting parameters: spline called more than once per row");
}

TEST(SplineExpr, GlobalFunctionIsZeroWithoutAScan) {
  EXPECT_EQ(Expr::EvaluateExpression("spline(1.5,2)"), 0.0);
}

TEST(SplineExpr, OptionsText) {
  using M = SplineExpr::TSplineMode;
  EXPECT_EQ(SplineExpr::SplineFunctionText(M::EveryPoint, "0.1", "3"), "spline(x,observed,weight)");
  EXPECT_EQ(SplineExpr::SplineFunctionText(M::AverageError, "0.1", "3"),
            "spline(x,observed,weight,0.1)");
  EXPECT_EQ(SplineExpr::SplineFunctionText(M::EquallySpaced, "0.1", "3"),
            "spline(x,observed,weight,-3)");
}
