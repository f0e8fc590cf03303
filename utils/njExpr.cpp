#include "utils/njExpr.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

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

// A linear form c + sum(k_i v_i) in the variables, read off a simplified
// tree; false when the tree is anything else.
struct TLinearForm {
  double c = 0;
  std::vector<std::pair<const TVariable*, double>> k;
  void Add(const TVariable* v, double x) {
    for (auto& p : k)
      if (p.first == v) {
        p.second += x;
        return;
      }
    k.emplace_back(v, x);
  }
  void Scale(double s) {
    c *= s;
    for (auto& p : k)
      p.second *= s;
  }
  bool Constant() const {
    return std::all_of(k.begin(), k.end(), [](const auto& p) { return p.second == 0; });
  }
};

bool ReadLinear(const TExprNode* n, TLinearForm& f) {
  f = {};
  double v;
  if (dynamic_cast<const TVariableNode*>(n)) {
    f.Add(static_cast<const TVariableNode*>(n)->Variable(), 1);
    return true;
  }
  if (dynamic_cast<const TPlusNode*>(n) || dynamic_cast<const TMinusNode*>(n)) {
    const bool minus = dynamic_cast<const TMinusNode*>(n) != nullptr;
    for (int32_t i = 0; i < n->NChildren(); ++i) {
      TLinearForm g;
      if (!ReadLinear(n->GetChildren(i), g)) return false;
      if (minus && i > 0) g.Scale(-1);
      f.c += g.c;
      for (const auto& p : g.k)
        f.Add(p.first, p.second);
    }
    return true;
  }
  if (dynamic_cast<const TMonadicMinusNode*>(n)) {
    if (n->NChildren() != 1 || !ReadLinear(n->GetChildren(0), f)) return false;
    f.Scale(-1);
    return true;
  }
  if (dynamic_cast<const TTimesNode*>(n)) {
    f.c = 1;
    bool linear = false;
    for (int32_t i = 0; i < n->NChildren(); ++i) {
      TLinearForm g;
      if (!ReadLinear(n->GetChildren(i), g)) return false;
      if (g.Constant()) {
        f.Scale(g.c);
      } else {
        if (linear) return false;
        linear = true;
        g.Scale(f.c);
        f = g;
      }
    }
    return true;
  }
  if (dynamic_cast<const TDivideNode*>(n)) {
    TLinearForm d;
    if (n->NChildren() != 2 || !ReadLinear(n->GetChildren(0), f) ||
        !ReadLinear(n->GetChildren(1), d) || !d.Constant() || d.c == 0)
      return false;
    f.Scale(1 / d.c);
    return true;
  }
  if (n->IsConstant(v) && std::isfinite(v)) {
    f.c = v;
    return true;
  }
  return false;
}

// What is known of the sign of x, an integer wherever the arguments of the
// symbol are a set of angular momenta and projections (every j + m an
// integer), for every value of the variables: the variables are quantum
// numbers, never negative (a negative projection is written -K). Known
// non-negative when x = c + sum(k_i v_i) with every k_i >= 0 and c > -1
// (so J - 1/2, an integer, is >= 0); known negative when every k_i <= 0
// and c < 0.
enum class TSign { Unknown, NonNegative, Negative };
TSign IntegerSign(std::initializer_list<TEBItem> x) {
  std::unique_ptr<TExprNode> n(EB(x, {}));
  TLinearForm f;
  if (!ReadLinear(n.get(), f)) return TSign::Unknown;
  const bool up = std::all_of(f.k.begin(), f.k.end(), [](const auto& p) { return p.second >= 0; });
  const bool down =
      std::all_of(f.k.begin(), f.k.end(), [](const auto& p) { return p.second <= 0; });
  if (up && f.c > -1 + 1e-9) return TSign::NonNegative;
  if (down && f.c < -1e-9) return TSign::Negative;
  return TSign::Unknown;
}

} // namespace

TExprNode* TThreejNode::Simplify(TSimplifyActions Actions) {
  if (Children.size() < 6) RaiseRangeError();
  TExprNode* r = TFunctionNode::Simplify(Actions);
  if (r != this) return r;
  TExprNode* j1 = GetArgN(0);
  TExprNode* j2 = GetArgN(2);
  TExprNode* j3 = GetArgN(4);
  TExprNode* m3 = GetArgN(5);
  TExprNode* cg = njExpr::CGFunction->CreateExprNode();
  for (int32_t i = 0; i < 6; ++i) {
    TExprNode* c = GetArgN(i)->Duplicate();
    cg->AddNode(i == 5 ? Expr::MonadicMinus->CreateExprNode(c) : c);
  }
  cg = Expr::CheckSimplify(cg, Actions);
  // A coefficient that stays a call leaves the symbol a call: the factor
  // 1/sqrt(2j3+1) would be NaN where j3 < -1/2 (J - 2 at J = 0), where the
  // symbol is 0.
  if (dynamic_cast<TCGNode*>(cg)) {
    delete cg;
    return this;
  }
  TExprNode* P = EN({-1, "^", EB({j1, "-", j2, "-", m3}, Actions), "/",
                     EB({j3, "*", 2, "+", 1, "sqrt"}, Actions)},
                    Actions);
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
  const bool mKnown = Expr::SimplifiesToInt(v, {m1, "+", m2, "-", m3});
  if (mKnown && v != 0) {
    delete this;
    return new TIntegerNode(0);
  }
  // The triangle and projection conditions. One that fails for every value
  // of the variables makes the coefficient 0; one that fails for some values
  // only leaves the call: expanded, the coefficient would take factorials of
  // negative numbers there, which the factorial gives as 1, and be non-zero
  // (or NaN) where it is 0.
  const TSign cond[9] = {IntegerSign({j1, "+", j2, "-", j3}), IntegerSign({j1, "-", j2, "+", j3}),
                         IntegerSign({j2, "-", j1, "+", j3}), IntegerSign({j1, "-", m1}),
                         IntegerSign({j1, "+", m1}),          IntegerSign({j2, "-", m2}),
                         IntegerSign({j2, "+", m2}),          IntegerSign({j3, "-", m3}),
                         IntegerSign({j3, "+", m3})};
  if (std::find(std::begin(cond), std::end(cond), TSign::Negative) != std::end(cond)) {
    delete this;
    return new TIntegerNode(0);
  }
  if (!mKnown || std::find(std::begin(cond), std::end(cond), TSign::Unknown) != std::end(cond))
    return this;
  // With every condition holding the Racah sum's range [max(0, -sd4, -sd5),
  // min(sd1, sd2, sd3)] is never empty; it is expanded when one bound of
  // each side is the largest (smallest) for every value and the two are a
  // fixed number of terms apart. Where the range in the order given is long
  // or not known, the symmetry
  // <j1 m1 j2 m2|j3 m3> = (-1)^(j1-m1) sqrt((2j3+1)/(2j2+1)) <j3 m3 j1 -m1|j2 m2>
  // may give a short one.
  std::vector<TExprNode*> owned; // the bound expressions, freed at the end
  auto keep = [&](TExprNode* n) {
    owned.push_back(n);
    return n;
  };
  auto freeOwned = [&] {
    for (TExprNode* n : owned)
      delete n;
  };
  constexpr int32_t kMaxTerms = 11;
  for (int orient = 0; orient < 2; ++orient) {
    TExprNode *a1 = j1, *b1 = m1, *a2 = j2, *b2 = m2, *a3 = j3, *b3 = m3;
    if (orient == 1) {
      a1 = j3, b1 = m3, a2 = j1, b2 = keep(EB({-1, "*", m1}, Actions)), a3 = j2, b3 = m2;
    }
    TExprNode* sd[5] = {keep(EB({a1, "+", a2, "-", a3}, Actions)), keep(EB({a1, "-", b1}, Actions)),
                        keep(EB({a2, "+", b2}, Actions)), keep(EB({a3, "-", a2, "+", b1}, Actions)),
                        keep(EB({a3, "-", a1, "-", b2}, Actions))};
    TExprNode* lower[3] = {keep(new TIntegerNode(0)), keep(EB({-1, "*", sd[3]}, Actions)),
                           keep(EB({-1, "*", sd[4]}, Actions))};
    TExprNode* upper[3] = {sd[0], sd[1], sd[2]};
    auto extreme = [](TExprNode* const* x, bool smallest) -> TExprNode* {
      for (int i = 0; i < 3; ++i) {
        bool all = true;
        for (int k = 0; k < 3 && all; ++k)
          all = k == i || (smallest ? IntegerSign({x[k], "-", x[i]})
                                    : IntegerSign({x[i], "-", x[k]})) == TSign::NonNegative;
        if (all) return x[i];
      }
      return nullptr;
    };
    TExprNode* L = extreme(lower, false);
    TExprNode* U = extreme(upper, true);
    int32_t span;
    if (!L || !U || !Expr::SimplifiesToInt(span, {U, "-", L}) || span < 0 || span >= kMaxTerms)
      continue;
    TExprNode* S = Expr::OperatorPlus->CreateExprNode();
    for (int32_t s = 0; s <= span; ++s) {
      TExprNode* z = keep(EB({L, "+", s}, Actions));
      TExprNode* p = Expr::OperatorTimes->CreateExprNode();
      p->AddNode(Fact(z->Duplicate(), Actions));
      for (int i = 0; i < 3; ++i)
        p->AddNode(Fact(EB({sd[i], "-", z}, Actions), Actions));
      for (int i = 3; i < 5; ++i)
        p->AddNode(Fact(EB({sd[i], "+", z}, Actions), Actions));
      TExprNode* term = EN({1, "/", p}, Actions);
      if (s & 1) term = Expr::MonadicMinus->CreateExprNode(term);
      S->AddNode(term);
    }
    S = Expr::CheckSimplify(S, Actions);
    TExprNode* num = Expr::OperatorTimes->CreateExprNode();
    num->AddNode(EB({2, "*", a3, "+", 1}, Actions));
    num->AddNode(Fact(EB({a1, "+", a2, "-", a3}, Actions), Actions));
    num->AddNode(Fact(EB({a1, "-", a2, "+", a3}, Actions), Actions));
    num->AddNode(Fact(EB({a2, "-", a1, "+", a3}, Actions), Actions));
    num->AddNode(Fact(EB({a1, "+", b1}, Actions), Actions));
    num->AddNode(Fact(EB({a1, "-", b1}, Actions), Actions));
    num->AddNode(Fact(EB({a2, "+", b2}, Actions), Actions));
    num->AddNode(Fact(EB({a2, "-", b2}, Actions), Actions));
    num->AddNode(Fact(EB({a3, "+", b3}, Actions), Actions));
    num->AddNode(Fact(EB({a3, "-", b3}, Actions), Actions));
    TExprNode* den = Fact(EB({a1, "+", a2, "+", a3, "+", 1}, Actions), Actions);
    TExprNode* result =
        EN({num, "/", den, "sqrt", "*", S, "*", EB({-1, "^", L}, Actions)}, Actions);
    if (orient == 1)
      result = EN(
          {result, "*",
           EN({EB({2, "*", j3, "+", 1}, Actions), "/", EB({2, "*", j2, "+", 1}, Actions), "sqrt"},
              Actions),
           "*", EN({-1, "^", EB({j1, "-", m1}, Actions)}, Actions)},
          Actions);
    result = Expr::CheckSimplify(result, Actions);
    result = Expr::CheckSimplify(result, Actions);
    freeOwned();
    delete this;
    return result;
  }
  freeOwned();
  return this;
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
