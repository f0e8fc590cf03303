#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <thread>

#include "utils/ExprTree.h"
#include "utils/nj.h"
#include "utils/njExpr.h"

namespace {

using SA = TSimplifyAction;

// A lexer knowing a few variables; formulas are compiled and turned into trees.
struct Trees {
  explicit Trees(std::initializer_list<const char*> names = {"x", "y", "z", "a", "b", "c", "d", "e",
                                                             "f", "n", "J", "K", "M"}) {
    lex = new TLex;
    for (const char* n : names) {
      auto* v = new TVariable(n);
      vars.Add(v);
    }
    lex->AddVariables(vars);
    expr = std::make_unique<TExpr>(lex, true);
  }
  TVariable* Var(const char* n) { return vars.GetObjects(vars.IndexOf(n)); }
  TExprNode* Tree(const std::string& text) {
    expr->SetText(text);
    return expr->ExprTree();
  }
  std::string Simplified(const std::string& text, TSimplifyActions a = {}) {
    TExprNode* t = Expr::CheckSimplify(Tree(text), a);
    std::string s = t->Text(true);
    delete t;
    return s;
  }
  void Set(const char* n, double v) { Var(n)->SetValue(v); }
  TVariableList vars{true, true};
  TLex* lex;
  std::unique_ptr<TExpr> expr;
};

} // namespace

TEST(ExprTreeTest, TextFormsAndKeys) {
  Trees t;
  std::unique_ptr<TExprNode> minus3(new TIntegerNode(-3));
  EXPECT_EQ(minus3->Text(true), "-3");
  struct Case {
    const char* text;
    const char* infix;
  } cases[] = {
      {"(a+b)*c", "(a+b)*c"},
      {"a/(b*c)", "a/(b*c)"},
      {"a^(b^c)", "a^(b^c)"},
      {"a*b/c", "(a*b)/c"},
      {"CG(J,K,1,0,J,K)", "CG(J,K,1,0,J,K)"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TExprNode> n(t.Tree(c.text));
    EXPECT_EQ(n->Text(true), c.infix) << c.text;
  }
  std::unique_ptr<TExprNode> s(t.Tree("x+y*2"));
  EXPECT_EQ(s->Text(false), "+(x,*(y,2))");
  // Printing a sum drops the "+" before a negative constant or coefficient only.
  std::unique_ptr<TExprNode> x(Expr::EN({t.Var("x")->CreateExprNode(), "+", -3}, {}));
  EXPECT_EQ(x->Text(true), "x-3");
  EXPECT_EQ(t.Simplified("x-y"), "x-y");
  EXPECT_EQ(t.Simplified("x-2*y"), "x-2*y");
  std::unique_ptr<TExprNode> neg(Expr::OperatorTimes->CreateExprNode());
  neg->AddNode(new TIntegerNode(-1));
  neg->AddNode(Expr::EB({3, "sqrt"}, {}));
  neg->AddNode(t.Var("b")->CreateExprNode());
  EXPECT_EQ(neg->Text(true), "-sqrt(3)*b");

  std::unique_ptr<TExprNode> x3(t.Tree("3*x")), x5(t.Tree("5*x")), xs(t.Tree("x")),
      xp(t.Tree("x^2")), dep(t.Tree("x*y+x"));
  EXPECT_EQ(x3->SortText(true), "x  x * 3");
  EXPECT_EQ(x5->SortText(true), "x  x * 5");
  EXPECT_EQ(xs->SortText(false), "x");
  EXPECT_EQ(xp->SortText(false), "x  ^ 2");
  EXPECT_EQ(dep->DependsOn(), "x y ");
  EXPECT_TRUE(EqualTo(nullptr, 0));
  std::unique_ptr<TExprNode> r0(new TRealNode(0));
  EXPECT_FALSE(r0->EqualTo(0));
  // Terms of a sum: constants last; factors of a product: integers first.
  EXPECT_EQ(t.Simplified("3+2*y+x"), "x+2*y+3");
  EXPECT_EQ(t.Simplified("y*x*2"), "2*x*y");
}

TEST(ExprTreeTest, SimplifiedForms) {
  Trees t;
  struct Case {
    const char* text;
    TSimplifyActions actions;
    const char* result;
  } cases[] = {
      {"sqrt(12)", {}, "2*sqrt(3)"},
      {"sqrt(72)", {}, "6*sqrt(2)"},
      {"sqrt(8*x^2)", {}, "2*sqrt(2)*x"},
      {"sqrt(x/4)", {}, "sqrt(x)/2"},
      {"sqrt(1/x)", {}, "1/sqrt(x)"},
      {"sqrt(3/4)", {}, "sqrt(3)/2"},
      {"sqrt(3/5)", {}, "sqrt(3/5)"},
      {"sqrt(3/5)", {SA::siSplitDivide}, "sqrt(3)/sqrt(5)"},
      {"x*x", {}, "x^2"},
      {"x^2*x^3", {}, "x^5"},
      {"x^2/x^3", {}, "1/x"},
      {"x^5/x^2", {}, "x^3"},
      {"x/x^3", {}, "1/x^2"},
      {"2*x+4*y", {}, "2*(x+2*y)"},
      {"(0-2)*x-4*y", {}, "-2*(x+2*y)"},
      {"3*(a+b)+c", {}, "3*a+3*b+c"},
      {"x+(0-3)", {}, "x-3"},
      {"2+3", {}, "5"},
      {"6/4", {}, "3/2"},
      {"1.5+1", {}, "2.5"},
      {"a-a", {}, "0"},
      {"x+0", {}, "x"},
      {"x*y+x*z", {}, "x*(y+z)"},
      {"x*(y+z)", {SA::siExpand}, "x*y+x*z"},
      {"x^3+x^2*y", {}, "x^2*(x+y)"},
      {"2*x+3*x", {}, "5*x"},
      {"sqrt(2)*sqrt(2)", {}, "2"},
      {"sqrt(2)*sqrt(3)", {}, "sqrt(6)"},
      {"sqrt(2)*sqrt(3)", {SA::siNoCombineSqrt}, "sqrt(2)*sqrt(3)"},
      {"(0-1)*(a+b)", {}, "-a-b"},
      {"x*(a/b)*(c/d)", {}, "(a*c*x)/(b*d)"},
      {"factorial(n+1)/factorial(n)", {}, "n+1"},
      {"factorial(n)/factorial(n+2)", {}, "1/((n+1)*(n+2))"},
      {"factorial(n)/factorial(n+14)", {}, "factorial(n)/factorial(n+14)"},
      {"0/x", {}, "0"},
      {"x^0", {}, "1"},
      {"(0-1)^J+(0-1)^(J+1)", {}, "0"},
      {"(0-1)^J+(0-1)^(J+2)", {}, "2*-1^J"},
      // Quotients by the integer 0 are left as written (infinite values).
      {"x/0", {}, "x/0"},
      {"6/0", {}, "6/0"},
      {"0/0", {}, "0/0"},
      {"x/-(0)", {}, "x/-(0)"},
      {"(1-1)/(2-2)", {}, "(1-1)/(2-2)"},
      // The sign of a negative integer denominator moves up alone.
      {"2.5/(-3*x)", {}, "-2.5/(3*x)"},
      // After an expansion, terms equal but for their coefficient merge.
      {"(x+y)^10-(x+y)^10", {SA::siExpand}, "0"},
      {"x*y^2+z-x*y^2", {SA::siExpand}, "z"},
      {"x^2*y+z+2*y*x^2", {SA::siExpand}, "3*x^2*y+z"},
      // A negated power keeps its sign outside: "-x^2" would read as (-x)^2.
      {"(0-1)*x^2", {}, "-(x^2)"},
      {"0-3*x^2", {}, "-3*x^2"},
      {"y-x^2*z", {}, "-(x^2)*z+y"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(t.Simplified(c.text, c.actions), c.result) << c.text;
}

TEST(ExprTreeTest, PowersOfTheImaginaryUnitAndOfMinusOne) {
  Trees t;
  auto unit = [] { return Expr::SqrtMinusOne->CreateExprNode(); };
  struct Case {
    int exponent;
    const char* result;
  } powers[] = {{-4, "1"}, {-3, "i"}, {-2, "-1"}, {-1, "-i"}, {0, "1"},
                {1, "i"},  {2, "-1"}, {3, "-i"},  {5, "i"}};
  for (const Case& c : powers) {
    // Both as a power and as i * i^(k-1), so the product rule is covered too.
    std::unique_ptr<TExprNode> p(Expr::EN({unit(), "^", c.exponent}, {}));
    EXPECT_EQ(p->Text(true), c.result) << c.exponent;
    std::unique_ptr<TExprNode> q(
        Expr::EN({unit(), "*",
                  Expr::OperatorPower->CreateExprNode(unit(), new TIntegerNode(c.exponent - 1))},
                 {}));
    EXPECT_EQ(q->Text(true), c.result) << c.exponent;
  }
  std::unique_ptr<TExprNode> ii(Expr::EN({unit(), "*", unit()}, {}));
  EXPECT_EQ(ii->Text(true), "-1");
  std::unique_ptr<TExprNode> iii(Expr::EN({unit(), "*", unit(), "*", unit()}, {}));
  EXPECT_EQ(iii->Text(true), "-i");

  TExprNode* J = t.Var("J")->CreateExprNode();
  std::unique_ptr<TExprNode> m1(
      Expr::EN({Expr::EB({-1, "^", J}, {}), "*", Expr::EB({-1, "^", J}, {})}, {}));
  EXPECT_EQ(m1->Text(true), "-1^(2*J)");
  std::unique_ptr<TExprNode> m2(Expr::EN(
      {Expr::EB({-1, "^", J}, {}), "*", Expr::EB({-1, "^", J}, {})}, {SA::siMinusOneInteger}));
  EXPECT_EQ(m2->Text(true), "1");
  delete J;
}

// A quotient of powers of opposite bases keeps the parity of the
// denominator's exponent: (x-y)^3/(y-x)^2 = (x-y), (x-y)^3/(y-x)^3 = -1.
TEST(ExprTreeTest, OppositeBasesKeepTheParityOfTheExponent) {
  Trees t;
  t.Set("x", 2.5);
  t.Set("y", 0.75);
  for (const char* s : {"(x-y)^3/(y-x)^2", "(x-y)^5/(y-x)^2", "(x-y)^2/(y-x)^4", "(x-y)^3/(y-x)^3",
                        "(x-y)^2/(y-x)^3"}) {
    std::unique_ptr<TExprNode> raw(t.Tree(s));
    const double want = raw->RealValue();
    TExprNode* simp = Expr::CheckSimplify(raw.release(), {});
    EXPECT_NEAR(simp->RealValue(), want, 1e-12) << s << " -> " << simp->Text(true);
    delete simp;
  }
  // Directly on the cancellation routine: P^4 over (-P)^2 is P^2 over +1.
  TExprNode* P = t.Tree("x-y");
  TExprNode* Q = t.Tree("y-x");
  P = Expr::CheckSimplify(P, {});
  Q = Expr::CheckSimplify(Q, {});
  TExprNode* N = Expr::OperatorPower->CreateExprNode(P, new TIntegerNode(4));
  TExprNode* D = Expr::OperatorPower->CreateExprNode(Q, new TIntegerNode(2));
  ASSERT_TRUE(Expr::CancelOut(N, D, {}));
  EXPECT_EQ(Expr::CheckSimplify(D, {})->Text(true), "1");
  delete N;
  delete D;
}

// Products of factorials are written out as linear factors only for near
// arguments, as quotients are: a far difference (a fundamental constant as an
// argument, found by fuzzing) would build that many factors.
TEST(ExprTreeTest, FactorialProductsOfFarArgumentsStayAsWritten) {
  Trees t;
  t.Set("n", 2);
  for (const char* s : {"factorial(n+5)*factorial(n)", "factorial(n+40)*factorial(n)",
                        "factorial(n)^2*factorial(n+40)", "factorial(n+100000)*factorial(n)",
                        "factorial(n)^2*factorial(n+100000)"}) {
    std::unique_ptr<TExprNode> raw(t.Tree(s));
    const double want = raw->RealValue();
    std::unique_ptr<TExprNode> simp(Expr::CheckSimplify(raw.release(), {}));
    EXPECT_LT(simp->NNodes(), 30) << s << " -> " << simp->Text(true).substr(0, 80);
    if (std::isfinite(want)) {
      EXPECT_NEAR(simp->RealValue(), want, 1e-12 * want) << s;
    }
  }
}

// A factorial raised to a power inside a product cancels like a bare one.
TEST(ExprTreeTest, FactorialPowerInsideAProductCancels) {
  Trees t;
  t.Set("n", 4);
  t.Set("x", 1.5);
  for (const char* s : {"x*factorial(n+1)^2/factorial(n)", "x*factorial(n)^3/factorial(n+2)",
                        "x*factorial(n)/factorial(n+1)^2"}) {
    std::unique_ptr<TExprNode> raw(t.Tree(s));
    const double want = raw->RealValue();
    TExprNode* simp = nullptr;
    ASSERT_NO_THROW(simp = Expr::CheckSimplify(raw.release(), {})) << s;
    EXPECT_NEAR(simp->RealValue(), want, 1e-9 * std::fabs(want)) << s << " -> " << simp->Text(true);
    // One factorial is left: the other was cancelled into linear factors.
    const std::string text = simp->Text(true);
    EXPECT_EQ(text.find("factorial"), text.rfind("factorial")) << text;
    delete simp;
  }
  TExprNode* N = t.Tree("x*factorial(n+1)^2");
  TExprNode* D = t.Tree("factorial(n)");
  TExprNode* slot = N->Children[1];
  EXPECT_TRUE(Expr::CancelOut(slot, D, {}));
  N->Children[1] = slot;
  N->Changed();
  delete N;
  delete D;
}

TEST(ExprTreeTest, CompiledTreesAndOptions) {
  Trees t;
  t.Set("a", 1);
  t.Set("b", 2);
  t.Set("c", 3);
  t.Set("d", 4);
  std::unique_ptr<TExprNode> s(Expr::CheckSimplify(t.Tree("a+b+c+d"), {}));
  std::unique_ptr<TEvaluator> e(s->Compile(TEvaluatorOptions{}));
  int plus = 0;
  for (int i = 0; i < e->TokenCount; ++i)
    if (e->Tokens[size_t(i)].Kind == toType::toDiadicFunction) ++plus;
  EXPECT_EQ(plus, 3);
  EXPECT_EQ(e->Value(), 10);

  t.Set("x", 0);
  t.Set("y", 0);
  std::unique_ptr<TExprNode> q(t.Tree("x/y"));
  std::unique_ptr<TEvaluator> plain(q->Compile(TEvaluatorOptions{}));
  std::unique_ptr<TEvaluator> zero(
      q->Compile(TEvaluatorOptions{TEvaluatorOption::evoZeroOverZero}));
  EXPECT_TRUE(std::isnan(plain->Value()));
  EXPECT_EQ(zero->Value(), 0);
  t.Set("y", INFINITY);
  std::unique_ptr<TExprNode> p(t.Tree("x*y"));
  std::unique_ptr<TEvaluator> pz(p->Compile(TEvaluatorOptions{TEvaluatorOption::evoZeroOverZero}));
  EXPECT_EQ(pz->Value(), 0);

  t.Set("x", 9);
  std::unique_ptr<TExprNode> r(t.Tree("sqrt(0-x)*sqrt(0-4*x)"));
  std::unique_ptr<TEvaluator> im(r->Compile(TEvaluatorOptions{TEvaluatorOption::evoPureImag}));
  EXPECT_EQ(im->ImagCount, 2);
  EXPECT_DOUBLE_EQ(im->Value(), 18);

  // The copy keeps the record of its simplification.
  std::unique_ptr<TExprNode> copy(s->Duplicate());
  EXPECT_EQ(copy->SimplifiedWith, s->SimplifiedWith);
}

TEST(ExprTreeTest, BuilderAndTreeErrors) {
  Trees t;
  try {
    Expr::EB({1, "nosuch", 2}, {});
    FAIL();
  } catch (const EExprError& e) {
    EXPECT_STREQ(e.what(), "EB.AddFunction:\"nosuch\"");
  }
  try {
    Expr::EB({int64_t(1) << 40}, {});
    FAIL();
  } catch (const EExprError& e) {
    EXPECT_STREQ(e.what(), "EB:value:1099511627776");
  }
  TExpr empty(new TLex, true);
  try {
    delete empty.ExprTree();
    FAIL();
  } catch (const EExprError& e) {
    EXPECT_STREQ(e.what(), "TExprTree: No Expression");
  }
  try {
    delete t.Tree("let t := 2; t*x");
    FAIL();
  } catch (const EExprError& e) {
    EXPECT_STREQ(e.what(), "ExprTree: NotYet");
  }
  std::unique_ptr<TExprNode> n(new TIntegerNode(1));
  EXPECT_THROW(n->GetChildren(0), ERangeError);
  int32_t k = 0;
  EXPECT_TRUE(Expr::SimplifiesToInt(k, {2, "*", 3, "+", 1}));
  EXPECT_EQ(k, 7);
}

// Real numbers order like integers against everything else, both ways round
// (an order that disagrees with itself never lets the sort of a sum finish),
// and simplification of sums with real coefficients comes to an end.
TEST(ExprTreeTest, RealNumbersInSumsAndProducts) {
  Trees t;
  std::unique_ptr<TExprNode> pow(t.Tree("2^x")), half(new TRealNode(0.5));
  for (bool forSum : {true, false}) {
    EXPECT_EQ(pow->Compare(half.get(), forSum), forSum ? -1 : 1);
    EXPECT_EQ(half->Compare(pow.get(), forSum), forSum ? 1 : -1);
  }
  t.Set("x", 1.5);
  t.Set("y", 0.75);
  // The last three have real coefficients of opposite sign, which are not
  // common factors.
  for (const char* text : {"2^x+0.5", "11^x-0.625", "(x+0.5)*(3^x-1.5)", "1.5-1.5*y",
                           "-1.5*(y+1)+1.5", "(5-y)*-1.125+1.125"}) {
    std::unique_ptr<TExprNode> before(t.Tree(text));
    std::unique_ptr<TExprNode> after(Expr::CheckSimplify(t.Tree(text), {}));
    EXPECT_NEAR(after->RealValue(), before->RealValue(), 1e-12) << text;
  }
}

// Random trees over three variables keep their value through simplification
// with every set of actions; this is what catches sign errors in the rules.
namespace {
struct RandomTrees {
  explicit RandomTrees(Trees& t) : t(t) {}
  Trees& t;
  std::mt19937 rng{12345};
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  TExprNode* Var() {
    static const char* names[] = {"x", "y", "z"};
    return t.Var(names[Uniform(0, 2)])->CreateExprNode();
  }
  // Positive for positive variables: the arguments of roots.
  TExprNode* Positive(int depth) {
    const int k = depth <= 0 ? Uniform(0, 1) : Uniform(0, 6);
    switch (k) {
    case 0:
      return Var();
    case 1:
      return new TIntegerNode(Uniform(1, 12));
    case 2:
      return Expr::OperatorPlus->CreateExprNode(Positive(depth - 1), Positive(depth - 1));
    case 3:
      return Expr::OperatorTimes->CreateExprNode(Positive(depth - 1), Positive(depth - 1));
    case 4:
      return Expr::OperatorDivide->CreateExprNode(Positive(depth - 1), Positive(depth - 1));
    case 5:
      return Expr::SqrtFunction->CreateExprNode(Positive(depth - 1));
    default:
      return Expr::OperatorPower->CreateExprNode(Positive(depth - 1),
                                                 new TIntegerNode(Uniform(-2, 3)));
    }
  }
  TExprNode* Any(int depth) {
    static const int leaves[] = {0, 1, 11};
    const int k = depth <= 0 ? leaves[Uniform(0, 2)] : Uniform(0, 11);
    switch (k) {
    case 0:
      return Var();
    case 1:
      return new TIntegerNode(Uniform(-4, 5));
    case 10:
      // Powers with symbolic exponents, of a positive base.
      return Expr::OperatorPower->CreateExprNode(Positive(depth - 1), Any(0));
    case 11:
      return new TRealNode(0.25 * Uniform(-6, 6) + 0.125);
    case 2:
    case 3:
      return Expr::OperatorPlus->CreateExprNode(Any(depth - 1), Any(depth - 1));
    case 4:
      return Expr::OperatorMinus->CreateExprNode(Any(depth - 1), Any(depth - 1));
    case 5:
    case 6:
      return Expr::OperatorTimes->CreateExprNode(Any(depth - 1), Any(depth - 1));
    case 7:
      // Now and then over a negative integer, bare or as a coefficient, so
      // that non-integer numerators meet negative integer denominators.
      switch (Uniform(0, 3)) {
      case 0:
        return Expr::OperatorDivide->CreateExprNode(Any(depth - 1),
                                                    new TIntegerNode(-Uniform(2, 5)));
      case 1:
        return Expr::OperatorDivide->CreateExprNode(
            Any(depth - 1), Expr::OperatorTimes->CreateExprNode(new TIntegerNode(-Uniform(2, 5)),
                                                                Positive(depth - 1)));
      default:
        return Expr::OperatorDivide->CreateExprNode(Any(depth - 1), Positive(depth - 1));
      }
    case 8:
      return Expr::MonadicMinus->CreateExprNode(Any(depth - 1));
    default:
      return Uniform(0, 1) ? Expr::SqrtFunction->CreateExprNode(Positive(depth - 1))
                           : Expr::OperatorPower->CreateExprNode(Any(depth - 1),
                                                                 new TIntegerNode(Uniform(0, 3)));
    }
  }
};
} // namespace

TEST(ExprTreeTest, RandomTreesKeepTheirValueThroughSimplification) {
  Trees t;
  RandomTrees g(t);
  const TSimplifyActions actionSets[] = {{},
                                         {SA::siExpand},
                                         {SA::siNoCombineSqrt},
                                         {SA::siSplitDivide},
                                         {SA::siExpand, SA::siNoCombineSqrt},
                                         {SA::siForce}};
  std::uniform_real_distribution<double> val(0.3, 2.7);
  int checked = 0;
  for (int iter = 0; iter < 400; ++iter) {
    TExprNode* tree = g.Any(g.Uniform(2, 4));
    const TSimplifyActions actions = actionSets[iter % 6];
    const std::string before = tree->Text(true);
    double points[3][3], want[3];
    bool usable = true;
    for (int p = 0; p < 3; ++p) {
      for (int v = 0; v < 3; ++v)
        points[p][v] = val(g.rng);
      t.Set("x", points[p][0]);
      t.Set("y", points[p][1]);
      t.Set("z", points[p][2]);
      want[p] = tree->RealValue();
      usable = usable && std::isfinite(want[p]) && std::fabs(want[p]) < 1e6;
    }
    TExprNode* simp = Expr::CheckSimplify(tree, actions);
    std::unique_ptr<TEvaluator> e(simp->Compile(TEvaluatorOptions{}));
    // The printed form reads back to the same value.
    const std::string printed = simp->Text(true);
    std::unique_ptr<TExprNode> reread(t.Tree(printed));
    for (int p = 0; usable && p < 3; ++p) {
      t.Set("x", points[p][0]);
      t.Set("y", points[p][1]);
      t.Set("z", points[p][2]);
      const double got = simp->RealValue();
      const double tol = 1e-10 * std::max(1.0, std::fabs(want[p]));
      EXPECT_NEAR(got, want[p], tol) << before << "  ->  " << printed;
      EXPECT_NEAR(e->Value(), want[p], tol) << before << "  ->  " << printed;
      EXPECT_NEAR(reread->RealValue(), want[p], tol) << before << "  ->  " << printed;
    }
    checked += usable;
    delete simp;
  }
  EXPECT_GT(checked, 300);
}

TEST(ExprTreeTest, NodeCountersBalance) {
  Trees t;
  const int64_t created = Expr::ExprNodesCreated.load(),
                destroyed = Expr::ExprNodesDestroyed.load();
  delete Expr::CheckSimplify(t.Tree("x*y+x*z+sqrt(12)"), {});
  EXPECT_EQ(Expr::ExprNodesCreated.load() - created, Expr::ExprNodesDestroyed.load() - destroyed);
}

// Products, quotients and sums of factorials whose arguments differ by small
// integers keep their value through the factorial cancellations.
TEST(ExprTreeTest, RandomFactorialRatiosKeepTheirValue) {
  Trees t;
  std::mt19937 rng(777);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  TVariable* n = t.Var("n");
  auto fact = [&]() -> TExprNode* {
    TExprNode* f = Expr::EN({n->CreateExprNode(), "+", uni(-1, 3), "factorial"}, {});
    const int p = uni(1, 2);
    return p == 1 ? f : Expr::OperatorPower->CreateExprNode(f, new TIntegerNode(p));
  };
  auto side = [&]() -> TExprNode* {
    TExprNode* s = Expr::OperatorTimes->CreateExprNode();
    s->AddNode(new TIntegerNode(uni(1, 3)));
    for (int k = uni(1, 3); k > 0; --k)
      s->AddNode(uni(0, 3) ? fact() : n->CreateExprNode());
    return s;
  };
  for (int iter = 0; iter < 120; ++iter) {
    TExprNode* num = side();
    if (uni(0, 2) == 0) num = Expr::OperatorPlus->CreateExprNode(num, side());
    TExprNode* tree = Expr::OperatorDivide->CreateExprNode(num, side());
    const std::string before = tree->Text(true);
    double want[3];
    for (int v = 0; v < 3; ++v) {
      n->SetValue(3 + v);
      want[v] = tree->RealValue();
    }
    TExprNode* simp = nullptr;
    ASSERT_NO_THROW(
        simp = Expr::CheckSimplify(tree, iter % 4 == 1 ? TSimplifyActions{TSimplifyAction::siExpand}
                                                       : TSimplifyActions{}))
        << before;
    for (int v = 0; v < 3; ++v) {
      n->SetValue(3 + v);
      EXPECT_NEAR(simp->RealValue(), want[v], 1e-10 * std::fabs(want[v]))
          << before << "  ->  " << simp->Text(true);
    }
    delete simp;
  }
}

// Worker threads build and free their own trees at once; the node counters
// must still balance exactly.
TEST(ExprTreeTest, NodeCountersBalanceAcrossThreads) {
  const int64_t created = Expr::ExprNodesCreated.load(),
                destroyed = Expr::ExprNodesDestroyed.load();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i)
        delete Expr::EB({12, "sqrt", "*", 2, "+", 3, "/", 4});
    });
  for (auto& th : threads)
    th.join();
  const int64_t made = Expr::ExprNodesCreated.load() - created;
  EXPECT_GT(made, 4 * 200);
  EXPECT_EQ(made, Expr::ExprNodesDestroyed.load() - destroyed);
}
// Random trees with sign powers (-1)^(integer expression), evaluated at
// integer points, keep their value through simplification.
namespace {
struct SignTrees {
  explicit SignTrees(Trees& t) : t(t) {}
  Trees& t;
  std::mt19937 rng{4242};
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  TExprNode* Var() {
    static const char* names[] = {"J", "K", "M"};
    return t.Var(names[Uniform(0, 2)])->CreateExprNode();
  }
  // An integer-valued expression for integer variables: an exponent.
  TExprNode* IntExpr(int depth) {
    const int k = depth <= 0 ? Uniform(0, 1) : Uniform(0, 4);
    switch (k) {
    case 0:
      return Var();
    case 1:
      return new TIntegerNode(Uniform(-3, 4));
    case 2:
      return Expr::OperatorPlus->CreateExprNode(IntExpr(depth - 1), IntExpr(depth - 1));
    case 3:
      return Expr::OperatorMinus->CreateExprNode(IntExpr(depth - 1), IntExpr(depth - 1));
    default:
      return Expr::OperatorTimes->CreateExprNode(new TIntegerNode(Uniform(-2, 3)),
                                                 IntExpr(depth - 1));
    }
  }
  TExprNode* Sign(int depth) {
    return Expr::OperatorPower->CreateExprNode(new TIntegerNode(-1), IntExpr(depth));
  }
  TExprNode* Any(int depth) {
    const int k = depth <= 0 ? Uniform(0, 3) : Uniform(0, 9);
    switch (k) {
    case 0:
      return Var();
    case 1:
      return new TIntegerNode(Uniform(-4, 5));
    case 2:
    case 3:
      return Sign(Uniform(0, 2));
    case 4:
      return Expr::OperatorPlus->CreateExprNode(Any(depth - 1), Any(depth - 1));
    case 5:
      return Expr::OperatorMinus->CreateExprNode(Any(depth - 1), Any(depth - 1));
    case 6:
    case 7:
      return Expr::OperatorTimes->CreateExprNode(Any(depth - 1), Any(depth - 1));
    case 8:
      return Expr::MonadicMinus->CreateExprNode(Any(depth - 1));
    default:
      return Expr::OperatorDivide->CreateExprNode(Any(depth - 1), Sign(Uniform(0, 2)));
    }
  }
};
} // namespace

TEST(ExprTreeTest, RandomSignPowersKeepTheirValueThroughSimplification) {
  Trees t;
  SignTrees g(t);
  const TSimplifyActions actionSets[] = {{},
                                         {SA::siExpand},
                                         {SA::siMinusOneInteger},
                                         {SA::siExpand, SA::siMinusOneInteger},
                                         {SA::siSplitDivide}};
  int checked = 0;
  for (int iter = 0; iter < 500; ++iter) {
    TExprNode* tree = g.Any(g.Uniform(2, 4));
    const TSimplifyActions actions = actionSets[iter % 5];
    const std::string before = tree->Text(true);
    int points[4][3];
    double want[4];
    bool usable = true;
    for (int p = 0; p < 4; ++p) {
      for (int v = 0; v < 3; ++v)
        points[p][v] = g.Uniform(-3, 4);
      t.Set("J", points[p][0]);
      t.Set("K", points[p][1]);
      t.Set("M", points[p][2]);
      want[p] = tree->RealValue();
      usable = usable && std::isfinite(want[p]) && std::fabs(want[p]) < 1e6;
    }
    TExprNode* simp = nullptr;
    ASSERT_NO_THROW(simp = Expr::CheckSimplify(tree, actions)) << before;
    for (int p = 0; usable && p < 4; ++p) {
      t.Set("J", points[p][0]);
      t.Set("K", points[p][1]);
      t.Set("M", points[p][2]);
      EXPECT_NEAR(simp->RealValue(), want[p], 1e-9 * std::max(1.0, std::fabs(want[p])))
          << before << "  ->  " << simp->Text(true) << " at " << points[p][0] << " " << points[p][1]
          << " " << points[p][2];
    }
    checked += usable;
    delete simp;
  }
  EXPECT_GT(checked, 400);
}

// Calls of functions with any number of arguments compile with the count
// they were written with.
TEST(ExprTreeTest, VaradicCallsCompile) {
  Trees t;
  t.Set("a", 1);
  t.Set("b", 7);
  t.Set("x", 2);
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"max(a,b,3)", 7},
               {"min(a,b,3)", 1},
               {"min(b,3)", 3},
               {"poly(x,1,2,3)", 1 + 2 * 2 + 3 * 4},
               {"max(a,b)+min(a,b,0-5,b)", 2}};
  for (const Case& c : cases)
    for (bool simplify : {false, true}) {
      TExprNode* n = t.Tree(c.text);
      if (simplify) n = Expr::CheckSimplify(n, {});
      std::unique_ptr<TExprNode> tree(n);
      std::unique_ptr<TEvaluator> e;
      ASSERT_NO_THROW(e.reset(tree->Compile(TEvaluatorOptions{}))) << c.text;
      EXPECT_EQ(e->Value(), c.value) << c.text;
      EXPECT_EQ(tree->RealValue(), c.value) << c.text;
    }
}

// Quotients by zero keep their value (a NaN stays a NaN, an infinity keeps
// its sign), and cancellations that would undo each other end.
TEST(ExprTreeTest, QuotientsKeepTheirValue) {
  Trees t;
  t.Set("x", 1.75);
  for (const char* s : {"0/0", "0/0<1", "x/-(0)", "(0-x)/(0*x)", "x/0", "(x-x)/(1-1)",
                        "(-1)^0.5/(-1)", "(-1)^0.5/(-x)", "(-1)^1.5/(-2*x)", "2^0.5/(-2)",
                        "2.5/(-3*x)", "0.5/(-4)", "x*1.5/(-6*x^2)"}) {
    std::unique_ptr<TExprNode> raw(t.Tree(s));
    const double want = raw->RealValue();
    TExprNode* simp = nullptr;
    ASSERT_NO_THROW(simp = Expr::CheckSimplify(raw.release(), {})) << s;
    std::unique_ptr<TExprNode> keep(simp);
    const double got = simp->RealValue();
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(got)) << s << " -> " << simp->Text(true);
    else if (std::isinf(want))
      EXPECT_EQ(got, want) << s << " -> " << simp->Text(true);
    else
      EXPECT_NEAR(got, want, 1e-14) << s << " -> " << simp->Text(true);
  }
}

// A simplification that raises frees the tree it took over and everything it
// built meanwhile: the node counters balance (and the leak checker agrees).
TEST(ExprTreeTest, SimplifierFreesItsTreeWhenItRaises) {
  Trees t;
  struct Case {
    const char* text;
    TSimplifyActions actions;
    const char* message;
  } cases[] = {
      {"9<<999999499949001", {}, "Range check error"},
      {"x*(9<<999999499949001)+y", {}, "Range check error"},
      {"(x-1)^34", {SA::siExpand}, "Arithmetic overflow"},
      {"z*(x-1)^34/(y+2)", {SA::siExpand}, "Arithmetic overflow"},
      // Expansions are refused before they are built.
      {"(x+y)^3000000",
       {SA::siExpand},
       "Expansion too large: the result would have more than 10000 terms"},
      {"sqrt(x+1)^3000000",
       {SA::siExpand},
       "Expansion too large: the result would have more than 10000 terms"},
      {"(a+b+c+d+e+f+x+y+z)^8",
       {SA::siExpand},
       "Expansion too large: the result would have more than 10000 terms"},
      {"(a+b+c+d+e+f+x+y+z)^4*(a-b+c-d+e-f+x-y+z)^3",
       {SA::siExpand},
       "Expansion too large: the result would have more than 10000 terms"},
  };
  for (const Case& c : cases) {
    TExprNode* tree = t.Tree(c.text);
    const int64_t created = Expr::ExprNodesCreated.load(),
                  destroyed = Expr::ExprNodesDestroyed.load() + tree->NNodes();
    try {
      delete Expr::CheckSimplify(tree, c.actions);
      ADD_FAILURE() << c.text;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
    EXPECT_EQ(Expr::ExprNodesCreated.load() - created, Expr::ExprNodesDestroyed.load() - destroyed)
        << c.text;
  }
  // A builder that takes nodes over and raises while simplifying frees them.
  const int64_t created = Expr::ExprNodesCreated.load(),
                destroyed = Expr::ExprNodesDestroyed.load();
  EXPECT_THROW(Expr::EN({t.Tree("x-1"), "^", 34}, {SA::siExpand}), EIntOverflow);
  EXPECT_EQ(Expr::ExprNodesCreated.load() - created, Expr::ExprNodesDestroyed.load() - destroyed);
  // Powers within the limit still expand.
  EXPECT_EQ(t.Simplified("(x+y)^3", {SA::siExpand}), "x^3+3*x*y^2+3*x^2*y+y^3");
}

// Inputs the expression fuzzer found to run for minutes: expansions whose
// real coefficients (powers of the gas constant r or of Faraday's f) were
// never merged, so every step multiplied the terms, each sum being sorted
// by neighbour swaps. They now end at once: the like terms merge, keeping
// the value, and a coefficient past the largest number is refused.
TEST(ExprTreeTest, ExpansionsWithRealCoefficientsEnd) {
  Trees t({"x", "y", "z", "J", "K"}); // the fuzzer's: r and f are the constants
  t.Set("x", 0.75);
  t.Set("y", 1.25);
  {
    const std::string text = "(r+y)^5^6-(x-y)^3";
    std::unique_ptr<TExprNode> orig(t.Tree(text));
    const double want = orig->RealValue();
    std::unique_ptr<TExprNode> simp(
        Expr::CheckSimplify(t.Tree(text), {SA::siNoCombineSqrt, SA::siExpand, SA::siSplitDivide}));
    EXPECT_NEAR(simp->RealValue(), want, 1e-12 * want);
    // One term per power of y up to 30 and the three terms in x.
    EXPECT_EQ(simp->NChildren(), 31 + 3) << simp->Text(true);
  }
  for (const char* text : {"(f+--y)^88", "(f-y)^88"}) {
    TExprNode* tree = t.Tree(text);
    try {
      delete Expr::CheckSimplify(tree, {SA::siExpand, SA::siForce});
      ADD_FAILURE() << text;
    } catch (const EExprError& e) {
      EXPECT_STREQ(e.what(), "Expansion too large: a coefficient would pass the largest number")
          << text;
    }
  }
  // Real coefficients equal but for rounding merge; opposite ones cancel.
  EXPECT_EQ(t.Simplified("1.5*x*y+2.5*y*x", {SA::siExpand}), "4*x*y");
  EXPECT_EQ(t.Simplified("(x+0.5*y)^2-(x+0.5*y)^2", {SA::siExpand}), "0");
  // A short result can still take long to reach: the steps are bounded too.
  EXPECT_THROW(t.Simplified("(x+0.5*y)^2000", {SA::siExpand}), EExprError);
  std::unique_ptr<TExprNode> p(Expr::CheckSimplify(t.Tree("(x+0.5*y)^60"), {SA::siExpand}));
  EXPECT_EQ(p->NChildren(), 61);
  EXPECT_NEAR(p->RealValue(), std::pow(0.75 + 0.625, 60), 1e-12 * std::pow(0.75 + 0.625, 60));
}

// A long sum comes out in the order of its terms' sort keys, whatever the
// order written.
TEST(ExprTreeTest, OperandOrderOfLongSums) {
  Trees t;
  std::string text;
  for (int i = 40; i >= 1; --i)
    text += (text.empty() ? "" : "+") + std::string("x^") + std::to_string(i);
  EXPECT_EQ(t.Simplified(text + "+y", {SA::siExpand}),
            "x+x^10+x^11+x^12+x^13+x^14+x^15+x^16+x^17+x^18+x^19+x^2+"
            "x^20+x^21+x^22+x^23+x^24+x^25+x^26+x^27+x^28+x^29+x^3+x^30+"
            "x^31+x^32+x^33+x^34+x^35+x^36+x^37+x^38+x^39+x^4+x^40+x^5+x^6+"
            "x^7+x^8+x^9+y");
}

// Expanding a coupling coefficient's closed form writes (n!)^p out as p
// equal factorials, which every pass over a product compares pairwise: equal
// arguments are told apart from others without simplifying their difference.
// The expanded form keeps the numeric routine's value on physical arguments.
// (<J K 3 0|J K> stays a call now, its projection condition failing at
// K > J; the stretched <J+3 J 3 0|J+3 J> holds for every J and expands.)
TEST(ExprTreeTest, ExpandedCouplingCoefficientKeepsItsValue) {
  Trees t;
  const std::string text = "CG(J+3,J,3,0,J+3,J)";
  TExprNode* simp = Expr::CheckSimplify(
      t.Tree(text), {SA::siExpand, SA::siSplitDivide, SA::siMinusOneInteger, SA::siForce});
  std::unique_ptr<TExprNode> own(simp);
  EXPECT_EQ(simp->Text(true).find("CG"), std::string::npos) << simp->Text(true);
  for (double j : {0.0, 0.5, 4.0, 5.0, 6.5}) {
    t.Set("J", j);
    std::unique_ptr<TExprNode> numeric(t.Tree(text));
    EXPECT_NEAR(simp->RealValue(), numeric->RealValue(), 1e-9) << j;
  }
}
