// Cost of evaluating a compiled 20-token formula, beside the same formula
// written as C++: the ratio is the evaluator's overhead per evaluation.
#include <benchmark/benchmark.h>

#include <cmath>

#include "utils/Expr.h"

namespace {

// 20 opcodes: a x 2 ^ * b x * + c + x sqrt d / - x neg exp +
const char* const Formula = "a*x^2 + b*x + c - sqrt(x)/d + exp(-x)";

struct Program {
  Program() {
    lex = new TLex;
    for (const char* n : {"a", "b", "c", "d", "x"}) {
      auto* v = new TVariable(n);
      vars.Add(v);
    }
    lex->AddVariables(vars);
    e = std::make_unique<TExpr>(lex, true);
    e->SetText(Formula);
    Var("a")->SetValue(1.5);
    Var("b")->SetValue(-0.25);
    Var("c")->SetValue(3);
    Var("d")->SetValue(7);
  }
  TVariable* Var(const char* n) {
    int i;
    vars.Find(n, i);
    return vars.GetObjects(i);
  }
  TVariableList vars{true, true};
  TLex* lex;
  std::unique_ptr<TExpr> e;
};

void BM_ExprEvaluate(benchmark::State& state) {
  Program p;
  TVariable* x = p.Var("x");
  if (p.e->TokenCount - 1 != 20) state.SkipWithError("the formula is not 20 tokens long");
  double xi = 0.5, sum = 0;
  for (auto _ : state) {
    x->SetValue(xi);
    sum += p.e->Value();
    xi += 1e-7;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExprEvaluate)->Iterations(10000000);

void BM_NativeFormula(benchmark::State& state) {
  volatile double va = 1.5, vb = -0.25, vc = 3, vd = 7;
  const double a = va, b = vb, c = vc, d = vd;
  double xi = 0.5, sum = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(xi);
    sum += a * std::pow(xi, 2.0) + b * xi + c - std::sqrt(xi) / d + std::exp(-xi);
    xi += 1e-7;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NativeFormula)->Iterations(10000000);

} // namespace
