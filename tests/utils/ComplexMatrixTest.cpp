/*
 * Exercises the complex matrix in its three storage modes: cmReal holds one double per cell,
 * cmComplex all real parts followed by all imaginary parts, and cmNComplex each real part next to
 * its imaginary part. Mode changes, cell access, assignment, products and the listing are checked
 * mostly through cell values, with the raw storage compared once to pin each layout. The last test
 * ranks the cells of a column or row by magnitude. Random matrices come from a fixed seed, so a
 * failure repeats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tests/utils/LapackTestSupport.h"
#include "utils/ComplexMatrix.h"

using namespace LapackTest;

namespace {

// Size() counts doubles, not cells: a 2 x 2 matrix in a complex mode yields eight values.
std::vector<double> Storage(const TComplexMatrix& m) {
  return std::vector<double>(m.Data(), m.Data() + m.Size());
}

TComplexMatrix RandomComplex(int32_t r, int32_t c, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1, 1);
  TComplexMatrix m(r, c, cmComplex);
  for (int32_t i = 1; i <= r; ++i)
    for (int32_t j = 1; j <= c; ++j)
      m.SetValue(i, j, Complex(u(rng), u(rng)));
  return m;
}

} // namespace

TEST(ComplexMatrix, ModeConversionsKeepEveryValue) {
  // Make takes cells row by row while storage runs down the columns, so the rows (1, 3) and (2, 4)
  // are stored as 1, 2, 3, 4.
  TComplexMatrix m(Make(2, 2, {1, 3, 2, 4}));
  EXPECT_EQ(m.Mode(), cmReal);
  m.SetMode(cmNComplex);
  EXPECT_EQ(Storage(m), (std::vector<double>{1, 0, 2, 0, 3, 0, 4, 0}));
  EXPECT_EQ(m.ColCount(), 2);
  m.SetMode(cmComplex);
  EXPECT_EQ(Storage(m), (std::vector<double>{1, 2, 3, 4, 0, 0, 0, 0}));
  m.SetMode(cmReal);
  EXPECT_EQ(Storage(m), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(m.ColCount(), 2);

  // Every path between the modes, on an odd cell count, with imaginary parts.
  const TComplexMatrixMode modes[] = {cmComplex,  cmNComplex, cmComplex, cmReal,
                                      cmNComplex, cmReal,     cmComplex};
  TComplexMatrix z(3, 1, cmComplex);
  for (int i = 1; i <= 3; ++i)
    z.SetValue(i, 1, Complex(i, 10 * i));
  // Stays cmReal from a change to real mode until the imaginary parts are refilled. Real mode
  // drops them, so the next complex mode must read 0; the refill with 10 * i then gives later
  // changes something to carry.
  TComplexMatrixMode last = cmComplex;
  for (TComplexMatrixMode to : modes) {
    z.SetMode(to);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(z.GetRe(i, 1), i);
      if (to != cmReal) {
        EXPECT_EQ(z.GetIm(i, 1), last == cmReal ? 0 : 10 * i);
      }
    }
    if (to == cmReal) last = cmReal;
    if (last == cmReal && to != cmReal)
      for (int i = 1; i <= 3; ++i)
        z.SetIm(i, 1, 10 * i), last = to;
  }
}

TEST(ComplexMatrix, CellAccessRules) {
  TComplexMatrix m(2, 2, cmReal);
  m.Zero();
  m.AutoSetValue(1, 1, Complex(5, 0));
  EXPECT_EQ(m.Mode(), cmReal);
  EXPECT_EQ(Msg([&] { m.SetValue(1, 2, Complex(1, 2)); }), "TComplexMatrix: Not Complex");
  // The failed SetValue had already stored the real part before it threw.
  EXPECT_EQ(m.GetRe(1, 2), 1);
  // A NaN imaginary part counts as non-zero, so real mode refuses it too.
  EXPECT_EQ(Msg([&] { m.SetValue(1, 2, Complex(1, std::nan(""))); }),
            "TComplexMatrix: Not Complex");
  EXPECT_EQ(Msg([&] { m.GetIm(1, 1); }), "TComplexMatrix: Not Complex");
  EXPECT_EQ(Msg([&] { m.GetRe(3, 1); }), "TComplexMatrix[3,1]: Bound check failure on Re (2)");
  // A non-zero imaginary part makes AutoSetValue switch the mode, and the 5 set earlier at (1,1)
  // must survive the change.
  m.AutoSetValue(2, 2, Complex(5, 1));
  EXPECT_EQ(m.Mode(), cmComplex);
  EXPECT_EQ(Msg([&] { m.GetIm(1, 3); }), "TComplexMatrix[1,3]: Bound check failure on Im (2)");
  EXPECT_EQ(m.GetValue(1, 1).Re, 5);
  m.SetValue(1, 1, Complex(3, 4));
  EXPECT_EQ(m.GetSqrMod(1, 1), 25);
  // Each cell becomes its squared modulus, which is real, so the mode drops back: 3*3 + 4*4 = 25
  // and 5*5 + 1*1 = 26.
  m.Sqr();
  EXPECT_EQ(m.Mode(), cmReal);
  EXPECT_EQ(m.ColCount(), 2);
  EXPECT_EQ(m.GetRe(1, 1), 25);
  EXPECT_EQ(m.GetRe(2, 2), 26);
}

// Assignment copies the storage layout together with its mode; keeping the
// target's real mode would have doubled its column count.
TEST(ComplexMatrix, AssignCopiesTheMode) {
  TComplexMatrix src(2, 3, cmNComplex);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j)
      src.SetValue(i, j, Complex(i, j));
  TComplexMatrix dst(1, 1, cmReal);
  dst.Assign(src);
  EXPECT_EQ(dst.Mode(), cmNComplex);
  EXPECT_EQ(dst.ColCount(), 3);
  EXPECT_TRUE(dst.SameValues(src, 0));
  EXPECT_EQ(dst.GetValue(2, 3).Im, 3);
  dst.Assign(Make(1, 2, {7, 8}));
  EXPECT_EQ(dst.Mode(), cmReal);
  EXPECT_EQ(dst.ColCount(), 2);
  // Held through a TMatrix pointer, yet the complex mode must still reach the target.
  std::unique_ptr<TMatrix> moved = std::make_unique<TComplexMatrix>(src);
  TComplexMatrix target(1, 1, cmReal);
  target.AssignAndNil(moved);
  EXPECT_FALSE(moved);
  EXPECT_EQ(target.Mode(), cmNComplex);
  EXPECT_EQ(target.GetValue(1, 2).Im, 2);
}

TEST(ComplexMatrix, ProductsAgainstCellSums) {
  std::mt19937 rng(7);
  // The second factor is square, narrower, then wider, so p keeps, loses or gains columns.
  for (auto [m, k, n] : {std::tuple{3, 4, 4}, std::tuple{3, 4, 2}, std::tuple{1, 1, 5}}) {
    TComplexMatrix a = RandomComplex(m, k, rng), b = RandomComplex(k, n, rng);
    TComplexMatrix p(a);
    p.PostMultiply(b);
    ASSERT_EQ(p.ColCount(), n);
    EXPECT_EQ(p.Mode(), cmNComplex);
    for (int i = 1; i <= m; ++i)
      for (int j = 1; j <= n; ++j) {
        Complex s;
        for (int t = 1; t <= k; ++t)
          s = s.Add(a.GetValue(i, t).Times(b.GetValue(t, j)));
        EXPECT_NEAR(p.GetValue(i, j).Re, s.Re, 1e-14);
        EXPECT_NEAR(p.GetValue(i, j).Im, s.Im, 1e-14);
      }
  }
  // Complex times real.
  TComplexMatrix a = RandomComplex(2, 2, rng);
  TComplexMatrix p(a);
  p.PostMultiply(Make(2, 1, {1, -1}));
  EXPECT_NEAR(p.GetValue(2, 1).Im, a.GetValue(2, 1).Im - a.GetValue(2, 2).Im, 1e-15);
  // zgemm would read past M's cells: the inner dimensions are checked.
  TComplexMatrix q = RandomComplex(2, 3, rng);
  EXPECT_EQ(Msg([&] { q.PostMultiply(RandomComplex(2, 2, rng)); }),
            "TMatrix.PostMultiply:Size mismatch");
  EXPECT_EQ(Msg([&] {
              q.PostMultiply(Make(4, 1, {1, 2, 3, 4}));
            }),
            "TMatrix.PostMultiply:Size mismatch");
  auto h = a.ConjugateTranspose();
  EXPECT_EQ(h->GetValue(1, 2).Re, a.GetValue(2, 1).Re);
  EXPECT_EQ(h->GetValue(1, 2).Im, -a.GetValue(2, 1).Im);
}

TEST(ComplexMatrix, ComplexListing) {
  TComplexMatrix m(1, 1, cmNComplex);
  m.SetValue(1, 1, Complex(1, 2));
  Capture c;
  // Width 4 puts 2*4 + 1 - 1 = 8 blanks after the one-character label.
  m.Write(c.t, "T", {}, {}, 4, 1);
  // Column labels are followed by 2*Width+1 - length blanks; cells are re,im.
  EXPECT_EQ(c.Get(), "T  1        \n1  1.0, 2.0\n");
}

TEST(ComplexMatrix, EigenvectorSorter) {
  TMatrix col = Make(3, 1, {0.1, -0.9, 0.3});
  TEigenvectorSorter s(&col, true);
  // A count of -1 asks for every index and 0 for none. Order is by falling magnitude, so -0.9 in
  // row 2 comes first.
  s.Process(1, -1);
  EXPECT_EQ(s.Indices, (std::vector<int32_t>{2, 3, 1}));
  s.Process(1, 0);
  EXPECT_TRUE(s.Indices.empty());
  TMatrix v(20, 1);
  for (int i = 1; i <= 20; ++i)
    v.SetValue(i, 1, std::sin(i * 1.7));
  // The sines never exceed 1 in magnitude, so -6 and 5 must lead, and the NaN must not displace
  // either.
  v.SetValue(7, 1, 5), v.SetValue(15, 1, -6), v.SetValue(3, 1, std::nan(""));
  TEigenvectorSorter p(&v, true);
  p.Process(1, 2);
  EXPECT_EQ(p.Indices, (std::vector<int32_t>{15, 7}));
  // By columns of a complex row, squared moduli.
  TComplexMatrix z(1, 3, cmNComplex);
  // The squared moduli are 1, 2 and 0.25, which gives the column order 2, 1, 3.
  z.SetValue(1, 1, Complex(0, 1)), z.SetValue(1, 2, Complex(1, 1)),
      z.SetValue(1, 3, Complex(0.5, 0));
  TEigenvectorSorter r(&z, false);
  r.Process(1, -1);
  EXPECT_EQ(r.Indices, (std::vector<int32_t>{2, 1, 3}));
}
