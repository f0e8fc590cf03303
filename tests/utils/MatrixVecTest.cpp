/*
 * Exercises the vector and matrix classes with small hand-computed cases: bounds errors, invalid
 * values, resizing, row and column moves, products and text output. TVector counts from 0, while
 * TColumnVector and TMatrix count from 1, and a matrix keeps its cells column after column in one
 * vector. Many expected values, and one error text, follow from that layout. Msg turns a raised
 * error into its text, so exact wording is part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/utils/LapackTestSupport.h"
#include "utils/MatrixVec.h"

using namespace LapackTest;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

TEST(MatrixVec, VectorBoundsValidityAndReductions) {
  TColumnVector v(3);
  EXPECT_EQ(v.LowerBound(), 1);
  EXPECT_EQ(v.LastIndex(), 3);
  EXPECT_EQ(Msg([&] { v.GetValue(0); }), "TVector.GetPointer(-1) Size=3");
  EXPECT_EQ(Msg([&] { v.GetValue(4); }), "TVector.GetPointer(3) Size=3");
  // NaN and infinity both count as invalid. Marking a NaN element valid replaces it with 0, and
  // MaxAbs below passes over the NaN in (-3, NaN, 2) to give 3.
  v.SetValue(1, kNaN);
  v.SetValid(1, true);
  EXPECT_EQ(v[1], 0.0);
  v.SetValue(2, std::numeric_limits<double>::infinity());
  EXPECT_FALSE(v.GetValid(2));
  v.SetValue(1, -3), v.SetValue(2, kNaN), v.SetValue(3, 2);
  EXPECT_EQ(v.MaxAbs(), 3);
  TColumnVector empty;
  EXPECT_EQ(empty.MaxAbs(), 0);
  // An empty vector has no largest element.
  EXPECT_TRUE(std::isnan(empty.Maximum()));
  TColumnVector w(3);
  w.SetValue(1, 1), w.SetValue(2, 5), w.SetValue(3, 9);
  EXPECT_EQ(w.Maximum(), 9);
  v.SetSizeAndClear(5, true);
  EXPECT_FALSE(v.GetValid(4));
  EXPECT_FALSE(v.GetValid(5));
  EXPECT_EQ(Msg([&] { v.Add(w); }), "TVector.Add(5,3)");
  EXPECT_EQ(Msg([&] { v.DotProduct(w); }), "TVector.DotProduct(5,3)");
}

TEST(MatrixVec, DotProductAndSameValues) {
  // 1e16 + 1 - 1e16 is lost in double arithmetic but kept in extended.
  TVector a(3), b(3);
  a.SetValue(0, 1e16), a.SetValue(1, 1), a.SetValue(2, -1e16);
  b.SetValue(0, 1), b.SetValue(1, 1), b.SetValue(2, 1);
  EXPECT_EQ(a.DotProduct(b), 1.0);
  TVector c(b);
  EXPECT_TRUE(b.SameValues(c, 0));
  // Even with a tolerance of 0, SameValues has some slack: a difference of 1e-13 on a value of 1
  // passes and 1e-11 does not.
  c.SetValue(1, 1 + 1e-13);
  EXPECT_TRUE(b.SameValues(c, 0));
  c.SetValue(1, 1 + 1e-11);
  EXPECT_FALSE(b.SameValues(c, 0));
  EXPECT_TRUE(b.SameValues(c, 1e-10));
}

TEST(MatrixVec, CellsRowCountAndMoves) {
  TMatrix m = Make(2, 2, {1, 2, 3, 4});
  EXPECT_EQ(Msg([&] { m.GetValue(3, 1); }), "TMatrix[3,1]: Bound check failure (2)");
  EXPECT_EQ(Msg([&] { m.GetValue(1, 0); }), "TMatrix[1,0]: Bound check failure (2)");
  // A column that is too large gets past the matrix check and is caught by the vector: the offset
  // is (3 - 1) * 2 + (1 - 1) = 4, one past the last cell.
  EXPECT_EQ(Msg([&] { m.GetValue(1, 3); }), "TVector.GetPointer(4) Size=4");
  // A new row count changes the offset of later columns, so cells must be moved: 1 3 | 2 4 becomes
  // 1 3 _ | 2 4 _, with the new cells invalid.
  m.SetRowCount(3);
  EXPECT_EQ(m.Size(), 6);
  EXPECT_EQ(m(1, 1), 1);
  EXPECT_EQ(m(2, 1), 3);
  EXPECT_EQ(m(1, 2), 2);
  EXPECT_EQ(m(2, 2), 4);
  EXPECT_FALSE(m.GetValid(3, 1));
  EXPECT_FALSE(m.GetValid(3, 2));
  m.SetRowCount(2);
  EXPECT_TRUE(m.SameValues(Make(2, 2, {1, 2, 3, 4}), 0));

  TMatrix r(5, 1);
  for (int i = 1; i <= 5; ++i)
    r.SetValue(i, 1, i);
  r.MoveRow(5, 2);
  const double rows[] = {1, 5, 2, 3, 4};
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(r(i, 1), rows[i - 1]);
  r.MoveRow(2, 5);
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(r(i, 1), i);
  TMatrix c = Make(2, 3, {1, 2, 3, 10, 20, 30});
  c.MoveColumn(1, 3);
  EXPECT_TRUE(c.SameValues(Make(2, 3, {2, 3, 1, 20, 30, 10}), 0));
  c.MoveColumn(3, 1);
  EXPECT_TRUE(c.SameValues(Make(2, 3, {1, 2, 3, 10, 20, 30}), 0));
  c.SwapColumns(1, 2);
  // The source row comes first: after the swap row 1 is (2 1 3), and it replaces row 2.
  c.CopyRow(1, 2);
  EXPECT_TRUE(c.SameValues(Make(2, 3, {2, 1, 3, 2, 1, 3}), 0));
  auto t = c.Transpose();
  EXPECT_EQ(t->RowCount(), 3);
  EXPECT_EQ((*t)(3, 2), 3);
  TDoubleArrayArray a;
  c.CopyTo(a);
  EXPECT_EQ(a[0][2], 3);
}

TEST(MatrixVec, ProductsAgainstHandSums) {
  TMatrix a = Make(2, 3, {1, 2, 3, 4, 5, 6});
  TMatrix sq = Make(3, 3, {1, 0, 2, 0, 1, 0, -1, 3, 1});
  TMatrix p(a);
  p.PostMultiply(sq);
  EXPECT_EQ(p.ColCount(), 3);
  EXPECT_TRUE(p.SameValues(Make(2, 3, {-2, 11, 5, -2, 23, 14}), 0));
  TMatrix col = Make(3, 1, {1, 1, 1});
  TMatrix q(a);
  q.PostMultiply(col);
  EXPECT_EQ(q.ColCount(), 1);
  EXPECT_TRUE(q.SameValues(Make(2, 1, {6, 15}), 0));
  EXPECT_EQ(Msg([&] {
              q.PostMultiply(Make(2, 2, {1, 0, 0, 1}));
            }),
            "TMatrix.PostMultiply:Size mismatch");
  TColumnVector x(3);
  x.SetValue(1, 1), x.SetValue(2, 0), x.SetValue(3, -1);
  x.PreMultiply(a, false);
  EXPECT_EQ(x.Size(), 2);
  EXPECT_EQ(x[1], -2);
  EXPECT_EQ(x[2], -2);
  // x now has 2 elements, matching the 2 rows of a, and grows back to 3. Its last element is 3 *
  // (-2) + 6 * (-2) = -18.
  x.PreMultiply(a, true); // (1 4; 2 5; 3 6) (-2, -2)
  EXPECT_EQ(x.Size(), 3);
  EXPECT_EQ(x[3], -18);
  TColumnVector two(2);
  EXPECT_EQ(Msg([&] { two.PreMultiply(a, false); }), "TColumnVector.PreMultiply - Size mismatch");
  EXPECT_EQ(Msg([&] { x.PreMultiply(a, true); }), "TColumnVector.PreMultiply");
  TColumnVector e1(3), e2(3);
  e1.Zero(), e2.Zero();
  e1.SetValue(1, 1), e2.SetValue(2, 1);
  e1.CrossProduct(e2);
  EXPECT_EQ(e1[3], 1);
  EXPECT_EQ(e1[1], 0);
  EXPECT_EQ(Msg([&] { e1.CrossProduct(TColumnVector(2)); }), "TColumnVector.CrossProduct");
}

TEST(MatrixVec, CheckUnitAndListing) {
  Capture cap;
  TextChannel& t = cap.t;
  TMatrix u = Make(2, 2, {1, 0, 0, 1});
  EXPECT_EQ(u.CheckUnit(t, "U", 1e-12, true), 0);
  TMatrix one = Make(1, 1, {0.5});
  one.Write(t, "  ", {}, {}, 10, -1);
  TMatrix rot = Make(2, 2, {0.6, -0.8, 0.8, 0.6});
  EXPECT_LT(rot.CheckOrthogonal(t, "R", true, 1e-12, false), 1e-15);
  const std::string& text = cap.Get();
  // Keeps the text up to and including the second newline, so output after that is not compared.
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
            "U: Maxiumum Error = 0 at 1, 1\n    1         \n");
}
