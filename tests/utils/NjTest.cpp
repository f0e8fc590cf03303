/*
 * Tests the 3j, Clebsch-Gordan, 6j and 9j functions of NJ against independent results. Angular
 * momenta and projections are passed doubled, so half-integers stay exact ints, a step of 2 keeps
 * the parity, and the usual weight 2j+1 is written j + 1. Small arguments are compared
 * exhaustively with the Racah sums defined here and with GSL. Larger ones, where the factorials
 * here would overflow, are checked through GSL, NJ's own Racah functions, closed forms and
 * orthogonality sums. The remaining tests cover selection rules, error texts, symmetry zeros and
 * concurrent use.
 */
#include <gtest/gtest.h>

#include <gsl/gsl_sf_coupling.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "utils/RunTime.h"
#include "utils/nj.h"

namespace {

// ---------------------------------------------------------------------------
// Reference: the Racah formulas with exact 128-bit integer factorials, summed
// in long double. Arguments doubled, as in NJ.

using i128 = __int128;

// The product is exact and is rounded once, on conversion. The largest usable n is 33: 33! is
// about 8.7e36, while 34! is about 3.0e38 and exceeds the 128-bit limit of about 1.7e38. This
// bounds the arguments every reference function can take. Callers filter out negative n first, so
// the NAN would expose a missed check.
long double Fact(int n) {
  static_assert(sizeof(i128) == 16);
  if (n < 0) return NAN;
  i128 f = 1;
  for (int i = 2; i <= n; ++i)
    f *= i;
  return (long double)f;
}

// Besides the triangle inequality, the doubled sum must be even, meaning the three momenta add up
// to an integer. (1, 1, 2) passes, while (2, 2, 1) fails on its sum of 5.
bool Tri(int a, int b, int c) {
  return a >= 0 && b >= 0 && c >= 0 && ((a + b + c) % 2 == 0) && std::abs(a - b) <= c && c <= a + b;
}

// Delta(a b c) of doubled arguments, squared.
long double Delta2(int a, int b, int c) {
  // Needs a triple that passes Tri; otherwise the halves are not exact or a factorial argument is
  // negative. For (2, 2, 0) this gives 2! * 0! * 0! / 3! = 1/3.
  return Fact((a + b - c) / 2) * Fact((a - b + c) / 2) * Fact((-a + b + c) / 2) /
         Fact((a + b + c) / 2 + 1);
}

// A projection must differ from j by a whole number, so doubled j and m share parity: (1, -1) is
// fine, (2, 1) is not.
bool ProjOk(int j, int m) {
  return std::abs(m) <= j && ((j + m) % 2 == 0);
}

// <j1 m1 j2 m2 | J M> by Racah's direct formula (no 3j involved).
long double RefCG(int j1, int m1, int j2, int m2, int J, int M) {
  if (m1 + m2 != M || !ProjOk(j1, m1) || !ProjOk(j2, m2) || !ProjOk(J, M) || !Tri(j1, j2, J))
    return 0;
  long double sum = 0;
  // The sum ends where a factorial argument turns negative. k cannot exceed (j1 + j2 - J) / 2, so
  // 200 is just a generous upper bound and the extra passes are skipped. For (1, 1, 1, -1, 0, 0)
  // only k = 0 survives with a term of 1, and the prefactor sqrt(1/2) is the whole result.
  for (int k = 0; k <= 200; ++k) {
    const int d[6] = {k,
                      (j1 + j2 - J) / 2 - k,
                      (j1 - m1) / 2 - k,
                      (j2 + m2) / 2 - k,
                      (J - j2 + m1) / 2 + k,
                      (J - j1 - m2) / 2 + k};
    bool ok = true;
    for (int x : d)
      ok = ok && x >= 0;
    if (!ok) continue;
    long double den = 1;
    for (int x : d)
      den *= Fact(x);
    sum += (k % 2 ? -1.0L : 1.0L) / den;
  }
  return std::sqrt((J + 1) * Delta2(j1, j2, J) * Fact((j1 + m1) / 2) * Fact((j1 - m1) / 2) *
                   Fact((j2 + m2) / 2) * Fact((j2 - m2) / 2) * Fact((J + M) / 2) *
                   Fact((J - M) / 2)) *
         sum;
}

// (j1 j2 j3; m1 m2 m3) by the Racah formula.
long double Ref3j(int j1, int m1, int j2, int m2, int j3, int m3) {
  if (m1 + m2 + m3 != 0 || !ProjOk(j1, m1) || !ProjOk(j2, m2) || !ProjOk(j3, m3) ||
      !Tri(j1, j2, j3))
    return 0;
  long double sum = 0;
  for (int k = 0; k <= 200; ++k) {
    const int d[6] = {k,
                      (j1 + j2 - j3) / 2 - k,
                      (j1 - m1) / 2 - k,
                      (j2 + m2) / 2 - k,
                      (j3 - j2 + m1) / 2 + k,
                      (j3 - j1 - m2) / 2 + k};
    bool ok = true;
    for (int x : d)
      ok = ok && x >= 0;
    if (!ok) continue;
    long double den = 1;
    for (int x : d)
      den *= Fact(x);
    sum += (k % 2 ? -1.0L : 1.0L) / den;
  }
  // ph can be negative. An odd negative value gives ph % 2 == -1, which still counts as true and
  // selects the minus sign. This phase, the missing factor J + 1 and the reversed sign of the
  // third projection are what separate the 3j symbol from the coefficient above.
  const int ph = (j1 - j2 - m3) / 2;
  return (ph % 2 ? -1.0L : 1.0L) *
         std::sqrt(Delta2(j1, j2, j3) * Fact((j1 + m1) / 2) * Fact((j1 - m1) / 2) *
                   Fact((j2 + m2) / 2) * Fact((j2 - m2) / 2) * Fact((j3 + m3) / 2) *
                   Fact((j3 - m3) / 2)) *
         sum;
}

// The first three arguments are the top row and the last three the bottom row. t runs from the
// largest of a to the smallest of b. With every argument 2, a is 3 and b is 4 throughout: t = 3
// gives -24, t = 4 gives +120, and 96 times the prefactor 1/576 is 1/6.
long double Ref6j(int j1, int j2, int j3, int l1, int l2, int l3) {
  if (!Tri(j1, j2, j3) || !Tri(j1, l2, l3) || !Tri(l1, j2, l3) || !Tri(l1, l2, j3)) return 0;
  const int a[4] = {(j1 + j2 + j3) / 2, (j1 + l2 + l3) / 2, (l1 + j2 + l3) / 2, (l1 + l2 + j3) / 2};
  const int b[3] = {(j1 + j2 + l1 + l2) / 2, (j2 + j3 + l2 + l3) / 2, (j3 + j1 + l3 + l1) / 2};
  long double sum = 0;
  for (int t = 0; t <= 200; ++t) {
    bool ok = true;
    for (int x : a)
      ok = ok && t >= x;
    for (int x : b)
      ok = ok && x >= t;
    if (!ok) continue;
    long double den = 1;
    for (int x : a)
      den *= Fact(t - x);
    for (int x : b)
      den *= Fact(x - t);
    sum += (t % 2 ? -1.0L : 1.0L) * Fact(t + 1) / den;
  }
  return std::sqrt(Delta2(j1, j2, j3) * Delta2(j1, l2, l3) * Delta2(l1, j2, l3) *
                   Delta2(l1, l2, j3)) *
         sum;
}

// Sums over the doubled intermediate momentum x. Ref6j returns 0 for values of x that break a
// triangle, so the range may be wider than needed. The bound of 16 covers arguments up to 8, since
// x cannot exceed j11 + j33.
long double Ref9j(int j11, int j12, int j13, int j21, int j22, int j23, int j31, int j32, int j33) {
  long double sum = 0;
  for (int x = 0; x <= 16; ++x)
    sum += (x % 2 ? -1.0L : 1.0L) * (x + 1) * Ref6j(j11, j21, j31, j32, j33, x) *
           Ref6j(j12, j22, j32, j21, x, j23) * Ref6j(j13, j23, j33, x, j11, j12);
  return sum;
}

constexpr int kMax = 8; // doubled: every j up to 4
constexpr double kTol = 1e-12;

} // namespace

TEST(Nj, ThreeJAndCGMatchRacahForAllSmallArguments) {
  int count = 0;
  for (int j1 = 0; j1 <= kMax; ++j1)
    for (int j2 = 0; j2 <= kMax; ++j2)
      for (int j3 = std::abs(j1 - j2); j3 <= std::min(j1 + j2, kMax); j3 += 2)
        for (int m1 = -j1; m1 <= j1; m1 += 2)
          for (int m2 = -j2; m2 <= j2; m2 += 2) {
            const int m3 = -m1 - m2;
            if (std::abs(m3) > j3) {
              // Inside the j ranges but with |m3| > j3, the result must be exactly 0, not merely
              // small.
              EXPECT_EQ(NJ::ThreeJ(j1, m1, j2, m2, j3, m3), 0.0);
              continue;
            }
            const double ref = double(Ref3j(j1, m1, j2, m2, j3, m3));
            const double v = NJ::ThreeJ(j1, m1, j2, m2, j3, m3);
            ASSERT_NEAR(v, ref, kTol)
                << j1 << " " << m1 << " " << j2 << " " << m2 << " " << j3 << " " << m3;
            // GSL takes the three momenta first and then the three projections, while NJ
            // interleaves them.
            EXPECT_NEAR(v, gsl_sf_coupling_3j(j1, j2, j3, m1, m2, m3), kTol);
            EXPECT_NEAR(NJ::RacahThreeJ(j1, m1, j2, m2, j3, m3), ref, kTol);
            // The coefficient's M is m1 + m2, which is -m3.
            const double cg = NJ::CG(j1, m1, j2, m2, j3, -m3);
            ASSERT_NEAR(cg, double(RefCG(j1, m1, j2, m2, j3, -m3)), kTol)
                << "CG " << j1 << " " << m1 << " " << j2 << " " << m2 << " " << j3 << " " << -m3;
            ++count;
          }
  EXPECT_GT(count, 1000);
}

TEST(Nj, ThreeJSelectionRulesAndKnownValues) {
  EXPECT_NEAR(NJ::ThreeJ(2, 2, 2, -2, 0, 0), 1 / std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(NJ::CG(1, 1, 1, -1, 0, 0), 1 / std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(NJ::CG(1, -1, 1, 1, 0, 0), -1 / std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(NJ::CG(1, 1, 1, -1, 2, 0), 1 / std::sqrt(2.0), 1e-15);
  EXPECT_EQ(NJ::ThreeJ(2, 2, 2, 0, 2, 0), 0.0);  // m sum not zero
  EXPECT_EQ(NJ::ThreeJ(2, 4, 2, -4, 0, 0), 0.0); // |m| > j
  EXPECT_EQ(NJ::ThreeJ(2, 0, 2, 0, 6, 0), 0.0);  // triangle
  EXPECT_EQ(NJ::ThreeJ(2, 1, 2, -1, 0, 0), 0.0); // j and m of different parity
}

TEST(Nj, SixJMatchesRacahForAllSmallArguments) {
  int count = 0;
  for (int a = 0; a <= kMax; ++a)
    for (int b = 0; b <= kMax; ++b)
      for (int c = std::abs(a - b); c <= std::min(a + b, kMax); c += 2)
        for (int d = 0; d <= kMax; ++d)
          for (int e = 0; e <= kMax; ++e)
            for (int f = 0; f <= kMax; ++f) {
              // The low bit of the OR is set when at least one of the three sums is odd. SixJ
              // raises an error for such a mix, so these are skipped. Triples with the right
              // parity that break the triangle inequality stay in and must give 0.
              if (((a + e + f) | (d + b + f) | (d + e + c)) & 1) continue;
              const double v = NJ::SixJ(a, b, c, d, e, f);
              const double ref = double(Ref6j(a, b, c, d, e, f));
              ASSERT_NEAR(v, ref, kTol)
                  << a << " " << b << " " << c << " " << d << " " << e << " " << f;
              EXPECT_NEAR(v, gsl_sf_coupling_6j(a, b, c, d, e, f), kTol);
              EXPECT_NEAR(NJ::RacahSixJ(a, b, c, d, e, f), ref, kTol);
              if (ref != 0) ++count;
            }
  EXPECT_GT(count, 5000);
  EXPECT_NEAR(NJ::SixJ(2, 2, 2, 2, 2, 2), 1.0 / 6, 1e-15);
}

TEST(Nj, J6JFillsTheWholeRun) {
  int lo = -1, hi = -1;
  // The free momentum x must form triangles with (6, 5) and with (7, 2), giving 1..11 and 5..9.
  // The overlap is 5, 7, 9, so J6J needs room for three values. The vector of two below is
  // rejected.
  ASSERT_TRUE(NJ::J6JRange(6, 5, 4, 7, 2, lo, hi));
  EXPECT_EQ(lo, 5);
  EXPECT_EQ(hi, 9);
  std::vector<double> v(3);
  ASSERT_TRUE(NJ::J6J(6, 5, 4, 7, 2, v));
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(v[k], double(Ref6j(lo + 2 * k, 6, 5, 4, 7, 2)), kTol) << k;
  EXPECT_FALSE(NJ::J6JRange(2, 2, 8, 2, 2, lo, hi)); // (l4 l2 l6) not a triangle
  std::vector<double> small(2);
  EXPECT_THROW(NJ::J6J(6, 5, 4, 7, 2, small), ERangeError);
}

TEST(Nj, NineJMatchesTheSumOfReferenceSixJsForAllSmallArguments) {
  // Reference 6j values with the summation variable last: T[a][b][c][d][e][x],
  // a..e up to kMax, x up to 2 kMax.
  constexpr int N = kMax + 1, NX = 2 * kMax + 1;
  // Holds 9^5 * 17 = 1,003,833 values. Computing each 6j once keeps the million 9j references
  // below affordable, as each of them needs 51 lookups. Both the table size and the loops grow
  // steeply with kMax.
  std::vector<long double> T(size_t(N) * N * N * N * N * NX);
  auto at = [&](int a, int b, int c, int d, int e, int x) -> long double& {
    // The first index is widened to size_t so the whole product is computed in that type. x varies
    // fastest, so a sum over x reads neighbouring entries.
    return T[((((size_t(a) * N + b) * N + c) * N + d) * N + e) * NX + x];
  };
  for (int a = 0; a < N; ++a)
    for (int b = 0; b < N; ++b)
      for (int c = 0; c < N; ++c)
        for (int d = 0; d < N; ++d)
          for (int e = 0; e < N; ++e)
            for (int x = 0; x < NX; ++x)
              at(a, b, c, d, e, x) = Ref6j(a, b, c, d, e, x);
  auto ref9j = [&](const int* j) {
    // sum_x (-1)^(2x) (2x+1) {j11 j21 j31; j32 j33 x}{j12 j32 j22; j21 j23 x}{j23 j33 j13; j11 j12
    // x}
    long double s = 0;
    // Reordering the columns of a 6j symbol does not change it, which allows x to sit last in all
    // three factors. This is the same sum as Ref9j with its second and third symbols rearranged.
    for (int x = 0; x < NX; ++x)
      s += (x % 2 ? -1.0L : 1.0L) * (x + 1) * at(j[0], j[3], j[6], j[7], j[8], x) *
           at(j[1], j[7], j[4], j[3], j[5], x) * at(j[5], j[8], j[2], j[0], j[1], x);
    return double(s);
  };
  int j[9];
  long count = 0, nonzero = 0;
  for (j[0] = 0; j[0] <= kMax; ++j[0])
    for (j[1] = 0; j[1] <= kMax; ++j[1])
      for (j[2] = std::abs(j[0] - j[1]); j[2] <= std::min(j[0] + j[1], kMax); j[2] += 2)
        for (j[3] = 0; j[3] <= kMax; ++j[3])
          for (j[4] = 0; j[4] <= kMax; ++j[4])
            for (j[5] = std::abs(j[3] - j[4]); j[5] <= std::min(j[3] + j[4], kMax); j[5] += 2)
              for (j[6] = std::abs(j[0] - j[3]); j[6] <= std::min(j[0] + j[3], kMax); j[6] += 2)
                for (j[7] = std::abs(j[1] - j[4]); j[7] <= std::min(j[1] + j[4], kMax); j[7] += 2)
                  for (j[8] = std::abs(j[6] - j[7]); j[8] <= std::min(j[6] + j[7], kMax);
                       j[8] += 2) {
                    // The loop bounds already enforce the three rows and the first two columns, so
                    // the last column is the one triad left to test.
                    if (!Tri(j[2], j[5], j[8])) continue;
                    const double v =
                        NJ::NineJ(j[0], j[1], j[2], j[3], j[4], j[5], j[6], j[7], j[8]);
                    const double ref = ref9j(j);
                    if (std::fabs(v - ref) > kTol) {
                      ADD_FAILURE() << v << " vs " << ref << ": " << j[0] << " " << j[1] << " "
                                    << j[2] << " " << j[3] << " " << j[4] << " " << j[5] << " "
                                    << j[6] << " " << j[7] << " " << j[8];
                      // Stops at the first mismatch, since a systematic error could otherwise
                      // print a message for each of a million symbols.
                      return;
                    }
                    // GSL as a second reference on a sample.
                    if (count % 97 == 0) {
                      EXPECT_NEAR(
                          v,
                          gsl_sf_coupling_9j(j[0], j[1], j[2], j[3], j[4], j[5], j[6], j[7], j[8]),
                          kTol);
                    }
                    ++count;
                    if (ref != 0) ++nonzero;
                  }
  // The number follows from kMax and the loop bounds, so a change to either needs a new count.
  EXPECT_EQ(count, 1079573); // every admissible symbol was visited
  EXPECT_GT(nonzero, 500000);
}

TEST(Nj, NineJReflectionZero) {
  // Two equal rows and an odd total: zero by symmetry.
  EXPECT_EQ(NJ::NineJ(2, 2, 2, 2, 2, 2, 2, 2, 2), 0.0);
  // The doubled entries add up to 14, a true total of 7. Exchanging the two equal rows multiplies
  // the symbol by (-1)^7, so it equals its own negative. NJ must return exactly 0, while the
  // reference sum below may keep a rounding remainder.
  EXPECT_EQ(NJ::NineJ(1, 1, 2, 1, 1, 2, 2, 2, 2), 0.0);
  EXPECT_NEAR(double(Ref9j(1, 1, 2, 1, 1, 2, 2, 2, 2)), 0.0, 1e-18);
  // Equal columns, odd total.
  EXPECT_EQ(NJ::NineJ(1, 1, 2, 3, 3, 2, 2, 2, 2), 0.0);
  EXPECT_NEAR(double(Ref9j(1, 1, 2, 3, 3, 2, 2, 2, 2)), 0.0, 1e-18);
}

TEST(Nj, ErrorTexts) {
  try {
    NJ::SixJ(2, 2, 2, 2, 2, 1);
    // FAIL records the failure and returns from the test without throwing, so the handler below
    // cannot swallow it.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Bad Integer/half Integer mix in sixj");
  }
  try {
    int lo, hi;
    // The triad (1, 2, 2) has an odd sum, which raises an error. A triad with proper parity that
    // merely fails the triangle inequality makes J6JRange return false instead.
    NJ::J6JRange(2, 2, 1, 2, 2, lo, hi);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Bad Integer/Half integer mix in j6jrange");
  }
}

// ---------------------------------------------------------------------------
// Large arguments: orthogonality and sum rules, which the recursions do not
// impose by themselves.

TEST(Nj, ThreeJOrthogonalityAtLargeJ) {
  const int j1 = 200, j2 = 200; // j = 100
  for (int m1 : {0, 2, 40, 150, 200}) {
    for (int m2 : {0, -2, 60, -200}) {
      const int m3 = -m1 - m2;
      long double diag = 0, off = 0;
      // Starting at |m3| is enough because j1 equals j2, so the triangle's own lower limit is 0.
      for (int j3 = std::abs(m3); j3 <= j1 + j2; j3 += 2) {
        const double t = NJ::ThreeJ(j1, m1, j2, m2, j3, m3);
        ASSERT_TRUE(std::isfinite(t));
        diag += (j3 + 1) * (long double)t * t;
        // Lowering m1 and raising m2 by the same step keeps m3, so both symbols belong to the same
        // sum over j3, and different m1 must give 0.
        if (m1 - 2 >= -j1 && m2 + 2 <= j2)
          off += (j3 + 1) * (long double)t * NJ::ThreeJ(j1, m1 - 2, j2, m2 + 2, j3, m3);
      }
      EXPECT_NEAR(double(diag), 1.0, 1e-12) << m1 << " " << m2;
      EXPECT_NEAR(double(off), 0.0, 1e-12) << m1 << " " << m2;
    }
  }
}

TEST(Nj, ThreeJAgreesWithGslAtModerateJ) {
  // GSL's exact-binomial sums stay accurate at these sizes.
  double worst = 0;
  for (int j1 = 20; j1 <= 40; j1 += 7)
    for (int j2 = 15; j2 <= 40; j2 += 5)
      for (int j3 = std::abs(j1 - j2); j3 <= j1 + j2; j3 += 2)
        for (int m1 = -j1; m1 <= j1; m1 += 6)
          for (int m2 = -j2; m2 <= j2; m2 += 4) {
            const int m3 = -m1 - m2;
            if (std::abs(m3) > j3) continue;
            const double v = NJ::ThreeJ(j1, m1, j2, m2, j3, m3);
            worst = std::max(worst, std::fabs(v - gsl_sf_coupling_3j(j1, j2, j3, m1, m2, m3)));
          }
  EXPECT_LT(worst, 1e-11);
}

TEST(Nj, SixJOrthogonalityAtLargeJ) {
  // sum_x (2x+1)(2y+1) {a b x; c d y}{a b x; c d y'} = delta(y, y').
  struct Case {
    int a, b, c, d;
  } cases[] = {{200, 200, 200, 200}, {201, 199, 150, 152}, {160, 40, 180, 60}, {200, 6, 200, 8}};
  for (const auto& k : cases) {
    // y shares triads with (a, d) and (b, c), so its range is the overlap of the two. x below is
    // limited in the same way by (a, b) and (c, d).
    const int ylo = std::max(std::abs(k.a - k.d), std::abs(k.b - k.c));
    const int yhi = std::min(k.a + k.d, k.b + k.c);
    // Tests both ends and a midpoint forced to the parity of ylo. For {201, 199, 150, 152} the
    // range is 49..349: 398 / 2 = 199 is cut to 198, and adding 1 gives 199.
    for (int y : {ylo, (ylo + yhi) / 2 / 2 * 2 + (ylo & 1), yhi}) {
      for (int y2 : {y, y + 2}) {
        if (y2 > yhi) continue;
        long double s = 0;
        for (int x = std::max(std::abs(k.a - k.b), std::abs(k.c - k.d));
             x <= std::min(k.a + k.b, k.c + k.d); x += 2) {
          const double v1 = NJ::SixJ(k.a, k.b, x, k.c, k.d, y);
          const double v2 = NJ::SixJ(k.a, k.b, x, k.c, k.d, y2);
          ASSERT_TRUE(std::isfinite(v1) && std::isfinite(v2));
          s += (long double)(x + 1) * (y + 1) * v1 * v2;
        }
        EXPECT_NEAR(double(s), y == y2 ? 1.0 : 0.0, 1e-12)
            << k.a << " " << k.b << " " << k.c << " " << k.d << " " << y << " " << y2;
      }
    }
  }
}

TEST(Nj, SixJClosedFormsAtLargeJ) {
  // {a b c; 0 c b} = (-1)^(a+b+c) / sqrt((2b+1)(2c+1)).
  for (int a : {0, 2, 100, 200})
    for (int b : {150, 201 - (a & 1), 240}) {
      // Either choice keeps a + b + c even. Where b + a exceeds 300 the difference is used, which
      // can be negative: a = 200, b = 150 gives -50, and the Tri test then skips the case.
      const int c = b + a > 300 ? b - a : b + a;
      if (!Tri(a, b, c)) continue;
      const double expect = (((a + b + c) / 2) % 2 ? -1 : 1) / std::sqrt((b + 1.0) * (c + 1.0));
      EXPECT_NEAR(NJ::SixJ(a, b, c, 0, c, b), expect, 1e-15) << a << " " << b;
    }
  // Stretched: {a b c; d e f} with c = a + b has a closed form in factorials;
  // compare instead with the long-double Racah sum, which has a single term there.
  EXPECT_NEAR(NJ::SixJ(120, 80, 200, 90, 150, 110), NJ::RacahSixJ(120, 80, 200, 90, 150, 110),
              1e-14);
}

TEST(Nj, SixJAgreesWithGslAndRacahAtModerateJ) {
  double worst = 0, worstRacah = 0;
  for (int a = 10; a <= 30; a += 5)
    for (int b = 8; b <= 30; b += 7)
      for (int c = std::abs(a - b); c <= a + b; c += 2)
        for (int d = 3; d <= 30; d += 9)
          for (int e = 0; e <= 30; e += 1)
            for (int f = 0; f <= 30; f += 3) {
              if (!Tri(a, e, f) || !Tri(d, b, f) || !Tri(d, e, c)) continue;
              const double v = NJ::SixJ(a, b, c, d, e, f);
              worst = std::max(worst, std::fabs(v - gsl_sf_coupling_6j(a, b, c, d, e, f)));
              worstRacah = std::max(worstRacah, std::fabs(v - NJ::RacahSixJ(a, b, c, d, e, f)));
            }
  EXPECT_LT(worst, 1e-12);
  EXPECT_LT(worstRacah, 1e-12);
}

TEST(Nj, NineJOrthogonalityAtModerateJ) {
  // sum over j12, j34 of (2j12+1)(2j34+1)(2j13+1)(2j24+1)
  //   {j1 j2 j12; j3 j4 j34; j13 j24 J}{j1 j2 j12; j3 j4 j34; j13' j24' J} = delta delta.
  const int j1 = 21, j2 = 16, j3 = 19, j4 = 24, J = 30;
  // Each row is j13, j24, j13', j24'. Rows 1, 3 and 5 repeat the pair and must sum to 1. Row 2
  // changes one label and row 4 both, so they must sum to 0.
  const int pairs[][4] = {
      {30, 30, 30, 30}, {30, 30, 32, 30}, {24, 40, 24, 40}, {24, 40, 26, 38}, {40, 14, 40, 14}};
  for (const auto& p : pairs) {
    long double s = 0;
    for (int j12 = std::abs(j1 - j2); j12 <= j1 + j2; j12 += 2)
      for (int j34 = std::abs(j3 - j4); j34 <= j3 + j4; j34 += 2) {
        if (!Tri(j12, j34, J)) continue;
        const double a = NJ::NineJ(j1, j2, j12, j3, j4, j34, p[0], p[1], J);
        const double b = NJ::NineJ(j1, j2, j12, j3, j4, j34, p[2], p[3], J);
        s += (long double)(j12 + 1) * (j34 + 1) *
             std::sqrt((p[0] + 1.0) * (p[1] + 1) * (p[2] + 1) * (p[3] + 1)) * a * b;
      }
    EXPECT_NEAR(double(s), p[0] == p[2] && p[1] == p[3] ? 1.0 : 0.0, 1e-12) << p[0] << " " << p[1];
  }
}

TEST(Nj, SymbolsWithInteriorZeros) {
  // {a a x; a a a} and (a b c; 0 0 0) vanish at alternate points of their runs;
  // the matching must not be thrown off by those zeros.
  for (int a = 4; a <= 16; a += 4)
    for (int x = 0; x <= 2 * a; x += 2)
      EXPECT_NEAR(NJ::SixJ(a, a, x, a, a, a), double(Ref6j(a, a, x, a, a, a)), 1e-13)
          << a << " " << x;
  // From here GSL is the reference, because Ref6j would overflow: a = 20 with x = 40 needs 41!.
  // The loop above stops at a = 16, where the largest factorial is 33!.
  for (int a = 20; a <= 60; a += 10)
    for (int x = 0; x <= 2 * a; x += 2)
      EXPECT_NEAR(NJ::SixJ(a, a, x, a, a, a), gsl_sf_coupling_6j(a, a, x, a, a, a), 1e-11)
          << a << " " << x;
  // Zeros occur where (16 + 16 + c) / 2 is odd, for example 17 at c = 2. The last c, 32, again
  // needs exactly 33!.
  for (int c = 0; c <= 32; c += 2)
    EXPECT_NEAR(NJ::ThreeJ(16, 0, 16, 0, c, 0), double(Ref3j(16, 0, 16, 0, c, 0)), 1e-13) << c;
}

TEST(Nj, ScratchIsPerThread) {
  // Several threads computing different runs at once get their own answers.
  auto work = [](int seed, double* out) {
    long double s = 0;
    for (int rep = 0; rep < 50; ++rep)
      for (int x = 0; x <= 40 + seed; x += 2)
        s += NJ::SixJ(20 + seed, 20, x, 20, 20 + seed, 20) +
             NJ::NineJ(4, 4, 4, 4, 4 + seed % 2 * 2, 4, 4, 4, 4);
    // The serial runs below call work repeatedly on one thread, so NJ also has to keep giving
    // right results after this call.
    NJ::CleanSJs();
    *out = double(s);
  };
  double expect[4], got[4];
  // The expected sums are computed one after another before a second thread exists, which gives a
  // baseline free of interference.
  for (int t = 0; t < 4; ++t)
    work(2 * t, &expect[t]);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(work, 2 * t, &got[t]);
  // Each thread writes its own element of got, so no lock is needed, but joining must come before
  // the values are read.
  for (auto& th : threads)
    th.join();
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(got[t], expect[t]);
}
