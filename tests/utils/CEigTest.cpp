#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/utils/LapackTestSupport.h"
#include "utils/CEig.h"

using namespace LapackTest;

// H = A + iB Hermitian (A symmetric, B antisymmetric) has the eigenvalues of
// the real symmetric [[A, -B], [B, A]], each of which appears twice there.
TEST(CEig, HermitianAgainstRealEmbedding) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1, 1);
  const int n = 7;
  TComplexMatrix h(n, n, cmComplex);
  TMatrix big(2 * n, 2 * n);
  for (int j = 1; j <= n; ++j)
    for (int i = j; i <= n; ++i) {
      double a = u(rng), b = i == j ? 0 : u(rng);
      h.SetValue(i, j, Complex(a, b));
      h.SetValue(j, i, Complex(a, -b));
      for (auto [r, c, x] : {std::tuple{i, j, a}, std::tuple{j, i, a}}) {
        big.SetValue(r, c, x);
        big.SetValue(r + n, c + n, x);
      }
      big.SetValue(i + n, j, b), big.SetValue(j + n, i, -b);
      big.SetValue(i, j + n, -b), big.SetValue(j, i + n, b);
    }
  TComplexMatrix hCopy(h);
  TColumnVector ref(2 * n);
  EigLA::Eigen(ref, big, false);
  TColumnVector ev(n);
  CEig::CEigen(ev, h, true);
  EXPECT_EQ(h.Mode(), cmNComplex);
  for (int k = 1; k <= n; ++k) {
    EXPECT_NEAR(ev[k], ref[2 * k - 1], 1e-13);
    EXPECT_NEAR(ev[k], ref[2 * k], 1e-13);
  }
  // H v = lambda v for every column, and the columns are orthonormal.
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      Complex s;
      for (int k = 1; k <= n; ++k)
        s = s.Add(hCopy.GetValue(i, k).Times(h.GetValue(k, j)));
      Complex lv = h.GetValue(i, j).Times(ev[j]);
      EXPECT_NEAR(s.Re, lv.Re, 1e-13);
      EXPECT_NEAR(s.Im, lv.Im, 1e-13);
    }
    for (int k = 1; k <= n; ++k) {
      Complex d;
      for (int i = 1; i <= n; ++i)
        d = d.Add(h.GetValue(i, j).Conjg().Times(h.GetValue(i, k)));
      EXPECT_NEAR(d.Re, j == k, 1e-13);
      EXPECT_NEAR(d.Im, 0, 1e-13);
    }
  }
  // Eigenvalues only, at an offset in a vector that must grow.
  TColumnVector shortEv(2);
  CEig::CEigen(shortEv, hCopy, false, 2);
  ASSERT_EQ(shortEv.Size(), n + 2);
  EXPECT_NEAR(shortEv[n + 2], ref[2 * n], 1e-13);
}

TEST(CEig, RealModeGoesToTheRealSolver) {
  TComplexMatrix m(Make(2, 2, {2, 1, 1, 2}));
  TColumnVector ev(2);
  CEig::CEigen(ev, m, true);
  EXPECT_EQ(m.Mode(), cmReal);
  EXPECT_NEAR(ev[2], 3, 1e-15);
}

// The path graph with hopping -e^{i phi} on each bond is unitarily similar
// (by diagonal phases) to the real one, whose eigenvalues are
// 2 - 2 cos(k pi / (n + 1)); the solver's kept workspace must follow every
// change of size and job.
TEST(CEig, WorkspaceFollowsEachProblem) {
  for (int n : {30, 4, 30, 90, 5}) {
    for (bool vectors : {true, false}) {
      TComplexMatrix h(n, n, cmComplex);
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
          h.SetValue(i, j, Complex(0, 0));
      for (int i = 1; i <= n; ++i) {
        h.SetValue(i, i, Complex(2, 0));
        if (i > 1) {
          const double phi = 0.3 * i;
          h.SetValue(i, i - 1, Complex(-std::cos(phi), -std::sin(phi)));
          h.SetValue(i - 1, i, Complex(-std::cos(phi), std::sin(phi)));
        }
      }
      TColumnVector ev(n);
      CEig::CEigen(ev, h, vectors);
      for (int k = 1; k <= n; ++k)
        EXPECT_NEAR(ev[k], 2 - 2 * std::cos(k * M_PI / (n + 1)), 1e-12) << n << " " << k;
    }
  }
}
