/*
 * Checks angular momentum algebra against independently built matrices and closed formulas, and
 * the naming, merging and label editing of quantum numbers against tables of cases. Angular
 * momenta, projections, ranks and changes of J are passed doubled, so that half-integral values
 * stay whole: J = 3 stands for 3/2. Labels and the test's own matrix arithmetic use the real
 * values. The tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "orvante/engine/QuantumMath.h"
#include "utils/nj.h"

using namespace QuantumMath;

TEST(QuantumMath, LadderOperatorElements) {
  EXPECT_DOUBLE_EQ(RL(2, -2, 2), 2.0); // j = 1: <1,1|J+^2|1,-1> = sqrt2 sqrt2
  EXPECT_DOUBLE_EQ(RL(2, 2, -2), 2.0);
  EXPECT_DOUBLE_EQ(RL(5, 3, 3), 1.0);
  EXPECT_DOUBLE_EQ(RL(3, -1, 1), 2.0); // j = 3/2: <1/2|J+|-1/2> = sqrt(15/4 + 1/4)
  // Jx^n and (iJy)^n against the matrices built from J+ and J-, for j = 3/2 and 2.
  for (int J : {3, 4}) {
    const int dim = J + 1;
    // Doubled projections go in steps of 2; this packs them into rows: for J = 3, m = -3, -1, 1, 3
    // become 0, 1, 2, 3.
    auto idx = [&](int m) { return (m + J) / 2; };
    // With s = 1 O is Jx, with s = -1 it is iJy, which is real too, so doubles are enough.
    for (int s : {1, -1}) {
      // O = (J+ + s J-)/2 as a dense matrix, then its powers.
      std::vector<double> O(dim * dim, 0.0), P(dim * dim, 0.0), Q(dim * dim);
      for (int m = -J; m <= J; m += 2) {
        const double jj = 0.5 * J, mm = 0.5 * m;
        if (m + 2 <= J)
          O[idx(m + 2) * dim + idx(m)] += 0.5 * std::sqrt(jj * (jj + 1) - mm * (mm + 1));
        if (m - 2 >= -J)
          O[idx(m - 2) * dim + idx(m)] += 0.5 * s * std::sqrt(jj * (jj + 1) - mm * (mm - 1));
        P[idx(m) * dim + idx(m)] = 1;
      }
      // P starts as the identity and is compared before it is multiplied, so pass n sees O to the
      // power n.
      for (int n = 0; n <= 4; ++n) {
        for (int a = -J; a <= J; a += 2)
          for (int b = -J; b <= J; b += 2)
            EXPECT_NEAR(RLXY(n, J, a, b, s), P[idx(a) * dim + idx(b)], 1e-12)
                << "J " << J << " s " << s << " n " << n << " " << a << " " << b;
        for (int r = 0; r < dim; ++r)
          for (int c = 0; c < dim; ++c) {
            double v = 0;
            for (int k = 0; k < dim; ++k)
              v += O[r * dim + k] * P[k * dim + c];
            Q[r * dim + c] = v;
          }
        P = Q;
      }
    }
  }
  EXPECT_EQ(RLX(1, 2, 2, 0), RLXY(1, 2, 2, 0, 1));
  EXPECT_EQ(RLYRE(1, 2, 0, 2), RLXY(1, 2, 0, 2, -1));
}

TEST(QuantumMath, ReducedMatrixElement) {
  // Rank 1: <j||J||j> = sqrt(j(j+1)(2j+1)).
  for (int J = 1; J <= 12; ++J) {
    const double j = 0.5 * J;
    EXPECT_NEAR(ReducedMatrixElement(2, J), std::sqrt(j * (j + 1) * (2 * j + 1)), 1e-12) << J;
  }
  // Wigner-Eckart with the rank-1 tensor J0 = Jz: <j m|Jz|j m> = m.
  for (int J = 2; J <= 8; J += 3)
    for (int M = -J; M <= J; M += 2)
      EXPECT_NEAR((((J - M) / 2) % 2 ? -1 : 1) * NJ::ThreeJ(J, -M, 2, 0, J, M) *
                      ReducedMatrixElement(2, J),
                  0.5 * M, 1e-12);
  // Rank 0 is the identity; rank 2 by the closed factorial form.
  EXPECT_NEAR(ReducedMatrixElement(0, 5), std::sqrt(6.0), 1e-12);
  // For j = 2 this is 2 sqrt(7! / (2! 4! 4)) = 2 sqrt(26.25), about 10.247; the call takes rank 2
  // and j = 2 doubled.
  const double j = 2; // 2! sqrt((2j+3)!/((2j-2)! 4! 4))
  EXPECT_NEAR(ReducedMatrixElement(4, 4), 2 * std::sqrt(5040.0 / (2 * 24 * 4)), 1e-12);
  (void)j;
}

TEST(QuantumMath, DeltaJNames) {
  // Letters are counted from Q in doubled steps: -18 is nine letters below, H, and 18 nine above,
  // Z. Odd values round toward zero, so -3 counts as one step down, P.
  const std::pair<int, char> names[] = {{-4, 'O'},  {-2, 'P'},  {0, 'Q'},  {2, 'R'},
                                        {4, 'S'},   {-18, 'H'}, {18, 'Z'}, {20, '?'},
                                        {-20, '?'}, {-3, 'P'},  {3, 'R'}};
  for (auto [d, c] : names)
    EXPECT_EQ(DeltaJName(d), c) << d;
  int d = 99;
  EXPECT_TRUE(IsDeltaJName('r', d));
  EXPECT_EQ(d, 2);
  EXPECT_TRUE(IsDeltaJName('P', d));
  EXPECT_EQ(d, -2);
  // The marker 99 shows that a refused letter leaves the output untouched.
  d = 99;
  EXPECT_FALSE(IsDeltaJName('a', d));
  EXPECT_FALSE(IsDeltaJName('1', d));
  EXPECT_EQ(d, 99);
}

TEST(QuantumMath, MergeDescriptions) {
  // Both steps are 2, but one range holds even values and the other odd ones, so the merged step
  // must drop to 1.
  TQnoInfo a{0, 10, 2, "J"}, b{1, 9, 2, "J"};
  MergeQNo(a, b, TQnoType::qtJ);
  EXPECT_EQ(a.Min, 0);
  EXPECT_EQ(a.Max, 10);
  EXPECT_EQ(a.Step, 1);
  EXPECT_EQ(a.Name, "J");

  TQnoInfo c{2, 4, 2, "K"}, d{0, 8, 2, "Ka"};
  MergeQNo(c, d, TQnoType::qtA);
  EXPECT_EQ(c.Name, "A");
  EXPECT_EQ(c.Min, 0);
  EXPECT_EQ(c.Max, 8);
  EXPECT_EQ(c.Step, 2);

  TQnoInfo empty = NullQNoInfo, e{3, 7, 2, "F"};
  MergeQNo(empty, e, TQnoType::qtF); // no description yet: take the other
  EXPECT_EQ(empty.Min, 3);
  EXPECT_EQ(empty.Name, "F");
  TQnoInfo f{1, 0, 2, "F"};
  MergeQNo(f, e, TQnoType::qtF); // empty range: take the other's
  EXPECT_EQ(f.Min, 3);
  EXPECT_EQ(f.Max, 7);
  // A description without a name counts as absent, so its wider range must not stretch g.
  TQnoInfo g{0, 4, 2, "F"}, nameless{-5, 50, 1, ""};
  MergeQNo(g, nameless, TQnoType::qtF);
  EXPECT_EQ(g.Max, 4);

  // Types past the named ones (long vibrational lists reach ordinal 255)
  // get a generic name, never a read past the name table.
  const TQnoType far = TQnoType(255);
  TQnoInfo h{0, 5, 1, "v12"}, k{0, 5, 1, "bend"};
  MergeQNo(h, k, far);
  EXPECT_EQ(h.Name, "Qno255");
  EXPECT_EQ(QnoTypeName(TQnoType::qtF9), "F9");
  EXPECT_EQ(QnoTypeName(TQnoType(15)), "Qno15");
}

TEST(QuantumMath, PlotForms) {
  // Half the code picks the quantum number, and an odd code asks for its X(X+1) or squared form.
  // The value comes in doubled: code 7 turns -3 into (-1.5)^2 = 2.25.
  EXPECT_DOUBLE_EQ(MapQNoExpr(0, 3), 1.5);
  EXPECT_DOUBLE_EQ(MapQNoExpr(1, 3), 1.5 * 2.5); // J(J+1)
  EXPECT_DOUBLE_EQ(MapQNoExpr(7, -3), 2.25);     // M^2
  EXPECT_DOUBLE_EQ(MapQNoExpr(13, 2), 2.0);      // F1(F1+1)
  EXPECT_EQ(MapQNoExprName(1, "J"), "J(J+1)");
  EXPECT_EQ(MapQNoExprName(9, "K"), "K^2");
  EXPECT_EQ(MapQNoExprName(4, "F"), "F");
  for (int code = 0; code < 30; ++code)
    EXPECT_EQ(MapQNoExprName(code, QNoTypeNames[code / 2]), QNoExprNames[code]) << code;
}

TEST(QuantumMath, BumpingBranchLabels) {
  // The change is doubled: Q(7/2) with 1 goes from 3.5 to 4. P(1) with -4 would reach -1 and gives
  // an empty string, while P(0.5) may reach 0.
  struct Case {
    const char* text;
    int delta;
    const char* result;
  } bracketed[] = {{"P(1)", -4, ""},       {"R(2.5)", 2, "R(3.5)"},
                   {"R(3)", 2, "R(4)"},    {"Q(7/2)", 1, "Q(4)"},
                   {"R(3)", -1, "R(2.5)"}, {"R3", 2, ""},
                   {"R(3", 2, ""},         {"R(x)", 2, ""},
                   {"R(1.7)", 2, ""},      {"pP(2) F=1", 2, "pP(3) F=1"},
                   {"P(0.5)", -1, "P(0)"}};
  for (const auto& c : bracketed)
    EXPECT_EQ(BumpBracketedBranch(c.text, c.delta), c.result) << c.text;
  // The last argument counts the numbers leftward from the bracket, starting at 0; an index past
  // the last one gives an empty string.
  EXPECT_EQ(BumpBeforeBracketedBranch("rQ1,0(5)", 2, 1), "rQ2,0(5)");
  EXPECT_EQ(BumpBeforeBracketedBranch("rQ1,0(5)", 2, 0), "rQ1,1(5)");
  EXPECT_EQ(BumpBeforeBracketedBranch("12(5)", -2, 0), "11(5)");
  EXPECT_EQ(BumpBeforeBracketedBranch("rQ(5)", 2, 0), ""); // no number before the bracket
  EXPECT_EQ(BumpBeforeBracketedBranch("rQ1", 2, 0), "");   // no bracket
  EXPECT_EQ(BumpBeforeBracketedBranch("1,0(5)", 2, 2), "");
}
