/*
 * Builds and combines matrix elements held as expression trees and compiles the trees into
 * evaluators. The merge functions add a source list into a destination, pairing records by
 * signature and symmetry signs, and drop evaluators whose tree has changed so that a later compile
 * makes new ones. A tree has one owner, so it is moved out of its record or duplicated, never
 * shared. The ladder-operator functions at the end copy their arguments and return a new tree. The
 * hyperfine variables sit behind one lock and last until Done.
 */
#include "orvante/engine/MatrixElements.h"

#include <cstdlib>
#include <mutex>
#include <utility>

#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"

// ---------------------------------------------------------------------------
// Sorted variables

std::string TSortedVariableNode::EvalDependsOn() {
  // Eight fixed hex digits make text order agree with numeric order: 900 becomes 00000384 and 1000
  // becomes 000003E8, so the first sorts ahead whatever the names are.
  return IntToHex(uint64_t(uint32_t(SortOrder)), 8) + TVariableNode::EvalDependsOn();
}

std::string TSortedVariableNode::EvalSortText(bool ForSum) {
  return IntToHex(uint64_t(uint32_t(SortOrder)), 8) + TVariableNode::EvalSortText(ForSum);
}

TSortedVariable::TSortedVariable(std::string name, int32_t sortOrder)
    : TVariable(std::move(name)), SortOrder(sortOrder),
      m_node(std::make_unique<TSortedVariableNode>(this, sortOrder)) {}

// ---------------------------------------------------------------------------
// The element record

TMatrixElement::~TMatrixElement() {
  Clear();
}

TMatrixElement::TMatrixElement(TMatrixElement&& o) noexcept
    : Signature(std::move(o.Signature)), Expr(std::exchange(o.Expr, nullptr)),
      Evaluator(std::exchange(o.Evaluator, nullptr)),
      ImaginaryEvaluator(std::exchange(o.ImaginaryEvaluator, nullptr)), SymA(o.SymA), SymB(o.SymB) {
}

TMatrixElement& TMatrixElement::operator=(TMatrixElement&& o) noexcept {
  if (this != &o) {
    Clear();
    Signature = std::move(o.Signature);
    Expr = std::exchange(o.Expr, nullptr);
    Evaluator = std::exchange(o.Evaluator, nullptr);
    ImaginaryEvaluator = std::exchange(o.ImaginaryEvaluator, nullptr);
    SymA = o.SymA;
    SymB = o.SymB;
  }
  return *this;
}

void TMatrixElement::Clear() {
  delete Expr;
  Expr = nullptr;
  delete Evaluator;
  Evaluator = nullptr;
  delete ImaginaryEvaluator;
  ImaginaryEvaluator = nullptr;
}

namespace MatrixElements {

std::atomic<bool> ExprChecking{false};

namespace {
// Symbolic elements are derived on worker threads too: the hyperfine
// variables are made under a lock.
std::mutex g_hfLock;
// Owns the hyperfine variables; g_hfNodes only borrows their nodes, with the level as index.
TVariableList* g_hfList = nullptr;
std::vector<TSortedVariableNode*> g_hfNodes;

void FreeEvaluators(TMatrixElement& e) {
  delete e.Evaluator;
  e.Evaluator = nullptr;
  delete e.ImaginaryEvaluator;
  e.ImaginaryEvaluator = nullptr;
}

// The pointer goes into the vector and is void after a push_back; callers append only when there
// was no match.
TMatrixElement* FindMatch(TMatrixElements& Dest, const TMatrixElement& s) {
  for (TMatrixElement& d : Dest)
    if (SignaturesMatch(d.Signature, s.Signature) && d.SymA == s.SymA && d.SymB == s.SymB)
      return &d;
  return nullptr;
}

bool IsSumNode(const TExprNode* n) {
  return n && n->NodeToken == Expr::OperatorPlus;
}

// d.Expr as a sum node with one more term.
void AddTerm(TMatrixElement& d, TExprNode* term) {
  if (!IsSumNode(d.Expr)) d.Expr = Expr::OperatorPlus->CreateExprNode(d.Expr);
  d.Expr->AddNode(term);
}

const TEvaluatorOptions kElementOptions = TEvaluatorOptions::FromBits(1);
} // namespace

TVariableList* MakeSortedVariables(const std::vector<std::string>& Names,
                                   const std::vector<PSortedVariableNode>& Targets) {
  auto* list = new TVariableList(true, true);
  for (size_t i = 0; i < Names.size(); ++i) {
    auto* v = new TSortedVariable(Names[i], int32_t(1000 + i));
    list->Add(v);
    // Targets may be shorter than Names or hold nulls. The stored nodes belong to the variables,
    // so they die with the returned list.
    if (i < Targets.size() && Targets[i]) *Targets[i] = v->Node();
  }
  return list;
}

TSortedVariableNode* EFn(int32_t n) {
  if (n < 0) RaiseRangeError();
  std::lock_guard<std::mutex> lock(g_hfLock);
  if (!g_hfList) g_hfList = new TVariableList(true, true);
  // Keys run F 900, F1 998, F2 997 and so on, so F sorts first, then higher levels before lower,
  // all ahead of the 1000 and up given by MakeSortedVariables.
  while (int32_t(g_hfNodes.size()) <= n) {
    const int32_t k = int32_t(g_hfNodes.size());
    auto* v =
        new TSortedVariable(k == 0 ? std::string("F") : "F" + IntToStr(k), k == 0 ? 900 : 999 - k);
    v->SetValue(5.5);
    v->SetAllValues();
    g_hfList->Add(v);
    g_hfNodes.push_back(v->Node());
  }
  return g_hfNodes[size_t(n)];
}

TVariableList* HyperfineVariableList() {
  std::lock_guard<std::mutex> lock(g_hfLock);
  return g_hfList;
}

void Done() {
  std::lock_guard<std::mutex> lock(g_hfLock);
  g_hfNodes.clear();
  delete g_hfList;
  g_hfList = nullptr;
}

void DiscardMatrixElements(TMatrixElements& Elements) {
  Elements.clear();
}

// A tree handed to the builders is theirs even when they raise (they free
// it), so every reference to it is cleared before the call.
void MergeElements(TMatrixElements& Dest, TMatrixElements& Src, int32_t Scale, bool Rebuild,
                   bool Compile) {
  // Adds Scale times each source tree to its match in Dest. New entries join Dest at once, so two
  // equal signatures within Src end up in one record.
  for (TMatrixElement& s : Src) {
    FreeEvaluators(s);
    TMatrixElement* d = FindMatch(Dest, s);
    TExprNode* e = std::exchange(s.Expr, nullptr);
    if (!d) {
      TMatrixElement c;
      c.Signature = s.Signature;
      c.SymA = s.SymA;
      c.SymB = s.SymB;
      c.Expr = Expr::EN({e, "*", Scale});
      Dest.push_back(std::move(c));
      continue;
    }
    FreeEvaluators(*d);
    if (Rebuild) {
      // Rebuild passes the whole sum through the builder again, new term in front; otherwise the
      // term is just appended to the present tree.
      TExprNode* old = std::exchange(d->Expr, nullptr);
      d->Expr = Expr::EN({e, "*", Scale, "+", old});
    } else {
      AddTerm(*d, Scale == 1 ? e : Expr::OperatorTimes->CreateExprNode(e, new TIntegerNode(Scale)));
    }
  }
  // Terms may have cancelled. Going backwards, an erase shifts only records already looked at.
  for (size_t i = Dest.size(); i-- > 0;)
    if (EqualTo(Dest[i].Expr, 0)) Dest.erase(Dest.begin() + ptrdiff_t(i));
  if (Compile)
    for (TMatrixElement& d : Dest)
      if (!d.Evaluator && d.Expr) d.Evaluator = d.Expr->Compile(kElementOptions);
  Src.clear();
}

void MergeInMatrixElements(TMatrixElements& Dest, TMatrixElements& Src, TSortedVariableNode* Factor,
                           bool CopySource) {
  for (TMatrixElement& s : Src) {
    TMatrixElement* d = FindMatch(Dest, s);
    TExprNode* own = CopySource ? s.Expr->Duplicate() : std::exchange(s.Expr, nullptr);
    TExprNode* term = Expr::OperatorTimes->CreateExprNode(own, Factor->Duplicate());
    if (d) {
      AddTerm(*d, term);
      FreeEvaluators(*d);
    } else {
      TMatrixElement c;
      c.Signature = s.Signature;
      c.SymA = s.SymA;
      c.SymB = s.SymB;
      c.Expr = term;
      Dest.push_back(std::move(c));
    }
  }
  if (!CopySource) Src.clear();
}

// The shorter signature counts as padded with zeros: {1} matches {1,0,0} but not {1,0,2}, and an
// empty one matches all zeros.
bool SignaturesMatch(const TIntegerArray& A, const TIntegerArray& B) {
  const size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i)
    if (A[i] != B[i]) return false;
  const TIntegerArray& L = A.size() > B.size() ? A : B;
  for (size_t i = n; i < L.size(); ++i)
    if (L[i] != 0) return false;
  return true;
}

std::string ShowElementPhases(const TMatrixElement& Element, const std::string& Text,
                              bool Symmetrized) {
  auto sign = [Symmetrized](int8_t s) -> std::string {
    // Checked before Symmetrized is looked at, so a bad sign raises even when no sign would be
    // printed.
    if (s != 0 && s != 1 && s != -1) throw Exception("Signature Phase Error");
    if (!Symmetrized || s == 0) return "";
    return s > 0 ? " + " : " - ";
  };
  return sign(Element.SymA) + "|" + Text + "|" + sign(Element.SymB);
}

void CompileMatrixElements(TMatrixElements& Elements, TExprNode* Factor) {
  for (TMatrixElement& e : Elements) {
    if (!e.Expr) continue;
    // The factor goes into the stored tree for good; a second call with it multiplies again.
    if (Factor) e.Expr = Expr::OperatorTimes->CreateExprNode(Factor->Duplicate(), e.Expr);
    delete e.Evaluator;
    // Null before Compile, so that if it raises the destructor does not delete the old evaluator
    // twice.
    e.Evaluator = nullptr;
    e.Evaluator = e.Expr->Compile(kElementOptions);
  }
}

void DumpMatrixElements(const TMatrixElements& Elements, const std::string& Title) {
  TextChannel& log = Worker::Log();
  for (size_t i = 0; i < Elements.size(); ++i) {
    const TMatrixElement& e = Elements[i];
    std::string line =
        Title + ":" + IntToStr(int64_t(i)) + Format("%3d%3d", int(e.SymA), int(e.SymB));
    for (int32_t v : e.Signature)
      line += Format("%3d", v);
    line += " " + (e.Expr ? e.Expr->Text(true) : std::string("?"));
    log.WriteLn(line);
  }
}

// ---------------------------------------------------------------------------
// Symbolic angular momentum

TExprNode* Halve(int32_t n) {
  return Expr::OperatorDivide->CreateExprNode(new TIntegerNode(n), new TIntegerNode(2));
}

namespace {
// (J+1)*J - a*b
TExprNode* LadderFactor(TExprNode* J, TExprNode* a, TExprNode* b) {
  return Expr::EN({Expr::EB({J, "+", 1, "*", J}), "-", Expr::EB({a, "*", b})});
}
} // namespace

// Square root of the product of J(J+1) - k(k+step) over |n| unit steps from K. For J=2, K=0, n=2
// that is (6-0)*(6-2), giving sqrt(24).
TExprNode* RLE(TExprNode* J, TExprNode* K, int32_t n) {
  if (n == 0) return new TIntegerNode(1);
  const int32_t step = n > 0 ? 1 : -1;
  TExprNode* p = Expr::OperatorTimes->CreateExprNode();
  TExprNode* k = K->Duplicate();
  for (int32_t i = 0; i < std::abs(n); ++i) {
    TExprNode* next = Expr::EB({k, "+", step});
    p->AddNode(LadderFactor(J, k, next));
    delete k;
    k = next;
  }
  delete k;
  return Expr::EN({p, "sqrt"});
}

// K1 and K2 are doubled values and must have the same parity, or the loop would step past K2. From
// 1 to 3 with J=3/2 the one factor is 15/4 - 1/2*3/2 = 3.
TExprNode* RLE(TExprNode* J, int32_t K1, int32_t K2) {
  if (K1 == K2) return new TIntegerNode(1);
  const int32_t step = K2 > K1 ? 2 : -2;
  TExprNode* p = Expr::OperatorTimes->CreateExprNode();
  for (int32_t k = K1; k != K2; k += step) {
    TExprNode* a = Halve(k);
    TExprNode* b = Halve(k + step);
    p->AddNode(LadderFactor(J, a, b));
    delete a;
    delete b;
  }
  return Expr::EN({p, "sqrt"});
}

TExprNode* RLXY(int32_t n, TExprNode* J, TExprNode* K, int32_t dK, int32_t XY) {
  // n unit steps can only reach a dK of the same parity within -n..n.
  if (std::abs(dK) > n || ((n + dK) & 1)) return new TIntegerNode(0);
  if (n == 0) return new TIntegerNode(1);
  if (n == std::abs(dK)) {
    TExprNode* r = Expr::EN({RLE(J, K, dK), "/", int64_t(1) << n});
    if (XY == -1 && dK < 0 && (n & 1)) r = Expr::EN({-1, "*", r});
    return r;
  }
  // The first step goes up or down from K, and the remaining n-1 steps start there with dK
  // adjusted; the two paths are added. For n=2, dK=0 these are up-down and down-up.
  TExprNode* up = Expr::EB({K, "+", 1});
  TExprNode* down = Expr::EB({K, "-", 1});
  TExprNode* r =
      Expr::EN({RLXY(n - 1, J, up, dK - 1, XY), "*", RLXY(1, J, K, 1, XY), "+",
                Expr::EN({RLXY(n - 1, J, down, dK + 1, XY), "*", RLXY(1, J, K, -1, XY)})});
  delete up;
  delete down;
  return r;
}

TExprNode* RLXE(int32_t n, TExprNode* J, TExprNode* K, int32_t dK) {
  return RLXY(n, J, K, dK, 1);
}

TExprNode* RLYE(int32_t n, TExprNode* J, TExprNode* K, int32_t dK) {
  TExprNode* r = RLXY(n, J, K, dK, -1);
  // The sign flips for n = 2 and 3 and not for 1 and 4. At n=2, dK=0 with XY = -1 both paths carry
  // one minus from the downward step, which this cancels.
  const int32_t e = (n & 1) ? (n + 3) / 2 : n / 2;
  if (e & 1) r = Expr::EN({-1, "*", r});
  return r;
}

TExprNode* ReducedMatrixElementE(int32_t K, TExprNode* J) {
  // K is twice the rank k. For K=2 the result reduces to sqrt(J(J+1)(2J+1)).
  const int32_t k = K / 2;
  TExprNode* num = Expr::EB({2, "*", J, "+", k, "+", 1, "factorial"});
  TExprNode* den = Expr::EN({int64_t(1) << k, "*", Expr::EB({2, "*", J, "-", k, "factorial"}), "*",
                             Expr::EB({2 * k, "factorial"})});
  return Expr::EN({Expr::EB({k, "factorial"}), "*", Expr::EN({num, "/", den, "sqrt"})});
}

} // namespace MatrixElements
