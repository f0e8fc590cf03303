/*
 * Builds, prints, orders, copies and compiles expression trees, and turns a compiled program back
 * into a tree. A node takes its identity from a token, whose CreateExprNode picks the matching
 * node class, and it owns its children. Sort texts and dependency lists are computed on demand and
 * cached until Changed() drops them. EB and EN assemble small trees and pass them to
 * CheckSimplify, which may return a different root, so the returned pointer is the one to keep
 * using. While the outermost CheckSimplify runs, new nodes register themselves on a list of the
 * thread, so an exception can free them even when no tree reaches them.
 */
#include "utils/ExprTree.h"

#include <cmath>

#include "utils/RunTime.h"

namespace Expr {
// Created minus destroyed gives the number of nodes alive. The counters order nothing else, so
// relaxed increments are enough even with trees on several threads.
std::atomic<int64_t> ExprNodesCreated{0};
std::atomic<int64_t> ExprNodesDestroyed{0};

// Euclid's algorithm; B must not be 0 on entry. GCD(12, 18) goes through the pairs (18, 12) and
// (12, 6) and returns 6. The result can be negative: GCD(4, -6) ends with B = -2.
int32_t GCD(int32_t A, int32_t B) {
  int32_t R;
  do {
    // INT_MIN % -1 is undefined in C++; its remainder is 0.
    R = (B == -1) ? 0 : A % B;
    if (R != 0) {
      A = B;
      B = R;
    }
  } while (R != 0);
  return B;
}

// True means that X can be cast to int32_t without overflow. The bound is symmetric, so
// -2147483648 is rejected although it would fit, and NaN fails the first comparison.
bool IsIntegerValue(double X) {
  return std::fabs(X) <= 2147483647.0 && X == std::nearbyint(X);
}
} // namespace Expr

// ---------------------------------------------------------------------------
// Token hooks

TExprNode* TTokenNode::CreateExprNode() {
  // Default for tokens that have no node class of their own; reaching it is an error rather than a
  // null result.
  throw EExprError("CreateExprNode");
}
// The virtual overload without arguments chooses the node class; the new node then takes over A as
// its child.
TExprNode* TTokenNode::CreateExprNode(TExprNode* A) {
  TExprNode* n = CreateExprNode();
  n->AddNode(A);
  return n;
}
TExprNode* TTokenNode::CreateExprNode(TExprNode* A, TExprNode* B) {
  TExprNode* n = CreateExprNode();
  n->AddNode(A);
  n->AddNode(B);
  return n;
}
TExprNode* TVariable::CreateExprNode() {
  return new TVariableNode(this);
}
TExprNode* TFunction::CreateExprNode() {
  return new TFunctionNode(this);
}
TExprNode* TOperator::CreateExprNode() {
  return new TOperatorNode(this);
}
TExprNode* TOperatorPlus::CreateExprNode() {
  return new TPlusNode(this);
}
TExprNode* TOperatorMinus::CreateExprNode() {
  return new TMinusNode(this);
}
TExprNode* TOperatorTimes::CreateExprNode() {
  return new TTimesNode(this);
}
TExprNode* TOperatorDivide::CreateExprNode() {
  return new TDivideNode(this);
}
TExprNode* TOperatorPower::CreateExprNode() {
  return new TPowerNode(this);
}
TExprNode* TSqrtFunction::CreateExprNode() {
  return new TSqrtNode(this);
}
TExprNode* TMonadicMinusFunction::CreateExprNode() {
  return new TMonadicMinusNode(this);
}

// ---------------------------------------------------------------------------
// Ownership while a simplification runs
//
// The rules move subtrees between locals, half-built nodes and the tree
// itself, so when one raises (an overflowing coefficient, a shift count out
// of range while folding) no single root reaches everything that is left.
// While the outermost CheckSimplify of a thread runs, every node that is
// alive and belongs to it (the given tree and every node made meanwhile) is
// on one list of that thread; a node leaves it when it is destroyed. When
// the simplification raises, whatever is still on the list is freed node by
// node; when it returns, the list is simply forgotten.

struct ExprNodeTracking {
  struct TState {
    // Head is the most recently linked node; Active is true just while an outermost simplification
    // runs, and it makes the node constructor link new nodes.
    TExprNode* Head = nullptr;
    bool Active = false;
  };
  static TState& State() {
    // One list for each thread, so no locking is needed. It also means that a tracked node has to
    // be destroyed on the thread that linked it, because Unlink edits the list of the calling
    // thread.
    thread_local TState s;
    return s;
  }
  static void Link(TExprNode* n) {
    TState& s = State();
    n->m_tracked = true;
    n->m_trackPrev = nullptr;
    n->m_trackNext = s.Head;
    if (s.Head) s.Head->m_trackPrev = n;
    s.Head = n;
  }
  static void Unlink(TExprNode* n) {
    TState& s = State();
    // A node without a predecessor is the head, so the head has to move on to its successor.
    if (n->m_trackPrev)
      n->m_trackPrev->m_trackNext = n->m_trackNext;
    else if (s.Head == n)
      s.Head = n->m_trackNext;
    if (n->m_trackNext) n->m_trackNext->m_trackPrev = n->m_trackPrev;
    n->m_trackPrev = n->m_trackNext = nullptr;
    n->m_tracked = false;
  }
  // Puts the tree given to the outermost simplification on the list.
  static void Begin(TExprNode* root) {
    TState& s = State();
    s.Active = true;
    std::vector<TExprNode*> stack{root};
    while (!stack.empty()) {
      TExprNode* n = stack.back();
      stack.pop_back();
      // Skips the empty slots MoveChild leaves behind, and keeps a node from being linked twice,
      // which would corrupt the list.
      if (!n || n->m_tracked) continue;
      Link(n);
      for (TExprNode* c : n->Children)
        stack.push_back(c);
    }
  }
  static void End() {
    TState& s = State();
    s.Active = false;
    // The nodes stay alive; only their links and m_tracked flags are cleared. Without that, a
    // later Begin would skip them as already tracked, and their destructors would edit a list they
    // are no longer part of.
    while (s.Head)
      Unlink(s.Head);
  }
  // Frees every node still on the list; children are on it themselves, so
  // each node goes without its children.
  static void FreeAll() {
    TState& s = State();
    s.Active = false;
    while (TExprNode* n = s.Head) {
      Unlink(n);
      // The destructor deletes whatever is in Children, so leaving them in place would free them
      // here and again when their own turn on the list comes.
      n->Children.clear();
      delete n;
    }
  }
};

// ---------------------------------------------------------------------------
// Structure

TExprNode::TExprNode(TTokenNode* token) : NodeToken(token) {
  Expr::ExprNodesCreated.fetch_add(1, std::memory_order_relaxed);
  if (ExprNodeTracking::State().Active) ExprNodeTracking::Link(this);
}

// Deletes the whole subtree. Slots emptied by MoveChild hold null, for which delete does nothing.
TExprNode::~TExprNode() {
  for (TExprNode* c : Children)
    delete c;
  if (m_tracked) ExprNodeTracking::Unlink(this);
  Expr::ExprNodesDestroyed.fetch_add(1, std::memory_order_relaxed);
}

TExprNode* TExprNode::GetChildren(int32_t I) const {
  if (I < 0 || I >= NChildren()) RaiseRangeError();
  return Children[size_t(I)];
}

// Replaces the pointer without deleting the previous child; the caller must have moved it out or
// still hold it.
void TExprNode::SetChildren(int32_t I, TExprNode* Node) {
  if (I < 0 || I >= NChildren()) RaiseRangeError();
  Children[size_t(I)] = Node;
  Changed();
}

void TExprNode::AddNode(TExprNode* Node) {
  Children.push_back(Node);
  Changed();
}

// Destroys the child and closes the gap, so later children move down by one index. MoveChild, in
// contrast, keeps the indexes as they are.
void TExprNode::DeleteNode(int32_t I) {
  if (I < 0 || I >= NChildren()) RaiseRangeError();
  delete Children[size_t(I)];
  Children.erase(Children.begin() + I);
  Changed();
}

// Hands ownership of the child to the caller and leaves null in its slot. Until the slot is
// refilled or removed, Text prints "?" for it, while Compile and RealValue raise.
TExprNode* TExprNode::MoveChild(int32_t I) {
  if (I < 0 || I >= NChildren()) RaiseRangeError();
  TExprNode* c = Children[size_t(I)];
  Children[size_t(I)] = nullptr;
  Changed();
  return c;
}

// Drops what was derived from the old children, including the mark by which CheckSimplify skips
// finished nodes. Only this node is reset; the caches of its ancestors stay as they were.
void TExprNode::Changed() {
  SimplifiedWith = TSimplifyActions{TSimplifyAction::siNone};
  DependsOnValid = SumSortValid = PlainSortValid = false;
}

int32_t TExprNode::NNodes() const {
  int32_t n = 1;
  for (TExprNode* c : Children)
    if (c) n += c->NNodes();
  return n;
}

// Matches integer nodes only; a TRealNode holding the same value gives false.
bool TExprNode::EqualTo(int32_t N) const {
  auto* i = dynamic_cast<const TIntegerNode*>(this);
  return i && i->IntValue == N;
}

// The returned reference points into the node's cache, so its content changes when the list is
// evaluated again after Changed().
const std::string& TExprNode::DependsOn() {
  if (!DependsOnValid) {
    DependsOnText = EvalDependsOn();
    DependsOnValid = true;
  }
  return DependsOnText;
}

const std::string& TExprNode::SortText(bool ForSum) {
  if (ForSum) {
    if (!SumSortValid) {
      SumSortText = EvalSortText(true);
      SumSortValid = true;
    }
    return SumSortText;
  }
  if (!PlainSortValid) {
    PlainSortText = EvalSortText(false);
    PlainSortValid = true;
  }
  return PlainSortText;
}

// ---------------------------------------------------------------------------
// Base virtuals

TExprNode* TExprNode::SimplifyPair(TExprNode*, TExprNode*, TSimplifyActions) {
  return nullptr;
}

int32_t TExprNode::Compile(TEvaluator& E, int32_t) {
  return NodeToken->Compile(E, -1);
}

// In a sum, a term without variables gets the prefix "~ ", which sorts after ASCII letters and
// digits. So f(x), with the text "x f(x)", comes before f(2), with "~ f(2)".
std::string TExprNode::EvalSortText(bool ForSum) {
  std::string s = DependsOn();
  if (ForSum && s.empty()) s = "~ ";
  return s + Text(false);
}

// Nodes without rules of their own are already simple. Overrides may return another node, so
// callers must continue with the result.
TExprNode* TExprNode::Simplify(TSimplifyActions) {
  return this;
}

bool TExprNode::IsConstant(double& V) const {
  V = 0;
  return false;
}

TExprNode* TExprNode::Duplicate() const {
  TExprNode* n = NodeToken->CreateExprNode();
  n->Children.reserve(Children.size());
  // Children are pushed directly and empty slots are kept, so the copy has the same indexes as the
  // source. The text caches are not copied; the copy computes them when asked.
  for (TExprNode* c : Children)
    n->Children.push_back(c ? c->Duplicate() : nullptr);
  n->SimplifiedWith = SimplifiedWith;
  return n;
}

int TExprNode::Compare(TExprNode* Other, bool ForSum) {
  // Every number, real as well as integer, sorts after the rest of a sum and
  // before the rest of a product: the order must agree with the numbers' own
  // Compare, or the sort of the operands never ends (2^x + 0.5).
  double w;
  if (Other->IsConstant(w)) return ForSum ? -1 : 1;
  const int c = SortText(ForSum).compare(Other->SortText(ForSum));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Merges the children's lists into one without duplicates, in order of first appearance, with a
// space after each name. The leading space in r allows a whole-word search: with " ab " collected,
// " b " is not found, so b is added and the result is "ab b ".
std::string TExprNode::EvalDependsOn() {
  std::string r = " ";
  for (TExprNode* c : Children) {
    if (!c) continue;
    const std::string& d = c->DependsOn();
    size_t p = 0;
    while (p < d.size()) {
      size_t q = d.find(' ', p);
      if (q == std::string::npos) q = d.size();
      if (q > p) {
        const std::string w = d.substr(p, q - p);
        if (r.find(" " + w + " ") == std::string::npos) r += w + " ";
      }
      p = q + 1;
    }
  }
  return r.substr(1);
}

TEvaluator* TExprNode::Compile(TEvaluatorOptions Options) {
  auto* e = new TEvaluator;
  try {
    // The options have to be set before the tree is compiled, because CompileToken reads them
    // while it emits tokens.
    e->Options = Options;
    Compile(*e, -1);
    TToken t;
    // The closing special token ends the program; ExprTree() stops reading at such a token. The
    // caller owns the returned evaluator, which is deleted here if compiling or the stack check
    // raises.
    t.Kind = toType::toSpecial;
    t.Special = 'e';
    e->AddToken(t);
    e->CheckStack();
  } catch (...) {
    delete e;
    throw;
  }
  return e;
}

// ---------------------------------------------------------------------------
// Numbers

std::string TIntegerNode::Text(bool) const {
  return IntToStr(IntValue);
}
int32_t TIntegerNode::Compile(TEvaluator& E, int32_t) {
  TToken t;
  t.Kind = toType::toNumber;
  t.Number = IntValue;
  return E.AddToken(t);
}
bool TIntegerNode::IsConstant(double& V) const {
  V = IntValue;
  return true;
}
// The base version copies only the token and the children, so a number has to carry its value over
// itself.
TExprNode* TIntegerNode::Duplicate() const {
  auto* n = new TIntegerNode(IntValue);
  n->SimplifiedWith = SimplifiedWith;
  return n;
}

namespace {
// Two numbers compare by value, integer or real. Against anything else a number comes last in a
// sum and first in a product, the mirror image of TExprNode::Compare: in a sum, x against 3 gives
// -1 and 3 against x gives 1.
int CompareNumber(double own, TExprNode* Other, bool ForSum) {
  double w;
  if (Other->IsConstant(w)) return own < w ? -1 : own > w ? 1 : 0;
  return ForSum ? 1 : -1;
}
} // namespace

int TIntegerNode::Compare(TExprNode* Other, bool ForSum) {
  return CompareNumber(IntValue, Other, ForSum);
}

std::string TRealNode::Text(bool) const {
  return FloatToStr(FloatValue);
}
int32_t TRealNode::Compile(TEvaluator& E, int32_t) {
  TToken t;
  t.Kind = toType::toNumber;
  t.Number = FloatValue;
  return E.AddToken(t);
}
bool TRealNode::IsConstant(double& V) const {
  V = FloatValue;
  return true;
}
TExprNode* TRealNode::Duplicate() const {
  auto* n = new TRealNode(FloatValue);
  n->SimplifiedWith = SimplifiedWith;
  return n;
}
int TRealNode::Compare(TExprNode* Other, bool ForSum) {
  return CompareNumber(FloatValue, Other, ForSum);
}

// ---------------------------------------------------------------------------
// Variables

std::string TVariableNode::Text(bool) const {
  return Variable()->Name;
}
std::string TVariableNode::EvalSortText(bool) {
  return Text(false);
}
std::string TVariableNode::EvalDependsOn() {
  return Variable()->Name + " ";
}
double TVariableNode::RealValue() const {
  return Variable()->GetValue();
}

// ---------------------------------------------------------------------------
// Function calls and operators

std::string TFunctionNode::Text(bool Infix) const {
  std::string s = Function()->Name;
  if (Children.empty()) return s;
  s += '(';
  // Each operand is followed by a comma, and the last comma is then overwritten: "f(1,2," becomes
  // "f(1,2)".
  for (TExprNode* c : Children)
    s += (c ? c->Text(Infix) : std::string("?")) + ",";
  s.back() = ')';
  return s;
}

double TFunctionNode::RealValue() const {
  const size_t n = Children.size();
  std::vector<double> args(n);
  for (size_t i = 0; i < n; ++i) {
    if (!Children[i]) throw EExprError("Missing operand");
    // Value() gets its arguments in reverse, the last operand at index 0. For a/b, args[0] is b
    // and args[1] is a.
    args[n - 1 - i] = Children[i]->RealValue();
  }
  return Function()->Value(args);
}

namespace {
// Only 0/0 becomes 0; any other division by zero keeps its floating-point result.
double ZeroOverZero(double a, double b) {
  return (a == 0 && b == 0) ? 0 : a / b;
}
double TimesZeroInf(double a, double b) {
  const double r = a * b;
  // Turns 0 times infinity into 0. A zero times NaN also ends up as 0, while a NaN without a zero
  // factor is passed on.
  if (std::isnan(r) && (a == 0 || b == 0)) return 0;
  return r;
}
// Gives the size of the imaginary root: -4 yields 2. A positive argument yields NaN.
double PureImagSqrt(double x) {
  return std::sqrt(-x);
}

// NArgs is the number of operands the call takes from the stack; a function
// of a fixed count is compiled with its own.
int32_t CompileToken(TFunction* f, TEvaluator& E, int32_t NArgs) {
  if (E.Options.Contains(TEvaluatorOption::evoZeroOverZero) &&
      (f == Expr::OperatorDivide || f == Expr::OperatorTimes)) {
    TToken t;
    t.Kind = toType::toDiadicFunction;
    t.Inline = 0;
    // Only the routine is exchanged. The token still names the original function object, from
    // which ExprTree() creates the node, so the operator survives the way back to a tree.
    t.Diadic = {f == Expr::OperatorDivide ? &ZeroOverZero : &TimesZeroInf,
                static_cast<TDiadicFunction*>(f)};
    return E.AddToken(t);
  }
  if (E.Options.Contains(TEvaluatorOption::evoPureImag) && f == Expr::SqrtFunction) {
    TToken t;
    t.Kind = toType::toMonadicFunction;
    t.Inline = 0;
    t.Monadic = {&PureImagSqrt, Expr::SqrtFunction};
    ++E.ImagCount;
    return E.AddToken(t);
  }
  return f->Compile(E, f->NArgs < 0 ? NArgs : -1);
}
} // namespace

int32_t TFunctionNode::Compile(TEvaluator& E, int32_t) {
  // Checked before any operand is compiled, so a gap among this node's own children raises before
  // the node emits a token.
  for (TExprNode* c : Children)
    if (!c) throw EExprError("Missing operand");
  TFunction* f = Function();
  // A longer chain is emitted as binary calls from left to right: a+b+c becomes a b + c +. Other
  // calls push all their operands first and then emit one token.
  if (f->Props.Contains(TOperatorProperty::opAssociative) && Children.size() > 2) {
    int32_t r = Children[0]->Compile(E, -1);
    for (size_t i = 1; i < Children.size(); ++i) {
      Children[i]->Compile(E, -1);
      r = CompileToken(f, E, 2);
    }
    return r;
  }
  for (TExprNode* c : Children)
    c->Compile(E, -1);
  return CompileToken(f, E, NChildren());
}

std::string TOperatorNode::Text(bool Infix) const {
  if (!Infix || Children.empty()) return TFunctionNode::Text(Infix);
  auto* op = static_cast<TOperator*>(NodeToken);
  const bool plus = NodeToken == Expr::OperatorPlus;
  std::string s;
  for (size_t i = 0; i < Children.size(); ++i) {
    TExprNode* c = Children[i];
    std::string t;
    if (!c) {
      t = "?";
    } else {
      t = c->Text(true);
      auto* co = dynamic_cast<TOperatorNode*>(c);
      // Equal precedence is bracketed too, so a-(b-c) keeps its grouping.
      if (co && static_cast<TOperator*>(co->NodeToken)->Precedence <= op->Precedence)
        t = "(" + t + ")";
    }
    if (i > 0) {
      // A term that brings its own minus sign needs no plus before it: x and -3 print as "x-3", x
      // and -2*y as "x-2*y". This holds for leaves and for products whose first factor is a leaf.
      const bool dropSign =
          plus && c && !t.empty() && t[0] == '-' &&
          (c->Children.empty() ||
           (dynamic_cast<TTimesNode*>(c) && c->Children[0] && c->Children[0]->Children.empty()));
      if (!dropSign) s += op->Name;
    }
    s += t;
  }
  return s;
}

std::string TTimesNode::Text(bool Infix) const {
  std::string s = TOperatorNode::Text(Infix);
  if (s.size() > 3 && s.compare(0, 3, "-1*") == 0) {
    // Unary minus binds tighter than "^": (-1)*x^2 printed "-x^2" would read
    // back as (-x)^2, so a power that follows the sign is bracketed.
    auto* next = Infix && Children.size() > 1 ? dynamic_cast<TOperatorNode*>(Children[1]) : nullptr;
    if (next && !next->Children.empty() &&
        static_cast<TOperator*>(next->NodeToken)->Precedence >
            static_cast<TOperator*>(NodeToken)->Precedence) {
      const std::string f = next->Text(true);
      // A factor of higher precedence was printed without brackets, so f stands unchanged right
      // after "-1*" and can be cut out by its length: "-1*x^2*y" becomes "-(x^2)*y".
      s = "-(" + f + ")" + s.substr(3 + f.size());
    } else {
      s.erase(1, 2);
    }
  }
  return s;
}

// Moves an integer coefficient to the end so that like terms become neighbours in the sort: 2*x
// gives "x  x * 2" and 3*x gives "x  x * 3", which differ only in the last character.
std::string TTimesNode::EvalSortText(bool ForSum) {
  if (Children.empty() || !dynamic_cast<TIntegerNode*>(Children[0]))
    return TExprNode::EvalSortText(ForSum);
  std::string s = DependsOn();
  if (ForSum && s.empty()) s = "~ ";
  for (size_t i = 1; i < Children.size(); ++i) {
    if (dynamic_cast<TVariableNode*>(Children[i])) s += ' ';
    s += Children[i]->Text(false) + " ";
  }
  return s + "* " + Children[0]->Text(false);
}

// The base comes first, so powers of the same base sort next to each other.
std::string TPowerNode::EvalSortText(bool ForSum) {
  if (Children.size() != 2) return TExprNode::EvalSortText(ForSum);
  return Children[0]->SortText(ForSum) + "  ^ " + Children[1]->SortText(ForSum);
}

// The sign goes last, which places -x, as "x -", close to x.
std::string TMonadicMinusNode::EvalSortText(bool ForSum) {
  if (Children.size() != 1) return TExprNode::EvalSortText(ForSum);
  return Children[0]->Text(false) + " -";
}

// ---------------------------------------------------------------------------
// Builders

namespace Expr {

namespace {
// Reads the items from left to right without precedence. A name wraps everything built so far as
// the first child of its node, and later items become further children: {x, "*", 2, "+", 1} gives
// (x*2)+1, and {"f", x} gives f(x). An empty list gives null.
TExprNode* Build(std::initializer_list<TEBItem> Items, int32_t NilValue, bool Dup) {
  TExprNode* R = nullptr;
  auto append = [&](TExprNode* n) {
    if (!R)
      R = n;
    else
      R->AddNode(n);
  };
  try {
    for (const TEBItem& it : Items) {
      switch (it.kind) {
      case TEBItem::Kind::Int:
        // Items carry a wider integer than a node can hold, so a coefficient computed beyond 32
        // bits raises here instead of wrapping around.
        if (it.i < INT32_MIN || it.i > INT32_MAX) throw EExprError(Format("EB:value:%d", it.i));
        append(new TIntegerNode(int32_t(it.i)));
        break;
      case TEBItem::Kind::Node:
        // A null node stands for NilValue, which lets callers pass an absent operand without a
        // test of their own.
        if (!it.node)
          append(new TIntegerNode(NilValue));
        else
          append(Dup ? it.node->Duplicate() : it.node);
        break;
      case TEBItem::Kind::Name: {
        int idx;
        if (!GlobalFunctions || !GlobalFunctions->Find(it.name, idx, true))
          throw EExprError("EB.AddFunction:\"" + it.name + "\"");
        TExprNode* n = GlobalFunctions->Objects(idx)->CreateExprNode();
        if (R) n->AddNode(R);
        R = n;
        break;
      }
      }
    }
  } catch (...) {
    // Nodes taken over (EN) are part of R; the caller's references to them
    // are gone either way.
    delete R;
    throw;
  }
  return R;
}
} // namespace

// Takes over Node. If the outermost call raises, the whole tree has been freed, so the caller must
// drop its pointer and not delete it.
TExprNode* CheckSimplify(TExprNode* Node, TSimplifyActions Actions) {
  if (!Node) return Node;
  TSimplifyActions a = Actions;
  // siForce only demands a new run and is not part of the mark; otherwise a later call with the
  // same actions would not recognise the node as done.
  a.Exclude(TSimplifyAction::siForce);
  if (Node->SimplifiedWith != a || Actions.Contains(TSimplifyAction::siForce)) {
    // A nested call leaves tracking and cleanup to the outermost one; freeing the list here would
    // destroy nodes that callers further up still use.
    if (ExprNodeTracking::State().Active) {
      Node = Node->Simplify(Actions);
    } else {
      ExprNodeTracking::Begin(Node);
      try {
        Node = Node->Simplify(Actions);
      } catch (...) {
        ExprNodeTracking::FreeAll();
        throw;
      }
      ExprNodeTracking::End();
    }
    // Set after the rules have run, because their edits go through Changed(), which clears the
    // mark.
    Node->SimplifiedWith = a;
  }
  return Node;
}

TExprNode* EB(std::initializer_list<TEBItem> Items, TSimplifyActions Actions, int32_t NilValue,
              bool Duplicate) {
  return CheckSimplify(Build(Items, NilValue, Duplicate), Actions);
}

// Uses the given nodes themselves, not copies, so they belong to the result and the caller must
// give up its references, also when this raises.
TExprNode* EN(std::initializer_list<TEBItem> Items, TSimplifyActions Actions, int32_t NilValue) {
  return EB(Items, Actions, NilValue, false);
}

// Tries the expression on copies, so the caller's nodes stay untouched. N is written only on
// success.
bool SimplifiesToInt(int32_t& N, std::initializer_list<TEBItem> Items, int32_t NilValue) {
  TExprNode* r = EB(Items, {}, NilValue, true);
  auto* i = dynamic_cast<TIntegerNode*>(r);
  const bool ok = i != nullptr;
  if (ok) N = i->IntValue;
  delete r;
  return ok;
}

} // namespace Expr

// ---------------------------------------------------------------------------
// A compiled program back to a tree

TExprNode* TExpr::ExprTree() {
  // Replays the postfix program on a stack of subtrees: operands are pushed, and a call replaces
  // its operands with one node. Chains come back as nested pairs, so a+b+c returns as (a+b)+c.
  if (TokenCount <= 0 || Tokens[0].Kind == toType::toSpecial)
    throw EExprError("TExprTree: No Expression");
  std::vector<TExprNode*> stack;
  stack.reserve(20);
  auto freeAll = [&] {
    for (TExprNode* n : stack)
      delete n;
  };
  // Makes the top n subtrees the children of into, keeping their order, and pushes into. With too
  // few operands it frees into and all of the stack before raising.
  auto pop = [&](size_t n, TExprNode* into) {
    if (stack.size() < n) {
      delete into;
      freeAll();
      throw EExprError("ExprTree: NotYet");
    }
    for (size_t i = stack.size() - n; i < stack.size(); ++i)
      into->Children.push_back(stack[i]);
    stack.resize(stack.size() - n);
    into->Changed();
    stack.push_back(into);
  };
  for (int32_t p = 0; p < TokenCount; ++p) {
    const TToken& t = Tokens[size_t(p)];
    if (t.Kind == toType::toSpecial) break;
    switch (t.Kind) {
    case toType::toNumber:
      // Whole values within the int32_t range become integer nodes, so 3.0 returns as 3, while 0.5
      // and 2147483648 stay real.
      if (Expr::IsIntegerValue(t.Number))
        stack.push_back(new TIntegerNode(int32_t(t.Number)));
      else
        stack.push_back(new TRealNode(t.Number));
      break;
    case toType::toMonadicFunction:
      pop(1, t.Monadic.Obj->CreateExprNode());
      break;
    case toType::toDiadicFunction:
      pop(2, t.Diadic.Obj->CreateExprNode());
      break;
    case toType::toPVariable:
    case toType::toThreadVariable:
      stack.push_back(t.Variable->CreateExprNode());
      break;
    default:
      // For these calls the operand count is part of the kind itself: toFunction plus 3 takes
      // three subtrees from the stack, and toFunction alone takes none.
      if (t.Kind >= toType::toFunction) {
        pop(size_t(int32_t(t.Kind) - int32_t(toType::toFunction)), t.Function->CreateExprNode());
        break;
      }
      freeAll();
      throw EExprError("ExprTree: NotYet");
    }
  }
  // A complete program leaves exactly one subtree, which goes to the caller; leftovers are freed
  // before the error is raised.
  if (stack.size() != 1) {
    freeAll();
    throw EExprError(stack.empty() ? "TExprTree: No Expression" : "ExprTree: NotYet");
  }
  return stack[0];
}
