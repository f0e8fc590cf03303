// One cycle of the general expression fitter over large sources: the
// non-linear exponential, the linear straight line and the spline, and one
// evaluation of the eigenvalue function.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lutils/DataFitter.h"
#include "lutils/LutilsStartup.h"
#include "utils/Expr.h"

namespace {

// Feeds synthetic rows to the fitter and times single fit cycles on them. Cycle builds the source,
// sets the expression and then the start values, and runs one untimed FitOnce before the timed
// loop. The source answers through NRows and GetData, and GetData passes x, the observed value and
// the weight on through variables, the state that source and expression share. The eigenvalue
// benchmark uses none of this and evaluates a TExpr directly.
class TArraySource : public TFitterDataSource {
public:
  explicit TArraySource(int32_t n) : TFitterDataSource(nullptr), m_x("x") {
    for (int32_t i = 0; i < n; ++i) {
      const double x = 5.0 * i / n;
      X.push_back(x);
      // The ripple depends on i alone, so the data are the same in every run, yet no plain
      // exponential matches them exactly.
      Y.push_back(2.5 * std::exp(-0.7 * x) + 0.3 + 1e-3 * std::sin(37.0 * i));
    }
  }
  std::vector<double> X, Y;
  void AddIndependentVariables(TLex& Lex) override { Lex.AddVariable(&m_x); }
  int32_t NRows() override { return int32_t(X.size()); }
  // Row counts from 1: row 1 reads X[0] and row NRows() the last element. Row 0 would wrap to a
  // huge index.
  bool GetData(int32_t Row, double& x, double& Observed, double& Weight, bool SetVariables,
               int32_t) override {
    x = X[size_t(Row - 1)];
    Observed = Y[size_t(Row - 1)];
    Weight = 1;
    if (SetVariables) {
      m_x.SetValue(x);
      Fitter()->ObservedVariable()->SetValue(Observed);
      Fitter()->WeightVariable()->SetValue(Weight);
    }
    return true;
  }
  bool Weighted() override { return false; }
  std::string Caption() override { return "bench"; }
  void SetFitExpr(TExpr*, int32_t) override {}

private:
  TVariable m_x;
};

void Cycle(benchmark::State& state, const std::string& text, bool linear) {
  Startup::InitLutils();
  TArraySource s(int32_t(state.range(0)));
  TDataSourceFitter& f = *s.GetDataSourceFitter();
  f.SetExpression(text);
  f.LinearFit = linear;
  for (TVariable* v : f.Variables)
    v->SetValue(1);
  f.FitOnce(); // sizes the working storage once
  for (auto _ : state) {
    // Resetting to 1 keeps an iteration from starting at whatever the previous FitOnce left in the
    // variables.
    for (TVariable* v : f.Variables)
      v->SetValue(1);
    f.FitOnce();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DataFitterExponentialCycle(benchmark::State& state) {
  Cycle(state, "a*exp(-b*x)+c", false);
}
BENCHMARK(BM_DataFitterExponentialCycle)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DataFitterLinearCycle(benchmark::State& state) {
  Cycle(state, "m*x+c", true);
}
BENCHMARK(BM_DataFitterLinearCycle)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DataFitterSplineCycle(benchmark::State& state) {
  Cycle(state, "spline(x,observed,weight)", false);
}
BENCHMARK(BM_DataFitterSplineCycle)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EigvalThreeByThree(benchmark::State& state) {
  Startup::InitLutils();
  // The variables outlive the expression that uses them.
  TVariable a("a"), b("b"), c("c"), d("d"), g("e"), h("f");
  auto* lex = new TLex;
  TExpr e(lex, true);
  // values[i] goes with vars[i], so the names a to f take 2, 1, 2, 0, 1, 2. The names "e" and "f"
  // belong to the objects g and h, since e is the expression here.
  double values[6] = {2, 1, 2, 0, 1, 2};
  TVariable* vars[6] = {&a, &b, &c, &d, &g, &h};
  for (int i = 0; i < 6; ++i) {
    vars[i]->SetValue(values[i]);
    lex->AddVariable(vars[i]);
  }
  e.SetText("eigval(2,a,b,c,d,e,f)");
  double sum = 0;
  for (auto _ : state)
    sum += e.Value(false, nullptr);
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_EigvalThreeByThree)->Unit(benchmark::kMicrosecond);

} // namespace
