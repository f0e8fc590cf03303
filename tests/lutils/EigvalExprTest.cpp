/*
 * Checks eigval as the expression language evaluates it. The first argument selects an eigenvalue,
 * counted from 1 in ascending order, and the rest are the triangle of a symmetric matrix, row by
 * row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../ExceptionText.h"
#include "utils/Expr.h"
#include "utils/RunTime.h"

namespace {

double Eval(const std::string& text) {
  return Expr::EvaluateExpression(text);
}

// Seventeen significant digits bring a double back unchanged through the text of the expression.
std::string Num(double v) {
  return Format("%.17g", v);
}

} // namespace

TEST(EigvalExpr, TwoByTwoMatchesClosedForm) {
  // For {1, 0.5, 3} the mean is 2 and r = sqrt(1 + 0.25) = 1.118, giving 0.882 and 3.118. {5, 0,
  // 5} has r = 0, a repeated eigenvalue.
  const double cases[][3] = {{1, 0.5, 3}, {2, 0, -1}, {-4, 2, -4}, {0.3, -7, 0.3}, {5, 0, 5}};
  for (const auto& c : cases) {
    const double a = c[0], b = c[1], d = c[2];
    const double mean = (a + d) / 2, r = std::sqrt((a - d) / 2 * (a - d) / 2 + b * b);
    const std::string args = "," + Num(a) + "," + Num(b) + "," + Num(d) + ")";
    EXPECT_NEAR(Eval("eigval(1" + args), mean - r, 1e-12) << a << " " << b << " " << d;
    EXPECT_NEAR(Eval("eigval(2" + args), mean + r, 1e-12) << a << " " << b << " " << d;
  }
}

TEST(EigvalExpr, ThreeByThreeTridiagonal) {
  // [[2,1,0],[1,2,1],[0,1,2]]: eigenvalues 2 - sqrt 2, 2, 2 + sqrt 2.
  EXPECT_NEAR(Eval("eigval(1,2,1,2,0,1,2)"), 2 - std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(Eval("eigval(2,2,1,2,0,1,2)"), 2.0, 1e-12);
  EXPECT_NEAR(Eval("eigval(3,2,1,2,0,1,2)"), 2 + std::sqrt(2.0), 1e-12);
  // The selector is rounded: 1.6 names the second.
  EXPECT_NEAR(Eval("eigval(1.6,2,1,2,0,1,2)"), 2.0, 1e-12);
}

TEST(EigvalExpr, RefusesBadShapes) {
  // Four elements fill no triangle (3 or 6 would), and selectors 0 and 3 lie outside a 2 by 2
  // matrix.
  for (const char* text : {"eigval(1,1,2,3,4)", "eigval(0,1,2,3)", "eigval(3,1,2,3)"})
    EXPECT_EQ(Message([&] { Eval(text); }), "Bad matrix size") << text;
  // Fewer than three arguments: the language refuses the call itself.
  const std::string two = Message([] { Eval("eigval(1,2)"); });
  EXPECT_NE(two, "(no exception)");
  EXPECT_NE(two, "Bad matrix size");
}
