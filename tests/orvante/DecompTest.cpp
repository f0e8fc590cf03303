/*
 * Checks both directions between plane rotation angles, in degrees, and the orthogonal matrix they
 * build. The tests lay the angles out in the lower triangle of a matrix, build the product and
 * compare it with known entries or explicit matrix products. The inverse is then fed that product
 * and must return the same angles, while the captured log shows how many passes it took.
 */
#include <gtest/gtest.h>

#include "tests/LogCapture.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "orvante/engine/Decomp.h"
#include "utils/Worker.h"

namespace {

// Fills the triangle row by row, (2,1), (3,1), (3,2), (4,1) and so on. The list needs n(n-1)/2
// values, 6 for n = 4, because the iterator is not checked against its end.
std::unique_ptr<TMatrix> AnglesOf(int n, std::initializer_list<double> lower) {
  auto a = std::make_unique<TMatrix>(n, n);
  a->Zero();
  auto v = lower.begin();
  for (int i = 2; i <= n; ++i)
    for (int j = 1; j < i; ++j)
      a->SetValue(i, j, *v++);
  return a;
}

} // namespace

TEST(Decomp, MakeFromRotations) {
  auto I = Decomp::MakeFromRotations(*AnglesOf(3, {0, 0, 0}));
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      EXPECT_EQ(I->GetValue(i, j), i == j ? 1 : 0);

  auto R = Decomp::MakeFromRotations(*AnglesOf(2, {90}));
  EXPECT_NEAR(R->GetValue(1, 1), 0, 1e-15);
  EXPECT_NEAR(R->GetValue(1, 2), -1, 1e-15);
  EXPECT_NEAR(R->GetValue(2, 1), 1, 1e-15);
  EXPECT_NEAR(R->GetValue(2, 2), 0, 1e-15);

  // Three rotations: the product of the plane rotation matrices, formed
  // here by explicit matrix products in the same order.
  const double a = 25, b = -40, c = 70;
  auto Q = Decomp::MakeFromRotations(*AnglesOf(3, {a, b, c}));
  auto G = [](int i, int j, double deg) {
    const double t = deg * std::numbers::pi / 180;
    auto g = std::make_unique<TMatrix>(3, 3);
    g->Zero();
    for (int k = 1; k <= 3; ++k)
      g->SetValue(k, k, 1);
    g->SetValue(i, i, std::cos(t));
    g->SetValue(j, j, std::cos(t));
    g->SetValue(i, j, std::sin(t));
    g->SetValue(j, i, -std::sin(t));
    return g;
  };
  // Post-multiplying in the order (2,1), (3,1), (3,2) matches the order of AnglesOf. Rotations in
  // different planes do not commute, so another order gives another matrix.
  auto P = G(2, 1, a);
  P->PostMultiply(*G(3, 1, b));
  P->PostMultiply(*G(3, 2, c));
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      EXPECT_NEAR(Q->GetValue(i, j), P->GetValue(i, j), 1e-15);
  EXPECT_LT(Q->CheckOrthogonal(Worker::Log(), "Q", true, 0, false), 1e-15);
}

TEST(Decomp, FindRotationsRecoversTheAngles) {
  struct Case {
    int n;
    std::initializer_list<double> angles;
  } cases[] = {
      {2, {-75}},
      {3, {30, -45, 60}},
      {4, {10, -80, 35, 55, -20, 85}},
  };
  for (const Case& c : cases) {
    auto A = AnglesOf(c.n, c.angles);
    auto M = Decomp::MakeFromRotations(*A);
    LogCapture log;
    auto found = Decomp::FindRotations(*M);
    for (int i = 1; i <= c.n; ++i)
      for (int j = 1; j <= c.n; ++j)
        EXPECT_NEAR(found->GetValue(i, j), A->GetValue(i, j), 1e-7) << c.n << ": " << i << j;
    const int passes = log.Count("Iteration ");
    EXPECT_GT(passes, 1);
    // The bound grows with the matrix: at most 5 passes for n = 2 and 17 for n = 4.
    EXPECT_LE(passes, c.n * c.n + 1);
    EXPECT_EQ(log.Count("Sums: Old "), passes);
  }
}

TEST(Decomp, FindRotationsOfIdentityAndSmallMatrices) {
  TMatrix I(3, 3);
  I.Zero();
  for (int k = 1; k <= 3; ++k)
    I.SetValue(k, k, 1);
  LogCapture log;
  auto found = Decomp::FindRotations(I);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      EXPECT_EQ(found->GetValue(i, j), 0);
  EXPECT_EQ(log.Count("Iteration "), 1);

  TMatrix one(1, 1);
  one.SetValue(1, 1, 1);
  auto none = Decomp::FindRotations(one);
  EXPECT_EQ(none->RowCount(), 1);
  EXPECT_EQ(none->GetValue(1, 1), 0);
  // The capture still holds the pass of the identity run, so a count of 1 means this call logged
  // none.
  EXPECT_EQ(log.Count("Iteration "), 1); // nothing to iterate
}
