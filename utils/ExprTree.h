// Formulas in symbolic form: trees of nodes that can be printed, ordered
// canonically, simplified, evaluated directly or compiled into an evaluator.
// The symbolic matrix elements of the Hamiltonian code and the expansion of
// angular-momentum coefficients are built on these trees.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "utils/EnumInfo.h"
#include "utils/Expr.h"

enum class TSimplifyAction : uint32_t {
  siNoCombineSqrt,
  siExpand,
  siNone,
  siSplitDivide,
  siMinusOneInteger,
  siForce
};
using TSimplifyActions = EnumSet<TSimplifyAction>;

// A node owns its children. Simplify consumes the receiver: callers always
// replace their reference by the result. When a simplification raises, the
// tree it was given is freed with every node made meanwhile (see
// Expr::CheckSimplify), so the caller's reference is gone either way.
class TExprNode {
public:
  explicit TExprNode(TTokenNode* token = nullptr);
  virtual ~TExprNode();
  TExprNode(const TExprNode&) = delete;
  TExprNode& operator=(const TExprNode&) = delete;
  virtual const char* ClassName() const { return "TExprNode"; }

  // Combines two neighbouring operands into a new node; nullptr when they
  // do not combine. The caller frees A and B.
  virtual TExprNode* SimplifyPair(TExprNode* A, TExprNode* B, TSimplifyActions Actions);
  virtual std::string Text(bool Infix) const = 0;
  virtual int32_t Compile(TEvaluator& E, int32_t N);
  virtual std::string EvalSortText(bool ForSum);
  virtual TExprNode* Simplify(TSimplifyActions Actions);
  virtual bool IsConstant(double& V) const;
  virtual TExprNode* Duplicate() const;
  virtual int Compare(TExprNode* Other, bool ForSum);
  virtual std::string EvalDependsOn();
  virtual double RealValue() const = 0;

  // A new evaluator holding the tree's program, owned by the caller.
  TEvaluator* Compile(TEvaluatorOptions Options);

  int32_t NChildren() const { return int32_t(Children.size()); }
  TExprNode* GetChildren(int32_t I) const;
  void SetChildren(int32_t I, TExprNode* Node); // does not free the old child
  void AddNode(TExprNode* Node);
  void DeleteNode(int32_t I);
  TExprNode* MoveChild(int32_t I);
  void Changed();
  void CheckUnchanged(TExprNode*) {}
  int32_t NNodes() const;
  bool EqualTo(int32_t N) const;

  const std::string& DependsOn();
  const std::string& SortText(bool ForSum);

  std::vector<TExprNode*> Children;
  std::string DependsOnText, SumSortText, PlainSortText;
  TTokenNode* NodeToken;
  TSimplifyActions SimplifiedWith{TSimplifyAction::siNone};
  bool DependsOnValid = false, SumSortValid = false, PlainSortValid = false;

private:
  // Membership of the calling thread's list of the nodes a running
  // simplification owns, so that they can all be freed when it raises.
  friend struct ExprNodeTracking;
  TExprNode* m_trackPrev = nullptr;
  TExprNode* m_trackNext = nullptr;
  bool m_tracked = false;
};

// EqualTo(0) holds for a missing node too.
inline bool EqualTo(const TExprNode* n, int32_t N) {
  return n ? n->EqualTo(N) : N == 0;
}

class TIntegerNode : public TExprNode {
public:
  explicit TIntegerNode(int32_t N) : IntValue(N) {}
  const char* ClassName() const override { return "TIntegerNode"; }
  using TExprNode::Compile;
  std::string Text(bool Infix) const override;
  int32_t Compile(TEvaluator& E, int32_t N) override;
  bool IsConstant(double& V) const override;
  TExprNode* Duplicate() const override;
  int Compare(TExprNode* Other, bool ForSum) override;
  double RealValue() const override { return IntValue; }
  int32_t IntValue;
};

class TRealNode : public TExprNode {
public:
  explicit TRealNode(double X) : FloatValue(X) {}
  const char* ClassName() const override { return "TRealNode"; }
  using TExprNode::Compile;
  std::string Text(bool Infix) const override;
  int32_t Compile(TEvaluator& E, int32_t N) override;
  bool IsConstant(double& V) const override;
  TExprNode* Duplicate() const override;
  int Compare(TExprNode* Other, bool ForSum) override;
  double RealValue() const override { return FloatValue; }
  double FloatValue;
};

class TVariableNode : public TExprNode {
public:
  explicit TVariableNode(TVariable* V) : TExprNode(V) {}
  const char* ClassName() const override { return "TVariableNode"; }
  std::string Text(bool Infix) const override;
  std::string EvalSortText(bool ForSum) override;
  std::string EvalDependsOn() override;
  double RealValue() const override;
  TVariable* Variable() const { return static_cast<TVariable*>(NodeToken); }
  void SetValue(double V) { Variable()->SetValue(V); }
  void SetAllValues() { Variable()->SetAllValues(); }
};

class TFunctionNode : public TExprNode {
public:
  explicit TFunctionNode(TFunction* F) : TExprNode(F) {}
  const char* ClassName() const override { return "TFunctionNode"; }
  using TExprNode::Compile;
  TExprNode* SimplifyPair(TExprNode* A, TExprNode* B, TSimplifyActions Actions) override;
  std::string Text(bool Infix) const override;
  int32_t Compile(TEvaluator& E, int32_t N) override;
  TExprNode* Simplify(TSimplifyActions Actions) override;
  double RealValue() const override;
  TFunction* Function() const { return static_cast<TFunction*>(NodeToken); }
};

class TOperatorNode : public TFunctionNode {
public:
  using TFunctionNode::TFunctionNode;
  const char* ClassName() const override { return "TOperatorNode"; }
  std::string Text(bool Infix) const override;
};

class TPlusNode : public TOperatorNode {
public:
  using TOperatorNode::TOperatorNode;
  const char* ClassName() const override { return "TPlusNode"; }
  TExprNode* Simplify(TSimplifyActions Actions) override;
  TExprNode* SimplifyPair(TExprNode* A, TExprNode* B, TSimplifyActions Actions) override;
};

class TMinusNode : public TOperatorNode {
public:
  using TOperatorNode::TOperatorNode;
  const char* ClassName() const override { return "TMinusNode"; }
  TExprNode* Simplify(TSimplifyActions Actions) override;
};

class TTimesNode : public TOperatorNode {
public:
  using TOperatorNode::TOperatorNode;
  const char* ClassName() const override { return "TTimesNode"; }
  std::string Text(bool Infix) const override;
  std::string EvalSortText(bool ForSum) override;
  TExprNode* Simplify(TSimplifyActions Actions) override;
  TExprNode* SimplifyPair(TExprNode* A, TExprNode* B, TSimplifyActions Actions) override;
};

class TDivideNode : public TOperatorNode {
public:
  using TOperatorNode::TOperatorNode;
  const char* ClassName() const override { return "TDivideNode"; }
  TExprNode* Simplify(TSimplifyActions Actions) override;
  TExprNode* LookForCancelations(TSimplifyActions Actions);
  // The denominator has no variables and is zero (of either sign).
  bool DividesByZero();
};

class TPowerNode : public TOperatorNode {
public:
  using TOperatorNode::TOperatorNode;
  const char* ClassName() const override { return "TPowerNode"; }
  std::string EvalSortText(bool ForSum) override;
  TExprNode* Simplify(TSimplifyActions Actions) override;
};

class TSqrtNode : public TFunctionNode {
public:
  using TFunctionNode::TFunctionNode;
  const char* ClassName() const override { return "TSqrtNode"; }
  TExprNode* Simplify(TSimplifyActions Actions) override;
};

class TMonadicMinusNode : public TFunctionNode {
public:
  using TFunctionNode::TFunctionNode;
  const char* ClassName() const override { return "TMonadicMinusNode"; }
  std::string EvalSortText(bool ForSum) override;
  TExprNode* Simplify(TSimplifyActions Actions) override;
};

// One item of the builders' open lists: an integer, a node, or the name of
// a function or operator of the global function table.
struct TEBItem {
  enum class Kind { Int, Node, Name };
  TEBItem(int v) : kind(Kind::Int), i(v) {}
  TEBItem(int64_t v) : kind(Kind::Int), i(v) {}
  TEBItem(TExprNode* n) : kind(Kind::Node), node(n) {}
  TEBItem(std::nullptr_t) : kind(Kind::Node) {}
  TEBItem(const char* s) : kind(Kind::Name), name(s) {}
  TEBItem(const std::string& s) : kind(Kind::Name), name(s) {}
  TEBItem(char c) : kind(Kind::Name), name(1, c) {}
  Kind kind;
  int64_t i = 0;
  TExprNode* node = nullptr;
  std::string name;
};

namespace Expr {

// Diagnostics only; threads building trees at once count with relaxed atomics.
extern std::atomic<int64_t> ExprNodesCreated;
extern std::atomic<int64_t> ExprNodesDestroyed;

// Euclid on signed integers with truncating division; B must not be 0.
int32_t GCD(int32_t A, int32_t B);
bool IsIntegerValue(double X);

// Builds a tree from the items left to right: a name wraps everything built
// so far as its first operand, later items become further operands. The
// nodes given are copied (EB with Duplicate) or taken over (EN). The result
// is simplified with Actions.
TExprNode* EB(std::initializer_list<TEBItem> Items, TSimplifyActions Actions = {},
              int32_t NilValue = 0, bool Duplicate = true);
TExprNode* EN(std::initializer_list<TEBItem> Items, TSimplifyActions Actions = {},
              int32_t NilValue = 0);
// True (and N set) when the items build to an integer without actions.
bool SimplifiesToInt(int32_t& N, std::initializer_list<TEBItem> Items, int32_t NilValue = 0);
// Simplifies Node unless it was last simplified with these same actions.
// Node is consumed: when the simplification raises, Node's tree and every
// node made while it ran are freed before the exception goes on.
TExprNode* CheckSimplify(TExprNode* Node, TSimplifyActions Actions);

// The most terms (and factors) an expansion with siExpand may build; a
// power or product that would pass it raises EExprError instead.
constexpr int32_t MaxExpandedTerms = 10000;
// The most terms the steps of a power's expansion may build together (the
// terms of each partial product times the terms of the base).
constexpr int32_t MaxExpansionWork = 20000;
// Raises when multiplying out the given factors (sums and repeated factors)
// could give more than MaxExpandedTerms terms.
void CheckExpansionSize(const std::vector<TExprNode*>& Factors);
void CheckPowerExpansionSize(TExprNode* Base, int32_t Exponent);

bool CancelOut(TExprNode*& N, TExprNode*& D, TSimplifyActions Actions);
bool OppositeSign(TExprNode* A, TExprNode* B);

} // namespace Expr
