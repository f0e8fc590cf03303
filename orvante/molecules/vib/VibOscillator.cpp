/*
 * Computes oscillator matrix elements both as numbers and as expression trees. The power elements
 * first apply Forbidden, use closed forms for low powers, and otherwise split off one factor (two
 * in VNVPL and VNVPLE) and sum over the functions in between. The numeric versions split it off at
 * the bra, the tree versions at the ket. Times and Plus carry null trees through as zeros and free
 * what drops out. The two variable lists are shared state, created and freed under one lock.
 */
#include "orvante/molecules/vib/VibOscillator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "orvante/engine/MatrixElements.h"
#include "orvante/engine/ModelTypes.h"
#include "utils/ExprTree.h"

namespace Vib {

namespace {

TVariableList* g_vVariables = nullptr;
TVariableList* g_lVariables = nullptr;
// Creation is rare (once per mode for the life of the process), so one
// lock for both lists costs nothing and keeps a pool grown late safe.
std::mutex g_variablesLock;

// The common selection rule of every element: the power must reach the
// change of v, with the parity of the change.
bool Forbidden(int32_t n, int32_t dv) {
  // For n = 3 this passes dv = ±1 and ±3. The parity test sees a non-negative sum, because |dv| <=
  // n has already been checked.
  return n < 0 || std::abs(dv) > n || ((n + dv) & 1) != 0;
}

// The cast is for Expr::EB, which copies the nodes it is given. Expr::EN takes its nodes over, so
// a caller's V or L must be duplicated before going there.
TExprNode* Mutable(const TExprNode* N) {
  return const_cast<TExprNode*>(N);
}

// V + k as a new tree.
TExprNode* Shifted(const TExprNode* V, int32_t k) {
  return Expr::EB({Mutable(V), "+", k});
}

// Products and sums over trees that may be absent (zero): both operands
// are taken over.
TExprNode* Times(TExprNode* A, TExprNode* B) {
  if (!A || !B) {
    // One operand may still be a live tree, and with no product to own it, it has to be freed
    // here.
    delete A;
    delete B;
    return nullptr;
  }
  return Expr::EN({A, "*", B});
}

TExprNode* Plus(TExprNode* A, TExprNode* B) {
  if (!A) return B;
  if (!B) return A;
  return Expr::EN({A, "+", B});
}

} // namespace

TSortedVariableNode* FindVariable(char C, int32_t i, TVariableList*& List) {
  // The lock covers the search as well as the insertion, so two builders asking for one name
  // cannot both add it.
  std::lock_guard<std::mutex> lock(g_variablesLock);
  if (!List) List = new TVariableList(true);
  const std::string name = std::string(1, C) + std::to_string(i + 1);
  int index = List->IndexOf(name);
  if (index < 0) index = List->Add(new TSortedVariable(name, i));
  return static_cast<TSortedVariable*>(List->GetObjects(index))->Node();
}

TSortedVariableNode* VVariable(int32_t i) {
  return FindVariable('v', i, g_vVariables);
}
TSortedVariableNode* LVariable(int32_t i) {
  return FindVariable('l', i, g_lVariables);
}

TVariableList* VVariables() {
  return g_vVariables;
}
TVariableList* LVariables() {
  return g_lVariables;
}

void CheckThreadVariables() {
  std::lock_guard<std::mutex> lock(g_variablesLock);
  if (g_vVariables) g_vVariables->CheckThreadVars();
  if (g_lVariables) g_lVariables->CheckThreadVars();
}

void FreeVariables() {
  std::lock_guard<std::mutex> lock(g_variablesLock);
  delete g_vVariables;
  delete g_lVariables;
  // Cleared so that a later FindVariable starts a new list instead of using a deleted one.
  g_vVariables = nullptr;
  g_lVariables = nullptr;
}

double VNVP(int32_t v, int32_t n, int32_t vp) {
  if (Forbidden(n, v - vp)) return 0.0;
  const double m = v > vp ? v : vp;
  const int32_t d = std::abs(v - vp);
  switch (n) {
  case 0:
    return 1.0;
  case 1:
    return std::sqrt(m * 0.5);
  case 2:
    return d == 0 ? v + 0.5 : std::sqrt(m * (m - 1) * 0.25);
  case 3:
    return d == 1 ? 3 * std::sqrt(m * m * m * 0.125) : std::sqrt(m * (m - 1) * (m - 2) * 0.125);
  case 4:
    if (d == 0) return (2 * m * m + 2 * m + 1) * 0.75;
    if (d == 2) return std::sqrt(m * (m - 1) * 0.25) * (2 * m - 1);
    return std::sqrt(m * (m - 1) * (m - 2) * (m - 3) * 0.0625);
  default:
    break;
  }
  // From n = 5 up, the q next to the bra moves v by one either way; the lower step does not exist
  // for v = 0.
  double r = VNVP(v + 1, n - 1, vp) * std::sqrt((v + 1) * 0.5);
  if (v > 0) r += VNVP(v - 1, n - 1, vp) * std::sqrt(v * 0.5);
  return r;
}

double VNVPL(int32_t v, int32_t n, int32_t vp, int32_t l) {
  if (Forbidden(n, v - vp)) return 0.0;
  if (n & 1) throw Mixture::NotYet();
  if (n == 0) return 1.0;
  if (n == 2) {
    if (v == vp) return v + 1.0;
    const int32_t m = v > vp ? v : vp;
    return std::sqrt((m * m - l * l) * 0.25);
  }
  double r = 0.0;
  // Functions need v >= |l| with equal parity, so starting at |l| skips missing ones without
  // breaking the step of 2. With v = vp = l = 0 and n = 4, i = 0 and i = 2 each add 1, giving 2.
  const int32_t low = std::max(std::abs(l), v - 2);
  for (int32_t i = low; i <= v + 2; i += 2)
    r += VNVPL(v, 2, i, l) * VNVPL(i, n - 2, vp, l);
  return r;
}

double VNVPLL(int32_t v, int32_t l, int32_t n, int32_t vp, int32_t lp) {
  if (Forbidden(n, v - vp)) return 0.0;
  if (n == 0) return l == lp ? 1.0 : 0.0;
  if (n == 1) {
    if (v == vp + 1) {
      if (l == lp + 1) return std::sqrt((vp + lp + 2) * 0.5);
      if (l == lp - 1) return std::sqrt((vp - lp + 2) * 0.5);
    } else if (v == vp - 1) {
      if (l == lp + 1) return std::sqrt((vp - lp) * 0.5);
      if (l == lp - 1) return std::sqrt((vp + lp) * 0.5);
    }
    return 0.0;
  }
  // Each factor changes l by one, so l steps towards lp, or up first when they are equal. From bra
  // (2, 2) to ket (0, 0) with n = 2, m is 1 and only i = 1 contributes: √2 · 1.
  const int32_t m = lp < l ? l - 1 : l + 1;
  double r = 0.0;
  for (int32_t i = v - 1; i <= v + 1; i += 2)
    if (i >= std::abs(m)) r += VNVPLL(v, l, 1, i, m) * VNVPLL(i, m, n - 1, vp, lp);
  return r;
}

namespace {

// Recursion down to 1/√(1 + a); m and k must have equal parity, or an index would pass below zero.
// The m == 0 branch is reached even though callers pass m >= k: (2, 2) asks for (0, 2). For (2, 0)
// and a = 1 the result is -0.7071 · 0.7071 · 0.5 = -0.25.
double Gaussian(int32_t m, int32_t k, double a) {
  const double f = a / (1 + a);
  if (m == 0 && k == 0) return 1 / std::sqrt(1 + a);
  if (k == 0) return -Gaussian(m - 2, 0, a) * std::sqrt(double(m - 1) / m) * f;
  if (m == 0) return -Gaussian(0, k - 2, a) * std::sqrt(double(k - 1) / k) * f;
  double r = Gaussian(m - 1, k - 1, a) * std::sqrt(double(k) / m) / (1 + a);
  if (m >= 2) r -= Gaussian(m - 2, k, a) * std::sqrt(double(m - 1) / m) * f;
  return r;
}

} // namespace

double VGaussian(int32_t v, int32_t vp, double a) {
  if (((v - vp) & 1) != 0 || v < 0 || vp < 0) return 0.0;
  return v >= vp ? Gaussian(v, vp, a) : Gaussian(vp, v, a);
}

TExprNode* VNVPE(int32_t n, const TExprNode* V, int32_t dv) {
  if (Forbidden(n, dv)) return nullptr;
  if (n == 0) return new TIntegerNode(1);
  if (n == 1) {
    if (dv > 0) return Expr::EB({Mutable(V), "+", dv, "/", 2, "sqrt"});
    return Expr::EB({Mutable(V), "/", 2, "sqrt"});
  }
  // W is the function just before the ket. For n = 2, dv = 0 the two paths give V/2 and (V + 1)/2,
  // together V + 1/2.
  TExprNode* W = Shifted(V, dv - 1);
  TExprNode* t1 = Times(VNVPE(1, W, +1), VNVPE(n - 1, V, dv - 1));
  delete W;
  W = Shifted(V, dv + 1);
  TExprNode* t2 = Times(VNVPE(1, W, -1), VNVPE(n - 1, V, dv + 1));
  delete W;
  return Plus(t2, t1);
}

TExprNode* VNVPLE(int32_t n, const TExprNode* V, const TExprNode* L, int32_t dv) {
  if (Forbidden(n, dv)) return nullptr;
  if (n & 1) throw Mixture::NotYet();
  if (n == 0) return new TIntegerNode(1);
  if (n == 2) {
    if (dv == 0) return Expr::EB({Mutable(V), "+", 1});
    // The root uses the larger v of the pair: V itself when dv is -2, V + 2 when it is +2.
    TExprNode* T = dv < 0 ? Mutable(V)->Duplicate() : Shifted(V, dv);
    return Expr::EN({Expr::EN({T, "sqr"}), "-", Expr::EB({Mutable(L), "sqr"}), "/", 4, "sqrt"});
  }
  TExprNode* sum = nullptr;
  for (int32_t k = -1; k <= 1; ++k) {
    TExprNode* W = Shifted(V, dv + 2 * k);
    TExprNode* t = Times(VNVPLE(2, W, L, -2 * k), VNVPLE(n - 2, V, L, dv + 2 * k));
    delete W;
    sum = Plus(t, sum);
  }
  return sum;
}

TExprNode* VNVPLLE(int32_t n, const TExprNode* V, const TExprNode* L, int32_t dv, int32_t dl) {
  if (Forbidden(n, dv)) return nullptr;
  if (n == 0) return dl == 0 ? new TIntegerNode(1) : nullptr;
  if (n == 1) {
    if (dv == -1 && dl == -1) return Expr::EB({Mutable(V), "+", Mutable(L), "/", 2, "sqrt"});
    if (dv == -1 && dl == +1) return Expr::EB({Mutable(V), "-", Mutable(L), "/", 2, "sqrt"});
    if (dv == +1 && dl == -1)
      return Expr::EB({Mutable(V), "-", Mutable(L), "+", 2, "/", 2, "sqrt"});
    if (dv == +1 && dl == +1)
      return Expr::EB({Mutable(V), "+", Mutable(L), "+", 2, "/", 2, "sqrt"});
    return nullptr;
  }
  // The last factor changes l by s, from Lm to L + dl. With dl = 0, s is -1 and the path returns
  // from L + 1, as in VNVPLL.
  const int32_t s = dl > 0 ? 1 : -1;
  TExprNode* Lm = Shifted(L, dl - s);
  TExprNode* W = Shifted(V, dv - 1);
  TExprNode* t1 = Times(VNVPLLE(1, W, Lm, +1, s), VNVPLLE(n - 1, V, L, dv - 1, dl - s));
  delete W;
  W = Shifted(V, dv + 1);
  TExprNode* t2 = Times(VNVPLLE(1, W, Lm, -1, s), VNVPLLE(n - 1, V, L, dv + 1, dl - s));
  delete W;
  delete Lm;
  return Plus(t2, t1);
}

} // namespace Vib
