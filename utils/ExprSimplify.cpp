// The simplification rules of the tree nodes: constants folded, sums and
// products flattened and sorted, like terms and common factors collected,
// fractions combined and cancelled, powers and roots reduced.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "utils/ExprTree.h"
#include "utils/RunTime.h"

using SA = TSimplifyAction;
using Expr::CheckSimplify;

namespace {

bool IsInt(const TExprNode* n) {
  return dynamic_cast<const TIntegerNode*>(n) != nullptr;
}
int32_t IntOf(const TExprNode* n) {
  return static_cast<const TIntegerNode*>(n)->IntValue;
}
bool IsIntV(const TExprNode* n, int32_t v) {
  return IsInt(n) && IntOf(n) == v;
}
void SetInt(TExprNode* n, int32_t v) {
  static_cast<TIntegerNode*>(n)->IntValue = v;
  n->Changed();
}
bool Is(const TExprNode* n, const TTokenNode* t) {
  return n && t && n->NodeToken == t;
}
bool IsSum(const TExprNode* n) {
  return Is(n, Expr::OperatorPlus);
}
bool IsProd(const TExprNode* n) {
  return Is(n, Expr::OperatorTimes);
}
bool IsDiv(const TExprNode* n) {
  return Is(n, Expr::OperatorDivide) && n->Children.size() == 2;
}
bool IsPow(const TExprNode* n) {
  return Is(n, Expr::OperatorPower) && n->Children.size() == 2;
}
bool IsSqrt(const TExprNode* n) {
  return Is(n, Expr::SqrtFunction) && n->Children.size() == 1;
}
bool IsFact(const TExprNode* n) {
  return Is(n, Expr::FactorialFunction) && n->Children.size() == 1;
}
bool IsUnit(const TExprNode* n) {
  return Is(n, Expr::SqrtMinusOne) && n->Children.empty();
}
bool Same(TExprNode* a, TExprNode* b) {
  return a->Compare(b, false) == 0;
}
int32_t Abs32(int32_t v) {
  return v < 0 ? CheckedSub(0, v) : v;
}

TExprNode* Int(int32_t v) {
  return new TIntegerNode(v);
}
TExprNode* Times(TExprNode* a, TExprNode* b) {
  return Expr::OperatorTimes->CreateExprNode(a, b);
}
TExprNode* Plus(TExprNode* a, TExprNode* b) {
  return Expr::OperatorPlus->CreateExprNode(a, b);
}
TExprNode* Divide(TExprNode* a, TExprNode* b) {
  return Expr::OperatorDivide->CreateExprNode(a, b);
}
TExprNode* Power(TExprNode* a, TExprNode* b) {
  return Expr::OperatorPower->CreateExprNode(a, b);
}
TExprNode* Sqrt(TExprNode* a) {
  return Expr::SqrtFunction->CreateExprNode(a);
}
TExprNode* Negate(TExprNode* a) {
  return Expr::MonadicMinus->CreateExprNode(a);
}
TExprNode* Dup(const TExprNode* n) {
  return n ? n->Duplicate() : Int(1);
}

// A product node of the factors (1 when there is none, the factor alone
// when there is one); takes ownership of the factors.
TExprNode* MakeProduct(std::vector<TExprNode*>& f) {
  TExprNode* r;
  if (f.empty())
    r = Int(1);
  else if (f.size() == 1)
    r = f[0];
  else {
    r = Expr::OperatorTimes->CreateExprNode();
    r->Children = f;
    r->Changed();
  }
  f.clear();
  return r;
}

// The factors of a term, owned: the children of a product (its shell is
// freed) or the term alone.
std::vector<TExprNode*> TakeFactors(TExprNode* x) {
  if (IsProd(x)) {
    std::vector<TExprNode*> r = std::move(x->Children);
    x->Children.clear();
    delete x;
    return r;
  }
  return {x};
}

// Slots of the factors of a node held in *slot: the children of a product,
// or the slot itself.
std::vector<TExprNode**> FactorSlots(TExprNode*& slot) {
  std::vector<TExprNode**> r;
  if (IsProd(slot))
    for (TExprNode*& c : slot->Children)
      r.push_back(&c);
  else
    r.push_back(&slot);
  return r;
}

// A factor as base^exponent with an integer exponent (1 when not a power).
void SplitIntPower(TExprNode* F, TExprNode*& P, int32_t& p) {
  if (IsPow(F) && IsInt(F->Children[1])) {
    P = F->Children[0];
    p = IntOf(F->Children[1]);
  } else {
    P = F;
    p = 1;
  }
}

// A factor as base^exponent with any exponent (nullptr when not a power).
void SplitPower(TExprNode* F, TExprNode*& P, TExprNode*& e) {
  if (IsPow(F)) {
    P = F->Children[0];
    e = F->Children[1];
  } else {
    P = F;
    e = nullptr;
  }
}

// The leading integer of a term: its value, the value of a product's first
// integer factor, or 1 (has = false) when there is none.
int32_t LeadingCoef(const TExprNode* t, bool& has) {
  has = true;
  if (IsInt(t)) return IntOf(t);
  if (IsProd(t) && !t->Children.empty() && IsInt(t->Children[0])) return IntOf(t->Children[0]);
  has = false;
  return 1;
}
TExprNode* LeadingNode(TExprNode* t) {
  if (IsInt(t)) return t;
  if (IsProd(t) && !t->Children.empty() && IsInt(t->Children[0])) return t->Children[0];
  return nullptr;
}

bool PerfectSquare(int32_t n, int32_t& r) {
  if (n < 0) return false;
  int64_t s = int64_t(std::sqrt(double(n)));
  while (s * s > n)
    --s;
  while ((s + 1) * (s + 1) <= n)
    ++s;
  r = int32_t(s);
  return s * s == n;
}

// A factorial n! or a power (n!)^p with a positive integer exponent.
bool AsFactorial(TExprNode* x, TExprNode*& fact, TExprNode*& arg, int32_t& pow) {
  if (IsFact(x)) {
    fact = x;
    arg = x->Children[0];
    pow = 1;
    return true;
  }
  if (IsPow(x) && IsFact(x->Children[0]) && IsInt(x->Children[1]) && IntOf(x->Children[1]) > 0) {
    fact = x->Children[0];
    arg = fact->Children[0];
    pow = IntOf(x->Children[1]);
    return true;
  }
  return false;
}

bool ArgDifference(TExprNode* n, TExprNode* m, int32_t& k) {
  // Equal arguments differ by 0 without building and simplifying n - m:
  // an expansion writes (n!)^p out as p equal factors, and every pass over a
  // product asks each neighbouring pair. (Constants take the long way, which
  // knows that NaN - NaN is no integer.)
  if (!n->DependsOn().empty() && Same(n, m)) {
    k = 0;
    return true;
  }
  return Expr::SimplifiesToInt(k, {n, "-", m});
}

bool OppositeSimple(TExprNode* X, TExprNode* Y) {
  while (IsProd(X) && X->Children.size() == 2) {
    if (IsIntV(X->Children[0], -1) && Same(X->Children[1], Y)) return true;
    if (IsProd(Y) && Y->Children.size() == 2 && Same(Y->Children[1], X->Children[1])) {
      X = X->Children[0];
      Y = Y->Children[0];
      continue;
    }
    return false;
  }
  double a, b;
  return X->IsConstant(a) && Y->IsConstant(b) && a == -b;
}

// Takes the square factors out of a root's argument: integers with square
// divisors and even powers, searched through products and both sides of
// quotients. What leaves goes to num or dens; containers edited are marked.
bool ExtractSquares(TExprNode*& slot, bool den, std::vector<TExprNode*>& num,
                    std::vector<TExprNode*>& dens) {
  TExprNode* x = slot;
  auto& out = den ? dens : num;
  if (IsInt(x)) {
    int32_t n = IntOf(x), r;
    if (n >= 2 && PerfectSquare(n, r)) {
      delete x;
      slot = Int(1);
      out.push_back(Int(r));
      return true;
    }
    bool any = false;
    for (int64_t k = 2; k * k < n;) {
      if (n % (k * k) == 0) {
        out.push_back(Int(int32_t(k)));
        n = int32_t(n / (k * k));
        any = true;
      } else {
        ++k;
      }
    }
    if (any) {
      delete x;
      slot = Int(n);
    }
    return any;
  }
  if (IsPow(x) && IsInt(x->Children[1]) && IntOf(x->Children[1]) % 2 == 0) {
    out.push_back(Power(x->Children[0]->Duplicate(), Int(IntOf(x->Children[1]) / 2)));
    delete x;
    slot = Int(1);
    return true;
  }
  bool any = false;
  if (IsDiv(x)) {
    any = ExtractSquares(x->Children[0], den, num, dens);
    any = ExtractSquares(x->Children[1], !den, num, dens) || any;
  } else if (IsProd(x)) {
    for (TExprNode*& c : x->Children)
      any = ExtractSquares(c, den, num, dens) || any;
  }
  if (any) x->Changed();
  return any;
}

// The leading number of a product term (an integer, or a real such as the
// powers of a named constant an expansion folds): nullptr when there is none.
TExprNode* LeadingNumber(TExprNode* t) {
  double v;
  if (IsProd(t) && !t->Children.empty() && t->Children[0] && t->Children[0]->IsConstant(v))
    return t->Children[0];
  return nullptr;
}

// Terms equal but for their leading number become one term: after an
// expansion they need not sit next to each other in the sorted sum (x^2*y^8
// and -x^2*y^8 keep x^8*y^2 between them), so the pair rule alone would leave
// them apart. Real coefficients merge as well as integers: the bound on an
// expansion's size counts merged terms, and the powers of a constant that
// (r+y)^30 brings in differ by rounding from one path of the multiplication
// to the next, so left apart they would multiply the terms at every step.
// Integer sums raise on overflow; finite reals whose sum overflows stay
// apart, since each term times its factors may still be finite. A term
// whose coefficient is already infinite or no number takes the others in:
// the sum then has the same value. True when anything was merged.
bool MergeLikeTerms(std::vector<TExprNode*>& terms) {
  struct Group {
    size_t First;
    int32_t Sum;  // of the integer coefficients
    double Value; // of all coefficients
    bool AllInt;
    int32_t Count;
    bool Finite; // all coefficients
    bool Merge() const { return Count > 1 && (AllInt || std::isfinite(Value) || !Finite); }
  };
  std::unordered_map<std::string, size_t> index;
  std::vector<Group> groups;
  std::vector<size_t> groupOf(terms.size(), SIZE_MAX);
  for (size_t i = 0; i < terms.size(); ++i) {
    TExprNode* t = terms[i];
    double v;
    if (!t || t->IsConstant(v)) continue;
    TExprNode* lead = LeadingNumber(t);
    const bool isInt = !lead || IsInt(lead);
    const int32_t k = !lead ? 1 : isInt ? IntOf(lead) : 0;
    double kv = 1;
    if (lead) lead->IsConstant(kv);
    std::string key;
    if (IsProd(t)) {
      for (size_t j = lead ? 1 : 0; j < t->Children.size(); ++j) {
        if (!t->Children[j]) {
          key.clear();
          break;
        }
        key += t->Children[j]->SortText(false);
        key += '\x1f';
      }
    } else {
      key = t->SortText(false) + '\x1f';
    }
    if (key.empty()) continue;
    auto [it, fresh] = index.emplace(std::move(key), groups.size());
    if (fresh) {
      groups.push_back({i, k, kv, isInt, 1, std::isfinite(kv)});
    } else {
      Group& g = groups[it->second];
      g.Sum = CheckedAdd(g.Sum, k);
      g.Value += kv;
      g.AllInt = g.AllInt && isInt;
      g.Finite = g.Finite && std::isfinite(kv);
      ++g.Count;
    }
    groupOf[i] = it->second;
  }
  bool any = false;
  for (const Group& g : groups)
    any = any || g.Merge();
  if (!any) return false;
  std::vector<TExprNode*> out;
  for (size_t i = 0; i < terms.size(); ++i) {
    TExprNode* t = terms[i];
    const size_t gi = groupOf[i];
    if (gi == SIZE_MAX || !groups[gi].Merge()) {
      out.push_back(t);
      continue;
    }
    const Group& g = groups[gi];
    if (g.First == i && (g.AllInt ? g.Sum != 0 : g.Value != 0)) {
      TExprNode* lead = LeadingNumber(t);
      std::vector<TExprNode*> f{g.AllInt ? Int(g.Sum) : new TRealNode(g.Value)};
      if (IsProd(t))
        for (size_t j = lead ? 1 : 0; j < t->Children.size(); ++j)
          f.push_back(t->Children[j]->Duplicate());
      else
        f.push_back(t->Duplicate());
      out.push_back(MakeProduct(f));
    }
    delete t;
  }
  if (out.empty()) out.push_back(Int(0));
  terms = std::move(out);
  return true;
}

// Puts the operands of a commutative operator in their canonical order and
// says whether it moved any. The order is the one of exchanging neighbours
// whenever Compare says they stand the wrong way round, reached by stable
// sorts instead, since exchanging neighbours costs a time quadratic in the
// operands and an expansion sorts sums of thousands of terms many times.
// Compare puts numbers after (sum) or before (product) everything else and
// orders the rest by their texts, a strict weak order; among numbers a NaN
// is neither smaller nor larger than any, so no number ever passes it:
// numbers are sorted only between NaNs.
bool SortOperands(std::vector<TExprNode*>& ops, bool forSum) {
  if (ops.size() < 2) return false;
  for (TExprNode* c : ops)
    if (!c) return false;
  std::vector<TExprNode*> numbers, rest;
  numbers.reserve(ops.size());
  rest.reserve(ops.size());
  for (TExprNode* c : ops) {
    double v;
    (c->IsConstant(v) ? numbers : rest).push_back(c);
  }
  auto before = [forSum](TExprNode* a, TExprNode* b) { return a->Compare(b, forSum) < 0; };
  std::stable_sort(rest.begin(), rest.end(), before);
  for (auto from = numbers.begin(); from != numbers.end();) {
    auto to = std::find_if(from, numbers.end(), [](TExprNode* c) {
      double v;
      c->IsConstant(v);
      return std::isnan(v);
    });
    std::stable_sort(from, to, before);
    from = to == numbers.end() ? to : to + 1;
  }
  std::vector<TExprNode*> sorted;
  sorted.reserve(ops.size());
  const auto& first = forSum ? rest : numbers;
  const auto& last = forSum ? numbers : rest;
  sorted.insert(sorted.end(), first.begin(), first.end());
  sorted.insert(sorted.end(), last.begin(), last.end());
  if (sorted == ops) return false;
  ops = std::move(sorted);
  return true;
}

} // namespace

namespace Expr {

namespace {
// C(n+k-1, k-1), the number of terms of a k-term sum raised to the power n
// once like terms are merged; stops counting above the limit.
double MultinomialTerms(int64_t n, int64_t k) {
  double c = 1;
  for (int64_t i = 1; i < k && c <= MaxExpandedTerms; ++i)
    c = c * double(n + i) / double(i);
  return c;
}

[[noreturn]] void RaiseExpansionTooLarge() {
  throw EExprError(
      Format("Expansion too large: the result would have more than %d terms", MaxExpandedTerms));
}
} // namespace

void CheckPowerExpansionSize(TExprNode* Base, int32_t Exponent) {
  const int64_t k = IsSum(Base) ? int64_t(Base->Children.size()) : 1;
  const double terms = MultinomialTerms(Exponent, k);
  if (Exponent > MaxExpandedTerms || terms > MaxExpandedTerms) RaiseExpansionTooLarge();
  // The copies are multiplied in one at a time, the product of j copies
  // having MultinomialTerms(j, k) terms; each of those times the k terms of
  // the base sums to Exponent times the terms of the result. A small result
  // can take long to reach: (x+0.5*y)^2000 has 2001 terms.
  if (k > 1 && double(Exponent) * terms > MaxExpansionWork)
    throw EExprError(
        Format("Expansion too large: multiplying it out would build more than %d terms",
               MaxExpansionWork));
}

void CheckExpansionSize(const std::vector<TExprNode*>& Factors) {
  // Equal sums (the copies a power is written out into) merge their products;
  // different ones are counted as if nothing merged.
  std::vector<std::pair<TExprNode*, int64_t>> sums;
  for (TExprNode* f : Factors) {
    if (!IsSum(f)) continue;
    bool found = false;
    for (auto& [s, n] : sums)
      if (Same(s, f)) {
        ++n;
        found = true;
        break;
      }
    if (!found) sums.push_back({f, 1});
  }
  double terms = 1;
  for (auto& [s, n] : sums) {
    terms *= MultinomialTerms(n, int64_t(s->Children.size()));
    if (terms > MaxExpandedTerms) RaiseExpansionTooLarge();
  }
}

} // namespace Expr

// ---------------------------------------------------------------------------
// The generic procedure

TExprNode* TFunctionNode::SimplifyPair(TExprNode* A, TExprNode* B, TSimplifyActions Actions) {
  TFunction* f = Function();
  double a, b;
  if (!f->Props.Contains(TOperatorProperty::opAssociative) || !A->IsConstant(a) ||
      !B->IsConstant(b))
    return nullptr;
  const double args[2] = {b, a};
  const double v = f->Value(args);
  // An expansion's coefficients are such folds; one that overflows would
  // turn the sum into infinities that cancel to no number ((f-y)^88 is
  // +Inf, its expansion NaN), so the expansion is refused as integer
  // coefficients are.
  if (Actions.Contains(SA::siExpand) && std::isfinite(a) && std::isfinite(b) && !std::isfinite(v))
    throw EExprError("Expansion too large: a coefficient would pass the largest number");
  if (IsInt(A) && IsInt(B)) return Expr::IsIntegerValue(v) ? Int(int32_t(v)) : nullptr;
  return new TRealNode(v);
}

TExprNode* TFunctionNode::Simplify(TSimplifyActions Actions) {
  TFunction* f = Function();
  const TOperatorProperties P = f->Props;
  const bool forSum = NodeToken == Expr::OperatorPlus;
  for (;;) {
    const size_t n = Children.size();
    bool allConst = true, allInt = true;
    std::vector<double> args(n);
    for (size_t i = 0; i < n; ++i) {
      TExprNode* c = Children[i] = CheckSimplify(Children[i], Actions);
      double v;
      if (!c || !c->IsConstant(v))
        allConst = false;
      else
        args[n - 1 - i] = v;
      if (!IsInt(c)) allInt = false;
    }
    const bool countFits = dynamic_cast<TOperator*>(f) || f->NArgs < 0 || int32_t(n) == f->NArgs;
    if (allConst && countFits && !P.Contains(TOperatorProperty::opNoEvaluate)) {
      const double V = f->Value(args);
      if (std::isfinite(V)) {
        TExprNode* r = nullptr;
        if (!allInt)
          r = new TRealNode(V);
        else if (Expr::IsIntegerValue(V))
          r = Int(int32_t(V));
        if (r) {
          delete this;
          return r;
        }
      }
    }
    if (P.Contains(TOperatorProperty::opAssociative)) {
      for (size_t i = 0; i < Children.size();) {
        TExprNode* c = Children[i];
        if (c && c->NodeToken == NodeToken) {
          std::vector<TExprNode*> sub = std::move(c->Children);
          c->Children.clear();
          delete c;
          Children.erase(Children.begin() + ptrdiff_t(i));
          Children.insert(Children.begin() + ptrdiff_t(i), sub.begin(), sub.end());
          i += sub.size();
          Changed();
        } else {
          ++i;
        }
      }
    }
    if (P.Contains(TOperatorProperty::opCommutative) && SortOperands(Children, forSum)) Changed();
    bool combined = false;
    if (P.Contains(TOperatorProperty::opAssociative)) {
      size_t i = 0;
      while (i + 1 < Children.size()) {
        TExprNode* r = SimplifyPair(Children[i], Children[i + 1], Actions);
        if (r) {
          delete Children[i];
          Children[i] = r;
          delete Children[i + 1];
          Children.erase(Children.begin() + ptrdiff_t(i) + 1);
          combined = true;
          Changed();
        } else {
          ++i;
        }
      }
    }
    if (P.Contains(TOperatorProperty::opDiscardSingleArg) && Children.size() == 1) {
      TExprNode* c = Children[0];
      Children.clear();
      delete this;
      return combined ? CheckSimplify(c, Actions) : c;
    }
    if (!combined) return this;
  }
}

// ---------------------------------------------------------------------------
// Differences and negation

TExprNode* TMinusNode::Simplify(TSimplifyActions Actions) {
  TExprNode* r = TFunctionNode::Simplify(Actions);
  if (r != this || Children.size() != 2) return r;
  TExprNode* a = Children[0];
  TExprNode* b = Children[1];
  Children.clear();
  delete this;
  return CheckSimplify(Plus(a, Times(Int(-1), b)), Actions);
}

TExprNode* TMonadicMinusNode::Simplify(TSimplifyActions Actions) {
  TExprNode* r = TFunctionNode::Simplify(Actions);
  if (r != this || Children.size() != 1) return r;
  TExprNode* x = Children[0];
  Children.clear();
  delete this;
  return CheckSimplify(Times(Int(-1), x), Actions);
}

// ---------------------------------------------------------------------------
// Sums

TExprNode* TPlusNode::Simplify(TSimplifyActions Actions) {
  TExprNode* r = TFunctionNode::Simplify(Actions);
  if (r != this || Children.size() < 2) return r;
  if (Actions.Contains(SA::siExpand) && MergeLikeTerms(Children)) {
    Changed();
    return CheckSimplify(this, Actions);
  }
  if (!Actions.Contains(SA::siExpand)) {
    int32_t G = 0;
    bool allNeg = true;
    for (size_t i = 0; i < Children.size(); ++i) {
      bool has;
      const int32_t c = LeadingCoef(Children[i], has);
      allNeg = allNeg && c < 0;
      const int32_t a = Abs32(c);
      if (a == 0) {
        G = 1;
        break;
      }
      G = i == 0 ? a : Expr::GCD(G, a);
      if (G <= 1) break;
    }
    if (G > 1) {
      if (allNeg) G = -G;
      for (TExprNode*& t : Children)
        t = Divide(t, Int(G));
      Changed();
      return CheckSimplify(Times(Int(G), this), Actions);
    }
  }
  bool distributed = false;
  for (size_t i = 0; i < Children.size(); ++i) {
    for (;;) {
      TExprNode* t = Children[i];
      if (!(IsProd(t) && t->Children.size() == 2 && IsInt(t->Children[0]) &&
            IsSum(t->Children[1]) && !t->Children[1]->Children.empty()))
        break;
      TExprNode* s = t->Children[1];
      TExprNode* s1 = s->Children[0];
      s->Children[0] = Int(0);
      s->Changed();
      t->Changed();
      TExprNode* p = CheckSimplify(Times(Int(IntOf(t->Children[0])), s1), Actions);
      Children.push_back(p);
      Children[i] = CheckSimplify(t, Actions);
      distributed = true;
    }
  }
  if (distributed) {
    Changed();
    return CheckSimplify(this, Actions);
  }
  return this;
}

TExprNode* TPlusNode::SimplifyPair(TExprNode* A, TExprNode* B, TSimplifyActions Actions) {
  if (TExprNode* r = TFunctionNode::SimplifyPair(A, B, Actions)) return r;
  if (IsIntV(B, 0)) return A->Duplicate();
  if (dynamic_cast<TMonadicMinusNode*>(B) && B->Children.size() == 1 &&
      B->Children[0]->Text(false) == A->Text(false))
    return Int(0);

  if (Actions.Contains(SA::siExpand)) {
    // Like terms: equal factors after an optional leading number (see
    // MergeLikeTerms for why real coefficients merge too).
    auto factors = [](TExprNode* t, TExprNode*& lead) {
      std::vector<TExprNode*> f;
      double v;
      lead = nullptr;
      if (t->IsConstant(v)) return f;
      if (IsProd(t))
        f = t->Children;
      else
        f.push_back(t);
      lead = LeadingNumber(t);
      if (lead) f.erase(f.begin());
      return f;
    };
    TExprNode *la, *lb;
    std::vector<TExprNode*> fa = factors(A, la), fb = factors(B, lb);
    bool like = !fa.empty() && fa.size() == fb.size();
    for (size_t i = 0; like && i < fa.size(); ++i)
      like = Same(fa[i], fb[i]);
    if (like && (!la || IsInt(la)) && (!lb || IsInt(lb))) {
      const int32_t S = CheckedAdd(la ? IntOf(la) : 1, lb ? IntOf(lb) : 1);
      if (la) {
        TExprNode* c = A->Duplicate();
        SetInt(c->Children[0], S);
        c->Changed();
        return CheckSimplify(c, Actions);
      }
      return CheckSimplify(Times(Int(S), A->Duplicate()), Actions);
    }
    double ka = 1, kb = 1;
    if (la) la->IsConstant(ka);
    if (lb) lb->IsConstant(kb);
    if (like && (std::isfinite(ka + kb) || !std::isfinite(ka) || !std::isfinite(kb))) {
      if (ka + kb == 0) return Int(0);
      std::vector<TExprNode*> f{new TRealNode(ka + kb)};
      for (TExprNode* x : fa)
        f.push_back(x->Duplicate());
      return CheckSimplify(MakeProduct(f), Actions);
    }
  } else {
    // Common factors of the two terms.
    std::vector<TExprNode*> fa = TakeFactors(A->Duplicate()), fb = TakeFactors(B->Duplicate());
    std::vector<TExprNode*> R;
    size_t i = 0;
    while (i < fa.size()) {
      TExprNode* F = fa[i];
      bool comb = false;
      if (!IsInt(F)) {
        for (size_t j = 0; j < fb.size(); ++j) {
          TExprNode* G = fb[j];
          TExprNode *P, *Q;
          int32_t p, q;
          SplitIntPower(F, P, p);
          SplitIntPower(G, Q, q);
          // Powers of numbers are coefficients, not common factors.
          if (IsInt(P)) break;
          // Two numbers of opposite sign are coefficients too: taking -1.5
          // out of -1.5*y + 1.5 leaves -1.0*y + 1, the same sum again.
          double pv, qv;
          const bool numbers = P->IsConstant(pv) && Q->IsConstant(qv);
          int sign;
          if (Same(P, Q))
            sign = 1;
          else if (!numbers && Expr::OppositeSign(P, Q))
            sign = -1;
          else
            continue;
          if (p == q && sign == 1) {
            R.push_back(F);
            fa.erase(fa.begin() + ptrdiff_t(i));
            delete G;
            fb.erase(fb.begin() + ptrdiff_t(j));
          } else if (std::abs(int64_t(p)) >= std::abs(int64_t(q))) {
            TExprNode* nf = CheckSimplify(Power(P->Duplicate(), Int(CheckedSub(p, q))), Actions);
            if ((q & 1) && sign < 0) nf = CheckSimplify(Negate(nf), Actions);
            R.push_back(G);
            fb.erase(fb.begin() + ptrdiff_t(j));
            delete F;
            fa[i] = nf;
          } else {
            TExprNode* ng = CheckSimplify(Power(Q->Duplicate(), Int(CheckedSub(q, p))), Actions);
            if ((p & 1) && sign < 0) ng = CheckSimplify(Negate(ng), Actions);
            R.push_back(F);
            fa.erase(fa.begin() + ptrdiff_t(i));
            delete G;
            fb[j] = ng;
          }
          comb = true;
          break;
        }
      }
      if (!comb) ++i;
    }
    if (!R.empty()) {
      TExprNode* a = MakeProduct(fa);
      TExprNode* b = MakeProduct(fb);
      return CheckSimplify(Times(Plus(a, b), MakeProduct(R)), Actions);
    }
    for (TExprNode* x : fa)
      delete x;
    for (TExprNode* x : fb)
      delete x;
  }

  const bool da = IsDiv(A), db = IsDiv(B);
  if (da != db) {
    TExprNode* q = da ? A : B;
    TExprNode* o = da ? B : A;
    TExprNode* N = q->Children[0];
    TExprNode* D = q->Children[1];
    return CheckSimplify(
        Divide(Plus(Times(o->Duplicate(), D->Duplicate()), N->Duplicate()), D->Duplicate()),
        Actions);
  }
  if (da && db) {
    TExprNode *N1 = A->Children[0], *D1 = A->Children[1];
    TExprNode *N2 = B->Children[0], *D2 = B->Children[1];
    if (D1->Compare(D2, true) == 0)
      return CheckSimplify(Divide(Plus(N1->Duplicate(), N2->Duplicate()), D1->Duplicate()),
                           Actions);
    return CheckSimplify(Divide(Plus(Times(N1->Duplicate(), D2->Duplicate()),
                                     Times(N2->Duplicate(), D1->Duplicate())),
                                Times(D1->Duplicate(), D2->Duplicate())),
                         Actions);
  }
  if (IsPow(A) && IsPow(B) && IsIntV(A->Children[0], -1) && IsIntV(B->Children[0], -1)) {
    int32_t k;
    if (Expr::SimplifiesToInt(k, {B->Children[1], "-", A->Children[1]})) {
      TExprNode* base = k >= 0 ? A : B;
      TExprNode* f = Expr::EB({-1, "^", Abs32(k), "+", 1}, {});
      return CheckSimplify(Times(f, base->Duplicate()), Actions);
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Products

TExprNode* TTimesNode::Simplify(TSimplifyActions Actions) {
  TExprNode* r = TFunctionNode::Simplify(Actions);
  if (r != this || Children.empty()) return r;
  if (IsIntV(Children[0], 0)) {
    delete this;
    return Int(0);
  }
  if (IsIntV(Children[0], -1) && Children.size() >= 2 && IsSum(Children[1])) {
    TExprNode* s = Children[1];
    for (TExprNode*& t : s->Children)
      t = Negate(t);
    s->Changed();
    SetInt(Children[0], 1);
    Changed();
    return CheckSimplify(this, Actions);
  }
  if (Actions.Contains(SA::siExpand)) {
    for (size_t k = 0; k < Children.size(); ++k) {
      if (!IsSum(Children[k])) continue;
      Expr::CheckExpansionSize(Children);
      TExprNode* P = Children[k];
      Children[k] = Int(1);
      Changed();
      TExprNode* C = CheckSimplify(this, Actions);
      for (TExprNode*& s : P->Children)
        s = Times(C->Duplicate(), s);
      delete C;
      P->Changed();
      return CheckSimplify(P, Actions);
    }
  }
  if (!Actions.Contains(SA::siNoCombineSqrt)) {
    for (size_t i = 0; i < Children.size(); ++i) {
      if (!IsSqrt(Children[i])) continue;
      for (size_t j = i + 1; j < Children.size(); ++j) {
        if (!IsSqrt(Children[j])) continue;
        TExprNode* m = SimplifyPair(Children[i], Children[j], Actions);
        if (!m) break;
        delete Children[i];
        Children[i] = m;
        delete Children[j];
        Children.erase(Children.begin() + ptrdiff_t(j));
        Changed();
        return CheckSimplify(this, Actions);
      }
      break;
    }
  }
  for (size_t k = 0; k < Children.size(); ++k) {
    if (!IsDiv(Children[k])) continue;
    TExprNode* Q = Children[k];
    Children[k] = Q->Children[0];
    Q->Children[0] = this;
    for (size_t j = k + 1; j < Children.size(); ++j) {
      TExprNode* q2 = Children[j];
      if (!IsDiv(q2)) continue;
      TExprNode* N2 = q2->Children[0];
      TExprNode* D2 = q2->Children[1];
      if (IsProd(Q->Children[1])) {
        Q->Children[1]->AddNode(D2);
        q2->Children[1] = Int(1);
        q2->Changed();
      } else {
        Q->Children[1] = Times(Q->Children[1], D2);
        q2->Children.clear();
        delete q2;
        Children[j] = N2;
      }
    }
    Changed();
    Q->Changed();
    return CheckSimplify(Q, Actions);
  }
  return this;
}

TExprNode* TTimesNode::SimplifyPair(TExprNode* A, TExprNode* B, TSimplifyActions Actions) {
  if (TExprNode* r = TFunctionNode::SimplifyPair(A, B, Actions)) return r;
  if (IsIntV(A, 1)) return B->Duplicate();
  if (!Actions.Contains(SA::siNoCombineSqrt) && IsSqrt(A) && IsSqrt(B)) {
    TExprNode* x = A->MoveChild(0);
    TExprNode* y = B->MoveChild(0);
    return CheckSimplify(Sqrt(Times(x, y)), Actions);
  }
  TExprNode *P, *e, *Q, *f;
  SplitPower(A, P, e);
  SplitPower(B, Q, f);
  if (Same(P, Q) && !(Actions.Contains(SA::siExpand) && !P->Children.empty())) {
    TExprNode* E = CheckSimplify(Plus(Dup(e), Dup(f)), Actions);
    if (IsUnit(P) && IsInt(E)) {
      // Floored: i^-1 is -i, i^-3 is i.
      const int32_t m = ((IntOf(E) % 4) + 4) % 4;
      delete E;
      if (m == 0) return Int(1);
      if (m == 2) return Int(-1);
      if (m == 1) return P->Duplicate();
      return Times(Int(-1), P->Duplicate());
    }
    if (IsIntV(P, -1) && Actions.Contains(SA::siMinusOneInteger) && !IsInt(E)) {
      TExprNode* E2 = CheckSimplify(Plus(Dup(e), Times(Int(-1), Dup(f))), Actions);
      if (IsInt(E2) || E2->NNodes() < E->NNodes()) std::swap(E, E2);
      delete E2;
    }
    return CheckSimplify(Power(P->Duplicate(), E), Actions);
  }
  TSimplifyActions noExpand = Actions;
  noExpand.Exclude(SA::siExpand);
  if (IsPow(A) && IsFact(A->Children[0]) && IsFact(B)) {
    TExprNode* nf = A->Children[0];
    TExprNode* m = B->Children[0];
    int32_t k;
    // Bounded like the quotients: a far difference would build as many factors.
    if (ArgDifference(nf->Children[0], m, k) && k < 0 && k >= -13) {
      const int32_t j = -k;
      TExprNode* r = Expr::OperatorTimes->CreateExprNode();
      r->AddNode(Power(nf->Duplicate(), Plus(A->Children[1]->Duplicate(), Int(-1))));
      r->AddNode(Power(nf->Duplicate(), Int(2)));
      for (int32_t i = 0; i < j; ++i)
        r->AddNode(Plus(m->Duplicate(), Int(-i)));
      return CheckSimplify(r, Actions);
    }
  }
  if (IsFact(A) && IsFact(B)) {
    int32_t k;
    // Equal arguments (met only with siExpand, which writes (n!)^2 out as
    // n!*n!) are left alone: joining them would turn back into the power.
    if (ArgDifference(A->Children[0], B->Children[0], k) && k != 0 && std::abs(k) <= 13) {
      TExprNode* L = k >= 0 ? A->Children[0] : B->Children[0];
      TExprNode* S = k >= 0 ? B : A;
      TExprNode* r = Expr::OperatorTimes->CreateExprNode();
      r->AddNode(Power(S->Duplicate(), Int(2)));
      for (int32_t i = 0; i < Abs32(k); ++i)
        r->AddNode(Plus(L->Duplicate(), Int(-i)));
      return CheckSimplify(r, noExpand);
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Quotients

TExprNode* TDivideNode::Simplify(TSimplifyActions Actions) {
  // A quotient by a constant zero is left as written: 0/0 is no number and
  // x/-(0) is the opposite infinity of x/0, so neither the numerator nor the
  // sign of the zero may be simplified away.
  if (Children.size() == 2 && DividesByZero()) return this;
  TExprNode* r = TFunctionNode::Simplify(Actions);
  if (r != this || Children.size() != 2) return r;
  // Nothing cancels against a denominator that became 0.
  if (IsIntV(Children[1], 0)) return this;
  if (IsIntV(Children[0], 0)) {
    delete this;
    return Int(0);
  }
  if (IsIntV(Children[1], 1)) {
    TExprNode* n = Children[0];
    Children[0] = nullptr;
    delete this;
    return n;
  }
  if (IsDiv(Children[0])) {
    TExprNode* q = Children[0];
    Children[0] = q->Children[0];
    TExprNode* b = q->Children[1];
    q->Children.clear();
    delete q;
    Children[1] = CheckSimplify(Times(b, Children[1]), Actions);
    Changed();
    return CheckSimplify(this, Actions);
  }
  if (IsDiv(Children[1])) {
    TExprNode* q = Children[1];
    TExprNode* b = q->Children[0];
    TExprNode* c = q->Children[1];
    q->Children.clear();
    delete q;
    Children[0] = CheckSimplify(Times(Children[0], c), Actions);
    Children[1] = b;
    Changed();
    return CheckSimplify(this, Actions);
  }
  return LookForCancelations(Actions);
}

bool TDivideNode::DividesByZero() {
  TExprNode* d = Children[1];
  if (!d || !d->DependsOn().empty()) return false;
  double v;
  if (d->IsConstant(v)) return v == 0;
  try {
    return d->RealValue() == 0;
  } catch (const Exception&) {
    return false;
  }
}

TExprNode* TDivideNode::LookForCancelations(TSimplifyActions Actions) {
  TExprNode*& Nn = Children[0];
  TExprNode*& Dn = Children[1];
  auto changed = [&]() {
    Nn->Changed();
    Dn->Changed();
    Changed();
    return CheckSimplify(this, Actions);
  };
  std::vector<TExprNode**> ns = FactorSlots(Nn), ds = FactorSlots(Dn);
  if (IsInt(*ds[0]) && IsSum(Nn) && !Nn->Children.empty()) {
    bool has;
    LeadingCoef(Nn->Children[0], has);
    const int32_t d = IntOf(*ds[0]);
    if (has && d != 0) {
      int32_t G = 0;
      for (size_t i = 0; i < Nn->Children.size(); ++i) {
        const int32_t c = Abs32(LeadingCoef(Nn->Children[i], has));
        if (!has || c == 0) {
          G = 1;
          break;
        }
        G = i == 0 ? c : Expr::GCD(G, c);
        if (G <= 1) break;
      }
      if (G > 1) {
        const int32_t H = Expr::GCD(G, Abs32(d));
        if (H > 1) {
          const int32_t div = d < 0 ? -H : H;
          SetInt(*ds[0], d / div);
          for (TExprNode* t : Nn->Children) {
            TExprNode* l = LeadingNode(t);
            SetInt(l, IntOf(l) / div);
            t->Changed();
          }
          return changed();
        }
      }
    }
  }
  TExprNode** nr = nullptr;
  TExprNode** dr = nullptr;
  for (TExprNode** s : ns)
    if (IsSqrt(*s)) {
      nr = s;
      break;
    }
  for (TExprNode** s : ds)
    if (IsSqrt(*s)) {
      dr = s;
      break;
    }
  if (nr && dr && Expr::CancelOut(*nr, *dr, Actions)) return changed();
  for (TExprNode** F : ns)
    for (TExprNode** G : ds)
      if ((*F)->DependsOn() == (*G)->DependsOn() && Expr::CancelOut(*F, *G, Actions))
        return changed();
  return this;
}

namespace Expr {

bool OppositeSign(TExprNode* A, TExprNode* B) {
  if (OppositeSimple(A, B) || OppositeSimple(B, A)) return true;
  if (IsSum(A) && IsSum(B) && A->Children.size() == B->Children.size() && !A->Children.empty()) {
    for (size_t i = 0; i < A->Children.size(); ++i)
      if (!OppositeSign(A->Children[i], B->Children[i])) return false;
    return true;
  }
  return false;
}

namespace {
bool CancelStep(TExprNode*& N, TExprNode*& D, TSimplifyActions Actions);
} // namespace

// The steps can undo each other ((-1)^0.5/(-1): moving the sign up gives
// (-1)^1.5/1, cancelling the opposite bases gives (-1)^0.5/(-1) again), and
// a cancellation that reports a change makes the quotient simplify itself
// once more; so a result equal to what came in is no change.
bool CancelOut(TExprNode*& N, TExprNode*& D, TSimplifyActions Actions) {
  const std::string n0 = N->SortText(false), d0 = D->SortText(false);
  if (!CancelStep(N, D, Actions)) return false;
  N = CheckSimplify(N, Actions);
  D = CheckSimplify(D, Actions);
  return N->SortText(false) != n0 || D->SortText(false) != d0;
}

namespace {
bool CancelStep(TExprNode*& N, TExprNode*& D, TSimplifyActions Actions) {
  bool changed = false;
  auto replace = [](TExprNode*& slot, TExprNode* v) {
    delete slot;
    slot = v;
  };
  if (IsInt(D)) {
    const int32_t d = IntOf(D);
    if (IsInt(N)) {
      if (d == 0) return false;
      int32_t G = GCD(Abs32(IntOf(N)), Abs32(d));
      if (d < 0) G = -G;
      if (G == 1) return false;
      const int32_t n = IntOf(N);
      replace(N, Int(n / G));
      replace(D, Int(d / G));
      return true;
    }
    // N/D = (-N)/(-D): only the sign moves, so the quotient keeps its value
    // whatever D's magnitude.
    if (d < 0) {
      N = CheckSimplify(Times(Int(-1), N), Actions);
      replace(D, Int(CheckedSub(0, d)));
      changed = true;
    }
  }
  if (Same(N, D)) {
    replace(N, Int(1));
    replace(D, Int(1));
    return true;
  }
  if (OppositeSign(N, D)) {
    replace(N, Int(-1));
    replace(D, Int(1));
    return true;
  }
  if (IsSqrt(N) && IsSqrt(D)) {
    if (!Actions.Contains(SA::siSplitDivide)) {
      TExprNode* a = N->MoveChild(0);
      TExprNode* b = D->MoveChild(0);
      replace(N, Sqrt(Divide(a, b)));
      replace(D, Int(1));
      return true;
    }
    const bool r = CancelOut(N->Children[0], D->Children[0], Actions);
    if (r) {
      N->Changed();
      D->Changed();
    }
    return r || changed;
  }
  TExprNode *dFact, *m;
  int32_t q;
  if (AsFactorial(D, dFact, m, q)) {
    // The numerator's factorial: N itself or the first fitting factor.
    TExprNode** slot = nullptr;
    TExprNode *nFact = nullptr, *n = nullptr;
    int32_t p = 0, k = 0;
    for (TExprNode** s : FactorSlots(N)) {
      if (AsFactorial(*s, nFact, n, p) && ArgDifference(n, m, k) && std::abs(k) <= 13) {
        slot = s;
        break;
      }
    }
    if (slot) {
      TExprNode** Lslot = k > 0 ? slot : &D;
      TExprNode** Sslot = k > 0 ? &D : slot;
      TExprNode* Lfact = k > 0 ? nFact : dFact;
      TExprNode* Sfact = k > 0 ? dFact : nFact;
      const int32_t pL = k > 0 ? p : q;
      const int32_t pS = k > 0 ? q : p;
      TExprNode* Pi = OperatorTimes->CreateExprNode();
      Pi->AddNode(Int(1));
      for (int32_t i = 1; i <= std::abs(k); ++i)
        Pi->AddNode(Plus(Sfact->Children[0]->Duplicate(), Int(i)));
      Pi = CheckSimplify(Pi, Actions);
      TExprNode *newL, *newS;
      if (pS <= pL) {
        newL = Times(Power(Pi, Int(pS)), Power(Lfact->Duplicate(), Int(pL - pS)));
        newS = Int(1);
      } else {
        newL = Power(Pi, Int(pL));
        newS = Power(Sfact->Duplicate(), Int(pS - pL));
      }
      // The factor itself is replaced, bare or raised to a power.
      replace(*Lslot, newL);
      replace(*Sslot, newS);
      N->Changed();
      D->Changed();
      return true;
    }
    if (IsSum(N) && !N->Children.empty()) {
      bool all = true;
      for (TExprNode* t : N->Children) {
        bool found = false;
        TExprNode* tmp = t;
        for (TExprNode** s : FactorSlots(tmp))
          if (AsFactorial(*s, nFact, n, p) && ArgDifference(n, m, k) && std::abs(k) <= 13) {
            found = true;
            break;
          }
        if (!found) {
          all = false;
          break;
        }
      }
      if (all) {
        for (TExprNode*& t : N->Children)
          t = CheckSimplify(Divide(t, D->Duplicate()), Actions);
        N->Changed();
        replace(D, Int(1));
        return true;
      }
    }
  }
  TExprNode *P, *e, *Q, *f;
  SplitPower(N, P, e);
  SplitPower(D, Q, f);
  if (!e && !f) return changed;
  int S;
  if (Same(P, Q))
    S = 1;
  else if (OppositeSign(P, Q))
    S = -1;
  else
    return changed;
  if (!e) {
    TExprNode* nd = Power(Q->Duplicate(), Plus(f->Duplicate(), Int(-1)));
    replace(N, Int(S));
    replace(D, nd);
    return true;
  }
  TExprNode* ne;
  TExprNode* sgn;
  if (!f) {
    ne = Plus(e->Duplicate(), Int(-1));
    sgn = Int(S);
  } else {
    ne = Plus(e->Duplicate(), Times(Int(-1), f->Duplicate()));
    // P^e / (-P)^f = P^(e-f) / (-1)^f: the parity of f decides the sign.
    sgn = S == 1 ? Int(1) : CheckSimplify(Power(Int(-1), f->Duplicate()), {});
  }
  ne = CheckSimplify(ne, {});
  TExprNode* Pd = P->Duplicate();
  TExprNode *newN, *newD;
  if (IsInt(ne) && IntOf(ne) < 0) {
    newD = Power(Pd, Negate(ne));
    if (IsInt(sgn))
      newN = sgn;
    else {
      newN = Int(1);
      newD = Times(sgn, newD);
    }
  } else {
    newN = Power(Pd, ne);
    newD = sgn;
  }
  replace(N, newN);
  replace(D, newD);
  return true;
}
} // namespace

} // namespace Expr

// ---------------------------------------------------------------------------
// Powers and roots

TExprNode* TPowerNode::Simplify(TSimplifyActions Actions) {
  TExprNode* r = TFunctionNode::Simplify(Actions);
  if (r != this || Children.size() != 2) return r;
  TExprNode* base = Children[0];
  TExprNode* ex = Children[1];
  if (!IsInt(ex)) return this;
  const int32_t e = IntOf(ex);
  auto take = [&](TExprNode* result) {
    Children[0] = nullptr;
    delete this;
    return CheckSimplify(result, Actions);
  };
  if (IsUnit(base)) {
    const int32_t m = ((e % 4) + 4) % 4;
    delete this;
    if (m == 0) return Int(1);
    if (m == 2) return Int(-1);
    if (m == 1) return Expr::SqrtMinusOne->CreateExprNode();
    return Times(Int(-1), Expr::SqrtMinusOne->CreateExprNode());
  }
  if (e == 0) {
    delete this;
    return Int(1);
  }
  if (e == 1) return take(base);
  if (IsProd(base)) {
    for (TExprNode*& c : base->Children)
      c = Power(c, Int(e));
    base->Changed();
    return take(base);
  }
  if (IsDiv(base)) {
    TExprNode* a = base->Children[0];
    TExprNode* b = base->Children[1];
    base->Children.clear();
    delete base;
    return take(Divide(Power(a, Int(e)), Power(b, Int(e))));
  }
  if (IsSqrt(base) && e % 2 == 0) {
    TExprNode* x = base->Children[0];
    base->Children.clear();
    delete base;
    return take(Power(x, Int(e / 2)));
  }
  if (IsPow(base)) {
    TExprNode* x = base->Children[0];
    TExprNode* a = base->Children[1];
    base->Children.clear();
    delete base;
    return take(Power(x, Times(a, Int(e))));
  }
  if (Actions.Contains(SA::siExpand) && !base->Children.empty() && e >= 2) {
    Expr::CheckPowerExpansionSize(base, e);
    TExprNode* p = Expr::OperatorTimes->CreateExprNode();
    for (int32_t i = 1; i < e; ++i)
      p->AddNode(base->Duplicate());
    p->AddNode(base);
    return take(p);
  }
  return this;
}

TExprNode* TSqrtNode::Simplify(TSimplifyActions Actions) {
  TExprNode* r = TFunctionNode::Simplify(Actions);
  if (r != this || Children.size() != 1) return r;
  TExprNode* X = Children[0];
  if (IsDiv(X) && (Actions.Contains(SA::siSplitDivide) || IsIntV(X->Children[0], 1))) {
    TExprNode* a = X->Children[0];
    TExprNode* b = X->Children[1];
    X->Children.clear();
    delete this; // frees X's empty shell
    return CheckSimplify(Divide(Sqrt(a), Sqrt(b)), Actions);
  }
  if (Actions.Contains(SA::siNoCombineSqrt) && IsProd(X)) {
    for (TExprNode*& c : X->Children)
      c = Sqrt(c);
    X->Changed();
    Children.clear();
    delete this;
    return CheckSimplify(X, Actions);
  }
  std::vector<TExprNode*> num, den;
  if (!ExtractSquares(Children[0], false, num, den)) return this;
  Changed();
  TExprNode* R = this;
  for (TExprNode* f : num)
    R = Times(R, f);
  for (TExprNode* f : den)
    R = Divide(R, f);
  return CheckSimplify(R, Actions);
}
