#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "tests/utils/LapackTestSupport.h"
#include "utils/ComplexMatrix.h"
#include "utils/EigLA.h"

using namespace LapackTest;

namespace {

// max |A v_j - lambda_j v_j| and max |V^T V - I|.
void CheckVectors(const TMatrix& A, const TColumnVector& ev, const TMatrix& V, double tol) {
  const int n = A.RowCount();
  double res = 0, orth = 0;
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      double s = 0;
      for (int k = 1; k <= n; ++k)
        s += A(i, k) * V(k, j);
      res = std::max(res, std::fabs(s - ev[j] * V(i, j)));
    }
    for (int k = 1; k <= n; ++k) {
      double d = 0;
      for (int i = 1; i <= n; ++i)
        d += V(i, j) * V(i, k);
      orth = std::max(orth, std::fabs(d - (j == k)));
    }
  }
  EXPECT_LT(res, tol);
  EXPECT_LT(orth, tol);
}

} // namespace

TEST(EigLA, TwoByTwo) {
  for (bool vectors : {true, false}) {
    TMatrix m = Make(2, 2, {2, 1, 1, 2});
    TColumnVector ev(2);
    EigLA::Eigen(ev, m, vectors);
    EXPECT_NEAR(ev[1], 1, 1e-15);
    EXPECT_NEAR(ev[2], 3, 1e-15);
    if (vectors) {
      const double r = 1 / std::sqrt(2.0);
      EXPECT_NEAR(std::fabs(m(1, 1)), r, 1e-15);
      EXPECT_NEAR(m(1, 1), -m(2, 1), 1e-15);
      EXPECT_NEAR(m(1, 2), m(2, 2), 1e-15);
      EXPECT_NEAR(std::fabs(m(1, 2)), r, 1e-15);
    }
  }
}

// The second-difference matrix: eigenvalues 2 - 2 cos(k pi / (n + 1)).
TEST(EigLA, TridiagonalClosedForm) {
  const int n = 50;
  TMatrix a(n, n);
  a.Zero();
  for (int i = 1; i <= n; ++i) {
    a.SetValue(i, i, 2);
    if (i > 1) a.SetValue(i, i - 1, -1), a.SetValue(i - 1, i, -1);
  }
  for (bool vectors : {true, false}) {
    TMatrix m(a);
    TColumnVector ev(n);
    EigLA::Eigen(ev, m, vectors);
    for (int k = 1; k <= n; ++k)
      EXPECT_NEAR(ev[k], 2 - 2 * std::cos(k * std::numbers::pi / (n + 1)), 1e-12) << k;
    if (vectors) CheckVectors(a, ev, m, 1e-12);
  }
}

TEST(EigLA, OffsetOnlyLowerTriangleAndGrowth) {
  std::mt19937 rng(3);
  TMatrix a = RandomSymmetric(6, rng);
  TMatrix ref(a);
  TColumnVector evRef(6);
  EigLA::Eigen(evRef, ref, true);
  CheckVectors(a, evRef, ref, 1e-13);
  // Garbage above the diagonal changes nothing.
  TMatrix g(a);
  for (int j = 2; j <= 6; ++j)
    for (int i = 1; i < j; ++i)
      g.SetValue(i, j, 1e3 * i - j);
  TColumnVector ev(6);
  EigLA::Eigen(ev, g, false);
  EXPECT_TRUE(ev.SameValues(evRef, 1e-13));

  TMatrix two = Make(2, 2, {2, 1, 1, 2});
  TColumnVector v(6);
  v.Zero();
  EigLA::Eigen(v, two, false, 3);
  EXPECT_EQ(v[3], 0);
  EXPECT_NEAR(v[4], 1, 1e-15);
  EXPECT_NEAR(v[5], 3, 1e-15);
  EXPECT_EQ(v[6], 0);
  // A vector too short for Offset + n grows instead of being written past.
  TMatrix two2 = Make(2, 2, {2, 1, 1, 2});
  TColumnVector shortEv(1);
  EigLA::Eigen(shortEv, two2, false, 1);
  ASSERT_EQ(shortEv.Size(), 3);
  EXPECT_NEAR(shortEv[3], 3, 1e-15);

  TMatrix empty(0, 0);
  TColumnVector none;
  EigLA::Eigen(none, empty, true, 5);
  EXPECT_EQ(none.Size(), 0);
  TMatrix rect(2, 3);
  rect.Zero();
  EXPECT_EQ(Msg([&] { EigLA::Eigen(none, rect, false); }), "Eigen: Matrix must be square");
  // A NaN in the matrix is not stored silently as an eigenvalue.
  for (bool vectors : {true, false}) {
    TMatrix bad = Make(2, 2, {1, 0, std::nan(""), 1});
    EXPECT_EQ(Msg([&] { EigLA::Eigen(none, bad, vectors); }), "Eigen: eigenvalue 1 is not finite");
  }
  // Values near the overflow limit are no trap.
  TMatrix big = Make(2, 2, {1e300, 1e300, 1e300, -1e300});
  TColumnVector bev(2);
  EigLA::Eigen(bev, big, false);
  EXPECT_NEAR(bev[2] / 1e300, std::sqrt(2.0), 1e-14);
}

TEST(EigLA, RealModeComplexMatrixStaysReal) {
  TComplexMatrix m(Make(2, 2, {2, 1, 1, 2}));
  TColumnVector ev(2);
  EigLA::Eigen(ev, m, true);
  EXPECT_EQ(m.Mode(), cmReal);
  EXPECT_EQ(m.ColCount(), 2);
  EXPECT_NEAR(std::fabs(m.GetRe(1, 2)), 1 / std::sqrt(2.0), 1e-15);
}

// The workspace each thread keeps between calls must follow every change of
// problem: size up and down, with and without vectors, a range of values,
// the two-stage driver's sizes, and another thread of its own.
TEST(EigLA, WorkspaceFollowsEachProblem) {
  auto tridiagonal = [](int n) {
    TMatrix a(n, n);
    a.Zero();
    for (int i = 1; i <= n; ++i) {
      a.SetValue(i, i, 2);
      if (i > 1) a.SetValue(i, i - 1, -1), a.SetValue(i - 1, i, -1);
    }
    return a;
  };
  auto exact = [](int n, int k) { return 2 - 2 * std::cos(k * std::numbers::pi / (n + 1)); };
  auto run = [&](bool twoStage) {
    for (int n : {40, 3, 40, 120, 7, 2100, 40}) {
      if (n > 1000 && !twoStage) continue;
      for (bool vectors : {false, true}) {
        if (n > 1000 && vectors) continue;
        const TMatrix a = tridiagonal(n);
        TMatrix m(a);
        TColumnVector ev(n);
        EigLA::Eigen(ev, m, vectors);
        for (int k : {1, n / 2 + 1, n})
          EXPECT_NEAR(ev[k], exact(n, k), 1e-11) << n << " " << k;
        if (vectors) CheckVectors(a, ev, m, 1e-11);
      }
      // The eigenvalues below 1 only, then all of them again.
      TMatrix m(tridiagonal(n));
      std::vector<double> w(n);
      const int found = EigLA::DSYEVR(n, m.Data(), w.data(), nullptr, false, false,
                                      EigLA::TEigRange::Values, -1, 1, 0, 0, 0);
      int below = 0;
      for (int k = 1; k <= n; ++k)
        below += exact(n, k) < 1;
      ASSERT_EQ(found, below) << n;
      for (int k = 0; k < found; ++k)
        EXPECT_NEAR(w[k], exact(n, k + 1), 1e-11) << n;
    }
  };
  run(true);
  std::thread other(run, false);
  other.join();
}
