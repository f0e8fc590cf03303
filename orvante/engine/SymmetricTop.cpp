#include "orvante/engine/SymmetricTop.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "orvante/engine/TransitionMoments.h"
#include "utils/QuantumNumber.h"
#include "utils/nj.h"

namespace SymmetricTop {

using QuantumNumber::Minus;

// ---------------------------------------------------------------------------
// Numeric elements

double T1S(int32_t Q, int32_t J, int32_t S, int32_t Nb, int32_t Kb, int32_t N, int32_t K) {
  const int32_t phase = Minus(Q + J - Nb + N + S + Kb);
  const double three = NJ::ThreeJ(Nb, -Kb, 2, -Q, N, K);
  if (three == 0) return 0;
  const double six = NJ::SixJ(N, J, S, S, 2, Nb);
  if (six == 0) return 0;
  return phase * std::sqrt((Nb + 1.0) * (N + 1.0)) * std::sqrt(S * (S + 2.0) * (S + 1.0)) / 2 *
         three * six;
}

double T1SN(int32_t n, int32_t Q, int32_t J, int32_t S, int32_t Nb, int32_t Kb, int32_t N,
            int32_t K) {
  if (n <= 0) return Nb == N && Kb == K ? 1 : 0;
  if (n == 1) return T1S(Q, J, S, Nb, Kb, N, K);
  const int32_t Km = Kb + Q;
  double sum = 0;
  for (int32_t Nm = Nb - 2; Nm <= Nb + 2; Nm += 2) {
    if (Nm < 0) continue;
    const double first = T1S(Q, J, S, Nb, Kb, Nm, Km);
    if (first != 0) sum += first * T1SN(n - 1, Q, J, S, Nm, Km, N, K);
  }
  return sum;
}

double RLSN(int32_t n, int32_t Q, int32_t J, int32_t S, int32_t Nb, int32_t Kb, int32_t N,
            int32_t K) {
  const int32_t p = std::abs(n);
  double v = T1SN(p, Q, J, S, Nb, Kb, N, K);
  if (Q != 0) v *= std::pow(-Q / std::sqrt(2.0), p);
  return v;
}

namespace {

// One step of Sx (Sign -1) or Sy without its i (Sign +1). Only K' = K -+ 1
// has an element: a step between equal K would otherwise pick up Sz.
double SxyStep(int32_t Sign, int32_t J, int32_t S, int32_t Nb, int32_t Kb, int32_t N, int32_t K) {
  const int32_t dK = K - Kb;
  if (std::abs(dK) != 2) return 0;
  double v = T1S(dK, J, S, Nb, Kb, N, K) / std::sqrt(2.0);
  if (Kb < K) v *= Sign;
  return v;
}

double SxyPower(int32_t p, int32_t Sign, int32_t J, int32_t S, int32_t Nb, int32_t Kb, int32_t N,
                int32_t K) {
  if (p <= 0) return Nb == N && Kb == K ? 1 : 0;
  if (p == 1) return SxyStep(Sign, J, S, Nb, Kb, N, K);
  double sum = 0;
  for (int32_t Km = Kb - 2; Km <= Kb + 2; Km += 4)
    for (int32_t Nm = Nb - 2; Nm <= Nb + 2; Nm += 2) {
      if (Nm < 0) continue;
      const double first = SxyStep(Sign, J, S, Nb, Kb, Nm, Km);
      if (first != 0) sum += first * SxyPower(p - 1, Sign, J, S, Nm, Km, N, K);
    }
  return sum;
}

} // namespace

double SxyN(int32_t a, int32_t b, int32_t J, int32_t S, int32_t Nb, int32_t Kb, int32_t N,
            int32_t K) {
  if (a > 0 && b > 0) throw Mixture::NotYet();
  return a > 0 ? SxyPower(a, -1, J, S, Nb, Kb, N, K) : SxyPower(b, 1, J, S, Nb, Kb, N, K);
}

double NSOperator(int32_t J, int32_t S, int32_t N, int32_t p, int32_t r) {
  double v = 1;
  if (p > 0) v = std::pow((J * (J + 2.0) - N * (N + 2.0) - S * (S + 2.0)) / 8, p);
  if (r > 0) v *= std::pow(N * (N + 2.0) / 4, r / 2);
  return v;
}

// ---------------------------------------------------------------------------
// Expression forms
//
// A chain of steps through intermediate N'' carries sqrt(2N''+1) from each
// neighbouring step; the chains below write the product (2N''+1) itself and
// take the square root only of the outer pair, so that an intermediate that
// is not a level (N'' = -1 at N' = 0) gives a vanishing 3j symbol times a
// finite factor instead of the root of a negative number.

namespace {

using Node = std::unique_ptr<TExprNode>;

TExprNode* D(TExprNode* x) {
  return x->Duplicate();
}
bool IsZero(TExprNode* x) {
  double v;
  return x->IsConstant(v) && v == 0;
}
TExprNode* Zero() {
  return new TIntegerNode(0);
}
TExprNode* Offset(TExprNode* x, int32_t o) {
  return o == 0 ? D(x) : Expr::EB({x, "+", o});
}
// sqrt((2a+1)(2b+1))
TExprNode* OuterRoot(TExprNode* a, TExprNode* b) {
  return Expr::EN(
      {Expr::EN({Expr::EB({2, "*", a, "+", 1}), "*", Expr::EB({2, "*", b, "+", 1})}), "sqrt"});
}
// Multiplies in a factor (both consumed); the result is 0 as soon as one is.
TExprNode* Times(TExprNode* a, TExprNode* b) {
  Node pa(a), pb(b);
  if (IsZero(pa.get())) return pa.release();
  if (IsZero(pb.get())) return pb.release();
  return Expr::EN({pa.release(), "*", pb.release()});
}
TExprNode* Plus(TExprNode* sum, TExprNode* term) {
  if (IsZero(term)) {
    delete term;
    return sum;
  }
  if (!sum) return term;
  return Expr::EN({sum, "+", term});
}
// True when Nb + o is a negative integer constant: no such intermediate.
bool Negative(TExprNode* Nb, int32_t o) {
  int32_t v;
  return Expr::SimplifiesToInt(v, {Nb, "+", o}) && v < 0;
}

// The spin element without sqrt((2N'+1)(2N+1)); q ordinary.
TExprNode* Core(int32_t q, TExprNode* J, TExprNode* S, TExprNode* Nb, TExprNode* Kb, TExprNode* N,
                TExprNode* K) {
  Node three(Expr::EN({D(Nb), "threej", Expr::EB({-1, "*", Kb}), 1, -q, D(N), D(K)}));
  if (IsZero(three.get())) return Zero();
  Node six(Expr::EN({D(N), "sixj", D(J), D(S), D(S), 1, D(Nb)}));
  if (IsZero(six.get())) return Zero();
  TExprNode* phase = Expr::EN({-1, "^", Expr::EB({q, "+", J, "-", Nb, "+", N, "+", S, "+", Kb})});
  TExprNode* spin = Expr::EN(
      {Expr::EN({Expr::EB({S, "+", 1, "*", S}), "*", Expr::EB({2, "*", S, "+", 1})}), "sqrt"});
  return Expr::EN({phase, "*", spin, "*", three.release(), "*", six.release()});
}

int32_t HalfQ(int32_t Q) {
  if (Q & 1) QuantumNumber::BadMinus(Q);
  return Q / 2;
}

// K' + oK -> K in the remaining steps, N' + oN -> N; Dk and Dn are K - K'
// and N - N' when they are known integers.
struct TChain {
  TExprNode *J, *S, *Nb, *Kb, *N, *K;
  bool KnownN;
  int32_t Dn;

  TExprNode* AtN(int32_t oN) const { return Offset(Nb, oN); }
  TExprNode* AtK(int32_t oK) const { return Offset(Kb, oK); }
  bool Reachable(int32_t oN, int32_t steps) const { return !KnownN || std::abs(Dn - oN) <= steps; }
  // One step (q) from (oN, oK) to (oN2, oK + q), or to the ket when Last.
  TExprNode* Step(int32_t q, int32_t oN, int32_t oK, int32_t oN2, bool Last) const {
    Node n1(AtN(oN)), k1(AtK(oK));
    Node n2(Last ? D(N) : AtN(oN2)), k2(Last ? D(K) : AtK(oK + q));
    return Core(q, J, S, n1.get(), k1.get(), n2.get(), k2.get());
  }
  // (2N''+1) at N' + oN
  TExprNode* Weight(int32_t oN) const {
    Node n(AtN(oN));
    return Expr::EB({2, "*", n.get(), "+", 1});
  }

  // n steps of component q.
  TExprNode* Power(int32_t n, int32_t q, int32_t oN, int32_t oK) const {
    if (n == 1) return Step(q, oN, oK, 0, true);
    TExprNode* sum = nullptr;
    for (int32_t d = -1; d <= 1; ++d) {
      if (Negative(Nb, oN + d) || !Reachable(oN + d, n - 1)) continue;
      TExprNode* t = Times(Step(q, oN, oK, oN + d, false), Weight(oN + d));
      t = Times(t, Power(n - 1, q, oN + d, oK + q));
      sum = Plus(sum, t);
    }
    return sum ? sum : Zero();
  }

  // p steps of Sx or Sy (Sign as in SxyStep) that must change K by Dk - oK.
  TExprNode* XY(int32_t p, int32_t Sign, int32_t Dk, int32_t oN, int32_t oK) const {
    const int32_t left = Dk - oK;
    if (std::abs(left) > p || ((left + p) & 1)) return Zero();
    if (p == 1) {
      TExprNode* s = Expr::EN({Step(left, oN, oK, 0, true), "/", Expr::EB({2, "sqrt"})});
      return left > 0 && Sign < 0 ? Expr::EN({-1, "*", s}) : s;
    }
    TExprNode* sum = nullptr;
    for (int32_t e = -1; e <= 1; e += 2)
      for (int32_t d = -1; d <= 1; ++d) {
        if (Negative(Nb, oN + d) || !Reachable(oN + d, p - 1)) continue;
        if (std::abs(Dk - oK - e) > p - 1) continue;
        TExprNode* s = Expr::EN({Step(e, oN, oK, oN + d, false), "/", Expr::EB({2, "sqrt"})});
        if (e > 0 && Sign < 0) s = Expr::EN({-1, "*", s});
        TExprNode* t = Times(Times(s, Weight(oN + d)), XY(p - 1, Sign, Dk, oN + d, oK + e));
        sum = Plus(sum, t);
      }
    return sum ? sum : Zero();
  }
};

TChain MakeChain(TExprNode* J, TExprNode* S, TExprNode* Nb, TExprNode* Kb, TExprNode* N,
                 TExprNode* K) {
  TChain c{J, S, Nb, Kb, N, K, false, 0};
  c.KnownN = Expr::SimplifiesToInt(c.Dn, {N, "-", Nb});
  return c;
}

// The unit operator between two functions given as nodes.
TExprNode* Unit(TExprNode* Nb, TExprNode* Kb, TExprNode* N, TExprNode* K) {
  int32_t dn, dk;
  if (Expr::SimplifiesToInt(dn, {N, "-", Nb}) && Expr::SimplifiesToInt(dk, {K, "-", Kb}))
    return new TIntegerNode(dn == 0 && dk == 0 ? 1 : 0);
  throw Exception("SymmetricTop: unit operator between unrelated functions");
}

TExprNode* WithRoot(TExprNode* Nb, TExprNode* N, TExprNode* e) {
  return Times(e, OuterRoot(Nb, N));
}

} // namespace

TExprNode* T1SE(int32_t Q, TExprNode* J, TExprNode* S, TExprNode* Nb, TExprNode* Kb, TExprNode* N,
                TExprNode* K) {
  return WithRoot(Nb, N, Core(HalfQ(Q), J, S, Nb, Kb, N, K));
}

TExprNode* T1SNE(int32_t n, int32_t Q, TExprNode* J, TExprNode* S, TExprNode* Nb, TExprNode* Kb,
                 TExprNode* N, TExprNode* K) {
  const int32_t q = HalfQ(Q);
  if (n <= 0) return Unit(Nb, Kb, N, K);
  const TChain c = MakeChain(J, S, Nb, Kb, N, K);
  int32_t dk;
  if (Expr::SimplifiesToInt(dk, {K, "-", Kb}) && dk != n * q) return Zero();
  if (!c.Reachable(0, n)) return Zero();
  return WithRoot(Nb, N, c.Power(n, q, 0, 0));
}

TExprNode* RLSNE(int32_t n, int32_t Q, TExprNode* J, TExprNode* S, TExprNode* Nb, TExprNode* Kb,
                 TExprNode* N, TExprNode* K) {
  const int32_t p = std::abs(n);
  TExprNode* e = T1SNE(p, Q, J, S, Nb, Kb, N, K);
  if (Q == 0 || p == 0) return e;
  // (-q sqrt 2)^p
  TExprNode* f = new TIntegerNode((Q > 0 && (p & 1) ? -1 : 1) * (1 << (p / 2)));
  if (p & 1) f = Expr::EN({f, "*", Expr::EB({2, "sqrt"})});
  return Times(e, f);
}

TExprNode* SxyNE(int32_t a, int32_t b, TExprNode* J, TExprNode* S, TExprNode* Nb, TExprNode* Kb,
                 TExprNode* N, TExprNode* K) {
  if (a > 0 && b > 0) throw Mixture::NotYet();
  const int32_t p = a > 0 ? a : b, sign = a > 0 ? -1 : 1;
  if (p <= 0) return Unit(Nb, Kb, N, K);
  int32_t dk;
  if (!Expr::SimplifiesToInt(dk, {K, "-", Kb}))
    throw Exception("SymmetricTop.SxyNE: K - K' is not a whole number");
  const TChain c = MakeChain(J, S, Nb, Kb, N, K);
  if (!c.Reachable(0, p)) return Zero();
  return WithRoot(Nb, N, c.XY(p, sign, dk, 0, 0));
}

TExprNode* NSOperatorE(TExprNode* N, TExprNode* J, TExprNode* S, int32_t p, int32_t r) {
  TExprNode* v = new TIntegerNode(1);
  if (p > 0) {
    TExprNode* ns = Expr::EN(
        {Expr::EN({Expr::EN({Expr::EB({J, "+", 1, "*", J}), "-", Expr::EB({N, "+", 1, "*", N})}),
                   "-", Expr::EB({S, "+", 1, "*", S})}),
         "/", 2});
    v = Times(v, p == 1 ? ns : Expr::EN({ns, "^", p}));
  }
  // The same power of N(N+1) as the numeric operator, so that the symbolic
  // check compares like with like for every r.
  if (r / 2 > 0) {
    TExprNode* nn = Expr::EB({N, "+", 1, "*", N});
    v = Times(v, r / 2 == 1 ? nn : Expr::EN({nn, "^", r / 2}));
  }
  return v;
}

void AddOpenShellIntensity(TExprNode* A, TExprNode* B, TExprNode* C, TTransitionMoment* Moment,
                           int32_t Index, TMatrixElements& Elements) {
  const int32_t K = Moment->Rank / 2;
  TMatrixElements result;
  for (const TMatrixElement& e : Elements) {
    const int32_t s =
        Index >= 0 && Index < int32_t(e.Signature.size()) ? e.Signature[size_t(Index)] : 0;
    for (int32_t q = -K; q <= K; ++q) {
      Node As(Offset(A, s)), Bq(Offset(B, q));
      TExprNode* six = Expr::EN({D(As.get()), "sixj", D(Bq.get()), D(C), D(B), D(A), K});
      TExprNode* x = Times(six, Expr::EN({-1, "^", Expr::EB({A, "+", s, "+", C, "+", B})}));
      x = Times(x, OuterRoot(Bq.get(), B));
      x = Times(x, new TIntegerNode(K & 1 ? -1 : 1));
      x = Times(x, e.Expr ? D(e.Expr) : new TIntegerNode(0));
      Node ex(Expr::CheckSimplify(x, {}));
      if (IsZero(ex.get())) continue;
      TMatrixElement m;
      m.Signature = e.Signature;
      m.Signature.push_back(q);
      m.Expr = ex.release();
      m.SymA = e.SymA;
      m.SymB = e.SymB;
      result.push_back(std::move(m));
    }
  }
  MatrixElements::DiscardMatrixElements(Elements);
  Elements = std::move(result);
}

} // namespace SymmetricTop
