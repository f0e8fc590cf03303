// The angular-momentum functions of formulas ("CG", "threej", "sixj",
// "sixjU", "ninej"). Numerically each receives the expression language's
// argument array (element 0 is the LAST argument), doubles every argument to
// the nearest integer and calls the routine of NJ; arguments are the angular
// momenta themselves (0.5 for one half), not doubled values. Symbolically the
// Clebsch-Gordan coefficient, the 3j symbol and the 6j symbol expand into
// closed Racah sums when those have a small, fixed number of terms.
#pragma once

#include <span>

#include "utils/ExprTree.h"

// Nodes that read their arguments by position.
class TFunctionNodeArg : public TFunctionNode {
public:
  using TFunctionNode::TFunctionNode;
  const char* ClassName() const override { return "TFunctionNodeArg"; }
  TExprNode* GetArgN(int32_t N) const { return GetChildren(N); }
};

class TCGNode : public TFunctionNodeArg {
public:
  using TFunctionNodeArg::TFunctionNodeArg;
  const char* ClassName() const override { return "TCGNode"; }
  TExprNode* Simplify(TSimplifyActions Actions) override;
};

class TThreejNode : public TCGNode {
public:
  using TCGNode::TCGNode;
  const char* ClassName() const override { return "TThreejNode"; }
  TExprNode* Simplify(TSimplifyActions Actions) override;
};

class TSixjNode : public TFunctionNodeArg {
public:
  using TFunctionNodeArg::TFunctionNodeArg;
  const char* ClassName() const override { return "TSixjNode"; }
  TExprNode* Simplify(TSimplifyActions Actions) override;
};

class TCGFunction : public TNadicFunction {
public:
  using TNadicFunction::TNadicFunction;
  const char* ClassName() const override { return "TCGFunction"; }
  using TTokenNode::CreateExprNode;
  TExprNode* CreateExprNode() override { return new TCGNode(this); }
};

class TThreejFunction : public TNadicFunction {
public:
  using TNadicFunction::TNadicFunction;
  const char* ClassName() const override { return "TThreejFunction"; }
  using TTokenNode::CreateExprNode;
  TExprNode* CreateExprNode() override { return new TThreejNode(this); }
};

class TSixjFunction : public TNadicFunction {
public:
  using TNadicFunction::TNadicFunction;
  const char* ClassName() const override { return "TSixjFunction"; }
  using TTokenNode::CreateExprNode;
  TExprNode* CreateExprNode() override { return new TSixjNode(this); }
};

namespace njExpr {

// 2x rounded to the nearest integer, ties to even; outside the 32-bit range
// (or NaN) raises ERangeError.
int Doubled(double x);

double CGValue(std::span<const double> Args);     // 6 arguments
double ThreejValue(std::span<const double> Args); // 6 arguments
double SixjValue(std::span<const double> Args);   // 6 arguments; "sixj" and "sixjU"
double NinejValue(std::span<const double> Args);  // 9 arguments, row by row

// Owned by the global function table (freed with it).
extern TCGFunction* CGFunction;
extern TThreejFunction* ThreejFunction;
extern TSixjFunction* SixjFunction;
extern TNadicFunction* UnevaluatedSixj;
extern TNadicFunction* UnevaluatedNinej;

// Registers the five functions into the global function table (after
// Expr::Init; again after the table was rebuilt).
void Init();

} // namespace njExpr
