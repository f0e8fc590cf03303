#include "utils/njExpr.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "utils/RunTime.h"
#include "utils/nj.h"

namespace njExpr {

int Doubled(double x) {
  const double d = std::nearbyint(2 * x); // the default rounding mode: ties to even
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) RaiseRangeError();
  return int(d);
}

namespace {
// Argument i in the order of the call, doubled.
template <size_t N> void Take(std::span<const double> Args, int (&a)[N]) {
  if (Args.size() != N) RaiseRangeError();
  for (size_t i = 0; i < N; ++i)
    a[i] = Doubled(Args[N - 1 - i]);
}
} // namespace

double CGValue(std::span<const double> Args) {
  int a[6];
  Take(Args, a);
  return NJ::CG(a[0], a[1], a[2], a[3], a[4], a[5]);
}

double ThreejValue(std::span<const double> Args) {
  int a[6];
  Take(Args, a);
  return NJ::ThreeJ(a[0], a[1], a[2], a[3], a[4], a[5]);
}

double SixjValue(std::span<const double> Args) {
  int a[6];
  Take(Args, a);
  return NJ::SixJ(a[0], a[1], a[2], a[3], a[4], a[5]);
}

double NinejValue(std::span<const double> Args) {
  int a[9];
  Take(Args, a);
  return NJ::NineJ(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
}

} // namespace njExpr

// ---------------------------------------------------------------------------
// Registration

namespace njExpr {

TCGFunction* CGFunction = nullptr;
TThreejFunction* ThreejFunction = nullptr;
TSixjFunction* SixjFunction = nullptr;
TNadicFunction* UnevaluatedSixj = nullptr;
TNadicFunction* UnevaluatedNinej = nullptr;

void Init() {
  TCaseStringList* g = Expr::GlobalFunctions;
  if (!g || g->IndexOf("CG", true) >= 0) return;
  CGFunction = new TCGFunction(&CGValue, 6, "CG",
                               "cg(j1,m1,j2,m2,j3,m3)\tClebsch-Gordan coefficient = "
                               "(-1)^(j1-j2+m3) (2j3+1)^\xC2\xBD threej(j1,m1,j2,m2,j3,-m3)");
  g->AddObject("CG", CGFunction);
  ThreejFunction = new TThreejFunction(&ThreejValue, 6, "threej",
                                       "threej(j1,m1,j2,m2,j3,m3)\tWigner 3-j function");
  g->AddObject("threej", ThreejFunction);
  SixjFunction =
      new TSixjFunction(&SixjValue, 6, "sixj", "sixj(j1,j2,j3,j4,j5,j6)\tWigner 6-j function");
  g->AddObject("sixj", SixjFunction);
  UnevaluatedSixj = new TNadicFunction(&SixjValue, 6, "sixj",
                                       "sixj(j1,j2,j3,j4,j5,j6)\tunevaluated Wigner 6-j function");
  g->AddObject("sixjU", UnevaluatedSixj);
  UnevaluatedNinej = new TNadicFunction(
      &NinejValue, 9, "ninej", "ninej(j11,j12,j13,j21,j22,j23,j31,j32,j33)\tWigner 9-j function");
  g->AddObject("ninej", UnevaluatedNinej);
}

} // namespace njExpr

// ---------------------------------------------------------------------------
// Symbolic expansion

namespace {

using Expr::EB;
using Expr::EN;

bool IntNode(const TExprNode* n, int32_t& v) {
  auto* i = dynamic_cast<const TIntegerNode*>(n);
  if (i) v = i->IntValue;
  return i != nullptr;
}

// True when x simplifies to a negative integer.
bool NegativeInt(std::initializer_list<TEBItem> x) {
  int32_t v;
  return Expr::SimplifiesToInt(v, x) && v < 0;
}

// The triangle condition of (a, b, c) fails for every value of the variables.
bool TriangleFails(TExprNode* a, TExprNode* b, TExprNode* c) {
  return NegativeInt({a, "+", b, "-", c}) || NegativeInt({a, "-", b, "+", c}) ||
         NegativeInt({b, "-", a, "+", c});
}

TExprNode* Fact(TExprNode* arg, TSimplifyActions a) {
  return EN({arg, "factorial"}, a);
}

// Δ(a,b,c) = sqrt((a+b-c)! (a-b+c)! (b-a+c)! / (a+b+c+1)!)
TExprNode* Delta(TExprNode* a, TExprNode* b, TExprNode* c, TSimplifyActions A) {
  TExprNode* num = Expr::OperatorTimes->CreateExprNode();
  num->AddNode(Fact(EB({a, "+", b, "-", c}, A), A));
  num->AddNode(Fact(EB({a, "-", b, "+", c}, A), A));
  num->AddNode(Fact(EB({b, "-", a, "+", c}, A), A));
  TExprNode* den = Fact(EB({a, "+", b, "+", c, "+", 1}, A), A);
  return EN({num, "/", den, "sqrt"}, A);
}

} // namespace

TExprNode* TThreejNode::Simplify(TSimplifyActions Actions) {
  if (Children.size() < 6) RaiseRangeError();
  TExprNode* j1 = GetArgN(0);
  TExprNode* j2 = GetArgN(2);
  TExprNode* j3 = GetArgN(4);
  TExprNode* m3 = GetArgN(5);
  TExprNode* P = EN({-1, "^", EB({j1, "-", j2, "-", m3}, Actions), "/",
                     EB({j3, "*", 2, "+", 1, "sqrt"}, Actions)},
                    Actions);
  TExprNode* cg = njExpr::CGFunction->CreateExprNode();
  for (int32_t i = 0; i < 6; ++i) {
    TExprNode* c = MoveChild(i);
    cg->AddNode(i == 5 ? Expr::MonadicMinus->CreateExprNode(c) : c);
  }
  delete this;
  return EN({P, "*", cg}, Actions);
}

TExprNode* TCGNode::Simplify(TSimplifyActions Actions) {
  if (Children.size() < 6) RaiseRangeError();
  TExprNode* r = TFunctionNode::Simplify(Actions);
  if (r != this) return r;
  auto arg = [this](int i) { return GetArgN(i); };
  TExprNode *j1 = arg(0), *m1 = arg(1), *j2 = arg(2), *m2 = arg(3), *j3 = arg(4), *m3 = arg(5);
  int32_t v;
  if (Expr::SimplifiesToInt(v, {m1, "+", m2, "-", m3, "*", 2}) && v != 0) {
    delete this;
    return new TIntegerNode(0);
  }
  // A triangle or projection condition that fails for every value of the
  // variables makes the coefficient 0 (expanded, it would take factorials
  // of negative numbers, which the factorial gives as 1).
  if (TriangleFails(j1, j2, j3) || NegativeInt({j1, "-", m1}) || NegativeInt({j1, "+", m1}) ||
      NegativeInt({j2, "-", m2}) || NegativeInt({j2, "+", m2}) || NegativeInt({j3, "-", m3}) ||
      NegativeInt({j3, "+", m3})) {
    delete this;
    return new TIntegerNode(0);
  }
  std::vector<TExprNode*> owned; // the bound expressions, freed at the end
  auto keep = [&](TExprNode* n) {
    owned.push_back(n);
    return n;
  };
  auto freeOwned = [&] {
    for (TExprNode* n : owned)
      delete n;
  };
  TExprNode* sd1 = keep(EB({j1, "+", j2, "-", j3}, Actions));
  TExprNode* sd2 = keep(EB({j1, "-", m1}, Actions));
  TExprNode* sd3 = keep(EB({j2, "+", m2}, Actions));
  int32_t zmax = INT32_MAX;
  for (TExprNode* s : {sd1, sd2, sd3})
    if (IntNode(s, v)) zmax = std::min(zmax, v);
  TExprNode* F = nullptr;
  if (zmax > 10) {
    TExprNode* C = keep(EB({j3, "-", m3}, {}));
    int32_t c;
    if (!IntNode(C, c) || c > 10) {
      freeOwned();
      return this;
    }
    F = keep(
        EN({EN({EB({2, "*", j3, "+", 1}, Actions), "/", EB({2, "*", j2, "+", 1}, Actions), "sqrt"},
               Actions),
            "*", EN({-1, "^", EB({j1, "-", m1}, Actions)}, Actions)},
           Actions));
    // <j1 m1 j2 m2|j3 m3> = (-1)^(j1-m1) sqrt((2j3+1)/(2j2+1)) <j3 m3 j1 -m1|j2 m2>
    std::vector<TExprNode*> old = Children;
    Children = {old[4], old[5], old[0], Expr::MonadicMinus->CreateExprNode(old[1]), old[2], old[3]};
    Changed();
    j1 = arg(0), m1 = arg(1), j2 = arg(2), m2 = arg(3), j3 = arg(4), m3 = arg(5);
    zmax = c;
    sd2 = keep(C->Duplicate());
    sd1 = keep(EB({j1, "+", j2, "-", j3}, Actions));
    sd3 = keep(EB({j2, "+", m2}, Actions));
  }
  TExprNode* sd4 = keep(EB({j3, "-", j2, "+", m1}, Actions));
  TExprNode* sd5 = keep(EB({j3, "-", j1, "-", m2}, Actions));
  int32_t zmin = 0;
  for (TExprNode* s : {sd4, sd5})
    if (IntNode(s, v)) zmin = std::max(zmin, -v);
  if (zmin > zmax) {
    freeOwned();
    delete this;
    return new TIntegerNode(0);
  }
  TExprNode* S = Expr::OperatorPlus->CreateExprNode();
  for (int32_t z = zmin; z <= zmax; ++z) {
    TExprNode* p = Expr::OperatorTimes->CreateExprNode();
    p->AddNode(EB({z, "factorial"}, Actions));
    p->AddNode(EB({sd1, "-", z, "factorial"}, Actions));
    p->AddNode(EB({sd2, "-", z, "factorial"}, Actions));
    p->AddNode(EB({sd3, "-", z, "factorial"}, Actions));
    p->AddNode(EB({sd4, "+", z, "factorial"}, Actions));
    p->AddNode(EB({sd5, "+", z, "factorial"}, Actions));
    TExprNode* term = EN({1, "/", p}, Actions);
    if (z & 1) term = Expr::MonadicMinus->CreateExprNode(term);
    S->AddNode(term);
  }
  S = Expr::CheckSimplify(S, Actions);
  TExprNode* num = Expr::OperatorTimes->CreateExprNode();
  num->AddNode(EB({2, "*", j3, "+", 1}, Actions));
  num->AddNode(Fact(EB({j1, "+", j2, "-", j3}, Actions), Actions));
  num->AddNode(Fact(EB({j1, "-", j2, "+", j3}, Actions), Actions));
  num->AddNode(Fact(EB({j2, "-", j1, "+", j3}, Actions), Actions));
  num->AddNode(Fact(EB({j1, "+", m1}, Actions), Actions));
  num->AddNode(Fact(EB({j1, "-", m1}, Actions), Actions));
  num->AddNode(Fact(EB({j2, "+", m2}, Actions), Actions));
  num->AddNode(Fact(EB({j2, "-", m2}, Actions), Actions));
  num->AddNode(Fact(EB({j3, "+", m3}, Actions), Actions));
  num->AddNode(Fact(EB({j3, "-", m3}, Actions), Actions));
  TExprNode* den = Fact(EB({j1, "+", j2, "+", j3, "+", 1}, Actions), Actions);
  TExprNode* result = EN({num, "/", den, "sqrt", "*", S}, Actions);
  if (F) result = EN({result, "*", F->Duplicate()}, Actions);
  result = Expr::CheckSimplify(result, Actions);
  result = Expr::CheckSimplify(result, Actions);
  freeOwned();
  delete this;
  return result;
}

TExprNode* TSixjNode::Simplify(TSimplifyActions Actions) {
  if (Children.size() < 6) RaiseRangeError();
  TExprNode* r = TFunctionNode::Simplify(Actions);
  if (r != this) return r;
  TExprNode* j[6];
  for (int i = 0; i < 6; ++i)
    j[i] = GetArgN(i);
  // A triad whose triangle condition fails whatever the values (a triangle
  // sum that is a negative integer) makes the symbol 0; expanded, it would
  // take factorials of negative numbers, which the factorial gives as 1.
  static const int triads[4][3] = {{0, 1, 2}, {0, 4, 5}, {3, 1, 5}, {3, 4, 2}};
  for (const auto& tr : triads)
    if (TriangleFails(j[tr[0]], j[tr[1]], j[tr[2]])) {
      delete this;
      return new TIntegerNode(0);
    }
  TExprNode* a[4] = {
      EB({j[0], "+", j[1], "+", j[2]}, Actions), EB({j[0], "+", j[4], "+", j[5]}, Actions),
      EB({j[3], "+", j[1], "+", j[5]}, Actions), EB({j[3], "+", j[4], "+", j[2]}, Actions)};
  TExprNode* b[3] = {EB({j[0], "+", j[1], "+", j[3], "+", j[4]}, Actions),
                     EB({j[1], "+", j[2], "+", j[4], "+", j[5]}, Actions),
                     EB({j[0], "+", j[2], "+", j[3], "+", j[5]}, Actions)};
  TExprNode* T0 = nullptr;
  auto freeAll = [&] {
    for (TExprNode* x : a)
      delete x;
    for (TExprNode* x : b)
      delete x;
    delete T0;
  };
  int32_t v, tmin = 0, tmax = INT32_MAX;
  for (TExprNode* x : a)
    if (IntNode(x, v)) tmin = std::max(tmin, v);
  for (TExprNode* x : b)
    if (IntNode(x, v)) tmax = std::min(tmax, v);
  if (tmax < tmin) {
    freeAll();
    delete this;
    return new TIntegerNode(0);
  }
  // The sum runs from the largest a to the smallest b. It is expanded only
  // when both are known whatever the values of the variables: a range taken
  // from one pair of bounds would, where another bound overtakes them (small
  // J), keep terms with factorials of negative numbers, which the factorial
  // gives as 1, and the expansion would be wrong there.
  auto largest = [](TExprNode* const* x, int n, bool lowest) {
    for (int i = 0; i < n; ++i) {
      bool all = true;
      for (int j = 0; j < n && all; ++j) {
        int32_t d;
        all = lowest ? Expr::SimplifiesToInt(d, {x[j], "-", x[i]}) && d >= 0
                     : Expr::SimplifiesToInt(d, {x[i], "-", x[j]}) && d >= 0;
      }
      if (all) return i;
    }
    return -1;
  };
  const int ia = largest(a, 4, false), kb = largest(b, 3, true);
  int32_t span = 0;
  if (ia < 0 || kb < 0 || !Expr::SimplifiesToInt(span, {b[kb], "-", a[ia]})) {
    freeAll();
    return this;
  }
  if (span < 0) {
    freeAll();
    delete this;
    return new TIntegerNode(0);
  }
  {
    int32_t lo;
    // Integer bounds below 0 never occur for angular momenta; a sum from a
    // negative a would need the t >= 0 bound as well.
    if (IntNode(a[ia], lo) && lo < 0) {
      freeAll();
      return this;
    }
  }
  T0 = a[ia]->Duplicate();
  tmin = 0;
  tmax = span;
  TExprNode* S = Expr::OperatorPlus->CreateExprNode();
  TExprNode* t = T0->Duplicate();
  const int32_t count = tmax - tmin + 1;
  for (int32_t s = 0; s < count; ++s) {
    TExprNode* den = Expr::OperatorTimes->CreateExprNode();
    for (TExprNode* ai : a)
      den->AddNode(EB({t, "-", ai, "factorial"}, Actions));
    for (TExprNode* bk : b)
      den->AddNode(EB({bk, "-", t, "factorial"}, Actions));
    TExprNode* term = EN({EB({t, "+", 1, "factorial"}, Actions), "/", den}, Actions);
    if (s & 1) term = Expr::MonadicMinus->CreateExprNode(term);
    S->AddNode(term);
    t = EN({t, "+", 1}, Actions);
  }
  S = Expr::CheckSimplify(S, Actions);
  TExprNode* phase = EN({-1, "^", EN({t, "-", count}, Actions)}, Actions);
  TExprNode* prod =
      EN({S, "*", Delta(j[0], j[1], j[2], Actions), "*", Delta(j[0], j[4], j[5], Actions), "*",
          Delta(j[3], j[1], j[5], Actions), "*", Delta(j[3], j[4], j[2], Actions)},
         Actions);
  TExprNode* result = EN({phase, "*", prod}, Actions);
  freeAll();
  delete this;
  return result;
}
