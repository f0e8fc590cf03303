// Symbolic matrix elements: the record carrying one element as an
// expression tree over quantum-number variables (printed in a fixed order
// through sorted variables), merging of element lists, compiling and
// listing them, and the symbolic twins of the ladder-operator and reduced
// matrix-element routines of QuantumMath.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "utils/ExprTree.h"
#include "utils/MathSup.h"

class TSortedVariable;

// A variable node whose keys start with the variable's sort order, so that
// products and sums list quantum numbers in the same order every time.
class TSortedVariableNode : public TVariableNode {
public:
  TSortedVariableNode(TVariable* V, int32_t sortOrder) : TVariableNode(V), SortOrder(sortOrder) {}
  const char* ClassName() const override { return "TSortedVariableNode"; }
  std::string EvalDependsOn() override;
  std::string EvalSortText(bool ForSum) override;
  int32_t SortOrder;
};

class TSortedVariable : public TVariable {
public:
  TSortedVariable(std::string name, int32_t sortOrder);
  const char* ClassName() const override { return "TSortedVariable"; }
  using TTokenNode::CreateExprNode;
  TExprNode* CreateExprNode() override { return new TSortedVariableNode(this, SortOrder); }
  // The node that stands for the variable; owned by it.
  TSortedVariableNode* Node() const { return m_node.get(); }
  int32_t SortOrder;

private:
  std::unique_ptr<TSortedVariableNode> m_node;
};

// One symbolic element. The tree and the evaluators are owned by the
// element and freed with it; the record can be moved (the source is left
// empty) but not copied, so two records never free the same tree.
struct TMatrixElement {
  TMatrixElement() = default;
  ~TMatrixElement();
  TMatrixElement(const TMatrixElement&) = delete;
  TMatrixElement& operator=(const TMatrixElement&) = delete;
  TMatrixElement(TMatrixElement&& o) noexcept;
  TMatrixElement& operator=(TMatrixElement&& o) noexcept;
  // Frees the tree and the evaluators.
  void Clear();

  TIntegerArray Signature;
  TExprNode* Expr = nullptr;
  TEvaluator* Evaluator = nullptr;
  TEvaluator* ImaginaryEvaluator = nullptr;
  int8_t SymA = 0;
  int8_t SymB = 0;
};
static_assert(!std::is_copy_constructible_v<TMatrixElement>);
static_assert(!std::is_copy_assignable_v<TMatrixElement>);
static_assert(std::is_nothrow_move_constructible_v<TMatrixElement>);
using TMatrixElements = std::vector<TMatrixElement>;
using PTMatrixElements = TMatrixElements*;
using PExprNode = TExprNode**;
using PSortedVariableNode = TSortedVariableNode**;

namespace MatrixElements {

// Switches the numeric-against-symbolic check on ("--exprcheck").
extern std::atomic<bool> ExprChecking;

// A new list (owning its variables) with one sorted variable per name, sort
// key 1000 + position; each node is stored where Targets[i] points.
TVariableList* MakeSortedVariables(const std::vector<std::string>& Names,
                                   const std::vector<PSortedVariableNode>& Targets);
// The hyperfine variable of coupling level n: "F" for 0, "F<n>" otherwise
// (sort keys 900 and 999 - n); missing lower levels are made with it.
TSortedVariableNode* EFn(int32_t n);
// The list holding the hyperfine variables (nullptr before the first EFn).
TVariableList* HyperfineVariableList();
// Frees the hyperfine variables (end of the run).
void Done();

void DiscardMatrixElements(TMatrixElements& Elements);
void MergeElements(TMatrixElements& Dest, TMatrixElements& Src, int32_t Scale, bool Rebuild,
                   bool Compile);
// Without CopySource the trees of Src are taken over and Src is emptied.
void MergeInMatrixElements(TMatrixElements& Dest, TMatrixElements& Src, TSortedVariableNode* Factor,
                           bool CopySource);
bool SignaturesMatch(const TIntegerArray& A, const TIntegerArray& B);
std::string ShowElementPhases(const TMatrixElement& Element, const std::string& Text,
                              bool Symmetrized);
void CompileMatrixElements(TMatrixElements& Elements, TExprNode* Factor);
void DumpMatrixElements(const TMatrixElements& Elements, const std::string& Title);

// Builders; argument trees are copied, never consumed.
TExprNode* Halve(int32_t n);
TExprNode* RLE(TExprNode* J, TExprNode* K, int32_t n);
TExprNode* RLE(TExprNode* J, int32_t K1, int32_t K2);
TExprNode* RLXY(int32_t n, TExprNode* J, TExprNode* K, int32_t dK, int32_t XY);
TExprNode* RLXE(int32_t n, TExprNode* J, TExprNode* K, int32_t dK);
TExprNode* RLYE(int32_t n, TExprNode* J, TExprNode* K, int32_t dK);
TExprNode* ReducedMatrixElementE(int32_t K, TExprNode* J);

} // namespace MatrixElements
