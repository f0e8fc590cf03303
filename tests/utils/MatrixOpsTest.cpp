/*
 * Checks in-place inversion, determinants and the LU wrappers on small matrices with known
 * results, then compares two inversion routes on a random matrix. Make lists values row by row,
 * while Data() hands the LU calls the column order they work on. A singular matrix makes inversion
 * raise an error and Determinant return 0, while DGETRF returns the index of the zero pivot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/utils/LapackTestSupport.h"
#include "utils/LUDecomp.h"
#include "utils/MatrixOps.h"

using namespace LapackTest;

TEST(MatrixOps, InvertExamplesAndErrors) {
  TMatrix m = Make(2, 2, {4, 7, 2, 6});
  MatrixOps::Invert(m);
  EXPECT_TRUE(m.SameValues(Make(2, 2, {0.6, -0.7, -0.2, 0.4}), 1e-15));
  // Pivoting on the 2 in row 2 leaves 2 - 0.5 * 4 = 0 as the second pivot with no rounding, so the
  // test for an exact zero fires.
  TMatrix s = Make(2, 2, {1, 2, 2, 4});
  EXPECT_EQ(Msg([&] { MatrixOps::Invert(s); }), "MatrixOps.Invert: U(2,2)=0");
  TMatrix r(2, 3);
  r.Zero();
  EXPECT_EQ(Msg([&] { MatrixOps::Invert(r); }), "MatrixOps.Invert: Matrix must be square");
  EXPECT_EQ(Msg([&] { MatrixOps::Determinant(r); }),
            "MatrixOps.Determinant: Matrix must be square");
  TMatrix empty(0, 0);
  MatrixOps::Invert(empty);
  EXPECT_EQ(MatrixOps::Determinant(empty), 1);
}

TEST(MatrixOps, Determinants) {
  EXPECT_EQ(MatrixOps::Determinant(Make(2, 2, {0, 1, 1, 0})), -1);
  EXPECT_EQ(MatrixOps::Determinant(Make(2, 2, {1, 2, 2, 4})), 0);
  // Upper triangular times a row interchange: -(2 * 3 * 4).
  TMatrix t = Make(3, 3, {0, 3, 5, 2, 1, 1, 0, 0, 4});
  const TMatrix before(t);
  EXPECT_NEAR(MatrixOps::Determinant(t), -24, 1e-13);
  EXPECT_TRUE(t.SameValues(before, 0));
}

TEST(MatrixOps, RandomInverse) {
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> u(-1, 1);
  const int n = 12;
  TMatrix a(n, n);
  for (int k = 0; k < n * n; ++k)
    a.Data()[k] = u(rng);
  // Moves the diagonal from [-1, 1) to [2, 4), which favours a well-conditioned matrix. It does
  // not guarantee one, so the tight limits below also depend on the numbers drawn.
  a.AddDiagonal(3);
  TMatrix inv(a);
  MatrixOps::Invert(inv);
  TMatrix p(a);
  p.PostMultiply(inv);
  Capture c;
  EXPECT_LT(p.CheckUnit(c.t, "", 0, false), 1e-13);
  auto inv2 = LUDecomp::Inverse(a);
  EXPECT_TRUE(inv2->SameValues(inv, 1e-13));
  // det(A) det(A^-1) = 1.
  EXPECT_NEAR(MatrixOps::Determinant(a) * MatrixOps::Determinant(inv), 1, 1e-12);
}

TEST(LUDecomp, WrappersReturnInfo) {
  // A = (2 1; 1 3); solve A x = b and A^T x = b from one factorisation.
  TMatrix a = Make(2, 2, {2, 1, 4, 3});
  int32_t ipiv[2];
  ASSERT_EQ(LUDecomp::DGETRF(2, 2, a.Data(), 2, ipiv), 0);
  double b[2] = {5, 11}; // (2 1; 4 3)(x) = b -> x = (2, 1)
  EXPECT_EQ(LUDecomp::DGETRS(LUDecomp::TTranspose::NoTranspose, 2, 1, a.Data(), 2, ipiv, b, 2), 0);
  EXPECT_NEAR(b[0], 2, 1e-15);
  EXPECT_NEAR(b[1], 1, 1e-15);
  double c[2] = {8, 5}; // (2 4; 1 3)(x) = c -> x = (2, 1)
  EXPECT_EQ(LUDecomp::DGETRS(LUDecomp::TTranspose::Transpose, 2, 1, a.Data(), 2, ipiv, c, 2), 0);
  EXPECT_NEAR(c[0], 2, 1e-15);
  EXPECT_NEAR(c[1], 1, 1e-15);
  // DGETRI overwrites the factors with the inverse, so both solves, which share a and ipiv, have
  // to come first.
  ASSERT_EQ(LUDecomp::DGETRI(2, a.Data(), 2, ipiv), 0);
  EXPECT_NEAR(a(1, 1), 1.5, 1e-15); // (2 1; 4 3)^-1 = (1.5 -0.5; -2 1)
  EXPECT_NEAR(a(2, 1), -2, 1e-15);
  // A singular matrix is reported by INFO, not raised.
  TMatrix s = Make(2, 2, {1, 2, 2, 4});
  EXPECT_EQ(LUDecomp::DGETRF(2, 2, s.Data(), 2, ipiv), 2);
  EXPECT_EQ(Msg([&] { LUDecomp::Inverse(Make(2, 2, {1, 2, 2, 4})); }), "Matrix.Inverse fails:2");
}
