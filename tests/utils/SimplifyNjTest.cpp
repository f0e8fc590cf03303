#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "utils/ExprTree.h"
#include "utils/RunTime.h"
#include "utils/nj.h"
#include "utils/njExpr.h"

namespace {

struct NjTrees {
  NjTrees() {
    lex = new TLex;
    for (const char* n : {"J", "K", "M", "a", "b", "c", "d", "e", "f"})
      vars.Add(new TVariable(n));
    lex->AddVariables(vars);
    expr = std::make_unique<TExpr>(lex, true);
  }
  void Set(const char* n, double v) { vars.GetObjects(vars.IndexOf(n))->SetValue(v); }
  TExprNode* Simplified(const std::string& text) {
    expr->SetText(text);
    return Expr::CheckSimplify(expr->ExprTree(), {});
  }
  TVariableList vars{true, true};
  TLex* lex;
  std::unique_ptr<TExpr> expr;
};

double Compiled(TExprNode* t) {
  std::unique_ptr<TEvaluator> e(t->Compile(TEvaluatorOptions{}));
  return e->Value();
}

} // namespace

TEST(SimplifyNjTest, ClebschGordanExpansions) {
  NjTrees t;
  // <J K 1 0|J K> = K / sqrt(J(J+1)) where |K| <= J, but the closed form is
  // NaN at J = 0 and non-zero at K > J, where the coefficient is 0: the
  // projection condition fails for some values, so the call stays.
  std::unique_ptr<TExprNode> cg(t.Simplified("CG(J,K,1,0,J,K)"));
  EXPECT_EQ(cg->Text(true), "CG(J,K,1,0,J,K)");
  t.Set("J", 2);
  t.Set("K", 1);
  EXPECT_NEAR(Compiled(cg.get()), 1 / std::sqrt(6.0), 1e-14);
  for (int J = 1; J <= 4; ++J)
    for (int K = -J; K <= J; ++K) {
      t.Set("J", J);
      t.Set("K", K);
      EXPECT_NEAR(cg->RealValue(), K / std::sqrt(J * (J + 1.0)), 1e-13) << J << " " << K;
    }
  std::unique_ptr<TExprNode> zero(t.Simplified("CG(J,K,1,1,J,K)"));
  EXPECT_EQ(zero->Text(true), "0");
  std::unique_ptr<TExprNode> stays(t.Simplified("CG(J,M,a,b,c,d)"));
  EXPECT_EQ(stays->Text(true), "CG(J,M,a,b,c,d)");

  // Against the numeric routine: a raising step, and a coupling to zero (its
  // closed form (-1)^(J-M)/sqrt(2J+1) is non-zero at M > J: a call), and the
  // same coupling stretched, M = J, which needs the symmetry (no integer
  // limit until j3 and m3 are swapped in) and is exact for every J.
  std::unique_ptr<TExprNode> up(t.Simplified("CG(J,M,1,1,J+1,M+1)"));
  std::unique_ptr<TExprNode> sym(t.Simplified("CG(J,M,J,0-M,0,0)"));
  EXPECT_EQ(sym->Text(true), "CG(J,M,J,-M,0,0)");
  std::unique_ptr<TExprNode> stretched(t.Simplified("CG(J,J,J,0-J,0,0)"));
  EXPECT_EQ(stretched->Text(true).find("CG"), std::string::npos) << stretched->Text(true);
  for (int J2 = 0; J2 <= 12; ++J2) {
    t.Set("J", J2 / 2.0);
    EXPECT_NEAR(stretched->RealValue(), NJ::CG(J2, J2, J2, -J2, 0, 0), 1e-13) << J2;
  }
  for (int J = 1; J <= 4; ++J)
    for (int M = -J; M <= J; ++M) {
      t.Set("J", J);
      t.Set("M", M);
      EXPECT_NEAR(up->RealValue(), NJ::CG(2 * J, 2 * M, 2, 2, 2 * J + 2, 2 * M + 2), 1e-13);
      EXPECT_NEAR(sym->RealValue(), NJ::CG(2 * J, 2 * M, 2 * J, -2 * M, 0, 0), 1e-13);
      EXPECT_NEAR(sym->RealValue(), ((J - M) % 2 ? -1 : 1) / std::sqrt(2 * J + 1.0), 1e-13);
    }
  // Integer arguments give an exact expression, half-integers fold to a number.
  std::unique_ptr<TExprNode> exact(t.Simplified("CG(1,0,1,0,0,0)"));
  EXPECT_NEAR(exact->RealValue(), -1 / std::sqrt(3.0), 1e-15);
  EXPECT_EQ(dynamic_cast<TRealNode*>(exact.get()), nullptr);
  std::unique_ptr<TExprNode> half(t.Simplified("CG(0.5,0.5,0.5,0-0.5,1,0)"));
  ASSERT_NE(dynamic_cast<TRealNode*>(half.get()), nullptr) << half->Text(true);
  EXPECT_NEAR(half->RealValue(), 1 / std::sqrt(2.0), 1e-15);
}

TEST(SimplifyNjTest, ThreejAndSixj) {
  NjTrees t;
  // (J M 1 0 J -M) = (-1)^(J-M) M/sqrt(J(J+1)(2J+1)) only where |M| <= J:
  // it stays a call, right everywhere.
  std::unique_ptr<TExprNode> tj(t.Simplified("threej(J,M,1,0,J,0-M)"));
  EXPECT_EQ(tj->Text(true), "threej(J,M,1,0,J,-M)");
  for (int J = 1; J <= 3; ++J)
    for (int M = -J; M <= J; ++M) {
      t.Set("J", J);
      t.Set("M", M);
      EXPECT_NEAR(tj->RealValue(), NJ::ThreeJ(2 * J, 2 * M, 2, 0, 2 * J, -2 * M), 1e-13);
    }
  std::unique_ptr<TExprNode> six(t.Simplified("sixj(1,1,1,1,1,1)"));
  EXPECT_EQ(six->Text(true), "1/6");
  // The Racah sum of {a b c; 1 c b} runs from max(a+b+c, 2b+1, 2c+1): which
  // bound is the largest depends on a, b and c (at c = a + b the two-term
  // sum from a+b+c is wrong), so the symbol stays a call, right everywhere.
  std::unique_ptr<TExprNode> sym(t.Simplified("sixj(a,b,c,1,c,b)"));
  EXPECT_EQ(sym->Text(true), "sixj(a,b,c,1,c,b)");
  for (int a = 1; a <= 3; ++a)
    for (int b = 2; b <= 3; ++b)
      for (int c = std::abs(a - b); c <= a + b; ++c) {
        t.Set("a", a);
        t.Set("b", b);
        t.Set("c", c);
        EXPECT_NEAR(sym->RealValue(), NJ::SixJ(2 * a, 2 * b, 2 * c, 2, 2 * c, 2 * b), 1e-13)
            << a << b << c;
      }
  std::unique_ptr<TExprNode> u(t.Simplified("sixjU(a,b,c,d,e,f)"));
  EXPECT_EQ(u->Text(true), "sixj(a,b,c,d,e,f)");
  std::unique_ptr<TExprNode> nine(t.Simplified("ninej(a,b,c,d,e,f,a,b,c)"));
  EXPECT_EQ(nine->Text(true), "ninej(a,b,c,d,e,f,a,b,c)");
  // Numbers fold like any function.
  std::unique_ptr<TExprNode> un(t.Simplified("sixjU(0.5,0.5,1,0.5,0.5,1)"));
  EXPECT_NEAR(un->RealValue(), NJ::SixJ(1, 1, 2, 1, 1, 2), 1e-15);
  EXPECT_NE(dynamic_cast<TRealNode*>(un.get()), nullptr);
}

TEST(SimplifyNjTest, RegisteredFunctions) {
  struct Case {
    const char* key;
    const char* name;
    int args;
  } cases[] = {{"CG", "CG", 6},
               {"threej", "threej", 6},
               {"sixj", "sixj", 6},
               {"sixjU", "sixj", 6},
               {"ninej", "ninej", 9}};
  for (const Case& c : cases) {
    const int i = Expr::GlobalFunctions->IndexOf(c.key, true);
    ASSERT_GE(i, 0) << c.key;
    auto* f = dynamic_cast<TFunction*>(Expr::GlobalFunctions->Objects(i));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Name, c.name);
    EXPECT_EQ(f->NArgs, c.args);
  }
  EXPECT_NE(njExpr::CGFunction->Help.find("(2j3+1)^\xC2\xBD"), std::string::npos);
  // A call with too few arguments cannot be expanded; the node is left intact.
  for (TFunction* f : {(TFunction*)njExpr::CGFunction, (TFunction*)njExpr::ThreejFunction,
                       (TFunction*)njExpr::SixjFunction}) {
    std::unique_ptr<TExprNode> bad(f->CreateExprNode(new TIntegerNode(1), new TIntegerNode(2)));
    EXPECT_THROW(bad->Simplify({}), ERangeError) << f->Name;
  }
}

// A triangle or projection condition that fails whatever the value of J
// makes the symbol 0; expanded, it would take factorials of negative numbers
// (which the factorial gives as 1) and be non-zero.
TEST(SimplifyNjTest, FailedTrianglesGiveZero) {
  NjTrees t;
  struct Case {
    const char* text;
    int j[6][2]; // each argument as (J coefficient, offset)
    bool sixj;
  } cases[] = {
      {"sixj(J,0,J-1,0,J-1,0)", {{1, 0}, {0, 0}, {1, -1}, {0, 0}, {1, -1}, {0, 0}}, true},
      {"sixj(J+1,J,J,J-2,0,J+1)", {{1, 1}, {1, 0}, {1, 0}, {1, -2}, {0, 0}, {1, 1}}, true},
      {"sixj(0,J,J-1,J,J,J-1)", {{0, 0}, {1, 0}, {1, -1}, {1, 0}, {1, 0}, {1, -1}}, true},
      {"CG(J,J,1,0,J+2,J)", {{1, 0}, {1, 0}, {0, 1}, {0, 0}, {1, 2}, {1, 0}}, false},
      {"CG(J,J-1,1,1,J-2,J)", {{1, 0}, {1, -1}, {0, 1}, {0, 1}, {1, -2}, {1, 0}}, false},
      {"CG(J,J+1,1,0,J+1,J+1)", {{1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}, {1, 1}}, false},
      {"CG(J,J,1,1,J,J+1)", {{1, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}}, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TExprNode> e(t.Simplified(c.text));
    EXPECT_EQ(e->Text(true), "0") << c.text;
    for (int J = 2; J <= 6; ++J) {
      int d[6];
      for (int i = 0; i < 6; ++i)
        d[i] = 2 * (c.j[i][0] * J + c.j[i][1]);
      const double want = c.sixj ? NJ::SixJ(d[0], d[1], d[2], d[3], d[4], d[5])
                                 : NJ::CG(d[0], d[1], d[2], d[3], d[4], d[5]);
      EXPECT_EQ(want, 0) << c.text << " J=" << J;
    }
  }
}

// Clebsch-Gordan coefficients of a quantum number and a small rank, against
// the numeric routine at every admissible point, edges included.
TEST(SimplifyNjTest, ClebschGordanAgreesWithTheNumericRoutine) {
  NjTrees t;
  std::mt19937 rng(99);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int checked = 0;
  for (int iter = 0; iter < 120; ++iter) {
    // CG(J+o0, M+o1, k, q, J+o2, M+o1+q)
    const int o0 = uni(-1, 1), o1 = uni(-1, 1), k = uni(0, 2), q = uni(-k, k), o2 = uni(-2, 2);
    const std::string text = Format("CG(J+%d,M+%d,%d,%d,J+%d,M+%d)", o0, o1, k, q, o2, o1 + q);
    std::unique_ptr<TExprNode> e(t.Simplified(text));
    for (int J = 0; J <= 5; ++J)
      for (int M = -6; M <= 6; ++M) {
        const int j1 = J + o0, m1 = M + o1, j3 = J + o2, m3 = M + o1 + q;
        if (j1 < 0 || j3 < 0 || std::abs(m1) > j1 || std::abs(m3) > j3) continue;
        if (j1 + k < j3 || j1 + j3 < k || k + j3 < j1) continue;
        t.Set("J", J);
        t.Set("M", M);
        ++checked;
        const double want = NJ::CG(2 * j1, 2 * m1, 2 * k, 2 * q, 2 * j3, 2 * m3);
        EXPECT_NEAR(e->RealValue(), want, 1e-12) << text << " J=" << J << " M=" << M;
      }
  }
  EXPECT_GT(checked, 1000);
}

// 6j symbols of the forms the hyperfine and spin couplings produce (angular
// momenta J + offset, small ranks, a second variable F), against the numeric
// routine at every admissible point: the edges where the Racah sum's range
// moves with J included.
TEST(SimplifyNjTest, SixjAgreesWithTheNumericRoutine) {
  NjTrees t;
  std::mt19937 rng(7);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto triangle = [](int a, int b, int c) {
    return a >= 0 && b >= 0 && c >= 0 && a + b >= c && a + c >= b && b + c >= a &&
           (a + b + c) % 2 == 0;
  };
  int checked = 0;
  for (int iter = 0; iter < 200; ++iter) {
    // Doubled arguments: each is 2J + o (J-type), 2K + o (K-type) or a small constant.
    int kind[6], off[6];
    std::string args[6];
    for (int i = 0; i < 6; ++i) {
      kind[i] = uni(0, 2);
      off[i] = kind[i] == 2 ? uni(0, 4) : 2 * uni(-1, 1);
      const char* v = kind[i] == 0 ? "J" : "K";
      args[i] = kind[i] == 2 ? Format("%g", off[i] / 2.0) : Format("%s+%g", v, off[i] / 2.0);
    }
    const std::string text = "sixj(" + args[0] + "," + args[1] + "," + args[2] + "," + args[3] +
                             "," + args[4] + "," + args[5] + ")";
    std::unique_ptr<TExprNode> e(t.Simplified(text));
    for (int J = 0; J <= 6; ++J)
      for (int K = 0; K <= 6; ++K) {
        int d[6];
        for (int i = 0; i < 6; ++i)
          d[i] = kind[i] == 2 ? off[i] : 2 * (kind[i] == 0 ? J : K) + off[i];
        if (!triangle(d[0], d[1], d[2]) || !triangle(d[0], d[4], d[5]) ||
            !triangle(d[3], d[1], d[5]) || !triangle(d[3], d[4], d[2]))
          continue;
        t.Set("J", J);
        t.Set("K", K);
        ++checked;
        const double want = NJ::SixJ(d[0], d[1], d[2], d[3], d[4], d[5]);
        EXPECT_NEAR(e->RealValue(), want, 1e-12)
            << text << " J=" << J << " K=" << K << " -> " << e->Text(true);
      }
  }
  EXPECT_GT(checked, 500);
}

// 3j and Clebsch-Gordan symbols of the shapes the molecule types build (j
// = J + o, a rank 1 or 2, J + K; m fixed, +-K + o, +-J + o), against the
// numeric routine at every point J, K = 0, 1/2 ... 6 where every j + m is an
// integer: the admissible points and the edges beyond them (J - 1 < 0, a
// projection past its j, a failed triangle), where the numeric is 0. An
// expansion must agree everywhere; where it would not, the call stays.
TEST(SimplifyNjTest, ThreejAndClebschGordanAgreeAtEveryEdge) {
  NjTrees t;
  std::mt19937 rng(2024);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // a doubled linear form cJ*J + cK*K + c2/2
  struct Lin {
    int cJ, cK, c2;
    int At(int J2, int K2) const { return cJ * J2 + cK * K2 + c2; }
    std::string Text() const { return Format("(%d*J+%d*K+%g)", cJ, cK, c2 / 2.0); }
  };
  auto jArg = [&]() -> Lin {
    switch (uni(0, 5)) {
    case 0:
    case 1:
      return {1, 0, 2 * uni(-2, 2)};
    case 2:
      return {1, 0, uni(-2, 2)};
    case 3:
      return {0, 0, uni(1, 4)};
    case 4:
      return {1, 1, 2 * uni(-1, 1)};
    default:
      return {0, 1, 2 * uni(0, 2)};
    }
  };
  auto mArg = [&](const Lin& j) -> Lin {
    switch (uni(0, 4)) {
    case 0:
      return {0, 0, 2 * uni(-2, 2)};
    case 1:
      return {0, 0, 2 * uni(-1, 1) + 1};
    case 2:
      return {0, 2 * uni(0, 1) - 1, 2 * uni(-1, 1)};
    case 3:
      return {j.cJ, j.cK, j.c2 - 2 * uni(0, 2)}; // stretched or one below
    default:
      return {-j.cJ, -j.cK, -j.c2 + 2 * uni(0, 1)};
    }
  };
  int checked = 0, expanded = 0, nonzero = 0;
  const int kSymbols = 400;
  for (int iter = 0; iter < kSymbols; ++iter) {
    const bool cg = iter % 2 == 0;
    Lin j[3] = {jArg(), {0, 0, 2 * uni(1, 2)}, jArg()}, m[3];
    if (uni(0, 3) == 0) j[1] = jArg();
    m[0] = mArg(j[0]);
    m[1] = uni(0, 1) ? Lin{0, 0, 2 * uni(-1, 1)} : mArg(j[1]);
    // The third projection mostly follows (the symbol is 0 otherwise).
    const int s = cg ? 1 : -1;
    m[2] = uni(0, 5)
               ? Lin{s * (m[0].cJ + m[1].cJ), s * (m[0].cK + m[1].cK), s * (m[0].c2 + m[1].c2)}
               : mArg(j[2]);
    std::string text = cg ? "CG(" : "threej(";
    for (int i = 0; i < 3; ++i)
      text += j[i].Text() + "," + m[i].Text() + (i < 2 ? "," : ")");
    std::unique_ptr<TExprNode> e(t.Simplified(text));
    const std::string out = e->Text(true);
    if (out.find(cg ? "CG" : "threej") == std::string::npos) ++expanded;
    for (int J2 = 0; J2 <= 12; ++J2)
      for (int K2 = 0; K2 <= 12; ++K2) {
        int d[6];
        bool valid = true;
        for (int i = 0; i < 3; ++i) {
          d[2 * i] = j[i].At(J2, K2);
          d[2 * i + 1] = m[i].At(J2, K2);
          valid = valid && (d[2 * i] + d[2 * i + 1]) % 2 == 0;
        }
        if (!valid || (d[0] + d[2] + d[4]) % 2 != 0) continue;
        t.Set("J", J2 / 2.0);
        t.Set("K", K2 / 2.0);
        const double want = cg ? NJ::CG(d[0], d[1], d[2], d[3], d[4], d[5])
                               : NJ::ThreeJ(d[0], d[1], d[2], d[3], d[4], d[5]);
        const double got = e->RealValue();
        ++checked;
        if (want != 0) ++nonzero;
        if (want == 0)
          EXPECT_NEAR(got, 0, 1e-12)
              << text << " J=" << J2 / 2.0 << " K=" << K2 / 2.0 << " -> " << out;
        else
          EXPECT_NEAR(got, want, 1e-12)
              << text << " J=" << J2 / 2.0 << " K=" << K2 / 2.0 << " -> " << out;
      }
  }
  EXPECT_GT(checked, 20000);
  EXPECT_GT(nonzero, 5000);
  // Expansions stay where they are exact everywhere (stretched projections,
  // fixed ranks): not every symbol becomes a call.
  EXPECT_GT(expanded, kSymbols / 10);
}

// The faults found: (J-1 1 J; 1/2 0 -1/2) at J = 1/2 came out -0.707 for 0,
// and <J K 1 0|J K> = K/sqrt(J(J+1)) was NaN at J = 0 and non-zero at K > J.
// Symbols whose conditions hold for every value keep their closed forms.
TEST(SimplifyNjTest, ExpansionOnlyWhereExactForEveryValue) {
  NjTrees t;
  std::unique_ptr<TExprNode> a(t.Simplified("threej(J-1,0.5,1,0,J,0-0.5)"));
  t.Set("J", 0.5);
  EXPECT_EQ(a->RealValue(), 0) << a->Text(true);
  std::unique_ptr<TExprNode> b(t.Simplified("CG(J,K,1,0,J,K)"));
  t.Set("J", 0);
  t.Set("K", 0);
  EXPECT_EQ(b->RealValue(), 0) << b->Text(true);
  t.Set("J", 1);
  t.Set("K", 2);
  EXPECT_EQ(b->RealValue(), 0) << b->Text(true);
  // <J J 1 1|J+1 J+1> = 1, <J+1 J 1 1|J+1 J+1> = -1/sqrt(J+2) and
  // (J -J J J; 0 0) = (-1)^(2J)/sqrt(2J+1) hold for every J >= 0: expanded.
  struct Case {
    const char* text;
    double (*want)(double J);
  } cases[] = {
      {"CG(J,J,1,1,J+1,J+1)", [](double) { return 1.0; }},
      {"CG(J+1,J,1,1,J+1,J+1)", [](double J) { return -std::sqrt(1 / (J + 2)); }},
      {"threej(J,0-J,J,J,0,0)",
       [](double J) { return (int(2 * J) % 2 ? -1 : 1) / std::sqrt(2 * J + 1); }},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TExprNode> e(t.Simplified(c.text));
    const std::string out = e->Text(true);
    EXPECT_TRUE(out.find("CG(") == std::string::npos && out.find("threej(") == std::string::npos)
        << c.text << " -> " << e->Text(true);
    for (int J2 = 0; J2 <= 12; ++J2) {
      t.Set("J", J2 / 2.0);
      EXPECT_NEAR(e->RealValue(), c.want(J2 / 2.0), 1e-12) << c.text << " J=" << J2 / 2.0;
    }
  }
}
